#include "window/window_entry.hpp"

#include <exception>
#include <iostream>

#include <fmt/format.h>

#include "core/console_reporter.hpp"
#include "platform/error.hpp"
#include "window/frame_loop.hpp"

namespace brindlecap {

namespace {

int open_with_fallback() {
    auto first = run_window(RendererKind::Vulkan);
    if (first) return 0;
    std::cerr << fmt::format("Vulkan renderer failed: {}, trying OpenGL fallback...\n", first.error())
              << std::flush;

    // A fresh window and a fresh application: nothing of the first attempt is kept.
    auto second = run_window(RendererKind::OpenGL);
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
