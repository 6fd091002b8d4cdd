#pragma once
// The Win32 window of the shell: its class, size limits, DPI, and the messages that are the
// application's close request (the close button, Ctrl-C in the console it was started from,
// the console closing, log-off and shutdown).

#include <windows.h>

#include <expected>
#include <memory>
#include <string>
#include <type_traits>

namespace brindlecap {

struct GuiApp;

// What the window procedure shares with the frame loop; lives as long as the window.
struct WindowState {
    GuiApp* app = nullptr;               // set while the application exists
    UINT dpi = USER_DEFAULT_SCREEN_DPI;  // the monitor's, updated on WM_DPICHANGED
    bool damaged = true;                 // exposed, resized or moved between monitors since the last frame
    bool in_frame = false;               // a modal dialog opened by the frame is pumping messages
};

struct WindowDeleter {
    void operator()(HWND window) const;
};
using WindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

// Creates the hidden "Brindlecap" window (800 x 600 client area at 96 DPI, scaled to the
// monitor's DPI), with the program's icon, for `state`. Error: what failed.
[[nodiscard]] std::expected<WindowHandle, std::string> create_main_window(WindowState& state);

}  // namespace brindlecap
