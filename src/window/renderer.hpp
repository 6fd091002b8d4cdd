#pragma once
// The two ways of putting the toolkit's draw lists on the window: Vulkan, and OpenGL 3 when
// Vulkan cannot start. Each also starts the toolkit's SDL input backend for its window.

#include <expected>
#include <memory>
#include <string>

#include <SDL.h>

struct ImDrawData;

namespace brindlecap {

class Renderer {
  public:
    virtual ~Renderer() = default;
    // Starts the toolkit's per-frame state of both backends.
    virtual void new_frame() = 0;
    // Draws one frame and shows it (nothing while the window is minimised). Error: the device
    // was lost or the swap chain cannot be rebuilt, so this renderer cannot go on.
    [[nodiscard]] virtual std::expected<void, std::string> render(ImDrawData& data) = 0;
};

// Sets the OpenGL context attributes; must come before SDL creates the window.
void prepare_opengl_window();

// Each creates its renderer for `window` (created with SDL_WINDOW_VULKAN or SDL_WINDOW_OPENGL),
// once the toolkit's context and font atlas exist, and uploads the fonts.
// Error: a text saying what failed; nothing is left half-built.
[[nodiscard]] std::expected<std::unique_ptr<Renderer>, std::string> create_vulkan_renderer(
    SDL_Window& window);
[[nodiscard]] std::expected<std::unique_ptr<Renderer>, std::string> create_opengl_renderer(
    SDL_Window& window);

}  // namespace brindlecap
