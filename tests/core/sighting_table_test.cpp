#include "core/sighting_table.hpp"

#include <malloc.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_format.hpp"

namespace brindlecap {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMiB = 1 << 20;

using Numbers = std::vector<std::uint64_t>;

// Feeds `numbers` (read at positions 0, 1, 2, ...) to a table and to a plain map from number
// to first position, and requires the same answer for every block and the same summary.
void expect_same_as_map(std::uint64_t expected, const Numbers& numbers) {
    SightingTable table(expected);
    std::unordered_map<std::uint64_t, std::uint64_t> first_position;
    Numbers survivors;
    std::uint64_t foreign_distinct = 0;
    for (std::uint64_t position = 0; position < numbers.size(); ++position) {
        const std::uint64_t n = numbers[position];
        const auto [it, is_new] = first_position.try_emplace(n, position);
        if (is_new && n < expected) survivors.push_back(n);
        if (is_new && n >= expected) ++foreign_distinct;
        const auto sighting = table.record(n, position);
        ASSERT_EQ(sighting.foreign, n >= expected) << "number " << n << " at " << position;
        ASSERT_EQ(sighting.first_seen, is_new ? std::nullopt : std::optional(it->second))
            << "number " << n << " at " << position;
    }
    EXPECT_EQ(table.surviving_count(), survivors.size());
    EXPECT_EQ(table.remembered_foreign_count(), foreign_distinct);
    const auto want = summarize_survivors(survivors);
    const auto got = table.summarize();
    EXPECT_EQ(got.lowest, want.lowest);
    EXPECT_EQ(got.highest, want.highest);
    EXPECT_EQ(got.largest_gap, want.largest_gap);
}

Numbers range(std::uint64_t from, std::uint64_t to) {
    Numbers out(to - from);
    std::iota(out.begin(), out.end(), from);
    return out;
}

Numbers operator+(Numbers a, const Numbers& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Shape {
    std::string name;
    std::uint64_t expected;
    Numbers numbers;
};

void PrintTo(const Shape& c, std::ostream* os) { *os << c.name; }

std::vector<Shape> shapes() {
    std::mt19937_64 random(20240611);
    std::vector<Shape> out;
    out.push_back({"Genuine", 100'000, range(0, 100'000)});
    out.push_back({"GenuineNotAWholeWord", 1'000, range(0, 1'000)});
    {
        // A counterfeit holding 30,000 blocks of 100,000: every read returns what was written last there.
        Numbers wrapped;
        for (std::uint64_t p = 0; p < 100'000; ++p) wrapped.push_back(70'000 + p % 30'000);
        out.push_back({"WrapsAroundAfterTheLastWrite", 100'000, wrapped});
        Numbers first_round;
        for (std::uint64_t p = 0; p < 100'000; ++p) first_round.push_back(p % 30'000);
        out.push_back({"WrapsAroundToTheStart", 100'000, first_round});
    }
    out.push_back({"SecondFileIsACopyOfTheFirst", 3 * 16'384,
                   range(0, 16'384) + range(0, 16'384) + range(2 * 16'384, 3 * 16'384)});
    {
        Numbers shuffled = range(0, 50'000);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        out.push_back({"EveryNumberOnceInRandomOrder", 50'000, shuffled + shuffled});
    }
    {
        Numbers garbage = range(0, 5'000);
        for (int i = 0; i < 20'000; ++i) garbage.push_back(random());
        // Junk repeats too, and ~0 is a number like any other.
        garbage = garbage + Numbers(garbage.begin() + 5'000, garbage.begin() + 6'000) + Numbers{kMax, 7, kMax};
        out.push_back({"GarbageAboveTheExpectedCount", 10'000, garbage});
    }
    out.push_back({"ZeroBlocksPastTheRealCapacity", 8'000, range(0, 3'000) + Numbers(5'000, kTagMask)});
    out.push_back({"AllOnesBlocks", 8'000, range(0, 10) + Numbers(100, ~kTagMask)});
    {
        Numbers mixed;
        std::uniform_int_distribution<std::uint64_t> around(0, 60'000);
        for (int i = 0; i < 120'000; ++i) mixed.push_back(around(random));
        out.push_back({"RandomAroundTheExpectedCount", 40'000, mixed});
    }
    out.push_back({"NothingExpected", 0, range(0, 100) + range(50, 150)});
    out.push_back({"JustBelowAndAtTheExpectedCount", 130, Numbers{129, 130, 0, 129, 130, 64, 63, 128}});
    return out;
}

class SightingTableShapeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(SightingTableShapeTest, AnswersLikeAMapFromNumberToFirstPosition) {
    expect_same_as_map(GetParam().expected, GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SightingTableShapeTest, ::testing::ValuesIn(shapes()),
                         [](const ::testing::TestParamInfo<Shape>& p) { return p.param.name; });

// Survivor sets laid out against the 64-number words of the bit vector.
TEST(SightingTableSummaryTest, MatchesSortedNeighbours) {
    const std::vector<Numbers> sets = {
        {},
        {5},
        {0},
        {1023},
        {63, 64},
        {0, 1023},
        {64 * 3 + 1, 64 * 7 + 63},
        range(0, 64) + range(640, 704),           // two full words far apart
        range(1, 64) + Numbers{200},              // a word missing its first number
        range(128, 192) + range(192, 256),        // neighbouring full words
        Numbers{3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987},
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(::testing::PrintToString(set));
        Numbers reversed(set.rbegin(), set.rend());  // order of reading does not matter
        expect_same_as_map(1024, reversed);
    }
}

TEST(SightingTableSummaryTest, MatchesSortedNeighboursOnRandomSetsOfManyDensities) {
    std::mt19937_64 random(7);
    for (double density : {0.001, 0.02, 0.5, 0.97, 0.9999}) {
        SCOPED_TRACE(density);
        std::bernoulli_distribution keep(density);
        Numbers set;
        for (std::uint64_t n = 0; n < 50'000; ++n)
            if (keep(random)) set.push_back(n);
        std::shuffle(set.begin(), set.end(), random);
        expect_same_as_map(50'000, set);
    }
}

TEST(SightingTableForeignTest, RemembersABoundedNumberOfForeignNumbers) {
    constexpr std::uint64_t kBound = SightingTable::kMaxForeignNumbers;
    constexpr std::uint64_t kExpected = 64;
    // Junk numbers, all distinct and all foreign: the bound, then 1,000 more.
    auto junk = [](std::uint64_t i) { return kTestBlockNumberLimit + i * 0x9E3779B97F4A7C15ULL % (1ULL << 60); };
    SightingTable table(kExpected);
    std::uint64_t position = 0;
    std::uint64_t misjudged = 0;
    for (std::uint64_t i = 0; i < kBound + 1'000; ++i) {
        const auto sighting = table.record(junk(i), position++);
        if (!sighting.foreign || sighting.first_seen) ++misjudged;
    }
    EXPECT_EQ(misjudged, 0u);
    EXPECT_EQ(table.remembered_foreign_count(), kBound);
    const std::uint64_t bytes_at_bound = table.memory_bytes();
    EXPECT_LE(bytes_at_bound, 32 * kMiB + 64);

    // Repeats of remembered numbers are noticed with their first position...
    EXPECT_EQ(table.record(junk(0), position++).first_seen, 0u);
    EXPECT_EQ(table.record(junk(kBound - 1), position++).first_seen, kBound - 1);
    // ...those of numbers past the bound are not, and the table stops growing.
    EXPECT_EQ(table.record(junk(kBound), position++).first_seen, std::nullopt);
    for (std::uint64_t i = 0; i < 100'000; ++i) table.record(junk(kBound + 1'000 + i), position++);
    EXPECT_EQ(table.memory_bytes(), bytes_at_bound);

    // Numbers below the expected count are still tracked exactly.
    EXPECT_FALSE(table.record(3, position).first_seen);
    EXPECT_EQ(table.record(3, position + 1).first_seen, position);
    EXPECT_EQ(table.surviving_count(), 1u);
}

// Bytes the allocator has handed out and not taken back.
std::uint64_t allocated_bytes() { return mallinfo2().uordblks; }

TEST(SightingTableMemoryTest, GenuineOneTebibytePassFitsInFourMebibytes) {
    constexpr std::uint64_t kBlocks = 16'777'216;  // 1 TiB of 64 KiB blocks
    const std::uint64_t before = allocated_bytes();
    auto table = std::make_unique<SightingTable>(kBlocks);
    for (std::uint64_t n = 0; n < kBlocks; ++n) {
        const auto sighting = table->record(n, n);
        if (sighting.foreign || sighting.first_seen) FAIL() << "block " << n;
    }
    const std::uint64_t held = allocated_bytes() - before;
    EXPECT_LE(held, 4 * kMiB) << held;
    EXPECT_GE(table->memory_bytes(), kBlocks / 8);  // the bit vector at least
    EXPECT_LE(table->memory_bytes(), 4 * kMiB);
    EXPECT_EQ(table->surviving_count(), kBlocks);
    const auto summary = table->summarize();
    EXPECT_EQ(summary.lowest, 0u);
    EXPECT_EQ(summary.highest, kBlocks - 1);
    EXPECT_EQ(summary.largest_gap, 1u);
}

}  // namespace
}  // namespace brindlecap
