#pragma once
// The on-disk format of test files: whole 64 KiB blocks whose first eight bytes carry the
// block's global number XOR a fixed mask, little-endian, followed by random bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/units.hpp"

namespace brindlecap {

inline constexpr std::uint64_t kTagSize = 8;
// Never changes: files written by older versions must still verify. The mask and its
// complement are both at least 2^40, so blocks of zeros or of 0xFF never pass for test data.
inline constexpr std::uint64_t kTagMask = 0xB71D'C4A9'5E3F'86D2ULL;
// Block numbers at or above this are not something any real run could have written.
inline constexpr std::uint64_t kTestBlockNumberLimit = 1ULL << 40;

// Fills `block` (kBlockSize bytes) with the tag of `index` and fresh random bytes.
void fill_block(std::span<std::byte> block, std::uint64_t index);

// The block number carried by a block's first eight bytes (`block` holds at least 8 bytes).
std::uint64_t decode_block_number(std::span<const std::byte> block);

// Resizes `batch` to `count` blocks and fills them with the blocks of global indices
// first_index, first_index + 1, ... Reuses the vector's storage.
void build_batch(std::vector<std::byte>& batch, std::uint64_t first_index, std::uint64_t count);

}  // namespace brindlecap
