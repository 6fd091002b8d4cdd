#include "window/window_attempts.hpp"

#include <windows.h>

#include "window/window_shell_windows.hpp"

namespace brindlecap {

// The drop-down offers no disks on Windows, where the probe is not available: --force changes
// nothing there.
std::array<WindowAttempt, 2> window_attempts(bool /*every_disk*/) {
    // The device list asks every drive letter about its volume: an empty card reader must give
    // an error, not the system's "insert a disk" box. The mode is the process's, for both.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    return {WindowAttempt{"Direct3D 11", [] { return run_window(WindowsRenderer::Direct3D11); }},
            WindowAttempt{"OpenGL", [] { return run_window(WindowsRenderer::OpenGL); }}};
}

}  // namespace brindlecap
