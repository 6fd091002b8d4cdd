#include "core/run_driver.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/cleanup.hpp"
#include "core/fraud_analysis.hpp"
#include "core/free_space.hpp"
#include "core/kept_set.hpp"
#include "core/probe_files.hpp"
#include "core/report_json.hpp"
#include "core/run_settings.hpp"
#include "core/safety_margin.hpp"
#include "core/target_check.hpp"
#include "core/target_info.hpp"
#include "core/verdict_lines.hpp"
#include "core/verification.hpp"
#include "core/version.hpp"
#include "core/write_phase.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

void print_banner(Reporter& reporter) {
    reporter.info(fmt::format("Brindlecap v{}", kVersion));
    reporter.info("Cross-platform USB storage tester with fraud detection");
    reporter.info(
        fmt::format("MAX mode uses configurable safety margin (default: {}%)", kDefaultSafetyMargin));
    reporter.info("2026 Brindlecap contributors - https://brindlecap.example");
    reporter.info("");
}

// A run refused by its settings: nothing else happened.
RunOutcome settings_refused(RunOutcome&& outcome, SteadyClock::time_point start, const Error& error) {
    outcome.end = RunEnd::Failed;
    outcome.error.emplace(error);
    outcome.finished_at = WallClock::now();
    outcome.duration_seconds = seconds_between(start, SteadyClock::now());
    return std::move(outcome);
}

std::vector<WrittenFile> written_files(const OwnedFiles& files) {
    std::vector<WrittenFile> written;
    for (const auto& file : files) written.push_back({.path = file.path, .blocks = file.blocks});
    return written;
}

// One run after its settings were accepted. It owns the outcome from the start, so that the
// files written so far are known on every way out, an exception included.
class Session {
  public:
    Session(const RunSettings& settings, Reporter& reporter, const StopFlag& interrupt, RunOutcome&& started,
            SteadyClock::time_point start, const BeforeDoneFn& before_done, const SleepFn& pause)
        : settings_(settings),
          reporter_(reporter),
          interrupt_(interrupt),
          before_done_(before_done),
          pause_(pause),
          start_(start),
          outcome_(std::move(started)) {}

    RunOutcome run();
    // Removes the run's files after an unexpected exception and ends the run as failed.
    RunOutcome internal_error(const std::string& what);

  private:
    RunOutcome verify_only();
    RunOutcome full_sequence();
    RunOutcome write_failed(const Error& error);
    RunOutcome nothing_tested(const WriteOutcome& write);
    RunOutcome interrupted();
    std::optional<Error> verify_written_files(const WriteOutcome& write);
    void report_leftovers();
    void record_kept_set(const WriteOutcome& write);
    void remove_own_files(const char* notice);
    void done(RunEnd end, std::optional<Error> error = std::nullopt);
    RunOutcome finished() { return std::move(outcome_); }
    enum class Span { WholePhase, FileReads };
    template <typename Phase>
    auto timed(std::optional<PhaseTiming>& timing, Span span, Phase&& phase);

    const RunSettings& settings_;
    Reporter& reporter_;
    StopFlag interrupt_;
    const BeforeDoneFn& before_done_;
    const SleepFn& pause_;
    const ClockFn now_ = SteadyClock::now;
    SteadyClock::time_point start_;
    bool done_reported_ = false;
    RunOutcome outcome_;
};

// Sets how the run ended and reports Phase::Done, after the caller's last look at the outcome.
void Session::done(RunEnd end, std::optional<Error> error) {
    outcome_.end = end;
    outcome_.error = std::move(error);
    outcome_.finished_at = WallClock::now();
    outcome_.duration_seconds = seconds_between(start_, now_());
    // Once only: an exception after the end was reported ends here again as an internal error.
    if (before_done_ && !done_reported_) before_done_(outcome_);
    done_reported_ = true;
    reporter_.phase(Phase::Done);
}

// Runs a phase that records its files' timings in `timing`. Its time is the whole phase, or only
// the reading of its files: the verification's cache step pauses half a second, which would
// show as a slower device on a small set.
template <typename Phase>
auto Session::timed(std::optional<PhaseTiming>& timing, Span span, Phase&& phase) {
    timing.emplace();
    const auto start = now_();
    auto result = phase(*timing);
    timing->seconds = span == Span::WholePhase ? seconds_between(start, now_()) : 0.0;
    timing->bytes = 0;
    for (const auto& file : timing->files) {
        timing->bytes += file.bytes;
        if (span == Span::FileReads) timing->seconds += file.seconds;
    }
    return result;
}

RunOutcome Session::run() {
    // Two runs on one folder would read and delete each other's files: the second one stops here.
    const auto target = target_directory_of_base(settings_.base);
    outcome_.target = describe_target(target);
    auto lock = platform::lock_directory(target);
    if (!lock && lock.error().kind() == ErrorKind::AlreadyExists) {
        const auto message = fmt::format("another test is running on {}", target.string());
        reporter_.error(message);
        done(RunEnd::Failed, Error::make(ErrorKind::AlreadyExists, message));
        return finished();
    }
    // Any other failure (a missing folder, a filesystem without locks) shows up where it matters.
    if (settings_.mode == RunMode::VerifyOnly) return verify_only();
    if (auto refused = refuse_device_target(settings_.base, reporter_)) {
        done(RunEnd::Failed, *refused);
        return finished();
    }
    return full_sequence();
}

