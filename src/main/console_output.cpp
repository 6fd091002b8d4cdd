/*
 * Ignores SIGPIPE, so writing to a closed pipe returns an error instead of ending the process.
 */
#include "main/console_output.hpp"

#include <csignal>

namespace brindlecap {

void prepare_console_output() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace brindlecap
