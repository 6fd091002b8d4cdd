// The window drawn in headless ImGui frames: controls are found where the last frame drew
// them and clicked with the simulated pointer.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/run_driver.hpp"
#include "core/version.hpp"
#include "gui/console_view.hpp"
#include "gui/fonts.hpp"
#include "gui/gui_reporter.hpp"
#include "gui/views.hpp"
#include "gui/worker.hpp"
#include "gui_test_support.hpp"
#include "support/no_pause.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

using testing::HeadlessUi;
using testing::TempDir;

bool has_line(const GuiApp& app, const std::string& line) {
    return std::find(app.console_lines.begin(), app.console_lines.end(), line) != app.console_lines.end();
}

// The engine, counted, with the settings of every run it was given.
struct CountedEngine {
    std::mutex mutex;
    std::vector<Args> runs;

    static RunDriverFn wrap(const std::shared_ptr<CountedEngine>& engine) {
        return [engine](const Args& args, ReporterPtr reporter, StopFlag interrupt) {
            {
                std::lock_guard lock(engine->mutex);
                engine->runs.push_back(args);
            }
            return drive_run(args, std::move(reporter), std::move(interrupt), {}, testing::no_pause);
        };
    }
    std::vector<Args> taken() {
        std::lock_guard lock(mutex);
        return runs;
    }
};

class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() {
        app.pick_folder = [](const std::filesystem::path&) -> std::optional<std::filesystem::path> {
            ADD_FAILURE() << "no dialog expected";
            return std::nullopt;
        };
        app.open_url = [](const std::string&) { ADD_FAILURE() << "no browser expected"; };
        ui.frame(app);
    }

    HeadlessUi ui;
    GuiApp app;
};

TEST_F(MainWindowTest, FirstFrameAppliesTheThemeAndShowsNoOperation) {
    EXPECT_TRUE(app.theme_applied);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowRounding, 6.0f);
    const ImVec4 panel = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_FLOAT_EQ(panel.x * 255.0f, 248.0f);
    EXPECT_TRUE(ui.drawn("no_operation"));
    EXPECT_FALSE(ui.drawn("operation_bar"));
    EXPECT_FALSE(ui.drawn("about:window"));
}

TEST_F(MainWindowTest, AllQueuedEventsAreAppliedBeforeTheFrameIsDrawn) {
    GuiReporter reporter(app.event_tx);
    for (int i = 0; i < 20; ++i) reporter.info(std::to_string(i));
    reporter.progress(3, 4, "w");
    EXPECT_TRUE(ui.frame(app));
    ASSERT_EQ(app.console_lines.size(), 20u);
    EXPECT_EQ(app.console_lines.front(), "\u2139\uFE0F 0");
    EXPECT_EQ(app.console_lines.back(), "\u2139\uFE0F 19");
    EXPECT_TRUE(ui.drawn("operation_bar"));
    EXPECT_FALSE(ui.drawn("no_operation"));
    EXPECT_FALSE(ui.frame(app));  // nothing new
}

// One click on Start starts one run of the real engine, in a temporary directory, with the
// window's settings and the mode chosen in the menu.
TEST_F(MainWindowTest, StartRunsTheEngineOnceWithTheWindowSettings) {
    TempDir dir;
    auto engine = std::make_shared<CountedEngine>();
    app.drive_run = CountedEngine::wrap(engine);
    app.file_path = dir / "testfile.dat";
    app.size = "1M";

    ui.click(app, "menu:Mode");
    ui.click(app, "mode:Write Only");
    EXPECT_EQ(app.mode, RunMode::WriteOnly);
    ui.click(app, "file_path");  // closes the menu

    ui.click(app, "run");
    ASSERT_TRUE(ui.wait_until_idle(app));
    app.worker.join();
    ui.frame(app);  // the closing line follows the Done report
    const auto runs = engine->taken();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].file_path, dir / "testfile.dat");
    EXPECT_EQ(runs[0].size, "1M");
    EXPECT_EQ(runs[0].mode, RunMode::WriteOnly);
    EXPECT_TRUE(runs[0].keep_files);
    EXPECT_TRUE(has_line(app, "\u2705 Write phase completed"));
    EXPECT_FALSE(has_line(app, "\u2139\uFE0F Starting verification and fraud analysis..."));
    EXPECT_TRUE(has_line(app, "\u2705 Test completed successfully"));
    // Write Only leaves its set for a later Verify Only.
    EXPECT_EQ(std::filesystem::file_size(dir / "testfile_1.dat"), 1024u * 1024u);
}

