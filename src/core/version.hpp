#pragma once
// The program's version, set once by the build.

#include <string_view>

namespace brindlecap {

inline constexpr std::string_view kVersion = BRINDLECAP_VERSION;

}  // namespace brindlecap
