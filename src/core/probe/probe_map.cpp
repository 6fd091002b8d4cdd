#include "core/probe/probe_map.hpp"

#include "core/units.hpp"

namespace brindlecap::probe {

namespace {

// The map counts in the file test's blocks, so that its tooltips give the right places in GB.
constexpr std::uint64_t kMapBlock = kBlockSize;

}  // namespace

BlockFate fate_of(const Observation& observation) {
    if (observation.outcome != Observation::Outcome::Read) return BlockFate::Damaged;
    switch (observation.reading.state) {
        case BlockState::Intact:
            return BlockFate::Intact;
        case BlockState::Moved:
            return BlockFate::Overwritten;
        case BlockState::Damaged:
            return BlockFate::Damaged;
        case BlockState::Zeros:
        case BlockState::Constant:
        case BlockState::Foreign:
            break;
    }
    return BlockFate::Foreign;
}

RegionMap probe_map(const std::vector<Observation>& seen, std::uint64_t advertised) {
    RegionMap map((advertised + kMapBlock - 1) / kMapBlock, 0);
    for (const Observation& observation : seen)
        map.count(observation.address / kMapBlock, fate_of(observation));
    return map;
}

}  // namespace brindlecap::probe
