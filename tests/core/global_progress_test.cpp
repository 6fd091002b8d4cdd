#include "core/global_progress.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

// The whole run's share: writing 0-50 %, verifying 50-100 %, truncated, never past a phase's whole.
TEST(GlobalProgressTest, PercentFromThePhaseBytes) {
    struct Case {
        Phase phase;
        std::uint64_t done, total;
        int percent;
    };
    constexpr std::uint64_t MiB = 1 << 20;
    for (const auto& c :
         {Case{Phase::Writing, 0, 256 * MiB, 0}, Case{Phase::Writing, 128 * MiB, 256 * MiB, 25},
          Case{Phase::Writing, 255 * MiB, 256 * MiB, 49}, Case{Phase::Writing, 256 * MiB, 256 * MiB, 50},
          Case{Phase::Verifying, 0, 256 * MiB, 50}, Case{Phase::Verifying, 128 * MiB, 256 * MiB, 75},
          Case{Phase::Verifying, 256 * MiB, 256 * MiB, 100},
          Case{Phase::Verifying, 300 * MiB, 256 * MiB, 100}, Case{Phase::Writing, 5, 0, 0}}) {
        EXPECT_EQ(global_percent_of(c.phase, c.done, c.total), c.percent) << c.done << "/" << c.total;
    }
}

}  // namespace
}  // namespace brindlecap
