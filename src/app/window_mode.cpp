#include "app/window_mode.hpp"

#include <fmt/format.h>

#include "core/console_reporter.hpp"
#include "platform/error.hpp"
#include "platform/module_loading.hpp"
#include "platform/process.hpp"
#include "window/window_entry.hpp"

namespace brindlecap {

namespace {

// Only the directory of the program itself is searched, never the library path or the
// working directory, so nothing in the environment can swap the code that runs.
[[nodiscard]] Result<WindowEntry> find_window_entry() {
    const auto program = platform::executable_path();
    if (!program) return std::unexpected(program.error());
    const auto module = program->parent_path() / BRINDLECAP_WINDOW_MODULE;
    const auto symbol = platform::load_library_symbol(module, kWindowEntrySymbol);
    if (!symbol) {
        return fail(ErrorKind::Other,
                    fmt::format("cannot load the window module: {}", symbol.error().message()));
    }
    return reinterpret_cast<WindowEntry>(*symbol);
}

}  // namespace

int run_window_mode(bool every_disk) {
    const auto entry = find_window_entry();
    if (!entry) {
        print_error_line(entry.error().diagnostic());
        return 1;
    }
    return (*entry)(every_disk);
}

}  // namespace brindlecap
