// Console control events on Windows: Ctrl-C, Ctrl-Break, closing the console, log-off and
// shutdown, delivered by the system on a thread of its own for each event.

#include <windows.h>

#include <atomic>

#include "platform/signals.hpp"
#include "platform/windows_support.hpp"

namespace brindlecap::platform {

namespace {

// Set once, before the handler is registered, and never changed: the handler only reads it.
std::function<void()>* registered_callback = nullptr;

BOOL WINAPI on_console_control(DWORD event) {
    (*registered_callback)();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Close, log-off and shutdown end the process as soon as this returns. Waiting here gives
    // the run the time the system allows to stop and remove its files; the process ends when
    // the main thread is done.
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

[[nodiscard]] Result<void> install_interrupt_handler(std::function<void()> on_event) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return fail(ErrorKind::AlreadyExists, "a handler is already installed");
    registered_callback = new std::function<void()>(std::move(on_event));  // lives as long as the process
    if (!SetConsoleCtrlHandler(on_console_control, TRUE)) {
        const auto error = platform::windows::last_error();
        SetConsoleCtrlHandler(nullptr, FALSE);
        return error;
    }
    return {};
}

}  // namespace brindlecap::platform
