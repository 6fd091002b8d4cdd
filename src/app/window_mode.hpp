#pragma once
// Window mode: the program's counterpart of console mode. On Linux the window lives in a module
// of its own, loaded only when the window is asked for: the toolkit's libraries (GTK, SDL,
// Vulkan, OpenGL) would otherwise be mapped into every console run, adding about 11 MiB of
// resident memory and tens of milliseconds of start-up.

namespace brindlecap {

// Opens the window and returns the process exit status when it closes. On Linux, when the
// module beside the program cannot be loaded, prints "Error: ..." on standard error and
// returns 1. `every_disk`: the program was started with --force (window_entry.hpp).
int run_window_mode(bool every_disk);

}  // namespace brindlecap
