#include "window/window_icon.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

struct Rgba {
    int r, g, b, a;
};

Rgba at(const std::vector<std::uint32_t>& pixels, int size, int x, int y) {
    const std::uint32_t p = pixels[static_cast<std::size_t>(y * size + x)];
    return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF),
            static_cast<int>(p >> 24)};
}

// The emblem's parts sit where its drawing puts them, in their colours, on a clear background.
TEST(WindowIconTest, EmblemPartsAreInPlace) {
    constexpr int size = 64;
    const auto pixels = window_icon_pixels(size);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size));
    struct Case {
        const char* part;
        int x, y;  // on the 64-pixel icon: half the 128-unit canvas
        Rgba expected;
    };
    const Case cases[] = {
        {"top left corner, clear", 2, 2, {0, 0, 0, 0}},
        {"stick body, blue", 20, 44, {0x2F, 0x6F, 0xB3, 255}},
        {"label on the stick, light blue", 24, 25, {0x90, 0xD1, 0xFF, 255}},
        {"connector, grey", 34, 13, {0xC8, 0xCC, 0xD2, 255}},
        {"handle of the glass, orange", 52, 53, {0xFF, 0x98, 0x00, 255}},
        {"bottom right corner, clear", 63, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        const Rgba p = at(pixels, size, c.x, c.y);
        EXPECT_NEAR(p.a, c.expected.a, 2);
        if (c.expected.a == 0) continue;
        EXPECT_NEAR(p.r, c.expected.r, 3);
        EXPECT_NEAR(p.g, c.expected.g, 3);
        EXPECT_NEAR(p.b, c.expected.b, 3);
    }
}

// Edges are smoothed: the rim of the stick's body holds partly covered pixels.
TEST(WindowIconTest, EdgesAreAntiAliased) {
    constexpr int size = 64;
    const auto pixels = window_icon_pixels(size);
    int partial = 0;
    for (int x = 0; x < size; ++x) {
        const int a = at(pixels, size, x, 44).a;
        if (a > 0 && a < 255) ++partial;
    }
    EXPECT_GE(partial, 2);
}

}  // namespace
}  // namespace brindlecap