TEST_F(MainWindowTest, StopButtonSetsTheFlagAndStartComesBackWithDone) {
    app.drive_run = [](const Args&, ReporterPtr reporter, StopFlag interrupt) -> RunOutcome {
        reporter->phase(Phase::Writing);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!interrupt.stop_requested() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reporter->global_progress(30);
        reporter->phase(Phase::Done);
        RunOutcome outcome;
        outcome.end = RunEnd::Interrupted;
        return outcome;
    };
    app.file_path = testing::kChosenDestination;
    ui.click(app, "run");
    ASSERT_TRUE(app.running);
    EXPECT_FALSE(app.stop_flag.stop_requested());

    ui.click(app, "run");
    EXPECT_TRUE(app.stop_flag.stop_requested());
    ASSERT_TRUE(ui.wait_until_ended(app));
    // The bar keeps where the run stopped, and says so.
    EXPECT_EQ(app.global_percent, 30);
    EXPECT_EQ(global_bar_text(app), "Stopped");
    EXPECT_EQ(app.operation->title, "Stopped");
}

TEST_F(MainWindowTest, InvalidSizeLeavesTheWindowUsable) {
    TempDir dir;
    auto engine = std::make_shared<CountedEngine>();
    app.drive_run = CountedEngine::wrap(engine);
    app.file_path = dir / "testfile.dat";
    app.size = "abc";
    ui.click(app, "run");
    ASSERT_TRUE(ui.wait_until_idle(app));
    EXPECT_EQ(engine->taken().size(), 1u);
    EXPECT_TRUE(has_line(app, "\u274C Invalid size format: abc"));
    EXPECT_TRUE(has_line(app, "\u274C Valid formats: 4G, 2M, 1T or MAX"));

    ui.click(app, "run");  // Start again
    ASSERT_TRUE(ui.wait_until_idle(app));
    EXPECT_EQ(engine->taken().size(), 2u);
}

// A choice closes the menu, so the next click on Start starts the run; the mode is shown
// beside Start.
TEST_F(MainWindowTest, ModeMenuClosesOnAChoiceAndStartWorksAtOnce) {
    auto engine = std::make_shared<std::atomic<int>>(0);
    app.drive_run = [engine](const Args&, ReporterPtr reporter, StopFlag) -> RunOutcome {
        ++*engine;
        reporter->phase(Phase::Writing);
        reporter->phase(Phase::Done);
        return {};
    };
    app.file_path = testing::kChosenDestination;
    for (const char* label : {"Verify Only", "Write Only", "Write & Verify"}) {
        SCOPED_TRACE(label);
        ui.click(app, "menu:Mode");
        ASSERT_TRUE(ui.drawn(std::string("mode:") + label));
        ui.click(app, std::string("mode:") + label);
        EXPECT_STREQ(mode_label(app.mode), label);
        EXPECT_FALSE(ui.drawn("mode:Write & Verify"));  // the menu closed
        EXPECT_NE(ui.text(app).find(fmt::format("Mode: {}", label)), std::string::npos);

        const int before = engine->load();
        ui.click(app, "run");
        ASSERT_TRUE(ui.wait_until_idle(app));
        EXPECT_EQ(engine->load(), before + 1);
    }
}

