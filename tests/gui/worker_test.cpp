/*
 * Runs the window's background work without a window: a test sets up a GuiApp, usually replaces
 * the engine call with a lambda, and starts a worker thread through start_run or start_removal.
 * The worker only queues events. The app's display state changes when the test's own thread
 * applies them, so `running` stays true until the Done report is applied, even if the work is long
 * over. A RunEnded event follows Done, which is why several tests join the worker and apply the
 * queue once more before checking the log. The close tests use the same path to check when the
 * window may go away.
 */
#include "gui/worker.hpp"

#include <pthread.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/run_driver.hpp"
#include "gui/app_frame.hpp"
#include "gui_test_support.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

using testing::apply_queued;
using testing::TempDir;
using testing::wait_until_idle;

// Matches the whole line, symbol prefix included, not a part of it.
bool has_line(const GuiApp& app, const std::string& line) {
    return std::find(app.console_lines.begin(), app.console_lines.end(), line) != app.console_lines.end();
}

// Blocks until the run is stopped (or a minute has passed, so a broken test cannot hang), then
// ends it as the engine does.
RunOutcome wait_for_stop(const Args&, ReporterPtr reporter, StopFlag interrupt) {
    reporter->phase(Phase::Writing);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!interrupt.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Sent before Done, so the line is already in the log when the window turns idle.
    reporter->warning("Operation interrupted by user.");
    reporter->phase(Phase::Done);
    return testing::failed_run(ErrorKind::Interrupted, "interrupted");
}

// Waits for the worker, then checks that it reported Done exactly once, last but for its own
// word on how the run ended (`end`), and left these lines.
void expect_one_done_then_idle(GuiApp& app, const std::vector<std::string>& lines,
                               RunEnd end = RunEnd::Failed) {
    // Joining first means that nothing can be queued after the drain, so the counts below see all
    // the events of the run.
    app.worker.join();
    auto events = app.event_rx.drain();
    EXPECT_EQ(std::count(events.begin(), events.end(), GuiEvent(events::Phase{Phase::Done})), 1);
    // Fatal on purpose: with fewer than two events the unsigned `size() - 2` below would wrap
    // around and index out of range.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], GuiEvent(events::Phase{Phase::Done}));
    ASSERT_TRUE(std::holds_alternative<events::RunEnded>(events.back()));
    EXPECT_EQ(std::get<events::RunEnded>(events.back()).end, end);
    // Draining took the events out of the queue, so they have to be applied here for the window to
    // become idle and show its lines.
    for (auto& event : events) apply_event(app, std::move(event));
    EXPECT_FALSE(app.running);
    EXPECT_EQ(app.console_lines, lines);
}

// make_run_args copies the settings as they stand. Of the three modes only WriteOnly turns on
// keep_files.
TEST(RunArgsTest, TheModeIsPassedOnAndDecidesKeepFiles) {
    struct Case {
        RunMode mode;
        bool keep_files;
    };
    for (const auto& c : {Case{RunMode::WriteAndVerify, false}, Case{RunMode::WriteOnly, true},
                          Case{RunMode::VerifyOnly, false}}) {
        GuiApp app;
        app.file_path = testing::kChosenDestination;
        app.file_path = testing::kChosenDestination;
        app.file_path = "/media/usb/testfile.dat";
        // Not a valid size, yet it must arrive unchanged: the text is judged by the run, not while
        // the arguments are built.
        app.size = "abc";
        app.safety_margin = 42.5;
        app.quick = true;
        app.mode = c.mode;
        const Args args = make_run_args(app);
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(args.file_path, std::filesystem::path("/media/usb/testfile.dat"));
        EXPECT_EQ(args.size, "abc");
        EXPECT_EQ(args.safety_margin, 42.5);
        EXPECT_EQ(args.mode, c.mode);
        EXPECT_TRUE(args.quick);
        EXPECT_EQ(args.keep_files, c.keep_files);
        // The test sets nothing for these four, so they show what a run from the window is given
        // by itself.
        EXPECT_FALSE(args.force);
        EXPECT_TRUE(args.no_color);
        EXPECT_FALSE(args.ascii_only);
        EXPECT_FALSE(args.console);
    }
}

