// On Windows the window is linked into the program: brindlecap.exe is one file, and the window's
// system libraries (Direct3D, OpenGL, the shell's dialogs) are Windows's own. It is a window
// program (GUI subsystem): a double click opens the window and no console.

#include "app/window_mode.hpp"
#include "window/window_entry.hpp"

namespace brindlecap {

int run_window_mode(bool every_disk) {
    return window_main(every_disk);
}

}  // namespace brindlecap
