/*
 * Supplies the steps a font build needs around ImFontAtlas::Build. Before it, reserve_glyph
 * registers a rectangle for each emoji bitmap and add_heading_font adds the larger font; after it,
 * paint_glyphs copies the pixels in, since only then do the rectangles have positions. The heading
 * font is found again later by the name it was added under.
 */
#include "gui/font_atlas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include <imgui_internal.h>

#include "gui/fonts.hpp"
#include "gui/icons.hpp"

namespace brindlecap {

namespace font_atlas {

namespace {

ImWchar first_character(const char* utf8) {
    unsigned int c = 0;
    ImTextCharFromUtf8(&c, utf8, nullptr);
    return static_cast<ImWchar>(c);
}

constexpr const char* kHeadingName = "Brindlecap heading";
// Headings are a third larger than the text, rasterised at that size rather than scaled up.
constexpr float kHeadingScale = 1.3f;

}  // namespace

std::vector<Emoji> label_emoji() {
    return {
        {first_character(icons::kInfo), U'\u2139'},     {first_character(icons::kWarning), U'\u26A0'},
        {first_character(icons::kError), U'\u274C'},    {first_character(icons::kSuccess), U'\u2705'},
        {first_character(icons::kPlay), U'\u25B6'},     {first_character(icons::kFolder), U'\U0001F4C1'},
        {first_character(icons::kStop), U'\U0001F6D1'},
    };
}

// Inclusive first/last pairs ended by a zero. The atlas keeps the pointer and reads it while
// building, so the array must outlive the build.
const ImWchar kTextRanges[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x052F,  // Greek, Cyrillic
    0x2000, 0x206F,  // general punctuation
    0x20A0, 0x20CF,  // currency signs
    0xFE0F, 0xFE0F,  // emoji variation selector
    0xFFFD, 0xFFFD,  // replacement character, the fallback glyph
    0,
};

PendingGlyph reserve_glyph(ImFontAtlas& atlas, ImFont& font, const Emoji& emoji, Bitmap bitmap,
                           float line_height) {
    // Half the spare height goes above the bitmap: 11 pixels on a line of 16 give 2.5, rounded to
    // 3. A bitmap taller than the line gets a negative offset and sticks out on both sides.
    const ImVec2 offset(0.0f, std::round((line_height - static_cast<float>(bitmap.height)) / 2.0f));
    const int rect = atlas.AddCustomRectFontGlyph(&font, emoji.glyph, bitmap.width, bitmap.height,
                                                  static_cast<float>(bitmap.width + 1), offset);
    return {emoji, std::move(bitmap), rect};
}

void paint_glyphs(ImFontAtlas& atlas, ImFont& font, const std::vector<PendingGlyph>& glyphs) {
    unsigned char* bytes = nullptr;
    int tex_width = 0;
    int tex_height = 0;
    // This is the atlas's own buffer, not a copy, so what is written here is what gets uploaded as
    // the texture.
    atlas.GetTexDataAsRGBA32(&bytes, &tex_width, &tex_height);
    auto* texture = reinterpret_cast<ImU32*>(bytes);
    for (const PendingGlyph& glyph : glyphs) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect);
        for (int y = 0; y < glyph.bitmap.height; ++y) {
            std::copy_n(glyph.bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(y) * glyph.bitmap.width,
                        glyph.bitmap.width,
                        texture + static_cast<std::ptrdiff_t>(rect->Y + y) * tex_width + rect->X);
        }
        // Glyph entries for reserved rectangles exist only once the atlas is built, so the flag is
        // set here; it makes drawing keep the bitmap's own colours instead of the text colour.
        for (ImFontGlyph& built : font.Glyphs) {
            if (built.Codepoint == glyph.emoji.glyph) built.Colored = glyph.bitmap.colored ? 1 : 0;
        }
    }
}

void add_heading_font(ImFontAtlas& atlas, const std::optional<std::string>& file, float size_pixels) {
    ImFontConfig config;
    config.SizePixels = std::round(size_pixels * kHeadingScale);
    // Set before the font is added, because ImGui fills in a name of its own only when this one is
    // empty.
    std::snprintf(config.Name, sizeof config.Name, "%s", kHeadingName);
    if (file && atlas.AddFontFromFileTTF(file->c_str(), config.SizePixels, &config, kTextRanges) != nullptr)
        return;
    atlas.AddFontDefault(&config);
}

}  // namespace font_atlas

ImFont* heading_font(const ImFontAtlas& atlas) {
    for (ImFont* font : atlas.Fonts) {
        if (font->ConfigData != nullptr &&
            std::string_view(font->ConfigData->Name) == font_atlas::kHeadingName)
            return font;
    }
    return nullptr;
}

}  // namespace brindlecap
