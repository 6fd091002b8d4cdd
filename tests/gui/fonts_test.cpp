/*
 * Checks the font atlas that build_fonts fills, without a window or a renderer. The fixture builds
 * a new atlas for each test and keeps its first font. The tests look characters up with
 * FindGlyphNoFallback, which gives null for a missing character instead of the replacement glyph,
 * and for coloured glyphs they also read the atlas pixels back.
 */
#include "gui/fonts.hpp"

#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "gui/icons.hpp"

// fontconfig keeps what it parsed from its configuration files for the life of the process and
// drops one block of it unreachable; that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its plain C name, so it has to stay outside the
    // namespace.
    return "leak:libfontconfig.so\n";
}

namespace brindlecap {
namespace {

// Decodes only the first character, so a variation selector after it is ignored. The null end
// means that the text is zero-terminated.
ImWchar first_character(const char* utf8) {
    unsigned int c = 0;
    ImTextCharFromUtf8(&c, utf8, nullptr);
    return static_cast<ImWchar>(c);
}

// Average colour of a glyph's opaque pixels in the built atlas.
struct Tint {
    double r = 0, g = 0, b = 0;
    int opaque = 0;
};

Tint glyph_tint(ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // The atlas keeps ownership of the pixels, so they are not freed here.
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    Tint tint;
    // Glyph corners are stored as fractions of the texture size. Adding 0.5 before the cast rounds
    // to the nearest pixel: 127.9999 becomes 128, where plain truncation would give 127 and take
    // in a neighbouring column.
    const int x0 = static_cast<int>(glyph.U0 * static_cast<float>(width) + 0.5f);
    const int x1 = static_cast<int>(glyph.U1 * static_cast<float>(width) + 0.5f);
    const int y0 = static_cast<int>(glyph.V0 * static_cast<float>(height) + 0.5f);
    const int y1 = static_cast<int>(glyph.V1 * static_cast<float>(height) + 0.5f);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = pixels + (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
            // Mostly transparent pixels, such as soft edges, would blur the average.
            if (p[3] < 200) continue;
            tint.r += p[0];
            tint.g += p[1];
            tint.b += p[2];
            ++tint.opaque;
        }
    }
    // A glyph without opaque pixels keeps zeros instead of dividing by zero.
    if (tint.opaque > 0) {
        tint.r /= tint.opaque;
        tint.g /= tint.opaque;
        tint.b /= tint.opaque;
    }
    return tint;
}

class FontsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        problem_ = build_fonts(atlas_, 15.0f);
        // An empty string means success. A fatal failure in SetUp keeps the test body from
        // running, so no test uses font_ while it is null.
        ASSERT_EQ(problem_, "");
        ASSERT_TRUE(atlas_.IsBuilt());
        ASSERT_EQ(atlas_.Fonts.Size, 2);  // the text font, then the heading font
        font_ = atlas_.Fonts[0];
        ASSERT_EQ(heading_font(atlas_), atlas_.Fonts[1]);
    }

    ImFontAtlas atlas_;
    // Points into atlas_, which owns the font.
    ImFont* font_ = nullptr;
    std::string problem_;
};

TEST_F(FontsTest, TextFontCoversLatinAccents) {
    EXPECT_FLOAT_EQ(font_->FontSize, 15.0f);
    for (ImWchar c : {ImWchar{'A'}, ImWchar{0x00C0}, ImWchar{0x00E9}, ImWchar{'%'}}) {
        const ImFontGlyph* glyph = font_->FindGlyphNoFallback(c);
        ASSERT_NE(glyph, nullptr) << c;
        EXPECT_FALSE(glyph->Colored) << c;
    }
}

TEST_F(FontsTest, VariationSelectorTakesNoRoom) {
    // U+FE0F follows some emoji in the labels. It needs a glyph, or the fallback would be drawn,
    // but an invisible one of zero width.
    const ImFontGlyph* glyph = font_->FindGlyphNoFallback(0xFE0F);
    ASSERT_NE(glyph, nullptr);
    EXPECT_FALSE(glyph->Visible);
    EXPECT_EQ(glyph->AdvanceX, 0.0f);
}

// Each label emoji is a coloured glyph whose pixels carry the emoji's own colour: this also
// shows that the private-use stand-ins were drawn from the right characters.
TEST_F(FontsTest, EveryEmojiIsAColouredGlyphOfItsOwnColour) {
    enum class Hue { Red, Green, Blue, Yellow };
    const struct {
        const char* label;
        Hue hue;
    } cases[] = {
        {icons::kInfo, Hue::Blue},     {icons::kWarning, Hue::Yellow}, {icons::kError, Hue::Red},
        {icons::kSuccess, Hue::Green}, {icons::kFolder, Hue::Yellow},  {icons::kStop, Hue::Red},
    };
    for (const auto& c : cases) {
        const ImWchar code = first_character(c.label);
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << code);
        const ImFontGlyph* glyph = font_->FindGlyphNoFallback(code);
        ASSERT_NE(glyph, nullptr);
        EXPECT_TRUE(glyph->Colored);
        EXPECT_TRUE(glyph->Visible);
        // An emoji is as tall as the text size, give or take a pixel, so it fits a text row.
        EXPECT_NEAR(glyph->Y1 - glyph->Y0, 15.0f, 1.0f);
        const Tint tint = glyph_tint(atlas_, *glyph);
        // Enough pixels that a few stray ones cannot decide the average.
        ASSERT_GT(tint.opaque, 20);
        // The channels are compared as ratios, so the exact shade is free. An average of (255,
        // 200, 50) passes as yellow because 255 > 75 and 200 > 60. Blue is compared with red
        // alone, so a light blue with much green, such as (60, 170, 240), passes too.
        switch (c.hue) {
            case Hue::Red:
                EXPECT_GT(tint.r, 1.5 * tint.g);
                EXPECT_GT(tint.r, 1.5 * tint.b);
                break;
            case Hue::Green:
                EXPECT_GT(tint.g, 1.2 * tint.r);
                EXPECT_GT(tint.g, 1.2 * tint.b);
                break;
            case Hue::Blue:
                EXPECT_GT(tint.b, 1.2 * tint.r);
                break;
            case Hue::Yellow:
                EXPECT_GT(tint.r, 1.5 * tint.b);
                EXPECT_GT(tint.g, 1.2 * tint.b);
                break;
        }
    }
}

TEST_F(FontsTest, PlaySignIsAColouredGlyph) {
    const ImFontGlyph* glyph = font_->FindGlyphNoFallback(first_character(icons::kPlay));
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->Colored);
    EXPECT_GT(glyph_tint(atlas_, *glyph).opaque, 20);
}

// Every character of the labels has a glyph of its own: none falls back to the replacement box.
TEST_F(FontsTest, LabelsNeedNoFallbackGlyph) {
    const std::string label = std::string(icons::kPlay) + " S T A R T " + icons::kStop + " STOP " +
                              icons::kFolder + " " + icons::kInfo + " " + icons::kWarning + " " +
                              icons::kError + " " + icons::kSuccess;
    const char* end = label.c_str() + label.size();
    for (const char* p = label.c_str(); p < end;) {
        unsigned int c = 0;
        // The decoder returns the number of bytes it read, so p moves by whole characters: 1 byte
        // for a space, 3 for U+FE0F.
        p += ImTextCharFromUtf8(&c, p, end);
        EXPECT_NE(font_->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << c;
    }
}

}  // namespace
}  // namespace brindlecap
