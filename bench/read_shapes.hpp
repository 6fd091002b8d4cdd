#pragma once
// The block numbers a verification pass reads back from three kinds of device, each written
// with 16,777,216 blocks (1 TiB): the input of the sighting table and analysis benchmarks.

#include <cstdint>
#include <string_view>
#include <vector>

#include <malloc.h>

namespace bench {

// Blocks written, and so the expected block count of the pass: 1 TiB of 64 KiB blocks.
inline constexpr std::uint64_t kWrittenBlocks = 16'777'216;
// A counterfeit that holds 32 GiB: 524,288 blocks, after which writes wrap to its start.
inline constexpr std::uint64_t kWrapBlocks = 524'288;

enum class Shape {
    // Every block comes back where it was written: read position i holds number i.
    Genuine,
    // The device wraps every kWrapBlocks blocks, so each slot holds the last block written to
    // it: the numbers of the last 32 GiB, each read 32 times, none at its own position.
    Wrapping,
    // Junk: every block holds a different number at or above the expected count.
    Garbage,
};

inline std::string_view shape_name(Shape shape) {
    switch (shape) {
        case Shape::Genuine: return "genuine";
        case Shape::Wrapping: return "wrapping";
        case Shape::Garbage: return "garbage";
    }
    return "?";
}

// splitmix64: well-spread distinct-looking junk, reproducible from run to run.
inline std::uint64_t junk(std::uint64_t i) {
    std::uint64_t z = (i + 1) * 0x9E37'79B9'7F4A'7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBULL;
    return z ^ (z >> 31);
}

// The number read at each position 0 .. kWrittenBlocks - 1.
inline std::vector<std::uint64_t> numbers_read(Shape shape) {
    std::vector<std::uint64_t> numbers(kWrittenBlocks);
    for (std::uint64_t i = 0; i < kWrittenBlocks; ++i) {
        switch (shape) {
            case Shape::Genuine: numbers[i] = i; break;
            case Shape::Wrapping: numbers[i] = kWrittenBlocks - kWrapBlocks + i % kWrapBlocks; break;
            case Shape::Garbage: {
                const std::uint64_t value = junk(i);
                numbers[i] = value < kWrittenBlocks ? value + kWrittenBlocks : value;
                break;
            }
        }
    }
    return numbers;
}

// Heap bytes in use, malloc's chunk overhead and mmapped blocks included.
inline std::uint64_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace bench