TEST_F(MainWindowTest, MarginIsHeldBetweenOneAndHundred) {
    struct Case {
        const char* typed;
        double stored;
    };
    for (const auto& c : {Case{"150", 100.0}, Case{"0", 1.0}, Case{"42.5", 42.5}, Case{"-7", 1.0}}) {
        SCOPED_TRACE(c.typed);
        app.safety_margin = 98.0;
        const ItemRect r = ui.rect("margin");
        ImGui::GetIO().KeyCtrl = true;  // Ctrl+click types a value
        ui.click_at(app, r.centre_x(), r.centre_y());
        ImGui::GetIO().KeyCtrl = false;
        ui.type(app, c.typed);
        ui.click(app, "file_path");  // leave the field
        EXPECT_DOUBLE_EQ(app.safety_margin, c.stored);
    }
}

TEST_F(MainWindowTest, DraggingTheMarginPastItsEndsStopsAtTheBounds) {
    const ItemRect r = ui.rect("margin");
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(r.centre_x(), r.centre_y());
    ui.frame(app);
    io.MouseDown[0] = true;
    ui.frame(app);
    io.MousePos = ImVec2(r.max_x + 300.0f, r.centre_y());
    ui.frame(app);
    EXPECT_DOUBLE_EQ(app.safety_margin, 100.0);
    io.MousePos = ImVec2(r.min_x - 300.0f, r.centre_y());
    ui.frame(app);
    EXPECT_DOUBLE_EQ(app.safety_margin, 1.0);
    io.MouseDown[0] = false;
    ui.frame(app);
}

TEST_F(MainWindowTest, SizeFieldAndQuickBox) {
    app.size.clear();
    ui.click(app, "size");
    ui.type(app, "4G");
    EXPECT_EQ(app.size, "4G");
    ui.click(app, "quick");
    EXPECT_TRUE(app.quick);
    ui.click(app, "quick");
    EXPECT_FALSE(app.quick);
}

TEST_F(MainWindowTest, FolderButtonReplacesThePathAndCancelKeepsIt) {
    std::vector<std::filesystem::path> starts;
    std::optional<std::filesystem::path> answer = "/media/usb";
    app.pick_folder = [&](const std::filesystem::path& start) {
        starts.push_back(start);
        return answer;
    };
    ui.click(app, "folder");
    EXPECT_EQ(app.file_path, std::filesystem::path("/media/usb/testfile.dat"));
    answer = "/media/card";
    ui.click(app, "folder");
    EXPECT_EQ(app.file_path, std::filesystem::path("/media/card/testfile.dat"));
    answer.reset();
    ui.click(app, "folder");
    EXPECT_EQ(app.file_path, std::filesystem::path("/media/card/testfile.dat"));
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], std::filesystem::path());  // no destination yet: the dialog's own choice
    EXPECT_EQ(starts[1], std::filesystem::path("/media/usb"));
}

TEST_F(MainWindowTest, AboutOpensFromItsMenuAndClosesWithItsButton) {
    ui.click(app, "menu:About");
    ui.click(app, "about:open");
    EXPECT_TRUE(app.show_about);
    EXPECT_FALSE(ui.drawn("about:open"));  // the menu closed
    ASSERT_TRUE(ui.drawn("about:window"));

    // The collapse arrow folds the window but keeps it shown.
    const float pad = ImGui::GetStyle().FramePadding.x;
    const float button = ImGui::GetFontSize();
    ItemRect title = ui.rect("about:window");
    ui.click_at(app, title.min_x + pad + button / 2, title.centre_y());
    EXPECT_TRUE(app.show_about);
    EXPECT_TRUE(ImGui::FindWindowByName("About")->Collapsed);
    ui.click_at(app, title.min_x + pad + button / 2, title.centre_y());
    EXPECT_FALSE(ImGui::FindWindowByName("About")->Collapsed);

    title = ui.rect("about:window");
    ui.click_at(app, title.max_x - pad - button / 2, title.centre_y());
    EXPECT_FALSE(app.show_about);
    EXPECT_FALSE(ui.drawn("about:window"));

    ui.click(app, "menu:About");
    ui.click(app, "about:open");
    EXPECT_TRUE(ui.drawn("about:window"));
}

