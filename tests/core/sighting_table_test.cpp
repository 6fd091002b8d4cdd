#include "core/sighting_table.hpp"

#include <malloc.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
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

struct Read {
    std::uint64_t number;
    std::uint64_t position;
};

// What a table must hold beyond its bit vector: numbers below the expected count first read
// elsewhere than at themselves, and distinct foreign numbers.
struct Stored {
    std::uint64_t moved = 0;
    std::uint64_t foreign = 0;
};

// Feeds `reads` to `table` and to a plain map from number to first position, and requires the
// same answer for every block and the same summary.
void check_against_map(SightingTable& table, std::uint64_t expected, const std::vector<Read>& reads,
                       Stored* stored = nullptr) {
    std::unordered_map<std::uint64_t, std::uint64_t> first_position;
    Numbers survivors;
    Stored counts;
    for (const auto [n, position] : reads) {
        const auto [it, is_new] = first_position.try_emplace(n, position);
        if (is_new && n < expected) survivors.push_back(n);
        if (is_new && n < expected && n != position) ++counts.moved;
        if (is_new && n >= expected) ++counts.foreign;
        const auto sighting = table.record(n, position);
        ASSERT_EQ(sighting.foreign, n >= expected) << "number " << n << " at " << position;
        ASSERT_EQ(sighting.first_seen, is_new ? std::nullopt : std::optional(it->second))
            << "number " << n << " at " << position;
    }
    EXPECT_EQ(table.surviving_count(), survivors.size());
    EXPECT_EQ(table.remembered_foreign_count(), counts.foreign);
    const auto want = summarize_survivors(survivors);
    const auto got = table.summarize();
    EXPECT_EQ(got.lowest, want.lowest);
    EXPECT_EQ(got.highest, want.highest);
    EXPECT_EQ(got.largest_gap, want.largest_gap);
    if (stored) *stored = counts;
}

// `numbers` read at positions 0, 1, 2, ...
std::vector<Read> in_turn(const Numbers& numbers) {
    std::vector<Read> reads;
    for (std::uint64_t position = 0; position < numbers.size(); ++position) {
        reads.push_back({numbers[position], position});
    }
    return reads;
}

void expect_same_as_map(std::uint64_t expected, const Numbers& numbers) {
    SightingTable table(expected);
    check_against_map(table, expected, in_turn(numbers));
}

