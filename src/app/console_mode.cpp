#include "app/console_mode.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/options.hpp"
#include "core/console_reporter.hpp"
#include "core/probe_files.hpp"
#include "core/report_destination.hpp"
#include "core/report_json.hpp"
#include "core/run_driver.hpp"
#include "core/utf8.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"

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
void on_console_control_event(const StopFlag& stop) {
    stop.request_stop();
    std::lock_guard lock(console_output_mutex());
    std::cout << "\nInterrupt signal received, stopping...\n" << std::flush;
    std::cout.clear();  // a failed write (a closed pipe) must not leave the stream failed for later lines
}

void report_not_written(const Args& args, const Error& error, Reporter& reporter) {
    reporter.error(
        fmt::format("Could not write the report to {}: {}", args.report_path.string(), error.message()));
}

// Writes the run's report and says so, or says why it could not; false in that case.
bool write_report(const Args& args, const ReportDestination& destination, const RunOutcome& outcome,
                  Reporter& reporter) {
    const std::string shown = args.report_path.string();
    Result<void> written;
    try {
        written = write_report_document(destination, report_json(args, outcome, exit_status_of(outcome)),
                                        outcome.files);
    } catch (const std::exception& e) {
        written = fail(ErrorKind::Other, e.what());
    }
    if (!written) {
        report_not_written(args, written.error(), reporter);
        return false;
    }
    reporter.info(fmt::format("Report written to {}", shown));
    return true;
}

[[noreturn]] void abort_without_handler(const Error& error) {
    std::cerr << fmt::format("Error setting Ctrl-C handler: {}\n", error.message()) << std::flush;
    std::abort();
}

}  // namespace

int exit_status(const RunOutcome& outcome) {
    const int status = exit_status_of(outcome);
    // Settings errors were reported in full by the run itself.
    if (status == 1 && outcome.error && outcome.error->kind() != ErrorKind::InvalidSettings) {
        print_error_line(outcome.error->diagnostic());
    }
    return status;
}

int run_console_mode(const Args& args, const std::vector<std::string>& warnings) {
    platform::prepare_console_output();
    // The reporter flushes every line that matters; the run's progress after each block read
    // then leaves in batches, on a terminal too, instead of one system call a line.
    std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 16);
    // A log file gets a progress line only when its whole percentage changes.
    const auto progress_lines = platform::stdout_is_terminal()
                                    ? ConsoleReporter::ProgressLines::All
                                    : ConsoleReporter::ProgressLines::OnPercentChange;
    auto reporter =
        std::make_shared<ConsoleReporter>(decide_use_emoji(args), std::cout, std::cerr, progress_lines);
    const StopFlag stop;
    auto installed = platform::install_interrupt_handler([stop] { on_console_control_event(stop); });
    if (!installed) abort_without_handler(installed.error());

    // The report is written as the run reports its end, so that its line comes before Done; a run
    // refused by its settings reports no Done and gets its report afterwards.
    std::optional<bool> report_written;
    BeforeDoneFn before_done;
    std::optional<ReportDestination> destination;
    if (!args.report_path.empty()) {
        // Before the run: a report that cannot be written must not cost hours of testing first.
        auto checked = check_report_destination(args.report_path, test_base_of(args.file_path));
        if (!checked) {
            report_not_written(args, checked.error(), *reporter);
            return 1;
        }
        destination = *checked;
        before_done = [&](const RunOutcome& outcome) {
            report_written = write_report(args, *destination, outcome, *reporter);
        };
    }
    for (const auto& warning : warnings) reporter->warning(warning);
    const RunOutcome outcome = drive_run(args, reporter, stop, before_done);
    if (destination && !report_written) report_written = write_report(args, *destination, outcome, *reporter);
    const int status = exit_status(outcome);
    // A report that was asked for and is missing fails the run, after the run's own error line.
    return report_written == false ? 1 : status;
}

}  // namespace brindlecap
