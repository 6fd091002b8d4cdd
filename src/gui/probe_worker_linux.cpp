#include "gui/probe_worker.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/probe/probe_report.hpp"
#include "core/probe/probe_run.hpp"
#include "gui/gui_reporter.hpp"
#include "gui/probe_elevated.hpp"
#include "gui/worker_start.hpp"

namespace brindlecap {

namespace {

RunEnd run_end_of(probe::ProbeEnd end) {
    switch (end) {
        case probe::ProbeEnd::Completed:
            return RunEnd::Completed;
        case probe::ProbeEnd::Interrupted:
            return RunEnd::Interrupted;
        case probe::ProbeEnd::Failed:
        case probe::ProbeEnd::Refused:
            break;
    }
    return RunEnd::Failed;
}

// The device as the banner names it: its model and node, or the node alone.
std::string probed_device_label(const probe::ProbeSettings& settings, const probe::ProbeOutcome& outcome) {
    if (outcome.device && outcome.device->model && !outcome.device->model->empty())
        return fmt::format("{} ({})", *outcome.device->model, settings.device.string());
    return settings.device.string();
}

bool needs_rights(const probe::ProbeOutcome& outcome) {
    return outcome.end == probe::ProbeEnd::Refused && outcome.error &&
           outcome.error->kind() == ErrorKind::PermissionDenied;
}

// The worker of Probe (fast): the engine's probe, which restores what it changed however it
// ends (a stop included), then the banner the window shows. A device the window may not open is
// probed by this program as administrator when pkexec can ask for the rights.
void probe_worker(probe::ProbeSettings settings, const EventSender& sender, const StopFlag& stop,
                  std::shared_ptr<FinishedProbe> finished, const WakeFn& wake) {
    GuiReporter reporter(sender);
    events::RunEnded ended{.end = RunEnd::Failed};
    report_escaped_exceptions(reporter, [&] {
        probe::ProbeOutcome outcome = probe::run_probe(settings, reporter, stop);
        const auto pkexec = needs_rights(outcome) ? authorization_program() : std::nullopt;
        auto elevated = pkexec ? probe_as_administrator(settings, *pkexec, reporter) : std::nullopt;
        if (elevated) {
            outcome = std::move(elevated->outcome);  // its lines were relayed as it went
            finished->report = std::move(elevated->report);
        } else if (outcome.error && outcome.end != probe::ProbeEnd::Completed) {
            // A refusal or a failure before the first write ends without the engine's own lines.
            reporter.error(outcome.error->message());
        }
        ended.end = run_end_of(outcome.end);
        ended.error = outcome.error;
        ended.device = probed_device_label(settings, outcome);
        ended.finished_at = outcome.finished_at;
        ended.banner = probe_banner(outcome, ended.banner_id);
        finished->outcome = std::move(outcome);
    });
    finish_worker(sender, std::move(ended), wake);
}

}  // namespace

bool probe_available() {
    return true;
}

void start_probe(GuiApp& app) {
    if (app.running || app.probe_device.empty()) return;
    prepare_worker(app);
    app.probing = true;
    // One pass, no verification after it.
    app.picture.figures.start(app.clock ? app.clock() : FigureClock::now(), false);
    app.picture.destination = app.file_path;
    app.last_run.reset();
    app.last_probe = std::make_shared<FinishedProbe>(
        FinishedProbe{.settings = {.device = app.probe_device, .force = app.every_disk, .destructive = false},
                      .outcome = {},
                      .report = {}});
    spawn_worker(app, probe_worker, app.last_probe->settings, app.event_tx, app.stop_flag, app.last_probe,
                 app.wake_window);
}

std::optional<std::string> probe_report_document(const GuiApp& app) {
    if (!app.last_probe) return std::nullopt;
    const FinishedProbe& finished = *app.last_probe;
    if (!finished.report.empty()) return finished.report;
    if (!finished.outcome) return std::nullopt;
    const probe::ProbeOutcome& outcome = *finished.outcome;
    return probe::probe_report_json(finished.settings, {}, outcome, probe::probe_exit_status(outcome));
}

}  // namespace brindlecap
