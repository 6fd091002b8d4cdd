#pragma once
// Turning the counts of a verification pass into a verdict.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brindlecap {

enum class FraudLevel { Genuine = 0, Suspicious = 1, ModerateFraud = 2, SevereFraud = 3, TotalFraud = 4 };

enum class FraudPattern {
    Common32GB = 0,
    Common64GB = 1,
    Common128GB = 2,
    CustomLoop = 3,
    RandomErrors = 4,
    UnknownPattern = 5,  // not every block survived, for no reason the counts show
    DataNotStored = 6,   // no repeated number, but blocks came back that this run never wrote
    DataCorruption = 7,  // no repeated number, but blocks came back with their content changed
    StaleData = 8,       // no repeated number, but blocks of an earlier test came back instead
};

// The raw counts of one verification pass. Every block read falls in one class: surviving
// (unique), duplicate, foreign (a number at or above the expected count), damaged (the right
// number, the wrong content; unreadable blocks among them) or stale (an earlier test's block).
struct PassCounts {
    std::uint64_t total_blocks = 0;      // every block read: the sum of the classes
    std::uint64_t unique_blocks = 0;     // surviving numbers, each counted once
    std::uint64_t duplicate_blocks = 0;  // surviving numbers read again
    std::uint64_t foreign_blocks = 0;
    std::uint64_t damaged_blocks = 0;
    std::uint64_t stale_blocks = 0;
    std::uint64_t unreadable_blocks = 0;   // of the damaged ones, those the device would not return
    std::uint64_t blocks_not_written = 0;  // planned but never written: lost, not read
    std::uint64_t missing_blocks = 0;      // written, but gone from the files by the time they were read
    bool stopped_early = false;            // they were left out by quick mode, not refused by the device
    std::optional<std::uint64_t> first_duplicate_at;  // read position of the first repeated number
    std::optional<std::uint64_t> first_foreign_at;    // read position of the first foreign block
    std::optional<std::uint64_t> first_damaged_at;    // read position of the first damaged block
    bool operator==(const PassCounts&) const = default;
};

// Where the surviving numbers lie; meaningful only when unique_blocks > 0.
struct SurvivorSummary {
    std::uint64_t lowest = 0;
    std::uint64_t highest = 0;
    std::uint64_t largest_gap = 0;  // largest difference between neighbours in ascending order
};

// A pass's counts and what they mean: the verdict the console, the report and the window give.
struct VerificationStats : PassCounts {
    std::uint64_t unwritten_files = 0;  // files the write phase could not write (skipped with force)
    double survival_rate = 0.0;         // percent
    std::optional<std::uint64_t> estimated_capacity;  // bytes
    FraudLevel fraud_level = FraudLevel::TotalFraud;
    std::optional<FraudPattern> fraud_pattern;
    bool operator==(const VerificationStats&) const = default;
};

// Summary of a set of distinct numbers given in any order (used by tests and small passes).
SurvivorSummary summarize_survivors(std::span<const std::uint64_t> distinct_numbers);

// Survival rate (surviving numbers over the blocks read, not written and missing), capacity
// estimate, level and pattern. Pure; cannot fail. A pass with any duplicate, foreign, damaged or
// stale block, or a block not written or missing, is at least Suspicious: a genuine device loses
// no block.
VerificationStats analyze_results(const PassCounts& counts, const SurvivorSummary& survivors);

// Records that `count` files could not be written; any makes the level at least Suspicious,
// since the device failed writes that the verdict would otherwise not show.
void note_unwritten_files(VerificationStats& stats, std::uint64_t count);

// The level a survival rate (percent) stands for, before any other finding raises it.
FraudLevel level_for(double rate);

// Levels from ModerateFraud up count as fraud.
bool is_fraud(FraudLevel level);

// Compact count: 999, 1.0K, 1.50M, 2.00B.
std::string format_count(std::uint64_t n);

}  // namespace brindlecap
