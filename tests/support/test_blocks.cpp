// The test files the fixtures write: blocks exactly as a run writes them, or as older versions did.

#include <fstream>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/block_format.hpp"
#include "core/fast_random.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap::testing {

namespace {

// Shared writer: calls fill once per number, in order, and appends each block. An empty list
// leaves an empty file, and old content is cut off.
void write_blocks(const std::filesystem::path& file, const std::vector<std::uint64_t>& numbers,
                  const std::function<void(std::span<std::byte>, std::uint64_t)>& fill) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The same buffer serves every block, so fill must overwrite all of it or bytes of the
    // previous block remain.
    std::vector<std::byte> block(kBlockSize);
    for (auto number : numbers) {
        fill(block, number);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    // A stream that failed to open stays failed, so that case is caught here too.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

// Expands the range to a list: first 5 with 3 blocks gives 5, 6, 7.
void write_test_blocks(const std::filesystem::path& file, std::uint64_t first, std::uint64_t blocks,
                       std::uint64_t key) {
    std::vector<std::uint64_t> numbers;
    numbers.reserve(blocks);
    for (std::uint64_t i = 0; i < blocks; ++i) numbers.push_back(first + i);
    write_numbered_blocks(file, numbers, key);
}

void write_numbered_blocks(const std::filesystem::path& file, const std::vector<std::uint64_t>& numbers,
                           std::uint64_t key) {
    // The key is captured here because write_blocks passes on only the block and its number.
    write_blocks(file, numbers,
                 [key](std::span<std::byte> block, std::uint64_t number) { fill_block(block, number, key); });
}

void write_unkeyed_blocks(const std::filesystem::path& file, const std::vector<std::uint64_t>& numbers) {
    write_blocks(file, numbers, [](std::span<std::byte> block, std::uint64_t number) {
        // The seed depends on the number alone: 0 gives 1, 1 gives 7920. The tag must come second,
        // or the random bytes would overwrite it.
        fill_seeded(block, number * 7919 + 1);  // random bytes, with the tag on top
        const std::uint64_t tag = number ^ kTagMask;
        // Stores the lowest byte first whatever the machine's byte order: a tag ending in 0x0102
        // starts with 02, 01.
        for (std::size_t i = 0; i < kTagSize; ++i) block[i] = static_cast<std::byte>(tag >> (8 * i));
    });
}

void write_bytes(const std::filesystem::path& file, std::uint64_t bytes, char fill) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 16, fill);
    while (bytes > 0) {
        // The last piece may be short: 200000 bytes are three chunks of 65536 and one of 3392.
        // Zero bytes skip the loop and leave an empty file.
        const auto n = std::min<std::uint64_t>(bytes, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        bytes -= n;
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace brindlecap::testing
