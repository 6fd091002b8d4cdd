#pragma once
// The probed positions as the window's map of the device: the whole advertised range cut into
// regions, each counting the probed blocks that fall in it by what came back.

#include <cstdint>
#include <vector>

#include "core/probe/probe_types.hpp"
#include "core/region_map.hpp"

namespace brindlecap::probe {

// What a probed block came back as, in the map's words: intact; overwritten (a block written
// for another address, as on a device that wraps); foreign (zeros, one byte, anything the
// probe never wrote); damaged (changed, or the device failed to read or write it).
BlockFate fate_of(const Observation& observation);

// The map of a device of `advertised` bytes, in the file test's blocks (64 KiB), each probed
// position counted in the block that holds it. Regions without a probed position count nothing.
RegionMap probe_map(const std::vector<Observation>& seen, std::uint64_t advertised);

}  // namespace brindlecap::probe