TEST(WorkerTest, StartResetsTheDisplayAndRunsOnCopiesOfTheSettings) {
    GuiApp app;
    app.file_path = testing::kChosenDestination;
    // Written by the worker and read by the test, hence the mutex. Shared ownership keeps both
    // alive for as long as the callback exists.
    auto seen = std::make_shared<std::vector<Args>>();
    auto mutex = std::make_shared<std::mutex>();
    app.drive_run = [seen, mutex](const Args& args, ReporterPtr reporter, StopFlag) -> RunOutcome {
        {
            std::lock_guard lock(*mutex);
            seen->push_back(args);
        }
        reporter->phase(Phase::Writing);
        reporter->info("first line of the new run");
        reporter->phase(Phase::Done);
        return {};
    };
    // Leftovers as a finished run would leave them, so that the resets checked after start_run are
    // visible.
    app.console_lines = {"\u2139\uFE0F old line"};
    app.operation = CurrentOperation{};
    app.global_percent = 100;
    app.console_following = false;
    app.stop_flag.request_stop();
    app.size = "1M";

    start_run(app);
    // No event has been applied yet, so the values checked here come from start_run itself and not
    // from the worker's reports.
    EXPECT_TRUE(app.running);
    EXPECT_TRUE(app.console_lines.empty());
    EXPECT_FALSE(app.operation.has_value());
    EXPECT_EQ(app.global_percent, 0);
    EXPECT_TRUE(app.console_following);
    EXPECT_TRUE(app.worker.joinable());
    // The worker may not have read its arguments yet. It must still see "1M", as it works on a
    // copy made at the start.
    app.size = "edited during the run";

    ASSERT_TRUE(testing::wait_until_ended(app));
    EXPECT_EQ(app.console_lines, std::vector<std::string>{"\u2139\uFE0F first line of the new run"});
    // The run reported no progress at all: it is the successful end that fills the bar.
    EXPECT_EQ(app.global_percent, 100);
    app.worker.join();
    std::lock_guard lock(*mutex);
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front().size, "1M");
}

TEST(WorkerTest, StopOnlySetsTheFlagAndTheRunEndsWithItsDoneReport) {
    GuiApp app;
    app.file_path = testing::kChosenDestination;
    app.drive_run = wait_for_stop;
    start_run(app);
    EXPECT_FALSE(app.stop_flag.stop_requested());

    stop_run(app);
    EXPECT_TRUE(app.stop_flag.stop_requested());
    EXPECT_TRUE(app.running);  // Stopping: still running until Done arrives
    // A second stop must be harmless and must not withdraw the first.
    stop_run(app);
    EXPECT_TRUE(app.stop_flag.stop_requested());

    ASSERT_TRUE(wait_until_idle(app));
    EXPECT_TRUE(has_line(app, "\u26A0\uFE0F Operation interrupted by user."));
}

// Without a chosen destination neither Start nor File > Remove test files starts a worker.
TEST(WorkerTest, NothingStartsWithoutADestination) {
    GuiApp app;
    // One counter for both callbacks: zero at the end shows that neither the run nor the removal
    // was called.
    auto calls = std::make_shared<std::atomic<int>>(0);
    app.drive_run = [calls](const Args&, ReporterPtr, StopFlag) -> RunOutcome {
        ++*calls;
        return {};
    };
    app.remove_files = [calls](const std::filesystem::path&, Reporter&) -> Result<void> {
        ++*calls;
        return {};
    };
    app.console_lines = {"\u2139\uFE0F line of the last run"};
    start_run(app);
    start_removal(app);
    EXPECT_FALSE(app.worker.joinable());
    EXPECT_FALSE(app.running);
    EXPECT_EQ(calls->load(), 0);
    // The old log survives, so a refused start returns before it resets the display.
    EXPECT_EQ(app.console_lines.size(), 1u);
}

// One way to start a worker, as a plain function pointer, so that the same test body covers both
// Start and the removal.
struct Starter {
    const char* name;
    void (*start)(GuiApp&);
    bool running_after;  // the second start's worker leaves the window running
};

