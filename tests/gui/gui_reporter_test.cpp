/*
 * Checks that GuiReporter turns Reporter calls into events on the channel. A table pairs single
 * calls with the one event each must produce, and a second test makes a whole run's calls on
 * another thread and compares the queue position by position. Both build the reporter on a sender
 * from a local EventReceiver and read the result back with drain.
 */
#include "gui/gui_reporter.hpp"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui_test_support.hpp"

namespace brindlecap {
namespace {

struct ReporterCase {
    const char* name;
    // Takes the base interface, so each call goes the way the engine's calls do.
    std::function<void(Reporter&)> call;
    GuiEvent expected;
};

// Each operation becomes exactly one event of its own slot, with the text copied unchanged
// (no prefix, no percentage) and the numbers as given.
TEST(GuiReporterTest, EachCallSendsItsEvent) {
    const std::string with_percent = "Safe available (98%): 1.00 GB";
    // The call and the event order their fields differently: progress(16, 16384, "Writing") takes
    // the text last, while Progress{"Writing", 16, 16384} holds it first. A global progress of 255
    // must pass through without being capped at 100.
    const ReporterCase cases[] = {
        {"info", [&](Reporter& r) { r.info(with_percent); }, events::Info{with_percent}},
        {"empty info", [](Reporter& r) { r.info(""); }, events::Info{""}},
        {"warning", [](Reporter& r) { r.warning("Operation interrupted by user."); },
         events::Warning{"Operation interrupted by user."}},
        {"error", [](Reporter& r) { r.error("Invalid size format: abc"); },
         events::Error{"Invalid size format: abc"}},
        {"success", [](Reporter& r) { r.success("Write phase completed"); },
         events::Success{"Write phase completed"}},
        {"progress", [](Reporter& r) { r.progress(16, 16384, "Writing"); },
         events::Progress{"Writing", 16, 16384}},
        {"progress of nothing", [](Reporter& r) { r.progress(0, 0, ""); }, events::Progress{"", 0, 0}},
        {"progress_done", [](Reporter& r) { r.progress_done("Written: 1.0 MB"); },
         events::ProgressDone{"Written: 1.0 MB"}},
        {"step", [](Reporter& r) { r.step("Reading..."); }, events::Step{"Reading..."}},
        {"phase", [](Reporter& r) { r.phase(Phase::Verifying); }, events::Phase{Phase::Verifying}},
        {"global_progress", [](Reporter& r) { r.global_progress(255); }, events::GlobalProgress{255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new channel for each case, so the drain holds nothing from the case before.
        EventReceiver receiver;
        GuiReporter reporter(receiver.make_sender());
        c.call(reporter);
        // Comparing whole lists also catches a call that sends a second event.
        const std::vector<GuiEvent> expected{c.expected};
        EXPECT_EQ(receiver.drain(), expected);
    }
}

TEST(GuiReporterTest, EventsOfOneRunOnAnotherThreadArriveInOrder) {
    EventReceiver receiver;
    std::thread worker([reporter = std::make_shared<GuiReporter>(receiver.make_sender())] {
        reporter->phase(Phase::Writing);
        reporter->step("Writing...");
        for (std::uint64_t i = 1; i <= 100; ++i) reporter->progress(i, 100, "blocks");
        reporter->progress_done("Written: 6.2 MB");
        reporter->phase(Phase::Done);
    });
    // Joining first means that a single drain sees all the events.
    worker.join();
    auto events = receiver.drain();
    // One phase, one step, 100 progress events, one progress_done and the last phase make 104. The
    // check is fatal because the fixed indexes below would run past a shorter list.
    ASSERT_EQ(events.size(), 104u);
    EXPECT_EQ(events.front(), GuiEvent(events::Phase{Phase::Writing}));
    EXPECT_EQ(events[1], GuiEvent(events::Step{"Writing..."}));
    // Positions 0 and 1 hold the phase and the step, so progress i sits at 1 + i, from 2 up to
    // 101.
    for (std::uint64_t i = 1; i <= 100; ++i)
        EXPECT_EQ(events[1 + i], GuiEvent(events::Progress{"blocks", i, 100}));
    EXPECT_EQ(events[102], GuiEvent(events::ProgressDone{"Written: 6.2 MB"}));
    EXPECT_EQ(events.back(), GuiEvent(events::Phase{Phase::Done}));
}

}  // namespace
}  // namespace brindlecap
