#include "gui/report_saver.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <system_error>

#include "core/report_destination.hpp"
#include "core/report_json.hpp"
#include "gui/probe_worker.hpp"
#include "platform/files.hpp"

namespace brindlecap {

namespace {

// "Kingston DataTraveler" -> "Kingston-DataTraveler": a name part any filesystem takes.
std::string name_part(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) {
            out += c;
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// The top of what the run tested: its device's mount point, or else its folder.
std::filesystem::path tested_folder(const FinishedRun& run) {
    if (!run.outcome) return run.args.file_path.parent_path();
    const auto& target = run.outcome->target;
    if (target && target->mount) return target->mount->mount_point;
    if (target) return target->directory;
    return run.args.file_path.parent_path();
}

// The probe's report, written whole or not at all, as --report writes it; never on the disk probed.
void save_probe_report(GuiApp& app) {
    const auto document = probe_report_document(app);
    if (!document) return;  // the worker ended on an exception, already shown as an internal error
    const auto at = app.picture.finished_at.value_or(std::chrono::system_clock::now());
    const auto documents = app.documents_folder ? app.documents_folder() : std::filesystem::path();
    const auto path = app.pick_report_path(suggested_report_folder(documents, {}),
                                           suggested_report_name(app.picture.device, at));
    if (!path) return;
    if (auto written = platform::replace_file_atomically(*path, *document); !written) {
        apply_event(app, events::Error{fmt::format("Could not write the report to {}: {}", path->string(),
                                                   written.error().message())});
        return;
    }
    apply_event(app, events::Info{fmt::format("Report written to {}", path->string())});
}

}  // namespace

std::string suggested_report_name(const std::string& device, std::chrono::system_clock::time_point at) {
    const std::string part = name_part(device);
    const std::string date =
        fmt::format("{:%Y-%m-%d}", fmt::localtime(std::chrono::system_clock::to_time_t(at)));
    return part.empty() ? fmt::format("brindlecap-report-{}.json", date)
                        : fmt::format("brindlecap-report-{}-{}.json", part, date);
}

std::filesystem::path suggested_report_folder(const std::filesystem::path& documents,
                                              const std::filesystem::path& tested_folder) {
    // Never on the device under test: a report saved there goes with the device it accuses.
    const auto inside = [&](const std::filesystem::path& folder) {
        const auto rel = folder.lexically_relative(tested_folder);
        return !rel.empty() && *rel.begin() != "..";
    };
    if (!documents.empty() && !inside(documents)) return documents;
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path() : temporary;
}

bool can_save_report(const GuiApp& app) {
    return !app.running && (app.last_run != nullptr || app.last_probe != nullptr);
}

void save_report(GuiApp& app) {
    if (!can_save_report(app) || !app.pick_report_path) return;
    // The worker sets the outcome after its Done: joining it makes the outcome safe to read.
    if (app.worker.joinable()) app.worker.join();
    if (app.last_probe) {
        save_probe_report(app);
        return;
    }
    const FinishedRun& run = *app.last_run;
    if (!run.outcome) return;  // the worker ended on an exception, already shown as an internal error
    const auto at = app.picture.finished_at.value_or(run.outcome->finished_at);
    const auto tested = tested_folder(run);
    const auto documents = app.documents_folder ? app.documents_folder() : std::filesystem::path();
    const auto path = app.pick_report_path(suggested_report_folder(documents, tested),
                                           suggested_report_name(app.picture.device, at));
    if (!path) return;
    const std::string document = report_json(run.args, *run.outcome, exit_status_of(*run.outcome));
    // The same rules as --report: a device is written in place, a test file is never replaced.
    auto destination = check_report_destination(*path, run.args.file_path);
    Result<void> written = destination ? write_report_document(*destination, document, run.outcome->files)
                                       : Result<void>(std::unexpected(destination.error()));
    if (!written) {
        apply_event(app, events::Error{fmt::format("Could not write the report to {}: {}", path->string(),
                                                   written.error().message())});
        return;
    }
    apply_event(app, events::Info{fmt::format("Report written to {}", path->string())});
}

}  // namespace brindlecap
