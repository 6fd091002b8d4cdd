#include "gui/worker.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <utility>

#include "core/free_space.hpp"
#include "gui/gui_reporter.hpp"
#include "gui/worker_start.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

// What the device announces: the size of the filesystem that holds the destination. Asked
// before the run, while the device is surely there.
std::optional<std::uint64_t> claimed_capacity(const std::filesystem::path& file_path) {
    const auto space = platform::filesystem_space(target_directory_of(file_path));
    if (!space) return std::nullopt;
    return space->total;
}

// The worker of Start. The engine reports Done itself except for invalid settings, which it
// returns before a run begins.
void run_worker(Args args, const EventSender& sender, const StopFlag& stop, RunDriverFn runner,
                std::shared_ptr<FinishedRun> finished, const WakeFn& wake) {
    auto reporter = std::make_shared<GuiReporter>(sender);
    events::RunEnded ended{.end = RunEnd::Failed, .claimed_bytes = claimed_capacity(args.file_path)};
    report_escaped_exceptions(*reporter, [&] {
        RunOutcome outcome = runner(args, reporter, stop);
        if (outcome.error && outcome.error->kind() == ErrorKind::InvalidSettings)
            reporter->phase(Phase::Done);
        ended.end = outcome.end;
        ended.stats = outcome.stats;
        ended.error = outcome.error;
        ended.device = device_label(outcome.target, args.file_path);
        ended.finished_at = outcome.finished_at;
        finished->outcome = std::move(outcome);
    });
    finish_worker(sender, std::move(ended), wake);
}

// The worker of File > Remove test files. The cleanup reports its own lines but not Done.
void removal_worker(std::filesystem::path base, const EventSender& sender, FileRemoverFn remove,
                    const WakeFn& wake) {
    GuiReporter reporter(sender);
    events::RunEnded ended{.end = RunEnd::Failed};
    report_escaped_exceptions(reporter, [&] {
        if (auto removed = remove(base, reporter); !removed) {
            reporter.warning(fmt::format("Cleanup failed: {}", removed.error().message()));
            ended.error = removed.error();
        } else {
            ended.end = RunEnd::Completed;
        }
        reporter.phase(Phase::Done);
    });
    finish_worker(sender, std::move(ended), wake);
}

}  // namespace

// What every worker start does first: waits for the previous worker, discards its late events,
// resets the display and marks the window as running.
void prepare_worker(GuiApp& app) {
    if (app.worker.joinable()) app.worker.join();
    // Whatever the previous run sent after its Done belongs to it, not to the new console.
    (void)app.event_rx.drain();

    app.operation.reset();
    app.picture = RunPicture{};
    app.picture.figures.start(app.clock ? app.clock() : FigureClock::now(),
                              app.mode == RunMode::WriteAndVerify);
    app.global_percent = 0;
    app.phase = Phase::Writing;
    clear_console(app);
    app.running = true;
    app.removing = false;
    app.probing = false;
    app.stop_flag = StopFlag{};
    app.console_following = true;  // a new console starts at its end
}

// A worker's last acts: how the run ended, then a nudge so the window shows it at once.
void finish_worker(const EventSender& sender, events::RunEnded ended, const WakeFn& wake) {
    sender.send(std::move(ended));
    if (wake) wake();
}

Args make_run_args(const GuiApp& app) {
    Args args;
    args.file_path = app.file_path;
    args.size = app.size;
    args.safety_margin = app.safety_margin;
    args.mode = app.mode;
    args.quick = app.quick;
    // Write Only keeps its files for a later Verify Only, after the device was replugged.
    args.keep_files = app.mode == RunMode::WriteOnly;
    args.force = false;
    args.no_color = true;
    args.ascii_only = false;
    args.console = false;
    return args;
}

void start_run(GuiApp& app) {
    // Without a chosen destination a run would write wherever the program was started.
    if (!has_destination(app)) return;
    prepare_worker(app);
    app.picture.destination = app.file_path;
    app.last_probe.reset();
    app.last_run = std::make_shared<FinishedRun>(FinishedRun{.args = make_run_args(app), .outcome = {}});
    spawn_worker(app, run_worker, app.last_run->args, app.event_tx, app.stop_flag, app.drive_run,
                 app.last_run, app.wake_window);
}

void start_removal(GuiApp& app) {
    // Files removed from under a run would fail it; the menu entry is disabled meanwhile too.
    if (app.running || !has_destination(app)) return;
    // The last result stays: its banner, map, log and report. The removal's lines follow the log.
    if (app.worker.joinable()) app.worker.join();
    (void)app.event_rx.drain();
    app.running = true;
    app.removing = true;
    app.stop_flag = StopFlag{};
    app.console_following = true;
    spawn_worker(app, removal_worker, app.file_path, app.event_tx, app.remove_files, app.wake_window);
}

void stop_run(GuiApp& app) {
    app.stop_flag.request_stop();
}

}  // namespace brindlecap
