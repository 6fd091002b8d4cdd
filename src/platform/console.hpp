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

// Windows: brindlecap.exe is a window program, which the system starts without a console. Started
// from one (a command prompt, PowerShell, a terminal), it attaches to that console, so that Ctrl-C
// there reaches it and its lines appear there; a standard stream that the parent redirected (a
// pipe, a file) keeps going where it went. Started without a console (a double click), it gets
// none. Call first, before anything writes. POSIX: nothing to do.
void attach_parent_console();

// Windows: console mode and the probe asked for without a console and without redirected output
// (a shortcut that gives --console) open a console of their own, as a console program would get:
// its lines are seen, and closing it stops the run cleanly. POSIX: nothing to do.
void ensure_console();

}  // namespace brindlecap::platform
