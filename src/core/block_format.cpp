#include "core/block_format.hpp"

#include "core/fast_random.hpp"

namespace brindlecap {

void fill_block(std::span<std::byte> block, std::uint64_t index) {
    const std::uint64_t tag = index ^ kTagMask;
    for (std::size_t i = 0; i < kTagSize; ++i) block[i] = static_cast<std::byte>(tag >> (8 * i));
    thread_random().fill(block.subspan(kTagSize, kBlockSize - kTagSize));
}

std::uint64_t decode_block_number(std::span<const std::byte> block) {
    std::uint64_t tag = 0;
    for (std::size_t i = 0; i < kTagSize; ++i) tag |= std::to_integer<std::uint64_t>(block[i]) << (8 * i);
    return tag ^ kTagMask;
}

void build_batch(std::vector<std::byte>& batch, std::uint64_t first_index, std::uint64_t count) {
    batch.resize(count * kBlockSize);
    const std::span<std::byte> all(batch);
    for (std::uint64_t j = 0; j < count; ++j) fill_block(all.subspan(j * kBlockSize, kBlockSize), first_index + j);
}

}  // namespace brindlecap
