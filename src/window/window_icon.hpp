#pragma once
// The window's icon: the program's emblem (a USB stick under a magnifying glass), drawn in code
// so that the window needs no image file or image library.

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace brindlecap {

// The emblem as `size` x `size` pixels, row by row, each 0xAARRGGBB (straight alpha),
// anti-aliased. Drawn on a 128-unit canvas scaled to `size`.
std::vector<std::uint32_t> window_icon_pixels(int size);

// Gives `window` the emblem as its icon (the window manager shows it in the title bar and the
// task list). A failure only leaves the window without an icon.
void set_window_icon(SDL_Window& window);

}  // namespace brindlecap