// The previous run's handle is waited for, and what it sent after its Done is dropped, by
// Start and by File > Remove test files alike.
TEST(WorkerTest, StartWaitsForThePreviousWorkerAndDropsItsLateEvents) {
    for (const auto& starter :
         {Starter{"Start", start_run, true}, Starter{"Remove test files", start_removal, false}}) {
        SCOPED_TRACE(starter.name);
        GuiApp app;
        app.file_path = testing::kChosenDestination;
        app.file_path = testing::kChosenDestination;
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto calls = std::make_shared<std::atomic<int>>(0);
        app.drive_run = [release, calls](const Args&, ReporterPtr reporter, StopFlag) -> RunOutcome {
            // fetch_add returns the count before the increment, so only the first call takes this
            // branch. It reports Done and then stays alive until released, which leaves the window
            // idle with its worker still running.
            if (calls->fetch_add(1) == 0) {
                reporter->phase(Phase::Done);
                while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                reporter->info("late line of the first run");
                return {};
            }
            reporter->phase(Phase::Writing);
            return {};  // the second run stays "running": nothing else is needed here
        };
        // Reports nothing: for a removal it is the worker that sends Done, not the remover.
        app.remove_files = [](const std::filesystem::path&, Reporter&) -> Result<void> { return {}; };
        start_run(app);
        ASSERT_TRUE(wait_until_idle(app));

        // Has to come before the start below, which joins the first worker: in the other order,
        // that worker would wait for a release that never comes and the test would hang.
        release->store(true);
        starter.start(app);  // joins the first worker, whose late line is then queued
        app.worker.join();
        // The first run counts once. Start calls drive_run a second time, while the removal goes
        // through remove_files and leaves the count at 1.
        EXPECT_EQ(calls->load(), starter.start == start_run ? 2 : 1);
        apply_queued(app);
        EXPECT_TRUE(app.console_lines.empty());
        EXPECT_EQ(app.running, starter.running_after);
    }
}

bool blocks_close_signals() {
    sigset_t mask;
    // With a null set, pthread_sigmask changes nothing and only reads the calling thread's mask,
    // so the result depends on the thread this runs in.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    // sigismember returns -1 on error, so comparing with 1 keeps an error from counting as
    // blocked.
    return sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
}

// SIGINT and SIGTERM are the window's to handle: every worker blocks them, the window's thread
// keeps receiving them.
TEST(WorkerTest, WorkersBlockTheCloseSignals) {
    for (const auto& starter :
         {Starter{"Start", start_run, false}, Starter{"Remove test files", start_removal, false}}) {
        SCOPED_TRACE(starter.name);
        // A precondition: a thread inherits the mask of the thread that creates it, so if the
        // signals were already blocked here the worker would pass without doing anything.
        ASSERT_FALSE(blocks_close_signals());
        GuiApp app;
        app.file_path = testing::kChosenDestination;
        app.file_path = testing::kChosenDestination;
        // Starts at -1, so that a callback that never ran differs from one that found the signals
        // unblocked (0).
        auto blocked = std::make_shared<std::atomic<int>>(-1);
        app.drive_run = [blocked](const Args&, ReporterPtr reporter, StopFlag) -> RunOutcome {
            blocked->store(blocks_close_signals() ? 1 : 0);
            reporter->phase(Phase::Done);
            return {};
        };
        app.remove_files = [blocked](const std::filesystem::path&, Reporter&) -> Result<void> {
            blocked->store(blocks_close_signals() ? 1 : 0);
            return {};
        };
        starter.start(app);
        app.worker.join();
        EXPECT_EQ(blocked->load(), 1);
        // Starting a worker must leave this thread's own mask as it was, otherwise the window
        // would stop receiving the signals after its first run.
        EXPECT_FALSE(blocks_close_signals());
    }
}

// `lines` is the complete log expected at the end, in order, so an extra or repeated line fails
// the case too.
struct EndingCase {
    const char* name;
    RunDriverFn runner;
    std::vector<std::string> lines;
};

