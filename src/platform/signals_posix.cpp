/*
 * Turns termination signals into plain calls of a callback: the signals are blocked first, so they
 * stay pending until a dedicated thread collects them with sigwait, and the callback runs as
 * ordinary thread code, free of the limits on signal handlers.
 */
#include "platform/signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace brindlecap::platform {

namespace {

sigset_t console_control_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaddset(&set, signal);
    return set;
}

[[noreturn]] void wait_for_signals(sigset_t set, const std::function<void()>& on_event) {
    for (;;) {
        int received = 0;
        if (sigwait(&set, &received) == 0) on_event();
    }
}

}  // namespace

[[nodiscard]] Result<void> install_interrupt_handler(std::function<void()> on_event) {
    static std::atomic<bool> installed{false};
    // exchange sets and tests the flag in one step, so of two concurrent callers only one goes on.
    if (installed.exchange(true)) return fail(ErrorKind::AlreadyExists, "a handler is already installed");

    const sigset_t set = console_control_signals();
    sigset_t previous;
    if (const int rc = pthread_sigmask(SIG_BLOCK, &set, &previous); rc != 0) {
        installed = false;
        return fail_errno(rc);
    }
    try {
        // Detached: it waits until the process ends and must not keep it from ending.
        std::thread(wait_for_signals, set, std::move(on_event)).detach();
    } catch (const std::system_error& e) {
        // With no thread to collect them, blocked signals would stay pending, so the caller's
        // earlier mask comes back.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        installed = false;
        return fail_errno(e.code().value());
    }
    return {};
}

}  // namespace brindlecap::platform
