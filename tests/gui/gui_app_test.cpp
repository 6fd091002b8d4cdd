#include "gui/gui_app.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui/app_frame.hpp"
#include "gui_test_support.hpp"

namespace brindlecap {
namespace {

// The part of the state that events change.
struct Shown {
    // The defaults equal the state of a newly created app, so an empty {} in the table stands for
    // a window where nothing has happened yet.
    std::vector<std::string> console_lines;
    std::optional<CurrentOperation> operation;
    std::uint8_t global_percent = 0;
    bool running = false;
};

void expect_shown(const GuiApp& app, const Shown& expected) {
    EXPECT_EQ(app.console_lines, expected.console_lines);
    // This has to be fatal, because the block below dereferences app.operation whenever one is
    // expected. It only leaves this function, so the remaining cases of the table still run.
    ASSERT_EQ(app.operation.has_value(), expected.operation.has_value());
    if (expected.operation) {
        EXPECT_EQ(app.operation->title, expected.operation->title);
        EXPECT_EQ(app.operation->detail, expected.operation->detail);
        EXPECT_EQ(app.operation->current, expected.operation->current);
        EXPECT_EQ(app.operation->total, expected.operation->total);
    }
    EXPECT_EQ(app.global_percent, expected.global_percent);
    EXPECT_EQ(app.running, expected.running);
}

CurrentOperation op(std::string title, std::string detail, std::uint64_t current, std::uint64_t total) {
    return CurrentOperation{std::move(title), std::move(detail), current, total};
}

VerificationStats severe_fraud() {
    VerificationStats stats;
    // Only the level is set, since the bar's verdict text is what the table checks.
    stats.fraud_level = FraudLevel::SevereFraud;
    return stats;
}

struct EventCase {
    const char* name;
    Shown before;
    std::vector<GuiEvent> events;
    Shown after;
};

TEST(ApplyEventTest, EventsChangeTheStateAsListed) {
    // The operation that a first Progress{"w", 16, 100} creates. Its title is a general one until
    // a Step renames it.
    const auto writing = op("Test running...", "w", 16, 100);
    // Each Shown lists console lines, operation, global percent and running. Writing fills the
    // first half of the global bar and verifying the second, with fractions dropped: 64 of 256
    // bytes written is 12.5, shown as 12, and 3 of 4 verified is 50 + 37.5, shown as 87. After a
    // reported 30, 1 of 100 bytes would give 0, so 30 stays. The RunEnded cases start with running
    // false, the state that Phase::Done leaves behind.
    const EventCase cases[] = {
        {"info",
         {},
         {events::Info{"Target: /media/usb"}},
         {{"\u2139\uFE0F Target: /media/usb"}, {}, 0, false}},
        {"warning",
         {},
         {events::Warning{"Disk full error encountered"}},
         {{"\u26A0\uFE0F Disk full error encountered"}, {}, 0, false}},
        {"error",
         {},
         {events::Error{"Invalid size format: abc"}},
         {{"\u274C Invalid size format: abc"}, {}, 0, false}},
        {"success",
         {},
         {events::Success{"Write phase completed"}},
         {{"\u2705 Write phase completed"}, {}, 0, false}},
        {"empty info is the bare prefix", {}, {events::Info{""}}, {{"\u2139\uFE0F "}, {}, 0, false}},
        {"text with a percent sign stays as it is",
         {},
         {events::Info{"Safe available (98%)"}},
         {{"\u2139\uFE0F Safe available (98%)"}, {}, 0, false}},
        {"lines keep their order",
         {},
         {events::Info{"a"}, events::Error{"b"}, events::Success{"c"}},
         {{"\u2139\uFE0F a", "\u274C b", "\u2705 c"}, {}, 0, false}},
        {"step before any progress is discarded", {}, {events::Step{"Writing..."}}, {}},
        {"progress done without operation is discarded", {}, {events::ProgressDone{"Written: 1.0 MB"}}, {}},
        {"first progress creates the operation",
         {},
         {events::Progress{"w", 16, 100}},
         {{}, writing, 0, false}},
        {"step renames the operation",
         {{}, writing, 0, false},
         {events::Step{"Reading..."}},
         {{}, op("Reading...", "w", 16, 100), 0, false}},
        {"progress updates counts and detail",
         {{}, writing, 0, false},
         {events::Progress{"x", 0, 0}},
         {{}, op("Test running...", "x", 0, 0), 0, false}},
        {"progress done fills the bar",
         {{}, op("t", "d", 3, 10), 0, false},
         {events::ProgressDone{"Written: 0.6 MB"}},
         {{}, op("t", "Written: 0.6 MB", 10, 10), 0, false}},
        {"writing resets the global progress and runs",
         {{}, {}, 40, false},
         {events::Phase{Phase::Writing}},
         {{}, {}, 0, true}},
        {"verifying changes nothing",
         {{}, {}, 55, true},
         {events::Phase{Phase::Verifying}},
         {{}, {}, 55, true}},
        {"done ends the run and keeps the operation and the global value",
         {{"\u2139\uFE0F x"}, writing, 73, true},
         {events::Phase{Phase::Done}},
         {{"\u2139\uFE0F x"}, writing, 73, false}},
        {"a completed run fills the global bar and says Done",
         {{}, writing, 50, false},
         {events::RunEnded{.end = RunEnd::Completed}},
         {{}, op("Done", "w", 16, 100), 100, false}},
        {"a verdict is Done, with its level in the bar",
         {{}, writing, 99, false},
         {events::RunEnded{.end = RunEnd::Failed, .stats = severe_fraud()}},
         {{}, op("Done", "SEVERE FRAUD - Fake capacity detected", 100, 100), 100, false}},
        {"a stopped run keeps the global value",
         {{}, writing, 73, false},
         {events::RunEnded{.end = RunEnd::Interrupted}},
         {{}, op("Stopped", "w", 16, 100), 73, false}},
        {"a failure before any progress says so",
         {},
         {events::RunEnded{.end = RunEnd::NothingTested}},
         {{}, op("Failed", "", 0, 0), 0, false}},
        {"writing bytes move the global bar from 0 to 50 %",
         {{}, {}, 0, true},
         {events::Phase{Phase::Writing}, events::PhaseProgress{.done_bytes = 64, .total_bytes = 256}},
         {{}, {}, 12, true}},
        {"verifying bytes move it from 50 to 100 %",
         {{}, {}, 50, true},
         {events::Phase{Phase::Verifying}, events::PhaseProgress{.done_bytes = 3, .total_bytes = 4}},
         {{}, {}, 87, true}},
        {"phase bytes never take back a higher reported value",
         {{}, {}, 0, true},
         {events::Phase{Phase::Writing}, events::GlobalProgress{30}, events::PhaseProgress{1, 100}},
         {{}, {}, 30, true}},
        {"global progress is taken as reported", {}, {events::GlobalProgress{150}}, {{}, {}, 150, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuiApp app;
        // Only the fields of Shown are preset. The current phase is not among them, so the cases
        // with PhaseProgress send a Phase first to choose the half of the bar that the bytes fill.
        app.console_lines = c.before.console_lines;
        app.operation = c.before.operation;
        app.global_percent = c.before.global_percent;
        app.running = c.before.running;
        for (const auto& event : c.events) apply_event(app, event);
        expect_shown(app, c.after);
    }
}

TEST(ApplyEventTest, BarFractionsAndGlobalText) {
    struct OperationCase {
        std::uint64_t current, total;
        float fraction;
    };
    // A total of 0 means the size is unknown or nothing is to be done, and must give an empty bar
    // rather than a division by zero. A count beyond the total, 20 of 10, stops at a full bar.
    for (const auto& c : {OperationCase{0, 0, 0.0f}, OperationCase{7, 0, 0.0f}, OperationCase{5, 10, 0.5f},
                          OperationCase{10, 10, 1.0f}, OperationCase{20, 10, 1.0f}}) {
        EXPECT_FLOAT_EQ(operation_fraction(op("t", "", c.current, c.total)), c.fraction)
            << c.current << "/" << c.total;
    }
    // The fraction is capped at 1 because a bar cannot be more than full, while the text repeats
    // the number as reported: 150 draws a full bar labelled 150%.
    EXPECT_FLOAT_EQ(global_fraction(0), 0.0f);
    EXPECT_FLOAT_EQ(global_fraction(42), 0.42f);
    EXPECT_FLOAT_EQ(global_fraction(100), 1.0f);
    EXPECT_FLOAT_EQ(global_fraction(150), 1.0f);
    EXPECT_EQ(global_text(0), "0%");
    EXPECT_EQ(global_text(100), "100%");
    EXPECT_EQ(global_text(150), "150%");
}

// The title says the phase and the whole run's share while a run goes on.
TEST(GuiAppTest, WindowTitleShowsThePhaseAndPercentDuringARun) {
    GuiApp app;
    EXPECT_EQ(window_title(app), "Brindlecap");
    apply_event(app, events::Phase{Phase::Writing});
    // 42 of 50 bytes is 84% of the writing half, so 42% of the whole run.
    apply_event(app, events::PhaseProgress{.done_bytes = 42, .total_bytes = 50});
    EXPECT_EQ(window_title(app), "42% Writing - Brindlecap");
    apply_event(app, events::Phase{Phase::Verifying});
    // Half of the verifying phase adds 25 to the 50 that writing accounts for.
    apply_event(app, events::PhaseProgress{.done_bytes = 1, .total_bytes = 2});
    EXPECT_EQ(window_title(app), "75% Verifying - Brindlecap");
    apply_event(app, events::Phase{Phase::Done});
    // The title depends on the run going on, not on the percentage, which Phase::Done leaves as it
    // was.
    EXPECT_EQ(window_title(app), "Brindlecap");
}

TEST(GuiAppTest, StartsFromItsOwnDefaults) {
    auto app = create_gui_app();
    EXPECT_TRUE(app->file_path.empty());  // no destination until the user chooses one
    EXPECT_FALSE(has_destination(*app));
    EXPECT_EQ(app->size, "MAX");
    EXPECT_EQ(app->safety_margin, 98.0);
    EXPECT_FALSE(app->quick);
    EXPECT_EQ(app->mode, RunMode::WriteAndVerify);
    EXPECT_TRUE(app->console_lines.empty());
    EXPECT_FALSE(app->operation.has_value());
    EXPECT_EQ(app->global_percent, 0);
    EXPECT_FALSE(app->running);
    EXPECT_FALSE(app->show_about);
    EXPECT_FALSE(app->theme_applied);
    EXPECT_FALSE(app->stop_flag.stop_requested());
    // No thread exists before a run starts, so destroying this app has no worker to wait for.
    EXPECT_FALSE(app->worker.joinable());
    EXPECT_FALSE(should_close(*app));
    destroy_gui_app(std::move(app));
}

// A worker that winds its run down once the flag is raised and then removes its files.
struct FakeRun {
    // Shared between the test and the worker, because a detached worker may still store to it
    // after the app is gone.
    std::shared_ptr<std::atomic<bool>> files_removed = std::make_shared<std::atomic<bool>>(false);
    void start(GuiApp& app) const {
        app.running = true;
        // The thread captures copies and no reference to the app, which may be destroyed while it
        // runs. Copies of a StopFlag share one state, so a stop requested through the app's flag
        // reaches the worker. Assigning to a thread that is still joinable would end the process,
        // so start may be called only once per app.
        app.worker = std::thread([flag = app.stop_flag, removed = files_removed] {
            while (!flag.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The delay keeps the cleanup going for a while after the stop request, so a
            // destroy_gui_app that returned without waiting would be caught with files_removed
            // still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the cleanup
            removed->store(true);
        });
    }
};

// The window going away for any reason but the user's "Quit anyway" (an exception on its way
// out) stops the run and waits until its files are removed.
TEST(GuiAppTest, GoingAwayDuringARunStopsItAndWaitsForItsCleanup) {
    FakeRun run;
    {
        auto app = create_gui_app();
        run.start(*app);
        destroy_gui_app(std::move(app));
    }
    // Checked at once, with no wait of the test's own: the value is true only because
    // destroy_gui_app returned after the worker had finished.
    EXPECT_TRUE(run.files_removed->load());
}

TEST(GuiAppTest, QuitAnywayLeavesTheRunToTheProcessEnd) {
    FakeRun run;
    StopFlag flag;
    {
        auto app = create_gui_app();
        // Taken before the app is given away, since this copy is the test's only means of stopping
        // the worker afterwards.
        flag = app->stop_flag;
        run.start(*app);
        app->quit_anyway = true;
        destroy_gui_app(std::move(app));
    }
    // Without a stop request the worker cannot leave its polling loop, so the next check does not
    // depend on timing.
    EXPECT_FALSE(flag.stop_requested());
    EXPECT_FALSE(run.files_removed->load());
    flag.request_stop();  // the detached worker ends before the test does
    while (!run.files_removed->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace
}  // namespace brindlecap
