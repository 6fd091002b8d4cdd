#include "core/fraud_analysis.hpp"

#include <limits>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_format.hpp"

namespace brindlecap {
namespace {

constexpr std::uint64_t kBlock = 65536;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct Pass {
    PassCounts counts;
    SurvivorSummary survivors;
};

// Counts a sequence of block numbers read in this order the way a pass classifies them:
// numbers at or above `expected` are foreign (never a loop, even repeated), the others survive
// once and repeat after that.
Pass read_pass(std::uint64_t expected, const std::vector<std::uint64_t>& numbers) {
    Pass pass;
    std::unordered_set<std::uint64_t> seen;
    std::vector<std::uint64_t> survivors;
    for (std::uint64_t position = 0; position < numbers.size(); ++position) {
        const std::uint64_t n = numbers[position];
        const bool repeat = !seen.insert(n).second;
        ++pass.counts.total_blocks;
        if (n >= expected) {
            ++pass.counts.foreign_blocks;
            if (!pass.counts.first_foreign_at) pass.counts.first_foreign_at = position;
        } else if (repeat) {
            if (!pass.counts.first_duplicate_at) pass.counts.first_duplicate_at = position;
            ++pass.counts.duplicate_blocks;
        } else {
            ++pass.counts.unique_blocks;
            survivors.push_back(n);
        }
    }
    pass.survivors = summarize_survivors(survivors);
    return pass;
}

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t n = from; n < to; ++n) out.push_back(n);
    return out;
}

