// The end of a 1 TiB verification pass: summarising the surviving numbers and turning the counts
// into a verdict, for the same three devices as the sighting table benchmark.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/fraud_analysis.hpp"
#include "core/sighting_table.hpp"
#include "read_shapes.hpp"

namespace {

using bench::Shape;

// Feeds a whole pass to `table` and counts its blocks the way the verification does.
brindlecap::PassCounts read_pass(brindlecap::SightingTable& table,
                                 const std::vector<std::uint64_t>& numbers) {
    brindlecap::PassCounts counts;
    for (std::uint64_t position = 0; position < numbers.size(); ++position) {
        const auto sighting = table.record(numbers[position], position);
        if (sighting.first_seen && !counts.first_duplicate_at) {
            counts.first_duplicate_at = position;
        }
        if (sighting.foreign) {
            ++counts.foreign_blocks;
        } else if (sighting.first_seen) {
            ++counts.duplicate_blocks;
        } else {
            ++counts.unique_blocks;
        }
        ++counts.total_blocks;
    }
    return counts;
}

void BM_Analysis(benchmark::State& state, Shape shape) {
    brindlecap::SightingTable table(bench::kWrittenBlocks);
    const brindlecap::PassCounts counts = read_pass(table, bench::numbers_read(shape));
    brindlecap::VerificationStats stats;
    for (auto _ : state) {
        const brindlecap::SurvivorSummary survivors = table.summarize();
        stats = brindlecap::analyze_results(counts, survivors);
        benchmark::DoNotOptimize(stats);
    }
    state.counters["level"] = static_cast<double>(stats.fraud_level);
    state.counters["blocks"] = static_cast<double>(bench::kWrittenBlocks);
}
BENCHMARK_CAPTURE(BM_Analysis, genuine, Shape::Genuine)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Analysis, wrapping, Shape::Wrapping)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Analysis, garbage, Shape::Garbage)->Unit(benchmark::kMicrosecond);

}  // namespace
