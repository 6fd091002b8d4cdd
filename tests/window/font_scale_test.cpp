#include "window/font_scale.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

struct RebuildCase {
    unsigned built;
    unsigned window;
    std::optional<unsigned> rebuild;
};

TEST(FontRebuildDpi, RebuildsOnlyWhenTheWindowsDpiDiffersFromTheFonts) {
    const RebuildCase cases[] = {
        {96, 96, std::nullopt},  // unchanged
        {96, 144, 144},          // moved to a 150 % monitor
        {144, 96, 96},           // and back
        {120, 192, 192},         // 125 % to 200 %
        {144, 0, std::nullopt},  // the window reports no DPI: keep what is built
    };
    for (const RebuildCase& c : cases) {
        EXPECT_EQ(font_rebuild_dpi(c.built, c.window), c.rebuild) << c.built << " -> " << c.window;
    }
}

TEST(FontPixelsAt, ScalesTheBaseSizeByTheDpi) {
    EXPECT_FLOAT_EQ(font_pixels_at(15.0f, 96), 15.0f);
    EXPECT_FLOAT_EQ(font_pixels_at(15.0f, 144), 22.5f);
    EXPECT_FLOAT_EQ(font_pixels_at(15.0f, 192), 30.0f);
    EXPECT_FLOAT_EQ(font_pixels_at(15.0f, 0), 15.0f);
}

}  // namespace
}  // namespace brindlecap
