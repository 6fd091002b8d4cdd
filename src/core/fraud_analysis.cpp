#include "core/fraud_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/units.hpp"

namespace brindlecap {
namespace {

__extension__ using u128 = unsigned __int128;

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// A count of blocks in bytes. Counts from 2^48 up do not fit in 64 bits as bytes; such
// counts only come from block numbers no real run writes, and the largest byte count says
// "more than anything" without wrapping around to a small, plausible size.
std::uint64_t blocks_to_bytes(u128 blocks) {
    const u128 bytes = blocks * kBlockSize;
    return bytes > kMaxU64 ? kMaxU64 : static_cast<std::uint64_t>(bytes);
}

// Blocks the run meant to have on the device: those read, those the device refused to take and
// those written that were gone when the files were read.
u128 blocks_planned(const PassCounts& counts) {
    return u128{counts.total_blocks} + counts.blocks_not_written + counts.missing_blocks;
}

double survival_rate(const PassCounts& counts) {
    const u128 planned = blocks_planned(counts);
    if (planned == 0) return 0.0;
    return static_cast<double>(counts.unique_blocks) / static_cast<double>(planned) * 100.0;
}

// A loss past the highest surviving number marks where the real storage ends only when it is
// more than this share of the blocks read: a capacity limit loses everything past it, while a
// bad block or two at the end of a genuine device is wear.
constexpr std::uint64_t kTailLossShare = 100;  // 1 %

// The estimate rests on the surviving numbers only: foreign blocks say nothing about where
// the real storage ends, but they do count among the blocks read.
std::optional<std::uint64_t> estimate_capacity(const PassCounts& counts, const SurvivorSummary& survivors) {
    if (counts.unique_blocks == 0) return std::nullopt;
    const u128 hi = survivors.highest;
    const u128 lo = survivors.lowest;
    const u128 span = hi - lo + 1;
    // Numbers came back more than once: the device wrapped, and what survived of the last lap
    // is what it holds. Past the highest number the blocks read are no test of that. The
    // survivors are counted, not spanned: on a file system that lays files out around its own
    // blocks (ext4), the last lap's numbers have holes, and their span would be well above
    // what the device stored.
    if (counts.duplicate_blocks > 0) return blocks_to_bytes(std::min(span, u128{counts.unique_blocks}));
    // Only blocks read count here: blocks never written would have landed somewhere unknown, and
    // counting them would give an estimate where the full test of the same device gives none.
    // What survived is counted here too: under ext4 a later file fills places below the real end
    // that the first ones left free, and the span up to its numbers would cover the lost ones.
    const u128 read = counts.total_blocks;
    if (read > hi + 1 && (read - (hi + 1)) * kTailLossShare > read)
        return blocks_to_bytes(std::min(span, u128{counts.unique_blocks}));
    // A hole far wider than everything that survived marks where the real storage ends.
    if (u128{survivors.largest_gap} > u128{counts.unique_blocks} * 2)
        return blocks_to_bytes(survivors.largest_gap);
    return std::nullopt;
}

// The pattern of the finding that holds the most blocks, so that the name says what most of
// the loss is (a block damaged where a drop fake's real storage ends does not make it
// "corruption"). Ties go to the earlier finding: repeats, damage, stale data, foreign data.
std::optional<FraudPattern> pattern_for(double rate, const PassCounts& counts) {
    const std::uint64_t largest = std::max(
        {counts.duplicate_blocks, counts.damaged_blocks, counts.stale_blocks, counts.foreign_blocks});
    if (largest > 0 && counts.duplicate_blocks < largest) {
        if (counts.damaged_blocks == largest) return FraudPattern::DataCorruption;
        if (counts.stale_blocks == largest) return FraudPattern::StaleData;
        return FraudPattern::DataNotStored;
    }
    if (largest == 0) {
        // Every block read was intact; the loss is the blocks the device refused to take, or
        // blocks gone from the files: nothing the patterns name.
        if (counts.missing_blocks > 0) return std::nullopt;
        if (counts.blocks_not_written > 0 && counts.total_blocks > 0) return std::nullopt;
    }
    if (rate > 99.9) return std::nullopt;
    if (counts.first_duplicate_at) {
        const double g = blocks_to_gb(*counts.first_duplicate_at);
        if (std::abs(g - 32.0) < 1.0) return FraudPattern::Common32GB;
        if (std::abs(g - 64.0) < 2.0) return FraudPattern::Common64GB;
        if (std::abs(g - 128.0) < 4.0) return FraudPattern::Common128GB;
        return FraudPattern::CustomLoop;
    }
    // Nothing repeated and nothing foreign: only a pass that read nothing gets here.
    if (rate < 50.0) return FraudPattern::RandomErrors;
    return FraudPattern::UnknownPattern;
}

FraudLevel at_least(FraudLevel level, FraudLevel floor) {
    return level < floor ? floor : level;
}

}  // namespace

FraudLevel level_for(double rate) {
    if (rate >= 99.9) return FraudLevel::Genuine;
    if (rate >= 95.0) return FraudLevel::Suspicious;
    if (rate >= 50.0) return FraudLevel::ModerateFraud;
    if (rate >= 1.0) return FraudLevel::SevereFraud;
    return FraudLevel::TotalFraud;
}

SurvivorSummary summarize_survivors(std::span<const std::uint64_t> distinct_numbers) {
    SurvivorSummary summary;
    if (distinct_numbers.empty()) return summary;
    std::vector<std::uint64_t> sorted(distinct_numbers.begin(), distinct_numbers.end());
    std::sort(sorted.begin(), sorted.end());
    summary.lowest = sorted.front();
    summary.highest = sorted.back();
    for (std::size_t i = 1; i < sorted.size(); ++i)
        summary.largest_gap = std::max(summary.largest_gap, sorted[i] - sorted[i - 1]);
    return summary;
}

VerificationStats analyze_results(const PassCounts& counts, const SurvivorSummary& survivors) {
    VerificationStats stats;
    static_cast<PassCounts&>(stats) = counts;
    stats.survival_rate = survival_rate(counts);
    stats.estimated_capacity = estimate_capacity(counts, survivors);
    stats.fraud_level = level_for(stats.survival_rate);
    if (counts.duplicate_blocks > 0 || counts.foreign_blocks > 0 || counts.damaged_blocks > 0 ||
        counts.stale_blocks > 0 || counts.blocks_not_written > 0 || counts.missing_blocks > 0) {
        stats.fraud_level = at_least(stats.fraud_level, FraudLevel::Suspicious);
    }
    stats.fraud_pattern = pattern_for(stats.survival_rate, counts);
    return stats;
}

void note_unwritten_files(VerificationStats& stats, std::uint64_t count) {
    stats.unwritten_files = count;
    if (count > 0) stats.fraud_level = at_least(stats.fraud_level, FraudLevel::Suspicious);
}

bool is_fraud(FraudLevel level) {
    return level >= FraudLevel::ModerateFraud;
}

std::string format_count(std::uint64_t n) {
    const double value = static_cast<double>(n);
    if (n < 1'000) return fmt::format("{}", n);
    if (n < 1'000'000) return fmt::format("{:.1f}K", value / 1e3);
    if (n < 1'000'000'000) return fmt::format("{:.2f}M", value / 1e6);
    return fmt::format("{:.2f}B", value / 1e9);  // billions, not gigabytes
}

}  // namespace brindlecap
