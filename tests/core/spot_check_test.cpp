/*
 * Tests the quick sampling that decides whether a running write has already lost data. One test
 * fixes which block numbers are sampled, the next runs the check on a real file through
 * SpotFixture, and the last judges single blocks in memory with proves_loss. The rule they share
 * is that damage alone proves nothing, while a block that clearly belongs elsewhere, or is no
 * block at all, does.
 */
#include "core/spot_check.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_format.hpp"
#include "platform/paths.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Numbers = std::vector<std::uint64_t>;

// The new file's four samples run evenly from its first to its last block: for 16384 blocks the
// step is 16383 / 3 = 5461, and for 100 blocks it is 99 / 3 = 33. In a file of one block all of
// them fall on block 0, which is listed once.
TEST(SpotCheckNumbers, BlockZeroThirtyTwoEarlierBlocksAndFourOfTheNewFile) {
    EXPECT_EQ(spot_check_numbers(0, 16384), (Numbers{0, 5461, 10922, 16383}));
    EXPECT_EQ(spot_check_numbers(0, 1), (Numbers{0}));
    const Numbers later = spot_check_numbers(2 * 16384, 100);
    ASSERT_EQ(later.size(), 1 + 31 + 4);  // block 0 is both the set's first and the spread's first
    EXPECT_EQ(later[1], 1024u);           // 32768 / 32
    EXPECT_EQ(later[31], 31744u);
    EXPECT_EQ(Numbers(later.end() - 4, later.end()), (Numbers{32768, 32801, 32834, 32867}));
}

// Holds one file of consecutive blocks numbered from 0. The identity is read from the file on
// disk, so the blocks have to be written before the entry is added.
struct SpotFixture {
    TempDir dir;
    OwnedFiles files;
    StopFlag interrupt;

    explicit SpotFixture(std::uint64_t blocks) {
        const fs::path file = dir / "testfile_1.dat";
        testing::write_test_blocks(file, 0, blocks);
        files.push_back({.path = file, .identity = *platform::identity_of(file)});
    }
    SpotCheck check(const Numbers& numbers) {
        return spot_check(files, numbers, testing::kFixtureKey, interrupt);
    }
};

// The steps build on one another: the intact file is checked first, then damaged, and the stop is
// requested last because all checks share the same flag.
TEST(SpotCheck, StopsOnlyOnProofOfLoss) {
    SpotFixture f(64);
    EXPECT_EQ(f.check({0, 10, 63}), SpotCheck::NoProof);
    // Every block carries another run's key: data this run never wrote.
    EXPECT_EQ(spot_check(f.files, Numbers{0}, testing::kFixtureKey + 1, f.interrupt), SpotCheck::Proof);
    {
        // Opening for both reading and writing keeps the existing content; writing alone would
        // truncate the file. The inner scope closes the stream, so the changed byte is in the file
        // before the next check.
        std::fstream io(f.files[0].path, std::ios::binary | std::ios::in | std::ios::out);
        // Byte 40,000 of block 10, at offset 695,360. That lies in the fill, so the block's number
        // and key stay readable.
        io.seekp(10 * 65536 + 40'000);
        io.put('\x5a');
    }
    EXPECT_EQ(f.check({0, 10, 63}), SpotCheck::NoProof);  // damaged: the verification counts it
    EXPECT_EQ(f.check({64}), SpotCheck::NoProof);         // past what the file holds: nothing read
    f.interrupt.request_stop();
    EXPECT_EQ(f.check({0, 10}), SpotCheck::Interrupted);
}

// One block read where block 7 of the run keyed K was written.
TEST(SpotCheck, WhatProvesALoss) {
    constexpr std::uint64_t K = testing::kFixtureKey;
    const auto block_of = [](std::uint64_t number, std::uint64_t key) {
        std::vector<std::byte> block(65536);
        fill_block(block, number, key);
        return block;
    };
    // Takes the block by value and returns the changed copy, so calls can be nested to damage two
    // places, as the junk case does.
    const auto flipped = [](std::vector<std::byte> block, std::size_t byte) {
        block[byte] ^= std::byte{0x10};
        return block;
    };
    // Bytes 0, 9 and 17 hit the number, the key and the check word. One flip there leaves enough
    // agreement to call the block damaged, while the junk case breaks two of them in a block that
    // was foreign already. Block 16,391 is 7 + 16,384, as a device that wraps after 16,384 blocks
    // would return it; its number still proves the loss when its fill is damaged.
    const struct {
        const char* name;
        std::vector<std::byte> block;
        bool proof;
    } cases[] = {
        {"as written", block_of(7, K), false},
        {"a bit flipped in the fill", flipped(block_of(7, K), 40'000), false},
        {"a bit flipped in the number", flipped(block_of(7, K), 0), false},
        {"a bit flipped in the key", flipped(block_of(7, K), 9), false},
        {"a bit flipped in the check word", flipped(block_of(7, K), 17), false},
        {"another block of this run", block_of(16'391, K), true},
        {"another block of this run, damaged", flipped(block_of(16'391, K), 40'000), true},
        {"a block of another run", block_of(7, K ^ 1), true},
        {"zeros", std::vector<std::byte>(65536), true},
        {"0xFF", std::vector<std::byte>(65536, std::byte{0xFF}), true},
        {"junk", flipped(flipped(block_of(99, K ^ 1), 9), 17), true},
    };
    for (const auto& c : cases) EXPECT_EQ(proves_loss(c.block, 7, K), c.proof) << c.name;
}

}  // namespace
}  // namespace brindlecap
