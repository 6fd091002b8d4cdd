#pragma once
// Console mode: one test on the main thread, interrupted by Ctrl-C.

#include "core/args.hpp"

namespace brindlecap {

// Decides the prefix style, installs the signal handling, runs the test and returns the exit status.
int run_console_mode(const Args& args);

}  // namespace brindlecap
