// The probe of a device the window may not open: run as administrator through pkexec, which asks
// the user for the rights the way the desktop does (polkit's agent), as this very program in the
// console with a report to read back. Never through a shell: the device's name is one argument.

#include "gui/probe_elevated.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/probe/probe_report.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"

namespace brindlecap {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";
// pkexec's own statuses: the user dismissed the dialog, or the rights were not given.
constexpr int kDismissed = 126;
constexpr int kNotAuthorized = 127;

// One line of the console probe's output, back into the window's log: its kind by its prefix,
// its progress ("[ 42%] Probing: ...") onto the operation bar.
void relay_line(std::string_view line, Reporter& reporter) {
    const auto after = [&](std::string_view prefix) { return line.substr(prefix.size()); };
    if (line.starts_with("[i] ")) {
        reporter.info(after("[i] "));
    } else if (line.starts_with("[!] ")) {
        reporter.warning(after("[!] "));
    } else if (line.starts_with("[X] ")) {
        reporter.error(after("[X] "));
    } else if (line.starts_with("[OK] ")) {
        reporter.success(after("[OK] "));
    } else if (line.size() > 7 && line.starts_with('[') && line.substr(4, 3) == "%] ") {
        unsigned percent = 0;
        for (const char c : line.substr(1, 3))
            if (c >= '0' && c <= '9') percent = percent * 10 + static_cast<unsigned>(c - '0');
        reporter.progress(percent, 100, line.substr(7));
    } else if (!line.starts_with(">>> ")) {  // the phase lines say what the window's bars show
        reporter.info(line);
    }
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::optional<fs::path> authorization_program() {
    if (::access(kPkexec, X_OK) != 0) return std::nullopt;
    return fs::path(kPkexec);
}

std::optional<ElevatedProbe> probe_as_administrator(const probe::ProbeSettings& settings,
                                                    const fs::path& pkexec, Reporter& reporter) {
    const auto program = platform::executable_path();
    const auto state = platform::local_state_directory();
    if (!program || !state) return std::nullopt;
    std::error_code ec;
    fs::create_directories(*state, ec);
    // In the user's own folder: root writes the report there, the user reads and removes it.
    const fs::path report = *state / fmt::format("probe-report-{}.json", ::getpid());
    fs::remove(report, ec);
    std::vector<std::string> argv{pkexec.string(),          program->string(), "--console",    "--probe",
                                  settings.device.string(), "--report",        report.string()};
    if (settings.force) argv.emplace_back("--force");
    reporter.info(
        fmt::format("Asking for administrator rights to probe {} (pkexec)", settings.device.string()));
    reporter.info(
        "Once it runs as administrator the probe cannot be stopped from the window: it gives back "
        "what it changed when it ends");
    // The report is the window's own business: its temporary name is not for the log.
    const std::string report_line = fmt::format("[i] Report written to {}", report.string());
    const auto ended = platform::run_child(argv, [&](std::string_view line) {
        if (line != report_line) relay_line(line, reporter);
    });
    const std::string document = read_whole(report);
    fs::remove(report, ec);
    if (!ended) {
        reporter.warning(fmt::format("pkexec could not be started: {}", ended.error().message()));
        return std::nullopt;
    }
    if (document.empty()) {
        const int status = ended->exit_status;
        reporter.warning(status == kDismissed       ? "The administrator rights were not given"
                         : status == kNotAuthorized ? "pkexec could not give the administrator rights"
                                                    : "The probe run as administrator left no report");
        return std::nullopt;
    }
    auto outcome = probe::outcome_from_report(document);
    if (!outcome) {
        reporter.warning(outcome.error().message());
        return std::nullopt;
    }
    outcome->finished_at = WallClock::now();  // for the banner: the report's times are not read
    return ElevatedProbe{.outcome = std::move(*outcome), .report = document};
}

}  // namespace brindlecap
