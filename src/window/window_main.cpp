#include "window/window_entry.hpp"

#include <iostream>

#include <fmt/format.h>

#include "core/console_reporter.hpp"
#include "platform/error.hpp"
#include "window/frame_loop.hpp"

namespace brindlecap {

int window_main() {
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

}  // namespace brindlecap
