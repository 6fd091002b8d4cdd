#pragma once
// The window's fonts: a text font plus every emoji the labels and console prefixes use.

#include <string>

struct ImFontAtlas;

namespace brindlecap {

// Adds the base font (found with fontconfig) and the emoji glyphs (see icons.hpp) to `atlas`
// and builds it. Returns an empty text on success, otherwise what went wrong; on failure the
// atlas still holds a usable default font.
std::string build_fonts(ImFontAtlas& atlas, float size_pixels);

}  // namespace brindlecap