// The text the About window draws in one frame, as ImGui's log copies it to the clipboard.
std::string about_window_text(GuiApp& app) {
    ImGui::NewFrame();
    ImGui::LogToClipboard();
    draw_about_window(app);
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
    ImGui::Render();
    return ImGui::GetClipboardText();
}

TEST_F(MainWindowTest, AboutShowsTheProgramsVersion) {
    app.show_about = true;
    ui.frame(app);
    const std::string text = about_window_text(app);
    EXPECT_NE(text.find(fmt::format("Brindlecap\nVersion {}\nBrindlecap contributors\n", kVersion)),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Version 2.0"), std::string::npos) << text;
}

TEST_F(MainWindowTest, LinkOpensTheWebAddress) {
    std::vector<std::string> opened;
    app.open_url = [&](const std::string& url) { opened.push_back(url); };
    app.show_about = true;
    ui.frame(app);
    ui.click(app, "about:link");
    const ItemRect link = ui.rect("about:link");
    ui.click_at(app, link.centre_x(), link.centre_y(), ImGuiMouseButton_Middle);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://brindlecap.example", "https://brindlecap.example"}));
}

TEST_F(MainWindowTest, FileExitAsksToClose) {
    ui.click(app, "menu:File");
    ui.click(app, "file:Exit");
    EXPECT_TRUE(should_close(app));
}

// Blocks until the run is stopped (or a minute has passed), then ends it as the engine does.
RunOutcome run_until_stopped(const Args&, ReporterPtr reporter, StopFlag interrupt) {
    reporter->phase(Phase::Writing);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!interrupt.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reporter->phase(Phase::Done);
    return {};
}

TEST_F(MainWindowTest, RemoveTestFilesIsDisabledDuringARun) {
    auto removals = std::make_shared<std::atomic<int>>(0);
    app.remove_files = [removals](const std::filesystem::path&, Reporter&) -> Result<void> {
        ++*removals;
        return {};
    };
    app.drive_run = run_until_stopped;
    app.file_path = testing::kChosenDestination;
    ui.click(app, "run");
    ASSERT_TRUE(app.running);
    ui.click(app, "menu:File");
    ui.click(app, "file:Remove test files");
    EXPECT_TRUE(ui.drawn("file:Exit"));  // a disabled entry leaves the menu open
    EXPECT_EQ(removals->load(), 0);

    stop_run(app);
    ASSERT_TRUE(ui.wait_until_idle(app));
    ui.click(app, "file:Remove test files");
    ASSERT_TRUE(ui.wait_until_idle(app));
    EXPECT_EQ(removals->load(), 1);
}

// The whole life of a kept set with the real engine: Write Only leaves it, Verify Only finds
// it, File > Remove test files deletes it.
TEST_F(MainWindowTest, WriteOnlyFilesStayForVerifyOnlyUntilRemoved) {
    TempDir dir;
    app.file_path = dir / "testfile.dat";
    app.size = "1M";
    app.mode = RunMode::WriteOnly;
    ui.click(app, "run");
    ASSERT_TRUE(ui.wait_until_idle(app));
    EXPECT_TRUE(std::filesystem::exists(dir / "testfile_1.dat"));

    app.mode = RunMode::VerifyOnly;
    ui.click(app, "run");
    ASSERT_TRUE(ui.wait_until_idle(app));
    EXPECT_TRUE(has_line(app, "\u2139\uFE0F Found 1 file(s) to verify"));

    ui.click(app, "menu:File");
    ui.click(app, "file:Remove test files");
    EXPECT_FALSE(ui.drawn("file:Exit"));  // the menu closed
    ASSERT_TRUE(ui.wait_until_idle(app));
    EXPECT_TRUE(has_line(app, "\u2705 1 file(s) deleted"));
    EXPECT_TRUE(has_line(app, "\u2139\uFE0F Found 1 file(s) to verify"));  // the last run's log stays
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

ImGuiWindow* console_window() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).find("console_scroll") != std::string_view::npos) return window;
    }
    return nullptr;
}

