/*
 * Splits the planned blocks into equal regions and tallies the fate of the blocks in each. The
 * constructor fixes the region size and books the unwritten blocks at once, so count is called
 * only for blocks that were read. When each of those has been counted once, the totals add up to
 * the planned blocks.
 */
#include "core/region_map.hpp"

#include <algorithm>
#include <numeric>

namespace brindlecap {

std::uint64_t RegionCounts::total() const {
    return std::accumulate(blocks.begin(), blocks.end(), std::uint64_t{0});
}

RegionMap::RegionMap(std::uint64_t read_blocks, std::uint64_t unwritten_blocks)
    : planned_blocks_(read_blocks + unwritten_blocks), read_blocks_(read_blocks) {
    if (planned_blocks_ == 0) return;
    // Both divisions round up, which keeps the regions within kMaxRegions: 10000 blocks give 3 per
    // region and 3334 regions, the last holding 1 block.
    blocks_per_region_ = (planned_blocks_ + kMaxRegions - 1) / kMaxRegions;
    regions_.resize((planned_blocks_ + blocks_per_region_ - 1) / blocks_per_region_);
    // The blocks never written lie after the written ones, where the run would have put them.
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        // In a region that straddles the end of the read range, only the part past it counts as
        // unwritten.
        const std::uint64_t begin = std::max(first_block(i), read_blocks_);
        const std::uint64_t end = first_block(i) + block_count(i);
        if (end > begin) regions_[i].blocks[static_cast<std::size_t>(BlockFate::NotWritten)] = end - begin;
    }
}

void RegionMap::count(std::uint64_t position, BlockFate fate) {
    if (regions_.empty()) return;
    // Guards the subtraction from wrapping when nothing was read.
    const std::uint64_t last_read = read_blocks_ == 0 ? 0 : read_blocks_ - 1;
    const std::uint64_t index = std::min(position, last_read) / blocks_per_region_;
    ++regions_[index].blocks[static_cast<std::size_t>(fate)];
}

std::uint64_t RegionMap::first_block(std::size_t index) const {
    return index * blocks_per_region_;
}

std::uint64_t RegionMap::block_count(std::size_t index) const {
    // The index must be below size(), or the subtraction could wrap.
    return std::min(blocks_per_region_, planned_blocks_ - first_block(index));
}

RegionCounts RegionMap::totals() const {
    RegionCounts sum;
    for (const auto& region : regions_) {
        for (std::size_t f = 0; f < kBlockFateCount; ++f) sum.blocks[f] += region.blocks[f];
    }
    return sum;
}

BlockFate fate_of_matching_block(std::uint64_t number, std::uint64_t position) {
    return number == position ? BlockFate::Intact : BlockFate::Overwritten;
}

}  // namespace brindlecap
