#include "window/frame_loop.hpp"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include "gui/app_frame.hpp"
#include "gui/fonts.hpp"
#include "gui/gui_app.hpp"  // complete type: the shell owns the application between the calls
#include "window/draw_fingerprint.hpp"
#include "window/frame_pacer.hpp"
#include "window/item_log_file.hpp"
#include "window/renderer.hpp"
#include "window/window_icon.hpp"

namespace brindlecap {

namespace {

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
// The smallest size at which every row of the window still fits.
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
constexpr float kFontPixels = 15.0f;
// Frames drawn at the busy pace after an input, for the toolkit to show its effect.
constexpr int kSettleFrames = 3;

struct SdlVideo {
    SdlVideo() = default;
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    ~SdlVideo() {
        if (started) SDL_Quit();
    }
    bool started = false;
};

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

struct ToolkitContext {
    ToolkitContext() : context(ImGui::CreateContext()) {}
    ToolkitContext(const ToolkitContext&) = delete;
    ToolkitContext& operator=(const ToolkitContext&) = delete;
    ~ToolkitContext() { ImGui::DestroyContext(context); }
    ImGuiContext* context;
};

// SDL falls back to video drivers that show nothing when no display is reachable; a window
// nobody can see or close would then run forever. Those drivers are used only when asked for.
std::optional<std::string> missing_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (std::getenv("SDL_VIDEODRIVER") != nullptr || driver == nullptr) return std::nullopt;
    const std::string_view name(driver);
    if (name != "offscreen" && name != "dummy") return std::nullopt;
    return fmt::format("no display to open the window on (SDL found only its {} video driver)", name);
}

void start_sdl(SdlVideo& video) {
    // SDL's own handlers stay: they turn SIGINT (Ctrl-C in the console that started the
    // window) and SIGTERM into SDL_QUIT, which is the application's close request, so a run
    // in progress is stopped and cleaned up first instead of leaving its files behind.
    // A signal the parent left ignored stays ignored.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "Brindlecap");
    video.started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

[[nodiscard]] std::expected<std::unique_ptr<Renderer>, std::string> create_renderer(RendererKind kind,
                                                                                    SDL_Window& window) {
    return kind == RendererKind::Vulkan ? create_vulkan_renderer(window) : create_opengl_renderer(window);
}

// Feeds one SDL event to the toolkit; a close of the window, or SDL_QUIT (also what SIGINT
// and SIGTERM become), is the application's close request (a run in progress is stopped
// first, then the application lets the window close).
void handle_event(const SDL_Event& event, SDL_Window& window, GuiApp& app) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        // The toolkit's backend takes the modifiers from SDL's current state, which is already
        // past a quick Ctrl+A whose events are still queued; the event's own state is right.
        ImGuiIO& io = ImGui::GetIO();
        const Uint16 mod = event.key.keysym.mod;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
    }
    if (event.type == SDL_QUIT) request_close(app);
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
        event.window.windowID == SDL_GetWindowID(&window)) {
        request_close(app);
    }
}

// Collects input between frames. The toolkit reads key states once per frame, so a key
// pressed and released between two frames would go unseen, and a Ctrl released just after
// the A of a quick Ctrl+A would turn it into a plain A (automated input and very quick taps do
// both): once a key went down since the last frame, the next key release is held back for the
// next frame, and the frame that shows the press is drawn at once.
class EventPump {
  public:
    EventPump(SDL_Window& window, GuiApp& app) : window_(window), app_(app) {
        pacer_.want_frames(kSettleFrames);
    }

    // Waits for input until the next frame is due, handing every event to the toolkit.
    void wait_for_frame() {
        pressed_ = false;
        if (held_) {
            const SDL_Event release = *held_;
            held_.reset();
            take(release);
        }
        SDL_Event event;
        while (!held_) {
            const std::uint64_t wait = pacer_.wait_ms(SDL_GetTicks64());
            if (wait == 0) break;
            if (SDL_WaitEventTimeout(&event, static_cast<int>(wait)) == 1) take(event);
        }
        while (!held_ && SDL_PollEvent(&event) == 1) take(event);
    }