bool at_end(const ImGuiWindow* console) {
    return console->ScrollMax.y > 0.0f && console->Scroll.y >= console->ScrollMax.y - 0.5f;
}

// The console keeps its last line in view until the user scrolls away, whatever the layout
// does: a verdict banner appearing shortens it without unpinning it.
TEST_F(MainWindowTest, ConsoleFollowsTheLastLineUntilTheUserScrollsAway) {
    GuiReporter reporter(app.event_tx);
    for (int i = 0; i < 200; ++i) reporter.info("line " + std::to_string(i));
    ui.frame(app);
    ui.frame(app);  // the scroll asked for in one frame is applied in the next
    ImGuiWindow* console = console_window();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(at_end(console));

    // The end of a run: the banner and the map take height from the console in one frame.
    VerificationStats fraud;
    fraud.total_blocks = 768;
    fraud.fraud_level = FraudLevel::TotalFraud;
    app.picture.verdict = Verdict{.stats = fraud};
    app.picture.map = RegionMap(48 * 16, 100);
    reporter.info("Report written to /tmp/x.json");
    const float height_before = console->Size.y;
    ui.frame(app);
    ui.frame(app);
    EXPECT_LT(console->Size.y, height_before);
    EXPECT_TRUE(app.console_following);
    EXPECT_TRUE(at_end(console));

    // The user turns the wheel over the console to read earlier lines: the view stays there.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(console->Pos.x + 20, console->Pos.y + 20);
    ui.frame(app);
    io.MouseWheel = 3.0f;
    ui.frame(app);
    io.MouseWheel = 0.0f;
    const float read_at = console->Scroll.y;
    EXPECT_FALSE(app.console_following);
    EXPECT_LT(read_at, console->ScrollMax.y);
    reporter.warning("one more");
    app.picture.verdict.reset();  // and a layout change
    ui.frame(app);
    ui.frame(app);
    EXPECT_FLOAT_EQ(console->Scroll.y, read_at);

    // End (the console has the keyboard after a click) brings it back, and it follows again.
    ui.click_at(app, console->Pos.x + 20, console->Pos.y + 20);
    io.KeyMap[ImGuiKey_End] = ImGuiKey_End;  // as a backend maps its keys
    io.KeysDown[ImGuiKey_End] = true;
    ui.frame(app);
    io.KeysDown[ImGuiKey_End] = false;
    ui.frame(app);
    EXPECT_TRUE(app.console_following);
    reporter.warning("and another");
    ui.frame(app);
    ui.frame(app);
    EXPECT_TRUE(at_end(console));
}

// The log goes to the clipboard from File > "Copy log" and from the console's own menu.
TEST_F(MainWindowTest, CopyLogPutsTheConsoleOnTheClipboard) {
    GuiReporter reporter(app.event_tx);
    reporter.info("Target filesystem: ext4");
    reporter.success("Test completed successfully");
    ui.frame(app);
    const std::string expected = "\u2139\uFE0F Target filesystem: ext4\n\u2705 Test completed successfully\n";

    ImGui::SetClipboardText("");
    ui.click(app, "menu:File");
    ui.click(app, "file:Copy log");
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), expected);
    EXPECT_FALSE(ui.drawn("file:Exit"));  // the menu closed

    ImGui::SetClipboardText("");
    const ItemRect area = ui.rect("console");
    ui.click_at(app, area.centre_x(), area.centre_y(), ImGuiMouseButton_Right);
    ui.click(app, "console:Copy log");
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), expected);
}

