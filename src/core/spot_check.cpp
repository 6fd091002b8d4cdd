#include "core/spot_check.hpp"

#include <algorithm>

#include "core/block_format.hpp"
#include "core/device_cache.hpp"
#include "core/reporter.hpp"
#include "platform/files.hpp"

namespace brindlecap {

namespace {

constexpr std::uint64_t kSpreadSamples = 32;
constexpr std::uint64_t kNewFileSamples = 4;

// True when block `number` reads back as a proof that the device lost it. The writer has
// flushed and evicted the file, and the range is dropped again here, so the bytes come from the
// device, not from memory. What cannot be read is for the verification to count.
bool reads_back_lost(const OwnedFiles& files, std::uint64_t number, std::uint64_t key,
                     std::vector<std::byte>& buffer) {
    const std::uint64_t index = number / kBlocksPerFile;
    if (index >= files.size()) return false;
    auto file = platform::File::open_read(files[index].path);
    if (!file) return false;
    const std::uint64_t offset = (number % kBlocksPerFile) * kBlockSize;
    file->advise_random();  // one block is wanted, not the read-ahead around it
    file->drop_read_range(offset, kBlockSize);
    const auto got = file->read_at(offset, buffer);
    return got && *got == kBlockSize && proves_loss(buffer, number, key);
}

bool constant_bytes(std::span<const std::byte> block) {
    return std::all_of(block.begin(), block.end(), [&](std::byte b) { return b == block.front(); });
}

}  // namespace

std::vector<std::uint64_t> spot_check_numbers(std::uint64_t blocks_before, std::uint64_t blocks_in_file) {
    std::vector<std::uint64_t> numbers{0};
    if (blocks_before > 0) {
        for (std::uint64_t i = 0; i < kSpreadSamples; ++i)
            numbers.push_back(i * blocks_before / kSpreadSamples);
    }
    if (blocks_in_file > 0) {
        for (std::uint64_t i = 0; i < kNewFileSamples; ++i) {
            numbers.push_back(blocks_before + i * (blocks_in_file - 1) / (kNewFileSamples - 1));
        }
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

bool proves_loss(std::span<const std::byte> block, std::uint64_t number, std::uint64_t key) {
    if (block_matches(block, number, key)) return false;
    if (constant_bytes(block)) return true;
    const std::uint64_t carried = decode_block_number(block);
    const std::uint64_t own_key = key_of(block);
    // A valid check word ties the header together: another run's block, or this run's block
    // of another number, which a device that wraps returns in place of this one.
    if (own_key != 0) return own_key != key || carried != number;
    // No valid header: damaged when this block's number or the run's key is still there.
    return carried != number && block_key(block) != key;
}

SpotCheck spot_check(const OwnedFiles& files, std::span<const std::uint64_t> numbers, std::uint64_t key,
                     const StopFlag& interrupt) {
    // A FUSE file system on a block device reads it through the block device's page cache,
    // which still holds what was written: without emptying it no sample would ever prove a loss.
    // Should it stay full, the verification, which empties it too, says so.
    if (!files.empty())
        flush_fuse_devices({files.front().path}, [](const std::string&, const std::string&, const Error&) {});
    std::vector<std::byte> buffer(kBlockSize);
    for (const std::uint64_t number : numbers) {
        if (interrupt.stop_requested()) return SpotCheck::Interrupted;
        if (reads_back_lost(files, number, key, buffer)) return SpotCheck::Proof;
    }
    return SpotCheck::NoProof;
}

}  // namespace brindlecap
