// File > Save report…: the last run's document written where the save dialog says.

#include "gui/report_saver.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "gui/worker.hpp"
#include "gui_test_support.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;

// A run that ends on a verdict, as the engine would report it.
RunOutcome fraud_found(const Args&, ReporterPtr reporter, StopFlag) {
    // Done is reported from inside the run, before the outcome is returned, so the window gets the
    // figures below only after it has seen the end of the phases.
    reporter->phase(Phase::Done);
    RunOutcome outcome;
    VerificationStats stats;
    // The figures agree with each other: 64 of 128 blocks are unique, which makes the survival
    // rate 64 / 128 = 50%.
    stats.total_blocks = 128;
    stats.unique_blocks = 64;
    stats.duplicate_blocks = 64;
    stats.survival_rate = 50.0;
    stats.fraud_level = FraudLevel::ModerateFraud;
    stats.fraud_pattern = FraudPattern::CustomLoop;
    outcome.stats = stats;
    return outcome;
}

// Stands in for the save dialog: it records what it was asked and replies with `answer`, where an
// empty optional means the user cancelled.
struct Dialog {
    std::optional<fs::path> answer;
    fs::path asked_folder;
    std::string asked_name;
    int calls = 0;
};

void use_dialog(GuiApp& app, std::shared_ptr<Dialog> dialog) {
    // The callback shares ownership of the dialog, so a test can change `answer` after installing
    // it and still read the recorded calls.
    app.pick_report_path = [dialog](const fs::path& folder, const std::string& name) {
        ++dialog->calls;
        dialog->asked_folder = folder;
        dialog->asked_name = name;
        return dialog->answer;
    };
}

TEST(SaveReport, OfferedOnlyOnceARunHasEnded) {
    GuiApp app;
    EXPECT_FALSE(can_save_report(app)) << "no run yet";
    app.file_path = testing::kChosenDestination;
    app.drive_run = fraud_found;
    start_run(app);
    // Holds even if the worker has already finished: its events stay queued until this thread
    // applies them in the wait below.
    EXPECT_FALSE(can_save_report(app)) << "still running";
    ASSERT_TRUE(testing::wait_until_idle(app));
    EXPECT_TRUE(can_save_report(app));
}

TEST(SaveReport, WritesTheLastRunsDocumentWhereTheDialogSays) {
    testing::TempDir dir;
    GuiApp app;
    app.file_path = testing::kChosenDestination;
    app.size = "1M";
    app.mode = RunMode::VerifyOnly;
    app.drive_run = fraud_found;
    auto dialog = std::make_shared<Dialog>();
    dialog->answer = dir / "card.json";
    use_dialog(app, dialog);
    // Captures the folder by reference, which is valid because `dir` is declared before `app` and
    // so is destroyed after it.
    app.documents_folder = [&dir] { return dir.path(); };
    start_run(app);
    ASSERT_TRUE(testing::wait_until_ended(app));

    save_report(app);

    EXPECT_EQ(dialog->calls, 1);
    // In the user's documents, not on the device, under the device's name and the date.
    EXPECT_EQ(dialog->asked_folder, dir.path());
    EXPECT_TRUE(dialog->asked_name.starts_with("brindlecap-report-media-usb-")) << dialog->asked_name;
    EXPECT_TRUE(dialog->asked_name.ends_with(".json")) << dialog->asked_name;
    std::ifstream in(dir / "card.json");
    const auto report = nlohmann::json::parse(in);
    EXPECT_EQ(report["settings"]["file_path"], testing::kChosenDestination);
    EXPECT_EQ(report["settings"]["mode"], "verify_only");
    EXPECT_EQ(report["result"]["level"], "moderate_fraud");
    EXPECT_EQ(report["outcome"]["status"], "completed");
    EXPECT_EQ(app.console_lines.back(), "\u2139\uFE0F Report written to " + (dir / "card.json").string());
}

TEST(SaveReport, ACancelledDialogWritesNothingAndAFailureIsShown) {
    testing::TempDir dir;
    GuiApp app;
    app.file_path = testing::kChosenDestination;
    app.drive_run = fraud_found;
    auto dialog = std::make_shared<Dialog>();
    use_dialog(app, dialog);
    start_run(app);
    ASSERT_TRUE(testing::wait_until_idle(app));
    // Taken once the run is idle, so that the comparison after the cancelled save shows even a
    // single added line.
    const auto lines = app.console_lines;

    save_report(app);  // cancelled
    EXPECT_EQ(app.console_lines, lines);
    EXPECT_TRUE(testing::entries(dir.path()).empty());

    // The parent folder does not exist, so opening the file fails. The empty folder checked at the
    // end shows that the save did not create "missing" either.
    dialog->answer = dir / "missing" / "report.json";
    save_report(app);
    EXPECT_NE(app.console_lines.back().find("Could not write the report to " +
                                            (dir / "missing" / "report.json").string() +
                                            ": No such file or directory"),
              std::string::npos)
        << app.console_lines.back();
    EXPECT_TRUE(testing::entries(dir.path()).empty());
}

TEST(SaveReport, SuggestsTheDeviceAndDateOffTheDeviceUnderTest) {
    const auto at = std::chrono::system_clock::now();
    // Two spaces, a slash and a dot in the name: each run of such characters becomes one dash,
    // giving Kingston-DataTraveler-3-0.
    const std::string name = suggested_report_name("Kingston  DataTraveler/3.0", at);
    EXPECT_TRUE(name.starts_with("brindlecap-report-Kingston-DataTraveler-3-0-20")) << name;
    // The date changes from day to day but its length does not, so the whole name is compared by
    // size with a sample date.
    EXPECT_EQ(name.size(), std::string("brindlecap-report-Kingston-DataTraveler-3-0-2026-12-14.json").size());
    // An empty device name leaves out its dash too: the date follows "report-" directly.
    EXPECT_TRUE(suggested_report_name("", at).starts_with("brindlecap-report-20"));
    EXPECT_EQ(suggested_report_folder("/home/u/Documents", "/media/usb"), fs::path("/home/u/Documents"));
    // A documents folder on the device tested (a home on the stick) is not suggested.
    EXPECT_EQ(suggested_report_folder("/media/usb/home/Documents", "/media/usb"), fs::temp_directory_path());
    // With no documents folder known, the suggestion falls back to the temporary folder.
    EXPECT_EQ(suggested_report_folder("", "/media/usb"), fs::temp_directory_path());
}

}  // namespace
}  // namespace brindlecap