// Frames until the device list has been read once with `devices` as the answer.
void offer_devices(HeadlessUi& ui, GuiApp& app, std::vector<RemovableDevice> devices) {
    auto taken = std::make_shared<std::atomic<bool>>(false);
    app.device_watch = DeviceWatch([devices, taken] {
        taken->store(true);
        return devices;
    });
    ASSERT_TRUE(testing::pump_until([&] { ui.frame(app); },
                                    [&] { return taken->load() && !app.device_watch.reading(); }));
    ui.frame(app);
}

// The drop-down beside the folder button lists the removable devices; choosing one puts the
// destination inside its mount point, and the drop-down then shows it.
TEST_F(MainWindowTest, DeviceDropDownSetsTheDestinationInsideTheMountPoint) {
    offer_devices(ui, app,
                  {{"/media/card", "mmcblk0 32.0 GB, 31.9 GB free, /media/card", "/dev/mmcblk0"},
                   {"/media/usb", "SanDisk Cruzer Blade 64.0 GB, 58.2 GB free, /media/usb", "/dev/sdb"}});
    EXPECT_TRUE(ui.drawn("folder"));  // the folder button stays
    EXPECT_NE(ui.text(app).find("Choose a device"), std::string::npos);
    ui.click(app, "device");
    ASSERT_TRUE(ui.drawn("device:/media/card"));
    ui.click(app, "device:/media/usb");
    EXPECT_EQ(app.file_path, std::filesystem::path("/media/usb/testfile.dat"));
    EXPECT_FALSE(ui.drawn("device:/media/card"));  // the drop-down closed
    const std::string text = ui.text(app);
    EXPECT_NE(text.find("SanDisk Cruzer Blade 64.0 GB, 58.2 GB free, /media/usb"), std::string::npos) << text;
    EXPECT_EQ(text.find("Choose the device first"), std::string::npos) << text;
}

TEST_F(MainWindowTest, DeviceDropDownSaysWhenNoDeviceIsMounted) {
    offer_devices(ui, app, {});
    EXPECT_NE(ui.text(app).find("No removable device mounted"), std::string::npos);
    ui.click(app, "device");
    EXPECT_TRUE(ui.drawn("device:none"));
    EXPECT_TRUE(app.file_path.empty());
}

TEST_F(MainWindowTest, DeviceDropDownIsLockedDuringARun) {
    offer_devices(ui, app, {{"/media/usb", "USB stick, /media/usb", "/dev/sdb"}});
    app.drive_run = run_until_stopped;
    app.file_path = testing::kChosenDestination;
    ui.click(app, "run");
    ASSERT_TRUE(app.running);
    ui.click(app, "device");
    EXPECT_FALSE(ui.drawn("device:/media/usb"));
    stop_run(app);
    ASSERT_TRUE(ui.wait_until_idle(app));
}

// Start is offered only once a destination was chosen; until then it says why.
TEST_F(MainWindowTest, StartIsDisabledUntilADestinationIsChosen) {
    auto engine = std::make_shared<std::atomic<int>>(0);
    app.drive_run = [engine](const Args&, ReporterPtr reporter, StopFlag) -> RunOutcome {
        ++*engine;
        reporter->phase(Phase::Done);
        return {};
    };
    std::string text = ui.text(app);
    EXPECT_NE(text.find("Choose the device first"), std::string::npos) << text;
    EXPECT_NE(text.find("No destination chosen"), std::string::npos) << text;
    ui.click(app, "run");
    EXPECT_FALSE(app.running);
    EXPECT_FALSE(app.worker.joinable());
    EXPECT_EQ(engine->load(), 0);

    app.pick_folder = [](const std::filesystem::path&) -> std::optional<std::filesystem::path> {
        return "/media/usb";
    };
    ui.click(app, "folder");
    text = ui.text(app);
    EXPECT_EQ(text.find("Choose the device first"), std::string::npos) << text;
    EXPECT_NE(text.find("/media/usb/testfile.dat"), std::string::npos) << text;
    ui.click(app, "run");
    ASSERT_TRUE(ui.wait_until_idle(app));
    EXPECT_EQ(engine->load(), 1);
}

