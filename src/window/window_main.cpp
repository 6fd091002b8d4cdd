#include "window/window_entry.hpp"

#include <exception>
#include <iostream>

#include <fmt/format.h>

#include "core/console_reporter.hpp"
#include "platform/error.hpp"
#include "window/window_attempts.hpp"

namespace brindlecap {

namespace {

int open_with_fallback(bool every_disk) {
    const auto [first, second] = window_attempts(every_disk);
    auto opened = first.open();
    if (opened) return 0;
    std::cerr << fmt::format("{} renderer failed: {}, trying OpenGL fallback...\n", first.renderer,
                             opened.error())
              << std::flush;
    opened = second.open();
    if (opened) return 0;
    print_error_line(Error::make(ErrorKind::Other, opened.error()).diagnostic());
    return 1;
}

}  // namespace

// The module's entry: no exception leaves it. The application has stopped its run and waited for
// the run's files to be removed on the way out (~GuiApp).
int window_main(bool every_disk) {
    try {
        return open_with_fallback(every_disk);
    } catch (const std::exception& e) {
        print_error_line(fmt::format("internal error in the window: {}", e.what()));
    } catch (...) {
        print_error_line("internal error in the window");
    }
    return 1;
}

}  // namespace brindlecap
