#pragma once
// The batches of one test file, built one batch ahead of the writer on a helper thread, so
// that the random fill of batch k + 1 overlaps the write of batch k.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace brindlecap {

class BatchPrefetcher {
public:
    // Starts the helper thread, which at once begins to build the batches of the blocks
    // first_index .. first_index + blocks - 1, kBlocksPerBatch blocks each (the last one may be
    // shorter), into two 1 MiB buffers allocated here. When no thread can be started, next()
    // builds each batch itself.
    BatchPrefetcher(std::uint64_t first_index, std::uint64_t blocks);
    // Stops the helper after the batch it is building, if any, and joins it; the writer may
    // stop at any batch.
    ~BatchPrefetcher();
    BatchPrefetcher(const BatchPrefetcher&) = delete;
    BatchPrefetcher& operator=(const BatchPrefetcher&) = delete;

    // Waits for the next batch in order and returns its bytes, exactly as build_batch makes
    // them; they stay valid until the following call or destruction. Empty once every block
    // was handed out. Rethrows what the helper threw while building that batch.
    [[nodiscard]] std::span<const std::byte> next();

private:
    void run_helper() noexcept;
    void build(std::uint64_t batch);

    const std::uint64_t first_index_;
    const std::uint64_t blocks_;
    const std::uint64_t batches_;
    // Batch k lives in buffers_[k % 2]: the helper fills one while the writer writes the other.
    std::vector<std::byte> buffers_[2];

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t built_ = 0;     // batches the helper has finished
    std::uint64_t released_ = 0;  // batches the writer is done with; their buffers are free
    bool stopping_ = false;
    std::exception_ptr failure_;  // what stopped the helper, for the writer to rethrow

    std::uint64_t taken_ = 0;  // batches handed to the writer (touched by the writer only)
    std::thread helper_;       // last: started once everything above exists
};

}  // namespace brindlecap
