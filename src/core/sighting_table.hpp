#pragma once
// Which block numbers a verification pass has read, and where each was first read.
// Behaves exactly like a map from number to first read position, in far less memory:
// numbers below the expected block count live in a bit vector, a first position is stored
// only where it differs from the number, and numbers at or above the expected count go to a
// bounded open-addressing map.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/fraud_analysis.hpp"

namespace brindlecap {

class SightingTable {
public:
    // Distinct foreign numbers remembered at most; repeats among later ones go unnoticed.
    static constexpr std::uint64_t kMaxForeignNumbers = 1ULL << 20;

    explicit SightingTable(std::uint64_t expected_blocks);

    struct Sighting {
        bool foreign = false;                      // number >= expected block count
        std::optional<std::uint64_t> first_seen;   // first read position if the number was read before
    };

    // Records that `number` was read at global read position `position` (positions increase
    // by one per call). Returns the class of the block and, for a repeat, its first position.
    Sighting record(std::uint64_t number, std::uint64_t position);

    // Distinct numbers below the expected count read so far.
    std::uint64_t surviving_count() const;
    // Lowest, highest and largest gap of the surviving numbers.
    SurvivorSummary summarize() const;
    // Bytes held by the table, for the benchmarks.
    std::uint64_t memory_bytes() const;

private:
    // Storage; free to change with the implementation.
    std::uint64_t expected_;
    std::vector<std::uint64_t> seen_bits_;
    std::uint64_t surviving_ = 0;
    // first positions that differ from the number (key number -> position), open addressing
    std::vector<std::uint64_t> moved_keys_;
    std::vector<std::uint64_t> moved_positions_;
    std::uint64_t moved_count_ = 0;
    // foreign numbers (key number -> first position), open addressing, bounded
    std::vector<std::uint64_t> foreign_keys_;
    std::vector<std::uint64_t> foreign_positions_;
    std::uint64_t foreign_count_ = 0;
};

}  // namespace brindlecap