RunOutcome Session::verify_only() {
    reporter_.phase(Phase::Verifying);
    // A kept set's manifest says which files, key and blocks are this run's to judge.
    const auto kept = load_kept_set(settings_.base, outcome_.target ? outcome_.target->device : std::nullopt);
    if (kept) {
        reporter_.info(fmt::format("Kept test written {}: {} file(s)", kept->written_at, kept->files.size()));
    }
    auto stats = timed(outcome_.verify, Span::FileReads, [&](PhaseTiming& timing) {
        if (kept) return verify_kept_set(settings_.base, *kept, interrupt_, reporter_, pause_, &timing);
        return verify_test_files(settings_.base, interrupt_, reporter_, pause_, &timing);
    });
    if (!stats) {
        reporter_.error(fmt::format("Verification failed: {}", stats.error().message()));
        if (stats.error().kind() == ErrorKind::Interrupted) return interrupted();
        done(RunEnd::Failed, stats.error());
        return finished();
    }
    // Files too short to hold a block leave nothing to judge: that is no verdict on the device.
    if (stats->total_blocks == 0 && stats->blocks_not_written == 0) {
        const std::string message = "nothing was tested: the test files hold no whole block (64 KiB)";
        done(RunEnd::NothingTested, Error::make(ErrorKind::Other, message));
        reporter_.error(message);
        return finished();
    }
    print_verdict_lines(*stats, reporter_);
    outcome_.stats = *stats;
    if (is_fraud(stats->fraud_level)) {
        done(RunEnd::Failed, Error::make(ErrorKind::InvalidData, "USB fraud detected"));
        reporter_.error("FRAUD DETECTED - Device is not authentic");
        return finished();
    }
    done(RunEnd::Completed);
    reporter_.success("Verification completed successfully");
    return finished();
}

RunOutcome Session::full_sequence() {
    auto write = timed(outcome_.write, Span::WholePhase, [&](PhaseTiming& timing) {
        return run_write_phase(write_settings_of(settings_), outcome_.files, reporter_, interrupt_, now_,
                               &timing.files);
    });
    if (!write) {
        // Whatever the run took over is no longer the set an earlier manifest describes.
        if (!outcome_.files.empty()) forget_kept_set(settings_.base);
        return write_failed(write.error());
    }
    record_kept_set(*write);
    outcome_.bytes_written = write->bytes_written;
    outcome_.failed_files = write->failed_files;
    // A stop while writing leaves nothing worth verifying: the user wants out.
    if (write->interrupted) return interrupted();
    // A disk that fills while written ends the phase as planned ("Disk full error encountered"
    // belongs to the space check that refuses a run before it writes).
    reporter_.success("Write phase completed");
    if (write->bytes_written == 0) return nothing_tested(*write);
    if (write->disk_full || write->device_failed)
        reporter_.info("Continuing with verification of written data...");
    report_leftovers();

    std::optional<Error> verification_error;
    if (settings_.mode != RunMode::WriteOnly) verification_error = verify_written_files(*write);
    if (!settings_.keep_files) {
        if (auto cleaned = remove_owned_files(outcome_.files, reporter_, &outcome_.files_left); !cleaned) {
            reporter_.warning(fmt::format("Cleanup failed: {}", cleaned.error().message()));
            outcome_.problems.push_back(cleaned.error());
        }
    }
    if (verification_error && verification_error->kind() == ErrorKind::Interrupted) {
        done(RunEnd::Interrupted);
        reporter_.warning("Test interrupted: no verdict");
        return finished();
    }
    if (verification_error) {
        done(RunEnd::Failed, *verification_error);
        return finished();
    }
    done(RunEnd::Completed);
    reporter_.success("Test completed successfully");
    // A replug is what defeats a device's own cache before the files are read back.
    if (settings_.mode == RunMode::WriteOnly && settings_.keep_files) {
        reporter_.info("Test files kept: unplug and replug the device, then run Verify Only");
    }
    return finished();
}

RunOutcome Session::write_failed(const Error& error) {
    reporter_.error(fmt::format("Write phase failed: {}", error.message()));
    remove_own_files("Attempting to clean up partial files...");
    done(RunEnd::Failed, error);
    return finished();
}

RunOutcome Session::nothing_tested(const WriteOutcome& write) {
    reporter_.warning("No data was written, skipping verification");
    remove_own_files("Attempting to clean up any partial files...");
    const char* reason = write.disk_full            ? "the disk was full before a whole block was written"
                         : write.device_failed      ? "the device failed before a whole block was written"
                         : write.failed_files > 0   ? "no file could be written"
                         : !settings_.size.is_max() ? "the size is less than one block (64 KiB)"
                                                    : "there is no free space to fill";
    const auto message = fmt::format("nothing was tested: {}", reason);
    done(RunEnd::NothingTested, Error::make(ErrorKind::Other, message));
    reporter_.error(message);
    return finished();
}

