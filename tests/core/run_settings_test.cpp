/*
 * Checks how settle turns Args into RunSettings, or into an InvalidSettings error, with one table
 * of cases run by a single loop. Each row edits a fresh set of default Args and then either edits
 * the default settings it expects or names the refusal's text. PrintTo makes a mismatch between
 * whole settings readable in the test output.
 */
#include "core/run_settings.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brindlecap {

// Readable failures: what each field holds.
void PrintTo(const RunSettings& s, std::ostream* os) {
    *os << "{base " << s.base << ", size "
        << (s.size.bytes() ? std::to_string(*s.size.bytes()) : std::string("MAX")) << ", margin "
        << s.safety_margin << ", mode " << mode_id(s.mode) << ", keep " << s.keep_files << ", quick "
        << s.quick << ", force " << s.force << "}";
}

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1ULL << 20;
const std::string kMarginRefused = "Safety margin must be between 1 and 100%";

struct Case {
    std::string name;
    std::function<void(Args&)> given;  // what differs from the defaults
    // The settings expected, from those of the defaults; or the refusal's line.
    std::function<void(RunSettings&)> settled;
    // Empty means the row expects success, so accepting rows can leave it out. A refusing row
    // leaves settled empty instead.
    std::string refused{};
};

TEST(SettleTest, Table) {
    // The rows' lambdas capture dir, file and nan by reference, so these have to outlive the loop
    // that calls them.
    const testing::TempDir dir;
    const fs::path file = dir.path() / "x.dat";
    // NaN compares false with both bounds, so a check that only asked for below 1 or above 100
    // would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"defaults", [](Args&) {}, [](RunSettings&) {}},
        {"a size in bytes", [](Args& a) { a.size = "4M"; },
         [](RunSettings& s) { s.size = RunSize(4 * kMiB); }},
        {"MAX in any case", [](Args& a) { a.size = "max"; }, [](RunSettings&) {}},
        {"a size of zero is MAX", [](Args& a) { a.size = "0"; }, [](RunSettings&) {}},
        {"the margin's lower bound", [](Args& a) { a.safety_margin = 1.0; },
         [](RunSettings& s) { s.safety_margin = 1.0; }},
        {"the margin's upper bound", [](Args& a) { a.safety_margin = 100.0; },
         [](RunSettings& s) { s.safety_margin = 100.0; }},
        {"mode and switches pass on",
         [](Args& a) {
             a.mode = RunMode::WriteOnly;
             a.keep_files = a.quick = a.force = true;
         },
         [](RunSettings& s) {
             s.mode = RunMode::WriteOnly;
             s.keep_files = s.quick = s.force = true;
         }},
        {"a folder gets testfile.dat", [&](Args& a) { a.file_path = dir.path(); },
         [&](RunSettings& s) { s.base = dir.path() / "testfile.dat"; }},
        {"a file name stays", [&](Args& a) { a.file_path = file; }, [&](RunSettings& s) { s.base = file; }},
        {"a margin under 1", [](Args& a) { a.safety_margin = std::nextafter(1.0, 0.0); }, {}, kMarginRefused},
        {"a margin over 100", [](Args& a) { a.safety_margin = 100.001; }, {}, kMarginRefused},
        {"a margin that is no number", [&](Args& a) { a.safety_margin = nan; }, {}, kMarginRefused},
        {"an unknown size", [](Args& a) { a.size = "4X"; }, {}, "Invalid size format: 4X"},
        {"an empty size", [](Args& a) { a.size = ""; }, {}, "Invalid size format: "},
        {"the margin is checked first",
         [](Args& a) {
             // Both values are bad, so the one error returned shows the order: with the size
             // checked first it would be "Invalid size format: abc".
             a.size = "abc";
             a.safety_margin = 0.0;
         },
         {},
         kMarginRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args args;
        // Set before the row's own edit, so that rows about paths can replace it.
        args.file_path = dir.path() / "testfile.dat";
        c.given(args);
        const auto settings = settle(args);
        if (!c.refused.empty()) {
            ASSERT_FALSE(settings.has_value());
            EXPECT_EQ(settings.error(), Error::make(ErrorKind::InvalidSettings, c.refused));
            // Calling the empty settled of a refusing row would throw std::bad_function_call.
            continue;
        }
        ASSERT_TRUE(settings.has_value()) << settings.error().message();
        // Fields not named here keep their defaults, so a row also fails if settle changes
        // something it did not ask for.
        RunSettings expected{.base = dir.path() / "testfile.dat"};
        c.settled(expected);
        EXPECT_EQ(*settings, expected);
    }
}

}  // namespace
}  // namespace brindlecap
