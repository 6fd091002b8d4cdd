#pragma once
// The window's application record and the pure rules that change it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/args.hpp"
#include "core/probe/probe_types.hpp"
#include "core/reporter.hpp"
#include "core/run_mode.hpp"
#include "core/run_outcome.hpp"
#include "core/safety_margin.hpp"
#include "core/stop_flag.hpp"
#include "gui/device_watch.hpp"
#include "gui/event_channel.hpp"
#include "gui/gui_event.hpp"
#include "gui/run_picture.hpp"
#include "platform/error.hpp"

namespace brindlecap {

// The mode's name, as the "Mode" menu shows it: "Write & Verify", "Write Only", "Verify Only".
const char* mode_label(RunMode mode);

// The operation in progress, as last reported by the engine.
struct CurrentOperation {
    std::string title{"Test running..."};
    std::string detail;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
};

// The console lines cut to the width of the console area, so that only the rows on screen
// are drawn. Rebuilt when the width or the font changes, extended as lines arrive.
struct ConsoleRows {
    struct Row {
        std::uint32_t line = 0;   // index in GuiApp::console_lines
        std::uint32_t begin = 0;  // byte range of the row within that line
        std::uint32_t end = 0;
    };
    std::vector<Row> rows;
    std::size_t lines_done = 0;  // console lines already cut into rows
    float width = -1.0f;
    float font_size = 0.0f;
    const void* font = nullptr;
};

// How the window reaches the outside world; tests replace these so that no dialog opens, no
// browser starts, and a run can be observed.
using FolderPickerFn =
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& start)>;
using UrlOpenerFn = std::function<void(const std::string& url)>;
using RunDriverFn = std::function<RunOutcome(const Args&, ReporterPtr, StopFlag)>;
// Asks where to save the run's report, suggesting a folder and a name; nothing when cancelled.
using SavePathFn = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder,
                                                                      const std::string& name)>;
// Removes the test file set found next to a base path, reporting each step; fails as the
// engine's cleanup does.
using FileRemoverFn = std::function<Result<void>(const std::filesystem::path& base, Reporter&)>;
// The time the figures are read at; tests set it.
using FigureClockFn = std::function<FigureTime()>;
// Called by a worker once it has sent its last event, from the worker's thread, so that the
// window draws the end at once instead of at its next idle tick.
using WakeFn = std::function<void()>;

// The settings and outcome of the last run started from the window, for File > Save report.
// The worker sets the outcome as its last act; the window reads it only after joining it.
struct FinishedRun {
    Args args;
    std::optional<RunOutcome> outcome;
};

// The settings and outcome of the last probe started from the window, for File > Save report,
// under the same rule as FinishedRun.
struct FinishedProbe {
    probe::ProbeSettings settings;
    std::optional<probe::ProbeOutcome> outcome;
    std::string report;  // the report of a probe run as administrator (pkexec), as it wrote it
};

// Everything the window knows. Only the window's thread touches it; the worker shares nothing
// with it but its run's stop flag and a sending half of the event channel.
struct GuiApp {
    // `offer_every_disk`: the window was started with --force (`every_disk`).
    explicit GuiApp(bool offer_every_disk = false);
    // Stops a worker still in its run and joins it once it has removed its files; joins one that
    // has reported the end of its run. Only after the user's "Quit anyway" is a running worker
    // detached, left to the process end (a joinable std::thread must never be destroyed).
    ~GuiApp();
    GuiApp(const GuiApp&) = delete;
    GuiApp& operator=(const GuiApp&) = delete;

    EventReceiver event_rx;
    EventSender event_tx = event_rx.make_sender();

    // Settings, edited in the window and copied into each run at Start. No destination until
    // the user chooses one: a default path would fill whatever disk the program started on.
    std::filesystem::path file_path;
    std::string size{"MAX"};
    double safety_margin = kDefaultSafetyMargin;
    bool quick = false;
    RunMode mode = RunMode::WriteAndVerify;  // as chosen in the "Mode" menu
    // The block device of the entry chosen in the drop-down, for Probe (fast); empty when none
    // was chosen or the destination came from the folder dialog.
    std::filesystem::path probe_device;
    // Started with --force: the drop-down also offers disks that are neither removable nor on
    // USB or MMC (never the system's), and the probe takes them.
    bool every_disk = false;

    // The current or last run, as learnt from its events.
    std::vector<std::string> console_lines;
    std::optional<CurrentOperation> operation;
    std::uint8_t global_percent = 0;
    Phase phase = Phase::Writing;  // the engine's phase, as last reported
    bool running = false;
    bool removing = false;  // the run is File > Remove test files: the last result stays shown
    bool probing = false;   // the run is a probe of `probe_device`
    // The console view follows the last line until the user scrolls it away (wheel, scroll bar,
    // keys), and again once the user brings it back to the end. Layout changes keep it as it is.
    bool console_following = true;
    RunPicture picture;  // figures, speed graph, device map, verdict and end

    StopFlag stop_flag;                         // the current run's; each run or removal gets a new one
    std::thread worker;                         // not joinable: no worker yet
    std::shared_ptr<FinishedRun> last_run;      // empty before the first run and after a removal
    std::shared_ptr<FinishedProbe> last_probe;  // the last probe, when it came after the last run

    DeviceWatch device_watch;  // the removable devices offered as destinations

    bool show_about = false;
    bool theme_applied = false;
    int close_requests = 0;     // how often the user asked to close the window
    bool confirm_quit = false;  // asking whether to quit and leave a stopping run's files
    bool quit_anyway = false;   // the user chose to quit before the cleanup ended
    ConsoleRows console_rows;

    FolderPickerFn pick_folder;                               // the native dialog unless replaced
    UrlOpenerFn open_url;                                     // the default browser unless replaced
    RunDriverFn drive_run;                                    // the engine unless replaced
    FileRemoverFn remove_files;                               // the engine's cleanup unless replaced
    SavePathFn pick_report_path;                              // the native save dialog unless replaced
    std::function<std::filesystem::path()> documents_folder;  // the user's, unless replaced
    FigureClockFn clock;                                      // the steady clock unless replaced
    WakeFn wake_window;  // the shell's wake-up (desktop.hpp) unless replaced
};

// Applies one event to the state: console lines with their prefixes, the current operation,
// the phase and the global progress.
void apply_event(GuiApp& app, GuiEvent event);

// True once a destination was chosen: Start is offered only then.
bool has_destination(const GuiApp& app);

// Empties the console, dropping its cut rows too.
void clear_console(GuiApp& app);

// The operation bar's fill: current / total, 0 when total is 0, at most 1.
float operation_fraction(const CurrentOperation& operation);
// The global bar's fill: percent / 100, at most 1.
float global_fraction(std::uint8_t percent);
// The global bar's text, such as "42%".
std::string global_text(std::uint8_t percent);
// The global bar's text for the state: the percentage, or "Stopped" or "Failed" once a run
// ended that way (the bar then keeps the value it had).
std::string global_bar_text(const GuiApp& app);

}  // namespace brindlecap
