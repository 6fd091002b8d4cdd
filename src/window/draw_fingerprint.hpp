#pragma once
// A fingerprint of one frame's draw lists: the window skips drawing a frame that would look
// exactly like the one on screen. An idle window is rebuilt twice a second, and with a
// software renderer drawing it again costs far more than comparing it.

#include <cstdint>

struct ImDrawData;

namespace brindlecap {

// Equal for frames whose vertices, indices, draw commands (clip rectangles, textures,
// ranges, callbacks) and display size are equal; different, but for hash collisions,
// otherwise. (A user callback that draws changing content would need its own check; the
// window has none.)
std::uint64_t draw_fingerprint(const ImDrawData& data);

}  // namespace brindlecap
