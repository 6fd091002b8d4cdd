#include <exception>
#include <iostream>
#include <vector>

#include <fmt/format.h>

#include "app/console_mode.hpp"
#include "app/options.hpp"
#include "app/probe_mode.hpp"
#include "app/window_mode.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"

namespace {

int run(int argc, char** argv) {
    const auto arguments = brindlecap::platform::command_line(argc, argv);
    std::vector<const char*> pointers;
    for (const auto& argument : arguments) pointers.push_back(argument.c_str());
    const auto command_line = brindlecap::parse_command_line(static_cast<int>(pointers.size()),
                                                             pointers.data(), std::cout, std::cerr);
    if (!command_line) return command_line.error();
    const auto& args = command_line->args;
    const bool probe = !args.probe_device.empty() || !args.probe_restore.empty();
    if (probe || args.console) brindlecap::platform::ensure_console();
    // The probe has no window of its own yet: it always runs in the console.
    if (probe) return brindlecap::run_probe_mode(args);
    if (args.console) return brindlecap::run_console_mode(args, command_line->warnings);
    return brindlecap::run_window_mode(args.force);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the first line: on Windows, the console the program was started from, if any.
    brindlecap::platform::attach_parent_console();
    // Before anything opens a file: a closed standard stream would hand its number to a test
    // file, and the log would be written into the test data.
    brindlecap::platform::ensure_standard_streams();
    // The run removes its own files before an exception reaches it; this is the last resort
    // for anything else, so that the process never aborts.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << fmt::format("Internal error: {}\n", e.what()) << std::flush;
    } catch (...) {
        std::cerr << "Internal error: unknown exception\n" << std::flush;
    }
    return 1;
}
