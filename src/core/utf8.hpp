#pragma once
// UTF-8 checks for texts that arrive as raw bytes (paths, command-line arguments, environment).

#include <string>
#include <string_view>

namespace brindlecap {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the usual substitution practice, so "\xE2\x82" becomes one U+FFFD).
std::string utf8_lossy(std::string_view bytes);

}  // namespace brindlecap
