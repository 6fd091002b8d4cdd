#include "main/console_mode.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/console_reporter.hpp"
#include "core/platform.hpp"
#include "core/run_driver.hpp"
#include "core/utf8.hpp"
#include "main/console_output.hpp"
#include "main/interrupt_handler.hpp"

namespace brindlecap {

namespace {

// A variable whose value is not valid UTF-8 counts as unset.
std::optional<std::string> text_variable(const char* name) {
    auto value = platform::environment(name);
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

bool terminal_wants_emoji() {
    if (auto term = text_variable("TERM")) {
        if (term->find("xterm") != std::string::npos || term->find("vt100") != std::string::npos) return true;
    }
    if (auto session = text_variable("WT_SESSION"); session && !session->empty()) return true;
    auto conemu = text_variable("ConEmuANSI");
    return conemu && *conemu == "ON";
}

bool decide_use_emoji(const Args& args) {
    if (args.ascii_only || args.no_color) return false;
    if (!platform::stdout_is_terminal()) return false;
    return terminal_wants_emoji();
}

// Runs on the signal thread: raise the flag, then tell the user, in one piece between the
// reporter's lines.
void on_console_control_event(const InterruptFlag& interrupt) {
    interrupt->store(true, std::memory_order_relaxed);
    std::lock_guard lock(console_output_mutex());
    std::cout << "\nInterrupt signal received, stopping...\n" << std::flush;
    std::cout.clear();  // a failed write (a closed pipe) must not leave the stream failed for later lines
}

[[noreturn]] void abort_without_handler(const Error& error) {
    std::cerr << fmt::format("Error setting Ctrl-C handler: {}\n", error.message()) << std::flush;
    std::abort();
}

}  // namespace

int exit_status(const RunOutcome& outcome) {
    switch (outcome.end) {
        case RunEnd::Completed: return 0;
        case RunEnd::Interrupted: return 130;
        case RunEnd::Failed:
        case RunEnd::NothingTested: break;
    }
    // Settings errors were reported in full by the run itself.
    if (outcome.error && outcome.error->kind() != ErrorKind::InvalidSettings) {
        std::cerr << fmt::format("Error: {}\n", outcome.error->diagnostic()) << std::flush;
    }
    return 1;
}

int run_console_mode(const Args& args) {
    prepare_console_output();
    // The reporter flushes every line that matters; the run's progress after each block read
    // then leaves in batches, on a terminal too, instead of one system call a line.
    std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 16);
    auto reporter = std::make_shared<ConsoleReporter>(decide_use_emoji(args), std::cout, std::cerr);
    auto interrupt = std::make_shared<std::atomic<bool>>(false);
    auto installed = install_interrupt_handler([interrupt] { on_console_control_event(interrupt); });
    if (!installed) abort_without_handler(installed.error());

    return exit_status(run_test(args, reporter, interrupt));
}

}  // namespace brindlecap
