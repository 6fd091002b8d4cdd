#include "core/read_run_index.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

using Runs = std::vector<ReadRun>;

// `count` runs of 1 to 5 numbers in increasing order of number, 0 to 3 numbers apart.
Runs disjoint_runs(std::size_t count, std::mt19937_64& random) {
    std::uniform_int_distribution<std::uint64_t> length(1, 5);
    std::uniform_int_distribution<std::uint64_t> gap(0, 3);
    Runs runs;
    std::uint64_t next = 1 + gap(random);
    for (std::size_t i = 0; i < count; ++i) {
        runs.push_back({.first_number = next, .first_position = random(), .length = length(random)});
        next += runs.back().length + gap(random);
    }
    return runs;
}

struct Order {
    std::string name;
    std::function<Runs(Runs, std::mt19937_64&)> arrange;  // from runs in increasing order
};

void PrintTo(const Order& order, std::ostream* os) {
    *os << order.name;
}

std::vector<Order> orders() {
    return {
        {"Increasing", [](Runs runs, std::mt19937_64&) { return runs; }},
        {"Decreasing",
         [](Runs runs, std::mt19937_64&) {
             std::reverse(runs.begin(), runs.end());
             return runs;
         }},
        {"Random",
         [](Runs runs, std::mt19937_64& random) {
             std::shuffle(runs.begin(), runs.end(), random);
             return runs;
         }},
        // The lowest third in increasing order, then the rest from the top down.
        {"LowThirdUpThenRestDown",
         [](Runs runs, std::mt19937_64&) {
             std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 3), runs.end());
             return runs;
         }},
        // Blocks of 40 neighbouring runs in increasing order, the blocks from the top down.
        {"SawTooth",
         [](Runs runs, std::mt19937_64&) {
             Runs out;
             for (std::size_t end = runs.size(); end > 0; end -= std::min<std::size_t>(end, 40)) {
                 const std::size_t begin = end - std::min<std::size_t>(end, 40);
                 out.insert(out.end(), runs.begin() + static_cast<std::ptrdiff_t>(begin),
                            runs.begin() + static_cast<std::ptrdiff_t>(end));
             }
             return out;
         }},
        // Alternately from the bottom and from the top, meeting in the middle.
        {"FromBothEnds",
         [](Runs runs, std::mt19937_64&) {
             Runs out;
             for (std::size_t low = 0, high = runs.size(); low < high;) {
                 out.push_back(runs[low++]);
                 if (low < high) out.push_back(runs[--high]);
             }
             return out;
         }},
    };
}

class ReadRunIndexOrderTest : public ::testing::TestWithParam<Order> {};

// Every number of every run, a number in each gap and the numbers past both ends: the index
// answers like a search of the sorted runs, whatever the order of insertion and of lookups.
TEST_P(ReadRunIndexOrderTest, FindsTheRunHoldingEachNumber) {
    constexpr std::size_t kRuns = 60'000;
    std::mt19937_64 random(99);
    const Runs sorted = disjoint_runs(kRuns, random);
    const Runs inserted = GetParam().arrange(sorted, random);
    ASSERT_EQ(inserted.size(), kRuns);

    ReadRunIndex index;
    std::map<std::uint64_t, ReadRun> reference;
    for (const ReadRun& run : inserted) {
        index.insert(run);
        reference.emplace(run.first_number, run);
    }
    EXPECT_EQ(index.size(), kRuns);

    auto expected_run = [&](std::uint64_t number) -> std::optional<ReadRun> {
        auto after = reference.upper_bound(number);
        if (after == reference.begin()) return std::nullopt;
        const ReadRun& run = std::prev(after)->second;
        return run.holds(number) ? std::optional(run) : std::nullopt;
    };
    // Lookups in the order the runs were added (the path a later lap takes), then at random.
    std::vector<std::uint64_t> lookups = {0, sorted.back().first_number + sorted.back().length, ~0ULL};
    for (const ReadRun& run : inserted) {
        for (std::uint64_t n = run.first_number; n < run.first_number + run.length; ++n) lookups.push_back(n);
        lookups.push_back(run.first_number - 1);  // in a gap or the end of the run below
    }
    const std::size_t in_order = lookups.size();
    for (std::size_t i = 0; i < in_order; ++i) lookups.push_back(lookups[random() % in_order]);
    std::size_t mismatches = 0;
    for (const std::uint64_t number : lookups) {
        const auto got = index.find(number);
        const auto want = expected_run(number);
        const bool same =
            got.has_value() == want.has_value() &&
            (!got || (got->first_number == want->first_number &&
                      got->first_position == want->first_position && got->length == want->length));
        if (!same && ++mismatches <= 5) ADD_FAILURE() << "number " << number;
    }
    EXPECT_EQ(mismatches, 0u);

    // One map node a run: the run, its key and the node's links.
    EXPECT_LE(index.memory_bytes(), kRuns * 64) << index.memory_bytes() / kRuns << " bytes a run";
}

INSTANTIATE_TEST_SUITE_P(Orders, ReadRunIndexOrderTest, ::testing::ValuesIn(orders()),
                         [](const ::testing::TestParamInfo<Order>& p) { return p.param.name; });

TEST(ReadRunIndexTest, EmptyIndexFindsNothing) {
    ReadRunIndex index;
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.find(0), std::nullopt);
    EXPECT_EQ(index.find(~0ULL), std::nullopt);
    index.insert({.first_number = 10, .first_position = 3, .length = 2});
    EXPECT_EQ(index.find(9), std::nullopt);
    ASSERT_TRUE(index.find(11));
    EXPECT_EQ(index.find(11)->position_of(11), 4u);
    EXPECT_EQ(index.find(12), std::nullopt);
}

}  // namespace
}  // namespace brindlecap
