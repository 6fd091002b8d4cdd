#include "core/batch_prefetcher.hpp"

#include <algorithm>
#include <system_error>

#include "core/block_format.hpp"

namespace brindlecap {

BatchPrefetcher::BatchPrefetcher(std::uint64_t first_index, std::uint64_t blocks)
    : first_index_(first_index),
      blocks_(blocks),
      batches_(blocks / kBlocksPerBatch + (blocks % kBlocksPerBatch != 0 ? 1 : 0)) {
    for (auto& buffer : buffers_) buffer.reserve(kBlocksPerBatch * kBlockSize);
    try {
        helper_ = std::thread(&BatchPrefetcher::run_helper, this);
    } catch (const std::system_error&) {
        // No thread to be had: the file is still written, only without the overlap.
    }
}

BatchPrefetcher::~BatchPrefetcher() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable()) helper_.join();
}

std::span<const std::byte> BatchPrefetcher::next() {
    if (taken_ == batches_) return {};
    if (!helper_.joinable()) {
        build(taken_);
        return buffers_[taken_++ % 2];
    }
    std::unique_lock lock(mutex_);
    // Asking for the next batch means the previous one is written: its buffer is free for the
    // batch after this one.
    released_ = taken_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return built_ > taken_ || failure_ != nullptr; });
    if (built_ == taken_) std::rethrow_exception(failure_);
    return buffers_[taken_++ % 2];
}

void BatchPrefetcher::run_helper() noexcept {
    try {
        for (std::uint64_t batch = 0; batch < batches_; ++batch) {
            {
                std::unique_lock lock(mutex_);
                // Batch k goes into the buffer of batch k - 2, which the writer must be done with.
                changed_.wait(lock, [&] { return stopping_ || batch < released_ + 2; });
                if (stopping_) return;
            }
            build(batch);
            {
                const std::lock_guard lock(mutex_);
                built_ = batch + 1;
            }
            changed_.notify_all();
        }
    } catch (...) {
        // Seeding the thread's generator can fail; the writer rethrows it in next(), where
        // building inline would have thrown it.
        {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        changed_.notify_all();
    }
}

void BatchPrefetcher::build(std::uint64_t batch) {
    const std::uint64_t first = batch * kBlocksPerBatch;
    build_batch(buffers_[batch % 2], first_index_ + first, std::min(kBlocksPerBatch, blocks_ - first));
}

}  // namespace brindlecap
