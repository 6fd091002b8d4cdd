#pragma once
// What a verification pass found in each region of the written range: the window's map of the
// device. A map has at most kMaxRegions regions whatever the device's size, so its memory is
// bounded (under 200 KiB).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brindlecap {

// What became of one block the run meant to have on the device, judged at the place it was
// written (its read position).
enum class BlockFate : std::uint8_t {
    Intact,       // its own number and content came back at its place
    Overwritten,  // another block of this run came back there: a later write landed on it
    Foreign,      // something this run never wrote came back (zeros, junk, an earlier test)
    Damaged,      // its number with the wrong content, or the device could not read it
    NotWritten,   // planned but never written (quick mode stopped, or the device refused it)
};
inline constexpr std::size_t kBlockFateCount = 5;

// The blocks of one region by fate.
struct RegionCounts {
    std::array<std::uint64_t, kBlockFateCount> blocks{};

    std::uint64_t of(BlockFate fate) const { return blocks[static_cast<std::size_t>(fate)]; }
    std::uint64_t total() const;
    bool operator==(const RegionCounts&) const = default;
};

class RegionMap {
  public:
    static constexpr std::uint64_t kMaxRegions = 4096;

    // An empty map: nothing was planned.
    RegionMap() = default;
    // A map of `read_blocks` blocks read at positions 0, 1, ... followed by `unwritten_blocks`
    // planned blocks that were never written (counted as such at once), cut into at most
    // kMaxRegions regions of equal size (the last may be shorter).
    RegionMap(std::uint64_t read_blocks, std::uint64_t unwritten_blocks);

    // Counts the block read at `position`. A position past the read range (a file that grew
    // since it was counted) counts in the last region that holds read blocks.
    void count(std::uint64_t position, BlockFate fate);

    std::size_t size() const { return regions_.size(); }
    const RegionCounts& region(std::size_t index) const { return regions_[index]; }
    std::uint64_t blocks_per_region() const { return blocks_per_region_; }
    // The first block of region `index` and how many blocks it spans.
    std::uint64_t first_block(std::size_t index) const;
    std::uint64_t block_count(std::size_t index) const;
    // Blocks planned: read and never written.
    std::uint64_t planned_blocks() const { return planned_blocks_; }
    // The counts of every region added up.
    RegionCounts totals() const;

    bool operator==(const RegionMap&) const = default;

  private:
    std::uint64_t planned_blocks_ = 0;
    std::uint64_t read_blocks_ = 0;
    std::uint64_t blocks_per_region_ = 1;
    std::vector<RegionCounts> regions_;
};

// The fate of a readable block whose content matches the number it carries, read at
// `position`: at its own place it is intact; anywhere else a later block landed on the place
// it was written (a device that wraps around reads the last lap over every earlier one).
BlockFate fate_of_matching_block(std::uint64_t number, std::uint64_t position);

}  // namespace brindlecap
