// OpenGL 3 through WGL and the toolkit's backend, when Direct3D 11 cannot start.

#include <windows.h>

#include <GL/gl.h>

#include <expected>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "window/window_shell_windows.hpp"

namespace brindlecap {

namespace {

using Status = std::expected<void, std::string>;

// Owns the device context and the OpenGL context made on it, but not the window, which must
// outlive this object because the destructor releases the device context against it.
class OpenGlRenderer final : public WindowRenderer {
  public:
    explicit OpenGlRenderer(HWND window) : window_(window) {}
    ~OpenGlRenderer() override;
    OpenGlRenderer(const OpenGlRenderer&) = delete;
    OpenGlRenderer& operator=(const OpenGlRenderer&) = delete;

    Status start();
    // Advances the drawing backend only; run_frames advances the Win32 input backend itself, right
    // after this call.
    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }
    Status render(ImDrawData& data, int width, int height) override;
    Status fonts_changed() override;

  private:
    HWND window_;
    HDC device_ = nullptr;
    HGLRC context_ = nullptr;
    bool backend_ = false;
};

OpenGlRenderer::~OpenGlRenderer() {
    // The backend goes first, while the context is still current, because it deletes its shaders,
    // buffers and textures through it. The device context goes last, since the OpenGL context was
    // made on it.
    if (backend_) ImGui_ImplOpenGL3_Shutdown();
    if (context_ != nullptr) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context_);
    }
    if (device_ != nullptr) ReleaseDC(window_, device_);
}

// Each step stores its handle or flag before the next one can fail, so the destructor can clean up
// from any point. The toolkit's context must already exist.
Status OpenGlRenderer::start() {
    device_ = GetDC(window_);
    if (device_ == nullptr) return std::unexpected(std::string("cannot get the window's device context"));
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.iLayerType = PFD_MAIN_PLANE;
    // Picks the closest match the system offers, or 0 when there is none. The format must be set
    // before the OpenGL context is created, and Windows lets a window's format be set only once.
    const int chosen = ChoosePixelFormat(device_, &format);
    if (chosen == 0 || !SetPixelFormat(device_, chosen, &format))
        return std::unexpected(
            fmt::format("no OpenGL pixel format for the window (error {})", GetLastError()));
    context_ = wglCreateContext(device_);
    if (context_ == nullptr)
        return std::unexpected(fmt::format("cannot create an OpenGL context (error {})", GetLastError()));
    if (!wglMakeCurrent(device_, context_))
        return std::unexpected(std::string("cannot use the OpenGL context"));
    if (!ImGui_ImplOpenGL3_Init("#version 130"))
        return std::unexpected(std::string("cannot start the OpenGL drawing backend"));
    backend_ = true;
    if (!ImGui_ImplOpenGL3_CreateDeviceObjects())
        return std::unexpected(std::string("cannot create the OpenGL shaders and font texture"));
    return {};
}

Status OpenGlRenderer::render(ImDrawData& data, int width, int height) {
    // Counts as success, so run_frames takes the frame as drawn and carries on.
    if (width <= 0 || height <= 0) return {};  // minimised
    glViewport(0, 0, width, height);
    glClearColor(kPanelGrey, kPanelGrey, kPanelGrey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    SwapBuffers(device_);
    if (glGetError() == GL_OUT_OF_MEMORY) return std::unexpected(std::string("OpenGL ran out of memory"));
    return {};
}

// Swaps the font texture after follow_dpi has rebuilt the atlas. That happens before the next
// new_frame, so no draw list laid out for the old glyph positions is drawn with the new texture.
// On an error run_frames stops drawing and asks the application to close.
Status OpenGlRenderer::fonts_changed() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    if (!ImGui_ImplOpenGL3_CreateFontsTexture())
        return std::unexpected(std::string("cannot create the OpenGL font texture again"));
    return {};
}

}  // namespace

[[nodiscard]] std::expected<std::unique_ptr<WindowRenderer>, std::string> create_opengl_renderer(
    HWND window) {
    auto renderer = std::make_unique<OpenGlRenderer>(window);
    // Returning here destroys the half-started renderer, which releases whatever start had
    // obtained.
    if (auto status = renderer->start(); !status) return std::unexpected(status.error());
    return renderer;
}

}  // namespace brindlecap