    // True when the window was exposed, resized, shown or otherwise changed since the last
    // frame, so the screen needs drawing even if the frame itself is unchanged.
    bool take_window_damage() { return std::exchange(damaged_, false); }

    void frame_drawn(bool applied_events) {
        pacer_.frame_drawn(SDL_GetTicks64());
        if (applied_events) pacer_.want_figures_frame();
    }

  private:
    void take(const SDL_Event& event) {
        if (event.type == SDL_KEYDOWN) {
            pressed_ = true;
        } else if (event.type == SDL_KEYUP && pressed_) {
            held_ = event;
            return;
        }
        if (event.type == SDL_WINDOWEVENT) damaged_ = true;
        handle_event(event, window_, app_);
        pacer_.want_frames(kSettleFrames);
    }

    SDL_Window& window_;
    GuiApp& app_;
    FramePacer pacer_;
    bool pressed_ = false;  // a key went down since the last frame
    bool damaged_ = true;
    std::optional<SDL_Event> held_;
};

// Runs frames until the application lets the window close. A frame that looks exactly like
// the one on screen is not drawn again, unless the window was exposed or changed. A renderer
// that fails while the window is open ends drawing; the application is then asked to close and its frames go
// on undrawn until it may (a run in progress stops and cleans up first).
std::optional<std::string> run_frames(Renderer& renderer, SDL_Window& window, GuiApp& app) {
    std::optional<std::string> failure;
    std::optional<std::uint64_t> on_screen;  // fingerprint of the frame last drawn
    EventPump events(window, app);
    ItemLogFile item_log;
    std::string title = "Brindlecap";
    for (;;) {
        events.wait_for_frame();
        renderer.new_frame();
        ImGui::NewFrame();
        item_log.frame_started();
        const bool applied_events = update_frame(app);
        item_log.frame_drawn();
        ImGui::Render();
        if (std::string now = window_title(app); now != title) {
            title = std::move(now);
            SDL_SetWindowTitle(&window, title.c_str());
        }
        ImDrawData& data = *ImGui::GetDrawData();
        const std::uint64_t fingerprint = draw_fingerprint(data);
        const bool damaged = events.take_window_damage();
        if (!failure && (damaged || on_screen != fingerprint)) {
            if (auto drawn = renderer.render(data); drawn) {
                on_screen = fingerprint;
            } else {
                failure = drawn.error();
                request_close(app);
            }
        }
        events.frame_drawn(applied_events);
        if (should_close(app)) return failure;
    }
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> run_window(RendererKind kind, bool every_disk) {
    SdlVideo video;
    start_sdl(video);
    if (!video.started) return std::unexpected(fmt::format("cannot start SDL video: {}", SDL_GetError()));
    if (auto problem = missing_display()) return std::unexpected(*problem);

    if (kind == RendererKind::OpenGL) prepare_opengl_window();
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (kind == RendererKind::Vulkan ? SDL_WINDOW_VULKAN : SDL_WINDOW_OPENGL);
    std::unique_ptr<SDL_Window, WindowDeleter> window(SDL_CreateWindow(
        "Brindlecap", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWindowWidth, kWindowHeight, flags));
    if (!window) return std::unexpected(fmt::format("cannot create the window: {}", SDL_GetError()));
    SDL_SetWindowMinimumSize(window.get(), kMinimumWidth, kMinimumHeight);
    set_window_icon(*window);

    ToolkitContext toolkit;
    ImGui::GetIO().IniFilename = nullptr;  // the window keeps nothing between runs of the program
    if (std::string problem = build_fonts(*ImGui::GetIO().Fonts, kFontPixels); !problem.empty()) {
        std::cerr << fmt::format("Warning: window fonts: {}\n", problem) << std::flush;
    }

    auto renderer = create_renderer(kind, *window);
    if (!renderer) return std::unexpected(renderer.error());

    std::unique_ptr<GuiApp> app = create_gui_app(every_disk);
    std::optional<std::string> failure = run_frames(**renderer, *window, *app);
    destroy_gui_app(std::move(app));
    renderer->reset();
    if (failure) return std::unexpected(*failure);
    return {};
}

}  // namespace brindlecap
