#pragma once
// UTF-8 checks for texts that arrive as raw bytes (paths, command-line arguments, environment).

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlecap {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the usual substitution practice, so "\xE2\x82" becomes one U+FFFD).
std::string utf8_lossy(std::string_view bytes);

// The path named by `text` as the program holds it: the bytes exactly as they are on Linux,
// UTF-8 decoded to the system's UTF-16 names on Windows (where constructing a path from a plain
// string would read each byte as a character of its own). Throws std::filesystem::filesystem_error
// on Windows when `text` is not UTF-8.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace brindlecap