// Ends a stopped run: its files go (unless kept), and it gives no verdict.
RunOutcome Session::interrupted() {
    if (settings_.mode != RunMode::VerifyOnly) remove_own_files(nullptr);
    done(RunEnd::Interrupted);
    reporter_.warning("Test interrupted: no verdict");
    return finished();
}

// Verifies and reports the files this run wrote. Returns the verification's error.
std::optional<Error> Session::verify_written_files(const WriteOutcome& write) {
    reporter_.phase(Phase::Verifying);
    reporter_.info("Starting verification and fraud analysis...");
    reporter_.info(std::string(60, '='));
    const WrittenSet set{
        .files = written_files(outcome_.files),
        .key = write.run_key,
        .blocks_not_written = write.blocks_not_written,
        .stopped_early = write.quick_stopped,
        .device =
            outcome_.files.empty() ? std::nullopt : std::optional(outcome_.files.front().identity.device),
        .target = outcome_.target ? outcome_.target->directory : settings_.base.parent_path()};
    auto stats = timed(outcome_.verify, Span::FileReads, [&](PhaseTiming& timing) {
        return verify_files(set, interrupt_, reporter_, pause_, &timing, now_);
    });
    if (!stats) {
        reporter_.warning(fmt::format("Verification failed: {}", stats.error().message()));
        return stats.error();
    }
    note_unwritten_files(*stats, outcome_.failed_files);
    print_verdict_lines(*stats, reporter_);
    if (is_fraud(stats->fraud_level)) reporter_.error("WARNING: Fraudulent storage device detected!");
    outcome_.stats = *stats;
    return std::nullopt;
}

// A set that stays behind carries its manifest, so that Verify Only judges exactly this run's
// files; a run that took over an earlier kept set's files drops that set's manifest.
void Session::record_kept_set(const WriteOutcome& write) {
    if (outcome_.files.empty()) return;
    forget_kept_set(settings_.base);
    if (!settings_.keep_files) return;
    KeptSet kept{
        .key = write.run_key,
        .written_at = utc_timestamp(WallClock::now()),
        .base = (outcome_.target ? outcome_.target->directory / settings_.base.filename() : settings_.base)
                    .string(),
        .files = {},
        .device = outcome_.target ? outcome_.target->device : std::nullopt};
    for (const auto& file : outcome_.files) {
        kept.files.push_back(KeptFile{.name = file.path.filename().string(), .blocks = file.blocks});
    }
    save_kept_set(settings_.base, kept, reporter_);
}

// Numbered test files beyond this run's own belong to an earlier run: named, never touched.
void Session::report_leftovers() {
    for (const auto& path : leftover_test_files(settings_.base, outcome_.files.size() + 1)) {
        reporter_.warning(fmt::format("Leftover test file from an earlier run: {}", path.string()));
    }
}

void Session::remove_own_files(const char* notice) {
    if (settings_.keep_files) return;
    if (notice) reporter_.info(notice);
    if (auto cleaned = remove_owned_files(outcome_.files, reporter_, &outcome_.files_left); !cleaned) {
        outcome_.problems.push_back(cleaned.error());
    }
}

RunOutcome Session::internal_error(const std::string& what) {
    const auto message = fmt::format("Internal error: {}", what);
    reporter_.error(message);
    remove_own_files(nullptr);
    done(RunEnd::Failed, Error::make(ErrorKind::Other, message));
    return finished();
}

}  // namespace

RunOutcome drive_run(const Args& args, const ReporterPtr& reporter_handle, const StopFlag& interrupt,
                     const BeforeDoneFn& before_done, const SleepFn& pause) {
    Reporter& reporter = *reporter_handle;
    RunOutcome outcome;
    outcome.started_at = WallClock::now();
    const auto start = SteadyClock::now();
    const auto settings = settle(args);
    // A refused margin is told before the banner, a refused size after it.
    if (!settings && !is_valid_safety_margin(args.safety_margin)) {
        reporter.error(settings.error().message());
        return settings_refused(std::move(outcome), start, settings.error());
    }
    print_banner(reporter);
    if (!settings) {
        reporter.error(settings.error().message());
        reporter.error(std::string(kValidSizeFormats));
        return settings_refused(std::move(outcome), start, settings.error());
    }
    outcome.size_bytes = settings->size.bytes();

    reporter.info("Press Ctrl+C at any time to interrupt...");
    reporter.info("");
    Session session(*settings, reporter, interrupt, std::move(outcome), start, before_done, pause);
    try {
        return session.run();
    } catch (const std::exception& e) {
        return session.internal_error(e.what());
    } catch (...) {
        return session.internal_error("unknown exception");
    }
}

}  // namespace brindlecap
