/*
 * Turns cumulative byte counts stamped by their sender into a smoothed speed, elapsed times, times
 * left and the points of the speed graph. start() wipes the state, phase() opens a pass with an
 * empty sample window, and progress() feeds that window and then the trace of the current pass.
 * snapshot() stores nothing: it works everything out from the saved counts and the time it is
 * given, and figure_lines() turns the result into text.
 */
#include "gui/run_figures.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/units.hpp"

namespace brindlecap {

namespace {

// Speeds measured over less than this are mostly noise of the first batch.
constexpr Seconds kShortestMeasure{0.2};

// Done never reaches here from a snapshot, since phase() returns before storing it: a finished run
// still names its last pass.
const char* phase_name(Phase phase) {
    return phase == Phase::Verifying ? "Verifying" : "Writing";
}

}  // namespace

// The reset has to come first, as it would wipe whatever was set before it.
void RunFigures::start(FigureTime now, bool verification_follows) {
    *this = RunFigures{};
    verification_follows_ = verification_follows;
    run_start_ = now;
    phase_start_ = now;
}

void RunFigures::phase(Phase phase, FigureTime at) {
    if (phase == Phase::Done) {
        // Only the first Done counts, so a repeated one cannot move the frozen times.
        if (!ended_at_) ended_at_ = at;
        return;
    }
    // The write phase is announced twice: before and after the size is known.
    if (phase_started_ && phase == phase_) return;
    phase_ = phase;
    phase_started_ = true;
    phase_start_ = at;
    // Byte counts start again in each pass, so samples of the previous one would give a false
    // speed. The pass totals and traces stay, as the graph shows both passes.
    samples_.clear();
    done_ = 0;
    total_ = 0;
    // Left at the old pass's slice, this would make the new trace overwrite a single point until
    // it got past that slice.
    last_slice_ = 0;
}

void RunFigures::progress(std::uint64_t done, std::uint64_t total, FigureTime at) {
    if (ended_at_) return;
    // The phase change is seen when the window applies it; the first report of the phase,
    // stamped by the worker, may be a little older.
    if (samples_.empty()) phase_start_ = std::min(phase_start_, at);
    has_progress_ = true;
    done_ = done;
    total_ = total;
    (phase_ == Phase::Verifying ? read_total_ : write_total_) = total;
    // The window's base is the newest sample at least two seconds old. With samples at 0, 1, 2.5
    // and 3.2 s the limit is 1.2 s: the one at 0 goes, the one at 1 stays, and the span is 2.2 s.
    samples_.push_back({at, done});
    while (samples_.size() >= 2 && samples_[1].at <= at - kSmoothing) samples_.pop_front();
    // Comes after the window is updated, because the point's speed is measured from it.
    add_point(done, total, at);
}

std::optional<double> RunFigures::speed(FigureTime now) const {
    if (samples_.size() < 2) return std::nullopt;
    const Sample& base = samples_.front();
    const Seconds span = now - base.at;
    // Also keeps the division below away from a zero or negative span.
    if (span < kShortestMeasure) return std::nullopt;
    const std::uint64_t last = samples_.back().done;
    // The counts are unsigned: a count that went back would wrap to a huge amount, so it counts as
    // nothing moved.
    const std::uint64_t moved = last > base.done ? last - base.done : 0;
    // Measured up to now, not up to the last report: a device that stalls shows its speed fall.
    return to_mb(moved) / span.count();
}

void RunFigures::add_point(std::uint64_t done, std::uint64_t total, FigureTime at) {
    if (total == 0) return;
    const auto measured = speed(at);
    if (!measured) return;
    // The share of the pass done, in slices: 1 GB of 4 GB gives slice 100. The cap holds when done
    // exceeds total.
    const std::size_t slice = static_cast<std::size_t>(std::min<double>(
        static_cast<double>(done) / static_cast<double>(total) * kGraphSlices, kGraphSlices));
    auto& trace = phase_ == Phase::Verifying ? read_trace_ : write_trace_;
    const SpeedPoint point{to_gb(done), *measured};
    // A later report in the same slice replaces the last point, so the trace grows with the slices
    // reached and not with the number of reports.
    if (trace.empty() || slice > last_slice_) {
        trace.push_back(point);
        last_slice_ = slice;
    } else {
        trace.back() = point;
    }
}

double RunFigures::range_gb() const {
    return to_gb(std::max(write_total_, read_total_));
}

FigureSnapshot RunFigures::snapshot(FigureTime now) const {
    const FigureTime at = ended_at_.value_or(now);
    FigureSnapshot shot;
    shot.phase = phase_;
    shot.done_bytes = done_;
    shot.total_bytes = total_;
    shot.ended = ended_at_.has_value();
    // A time older than the start of the phase shows as zero, not as a negative duration.
    shot.phase_elapsed = std::max(Seconds{0}, Seconds(at - phase_start_));
    shot.run_elapsed = std::max(Seconds{0}, Seconds(at - run_start_));
    if (shot.ended) return shot;
    shot.mb_per_s = speed(at);
    // Without a speed, or with a stalled one, both times left stay empty: dividing by zero would
    // give no usable time.
    if (!shot.mb_per_s || *shot.mb_per_s <= 0.0) return shot;
    const double bytes_per_s = *shot.mb_per_s * kBytesPerMb;
    const std::uint64_t left = total_ > done_ ? total_ - done_ : 0;
    shot.phase_left = Seconds(static_cast<double>(left) / bytes_per_s);
    // The read pass is counted at the speed measured so far until it has a speed of its own.
    const std::uint64_t after = phase_ == Phase::Writing && verification_follows_ ? write_total_ : 0;
    // Writing with 600 of 1000 MB left at 20 MB/s: 30 s for the phase, plus 50 s for the read
    // pass, makes 80 s.
    shot.run_left = *shot.phase_left + Seconds(static_cast<double>(after) / bytes_per_s);
    return shot;
}

std::string format_duration(Seconds duration) {
    // Rounded down, and never below zero: 3723.9 s becomes 3723, shown as "1:02:03".
    const auto total = static_cast<long long>(std::max(0.0, std::floor(duration.count())));
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    if (hours > 0) return fmt::format("{}:{:02}:{:02}", hours, minutes, seconds);
    return fmt::format("{}:{:02}", minutes, seconds);
}

std::string format_amount(std::uint64_t bytes) {
    // The two units differ in base, so amounts just under a GB read "953.7 MB", not "1000.0 MB".
    if (static_cast<double>(bytes) < kBytesPerGb) return fmt::format("{:.1f} MB", to_mb(bytes));
    return fmt::format("{:.2f} GB", to_gb(bytes));
}

std::vector<std::string> figure_lines(const FigureSnapshot& shot) {
    const std::string amount = fmt::format("{}: {} of {}", phase_name(shot.phase),
                                           format_amount(shot.done_bytes), format_amount(shot.total_bytes));
    if (shot.ended) {
        return {fmt::format("{} | elapsed {}", amount, format_duration(shot.phase_elapsed)),
                fmt::format("Whole run: elapsed {}", format_duration(shot.run_elapsed))};
    }
    auto left = [](const std::optional<Seconds>& s) { return s ? format_duration(*s) : std::string("--"); };
    const std::string speed =
        shot.mb_per_s ? fmt::format("{:.1f} MB/s", *shot.mb_per_s) : std::string("-- MB/s");
    return {fmt::format("{} | {} | elapsed {} | time left {}", amount, speed,
                        format_duration(shot.phase_elapsed), left(shot.phase_left)),
            fmt::format("Whole run: elapsed {} | time left {}", format_duration(shot.run_elapsed),
                        left(shot.run_left))};
}

}  // namespace brindlecap
