#pragma once
// The window's fonts: a text font plus every emoji the labels and console prefixes use.

#include <string>

struct ImFont;
struct ImFontAtlas;

namespace brindlecap {

// Adds the base font (found with fontconfig) with the emoji glyphs (see icons.hpp), then the
// same text font at the heading size, to `atlas` and builds it. Returns an empty text on
// success, otherwise what went wrong; on failure the atlas still holds a usable default font.
std::string build_fonts(ImFontAtlas& atlas, float size_pixels);

// The heading font that build_fonts added to `atlas`, or nullptr when it has none.
ImFont* heading_font(const ImFontAtlas& atlas);

}  // namespace brindlecap
