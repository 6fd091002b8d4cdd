#pragma once
// The window's entry: what the program calls in window mode. On Linux the window is a module of
// its own (brindlecap-window.so), which the program loads and enters by the symbol named here;
// on Windows it is linked into the program, which calls window_main directly.

namespace brindlecap {

// Runs the window until the user closes it: the GPU renderer first, OpenGL when it fails.
// Returns the process exit status (0 when closed, 1 when both renderers failed). `every_disk`:
// the program was started with --force, and the drop-down offers every disk but the system's.
int window_main(bool every_disk);

// The C symbol the window module exports for window_main, and its type.
inline constexpr const char* kWindowEntrySymbol = "brindlecap_window_main";
using WindowEntry = int (*)(bool every_disk);

}  // namespace brindlecap
