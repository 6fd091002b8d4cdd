// The result of the last run in the headless window: what the banner says about whose result it
// is, what File > Remove test files leaves of it, and where the map and the speed graph go when
// the window is low. Runs of the real engine in a temporary directory.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/run_driver.hpp"
#include "gui/fonts.hpp"
#include "gui/gui_app.hpp"
#include "gui/report_saver.hpp"
#include "gui/worker.hpp"
#include "gui_test_support.hpp"
#include "support/no_pause.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

using testing::HeadlessUi;
using testing::TempDir;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class MainWindowResultTest : public ::testing::Test {
  protected:
    MainWindowResultTest() {
        // The window's own fonts, so that rows and headlines take the room they take on screen.
        EXPECT_EQ(build_fonts(*ImGui::GetIO().Fonts, 15.0f).find("atlas"), std::string::npos);
        app.pick_folder = [](const std::filesystem::path&) -> std::optional<std::filesystem::path> {
            ADD_FAILURE() << "no folder dialog expected";
            return std::nullopt;
        };
        // The engine itself, without the pause a real device's cache needs.
        app.drive_run = [](const Args& args, ReporterPtr reporter, StopFlag interrupt) {
            return drive_run(args, std::move(reporter), std::move(interrupt), {}, testing::no_pause);
        };
        ui.frame(app);
    }

    // A whole run (write and verify) of 1 MiB into `dir`, drawn until the worker has ended.
    void run_in(const TempDir& dir) {
        app.file_path = dir / "testfile.dat";
        app.size = "1M";
        ui.click(app, "run");
        ASSERT_TRUE(ui.wait_until_ended(app));
        ui.frame(app);
        ui.frame(app);
    }

    HeadlessUi ui;
    GuiApp app;
};

// The banner's headline row ends with the device tested and the date of the run; once another
// destination is chosen the result is drawn faded and says it is an earlier one, until the next
// run replaces it.
TEST_F(MainWindowResultTest, BannerNamesTheDeviceAndFadesOnceAnotherDestinationIsChosen) {
    TempDir dir;
    TempDir other;
    run_in(dir);
    ASSERT_TRUE(ui.drawn("verdict_banner"));
    const std::string device = app.picture.device;
    ASSERT_FALSE(device.empty());
    std::string text;
    // Beside the headline where it fits, under the banner's lines where it does not.
    for (const float width : {800.0f, 640.0f}) {
        SCOPED_TRACE(width);
        ImGui::GetIO().DisplaySize = ImVec2(width, 600);
        ui.frame(app);
        text = ui.text(app);
        ASSERT_TRUE(ui.drawn("banner_device"));
        const ItemRect note = ui.rect("banner_device");
        const ItemRect banner = ui.rect("verdict_banner");
        EXPECT_TRUE(note.min_x >= banner.min_x && note.max_x <= banner.max_x && note.min_y >= banner.min_y &&
                    note.max_y <= banner.max_y);
        EXPECT_TRUE(contains(text, device + ", 20")) << text;  // "DEVICE, 2026-12-15 00:40"
        EXPECT_FALSE(contains(text, "Earlier result"));
        EXPECT_FALSE(ui.drawn("banner_faded"));
    }

    app.file_path = other / "testfile.dat";
    text = ui.text(app);
    EXPECT_TRUE(ui.drawn("verdict_banner"));
    EXPECT_TRUE(ui.drawn("banner_faded"));
    EXPECT_TRUE(contains(text, "Earlier result: " + device + ", 20")) << text;

    run_in(other);
    text = ui.text(app);
    EXPECT_TRUE(ui.drawn("verdict_banner"));
    EXPECT_FALSE(ui.drawn("banner_faded"));
    EXPECT_FALSE(contains(text, "Earlier result"));
}

// Removing the test files afterwards leaves the verdict on screen and its report to save, which
// the save dialog suggests in the documents folder under the device's name and the date.
TEST_F(MainWindowResultTest, RemoveTestFilesKeepsTheResultAndItsReport) {
    TempDir dir;
    TempDir documents;
    struct Asked {
        std::filesystem::path folder;
        std::string name;
    };
    std::vector<Asked> asked;
    app.documents_folder = [&documents] { return documents.path(); };
    app.pick_report_path = [&asked](const std::filesystem::path& folder,
                                    const std::string& name) -> std::optional<std::filesystem::path> {
        asked.push_back({folder, name});
        return std::nullopt;  // cancelled: nothing is written
    };
    run_in(dir);
    ASSERT_TRUE(ui.drawn("verdict_banner"));

    ui.click(app, "menu:File");
    ui.click(app, "file:Remove test files");
    ASSERT_TRUE(ui.wait_until_idle(app));
    ui.frame(app);
    EXPECT_TRUE(ui.drawn("verdict_banner"));
    EXPECT_FALSE(ui.drawn("banner_faded"));
    EXPECT_EQ(app.global_percent, 100);
    EXPECT_TRUE(can_save_report(app));

    ui.click(app, "menu:File");
    ui.click(app, "file:Save report");
    ASSERT_EQ(asked.size(), 1u);
    // Not in the folder tested. (The documents folder itself lies on the same filesystem as the
    // test's temporary folder here, so the dialog may start in the temporary folder instead.)
    const auto inside_tested = asked[0].folder.lexically_relative(dir.path());
    EXPECT_TRUE(inside_tested.empty() || *inside_tested.begin() == "..") << asked[0].folder;
    EXPECT_TRUE(asked[0].name.starts_with("brindlecap-report-")) << asked[0].name;
    EXPECT_TRUE(asked[0].name.ends_with(".json")) << asked[0].name;
}

