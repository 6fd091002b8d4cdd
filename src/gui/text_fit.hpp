#pragma once
// Shortening a label to the room it has, so that a long path never runs out of the window.

#include <string>
#include <string_view>

namespace brindlecap {

// `text` when it fits in `width` pixels of the current font; otherwise its start and its end
// around "…", as many whole characters of each as fit (the end, which names the file, gets the
// larger share). Needs a current ImGui frame.
std::string fit_middle(std::string_view text, float width);

}  // namespace brindlecap
