#include "core/batch_prefetcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "core/block_format.hpp"

namespace brindlecap {
namespace {

constexpr std::uint64_t kBatchBytes = kBlocksPerBatch * kBlockSize;

// The block numbers of a batch, one per whole block.
std::vector<std::uint64_t> numbers_of(std::span<const std::byte> batch) {
    std::vector<std::uint64_t> numbers;
    for (std::size_t at = 0; at + kBlockSize <= batch.size(); at += kBlockSize)
        numbers.push_back(decode_block_number(batch.subspan(at, kBlockSize)));
    return numbers;
}

// The 8-byte words after each block's tag that are zero: random fill has none in practice,
// a buffer that got only its tags has them all.
std::size_t zero_fill_words(std::span<const std::byte> batch) {
    std::size_t zeros = 0;
    for (std::size_t at = 0; at + kBlockSize <= batch.size(); at += kBlockSize) {
        for (std::size_t word = at + kTagSize; word < at + kBlockSize; word += 8) {
            std::uint64_t value = 0;
            std::memcpy(&value, batch.data() + word, sizeof value);
            zeros += value == 0;
        }
    }
    return zeros;
}

// Checks batch `k` of a file starting at `first_index` against what build_batch makes for the
// same blocks: its length and every block's number.
void expect_batch(std::span<const std::byte> batch, std::uint64_t first_index, std::uint64_t blocks,
                  std::uint64_t k) {
    const std::uint64_t first = k * kBlocksPerBatch;
    std::vector<std::byte> reference;
    build_batch(reference, first_index + first, std::min(kBlocksPerBatch, blocks - first));
    ASSERT_EQ(batch.size(), reference.size()) << "batch " << k;
    EXPECT_EQ(numbers_of(batch), numbers_of(reference)) << "batch " << k;
    EXPECT_EQ(zero_fill_words(batch), 0u) << "batch " << k;
}

struct FileCase {
    std::uint64_t first_index;
    std::uint64_t blocks;
};

TEST(BatchPrefetcherTest, HandsOutTheBatchesOfBuildBatchInOrderThenNothing) {
    const FileCase cases[] = {
        {0, 0},                                    // nothing to write
        {0, 1},                                    // one short batch
        {7, 15},                                   // one short batch, not aligned
        {16384, 16},                               // exactly one batch
        {100, 17},                                 // one whole batch and one block
        {0, 3 * kBlocksPerBatch},                  // both buffers reused
        {(1ULL << 40) - 45, 2 * kBlocksPerBatch + 13},  // a short last batch after two reuses
    };
    for (const auto& file : cases) {
        SCOPED_TRACE(::testing::Message() << "first " << file.first_index << ", blocks " << file.blocks);
        BatchPrefetcher batches(file.first_index, file.blocks);
        std::uint64_t handed_out = 0;
        for (std::uint64_t k = 0; handed_out < file.blocks; ++k) {
            const auto batch = batches.next();
            ASSERT_FALSE(batch.empty()) << "batch " << k;
            expect_batch(batch, file.first_index, file.blocks, k);
            handed_out += batch.size() / kBlockSize;
        }
        EXPECT_EQ(handed_out, file.blocks);
        EXPECT_TRUE(batches.next().empty());
        EXPECT_TRUE(batches.next().empty());
    }
}

TEST(BatchPrefetcherTest, StopsAndJoinsAfterAnyNumberOfBatches) {
    // Destruction comes right after construction (the helper is likely mid-batch), with the
    // helper waiting for a free buffer, and after the last batch.
    constexpr std::uint64_t kBlocks = 8 * kBlocksPerBatch;
    for (const std::uint64_t taken : std::initializer_list<std::uint64_t>{0, 1, 2, 3, 5, 8}) {
        SCOPED_TRACE(::testing::Message() << taken << " batches taken");
        BatchPrefetcher batches(40, kBlocks);
        for (std::uint64_t k = 0; k < taken; ++k) expect_batch(batches.next(), 40, kBlocks, k);
        // The destructor must return: a helper left waiting would hang the test here.
    }
}

TEST(BatchPrefetcherTest, TheBatchInHandStaysUnchangedUntilTheNextCall) {
    // The helper fills the other buffer meanwhile and must then wait, not overwrite this one.
    constexpr std::uint64_t kBlocks = 4 * kBlocksPerBatch;
    BatchPrefetcher batches(0, kBlocks);
    for (std::uint64_t k = 0; k < 4; ++k) {
        const auto batch = batches.next();
        const std::vector<std::byte> copy(batch.begin(), batch.end());
        // Time for a helper that ran ahead to write into the batch in hand (and for a thread
        // sanitizer to see it); nothing here measures time.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(batch.size(), kBatchBytes);
        EXPECT_TRUE(std::equal(batch.begin(), batch.end(), copy.begin())) << "batch " << k;
    }
}

TEST(BatchPrefetcherTest, ManyShortFilesInARow) {
    std::uint64_t first_index = 0;
    for (std::uint64_t file = 0; file < 100; ++file) {
        const std::uint64_t blocks = 1 + file % (2 * kBlocksPerBatch + 2);
        // Every third file stops after its first batch, as a full disk or a stop would.
        const bool stop_early = file % 3 == 0;
        SCOPED_TRACE(::testing::Message() << "file " << file << ", blocks " << blocks);
        BatchPrefetcher batches(first_index, blocks);
        std::uint64_t handed_out = 0;
        for (std::uint64_t k = 0; handed_out < blocks && !(stop_early && k == 1); ++k) {
            const auto batch = batches.next();
            ASSERT_FALSE(batch.empty()) << "batch " << k;
            expect_batch(batch, first_index, blocks, k);
            handed_out += batch.size() / kBlockSize;
        }
        if (!stop_early) {
            EXPECT_TRUE(batches.next().empty());
        }
        first_index += blocks;
    }
}

TEST(BatchPrefetcherTest, EveryFileGetsFreshRandomFill) {
    BatchPrefetcher a(0, 1);
    BatchPrefetcher b(0, 1);
    const auto first = a.next();
    const auto second = b.next();
    ASSERT_EQ(first.size(), kBlockSize);
    ASSERT_EQ(second.size(), kBlockSize);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + kTagSize, second.begin()));
    EXPECT_FALSE(std::equal(first.begin() + kTagSize, first.end(), second.begin() + kTagSize));
}

}  // namespace
}  // namespace brindlecap
