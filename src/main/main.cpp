/*
 * Parses the command line, then runs console mode or the window; without settings, the parser's
 * error value becomes the exit status.
 */
#include <iostream>

#include "main/console_mode.hpp"
#include "main/options.hpp"
#include "main/window_module.hpp"

int main(int argc, char** argv) {
    auto args = brindlecap::parse_command_line(argc, argv, std::cout, std::cerr);
    if (!args) return args.error();
    if (args->console) return brindlecap::run_console_mode(*args);
    return brindlecap::run_window_module();
}
