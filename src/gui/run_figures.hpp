#pragma once
// The live figures of a run: speed smoothed over the last two seconds, bytes done of the
// phase's total, elapsed time and time left for the phase and the whole run, and the speed
// against the position on the device for the graph. Fed with the engine's phase reports and
// the times they were sent; read at any time given the clock's current time. Pure: no clock of
// its own, so tests hand in the times.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/reporter.hpp"

namespace brindlecap {

using FigureClock = std::chrono::steady_clock;
using FigureTime = FigureClock::time_point;
using Seconds = std::chrono::duration<double>;

// One point of the speed graph.
struct SpeedPoint {
    double position_gb = 0.0;  // bytes done in the pass, in GB (10^9 bytes)
    double mb_per_s = 0.0;     // MB of 2^20 bytes a second
    bool operator==(const SpeedPoint&) const = default;
};

// What the figures row shows at one moment.
struct FigureSnapshot {
    Phase phase = Phase::Writing;
    std::uint64_t done_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::optional<double> mb_per_s;  // none until a speed can be measured
    Seconds phase_elapsed{0};
    Seconds run_elapsed{0};
    std::optional<Seconds> phase_left;  // none without a speed
    std::optional<Seconds> run_left;
    bool ended = false;  // the run is over: the times are final and nothing is left
};

class RunFigures {
  public:
    static constexpr Seconds kSmoothing{2.0};
    // Points a pass's graph keeps at most: one per slice of the pass.
    static constexpr std::size_t kGraphSlices = 400;

    // A run starts at `now`. `verification_follows`: a read pass of the same amount comes after
    // the write pass, which the whole run's time left counts in.
    void start(FigureTime now, bool verification_follows);
    // The engine entered `phase` at `at`. Done freezes the elapsed times.
    void phase(Phase phase, FigureTime at);
    // The phase has handled `done` bytes of `total`, as sent at `at`.
    void progress(std::uint64_t done, std::uint64_t total, FigureTime at);

    // True once the run has reported any progress: until then there is nothing to show.
    bool has_progress() const { return has_progress_; }
    FigureSnapshot snapshot(FigureTime now) const;
    const std::vector<SpeedPoint>& write_trace() const { return write_trace_; }
    const std::vector<SpeedPoint>& read_trace() const { return read_trace_; }
    // The largest total of the passes so far, in GB: the graph's horizontal range.
    double range_gb() const;

  private:
    struct Sample {
        FigureTime at;
        std::uint64_t done = 0;
    };
    std::optional<double> speed(FigureTime now) const;
    void add_point(std::uint64_t done, std::uint64_t total, FigureTime at);

    bool verification_follows_ = false;
    bool has_progress_ = false;
    bool phase_started_ = false;
    Phase phase_ = Phase::Writing;
    FigureTime run_start_{};
    FigureTime phase_start_{};
    std::optional<FigureTime> ended_at_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t write_total_ = 0;
    std::uint64_t read_total_ = 0;
    // The newest sample at least kSmoothing old, then every newer one.
    std::deque<Sample> samples_;
    std::vector<SpeedPoint> write_trace_;
    std::vector<SpeedPoint> read_trace_;
    std::size_t last_slice_ = 0;
};

// "0:07", "12:34", "1:02:03".
std::string format_duration(Seconds duration);
// "512.0 MB" below a GB (MB of 2^20 bytes, as the engine's sizes), "12.34 GB" from one on.
std::string format_amount(std::uint64_t bytes);
// The figures as the window shows them, one text per line:
// "Writing: 1.20 GB of 4.00 GB | 23.4 MB/s | elapsed 0:51 | time left 2:03"
// "Whole run: elapsed 0:51 | time left 5:10"
std::vector<std::string> figure_lines(const FigureSnapshot& snapshot);

}  // namespace brindlecap
