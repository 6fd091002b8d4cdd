#pragma once
// The on-disk format of test files: whole 64 KiB blocks.
//   bytes 0..7    tag: the block's global number XOR a fixed mask, little-endian
//   bytes 8..15   run key: 64 random bits drawn once per write phase, never 0
//   bytes 16..23  check word: mix of (run key, number), so keyed blocks stand out from random bytes
//   bytes 24..    generator output seeded from (run key, number): anyone who knows the key can
//                 produce any block's expected content again, in any order
// Files of older versions carry random bytes after the tag; they verify by tag alone.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/units.hpp"

namespace brindlecap {

inline constexpr std::uint64_t kTagSize = 8;
inline constexpr std::size_t kKeyOffset = 8;
inline constexpr std::size_t kCheckOffset = 16;
inline constexpr std::size_t kFillOffset = 24;
// Never changes: files written by older versions must still verify. The mask and its
// complement are both at least 2^40, so blocks of zeros or of 0xFF never pass for test data.
inline constexpr std::uint64_t kTagMask = 0xB71D'C4A9'5E3F'86D2ULL;
// Block numbers at or above this are not something any real run could have written.
inline constexpr std::uint64_t kTestBlockNumberLimit = 1ULL << 40;

// A fresh run key from the operating system (never 0).
std::uint64_t new_run_key();

// The check word of block `number` under `key`.
std::uint64_t block_check(std::uint64_t key, std::uint64_t number);

// Fills `block` (kBlockSize bytes) with block `index` of the run keyed `key`.
void fill_block(std::span<std::byte> block, std::uint64_t index, std::uint64_t key);

// The block number carried by a block's first eight bytes (`block` holds at least 8 bytes).
std::uint64_t decode_block_number(std::span<const std::byte> block);

// The run key field of a block (bytes 8 to 15), valid or not.
std::uint64_t block_key(std::span<const std::byte> block);

// The key a block claims when its check word matches that key and its number; 0 when it carries
// none (an older version's block, junk, or a damaged header).
std::uint64_t key_of(std::span<const std::byte> block);

// True when `block` is exactly what block `number` holds under `key`, every byte.
bool block_matches(std::span<const std::byte> block, std::uint64_t number, std::uint64_t key);

// Resizes `batch` to `count` blocks and fills them with the blocks of global indices
// first_index, first_index + 1, ... of the run keyed `key`. Reuses the vector's storage.
void build_batch(std::vector<std::byte>& batch, std::uint64_t first_index, std::uint64_t count,
                 std::uint64_t key);

}  // namespace brindlecap
