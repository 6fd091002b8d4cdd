#pragma once
// The window lives in a module of its own, loaded only when the window is asked for: the
// toolkit's libraries (GTK, SDL, Vulkan, OpenGL) would otherwise be mapped into every console
// run, adding about 11 MiB of resident memory and tens of milliseconds of start-up.

namespace brindlecap {

// The symbol the module exports: runs the window and returns the process exit status.
inline constexpr const char* kWindowEntrySymbol = "brindlecap_window_main";
using WindowEntry = int (*)();

// Loads the window module that sits beside the program and runs the window. When the module
// cannot be loaded, prints "Error: ..." on standard error and returns 1.
int run_window_module();

}  // namespace brindlecap