// During a run the settings cannot change and the folder dialog cannot open.
TEST_F(MainWindowTest, SettingsAreLockedDuringARun) {
    app.drive_run = run_until_stopped;
    app.file_path = testing::kChosenDestination;
    app.size = "1G";
    ui.click(app, "run");
    ASSERT_TRUE(app.running);

    ui.click(app, "folder");  // the fixture fails the test if the dialog opens
    ui.click(app, "quick");
    ui.click(app, "size");
    ui.type(app, "9");
    ui.click(app, "menu:Mode");
    ui.click(app, "mode:Verify Only");
    ui.click(app, "file_path");  // a disabled entry leaves the menu open: close it
    const ItemRect margin = ui.rect("margin");
    ui.click_at(app, margin.min_x + 2.0f, margin.centre_y());
    EXPECT_EQ(app.file_path, std::filesystem::path(testing::kChosenDestination));
    EXPECT_FALSE(app.quick);
    EXPECT_EQ(app.size, "1G");
    EXPECT_EQ(app.mode, RunMode::WriteAndVerify);
    EXPECT_DOUBLE_EQ(app.safety_margin, 98.0);

    stop_run(app);
    ASSERT_TRUE(ui.wait_until_idle(app));
    ui.click(app, "quick");  // unlocked again
    EXPECT_TRUE(app.quick);
}

// Closing during a run shows that the files are being removed; closing again asks, and only
// "Quit anyway" leaves without the cleanup.
TEST_F(MainWindowTest, SecondCloseDuringTheStopAsksBeforeLeavingFiles) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    app.drive_run = [release, finished](const Args&, ReporterPtr r, StopFlag) -> RunOutcome {
        r->phase(Phase::Writing);
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r->phase(Phase::Done);
        finished->store(true);
        return {};
    };
    app.file_path = testing::kChosenDestination;
    ui.click(app, "run");
    EXPECT_EQ(ui.text(app).find("Stopping: removing test files"), std::string::npos);

    request_close(app);
    EXPECT_TRUE(app.stop_flag.stop_requested());
    EXPECT_NE(ui.text(app).find("Stopping: removing test files\u2026"), std::string::npos);
    EXPECT_FALSE(ui.drawn("quit:window"));

    request_close(app);
    ui.frame(app);
    EXPECT_TRUE(ui.drawn("quit:window"));
    const std::string asked = ui.text_of(app, draw_quit_confirmation);
    EXPECT_NE(asked.find("Test files are still being removed. Quit anyway and leave them on the device?"),
              std::string::npos)
        << asked;
    ui.frame(app);
    ui.click(app, "quit:wait");
    EXPECT_FALSE(ui.drawn("quit:window"));
    EXPECT_FALSE(should_close(app));

    request_close(app);
    ui.frame(app);
    ui.click(app, "quit:anyway");
    EXPECT_TRUE(should_close(app));

    release->store(true);
    ASSERT_TRUE(testing::pump_until([] {}, [&] { return finished->load(); }));
    ASSERT_TRUE(ui.wait_until_idle(app));
}

// The console takes the height the rows above leave, down to the panel's margin, at any size.
TEST_F(MainWindowTest, ConsoleTakesTheRemainingHeight) {
    for (const ImVec2 size : {ImVec2(800, 600), ImVec2(640, 480), ImVec2(1920, 1080)}) {
        SCOPED_TRACE(size.y);
        ImGui::GetIO().DisplaySize = size;
        ui.frame(app);
        ui.frame(app);
        const ItemRect console = ui.rect("console");
        EXPECT_FLOAT_EQ(console.max_y, size.y - ImGui::GetStyle().WindowPadding.y);
        EXPECT_FLOAT_EQ(console.max_x, size.x - ImGui::GetStyle().WindowPadding.x);
        EXPECT_GT(console.max_y - console.min_y, 150.0f);
    }
}

