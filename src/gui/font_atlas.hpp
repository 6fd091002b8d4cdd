#pragma once
// What both systems' font builds share: the emoji of the labels, the text font's ranges, emoji
// bitmaps painted into the built atlas, and the heading font.

#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

namespace brindlecap::font_atlas {

// One emoji of the labels: the character the labels carry and the one the fonts know it by.
// The two differ only for the private-use stand-ins of characters above U+FFFF.
struct Emoji {
    ImWchar glyph;
    char32_t source;
};

// Every emoji the labels and console prefixes use (icons.hpp).
std::vector<Emoji> label_emoji();

// Text characters of the base font. The emoji are left out (they get their own glyphs); U+FE0F,
// the emoji variation selector after ℹ and ⚠, is in so that it takes no room instead of showing
// the replacement box.
extern const ImWchar kTextRanges[];

// An emoji bitmap ready for the atlas: straight-alpha RGBA in the atlas's byte order.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<ImU32> pixels;
    bool colored = false;
};

// An emoji whose place in the atlas is reserved (rect) and whose pixels are painted once built.
struct PendingGlyph {
    Emoji emoji;
    Bitmap bitmap;
    int rect = -1;
};

// Reserves the place of `bitmap` for `emoji` in `font`, centred on a line of `line_height`, with
// one pixel of room after it.
PendingGlyph reserve_glyph(ImFontAtlas& atlas, ImFont& font, const Emoji& emoji, Bitmap bitmap,
                           float line_height);

// Copies each emoji bitmap into its reserved place in the built atlas and marks the coloured ones.
void paint_glyphs(ImFontAtlas& atlas, ImFont& font, const std::vector<PendingGlyph>& glyphs);

// The text font in `file` again, at the heading size (the toolkit's own font when there is no
// file or it cannot be read); a heading needs no emoji.
void add_heading_font(ImFontAtlas& atlas, const std::optional<std::string>& file, float size_pixels);

}  // namespace brindlecap::font_atlas
