// The window on Windows: Direct3D 11 first, OpenGL when it fails, as on Linux.

#include <windows.h>

#include <exception>
#include <iostream>

#include <fmt/format.h>

#include "core/console_reporter.hpp"
#include "platform/error.hpp"
#include "window/window_entry.hpp"
#include "window/window_shell_windows.hpp"

namespace brindlecap {

namespace {

int open_with_fallback() {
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

}  // namespace

// The module's entry: no exception leaves it. The application has stopped its run and waited for
// the run's files to be removed on the way out (~GuiApp).
int window_main() {
    try {
        return open_with_fallback();
    } catch (const std::exception& e) {
        print_error_line(fmt::format("internal error in the window: {}", e.what()));
    } catch (...) {
        print_error_line("internal error in the window");
    }
    return 1;
}

}  // namespace brindlecap
