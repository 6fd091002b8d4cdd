// On Windows the window is linked into the program: brindlecap.exe is one file, and the window's
// system libraries (Direct3D, OpenGL, the shell's dialogs) are Windows's own.

#include "main/window_launch.hpp"
#include "main/window_module.hpp"

namespace brindlecap {

int run_window_module() {
    return launch_window();
}

}  // namespace brindlecap
