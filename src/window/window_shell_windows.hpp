#pragma once
// The Windows window shell: a Win32 window drawn with Direct3D 11, or with OpenGL (WGL) when
// Direct3D 11 cannot start, as the Linux shell falls back from Vulkan to OpenGL.

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

struct ImDrawData;

namespace brindlecap {

enum class WindowsRenderer { Direct3D11, OpenGL };

// Puts the toolkit's draw lists on one window.
class WindowRenderer {
  public:
    virtual ~WindowRenderer() = default;
    // Starts the drawing backend's per-frame state.
    virtual void new_frame() = 0;
    // Draws one frame at the window's client size and shows it (nothing while minimised).
    // Error: the device was lost, so this renderer cannot go on.
    [[nodiscard]] virtual std::expected<void, std::string> render(ImDrawData& data, int width,
                                                                  int height) = 0;
    // Uploads the toolkit's font atlas again after it was rebuilt (the window's DPI changed);
    // called between frames. Error: the new font texture cannot be created.
    [[nodiscard]] virtual std::expected<void, std::string> fonts_changed() = 0;
};

// Each creates its renderer for `window` once the toolkit's context and font atlas exist.
// Error: a text saying what failed; nothing is left half-built.
[[nodiscard]] std::expected<std::unique_ptr<WindowRenderer>, std::string> create_direct3d11_renderer(
    HWND window);
[[nodiscard]] std::expected<std::unique_ptr<WindowRenderer>, std::string> create_opengl_renderer(HWND window);

// Opens the "Brindlecap" window (800 x 600 at 96 DPI, resizable, never smaller than 640 x 480)
// drawn with `kind`, with a fresh application, and runs it until the user has closed it.
// Error: the window or the renderer could not start or failed while running.
[[nodiscard]] std::expected<void, std::string> run_window(WindowsRenderer kind);

// The panel colour the renderers clear to.
inline constexpr float kPanelGrey = 248.0f / 255.0f;

}  // namespace brindlecap
