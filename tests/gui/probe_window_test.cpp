// Probe (fast) in a headless window on a fake block device (support/fake_block_device): the
// verdict in the banner, the probed positions on the map and the report as --report writes it;
// a stop or a close during the probe still gives the device every byte back. Root only: the
// fake is a real loop device.

#include <stdlib.h>

#include <cfloat>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gui/app_frame.hpp"
#include "gui/report_saver.hpp"
#include "gui/worker.hpp"
#include "gui_test_support.hpp"
#include "support/fake_block_device.hpp"
#include "support/report_document.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::FakeBlockDevice;
using testing::HeadlessUi;

constexpr std::uint64_t MiB = 1ull << 20;

bool console_has(const GuiApp& app, const std::string& text) {
    for (const auto& line : app.console_lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class ProbeWindowTest : public ::testing::Test {
  protected:
    // Skips the test (and returns false) where no fake block device can be made.
    bool start(FakeBlockDevice::Mode mode, std::uint64_t advertised, std::uint64_t real) {
        std::string reason;
        auto started = FakeBlockDevice::start({.mode = mode,
                                               .advertised = advertised,
                                               .real = real,
                                               .cache_mib = 0,
                                               .sector_size = 512,
                                               .fill_seed = 5},
                                              reason);
        if (!started) {
            [&] { GTEST_SKIP() << reason; }();
            return false;
        }
        fake.emplace(std::move(*started));
        before = fake->checksum();
        ::setenv("BRINDLECAP_PROBE_JOURNAL_DIR", journals.path().c_str(), 1);
        app.probe_device = fake->device();
        ui.frame(app);
        return true;
    }
    void TearDown() override { ::unsetenv("BRINDLECAP_PROBE_JOURNAL_DIR"); }

    // Applies events until the probe has written to the device.
    bool until_written() {
        return testing::pump_until([&] { testing::apply_queued(app); },
                                   [&] { return fake->bytes_written() > 0 || !app.running; });
    }

    // The device has every byte it had, and no journal is left.
    void expect_given_back() {
        EXPECT_EQ(fake->checksum(), before);
        EXPECT_TRUE(testing::entries(journals.path()).empty());
        EXPECT_TRUE(console_has(app, "Restored the ")) << ::testing::PrintToString(app.console_lines);
    }

    testing::TempDir journals;
    std::optional<FakeBlockDevice> fake;
    std::uint64_t before = 0;
    HeadlessUi ui;
    GuiApp app{true};
};

TEST_F(ProbeWindowTest, AWrapIsJudgedMappedAndReported) {
    if (!start(FakeBlockDevice::Mode::Wrap, 64 * MiB, 16 * MiB)) return;
    ui.click(app, "probe");
    ASSERT_TRUE(app.running);
    ASSERT_TRUE(ui.wait_until_ended(app));
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);  // no tooltip over the banner
    ui.frame(app);
    const std::string text = ui.text(app);
    EXPECT_NE(text.find("Real capacity 17 MB of the 67 MB it claims (within 512 bytes)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Fault: wrap-around every 0.02 GB (16777216 bytes)"), std::string::npos) << text;
    EXPECT_TRUE(ui.drawn("verdict:wrap_around"));
    ASSERT_TRUE(app.picture.map);
    EXPECT_GT(app.picture.map->totals().of(BlockFate::Overwritten), 0u);
    EXPECT_GT(app.picture.map->totals().of(BlockFate::Intact), 0u);
    expect_given_back();

    testing::TempDir reports;
    app.pick_report_path = [&](const fs::path&, const std::string&) { return reports.path() / "probe.json"; };
    ASSERT_TRUE(can_save_report(app));
    save_report(app);
    EXPECT_EQ(testing::schema_violations(reports.path() / "probe.json"), "");
    const auto report = testing::read_report(reports.path() / "probe.json");
    EXPECT_EQ(report["settings"]["mode"], "probe");
    EXPECT_EQ(report["settings"]["file_path"], fake->device());
    EXPECT_EQ(report["probe"]["kind"], "wrap_around");
    EXPECT_EQ(report["probe"]["real_capacity_bytes"], 16 * MiB);
    EXPECT_EQ(report["outcome"]["status"], "completed");
}

TEST_F(ProbeWindowTest, StopDuringTheProbeRestoresTheDevice) {
    if (!start(FakeBlockDevice::Mode::Genuine, 256 * MiB, 0)) return;
    ui.click(app, "probe");
    ASSERT_TRUE(until_written());
    ASSERT_TRUE(app.running) << "the probe ended before it could be stopped";
    ui.click(app, "run");  // Stop
    ASSERT_TRUE(ui.wait_until_ended(app));
    EXPECT_EQ(app.picture.end, RunEnd::Interrupted);
    EXPECT_FALSE(app.picture.probe_banner);
    expect_given_back();
}

// A close never leaves a probe: even when asked twice, the window waits for the restore.
TEST_F(ProbeWindowTest, ClosingDuringTheProbeWaitsForTheRestore) {
    if (!start(FakeBlockDevice::Mode::Genuine, 256 * MiB, 0)) return;
    ui.click(app, "probe");
    ASSERT_TRUE(until_written());
    ASSERT_TRUE(app.running) << "the probe ended before the close";
    request_close(app);
    request_close(app);
    EXPECT_FALSE(app.confirm_quit);
    ASSERT_TRUE(testing::pump_until([&] { testing::apply_queued(app); }, [&] { return should_close(app); }));
    expect_given_back();
}

}  // namespace
}  // namespace brindlecap
