#pragma once
// Console control events. On Linux: SIGINT (Ctrl-C), SIGQUIT (Ctrl-\), SIGHUP (terminal closed)
// and SIGTERM (log-off, shutdown), taken on a thread of their own; on Windows the console
// control events (signals_windows.cpp).

#include <functional>

#include "platform/error.hpp"

namespace brindlecap::platform {

// Blocks the four signals in the calling thread, which every thread started later inherits, and
// starts a detached thread that waits for them with sigwait and runs `on_event` once per signal.
// Call it before any other thread exists. The signals then no longer end the process.
// Fails with ErrorKind::AlreadyExists when a handler is already installed, or with the system
// error when the signals cannot be blocked or the thread cannot start.
[[nodiscard]] Result<void> install_interrupt_handler(std::function<void()> on_event);

}  // namespace brindlecap::platform
