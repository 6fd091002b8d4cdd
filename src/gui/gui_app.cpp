#include "gui/gui_app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/cleanup.hpp"
#include "core/global_progress.hpp"
#include "core/run_driver.hpp"
#include "core/verdict_lines.hpp"
#include "gui/desktop.hpp"
#include "gui/folder_picker.hpp"
#include "gui/icons.hpp"

namespace brindlecap {

namespace {

template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

void append_line(GuiApp& app, const char* prefix, const std::string& text) {
    app.console_lines.push_back(fmt::format("{} {}", prefix, text));
}

// The worker's last word: the bars and the operation title say how the run ended.
void apply_run_end(GuiApp& app, events::RunEnded& ended) {
    // A removal's end changes nothing of the result on screen: its lines say how it went.
    if (std::exchange(app.removing, false)) return;
    RunPicture& picture = app.picture;
    picture.end = ended.end;
    picture.error = std::move(ended.error);
    picture.device = std::move(ended.device);
    picture.finished_at = ended.finished_at;
    if (ended.stats) picture.verdict = Verdict{*ended.stats, ended.claimed_bytes};
    picture.probe_banner = std::move(ended.banner);
    picture.banner_id = std::move(ended.banner_id);
    // A probe refused before it began reports no Done: its end is the worker's word.
    if (std::exchange(app.probing, false)) {
        if (app.running) picture.figures.phase(Phase::Done, app.clock());
        app.running = false;
    }
    const bool done = ended.stats || ended.end == RunEnd::Completed;
    if (done) app.global_percent = 100;
    // A run that stopped or failed before its first progress still says so.
    if (!app.operation && !done) app.operation.emplace();
    if (!app.operation) return;
    app.operation->title = end_word(ended.end, ended.stats.has_value());
    if (picture.verdict || picture.probe_banner) {
        app.operation->current = app.operation->total;
        app.operation->detail =
            picture.verdict ? verdict_banner_text(*picture.verdict).headline : picture.probe_banner->headline;
    }
}

}  // namespace

GuiApp::GuiApp(bool offer_every_disk)
    : every_disk(offer_every_disk),
      device_watch(offer_every_disk),
      pick_folder([](const std::filesystem::path& start) { return brindlecap::pick_folder(start); }),
      open_url([](const std::string& url) { desktop::open_url(url); }),
      drive_run([](const Args& args, const ReporterPtr& reporter, const StopFlag& stop) {
          return brindlecap::drive_run(args, reporter, stop);
      }),
      remove_files([](const std::filesystem::path& base, Reporter& reporter) {
          return cleanup_test_files(base, reporter);
      }),
      pick_report_path([](const std::filesystem::path& folder, const std::string& name) {
          return brindlecap::pick_save_path(folder, name);
      }),
      documents_folder([] { return brindlecap::documents_folder(); }),
      clock([] { return FigureClock::now(); }),
      wake_window([] { desktop::wake_window(); }) {}

GuiApp::~GuiApp() {
    if (!worker.joinable()) return;
    // Only the user's "Quit anyway" leaves a run to the process end, files and all. Any other way
    // out while a run goes on (an exception on its way out of the window) stops the run and
    // waits for it to remove its files; after its Done report a worker only returns.
    if (running && quit_anyway) {
        worker.detach();
        return;
    }
    if (running) stop_flag.request_stop();
    worker.join();
}

void apply_event(GuiApp& app, GuiEvent event) {
    std::visit(Overloaded{
                   [&](events::Info& e) { append_line(app, icons::kInfo, e.text); },
                   [&](events::Warning& e) { append_line(app, icons::kWarning, e.text); },
                   [&](events::Error& e) { append_line(app, icons::kError, e.text); },
                   [&](events::Success& e) { append_line(app, icons::kSuccess, e.text); },
                   [&](events::Progress& e) {
                       if (!app.operation) app.operation.emplace();
                       app.operation->current = e.current;
                       app.operation->total = e.total;
                       app.operation->detail = std::move(e.text);
                   },
                   [&](events::ProgressDone& e) {
                       if (!app.operation) return;
                       app.operation->current = app.operation->total;
                       app.operation->detail = std::move(e.text);
                   },
                   [&](events::Step& e) {
                       if (app.operation) app.operation->title = std::move(e.text);
                   },
                   [&](events::Phase& e) {
                       if (app.removing) {
                           if (e.phase == Phase::Done) app.running = false;
                           return;
                       }
                       app.picture.figures.phase(e.phase, app.clock());
                       app.phase = e.phase;
                       switch (e.phase) {
                           case Phase::Writing:
                               app.global_percent = 0;
                               app.running = true;
                               break;
                           case Phase::Verifying:
                               break;
                           case Phase::Done:
                               // The global bar keeps its value until the worker says how the
                               // run ended: full when done, as it was when stopped or failed.
                               app.running = false;
                               break;
                       }
                   },
                   [&](events::GlobalProgress& e) { app.global_percent = e.percent; },
                   [&](events::PhaseProgress& e) {
                       app.picture.figures.progress(e.done_bytes, e.total_bytes, e.at);
                       // The bar moves with the bytes, not only at each whole file; it never
                       // goes back on a value the engine reported.
                       // A probe has one pass: it fills the whole bar.
                       if (app.probing && e.total_bytes > 0) {
                           app.global_percent =
                               std::max(app.global_percent, static_cast<std::uint8_t>(std::min<std::uint64_t>(
                                                                e.done_bytes * 100 / e.total_bytes, 100)));
                       } else if (app.phase != Phase::Done) {
                           app.global_percent = std::max(
                               app.global_percent, global_percent_of(app.phase, e.done_bytes, e.total_bytes));
                       }
                   },
                   [&](events::RegionMap& e) { app.picture.map = std::move(e.map); },
                   [&](events::RunEnded& e) { apply_run_end(app, e); },
               },
               event);
}

const char* mode_label(RunMode mode) {
    switch (mode) {
        case RunMode::WriteAndVerify:
            return "Write & Verify";
        case RunMode::WriteOnly:
            return "Write Only";
        case RunMode::VerifyOnly:
            return "Verify Only";
    }
    return "?";
}

bool has_destination(const GuiApp& app) {
    return !app.file_path.empty();
}

void clear_console(GuiApp& app) {
    app.console_lines.clear();
    app.console_rows = ConsoleRows{};
}

float operation_fraction(const CurrentOperation& operation) {
    if (operation.total == 0) return 0.0f;
    return std::min(static_cast<float>(operation.current) / static_cast<float>(operation.total), 1.0f);
}

float global_fraction(std::uint8_t percent) {
    return std::min(static_cast<float>(percent) / 100.0f, 1.0f);
}

std::string global_text(std::uint8_t percent) {
    return fmt::format("{}%", percent);
}

std::string global_bar_text(const GuiApp& app) {
    if (app.picture.end && !app.running) {
        const std::string word = end_word(*app.picture.end, app.picture.verdict.has_value());
        if (word != "Done") return word;
    }
    return global_text(app.global_percent);
}

}  // namespace brindlecap