// After a verdict, at every window height from 480 up the device map is either drawn at a
// useful height or left out, never squeezed to a strip, and the console keeps at least 4 rows:
// tall windows show the speed graph and the map side by side, and in the band of heights where
// both would be squeezed they share one area under two tabs, the map first.
// From the roomy 800 x 600 down to the smallest window, 640 x 480, the map stays in view beside
// the graph after a run, and the console keeps its last 4 rows: a low window packs its rows
// (Quick mode beside Start, the two bars on one row) rather than dropping the charts. Lower
// still, the map and the graph share one area under tabs; they never shrink to strips.
TEST_F(MainWindowResultTest, LowWindowKeepsTheMapInView) {
    TempDir dir;
    run_in(dir);
    ASSERT_TRUE(app.picture.map.has_value());
    ASSERT_TRUE(ui.drawn("device_map"));
    EXPECT_FLOAT_EQ(ui.rect("device_map").min_y, ui.rect("speed_graph").min_y);  // one row
    EXPECT_GT(ui.rect("quick").min_y, ui.rect("margin").max_y);                  // roomy rows
    EXPECT_GT(ui.rect("global_bar").min_y, ui.rect("operation_bar").max_y);

    std::optional<float> tabbed_height;
    for (float height = 700; height >= 380; height -= 5) {
        SCOPED_TRACE(height);
        ImGui::GetIO().DisplaySize = ImVec2(640, height);
        ui.frame(app);
        ui.frame(app);
        const ItemRect console = ui.rect("console");
        // Each height keeps one layout: a third frame draws the same.
        ui.frame(app);
        EXPECT_FLOAT_EQ(ui.rect("console").min_y, console.min_y);
        EXPECT_GE(console.max_y - console.min_y, 4 * ImGui::GetTextLineHeightWithSpacing());
        if (height >= 480) {
            ASSERT_TRUE(ui.drawn("device_map"));
        }
        if (!ui.drawn("device_map")) continue;
        const ItemRect map = ui.rect("device_map");
        EXPECT_LE(map.max_y, console.min_y);
        if (ui.drawn("tab:Device map")) {
            EXPECT_FALSE(ui.drawn("speed_graph"));  // the map's tab is the one open
            EXPECT_GE(map.max_y - map.min_y, 40.0f);
            EXPECT_GE(map.min_y, ui.rect("tab:Device map").max_y);
            tabbed_height = height;
        } else {
            EXPECT_TRUE(ui.drawn("speed_graph"));
            EXPECT_FLOAT_EQ(ui.rect("speed_graph").min_y, map.min_y);
            EXPECT_GE(map.max_y - map.min_y, 90.0f);
        }
    }
    ASSERT_TRUE(tabbed_height.has_value()) << "no height showed the map and the graph under tabs";

    // At 640 x 480 the rows are packed: Quick mode beside Start, the two bars side by side.
    ImGui::GetIO().DisplaySize = ImVec2(640, 480);
    ui.frame(app);
    ui.frame(app);
    EXPECT_FLOAT_EQ(ui.rect("quick").min_y, ui.rect("run").min_y);
    EXPECT_FLOAT_EQ(ui.rect("global_bar").min_y, ui.rect("operation_bar").min_y);
    EXPECT_LT(ui.rect("operation_bar").max_x, ui.rect("global_bar").min_x);

    // The other tab shows the graph in the same area.
    ImGui::GetIO().DisplaySize = ImVec2(640, *tabbed_height);
    ui.frame(app);
    ui.frame(app);
    const ItemRect map = ui.rect("device_map");
    ui.click(app, "tab:Speed");
    ASSERT_TRUE(ui.drawn("speed_graph"));
    EXPECT_FALSE(ui.drawn("device_map"));
    const ItemRect graph = ui.rect("speed_graph");
    EXPECT_FLOAT_EQ(graph.min_y, map.min_y);
    EXPECT_FLOAT_EQ(graph.max_y, map.max_y);
}

}  // namespace
}  // namespace brindlecap