std::vector<std::uint64_t> operator+(std::vector<std::uint64_t> a, const std::vector<std::uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint64_t> repeated(std::uint64_t value, std::uint64_t count) {
    return std::vector<std::uint64_t>(count, value);
}

// A pass of a counterfeit whose first repetition comes at read position `first_repeat`:
// every number below it read twice.
Pass looped_at(std::uint64_t first_repeat) {
    Pass pass;
    pass.counts.total_blocks = 2 * first_repeat;
    pass.counts.unique_blocks = first_repeat;
    pass.counts.duplicate_blocks = first_repeat;
    pass.counts.first_duplicate_at = first_repeat;
    pass.survivors = {.lowest = 0, .highest = first_repeat - 1, .largest_gap = 1};
    return pass;
}

struct AnalysisCase {
    std::string name;
    Pass pass;
    double rate;
    std::optional<std::uint64_t> estimate;
    FraudLevel level;
    std::optional<FraudPattern> pattern;
};

void PrintTo(const AnalysisCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<AnalysisCase> analysis_cases() {
    using L = FraudLevel;
    using P = FraudPattern;
    return {
        {"NoBlockRead", read_pass(0, {}), 0.0, std::nullopt, L::TotalFraud, P::RandomErrors},
        {"GenuineInOrder", read_pass(65536, range(0, 65536)), 100.0, std::nullopt, L::Genuine, std::nullopt},
        // A genuine device loses no block: one repeat is enough to leave GENUINE.
        {"ExactlyNinetyNinePointNine", read_pass(1000, range(0, 999) + std::vector<std::uint64_t>{500}), 99.9,
         999 * kBlock, L::Suspicious, P::CustomLoop},
        {"OneRepeatInTenThousand", read_pass(10000, range(0, 9999) + std::vector<std::uint64_t>{42}), 99.99,
         9999 * kBlock, L::Suspicious, std::nullopt},
        {"RateOfNinetyFive", read_pass(20, range(0, 19) + std::vector<std::uint64_t>{3}), 95.0, 19 * kBlock,
         L::Suspicious, P::CustomLoop},
        {"JustBelowNinetyFive", read_pass(20000, range(0, 18999) + range(0, 1001)), 94.995, 18999 * kBlock,
         L::ModerateFraud, P::CustomLoop},
        {"RateOfFifty", read_pass(2, {0, 0}), 50.0, kBlock, L::ModerateFraud, P::CustomLoop},
        {"JustBelowFifty", read_pass(10000, range(0, 4999) + repeated(0, 5001)), 49.99, 4999 * kBlock,
         L::SevereFraud, P::CustomLoop},
        {"RateOfOne", read_pass(100, std::vector<std::uint64_t>{7} + repeated(7, 99)), 1.0, kBlock,
         L::SevereFraud, P::CustomLoop},
        {"JustBelowOne", read_pass(10000, range(0, 99) + repeated(0, 9901)), 0.99, 99 * kBlock, L::TotalFraud,
         P::CustomLoop},
        // Where the first repetition lies names the pattern.
        {"RepeatAt31_2GB", looped_at(476074), 50.0, 476074 * kBlock, L::ModerateFraud, P::Common32GB},
        {"RepeatAt30_9GB", looped_at(471496), 50.0, 471496 * kBlock, L::ModerateFraud, P::CustomLoop},
        {"RepeatAt63_0GB", looped_at(961303), 50.0, 961303 * kBlock, L::ModerateFraud, P::Common64GB},
        {"RepeatAt62_1GB", looped_at(947570), 50.0, 947570 * kBlock, L::ModerateFraud, P::Common64GB},
        {"RepeatAt65_99GB", looped_at(1007080), 50.0, 1007080 * kBlock, L::ModerateFraud, P::Common64GB},
        {"RepeatAt66_1GB", looped_at(1008605), 50.0, 1008605 * kBlock, L::ModerateFraud, P::CustomLoop},
        {"RepeatAt61_9GB", looped_at(944519), 50.0, 944519 * kBlock, L::ModerateFraud, P::CustomLoop},
        {"RepeatAt124_5GB", looped_at(1899719), 50.0, 1899719 * kBlock, L::ModerateFraud, P::Common128GB},
        // The span of surviving numbers is the real capacity once numbers came back again.
        {"ThreeRounds", read_pass(3000, range(0, 1000) + range(0, 1000) + range(0, 1000)), 100.0 / 3.0,
         1000 * kBlock, L::SevereFraud, P::CustomLoop},
        // On ext4 the last lap's numbers skip the file system's own blocks: what survived is
        // counted, not the span of the numbers (1,050 blocks here).
        {"LoopWithHolesInTheLastLap",
         read_pass(2000, range(0, 900) + range(950, 1050) + range(0, 900) + range(950, 1050)), 50.0,
         1000 * kBlock, L::ModerateFraud, P::CustomLoop},
        // A hole far wider than the survivors marks where the real storage ends.
        {"GapBetweenSurvivors", read_pass(2'000'000, range(0, 100) + range(1'000'000, 1'000'100)), 100.0,
         999'901 * kBlock, L::Genuine, std::nullopt},
        {"GapNotWideEnough", read_pass(1000, range(0, 100) + range(300, 400)), 100.0, std::nullopt,
         L::Genuine, std::nullopt},
        // Foreign blocks never survive: zeros past the real capacity, or different junk each time.
        // The device did not store the data, which is no loop even when the same zeros repeat.
        {"ZerosPastRealCapacity", read_pass(3000, range(0, 1000) + repeated(kTagMask, 2000)), 100.0 / 3.0,
         1000 * kBlock, L::SevereFraud, P::DataNotStored},
        // ext4 put one block of a later file below the real end: what survived is counted, not
        // the span up to its number.
        {"ZerosPastRealCapacityAndOneLaterBlockBelowIt",
         read_pass(3000, range(0, 1000) + repeated(kTagMask, 1500) + std::vector<std::uint64_t>{2500} +
                             repeated(kTagMask, 499)),
         1001 * 100.0 / 3000, 1001 * kBlock, L::SevereFraud, P::DataNotStored},
        {"FreshJunkPastRealCapacity",
         [] {
             std::vector<std::uint64_t> junk;
             for (std::uint64_t i = 0; i < 2000; ++i) junk.push_back(kTestBlockNumberLimit + i * 7919);
             return read_pass(3000, range(0, 1000) + junk);
         }(),
         100.0 / 3.0, 1000 * kBlock, L::SevereFraud, P::DataNotStored},
        {"JunkWithoutRepeatAboveHalf", read_pass(3000, range(0, 2400) + range(5000, 5600)), 80.0,
         2400 * kBlock, L::ModerateFraud, P::DataNotStored},
        {"JunkWithoutRepeatAtFifty", read_pass(2, {0, 9}), 50.0, kBlock, L::ModerateFraud, P::DataNotStored},
        {"JunkWithoutRepeatAtNinetyNinePointNine",
         read_pass(1000, range(0, 999) + std::vector<std::uint64_t>{kMax}), 99.9, std::nullopt, L::Suspicious,
         P::DataNotStored},
        {"JunkWithoutRepeatAboveNinetyNinePointNine",
         read_pass(10000, range(0, 9999) + std::vector<std::uint64_t>{kMax}), 99.99, std::nullopt,
         L::Suspicious, P::DataNotStored},
        // A repeat among surviving numbers is the loop, whatever junk came before it.
        {"JunkThenALoop",
         read_pass(100, std::vector<std::uint64_t>{kMax, kMax} + range(0, 49) + range(0, 49)), 49.0,
         49 * kBlock, L::SevereFraud, P::CustomLoop},
    };
}

class AnalysisTest : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(AnalysisTest, RateEstimateLevelPattern) {
    const AnalysisCase& c = GetParam();
    const VerificationStats stats = analyze_results(c.pass.counts, c.pass.survivors);
    EXPECT_EQ(stats.total_blocks, c.pass.counts.total_blocks);
    EXPECT_EQ(stats.unique_blocks, c.pass.counts.unique_blocks);
    EXPECT_EQ(stats.duplicate_blocks, c.pass.counts.duplicate_blocks);
    EXPECT_EQ(stats.foreign_blocks, c.pass.counts.foreign_blocks);
    EXPECT_EQ(stats.first_duplicate_at, c.pass.counts.first_duplicate_at);
    EXPECT_EQ(stats.first_foreign_at, c.pass.counts.first_foreign_at);
    EXPECT_DOUBLE_EQ(stats.survival_rate, c.rate);
    EXPECT_EQ(stats.estimated_capacity, c.estimate);
    EXPECT_EQ(stats.fraud_level, c.level);
    EXPECT_EQ(stats.fraud_pattern, c.pattern);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalysisTest, ::testing::ValuesIn(analysis_cases()),
                         [](const ::testing::TestParamInfo<AnalysisCase>& p) { return p.param.name; });

TEST(AnalysisTest, ExactlyNinetyNinePointNineIsGenuineWithAPattern) {
    auto pass = read_pass(1000, range(0, 999) + std::vector<std::uint64_t>{500});
    const auto stats = analyze_results(pass.counts, pass.survivors);
    EXPECT_EQ(stats.survival_rate, 99.9);  // bit for bit, the level and the pattern both hinge on it
    EXPECT_EQ(stats.first_duplicate_at, 999u);
}

PassCounts counts(std::uint64_t total, std::uint64_t unique, std::uint64_t duplicate = 0,
                  std::uint64_t foreign = 0, std::optional<std::uint64_t> first_duplicate_at = std::nullopt) {
    PassCounts c;
    c.total_blocks = total;
    c.unique_blocks = unique;
    c.duplicate_blocks = duplicate;
    c.foreign_blocks = foreign;
    c.first_duplicate_at = first_duplicate_at;
    c.first_foreign_at = std::nullopt;
    return c;
}

// Estimates whose block count does not fit in 64 bits once multiplied by the block size,
// or whose comparisons would overflow in 64-bit arithmetic.
struct EstimateCase {
    std::string name;
    PassCounts counts;
    SurvivorSummary survivors;
    std::optional<std::uint64_t> estimate;
};

void PrintTo(const EstimateCase& c, std::ostream* os) {
    *os << c.name;
}

class EstimateOverflowTest : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateOverflowTest, SaturatesInsteadOfWrapping) {
    const EstimateCase& c = GetParam();
    EXPECT_EQ(analyze_results(c.counts, c.survivors).estimated_capacity, c.estimate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EstimateOverflowTest,
    ::testing::Values(
        // The largest gap that still fits: 2^48 - 1 blocks.
        EstimateCase{"GapJustFits",
                     counts(2, 2),
                     {.lowest = 0, .highest = (1ULL << 48) - 1, .largest_gap = (1ULL << 48) - 1},
                     kMax - (kBlock - 1)},
        EstimateCase{"GapOfTwoToTheFortyEight",
                     counts(2, 2),
                     {.lowest = 0, .highest = 1ULL << 48, .largest_gap = 1ULL << 48},
                     kMax},
        // hi + 1 wraps to 0 in 64 bits, which would take the wrap-around branch for any pass.
        EstimateCase{"HighestNumberIsTheLargestValue",
                     counts(2, 2),
                     {.lowest = 0, .highest = kMax, .largest_gap = kMax},
                     kMax},
        EstimateCase{"WrappedSurvivorsTooMany",
                     counts(1ULL << 51, 1ULL << 50, 1ULL << 50, 0, 1ULL << 50),
                     {.lowest = 0, .highest = (1ULL << 50) - 1, .largest_gap = 1},
                     kMax},
        // 2 x unique wraps to 0 in 64 bits, which would make any gap look wide.
        EstimateCase{"TwiceTheSurvivorsOverflows",
                     counts(1ULL << 63, 1ULL << 63),
                     {.lowest = 0, .highest = (1ULL << 63) + 5, .largest_gap = 3},
                     std::nullopt}),
    [](const ::testing::TestParamInfo<EstimateCase>& p) { return p.param.name; });

TEST(SummarizeSurvivorsTest, LowestHighestAndLargestGapInAnyOrder) {
    const std::vector<std::uint64_t> numbers{40, 7, 12, 1000, 13, 900};
    const auto summary = summarize_survivors(numbers);
    EXPECT_EQ(summary.lowest, 7u);
    EXPECT_EQ(summary.highest, 1000u);
    EXPECT_EQ(summary.largest_gap, 860u);  // 40 -> 900
}

TEST(SummarizeSurvivorsTest, OneNumberHasNoGapAndNoneGivesZeros) {
    const std::vector<std::uint64_t> one{kMax};
    const auto summary = summarize_survivors(one);
    EXPECT_EQ(summary.lowest, kMax);
    EXPECT_EQ(summary.highest, kMax);
    EXPECT_EQ(summary.largest_gap, 0u);
    const auto none = summarize_survivors({});
    EXPECT_EQ(none.lowest, 0u);
    EXPECT_EQ(none.highest, 0u);
    EXPECT_EQ(none.largest_gap, 0u);
}

// A device that refused writes past a point: what it took is intact, what it refused is lost,
// and the verdict is that of a device that holds only what it took.
TEST(AnalysisTest, BlocksNotWrittenCountAsLost) {
    auto pass = read_pass(600, range(0, 600));
    pass.counts.blocks_not_written = 400;
    const auto stats = analyze_results(pass.counts, pass.survivors);
    EXPECT_DOUBLE_EQ(stats.survival_rate, 60.0);
    EXPECT_EQ(stats.fraud_level, FraudLevel::ModerateFraud);
    EXPECT_FALSE(stats.estimated_capacity.has_value());  // as for the device wrapping there
    EXPECT_FALSE(stats.fraud_pattern.has_value());
}

TEST(NoteUnwrittenFilesTest, AnyFileThatCouldNotBeWrittenMakesItAtLeastSuspicious) {
    const std::pair<FraudLevel, FraudLevel> cases[] = {
        {FraudLevel::Genuine, FraudLevel::Suspicious},
        {FraudLevel::Suspicious, FraudLevel::Suspicious},
        {FraudLevel::SevereFraud, FraudLevel::SevereFraud},
    };
    for (auto [before, after] : cases) {
        VerificationStats stats;
        stats.fraud_level = before;
        note_unwritten_files(stats, 2);
        EXPECT_EQ(stats.fraud_level, after);
        EXPECT_EQ(stats.unwritten_files, 2u);
    }
    VerificationStats genuine;
    genuine.fraud_level = FraudLevel::Genuine;
    note_unwritten_files(genuine, 0);
    EXPECT_EQ(genuine.fraud_level, FraudLevel::Genuine);
}

TEST(IsFraudTest, FromModerateFraudUp) {
    EXPECT_FALSE(is_fraud(FraudLevel::Genuine));
    EXPECT_FALSE(is_fraud(FraudLevel::Suspicious));
    EXPECT_TRUE(is_fraud(FraudLevel::ModerateFraud));
    EXPECT_TRUE(is_fraud(FraudLevel::SevereFraud));
    EXPECT_TRUE(is_fraud(FraudLevel::TotalFraud));
}

TEST(FormatCountTest, CompactTexts) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1'000, "1.0K"},
        {12'345, "12.3K"},
        {999'999, "1000.0K"},
        {1'000'000, "1.00M"},
        {1'500'000, "1.50M"},
        {16'777'216, "16.78M"},
        {999'999'999, "1000.00M"},
        {1'000'000'000, "1.00B"},
        {2'000'000'000, "2.00B"},
        {kMax, "18446744073.71B"},
    };
    for (auto [n, text] : cases) EXPECT_EQ(format_count(n), text) << n;
}

}  // namespace
}  // namespace brindlecap
