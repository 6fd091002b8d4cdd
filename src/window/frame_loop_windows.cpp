// One opening of the window on Windows: the Win32 window, its messages, and its frames until
// the application may close.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_win32.h>

#include "gui/app_frame.hpp"
#include "gui/desktop.hpp"
#include "gui/fonts.hpp"
#include "gui/gui_app.hpp"  // complete type: the shell owns the application between the calls
#include "window/draw_fingerprint.hpp"
#include "window/font_scale.hpp"
#include "window/frame_pacer.hpp"
#include "window/item_log_file.hpp"
#include "window/window_messages_windows.hpp"
#include "window/window_shell_windows.hpp"

namespace brindlecap {

namespace {

constexpr float kFontPixels = 15.0f;
// Frames drawn at the busy pace after an input, for the toolkit to show its effect.
constexpr int kSettleFrames = 3;

struct ToolkitContext {
    ToolkitContext() : context(ImGui::CreateContext()) {}
    ToolkitContext(const ToolkitContext&) = delete;
    ToolkitContext& operator=(const ToolkitContext&) = delete;
    ~ToolkitContext() { ImGui::DestroyContext(context); }
    ImGuiContext* context;
};

struct Win32Backend {
    explicit Win32Backend(HWND window) : started(ImGui_ImplWin32_Init(window)) {}
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;
    ~Win32Backend() {
        if (started) ImGui_ImplWin32_Shutdown();
    }
    bool started;
};

bool is_press(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_LBUTTONDOWN ||
           message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

bool is_release(UINT message) {
    return message == WM_KEYUP || message == WM_SYSKEYUP || message == WM_LBUTTONUP ||
           message == WM_RBUTTONUP || message == WM_MBUTTONUP;
}

// Collects messages between frames. The toolkit's Win32 backend sets key and button states as
// they come, and reads them once per frame, so a press and its release between two frames would
// go unseen (automated input and quick taps do that): once something was pressed since the last
// frame, the next release waits in the queue for the next frame.
class MessagePump {
  public:
    MessagePump() { pacer_.want_frames(kSettleFrames); }

    void wait_for_frame() {
        bool pressed = false;
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
                if (pressed && is_release(message.message)) return;
                if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) break;
                if (is_press(message.message)) pressed = true;
                if (message.message != WM_NULL) pacer_.want_frames(kSettleFrames);
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            const std::uint64_t wait = pacer_.wait_ms(GetTickCount64());
            if (wait == 0 || pressed) return;
            // Wakes for any message, a worker's wake-up included (a posted WM_NULL).
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait), QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
        }
    }

    void frame_drawn(bool applied_events) {
        pacer_.frame_drawn(GetTickCount64());
        if (applied_events) pacer_.want_figures_frame();
    }

  private:
    FramePacer pacer_;
};

// The toolkit's fonts, built for the DPI of the monitor the window is on. A font that is missing
// is said once, not again at each rebuild.
class WindowFonts {
  public:
    void build(unsigned dpi) {
        dpi_ = dpi;
        std::string problem = build_fonts(*ImGui::GetIO().Fonts, font_pixels_at(kFontPixels, dpi));
        if (!problem.empty() && problem != said_)
            std::cerr << fmt::format("Warning: window fonts: {}\n", problem) << std::flush;
        said_ = std::move(problem);
    }
    unsigned dpi() const { return dpi_; }

  private:
    unsigned dpi_ = kBaseDpi;
    std::string said_;
};

// Rebuilds the fonts, between two frames, when the window moved to a monitor of another DPI
// since they were built, and has the renderer upload them. Error: the upload failed.
[[nodiscard]] std::expected<void, std::string> follow_dpi(WindowFonts& fonts, WindowRenderer& renderer,
                                                          WindowState& state) {
    const std::optional<unsigned> dpi = font_rebuild_dpi(fonts.dpi(), state.dpi);
    if (!dpi) return {};
    fonts.build(*dpi);
    state.damaged = true;
    return renderer.fonts_changed();
}

// Puts the application's title (the phase and share during a run) on the window when it changed.
// The title is plain ASCII, so each char widens as it is.
void show_title(HWND window, const GuiApp& app, std::string& shown) {
    std::string title = window_title(app);
    if (title == shown) return;
    shown = std::move(title);
    SetWindowTextW(window, std::wstring(shown.begin(), shown.end()).c_str());
}

// Runs frames until the application lets the window close. A frame that looks exactly like the
// one on screen is not drawn again, unless the window was exposed or resized. A renderer that
// fails while the window is open ends drawing; the application is then asked to close and its
// frames go on undrawn until it may (a run in progress stops and cleans up first).
std::optional<std::string> run_frames(WindowRenderer& renderer, HWND window, WindowState& state,
                                      WindowFonts& fonts) {
    std::optional<std::string> failure;
    std::optional<std::uint64_t> on_screen;  // fingerprint of the frame last drawn
    MessagePump messages;
    ItemLogFile item_log;
    GuiApp& app = *state.app;
    std::string title = "Brindlecap";
    for (;;) {
        messages.wait_for_frame();
        if (!failure) {
            if (auto followed = follow_dpi(fonts, renderer, state); !followed) {
                failure = followed.error();
                request_close(app);
            }
        }
        renderer.new_frame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();
        state.in_frame = true;
        item_log.frame_started();
        const bool applied_events = update_frame(app);
        item_log.frame_drawn();
        state.in_frame = false;
        ImGui::Render();
        show_title(window, app, title);
        ImDrawData& data = *ImGui::GetDrawData();
        const std::uint64_t fingerprint = draw_fingerprint(data);
        const bool damaged = std::exchange(state.damaged, false);
        if (!failure && (damaged || on_screen != fingerprint)) {
            RECT client{};
            GetClientRect(window, &client);
            if (auto drawn = renderer.render(data, client.right - client.left, client.bottom - client.top);
                drawn) {
                on_screen = fingerprint;
            } else {
                failure = drawn.error();
                request_close(app);
            }
        }
        messages.frame_drawn(applied_events);
        if (should_close(app)) return failure;
    }
}

[[nodiscard]] std::expected<std::unique_ptr<WindowRenderer>, std::string> create_renderer(
    WindowsRenderer kind, HWND window) {
    return kind == WindowsRenderer::Direct3D11 ? create_direct3d11_renderer(window)
                                               : create_opengl_renderer(window);
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> run_window(WindowsRenderer kind) {
    WindowState state;
    auto window = create_main_window(state);
    if (!window) return std::unexpected(window.error());
    HWND handle = window->get();

    ToolkitContext toolkit;
    ImGui::GetIO().IniFilename = nullptr;  // the window keeps nothing between runs of the program
    WindowFonts fonts;
    fonts.build(state.dpi);
    Win32Backend input(handle);
    if (!input.started) return std::unexpected(std::string("cannot start the Win32 input backend"));
    auto renderer = create_renderer(kind, handle);
    if (!renderer) return std::unexpected(renderer.error());

    std::unique_ptr<GuiApp> app = create_gui_app();
    state.app = app.get();
    desktop::set_window_handle(handle);
    ShowWindow(handle, SW_SHOWNORMAL);
    std::optional<std::string> failure = run_frames(**renderer, handle, state, fonts);
    desktop::set_window_handle(nullptr);
    state.app = nullptr;
    destroy_gui_app(std::move(app));
    renderer->reset();
    if (failure) return std::unexpected(*failure);
    return {};
}

}  // namespace brindlecap
