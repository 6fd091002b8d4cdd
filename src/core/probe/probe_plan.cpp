/*
 * Turns a device's size into the positions a probe visits and narrows the gap around a capacity
 * limit once one is found. make_plan fixes the window first, because the samples start above it
 * and the strides step by its length; refinement works later, from a Boundary. Samples, strides
 * and refinement points are whole blocks at multiples of the block size.
 */
#include "core/probe/probe_plan.hpp"

#include <algorithm>
#include <random>

namespace brindlecap::probe {

std::uint64_t Plan::bytes_to_write() const {
    std::uint64_t total = 0;
    for (const auto& r : samples) total += r.length;
    return total + window_bytes;
}

Plan make_plan(std::uint64_t size, std::uint32_t block, std::uint64_t seed) {
    Plan plan;
    const std::uint64_t blocks = size / block;
    // An eighth of a small device, never more than kMaxWindow: the rest is for the samples.
    plan.window_bytes = std::max<std::uint64_t>(std::min(kMaxWindow, blocks / 8 * block), block);
    constexpr std::uint64_t chunk = 1ull << 20;
    for (std::uint64_t at = 0; at < plan.window_bytes; at += chunk)
        plan.window.push_back({at, std::min(chunk, plan.window_bytes - at)});
    const std::uint64_t first = plan.window_bytes / block;
    const std::uint64_t room = blocks > first ? blocks - first : 0;
    const std::uint64_t n = std::min(kSamples, room);
    std::mt19937_64 random(seed);
    for (std::uint64_t i = 0; i < n; ++i) {
        // n never exceeds room, so a stratum holds at least one block and the modulo below never
        // divides by zero. With room 1536 and n 1024, the first stratum is one block and the
        // second two.
        const std::uint64_t from = first + room * i / n, to = first + room * (i + 1) / n;
        const std::uint64_t b = from + random() % (to - from);
        plan.samples.push_back({b * block, block});
    }
    for (std::uint64_t at = plan.window_bytes; at + block <= size; at += plan.window_bytes)
        plan.strides.push_back({at, block});
    return plan;
}

std::vector<Range> refinement(const Boundary& gap, std::uint32_t block) {
    std::vector<Range> points;
    // Rounds up the good end and down the bad start, so points stay inside the gap.
    const std::uint64_t from = (gap.last_good_end + block - 1) / block, to = gap.first_bad / block;
    if (to <= from) return points;
    const std::uint64_t span = to - from;
    for (std::uint64_t i = 0; i < std::min(kRefinePoints, span); ++i) {
        const std::uint64_t b = from + span * i / std::min(kRefinePoints, span);
        if (points.empty() || points.back().address != b * block) points.push_back({b * block, block});
    }
    return points;
}

}  // namespace brindlecap::probe
