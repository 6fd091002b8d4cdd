#include "gui/report_saver.hpp"

#include <fmt/format.h>

#include "core/platform.hpp"
#include "core/run_report.hpp"

namespace brindlecap {

namespace {

constexpr const char* kSuggestedName = "brindlecap-report.json";

// The folder the test files went to, where a user keeps what belongs to the device.
std::filesystem::path suggested_folder(const Args& args) {
    const auto folder = args.file_path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

bool can_save_report(const GuiApp& app) {
    return !app.running && app.last_run != nullptr;
}

void save_report(GuiApp& app) {
    if (!can_save_report(app) || !app.pick_report_path) return;
    // The worker sets the outcome after its Done: joining it makes the outcome safe to read.
    if (app.worker.joinable()) app.worker.join();
    const FinishedRun& run = *app.last_run;
    if (!run.outcome) return;  // the worker ended on an exception, already shown as an internal error
    const auto path = app.pick_report_path(suggested_folder(run.args), kSuggestedName);
    if (!path) return;
    const std::string document = run_report_json(run.args, *run.outcome, exit_status_of(*run.outcome));
    if (auto written = platform::replace_file_atomically(*path, document); !written) {
        apply_event(app, events::Error{fmt::format("Could not write the report to {}: {}", path->string(),
                                                   written.error().message())});
        return;
    }
    apply_event(app, events::Info{fmt::format("Report written to {}", path->string())});
}

}  // namespace brindlecap
