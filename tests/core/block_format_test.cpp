#include "core/block_format.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/fast_random.hpp"
#include "core/units.hpp"

namespace brindlecap {
namespace {

constexpr std::uint64_t kKey = 0x1234'5678'9ABC'DEF1ULL;

std::vector<std::byte> make_block(std::uint64_t index, std::uint64_t key = kKey) {
    std::vector<std::byte> block(kBlockSize);
    fill_block(block, index, key);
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

TEST(BlockFormatTest, FillIsRandomAndDiffersBetweenBlocksAndRuns) {
    const auto a = make_block(5);
    const std::vector<std::byte> fill_a(a.begin() + kFillOffset, a.end());
    // Another block of the same run, and the same block of another run, differ after the header.
    for (const auto& other : {make_block(6), make_block(5, kKey + 1)}) {
        EXPECT_FALSE(std::equal(fill_a.begin(), fill_a.end(), other.begin() + kFillOffset));
    }
    // 65,512 random bytes take (nearly) every byte value; a constant or repeating fill does not.
    const std::set<std::byte> values(fill_a.begin(), fill_a.end());
    EXPECT_GT(values.size(), 250u);
    // No 8-byte word appears twice, as one would if a draw were copied across the block or two of
    // the generators that fill side by side shared their state.
    std::set<std::uint64_t> words;
    for (std::size_t i = kFillOffset; i + 8 <= a.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, a.data() + i, sizeof word);
        words.insert(word);
    }
    EXPECT_EQ(words.size(), (a.size() - kFillOffset) / 8);
}

TEST(BlockFormatTest, TheHeaderCarriesTheKeyAndAMatchingCheckWord) {
    const auto block = make_block(42);
    EXPECT_EQ(key_of(block), kKey);
    std::uint64_t stored_key = 0;
    std::memcpy(&stored_key, block.data() + kKeyOffset, sizeof stored_key);  // little-endian machine
    EXPECT_EQ(stored_key, kKey);
    // Random bytes, zeros and a header with one bit off carry no key.
    auto altered = block;
    altered[kCheckOffset] ^= std::byte{1};
    EXPECT_EQ(key_of(altered), 0u);
    EXPECT_EQ(key_of(std::vector<std::byte>(kBlockSize)), 0u);
    auto renumbered = block;
    renumbered[0] ^= std::byte{1};  // the check word is tied to the number too
    EXPECT_EQ(key_of(renumbered), 0u);
}

// A reader that knows the key recognises a block byte for byte, wherever the difference is.
TEST(BlockFormatTest, BlockMatchesOnlyTheExactContentOfItsNumberAndKey) {
    const auto block = make_block(1000);
    EXPECT_TRUE(block_matches(block, 1000, kKey));
    EXPECT_FALSE(block_matches(block, 1001, kKey));
    EXPECT_FALSE(block_matches(block, 1000, kKey + 1));
    for (std::size_t offset : {std::size_t{8}, std::size_t{16}, std::size_t{24}, std::size_t{40'000},
                               std::size_t{65'503}, std::size_t{65'504}, std::size_t{65'535}}) {
        auto flipped = block;
        flipped[offset] ^= std::byte{0x10};
        EXPECT_FALSE(block_matches(flipped, 1000, kKey)) << offset;
    }
}

TEST(BlockFormatTest, RunKeysAreFreshAndNeverZero) {
    const std::uint64_t a = new_run_key(), b = new_run_key();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
}

TEST(BlockFormatTest, BatchHoldsConsecutiveBlocks) {
    std::vector<std::byte> batch;
    build_batch(batch, 16384, kBlocksPerBatch, kKey);
    ASSERT_EQ(batch.size(), kBlocksPerBatch * kBlockSize);
    const std::span<const std::byte> all(batch);
    for (std::uint64_t j = 0; j < kBlocksPerBatch; ++j)
        EXPECT_EQ(decode_block_number(all.subspan(j * kBlockSize, kBlockSize)), 16384 + j) << j;
    // Each block is its number's block of the run, so the fill of one is not repeated in the next.
    for (std::uint64_t j = 0; j < kBlocksPerBatch; ++j)
        EXPECT_TRUE(block_matches(all.subspan(j * kBlockSize, kBlockSize), 16384 + j, kKey)) << j;
}

TEST(BlockFormatTest, BatchReusesItsStorageAndShrinks) {
    std::vector<std::byte> batch;
    build_batch(batch, 0, kBlocksPerBatch, kKey);
    const std::byte* storage = batch.data();
    build_batch(batch, 16, kBlocksPerBatch, kKey);
    EXPECT_EQ(batch.data(), storage);
    EXPECT_EQ(decode_block_number(batch), 16u);
    build_batch(batch, 40, 3, kKey);
    ASSERT_EQ(batch.size(), 3 * kBlockSize);
    EXPECT_EQ(decode_block_number(std::span<const std::byte>(batch).subspan(2 * kBlockSize)), 42u);
}

TEST(SeededFillTest, WritesExactlyTheSpanForEveryLengthAndMatchesItself) {
    // Lengths around the 32-byte steps of the side-by-side generators and the 8-byte tail.
    for (std::size_t length = 0; length <= 70; ++length) {
        std::vector<std::byte> buffer(length + 8, std::byte{0xAA});
        const auto stream = std::span<std::byte>(buffer).first(length);
        fill_seeded(stream, 99);
        for (std::size_t i = length; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], std::byte{0xAA}) << length;
        EXPECT_TRUE(matches_seeded(stream, 99)) << length;
        if (length == 0) continue;
        EXPECT_FALSE(matches_seeded(stream, 100)) << length;
        stream[length - 1] ^= std::byte{1};
        EXPECT_FALSE(matches_seeded(stream, 99)) << length;
    }
}

// The fill written out one lane and one word at a time, as a reader on any machine must be able
// to regenerate it: four xoshiro256** generators seeded in turn from splitmix64, their words
// interleaved. The fast fill is compiled for several instruction sets; whichever this machine
// runs must produce exactly these bytes, or a set written here would not verify elsewhere.
std::vector<std::byte> reference_fill(std::size_t length, std::uint64_t seed) {
    auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    std::uint64_t state[4][4];
    std::uint64_t counter = seed;
    for (auto& lane : state) {
        for (auto& word : lane) {
            counter += 0x9E3779B97F4A7C15ULL;
            word = mix64(counter);
        }
    }
    std::vector<std::byte> out;
    while (out.size() < length) {
        for (auto& s : state) {
            const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
            const std::uint64_t t = s[1] << 17;
            s[2] ^= s[0];
            s[3] ^= s[1];
            s[1] ^= s[2];
            s[0] ^= s[3];
            s[2] ^= t;
            s[3] = rotl(s[3], 45);
            for (int byte = 0; byte < 8; ++byte) out.push_back(static_cast<std::byte>(result >> (8 * byte)));
        }
    }
    out.resize(length);
    return out;
}

TEST(SeededFillTest, IsFourInterleavedXoshiroGeneratorsOnEveryInstructionSet) {
    for (const std::size_t length : {std::size_t{1}, std::size_t{33}, kBlockSize - 24}) {
        std::vector<std::byte> fast(length);
        fill_seeded(fast, 0xC0FFEE);
        EXPECT_EQ(fast, reference_fill(length, 0xC0FFEE)) << length;
    }
}

}  // namespace
}  // namespace brindlecap
