#pragma once
// The two services of the desktop that the application's defaults use, one file per system.

#include <string>

namespace brindlecap::desktop {

// Opens `url` in the user's default browser; a failure is silent.
void open_url(const std::string& url);

// Wakes the window's thread from its wait for input so that it draws the worker's events.
// Callable from any thread; does nothing when no window is open.
void wake_window();

#ifdef _WIN32
// The window the dialogs belong to and wake_window posts to (an HWND), set by the Windows shell
// when it has created it and cleared before it destroys it.
void set_window_handle(void* window);
void* window_handle();
#endif

}  // namespace brindlecap::desktop
