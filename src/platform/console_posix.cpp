// The console on POSIX systems: a terminal or not, and a closed pipe that must not kill a run.

#include <unistd.h>

#include <csignal>

#include "platform/console.hpp"

namespace brindlecap::platform {

bool stdout_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

void prepare_console_output() {
    std::signal(SIGPIPE, SIG_IGN);
}

void attach_parent_console() {}

void ensure_console() {}

}  // namespace brindlecap::platform
