#pragma once
// The block numbers a verification pass reads back from several kinds of device, each written
// with 16,777,216 blocks (1 TiB): the input of the sighting table and analysis benchmarks.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string_view>
#include <vector>

#include <malloc.h>

namespace bench {

// Blocks written, and so the expected block count of the pass: 1 TiB of 64 KiB blocks.
inline constexpr std::uint64_t kWrittenBlocks = 16'777'216;
// A counterfeit that holds 32 GiB: 524,288 blocks, after which writes wrap to its start.
inline constexpr std::uint64_t kWrapBlocks = 524'288;
// A counterfeit that holds a quarter of what it announces: 256 GiB, 4,194,304 blocks.
inline constexpr std::uint64_t kQuarterWrapBlocks = kWrittenBlocks / 4;
// A counterfeit that holds 5,000,000 blocks (305 GiB), which the written blocks do not fill a
// whole number of times.
inline constexpr std::uint64_t kUnevenWrapBlocks = 5'000'000;

enum class Shape {
    // Every block comes back where it was written: read position i holds number i.
    Genuine,
    // The device wraps every kWrapBlocks blocks, so each slot holds the last block written to
    // it: the numbers of the last 32 GiB, each read 32 times, none at its own position.
    Wrapping,
    // Junk: every block holds a different number at or above the expected count.
    Garbage,
    // As Wrapping, with a device that holds 256 GiB: the last quarter of the numbers, each
    // read 4 times.
    WrappingQuarter,
    // As Wrapping, with a device of kUnevenWrapBlocks: its first slots hold numbers of the
    // last lap, the others numbers of the lap before, so each lap reads two runs of numbers.
    WrappingUneven,
    // A device that holds 512 GiB and scatters blocks: the numbers of the last half in random
    // order, read twice in that order. Neighbouring reads almost never hold neighbouring numbers.
    Shuffled,
    // As Shuffled, with the numbers in pairs of neighbours (2k, 2k + 1) read one after the
    // other, the pairs in random order.
    ShuffledPairs,
};

inline std::string_view shape_name(Shape shape) {
    switch (shape) {
        case Shape::Genuine:
            return "genuine";
        case Shape::Wrapping:
            return "wrapping";
        case Shape::Garbage:
            return "garbage";
        case Shape::WrappingQuarter:
            return "wrapping_quarter";
        case Shape::WrappingUneven:
            return "wrapping_uneven";
        case Shape::Shuffled:
            return "shuffled";
        case Shape::ShuffledPairs:
            return "shuffled_pairs";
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

// The number read at position i of a device of `slots` blocks that wraps around: its slot
// i % slots holds the last number written to it.
inline std::uint64_t wrapped_number(std::uint64_t i, std::uint64_t slots) {
    const std::uint64_t slot = i % slots;
    return slot + (kWrittenBlocks - 1 - slot) / slots * slots;
}

// The numbers of the last half in groups of `group` neighbours, the groups in an order that is
// random but the same from run to run; the whole sequence twice.
inline std::vector<std::uint64_t> shuffled_twice(std::uint64_t group) {
    constexpr std::uint64_t kHalf = kWrittenBlocks / 2;
    std::vector<std::uint64_t> starts(kHalf / group);
    std::iota(starts.begin(), starts.end(), 0);
    std::shuffle(starts.begin(), starts.end(), std::mt19937_64(20260611));
    std::vector<std::uint64_t> numbers;
    numbers.reserve(kWrittenBlocks);
    for (const std::uint64_t start : starts)
        for (std::uint64_t i = 0; i < group; ++i) numbers.push_back(kHalf + start * group + i);
    for (std::uint64_t i = 0; i < kHalf; ++i) numbers.push_back(numbers[i]);
    return numbers;
}

// The number read at each position 0 .. kWrittenBlocks - 1.
inline std::vector<std::uint64_t> numbers_read(Shape shape) {
    if (shape == Shape::Shuffled) return shuffled_twice(1);
    if (shape == Shape::ShuffledPairs) return shuffled_twice(2);
    std::vector<std::uint64_t> numbers(kWrittenBlocks);
    for (std::uint64_t i = 0; i < kWrittenBlocks; ++i) {
        switch (shape) {
            case Shape::Genuine:
                numbers[i] = i;
                break;
            case Shape::Wrapping:
                numbers[i] = wrapped_number(i, kWrapBlocks);
                break;
            case Shape::WrappingQuarter:
                numbers[i] = wrapped_number(i, kQuarterWrapBlocks);
                break;
            case Shape::WrappingUneven:
                numbers[i] = wrapped_number(i, kUnevenWrapBlocks);
                break;
            case Shape::Garbage: {
                const std::uint64_t value = junk(i);
                numbers[i] = value < kWrittenBlocks ? value + kWrittenBlocks : value;
                break;
            }
            case Shape::Shuffled:
            case Shape::ShuffledPairs:
                break;  // returned above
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
