#pragma once
// The console the program writes its lines to. Implemented in console_posix.cpp and
// console_windows.cpp.

namespace brindlecap::platform {

// Whether standard output is a terminal.
bool stdout_is_terminal();

// What console mode sets up on the process's output before the first line. Linux: a closed pipe
// on standard output must not kill the run before it removes its files, so SIGPIPE is ignored
// and a failed write is only a failed write. Windows: the console shows the UTF-8 lines as UTF-8
// (its output code page, given back when the process ends).
void prepare_console_output();

}  // namespace brindlecap::platform
