#include "window/window_messages_windows.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_win32.h>

#include "gui/app_frame.hpp"
#include "gui/desktop.hpp"
#include "gui/gui_app.hpp"
#include "gui/worker.hpp"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message, WPARAM w, LPARAM l);

namespace brindlecap {

namespace {

constexpr wchar_t kClassName[] = L"BrindlecapWindow";
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
// The smallest client size at which every row of the window still fits.
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// The icon's resource number in brindlecap.rc.
constexpr int kIconResource = 1;

UINT dpi_of(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    static const auto get_dpi = reinterpret_cast<GetDpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (get_dpi != nullptr) {
        if (const UINT dpi = get_dpi(window); dpi != 0) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// The outer size of a window whose client area is `width` x `height` at 96 DPI, at `dpi`.
SIZE outer_size(int width, int height, UINT dpi) {
    RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
              MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    AdjustWindowRectEx(&rect, kStyle, FALSE, 0);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Log-off or shutdown with a run in progress: the run is stopped and its files removed before
// the session may end. The worker's events are applied here, with no frame drawn, until the
// run has ended.
void finish_before_session_ends(GuiApp& app) {
    request_close(app);
    while (app.running) {
        for (auto& event : app.event_rx.drain()) apply_event(app, std::move(event));
        if (app.running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        state = static_cast<WindowState*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    }
    if (state != nullptr && state->app != nullptr && ImGui::GetCurrentContext() != nullptr &&
        ImGui_ImplWin32_WndProcHandler(window, message, w, l) != 0)
        return 1;
    switch (message) {
        case WM_GETMINMAXINFO: {
            const SIZE minimum =
                outer_size(kMinimumWidth, kMinimumHeight, state ? state->dpi : dpi_of(window));
            reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        case WM_SIZE:
        case WM_PAINT:
        case WM_DISPLAYCHANGE:
            if (state != nullptr) state->damaged = true;
            if (message == WM_PAINT) ValidateRect(window, nullptr);
            return message == WM_PAINT ? 0 : DefWindowProcW(window, message, w, l);
        case WM_DPICHANGED: {
            if (state != nullptr) state->dpi = HIWORD(w);
            const RECT* suggested = reinterpret_cast<RECT*>(l);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // The close button, Alt+F4, and what the console handler posts: the application
            // stops a run first and lets the window close when it may.
            if (state != nullptr && state->app != nullptr) request_close(*state->app);
            return 0;
        case WM_QUERYENDSESSION:
            if (state != nullptr && state->app != nullptr && state->app->running)
                ShutdownBlockReasonCreate(window, L"Stopping the test and removing its files");
            return TRUE;
        case WM_ENDSESSION:
            if (w != 0 && state != nullptr && state->app != nullptr) {
                if (state->in_frame) {
                    request_close(*state->app);
                } else {
                    finish_before_session_ends(*state->app);
                }
                ShutdownBlockReasonDestroy(window);
            }
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

// Set while a window is open; the console handler waits on it for close, log-off and shutdown.
HANDLE window_closed_event() {
    static HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return event;
}

// Ctrl-C or Ctrl-Break in the console the window was started from, that console closing, and
// log-off or shutdown as the console reports them: each closes the window as its close button
// does. For the last three the process ends when this returns, so it waits for the window to
// close (the system gives it a few seconds).
BOOL WINAPI on_console_control(DWORD event) {
    HWND window = static_cast<HWND>(desktop::window_handle());
    if (window == nullptr) return FALSE;
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    WaitForSingleObject(window_closed_event(), INFINITE);
    return TRUE;
}

bool register_class() {
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
        window_class.lpfnWndProc = window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kIconResource));
        window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        window_class.lpszClassName = kClassName;
        return RegisterClassExW(&window_class) != 0;
    }();
    return registered;
}

}  // namespace

void WindowDeleter::operator()(HWND window) const {
    DestroyWindow(window);
    SetEvent(window_closed_event());
}

[[nodiscard]] std::expected<WindowHandle, std::string> create_main_window(WindowState& state) {
    if (!register_class())
        return std::unexpected(fmt::format("cannot register the window class (error {})", GetLastError()));
    static const bool handler = SetConsoleCtrlHandler(on_console_control, TRUE) != 0;
    (void)handler;
    state.dpi = dpi_of(nullptr);
    const SIZE size = outer_size(kWindowWidth, kWindowHeight, state.dpi);
    HWND window = CreateWindowExW(0, kClassName, L"Brindlecap", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, size.cx,
                                  size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), &state);
    if (window == nullptr)
        return std::unexpected(fmt::format("cannot create the window (error {})", GetLastError()));
    state.dpi = dpi_of(window);
    ResetEvent(window_closed_event());
    return WindowHandle(window);
}

}  // namespace brindlecap
