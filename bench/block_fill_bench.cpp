// How fast the writer produces test data, against a plain copy of the same megabyte.
// The writer's CPU must never be what limits a run, so one core has to fill blocks far faster
// than a USB device can take them.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/block_format.hpp"

namespace {

using brindlecap::kBlockSize;
using brindlecap::kBlocksPerBatch;

constexpr std::size_t kBatchBytes = kBlocksPerBatch * kBlockSize;  // 1 MiB
constexpr std::uint64_t kKey = 0x5EED;

// fill_block over the 16 blocks of one 1 MiB batch buffer.
void BM_FillBlock(benchmark::State& state) {
    std::vector<std::byte> batch(kBatchBytes);
    std::uint64_t index = 0;
    for (auto _ : state) {
        for (std::uint64_t j = 0; j < kBlocksPerBatch; ++j) {
            brindlecap::fill_block(std::span(batch).subspan(j * kBlockSize, kBlockSize), index++, kKey);
        }
        benchmark::DoNotOptimize(batch.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatchBytes));
}
BENCHMARK(BM_FillBlock);

// The reference: copying 1 MiB that is already in the cache.
void BM_Memcpy1MiB(benchmark::State& state) {
    std::vector<std::byte> source(kBatchBytes, std::byte{0x5a});
    std::vector<std::byte> target(kBatchBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        std::memcpy(target.data(), source.data(), kBatchBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatchBytes));
}
BENCHMARK(BM_Memcpy1MiB);

// What the write loop calls per batch: build_batch reusing one vector.
void BM_BuildBatch(benchmark::State& state) {
    std::vector<std::byte> batch;
    std::uint64_t first_index = 0;
    for (auto _ : state) {
        brindlecap::build_batch(batch, first_index, kBlocksPerBatch, kKey);
        first_index += kBlocksPerBatch;
        benchmark::DoNotOptimize(batch.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatchBytes));
}
BENCHMARK(BM_BuildBatch);

}  // namespace
