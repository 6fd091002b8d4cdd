// The write phase: sizes the run, writes the numbered files one after another and reports
// what was written.

#include "core/write_phase.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/free_space.hpp"
#include "core/global_progress.hpp"
#include "core/probe_files.hpp"
#include "core/size_plan.hpp"
#include "core/units.hpp"
#include "core/write_phase_steps.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace writing {

[[nodiscard]] Result<WriteOutcome> WritePhase::run() {
    reporter_.phase(Phase::Writing);
    run_start_ = now_();
    target_ = target_directory_of_base(settings_.base);
    target_device_ = platform::device_id(target_);
    reporter_.info(fmt::format("Target filesystem: {}", target_.string()));
    if (auto same = check_same_filesystem(); !same) return std::unexpected(same.error());

    const auto sized = decide_size();
    if (!sized) return std::unexpected(sized.error());
    // Only whole blocks are ever written. Rounding here, after the MAX decision, keeps the
    // last file from looking short (and the run from looking cut off) when nothing failed.
    size_ = *sized / kBlockSize * kBlockSize;

    reporter_.phase(Phase::Writing);
    reporter_.info(fmt::format("Total size to write: {:.2f} GB", to_gb(size_)));
    reporter_.phase_progress(0, size_);
    FileWriter writer(settings_, {.directory = target_, .device = target_device_}, run_key_, owned_,
                      reporter_, interrupt_, now_);
    if (auto loop = write_files(writer); !loop) return std::unexpected(loop.error());
    report_summary();
    return WriteOutcome{
        .bytes_written = written_,
        .failed_files = failed_files_,
        .disk_full = disk_full_,
        .device_failed = device_failed_,
        .quick_stopped = quick_.stopped(),
        .blocks_not_written = device_failed_ || quick_.stopped() ? (size_ - written_) / kBlockSize : 0,
        .interrupted = interrupt_.stop_requested(),
        .run_key = run_key_,
    };
}

// A directory that is a mount point has a name, so a base path such as /media/usb would put
// /media/usb_1 on the parent filesystem while the stick is measured. Refuse that.
[[nodiscard]] Result<void> WritePhase::check_same_filesystem() const {
    auto first_dir = test_file_name(settings_.base, 1).parent_path();
    if (first_dir.empty()) first_dir = ".";
    const auto file_device = platform::device_id(first_dir);
    if (!target_device_ || !file_device || *target_device_ == *file_device) return {};
    const auto shown = platform::canonical(first_dir);
    return fail(ErrorKind::Other,
                fmt::format("test files would be written to {}, which is not on the filesystem under test "
                            "({}); give a file path inside it, such as {}",
                            (shown ? *shown : first_dir).string(), target_.string(),
                            (target_ / "testfile.dat").string()));
}

// Reads the target's space (its figures reported as it goes) when the decision needs it, then
// says and returns what plan_size decided.
[[nodiscard]] Result<std::uint64_t> WritePhase::decide_size() {
    std::optional<SpaceSeen> space;
    if (plan_needs_space(settings_)) {
        const bool max = !settings_.size.bytes();
        space = SpaceSeen{
            .available = get_available_space(target_, max ? ApplyMargin::Yes : ApplyMargin::No,
                                             settings_.safety_margin, reporter_),
            .reusable = max ? 0 : reusable_test_bytes(settings_.base),
        };
    }
    const SizePlan plan = plan_size(settings_, space);
    say(plan.lines, reporter_);
    return plan.size;
}

Error WritePhase::went_away() const {
    return Error::make(ErrorKind::Other,
                       fmt::format("the file system under test went away ({}); stopping", target_.string()));
}

[[nodiscard]] Result<void> WritePhase::write_files(FileWriter& writer) {
    std::uint64_t remaining = size_;
    last_progress_ = now_();
    while (remaining > 0) {
        const std::uint64_t file_size = std::min(remaining, kMaxFileSize);
        const auto path = test_file_name(settings_.base, file_number_);
        reporter_.info(fmt::format("Creating file {}: {}", file_number_, path.string()));
        reporter_.info(fmt::format("File size: {:.2f} MB ({:.2f} GB)", to_mb(file_size), to_gb(file_size)));
        report_progress_if_due();

        const auto file_start = now_();
        const FileWrite file = writer.write({.path = path,
                                             .blocks = file_size / kBlockSize,
                                             .first_block = block_base_,
                                             .bytes_before = written_,
                                             .phase_bytes = size_});
        record_time(path, file, seconds(now_() - file_start));

        if (file.end == FileEnd::Elsewhere) return std::unexpected(went_away());
        if (file.end == FileEnd::DiskFull || file.end == FileEnd::DeviceFailed ||
            file.end == FileEnd::Failed) {
            const auto go_on = after_failed_file(file);
            if (!go_on) return std::unexpected(go_on.error());
            if (!*go_on) return {};
            // The next attempt keeps this file's name and block numbers, so the set has no gap
            // (verification and cleanup stop at the first missing number); the shrinking
            // remainder bounds the attempts.
            remaining -= file_size;
            if (interrupt_.stop_requested()) {
                reporter_.warning("Operation interrupted by user.");
                return {};
            }
            continue;
        }

        const double elapsed = seconds(now_() - file_start);
        const double file_mb = to_mb(file.blocks * kBlockSize);
        reporter_.info(fmt::format("Created in: {:.1f} seconds ({:.1f} MB/s)", elapsed,
                                   elapsed > 0.0 ? file_mb / elapsed : 0.0));
        if (file.end == FileEnd::Interrupted) {
            // The stop was already reported; the short file counts with what it holds.
            written_ += file.blocks * kBlockSize;
            ++files_created_;
            return {};
        }

        const std::uint64_t blocks_before = block_base_;
        block_base_ += file.blocks;
        remaining -= file_size;
        written_ += file_size;
        ++file_number_;
        ++files_created_;
        if (interrupt_.stop_requested()) {
            reporter_.warning("Operation interrupted by user.");
            return {};
        }
        reporter_.global_progress(global_percent_of(Phase::Writing, written_, size_));
        if (settings_.quick && quick_.ends_writing(owned_, blocks_before, file.blocks, written_, size_))
            return {};
    }
    return {};
}

