/*
 * Turns a phase's byte counts into the run's percentage: 50 of 200 bytes gives 12 when writing
 * (12.5 truncated) and 62 when verifying.
 */
#include "core/global_progress.hpp"

#include <algorithm>

namespace brindlecap {

std::uint8_t global_percent_of(Phase phase, std::uint64_t done, std::uint64_t total) {
    const std::uint8_t before = phase == Phase::Writing ? 0 : 50;
    if (total == 0) return before;
    const double share = std::min(static_cast<double>(done) / static_cast<double>(total), 1.0) * 50.0;
    return static_cast<std::uint8_t>(before + static_cast<std::uint8_t>(share));
}

}  // namespace brindlecap
