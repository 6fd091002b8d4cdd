/*
 * Builds and checks test blocks whose bytes all follow from a run key and a block number.
 * fill_block writes the header and the seeded fill, and block_matches derives the same values
 * again to compare them. Nothing is kept between calls, so blocks can be checked in any order.
 */
#include "core/block_format.hpp"

#include "core/fast_random.hpp"

namespace brindlecap {

namespace {

void put_word(std::span<std::byte> block, std::size_t offset, std::uint64_t value) {
    // Shifting fixes the byte order whatever the host's: 0x0102 is stored as 02 01 and six zeros.
    for (std::size_t i = 0; i < 8; ++i) block[offset + i] = static_cast<std::byte>(value >> (8 * i));
}

std::uint64_t get_word(std::span<const std::byte> block, std::size_t offset) {
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits first, since the shift reaches 56.
    for (std::size_t i = 0; i < 8; ++i) value |= std::to_integer<std::uint64_t>(block[offset + i]) << (8 * i);
    return value;
}

// The seed of a block's fill: distinct from the check word's mix, so neither reveals the other.
std::uint64_t fill_seed(std::uint64_t key, std::uint64_t number) {
    return mix64(key + mix64(~number));
}

}  // namespace

std::uint64_t new_run_key() {
    return os_random_nonzero();
}

std::uint64_t block_check(std::uint64_t key, std::uint64_t number) {
    return mix64(key ^ mix64(number));
}

void fill_block(std::span<std::byte> block, std::uint64_t index, std::uint64_t key) {
    put_word(block, 0, index ^ kTagMask);
    put_word(block, kKeyOffset, key);
    put_word(block, kCheckOffset, block_check(key, index));
    fill_seeded(block.subspan(kFillOffset, kBlockSize - kFillOffset), fill_seed(key, index));
}

std::uint64_t decode_block_number(std::span<const std::byte> block) {
    return get_word(block, 0) ^ kTagMask;
}

std::uint64_t block_key(std::span<const std::byte> block) {
    return get_word(block, kKeyOffset);
}

std::uint64_t key_of(std::span<const std::byte> block) {
    const std::uint64_t key = get_word(block, kKeyOffset);
    // The number comes from the block's own tag, so a damaged tag fails the check as well. Zero is
    // refused because it is the result for "no key".
    if (key == 0 || get_word(block, kCheckOffset) != block_check(key, decode_block_number(block))) return 0;
    return key;
}

bool block_matches(std::span<const std::byte> block, std::uint64_t number, std::uint64_t key) {
    // The cheap header comparisons come first, so a block from another place or run is rejected
    // before the 65512 fill bytes are compared.
    if (decode_block_number(block) != number || get_word(block, kKeyOffset) != key) return false;
    if (get_word(block, kCheckOffset) != block_check(key, number)) return false;
    return matches_seeded(block.subspan(kFillOffset, kBlockSize - kFillOffset), fill_seed(key, number));
}

void build_batch(std::vector<std::byte>& batch, std::uint64_t first_index, std::uint64_t count,
                 std::uint64_t key) {
    // Resizing may move the storage, so the span is taken afterwards. With first_index 10, the
    // block at j = 2 starts at byte 131072 and carries number 12.
    batch.resize(count * kBlockSize);
    const std::span<std::byte> all(batch);
    for (std::uint64_t j = 0; j < count; ++j) {
        fill_block(all.subspan(j * kBlockSize, kBlockSize), first_index + j, key);
    }
}

}  // namespace brindlecap