// Tens of thousands of lines cost only the rows in view.
TEST_F(MainWindowTest, ConsoleDrawsOnlyTheVisibleRows) {
    GuiReporter reporter(app.event_tx);
    const std::string text(60, 'x');
    for (int i = 0; i < 20000; ++i) reporter.info(text);
    ui.frame(app);
    ui.frame(app);
    ImGuiWindow* console = console_window();
    ASSERT_NE(console, nullptr);
    // Every glyph is one quad of 4 vertices: all lines would be about 20000 * 60 * 4.
    EXPECT_LT(console->DrawList->VtxBuffer.Size, 40 * 62 * 4);
    EXPECT_GT(console->DrawList->VtxBuffer.Size, 4 * 62 * 4);
}

// The heading is drawn in its own font, rasterised at its size, not the text font scaled up.
TEST(HeadingTest, ConsoleHeadingUsesTheHeadingFont) {
    HeadlessUi ui;
    ASSERT_EQ(build_fonts(*ImGui::GetIO().Fonts, 15.0f).find("atlas"), std::string::npos);
    const ImFont* heading = heading_font(*ImGui::GetIO().Fonts);
    ASSERT_NE(heading, nullptr);
    EXPECT_FLOAT_EQ(heading->ConfigData->SizePixels, 20.0f);
    EXPECT_FLOAT_EQ(heading->FontSize, 20.0f);

    GuiApp app;
    ui.frame(app);
    ui.frame(app);
    const ItemRect rect = ui.rect("console_heading");
    EXPECT_FLOAT_EQ(rect.max_y - rect.min_y, 20.0f);
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("Brindlecap##panel")->FontWindowScale, 1.0f);
}

// The separator stays within the panel's content area: it runs under no scroll bar.
TEST_F(MainWindowTest, SeparatorStaysWithinTheContentArea) {
    const ItemRect line = ui.rect("separator");
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    EXPECT_FLOAT_EQ(line.min_x, padding.x);
    EXPECT_FLOAT_EQ(line.max_x, 800.0f - padding.x);
}

TEST(ConsoleRowsTest, LinesAreCutToTheWidthAndFeedsBreakThem) {
    HeadlessUi ui;  // for the default font
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const float size = font->FontSize;
    const std::vector<std::string> lines = {
        "short",
        "one two three four five six seven eight nine ten eleven twelve thirteen",
        "first\nsecond",
        std::string(100, 'y'),
    };
    const float width = 120.0f;
    ConsoleRows rows;
    update_console_rows(rows, lines, font, size, width);

    std::vector<std::string> cut(lines.size());
    for (const auto& row : rows.rows) {
        const std::string piece = lines[row.line].substr(row.begin, row.end - row.begin);
        EXPECT_EQ(piece.find('\n'), std::string::npos);
        EXPECT_LE(font->CalcTextSizeA(size, FLT_MAX, 0.0f, piece.c_str()).x, width) << piece;
        cut[row.line] += piece;
    }
    EXPECT_EQ(cut[0], "short");
    std::string no_blanks = lines[1];
    std::erase(no_blanks, ' ');
    std::string cut_no_blanks = cut[1];
    std::erase(cut_no_blanks, ' ');
    EXPECT_EQ(cut_no_blanks, no_blanks);
    EXPECT_EQ(cut[2], "firstsecond");
    EXPECT_EQ(cut[3], lines[3]);
    EXPECT_GT(std::count_if(rows.rows.begin(), rows.rows.end(), [](auto& r) { return r.line == 3; }), 1);

    // New lines are cut on their own; an emptied console starts again.
    const std::size_t before = rows.rows.size();
    auto more = lines;
    more.push_back("added");
    update_console_rows(rows, more, font, size, width);
    ASSERT_EQ(rows.rows.size(), before + 1);
    EXPECT_EQ(rows.rows.back().line, 4u);
    update_console_rows(rows, {"after start"}, font, size, width);
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0].line, 0u);
}

}  // namespace
}  // namespace brindlecap
