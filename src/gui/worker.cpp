#include "gui/worker.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>

#include "gui/gui_reporter.hpp"
#include "gui/icons.hpp"
#include "gui/item_probe.hpp"
#include "gui/theme.hpp"

namespace brindlecap {

namespace {

// The worker thread. Every path ends with a Done report, so the window never stays on Stop:
// the engine reports Done itself except for invalid settings, which it returns before a
// run begins, and an exception, which the engine cannot report at all.
void run_worker(Args args, EventSender sender, InterruptFlag interrupt, TestRunnerFn runner) {
    auto reporter = std::make_shared<GuiReporter>(std::move(sender));
    try {
        const RunOutcome outcome = runner(args, reporter, std::move(interrupt));
        if (outcome.error && outcome.error->kind() == ErrorKind::InvalidSettings) reporter->phase(Phase::Done);
    } catch (const std::exception& e) {
        reporter->error(fmt::format("Internal error: {}", e.what()));
        reporter->phase(Phase::Done);
    } catch (...) {
        reporter->error("Internal error: unknown exception");
        reporter->phase(Phase::Done);
    }
}

}  // namespace

Args make_run_args(const GuiApp& app) {
    Args args;
    args.file_path = app.file_path;
    args.size = app.size;
    args.safety_margin = app.safety_margin;
    args.skip_verify = app.mode == TestMode::WriteOnly;
    args.verify_only = app.mode == TestMode::VerifyOnly;
    args.quick = app.quick;
    // Write Only keeps its files for a later Verify Only, after the device was replugged.
    args.keep_files = app.mode == TestMode::WriteOnly;
    args.force = false;
    args.no_color = true;
    args.ascii_only = false;
    args.console = false;
    return args;
}

void start_run(GuiApp& app) {
    if (app.worker.joinable()) app.worker.join();
    // Whatever the previous run sent after its Done belongs to it, not to the new console.
    (void)app.event_rx.drain();

    app.operation.reset();
    app.global_percent = 0;
    clear_console(app);
    app.running = true;
    app.interrupt_flag->store(false);
    app.scroll_to_bottom = false;

    try {
        app.worker =
            std::thread(run_worker, make_run_args(app), app.event_tx, app.interrupt_flag, app.run_test);
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

void stop_run(GuiApp& app) {
    app.interrupt_flag->store(true);
}

void draw_run_control(GuiApp& app) {
    // One identity for both labels: the button keeps its place and its keyboard focus.
    const std::string label = app.running ? fmt::format("{} STOP###run", icons::kStop)
                                          : fmt::format("{} S T A R T###run", icons::kPlay);
    ImGui::PushStyleColor(ImGuiCol_Text, widget_text_colour());
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleColor();
    note_item("run");
    if (!clicked) return;
    if (app.running) {
        stop_run(app);
    } else {
        start_run(app);
    }
}

}  // namespace brindlecap
