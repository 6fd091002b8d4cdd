// The emblem as the SDL window's icon.

#include <SDL.h>

#include "window/window_icon.hpp"

namespace brindlecap {

namespace {

constexpr int kIconSize = 64;

}  // namespace

void set_window_icon(SDL_Window& window) {
    std::vector<std::uint32_t> pixels = window_icon_pixels(kIconSize);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kIconSize, kIconSize, 32,
                                                              kIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(&window, surface);  // SDL copies the pixels
    SDL_FreeSurface(surface);
}

}  // namespace brindlecap
