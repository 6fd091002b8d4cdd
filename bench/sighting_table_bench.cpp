// Time and memory of the verification's sighting table fed the 16,777,216 numbers of a 1 TiB
// pass, beside the obvious std::unordered_map from number to first position. The shapes are
// those of read_shapes.hpp: a genuine device, wrap-around counterfeits holding 32 GiB, 256 GiB
// and 305 GiB, junk, and two that scatter blocks (the table's costliest inputs).
// Counters: bytes_per_block from SightingTable::memory_bytes() (the map has no such call),
// heap_bytes_per_block from malloc's own count for both, so the two are comparable.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/sighting_table.hpp"
#include "read_shapes.hpp"

namespace {

using bench::Shape;

void set_memory_counters(benchmark::State& state, double table_bytes, double heap_bytes) {
    const auto blocks = static_cast<double>(bench::kWrittenBlocks);
    state.counters["bytes_per_block"] = table_bytes / blocks;
    state.counters["heap_bytes_per_block"] = heap_bytes / blocks;
    state.counters["heap_MiB"] = heap_bytes / 1048576.0;
    state.counters["blocks"] = blocks;
}

void BM_SightingTable(benchmark::State& state, Shape shape) {
    const std::vector<std::uint64_t> numbers = bench::numbers_read(shape);
    double table_bytes = 0;
    double heap_bytes = 0;
    std::uint64_t repeats = 0;
    for (auto _ : state) {
        const std::uint64_t heap_before = bench::heap_in_use();
        auto table = std::make_unique<brindlecap::SightingTable>(bench::kWrittenBlocks);
        for (std::uint64_t position = 0; position < numbers.size(); ++position) {
            const auto sighting = table->record(numbers[position], position);
            repeats += sighting.first_seen.has_value() ? 1 : 0;
        }
        state.PauseTiming();
        table_bytes = static_cast<double>(table->memory_bytes());
        heap_bytes = static_cast<double>(bench::heap_in_use() - heap_before);
        table.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(repeats);
    set_memory_counters(state, table_bytes, heap_bytes);
}
BENCHMARK_CAPTURE(BM_SightingTable, genuine, Shape::Genuine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SightingTable, wrapping, Shape::Wrapping)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SightingTable, garbage, Shape::Garbage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SightingTable, wrapping_quarter, Shape::WrappingQuarter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SightingTable, wrapping_uneven, Shape::WrappingUneven)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The scattering shapes take seconds an iteration: one is enough for their memory figures.
BENCHMARK_CAPTURE(BM_SightingTable, shuffled, Shape::Shuffled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SightingTable, shuffled_pairs, Shape::ShuffledPairs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The reference: a plain hash map from number to first read position.
void BM_UnorderedMap(benchmark::State& state, Shape shape) {
    const std::vector<std::uint64_t> numbers = bench::numbers_read(shape);
    double heap_bytes = 0;
    std::uint64_t repeats = 0;
    for (auto _ : state) {
        const std::uint64_t heap_before = bench::heap_in_use();
        auto map = std::make_unique<std::unordered_map<std::uint64_t, std::uint64_t>>();
        for (std::uint64_t position = 0; position < numbers.size(); ++position) {
            const auto [entry, inserted] = map->try_emplace(numbers[position], position);
            repeats += inserted ? 0 : 1;
            benchmark::DoNotOptimize(entry);
        }
        state.PauseTiming();
        heap_bytes = static_cast<double>(bench::heap_in_use() - heap_before);
        map.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(repeats);
    // Without a memory_bytes() of its own, the map's table figure is its heap figure.
    set_memory_counters(state, heap_bytes, heap_bytes);
}
BENCHMARK_CAPTURE(BM_UnorderedMap, genuine, Shape::Genuine)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_UnorderedMap, wrapping, Shape::Wrapping)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_UnorderedMap, garbage, Shape::Garbage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_UnorderedMap, wrapping_quarter, Shape::WrappingQuarter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_UnorderedMap, wrapping_uneven, Shape::WrappingUneven)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_UnorderedMap, shuffled, Shape::Shuffled)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_UnorderedMap, shuffled_pairs, Shape::ShuffledPairs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