// Reports a file that could not be written. Returns whether the loop goes on (only with force,
// after an error other than a full disk), or the error that ends the phase. A full disk keeps
// the file's whole blocks: they are verified with the rest, as any data the device took.
[[nodiscard]] Result<bool> WritePhase::after_failed_file(const FileWrite& file) {
    if (file.end == FileEnd::DiskFull || file.end == FileEnd::DeviceFailed) {
        if (file.blocks > 0) {
            written_ += file.blocks * kBlockSize;
            block_base_ += file.blocks;
            ++files_created_;
        }
    }
    if (file.end == FileEnd::DeviceFailed) {
        // What the device took so far is verified; what it refused counts as lost, so a device
        // that fails past its real capacity is judged like one that wraps there.
        device_failed_ = true;
        const auto& error = file.error;  // always set for a device failure
        if (error && error->kind() == ErrorKind::ReadOnlyFilesystem) {
            reporter_.warning(fmt::format("The device turned read-only at {:.2f} GB", to_gb(written_)));
        } else {
            reporter_.warning(fmt::format("The device failed to write at {:.2f} GB: {}", to_gb(written_),
                                          error ? error->message() : std::string("no reason given")));
        }
        return false;
    }
    if (file.end == FileEnd::DiskFull) {
        disk_full_ = true;
        reporter_.error(fmt::format("DISK FULL while writing file {}", file_number_));
        reporter_.info(fmt::format("Written so far: {:.2f} GB", to_gb(written_)));
        return false;
    }
    // Which file a refused permission or a too long name concerns is what the user must know.
    const int code = file.error->os_code();
    if (code == EACCES || code == ENAMETOOLONG) {
        reporter_.error(fmt::format("Failed to create file: {}: {}",
                                    test_file_name(settings_.base, file_number_).string(),
                                    file.error->message()));
    } else {
        reporter_.error(fmt::format("Failed to create file: {}", file.error->message()));
    }
    if (!settings_.force) return std::unexpected(*file.error);
    ++failed_files_;
    reporter_.warning("Force flag set, skipping this file");
    return true;
}

void WritePhase::report_progress_if_due() {
    if (now_() - last_progress_ < kProgressInterval) return;
    if (const auto available =
            get_available_space(target_, ApplyMargin::No, settings_.safety_margin, reporter_)) {
        reporter_.info(fmt::format("Progress: {:.1f} GB written, {:.1f} GB remaining", to_gb(written_),
                                   to_gb(*available)));
    }
    last_progress_ = now_();
}

// Only files that keep written blocks: a failed file is gone, or was never this run's.
void WritePhase::record_time(const std::filesystem::path& path, const FileWrite& file, double seconds) {
    const bool kept = file.end == FileEnd::Complete || file.end == FileEnd::Interrupted || kept_blocks(file);
    if (!file_times_ || !kept || file.blocks == 0) return;
    file_times_->push_back(FileTiming{.path = path, .bytes = file.blocks * kBlockSize, .seconds = seconds});
}

void WritePhase::report_summary() {
    const double total_seconds = seconds(now_() - run_start_);
    reporter_.info(std::string(60, '='));
    reporter_.success(fmt::format("{} file(s) created/partially written", files_created_));
    reporter_.info(fmt::format("Total written: {:.2f} GB", to_gb(written_)));
    reporter_.info(fmt::format("Total time: {:.1f} seconds", total_seconds));
    reporter_.info(fmt::format("Average speed: {:.1f} MB/s",
                               total_seconds > 0.0 ? to_gb(written_) * 1000.0 / total_seconds : 0.0));
    if (const auto available =
            get_available_space(target_, ApplyMargin::No, settings_.safety_margin, reporter_)) {
        reporter_.info(fmt::format("Remaining space: {:.2f} GB", to_gb(*available)));
    }
    if (interrupt_.stop_requested()) {
        reporter_.warning("Operation interrupted - test may be incomplete");
    } else if (written_ < size_) {
        reporter_.warning(
            fmt::format("Test incomplete - disk full or errors occurred. Will verify the {} GB that were "
                        "successfully written",
                        to_gb(written_)));
    } else {
        reporter_.success("All files generated successfully");
    }
}

}  // namespace writing

[[nodiscard]] Result<WriteOutcome> run_write_phase(const WriteSettings& settings, OwnedFiles& owned,
                                                   Reporter& reporter, const StopFlag& interrupt,
                                                   const ClockFn& now, std::vector<FileTiming>* file_times) {
    writing::WritePhase phase(settings, owned, reporter, interrupt, now, file_times);
    return phase.run();
}

}  // namespace brindlecap
