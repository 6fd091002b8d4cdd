#pragma once
// Emoji used in labels. The font build maps every one of them to a coloured glyph; the two
// above U+FFFF do not fit the toolkit's 16-bit characters, so labels use private-use stand-ins.

namespace brindlecap::icons {

inline constexpr const char* kFolder = "\xEE\x80\x81";            // U+E001 stands for U+1F4C1 (file folder)
inline constexpr const char* kStop = "\xEE\x80\x82";              // U+E002 stands for U+1F6D1 (stop sign)
inline constexpr const char* kPlay = "\xE2\x96\xB6";              // U+25B6
inline constexpr const char* kInfo = "\xE2\x84\xB9\xEF\xB8\x8F";  // U+2139 U+FE0F
inline constexpr const char* kWarning = "\xE2\x9A\xA0\xEF\xB8\x8F";  // U+26A0 U+FE0F
inline constexpr const char* kError = "\xE2\x9D\x8C";                // U+274C
inline constexpr const char* kSuccess = "\xE2\x9C\x85";              // U+2705

}  // namespace brindlecap::icons