// Every way a worker can end leaves the window idle with exactly one Done report.
TEST(WorkerTest, EveryEndingReportsDoneExactlyOnce) {
    const EndingCase cases[] = {
        {"engine error after its own Done",
         [](const Args&, ReporterPtr r, StopFlag) -> RunOutcome {
             // This run sends its own Done and then returns an error: the worker must add neither
             // a second Done nor a second line for "boom".
             r->phase(Phase::Writing);
             r->error("Write phase failed: boom");
             r->phase(Phase::Done);
             return testing::failed_run(ErrorKind::Other, "boom");
         },
         {"\u274C Write phase failed: boom"}},
        {"invalid settings, returned before any phase",
         [](const Args&, ReporterPtr r, StopFlag) -> RunOutcome {
             // No phase is ever reported here, so the Done the test expects has to come from the
             // worker.
             r->error("Invalid size format: abc");
             r->error("Valid formats: 4G, 2M, 1T or MAX");
             return testing::failed_run(ErrorKind::InvalidSettings, "Invalid size format: abc");
         },
         {"\u274C Invalid size format: abc", "\u274C Valid formats: 4G, 2M, 1T or MAX"}},
        {"exception",
         [](const Args&, ReporterPtr r, StopFlag) -> RunOutcome {
             // The exception leaves the run between Writing and Done. It has to be caught on the
             // worker thread, since one that escapes a std::thread ends the whole program.
             r->phase(Phase::Writing);
             throw std::runtime_error("vector too long");
         },
         {"\u274C Internal error: vector too long"}},
        {"exception of an unknown type",
         [](const Args&, ReporterPtr, StopFlag) -> RunOutcome { throw 42; },
         {"\u274C Internal error: unknown exception"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuiApp app;
        app.file_path = testing::kChosenDestination;
        app.file_path = testing::kChosenDestination;
        app.drive_run = c.runner;
        start_run(app);
        expect_one_done_then_idle(app, c.lines);
    }
}

TEST(RemovalTest, RemovesTheSetOfTheDestinationPathAndShowsItsLines) {
    GuiApp app;
    app.file_path = testing::kChosenDestination;
    auto bases = std::make_shared<std::vector<std::filesystem::path>>();
    app.remove_files = [bases](const std::filesystem::path& base, Reporter& reporter) -> Result<void> {
        // Needs no lock: the test reads the vector only after joining the worker, which orders the
        // two accesses.
        bases->push_back(base);
        reporter.info("Cleaning up test files...");
        reporter.success("2 file(s) deleted");
        return {};
    };
    app.file_path = "/media/usb/testfile.dat";
    // Unlike Start, a removal adds to what the window already shows. These values have to survive
    // it, while the stop request left over below must not.
    app.console_lines = {"\u2139\uFE0F line of the last run"};
    app.operation = CurrentOperation{};
    app.global_percent = 100;
    app.stop_flag.request_stop();

    start_removal(app);
    EXPECT_TRUE(app.running);
    EXPECT_FALSE(app.stop_flag.stop_requested());
    // The path is taken when the removal starts, so this edit must not reach the remover.
    app.file_path = "edited meanwhile";

    ASSERT_TRUE(wait_until_idle(app));
    app.worker.join();
    // Idle means that Done was applied. What the worker sent after it is complete only once the
    // thread is joined, so the queue is applied again.
    apply_queued(app);
    EXPECT_FALSE(app.removing);
    // The last run's result stays: its log, its operation, its full global bar.
    EXPECT_EQ(app.console_lines, (std::vector<std::string>{"\u2139\uFE0F line of the last run",
                                                           "\u2139\uFE0F Cleaning up test files...",
                                                           "\u2705 2 file(s) deleted"}));
    EXPECT_TRUE(app.operation.has_value());
    EXPECT_EQ(app.global_percent, 100);
    // Exactly one call, with the path as it was before the edit.
    EXPECT_EQ(*bases, std::vector<std::filesystem::path>{"/media/usb/testfile.dat"});
}

// Every way a removal can end leaves the window idle with exactly one Done report.
TEST(RemovalTest, EveryEndingReportsDoneExactlyOnce) {
    struct Case {
        const char* name;
        FileRemoverFn remove;
        std::vector<std::string> lines;
        // Defaults to Failed, so only the successful case has to name its ending.
        RunEnd end = RunEnd::Failed;
    };
    const Case cases[] = {
        {"removed",
         [](const std::filesystem::path&, Reporter& r) -> Result<void> {
             // Finding nothing to delete is not an error: the removal still counts as completed.
             r.info("No test files found to delete");
             return {};
         },
         {"\u2139\uFE0F No test files found to delete"},
         RunEnd::Completed},
        {"some files not deleted",
         [](const std::filesystem::path&, Reporter& r) -> Result<void> {
             // The remover names the file it could not delete, and the worker adds a closing
             // warning made from the returned error, so two lines are expected.
             r.error("Failed to delete /m/testfile_1.dat: Permission denied");
             return fail(ErrorKind::Other, "Failed to delete some files");
         },
         {"\u274C Failed to delete /m/testfile_1.dat: Permission denied",
          "\u26A0\uFE0F Cleanup failed: Failed to delete some files"}},
        {"exception",
         [](const std::filesystem::path&, Reporter&) -> Result<void> {
             throw std::runtime_error("bad alloc");
         },
         {"\u274C Internal error: bad alloc"}},
        {"exception of an unknown type",
         [](const std::filesystem::path&, Reporter&) -> Result<void> { throw 42; },
         {"\u274C Internal error: unknown exception"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuiApp app;
        app.file_path = testing::kChosenDestination;
        app.file_path = testing::kChosenDestination;
        app.remove_files = c.remove;
        start_removal(app);
        expect_one_done_then_idle(app, c.lines, c.end);
    }
}

TEST(RemovalTest, IgnoredWhileARunIsInProgress) {
    GuiApp app;
    app.file_path = testing::kChosenDestination;
    auto removals = std::make_shared<std::atomic<int>>(0);
    app.remove_files = [removals](const std::filesystem::path&, Reporter&) -> Result<void> {
        ++*removals;
        return {};
    };
    app.drive_run = wait_for_stop;
    start_run(app);
    // Kept to recognise the thread later: if the removal had replaced the worker, the id would
    // differ.
    const std::thread::id run_worker = app.worker.get_id();
    // Set after the run has begun, so a removal that touched the log would show up here.
    app.console_lines = {"\u2139\uFE0F line of the run"};

    start_removal(app);
    EXPECT_EQ(app.worker.get_id(), run_worker);  // the run's worker, neither joined nor replaced
    EXPECT_EQ(app.console_lines, std::vector<std::string>{"\u2139\uFE0F line of the run"});

    stop_run(app);
    ASSERT_TRUE(wait_until_idle(app));
    app.worker.join();
    EXPECT_EQ(removals->load(), 0);
}

// The engine's cleanup, started from the window on a real set: the numbered test files go,
// a file of the user's stays.
TEST(RemovalTest, RealCleanupRemovesTheSetFromTheFolder) {
    TempDir dir;
    testing::write_test_blocks(dir / "testfile_1.dat", 0, 2);
    testing::write_test_blocks(dir / "testfile_2.dat", 2, 2);
    testing::write_bytes(dir / "notes.txt", 100, 'n');
    GuiApp app;
    app.file_path = testing::kChosenDestination;
    // No file of this exact name exists. It names the set, whose members carry _1, _2 and so on
    // before the extension.
    app.file_path = dir / "testfile.dat";

    start_removal(app);
    ASSERT_TRUE(wait_until_idle(app));
    app.worker.join();
    EXPECT_EQ(app.console_lines, (std::vector<std::string>{"\u2139\uFE0F Cleaning up test files...",
                                                           "\u2705 2 file(s) deleted"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "testfile_1.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "testfile_2.dat"));
    EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));
}

TEST(CloseTest, IdleWindowClosesAtOnce) {
    auto app = create_gui_app();
    app->file_path = testing::kChosenDestination;
    EXPECT_FALSE(should_close(*app));
    request_close(*app);
    EXPECT_TRUE(should_close(*app));
    // With no run in progress there is nothing to stop, so the close request leaves the flag
    // alone.
    EXPECT_FALSE(app->stop_flag.stop_requested());
    destroy_gui_app(std::move(app));
}

TEST(CloseTest, CloseDuringARunStopsItAndWaitsForDone) {
    auto app = create_gui_app();
    app->file_path = testing::kChosenDestination;
    app->drive_run = wait_for_stop;
    start_run(*app);
    request_close(*app);
    EXPECT_TRUE(app->stop_flag.stop_requested());
    EXPECT_FALSE(should_close(*app));  // still in Stop until Done arrives
    EXPECT_TRUE(app->running);

    // should_close is asked again after events are applied, because the window may go only when
    // the run's Done has been handled.
    ASSERT_TRUE(testing::pump_until([&] { apply_queued(*app); }, [&] { return should_close(*app); }));
    EXPECT_FALSE(app->running);
    EXPECT_FALSE(app->worker.joinable());  // joined once Done had arrived
    destroy_gui_app(std::move(app));
}

// A run that does not react to the flag until released, then reports Done as the engine does.
struct SlowCleanup {
    // Both flags are shared with the runner, so a worker that outlives the window and this object
    // can still use them.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    RunDriverFn runner() const {
        // The captures copy the two pointers and not `this`, so the returned function does not
        // depend on the SlowCleanup object.
        return [release = release, finished = finished](const Args&, ReporterPtr r, StopFlag) -> RunOutcome {
            r->phase(Phase::Writing);
            while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            r->phase(Phase::Done);
            // Set after Done, as the run's last step: a test that sees it knows that the run got
            // past its final report.
            finished->store(true);
            return {};
        };
    }
};

// A second close during the stop does not abandon the cleanup: it asks. "Wait" keeps waiting
// for the run's end, after which the window closes by itself.
TEST(CloseTest, SecondCloseAsksAndWaitKeepsWaitingForTheCleanup) {
    auto app = create_gui_app();
    app->file_path = testing::kChosenDestination;
    SlowCleanup run;
    app->drive_run = run.runner();
    start_run(*app);
    // The first close only requests a stop. The question appears with the second one, while the
    // run is still busy.
    request_close(*app);
    apply_queued(*app);
    EXPECT_FALSE(app->confirm_quit);
    request_close(*app);
    EXPECT_TRUE(app->confirm_quit);
    EXPECT_FALSE(should_close(*app));

    // Clears only the question. The close request itself stays, which is why the window later
    // closes without being asked again.
    app->confirm_quit = false;  // what "Wait" does
    EXPECT_FALSE(should_close(*app));
    request_close(*app);  // and asking once more asks again
    EXPECT_TRUE(app->confirm_quit);

    run.release->store(true);
    ASSERT_TRUE(testing::pump_until([&] { apply_queued(*app); }, [&] { return should_close(*app); }));
    // Done is sent before this flag is set, so it is certain to be true here only because the
    // window joins the worker before it agrees to close.
    EXPECT_TRUE(run.finished->load());
    destroy_gui_app(std::move(app));
}

// "Quit anyway" closes at once, without waiting for the run.
TEST(CloseTest, QuitAnywayClosesWithoutWaiting) {
    auto app = create_gui_app();
    app->file_path = testing::kChosenDestination;
    SlowCleanup run;
    app->drive_run = run.runner();
    start_run(*app);
    request_close(*app);
    request_close(*app);
    // Applying what has arrived does not end the run, as it is still held back, so the window may
    // not close yet.
    apply_queued(*app);
    EXPECT_FALSE(should_close(*app));
    app->quit_anyway = true;  // what "Quit anyway" does
    EXPECT_TRUE(should_close(*app));
    // The run is released only after this call, so waiting for it here would hang. Destroying a
    // std::thread that is still joinable would end the program, so the worker has to be detached.
    destroy_gui_app(std::move(app));  // must neither wait nor terminate

    // The detached worker carries on, its reports now refused, and ends normally.
    run.release->store(true);
    // The app is gone, so there are no events to apply. The wait lets the detached worker finish
    // before the test process can exit under it.
    ASSERT_TRUE(testing::pump_until([] {}, [&] { return run.finished->load(); }));
}

// The real engine, started from the window: a small run in a temporary directory writes,
// verifies and cleans up; a run with an invalid size leaves the window usable.
TEST(WorkerTest, RealRunFromTheWindowSettings) {
    TempDir dir;
    GuiApp app;
    app.file_path = testing::kChosenDestination;
    app.file_path = dir / "testfile.dat";
    app.size = "1M";
    // drive_run is left as it is, so this goes through the engine itself and writes real files.
    start_run(app);
    ASSERT_TRUE(wait_until_idle(app));
    app.worker.join();
    apply_queued(app);  // the closing line follows the Done report
    EXPECT_TRUE(has_line(app, "\u2705 Write phase completed"));
    EXPECT_TRUE(has_line(app, "\u2705 Test completed successfully"));
    EXPECT_EQ(app.global_percent, 100);
    // The run removes its own test files once they are verified, so nothing may be left in the
    // folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WorkerTest, InvalidSizeEndsTheRunNotTheProgram) {
    TempDir dir;
    GuiApp app;
    app.file_path = testing::kChosenDestination;
    app.file_path = dir / "testfile.dat";
    app.size = "abc";
    start_run(app);
    // Waits for the run's end and not only for idle, as the checks below read the title and bar
    // text that show how it ended.
    ASSERT_TRUE(testing::wait_until_ended(app));
    EXPECT_TRUE(has_line(app, "\u274C Invalid size format: abc"));
    EXPECT_TRUE(has_line(app, "\u274C Valid formats: 4G, 2M, 1T or MAX"));
    // Nothing ran: the global bar keeps its value and says so.
    EXPECT_EQ(app.global_percent, 0);
    EXPECT_EQ(global_bar_text(app), "Failed");
    // Dereferences the optional: even a run that failed before its first phase leaves an operation
    // to show.
    EXPECT_EQ(app.operation->title, "Failed");

    app.size = "1M";
    start_run(app);  // Start is available again
    ASSERT_TRUE(wait_until_idle(app));
    app.worker.join();
    apply_queued(app);
    EXPECT_TRUE(has_line(app, "\u2705 Test completed successfully"));
    // The second start cleared the log, so the first run's error must be gone.
    EXPECT_FALSE(has_line(app, "\u274C Invalid size format: abc"));
}

}  // namespace
}  // namespace brindlecap
