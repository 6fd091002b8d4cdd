// The write phase's size decision, from made-up space figures: no filesystem involved.

#include "core/size_plan.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

using Kind = PlanLine::Kind;
// Decimal gigabyte, the unit the expected texts print: 4 * GB reads "4.00 GB". The MAX fallback is
// the exception, since its "10GB" stands for 10ULL << 30, which is 10,737,418,240 bytes.
constexpr std::uint64_t GB = 1'000'000'000;

// The margin stays at 98.0 in every case. The first MAX case passes 4 GB as available and expects
// all 4 GB back, so plan_size must find the margin already taken off the figure; it uses the
// percentage for its wording.
WriteSettings settings_of(RunSize size, bool force = false) {
    return {.base = "/media/stick/testfile.dat",
            .size = size,
            .safety_margin = 98.0,
            .quick = false,
            .force = force};
}

SpaceSeen space(std::uint64_t available, std::uint64_t reusable = 0) {
    return {.available = available, .reusable = reusable};
}

// Here the look at the disk was made and failed, which differs from an absent SpaceSeen. The error
// text comes back inside the "Could not check available space" warning, so the two strings must
// change together.
SpaceSeen unreadable() {
    return {.available = fail(ErrorKind::Other, "statvfs failed: /media/stick: Input/output error"),
            .reusable = 0};
}

TEST(SizePlanTest, DecidesTheSizeAndSaysWhy) {
    struct Case {
        const char* name;
        WriteSettings settings;
        // Empty means the caller did not look at the disk at all, which is what a forced fixed
        // size allows.
        std::optional<SpaceSeen> space;
        std::optional<std::uint64_t> size;  // none: refused
        std::vector<PlanLine> lines;
    };
    // A fixed size is held against available plus reusable, and an exact match is enough: 2 GB
    // fits in 1 GB free and 1 GB reusable. With 0.5 GB free and nothing reusable, 1.5 GB is
    // missing.
    const std::vector<Case> cases = {
        {"MAX takes the space the margin leaves",
         settings_of(RunSize::max()),
         space(4 * GB),
         4 * GB,
         {{Kind::Info, "MAX mode: using 98% of available space (4.00 GB)"},
          {Kind::Info, "Safety margin: 2% reserved for filesystem overhead"}}},
        {"MAX with force guesses 10 GB when the space cannot be read",
         settings_of(RunSize::max(), true),
         unreadable(),
         10ULL << 30,
         {{Kind::Warning, "Could not determine available space, using 10GB as default"}}},
        {"MAX without force is refused when the space cannot be read",
         settings_of(RunSize::max()),
         unreadable(),
         std::nullopt,
         {}},
        {"a size that fits",
         settings_of(RunSize(2 * GB)),
         space(3 * GB),
         2 * GB,
         {{Kind::Info, "Space check:"},
          {Kind::Info, "Required: 2.00 GB"},
          {Kind::Info, "Available: 3.00 GB"},
          {Kind::Success, "Sufficient space available!"}}},
        {"a size that fits with the kept set it rewrites",
         settings_of(RunSize(2 * GB)),
         space(1 * GB, 1 * GB),
         2 * GB,
         {{Kind::Info, "Space check:"},
          {Kind::Info, "Required: 2.00 GB"},
          {Kind::Info, "Available: 1.00 GB"},
          {Kind::Info, "Held by test files to be rewritten: 1.00 GB"},
          {Kind::Success, "Sufficient space available!"}}},
        {"a size that does not fit is refused with what is missing",
         settings_of(RunSize(2 * GB)),
         space(GB / 2),
         std::nullopt,
         {{Kind::Info, "Space check:"},
          {Kind::Info, "Required: 2.00 GB"},
          {Kind::Info, "Available: 0.50 GB"},
          {Kind::Error, "Insufficient space! Missing: 1.50 GB"}}},
        {"a size whose space cannot be read is refused",
         settings_of(RunSize(2 * GB)),
         unreadable(),
         std::nullopt,
         {{Kind::Warning,
           "Could not check available space: statvfs failed: /media/stick: Input/output error"}}},
        {"force takes a size unchecked, without the space",
         settings_of(RunSize(2 * GB), true),
         std::nullopt,
         2 * GB,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ties the two functions together: the space is supplied in exactly the cases where
        // plan_needs_space asks for it.
        EXPECT_EQ(plan_needs_space(c.settings), c.space.has_value());
        const SizePlan plan = plan_size(c.settings, c.space);
        EXPECT_EQ(plan.lines, c.lines);
        // Must be an ASSERT, because the comparison below dereferences both sides. A mismatch ends
        // the whole test, so the cases after it do not run.
        ASSERT_EQ(plan.size.has_value(), c.size.has_value());
        if (c.size) {
            EXPECT_EQ(*plan.size, *c.size);
        }
    }
}

// The refusal is told twice, as a printed line and as the returned error. This checks the error,
// whose message repeats the printed wording: 2 GB wanted, 1 GB free, 1.00 GB missing.
TEST(SizePlanTest, ARefusedSizeIsStorageFull) {
    const SizePlan plan = plan_size(settings_of(RunSize(2 * GB)), space(GB));
    ASSERT_FALSE(plan.size.has_value());
    EXPECT_EQ(plan.size.error().kind(), ErrorKind::StorageFull);
    EXPECT_EQ(plan.size.error().message(), "Insufficient space! Missing: 1.00 GB");
}

}  // namespace
}  // namespace brindlecap
