#include "core/spot_check.hpp"

#include <algorithm>

#include "core/block_format.hpp"
#include "core/platform.hpp"
#include "core/reporter.hpp"

namespace brindlecap {

namespace {

constexpr std::uint64_t kSpreadSamples = 32;
constexpr std::uint64_t kNewFileSamples = 4;

// True when block `number` reads back as written. The writer has flushed and evicted the file,
// and the range is dropped again here, so the bytes come from the device, not from memory.
bool reads_back_intact(const OwnedFiles& files, std::uint64_t number, std::uint64_t key,
                       std::vector<std::byte>& buffer) {
    const std::uint64_t index = number / kBlocksPerFile;
    if (index >= files.size()) return false;
    auto file = platform::File::open_read(files[index].path);
    if (!file) return false;
    const std::uint64_t offset = (number % kBlocksPerFile) * kBlockSize;
    file->advise_random();  // one block is wanted, not the read-ahead around it
    file->drop_read_range(offset, kBlockSize);
    const auto got = file->read_at(offset, buffer);
    return got && *got == kBlockSize && block_matches(buffer, number, key);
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

SpotCheck spot_check(const OwnedFiles& files, std::span<const std::uint64_t> numbers, std::uint64_t key,
                     const std::atomic<bool>& interrupt) {
    std::vector<std::byte> buffer(kBlockSize);
    for (const std::uint64_t number : numbers) {
        if (interrupted(interrupt)) return SpotCheck::Interrupted;
        if (!reads_back_intact(files, number, key, buffer)) return SpotCheck::Changed;
    }
    return SpotCheck::Intact;
}

}  // namespace brindlecap
