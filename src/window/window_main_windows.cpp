// The window on Windows: Direct3D 11 first, OpenGL when it fails, as on Linux.

#include <windows.h>

#include <iostream>

#include <fmt/format.h>

#include "core/console_reporter.hpp"
#include "platform/error.hpp"
#include "window/window_entry.hpp"
#include "window/window_shell_windows.hpp"

namespace brindlecap {

int window_main() {
    // The device list asks every drive letter about its volume: an empty card reader must give
    // an error, not the system's "insert a disk" box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    auto first = run_window(WindowsRenderer::Direct3D11);
    if (first) return 0;
    std::cerr << fmt::format("Direct3D 11 renderer failed: {}, trying OpenGL fallback...\n", first.error())
              << std::flush;

    // A fresh window and a fresh application: nothing of the first attempt is kept.
    auto second = run_window(WindowsRenderer::OpenGL);
    if (second) return 0;
    print_error_line(Error::make(ErrorKind::Other, second.error()).diagnostic());
    return 1;
}

}  // namespace brindlecap
