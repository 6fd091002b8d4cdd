#pragma once
// Where the probe writes and reads.
//
// - Samples: one logical block in each of `kSamples` equal strata above the window, at a random
//   place in its stratum. A bad share f of the device escapes them all with chance (1 - f)^n.
// - The window: the first bytes of the device, written whole after the samples. Written last,
//   it pushes the samples out of any write cache smaller than itself before they are read back,
//   and it is where a wrapping device puts what it is given past its real capacity.
// - Strides: one block every window length over the whole device, read only. Whatever the
//   period P of a wrap, the first stride at or past P lies less than a window past it, so it
//   reads back a window block written for another address: P, to the byte.

#include <cstdint>
#include <vector>

#include "core/probe/probe_io.hpp"
#include "core/probe/probe_verdict.hpp"

namespace brindlecap::probe {

inline constexpr std::uint64_t kSamples = 1024;
inline constexpr std::uint64_t kMaxWindow = 32ull << 20;
inline constexpr std::uint64_t kRefinePoints = 128;

struct Plan {
    std::vector<Range> samples, window, strides;
    std::uint64_t window_bytes = 0;
    std::uint64_t bytes_to_write() const;
};

Plan make_plan(std::uint64_t size, std::uint32_t block, std::uint64_t seed);

// Blocks spread evenly over the gap between the last intact block and the first bad one.
std::vector<Range> refinement(const Boundary& gap, std::uint32_t block);

}  // namespace brindlecap::probe
