#pragma once
// Console mode: one test on the main thread, interrupted by Ctrl-C.

#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/run_outcome.hpp"

namespace brindlecap {

// Decides the prefix style, installs the signal handling, shows the command line's `warnings`, runs
// the test and returns the exit status.
int run_console_mode(const Args& args, const std::vector<std::string>& warnings);

// The exit status of a console run: 0 completed (read the report for the verdict), 130
// interrupted, 1 failed or nothing tested, after printing the "Error: {}" line (not for invalid
// settings, which the run has already reported in full).
int exit_status(const RunOutcome& outcome);

}  // namespace brindlecap