std::uint64_t bit_vector_bytes(std::uint64_t expected) {
    return (expected + 63) / 64 * 8;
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

void PrintTo(const Shape& c, std::ostream* os) {
    *os << c.name;
}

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
        garbage =
            garbage + Numbers(garbage.begin() + 5'000, garbage.begin() + 6'000) + Numbers{kMax, 7, kMax};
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

// What a device of `slots` blocks returns for `written` blocks when it keeps its first `kept`
// blocks and wraps writes beyond its end around to block `kept`: each block holds the last
// number written to it.
Numbers wrap_around(std::uint64_t written, std::uint64_t slots, std::uint64_t kept) {
    const std::uint64_t cycle = slots - kept;
    Numbers out;
    for (std::uint64_t p = 0; p < written; ++p) {
        const std::uint64_t slot = p < kept ? p : kept + (p - kept) % cycle;
        out.push_back(p < kept ? p : slot + (written - 1 - slot) / cycle * cycle);
    }
    return out;
}

// `lap` again and again, `length` blocks in all.
Numbers in_laps(const Numbers& lap, std::uint64_t length) {
    Numbers out;
    for (std::uint64_t p = 0; p < length; ++p) out.push_back(lap[p % lap.size()]);
    return out;
}

using Random = std::mt19937_64;

std::uint64_t uniform(Random& random, std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
}

// Runs of 1 to `longest` neighbouring numbers of `lap`, the runs in random order.
Numbers shuffled_in_runs(const Numbers& lap, std::uint64_t longest, Random& random) {
    std::vector<Numbers> runs;
    for (std::size_t i = 0; i < lap.size(); i += runs.back().size()) {
        const std::size_t length = std::min<std::size_t>(uniform(random, 1, longest), lap.size() - i);
        runs.emplace_back(lap.begin() + static_cast<std::ptrdiff_t>(i),
                          lap.begin() + static_cast<std::ptrdiff_t>(i + length));
    }
    std::shuffle(runs.begin(), runs.end(), random);
    Numbers out;
    for (const Numbers& run : runs) out.insert(out.end(), run.begin(), run.end());
    return out;
}

enum class Kind {
    Genuine,
    Wrap,
    WrapWithOffset,
    Shuffled,
    ShuffledRuns,
    Reversed,
    DuplicatesWithinALap,
    JunkMixedIn,
};

const char* name_of(Kind kind) {
    constexpr const char* kNames[] = {"Genuine",      "Wrap",     "WrapWithOffset",       "Shuffled",
                                      "ShuffledRuns", "Reversed", "DuplicatesWithinALap", "JunkMixedIn"};
    return kNames[static_cast<int>(kind)];
}

void PrintTo(Kind kind, std::ostream* os) {
    *os << name_of(kind);
}

// A pass read from a device of the given kind, of random size and capacity.
Numbers random_pass(Kind kind, std::uint64_t expected, Random& random) {
    const std::uint64_t slots = uniform(random, 1, expected);
    const std::uint64_t kept = kind == Kind::WrapWithOffset ? uniform(random, 0, slots - 1) : 0;
    // A few blocks more than expected: files may have grown since they were counted.
    const std::uint64_t length = expected + uniform(random, 0, 10);
    const Numbers wrapped = wrap_around(length, slots, kept);
    const Numbers last_lap(wrapped.begin(), wrapped.begin() + static_cast<std::ptrdiff_t>(slots));
    switch (kind) {
        case Kind::Genuine:
            return range(0, length);
        case Kind::Wrap:
        case Kind::WrapWithOffset:
            return wrapped;
        case Kind::Shuffled:
            return in_laps(shuffled_in_runs(last_lap, 1, random), length);
        case Kind::ShuffledRuns: {
            const std::uint64_t longest = uniform(random, 2, 40);
            return in_laps(shuffled_in_runs(last_lap, longest, random), length);
        }
        case Kind::Reversed:
            return in_laps(Numbers(last_lap.rbegin(), last_lap.rend()), length);
        case Kind::DuplicatesWithinALap: {
            // Now and then a block of the lap read again: the one before or any earlier one.
            Numbers lap;
            for (const std::uint64_t n : last_lap) {
                lap.push_back(n);
                if (uniform(random, 0, 19) == 0) {
                    lap.push_back(lap[uniform(random, lap.size() - 2, lap.size() - 1)]);
                }
                if (uniform(random, 0, 19) == 0) lap.push_back(lap[uniform(random, 0, lap.size() - 1)]);
            }
            return in_laps(lap, length);
        }
        case Kind::JunkMixedIn: {
            // One block in ten holds junk: a foreign number, zeros, ones or a random number.
            Numbers out = wrapped;
            for (std::uint64_t& n : out) {
                if (uniform(random, 0, 9) != 0) continue;
                const std::uint64_t junk[] = {
                    random(), expected + uniform(random, 0, 50), kTagMask, ~kTagMask,
                    kMax,     uniform(random, 0, expected - 1),
                };
                n = junk[uniform(random, 0, std::size(junk) - 1)];
            }
            return out;
        }
    }
    return {};
}

class SightingTableRandomPassTest : public ::testing::TestWithParam<Kind> {};

// Many random passes of each kind against the map, and a bound on the memory: never more than
// the worst an open-addressing map of the stored numbers would take (43 bytes a number), plus
// the first allocations of each part.
TEST_P(SightingTableRandomPassTest, AnswersLikeAMapAndStoresNoMoreThanAMapEntryANumber) {
    Random random(static_cast<std::uint64_t>(GetParam()) + 1);
    for (int pass = 0; pass < 25; ++pass) {
        const std::uint64_t expected = uniform(random, 1, 30'000);
        const Numbers numbers = random_pass(GetParam(), expected, random);
        SCOPED_TRACE(::testing::Message() << "pass " << pass << ", expected " << expected);
        SightingTable table(expected);
        Stored stored;
        check_against_map(table, expected, in_turn(numbers), &stored);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_LE(table.memory_bytes(),
                  bit_vector_bytes(expected) + 43 * (stored.moved + stored.foreign) + 40'960);
    }
}

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) {
    return name_of(info.param);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SightingTableRandomPassTest,
                         ::testing::Values(Kind::Genuine, Kind::Wrap, Kind::WrapWithOffset, Kind::Shuffled,
                                           Kind::ShuffledRuns, Kind::Reversed, Kind::DuplicatesWithinALap,
                                           Kind::JunkMixedIn),
                         kind_name);

// A device that wraps around costs a handful of runs, whatever its size and however often it
// wraps: the table holds the bit vector and a few kilobytes more.
TEST(SightingTableMemoryTest, WrapAroundCostsAFewRuns) {
    constexpr std::uint64_t kBlocks = 2'097'152;  // 128 GiB of 64 KiB blocks
    const struct {
        const char* name;
        std::uint64_t slots;
        std::uint64_t kept;
    } devices[] = {
        {"holds a quarter", kBlocks / 4, 0},
        {"holds 3 blocks in 10", kBlocks * 3 / 10, 0},
        {"keeps its first 1000 blocks and holds 1 in 7", kBlocks / 7, 1'000},
    };
    for (const auto& device : devices) {
        SCOPED_TRACE(device.name);
        const Numbers numbers = wrap_around(kBlocks, device.slots, device.kept);
        SightingTable table(kBlocks);
        const std::uint64_t cycle = device.slots - device.kept;
        std::uint64_t misjudged = 0;
        for (std::uint64_t p = 0; p < kBlocks; ++p) {
            // A later lap reads each block again: its number was first read in the first lap.
            const auto first = table.record(numbers[p], p).first_seen;
            if (p < device.slots ? first.has_value() : first != device.kept + (p - device.kept) % cycle) {
                ++misjudged;
            }
        }
        EXPECT_EQ(misjudged, 0u);
        EXPECT_EQ(table.surviving_count(), device.slots);
        EXPECT_LE(table.memory_bytes(), bit_vector_bytes(kBlocks) + 8'192);
    }
}

// The old store kept one open-addressing map entry for each number read out of place: what it
// took for `moved` numbers.
std::uint64_t one_map_entry_a_number(std::uint64_t moved) {
    std::uint64_t slots = 1024;
    while (moved * 4 > slots * 3) slots *= 2;
    return slots * 16;
}

// Numbers read out of place in random order, alone or in short runs, the costliest input: no
// more than a map entry for each, and less once three neighbours are read together.
TEST(SightingTableMemoryTest, ScatteredNumbersCostNoMoreThanAMapEntryEach) {
    constexpr std::uint64_t kBlocks = 200'000;
    for (const std::uint64_t run_length : {1, 2, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << "runs of " << run_length);
        Random random(run_length);
        // The last half of the numbers, shuffled in runs, read twice.
        Numbers lap;
        std::vector<std::uint64_t> starts;
        for (std::uint64_t n = kBlocks / 2; n < kBlocks; n += run_length) starts.push_back(n);
        std::shuffle(starts.begin(), starts.end(), random);
        for (const std::uint64_t start : starts)
            for (std::uint64_t n = start; n < std::min(start + run_length, kBlocks); ++n) lap.push_back(n);
        SightingTable table(kBlocks);
        Stored stored;
        check_against_map(table, kBlocks, in_turn(in_laps(lap, kBlocks)), &stored);
        const std::uint64_t beyond_bits = table.memory_bytes() - bit_vector_bytes(kBlocks);
        const std::uint64_t old_store = one_map_entry_a_number(stored.moved);
        // Short runs read one after the other by chance join into longer ones: a node each.
        EXPECT_LE(beyond_bits, run_length < 3 ? old_store + 4'096 : old_store * 3 / 4)
            << beyond_bits << " vs " << old_store;
    }
}

// Positions are any 64-bit values: a run read across the highest position keeps its answers.
TEST(SightingTableTest, RunReadAcrossTheHighestPositionAnswersEachPosition) {
    SightingTable table(100);
    check_against_map(
        table, 100,
        {{5, kMax - 1}, {6, kMax}, {7, 0}, {8, 1}, {9, 9}, {10, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}, {10, 7}});
}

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
        range(0, 64) + range(640, 704),     // two full words far apart
        range(1, 64) + Numbers{200},        // a word missing its first number
        range(128, 192) + range(192, 256),  // neighbouring full words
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
    auto junk = [](std::uint64_t i) {
        return kTestBlockNumberLimit + i * 0x9E3779B97F4A7C15ULL % (1ULL << 60);
    };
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
std::uint64_t allocated_bytes() {
    return mallinfo2().uordblks;
}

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
