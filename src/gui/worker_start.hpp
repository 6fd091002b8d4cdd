#pragma once
// What every worker of the window shares: how it starts, how it ends, and how an exception
// that escapes the engine still ends the run on screen.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/reporter.hpp"
#include "gui/gui_app.hpp"
#include "gui/worker_thread.hpp"

namespace brindlecap {

// Every worker body runs under this, so the window never stays on Stop: an exception, which
// the engine cannot report, becomes the error line and then Done.
template <typename Body>
void report_escaped_exceptions(Reporter& reporter, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        reporter.error(fmt::format("Internal error: {}", e.what()));
        reporter.phase(Phase::Done);
    } catch (...) {
        reporter.error("Internal error: unknown exception");
        reporter.phase(Phase::Done);
    }
}

// Waits for the previous worker, discards its late events, resets the display and marks the
// window as running.
void prepare_worker(GuiApp& app);

// Sends how the run ended, then nudges the window so that it shows it at once.
void finish_worker(const EventSender& sender, events::RunEnded ended, const WakeFn& wake);

// Starts the worker with the window's close signals kept off it (worker_thread.hpp).
template <typename... WorkerArgs>
void spawn_worker(GuiApp& app, WorkerArgs&&... worker_args) {
    const CloseSignalsBlocked blocked;  // a new thread inherits the mask
    try {
        app.worker = std::thread(std::forward<WorkerArgs>(worker_args)...);
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace brindlecap
