/*
 * Draws the toolkit's frames into an SDL window through OpenGL 3. The factory makes a renderer and
 * runs its start, which creates the context and then the toolkit's input and drawing backends;
 * after that, each frame passes through new_frame before the toolkit builds it and through render
 * afterwards. What start has achieved is kept in the context pointer and two flags, and the
 * destructor undoes just that much.
 */
#include <expected>
#include <memory>
#include <string>

#include <GL/gl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "window/renderer.hpp"

namespace brindlecap {

namespace {

using Status = std::expected<void, std::string>;

class OpenGlRenderer final : public Renderer {
  public:
    explicit OpenGlRenderer(SDL_Window& window) : window_(window) {}
    ~OpenGlRenderer() override;
    OpenGlRenderer(const OpenGlRenderer&) = delete;
    OpenGlRenderer& operator=(const OpenGlRenderer&) = delete;

    Status start();
    void new_frame() override;
    Status render(ImDrawData& data) override;

  private:
    SDL_Window& window_;
    SDL_GLContext context_ = nullptr;
    bool sdl_backend_ = false;
    bool opengl_backend_ = false;
};

OpenGlRenderer::~OpenGlRenderer() {
    // Reverse order of start: the drawing backend deletes its OpenGL objects, which takes a
    // context that still exists.
    if (opengl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend_) ImGui_ImplSDL2_Shutdown();
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
}

Status OpenGlRenderer::start() {
    context_ = SDL_GL_CreateContext(&window_);
    if (context_ == nullptr)
        return std::unexpected(fmt::format("cannot create an OpenGL 3 context: {}", SDL_GetError()));
    if (SDL_GL_MakeCurrent(&window_, context_) != 0)
        return std::unexpected(fmt::format("cannot use the OpenGL context: {}", SDL_GetError()));
    SDL_GL_SetSwapInterval(1);  // where the display has a refresh, frames wait for it
    if (!ImGui_ImplSDL2_InitForOpenGL(&window_, context_))
        return std::unexpected(std::string("cannot start the SDL input backend"));
    // Set as soon as the backend runs, so that a failure further down still shuts it down.
    sdl_backend_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 130"))
        return std::unexpected(std::string("cannot start the OpenGL drawing backend"));
    opengl_backend_ = true;
    // Done now because the backend would otherwise build these in its first new_frame, which
    // cannot return an error.
    if (!ImGui_ImplOpenGL3_CreateDeviceObjects())
        return std::unexpected(std::string("cannot create the OpenGL shaders and font texture"));
    return {};
}

void OpenGlRenderer::new_frame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
}

Status OpenGlRenderer::render(ImDrawData& data) {
    int width = 0;
    int height = 0;
    // In pixels, which on a high-DPI display can be more than the window's size in screen
    // coordinates.
    SDL_GL_GetDrawableSize(&window_, &width, &height);
    if (width <= 0 || height <= 0) return {};  // minimised
    glViewport(0, 0, width, height);
    glClearColor(248.0f / 255.0f, 248.0f / 255.0f, 248.0f / 255.0f, 1.0f);  // the panel colour
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    SDL_GL_SwapWindow(&window_);
    // Running out of memory leaves the OpenGL state undefined, so drawing cannot go on; other
    // errors do not end the renderer.
    if (GLenum error = glGetError(); error == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("OpenGL ran out of memory"));
    return {};
}

}  // namespace

void prepare_opengl_window() {
    // SDL keeps these attributes for the whole process, so values from an earlier window are
    // cleared first.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The interface is flat and drawn in order, so it needs neither depth nor stencil.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

[[nodiscard]] std::expected<std::unique_ptr<Renderer>, std::string> create_opengl_renderer(
    SDL_Window& window) {
    auto renderer = std::make_unique<OpenGlRenderer>(window);
    if (auto status = renderer->start(); !status) return std::unexpected(status.error());
    return renderer;
}

}  // namespace brindlecap
