#include "core/block_format.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/fast_random.hpp"

namespace brindlecap {
namespace {

std::vector<std::byte> make_block(std::uint64_t index) {
    std::vector<std::byte> block(kBlockSize);
    fill_block(block, index);
    return block;
}

TEST(BlockFormatTest, TagRoundTrips) {
    const std::uint64_t indices[] = {0, 1, 255, 256, 16383, 16384, 123456789, (1ULL << 40) - 1, ~0ULL};
    for (auto index : indices) EXPECT_EQ(decode_block_number(make_block(index)), index) << index;
}

TEST(BlockFormatTest, IndexZeroCarriesTheMaskLittleEndian) {
    // These bytes are on disk in every test file ever written: the mask must never change.
    const std::array<unsigned, 8> expected{0xD2, 0x86, 0x3F, 0x5E, 0xA9, 0xC4, 0x1D, 0xB7};
    const auto block = make_block(0);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(std::to_integer<unsigned>(block[i]), expected[i]) << i;
}

TEST(BlockFormatTest, TagIsIndexXorMaskLeastSignificantByteFirst) {
    const std::uint64_t index = 0x0102'0304'0506'0708ULL;
    const auto block = make_block(index);
    const std::uint64_t tag = index ^ kTagMask;
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(std::to_integer<std::uint64_t>(block[i]), (tag >> (8 * i)) & 0xFF) << i;
}

TEST(BlockFormatTest, DecodeReadsOnlyTheFirstEightBytes) {
    std::vector<std::byte> tag_only(8);
    auto block = make_block(77);
    std::copy_n(block.begin(), 8, tag_only.begin());
    EXPECT_EQ(decode_block_number(tag_only), 77u);
    std::fill(block.begin() + 8, block.end(), std::byte{0});
    EXPECT_EQ(decode_block_number(block), 77u);
}

TEST(BlockFormatTest, ZeroAndFfBlocksAreNotTestBlockNumbers) {
    const std::vector<std::byte> zeros(8, std::byte{0x00});
    const std::vector<std::byte> ones(8, std::byte{0xFF});
    EXPECT_GE(decode_block_number(zeros), kTestBlockNumberLimit);
    EXPECT_GE(decode_block_number(ones), kTestBlockNumberLimit);
}

TEST(BlockFormatTest, FillIsRandomAndDiffersBetweenBlocks) {
    const auto a = make_block(5);
    const auto b = make_block(5);
    const std::vector<std::byte> fill_a(a.begin() + 8, a.end());
    const std::vector<std::byte> fill_b(b.begin() + 8, b.end());
    EXPECT_NE(fill_a, fill_b);
    // 65,528 random bytes take (nearly) every byte value; a constant or repeating fill does not.
    const std::set<std::byte> values(fill_a.begin(), fill_a.end());
    EXPECT_GT(values.size(), 250u);
    // No 8-byte word appears twice, as one would if a draw were copied across the block or two of
    // the generators that fill side by side shared their state.
    std::set<std::uint64_t> words;
    for (std::size_t i = 8; i + 8 <= a.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, a.data() + i, sizeof word);
        words.insert(word);
    }
    EXPECT_EQ(words.size(), (a.size() - 8) / 8);
}

TEST(BlockFormatTest, BatchHoldsConsecutiveBlocks) {
    std::vector<std::byte> batch;
    build_batch(batch, 16384, kBlocksPerBatch);
    ASSERT_EQ(batch.size(), kBlocksPerBatch * kBlockSize);
    const std::span<const std::byte> all(batch);
    for (std::uint64_t j = 0; j < kBlocksPerBatch; ++j)
        EXPECT_EQ(decode_block_number(all.subspan(j * kBlockSize, kBlockSize)), 16384 + j) << j;
    // The fill of one block is not repeated in the next.
    EXPECT_FALSE(std::equal(batch.begin() + 8, batch.begin() + kBlockSize, batch.begin() + kBlockSize + 8));
}

TEST(BlockFormatTest, BatchReusesItsStorageAndShrinks) {
    std::vector<std::byte> batch;
    build_batch(batch, 0, kBlocksPerBatch);
    const std::byte* storage = batch.data();
    build_batch(batch, 16, kBlocksPerBatch);
    EXPECT_EQ(batch.data(), storage);
    EXPECT_EQ(decode_block_number(batch), 16u);
    build_batch(batch, 40, 3);
    ASSERT_EQ(batch.size(), 3 * kBlockSize);
    EXPECT_EQ(decode_block_number(std::span<const std::byte>(batch).subspan(2 * kBlockSize)), 42u);
}

TEST(FastRandomTest, FillWritesExactlyTheSpanForEveryLength) {
    FastRandom random;
    // Lengths around the 32-byte steps of the side-by-side generators and the 8-byte tail.
    for (std::size_t length = 0; length <= 70; ++length) {
        std::vector<std::byte> buffer(length + 8, std::byte{0xAA});
        random.fill(std::span<std::byte>(buffer).first(length));
        for (std::size_t i = length; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], std::byte{0xAA}) << length;
    }
}

TEST(FastRandomTest, GeneratorsAreSeededIndependently) {
    FastRandom a;
    FastRandom b;
    EXPECT_NE(a.next(), b.next());
    const std::uint64_t first = a.next();
    EXPECT_NE(a.next(), first);
}

}  // namespace
}  // namespace brindlecap
