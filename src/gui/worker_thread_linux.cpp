/*
 * Blocks SIGINT and SIGTERM on the constructing thread; destruction must happen on that same
 * thread, since the mask is per thread.
 */
#include <pthread.h>

#include <csignal>

#include "gui/worker_thread.hpp"

namespace brindlecap {

static_assert(sizeof(sigset_t) <= 128);

CloseSignalsBlocked::CloseSignalsBlocked() {
    sigset_t close_signals;
    sigemptyset(&close_signals);
    sigaddset(&close_signals, SIGINT);
    sigaddset(&close_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &close_signals, reinterpret_cast<sigset_t*>(previous_));
}

CloseSignalsBlocked::~CloseSignalsBlocked() {
    // Restoring the whole mask, not unblocking, keeps signals blocked that were blocked before.
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(previous_), nullptr);
}

}  // namespace brindlecap
