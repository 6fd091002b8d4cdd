/*
 * Checks the speeds, elapsed times, time left and graph points that RunFigures derives from a
 * run's reports. Each test plays the engine: it calls start, then phase, then a progress report of
 * 0 bytes, then growing byte counts, and reads the result with snapshot or the traces. Every call
 * is given its time by a hand-moved clock, so nothing sleeps and the expected numbers can be
 * worked out exactly. The tolerances only absorb rounding.
 */
#include "gui/run_figures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlecap {
namespace {

constexpr std::uint64_t MiB = 1 << 20;

// A clock the test moves by hand.
struct TestClock {
    FigureTime now = FigureTime{} + std::chrono::hours(100);
    // Returns the new time, so that one expression can move the clock and stamp a report with it.
    FigureTime advance(double seconds) {
        // A fractional count of seconds does not convert to the clock's own ticks implicitly, and
        // the cast drops what is smaller than a tick.
        now += std::chrono::duration_cast<FigureClock::duration>(Seconds(seconds));
        return now;
    }
};

TEST(RunFigures, SpeedIsTheBytesOfTheLastTwoSeconds) {
    TestClock clock;
    RunFigures figures;
    figures.start(clock.now, false);
    figures.phase(Phase::Writing, clock.now);
    figures.progress(0, 1000 * MiB, clock.now);
    // 10 MB/s for 3 s, then 40 MB/s for 2 s, reported every 100 ms.
    std::uint64_t done = 0;
    // 1 MiB every 0.1 s is 10 MB/s.
    for (int i = 0; i < 30; ++i) figures.progress(done += 1 * MiB, 1000 * MiB, clock.advance(0.1));
    EXPECT_NEAR(*figures.snapshot(clock.now).mb_per_s, 10.0, 0.01);
    for (int i = 0; i < 20; ++i) figures.progress(done += 4 * MiB, 1000 * MiB, clock.advance(0.1));
    // Only the fast two seconds count: a whole-run average would say 22.
    EXPECT_NEAR(*figures.snapshot(clock.now).mb_per_s, 40.0, 0.01);
    // A device that stalls shows its speed fall, without a new report.
    clock.advance(2.0);
    // The 80 MiB of the fast stretch are now spread over its 2 s plus the 2 s of silence: 80 / 4 =
    // 20.
    EXPECT_NEAR(*figures.snapshot(clock.now).mb_per_s, 20.0, 0.01);
}

TEST(RunFigures, NoSpeedAndNoTimeLeftBeforeAnythingCanBeMeasured) {
    TestClock clock;
    RunFigures figures;
    figures.start(clock.now, true);
    EXPECT_FALSE(figures.has_progress());
    figures.phase(Phase::Writing, clock.now);
    figures.progress(0, 100 * MiB, clock.now);
    // Time has passed but no byte has moved, so there is no speed to divide by and both times left
    // stay unknown.
    const FigureSnapshot shot = figures.snapshot(clock.advance(0.1));
    EXPECT_TRUE(figures.has_progress());
    EXPECT_FALSE(shot.mb_per_s);
    EXPECT_FALSE(shot.phase_left);
    EXPECT_EQ(figure_lines(shot),
              (std::vector<std::string>{"Writing: 0.0 MB of 100.0 MB | -- MB/s | elapsed 0:00 | time left --",
                                        "Whole run: elapsed 0:00 | time left --"}));
}

TEST(RunFigures, TimeLeftCountsTheRestOfThePhaseAndTheReadPassThatFollows) {
    TestClock clock;
    RunFigures figures;
    // True announces a read pass after the writing, which the run's time left has to include.
    figures.start(clock.now, true);
    clock.advance(1.0);  // the space check before the first block
    figures.phase(Phase::Writing, clock.now);
    figures.progress(0, 3000 * MiB, clock.now);
    std::uint64_t done = 0;
    for (int i = 0; i < 100; ++i) figures.progress(done += 10 * MiB, 3000 * MiB, clock.advance(0.1));
    // 1000 MiB in 10 s: 100 MB/s, 2000 MiB left to write, then 3000 MiB to read.
    FigureSnapshot shot = figures.snapshot(clock.now);
    EXPECT_NEAR(*shot.mb_per_s, 100.0, 0.01);
    EXPECT_NEAR(shot.phase_left->count(), 20.0, 0.01);
    // The read pass is estimated at the write speed: 2000 / 100 = 20 s to finish writing plus 3000
    // / 100 = 30 s to read.
    EXPECT_NEAR(shot.run_left->count(), 50.0, 0.01);
    EXPECT_NEAR(shot.phase_elapsed.count(), 10.0, 0.01);
    EXPECT_NEAR(shot.run_elapsed.count(), 11.0, 0.01);
    EXPECT_EQ(
        figure_lines(shot),
        (std::vector<std::string>{"Writing: 1.05 GB of 3.15 GB | 100.0 MB/s | elapsed 0:10 | time left 0:20",
                                  "Whole run: elapsed 0:11 | time left 0:50"}));

    // The read pass: its own elapsed time and speed; the whole run has only it left.
    figures.phase(Phase::Verifying, clock.advance(21.0));
    figures.phase(Phase::Verifying, clock.now);  // a repeated report starts nothing
    figures.progress(0, 3000 * MiB, clock.now);
    done = 0;
    for (int i = 0; i < 30; ++i) figures.progress(done += 20 * MiB, 3000 * MiB, clock.advance(0.1));
    shot = figures.snapshot(clock.now);
    EXPECT_EQ(shot.phase, Phase::Verifying);
    // 20 MiB every 0.1 s. The write pass's 100 MB/s must not be mixed in.
    EXPECT_NEAR(*shot.mb_per_s, 200.0, 0.01);
    EXPECT_NEAR(shot.phase_elapsed.count(), 3.0, 0.01);
    // 600 of 3000 MiB are read, so 2400 / 200 = 12 s remain, and no further pass is added to the
    // run.
    EXPECT_NEAR(shot.phase_left->count(), 12.0, 0.01);
    EXPECT_NEAR(shot.run_left->count(), 12.0, 0.01);
    // 1 s before writing, 10 s of writing, 21 s until the read pass and 3 s of reading.
    EXPECT_NEAR(shot.run_elapsed.count(), 35.0, 0.01);
}

TEST(RunFigures, DoneFreezesTheTimes) {
    TestClock clock;
    RunFigures figures;
    figures.start(clock.now, false);
    figures.phase(Phase::Writing, clock.now);
    figures.progress(0, 10 * MiB, clock.now);
    figures.progress(10 * MiB, 10 * MiB, clock.advance(65.0));
    figures.phase(Phase::Done, clock.now);
    // An hour after Done the elapsed time must still be 65 s, and the lines drop both speed and
    // time left.
    const FigureSnapshot shot = figures.snapshot(clock.advance(3600.0));
    EXPECT_TRUE(shot.ended);
    EXPECT_NEAR(shot.run_elapsed.count(), 65.0, 0.01);
    EXPECT_EQ(figure_lines(shot), (std::vector<std::string>{"Writing: 10.0 MB of 10.0 MB | elapsed 1:05",
                                                            "Whole run: elapsed 1:05"}));
}

TEST(RunFigures, TheGraphHasOnePointPerSliceOfEachPassInItsOwnTrace) {
    TestClock clock;
    RunFigures figures;
    figures.start(clock.now, true);
    figures.phase(Phase::Writing, clock.now);
    const std::uint64_t total = 8000 * MiB;
    figures.progress(0, total, clock.now);
    // Ten thousand reports over the write pass give at most one point per slice.
    for (std::uint64_t done = 0; done < total;)
        figures.progress(done += 800 * 1024, total, clock.advance(0.01));
    // One point of slack either way covers the slices at the two ends of the pass.
    EXPECT_LE(figures.write_trace().size(), RunFigures::kGraphSlices + 1);
    EXPECT_GE(figures.write_trace().size(), RunFigures::kGraphSlices - 1);
    EXPECT_TRUE(figures.read_trace().empty());
    EXPECT_NEAR(figures.write_trace().back().position_gb, 8000.0 * MiB / 1e9, 1e-6);
    // Each report adds 800 KiB = 0.78125 MiB in 0.01 s, which is 78.125 MB/s.
    EXPECT_NEAR(figures.write_trace().back().mb_per_s, 78.125, 0.01);
    EXPECT_NEAR(figures.range_gb(), 8.388608, 1e-6);

    figures.phase(Phase::Verifying, clock.now);
    figures.progress(0, total, clock.now);
    // Reads 5000 of the 8000 MiB at 100 MiB per half second, so the trace is checked in mid-pass.
    for (int i = 0; i < 50; ++i) figures.progress((i + 1) * 100 * MiB, total, clock.advance(0.5));
    EXPECT_FALSE(figures.read_trace().empty());
    EXPECT_NEAR(figures.read_trace().back().mb_per_s, 200.0, 0.01);
}

TEST(RunFigures, DurationsAndAmountsRead) {
    // Fractions of a second are cut off, not rounded: 0.9 s reads 0:00 and 3723.5 s reads 1:02:03.
    EXPECT_EQ(format_duration(Seconds(0.9)), "0:00");
    EXPECT_EQ(format_duration(Seconds(62.0)), "1:02");
    EXPECT_EQ(format_duration(Seconds(3723.5)), "1:02:03");
    EXPECT_EQ(format_amount(512 * MiB), "512.0 MB");
    EXPECT_EQ(format_amount(4'000'000'000), "4.00 GB");
}

}  // namespace
}  // namespace brindlecap
