#pragma once
// Another program run to its end with its output read line by line: for the window's probe
// through pkexec. POSIX only (child_process_posix.cpp).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace brindlecap::platform {

struct ChildEnd {
    int exit_status = -1;  // -1 when a signal ended it
    int signal = 0;        // the signal that ended it, 0 when it exited
};

// Runs the program at the absolute path `argv[0]` with the arguments that follow, never through
// a shell and never searched on the PATH, with standard input on /dev/null and its standard
// output and error on one pipe. Calls `on_line` for each line it prints (a line ends at '\n' or
// '\r', which carries progress; empty lines are left out) and waits for it to end. Fails when it
// cannot be started.
[[nodiscard]] Result<ChildEnd> run_child(const std::vector<std::string>& argv,
                                         const std::function<void(std::string_view)>& on_line);

}  // namespace brindlecap::platform
