/*
 * Carries out one probe or one journal write-back and turns its outcome into an exit status and,
 * when a report path is given, a JSON report. The interrupt handler is installed before either
 * starts and holds its own copy of the StopFlag that the probe receives. Errors go to the console
 * before the report is attempted, so a failed report cannot hide them.
 */
#include "app/probe_mode.hpp"

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/console_reporter.hpp"
#include "core/probe/probe_report.hpp"
#include "core/probe/probe_restore.hpp"
#include "core/probe/probe_run.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"

namespace brindlecap {

namespace {

// The interrupt is only a request: the probe stops at its next block and still restores.
void on_interrupt(const StopFlag& stop) {
    // The request comes before the lock, so a thread holding the console mutex cannot delay the
    // stop.
    stop.request_stop();
    std::lock_guard lock(console_output_mutex());
    std::cout << "\nInterrupt signal received, stopping and restoring...\n" << std::flush;
    // Resets the stream's error state, so a failed write here does not silence later output.
    std::cout.clear();
}

bool write_report(const Args& args, const probe::ProbeSettings& settings, const probe::ProbeOutcome& outcome,
                  int status, Reporter& reporter) {
    const auto written = platform::replace_file_atomically(
        args.report_path, probe::probe_report_json(settings, args.probe_restore, outcome, status));
    if (!written) {
        reporter.error(fmt::format("Could not write the report to {}: {}", args.report_path.string(),
                                   written.error().message()));
        return false;
    }
    reporter.info(fmt::format("Report written to {}", args.report_path.string()));
    return true;
}

}  // namespace

int run_probe_mode(const Args& args) {
    platform::prepare_console_output();
    auto reporter = std::make_shared<ConsoleReporter>(false, std::cout, std::cerr);
    const StopFlag stop;
    auto installed = platform::install_interrupt_handler([stop] { on_interrupt(stop); });
    if (!installed) {
        std::cerr << fmt::format("Error setting Ctrl-C handler: {}\n", installed.error().message())
                  << std::flush;
        return 1;
    }
    const probe::ProbeSettings settings{
        .device = args.probe_device, .force = args.force, .destructive = args.destructive};
    // Only the probe receives the stop flag; a write-back from the journal is called without it.
    const auto outcome = args.probe_restore.empty()
                             ? probe::run_probe(settings, *reporter, stop)
                             : probe::restore_from_journal(args.probe_restore, *reporter);
    int status = probe::probe_exit_status(outcome);
    if (outcome.error) print_error_line(outcome.error->message());
    // A failed report write overrides the probe's status: an interrupted run's 130 becomes 1.
    if (!args.report_path.empty() && !write_report(args, settings, outcome, status, *reporter)) status = 1;
    return status;
}

}  // namespace brindlecap
