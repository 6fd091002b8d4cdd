#include "core/write_phase.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/free_space.hpp"
#include "core/platform.hpp"
#include "core/probe_files.hpp"
#include "core/spot_check.hpp"
#include "core/units.hpp"

namespace brindlecap {

namespace {

// Below this much free space each in-file check warns; below the second it ends the file as
// if the disk were full, before the filesystem itself refuses a write.
constexpr std::uint64_t kLowSpaceWarning = 0x640000;
constexpr std::uint64_t kLowSpaceLimit = 0xA0000;
// The size a MAX run with `force` assumes when the free space cannot be read.
constexpr std::uint64_t kDefaultMaxSize = 10ULL << 30;
constexpr auto kSpaceCheckInterval = std::chrono::seconds(10);
constexpr auto kProgressInterval = std::chrono::seconds(30);
// Written blocks go to the device in windows of 8 MiB while the next are written.
constexpr std::uint64_t kBlocksPerWindow = 128;

// Called after each whole window: starts the device on the window just written and waits for
// the one before, whose pages then leave the cache. The page cache then holds two windows of a
// file instead of all of it, and the device works while the next blocks are prepared.
Result<void> write_behind(platform::File& file, std::uint64_t blocks_done) {
    constexpr std::uint64_t kWindowBytes = kBlocksPerWindow * kBlockSize;
    const std::uint64_t window_end = blocks_done * kBlockSize;
    file.start_writeback(window_end - kWindowBytes, kWindowBytes);
    if (window_end < 2 * kWindowBytes) return {};
    return file.finish_writeback(window_end - 2 * kWindowBytes, kWindowBytes);
}

double seconds(SteadyClock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// How the writing of one file ended.
enum class FileEnd {
    Complete,      // every block written, flushed and closed
    Interrupted,   // stopped before a batch; the short file stays
    DiskFull,      // the disk (or the in-file space check) ran out; its whole blocks stay
    DeviceFailed,  // a write failed with an I/O error; its whole blocks stay
    Failed,        // any other error; the file goes unless it was never ours
    Elsewhere,     // the file landed on another filesystem than the one under test
};

struct FileWrite {
    FileEnd end = FileEnd::Complete;
    std::uint64_t blocks = 0;      // blocks written to this file (kept, for DiskFull)
    std::optional<Error> error{};  // for Failed and DeviceFailed
};

bool kept_blocks(const FileWrite& file) {
    return (file.end == FileEnd::DiskFull || file.end == FileEnd::DeviceFailed) && file.blocks > 0;
}

class WritePhase {
  public:
    WritePhase(const Args& args, OwnedFiles& owned, Reporter& reporter, const std::atomic<bool>& interrupt,
               const ClockFn& now, std::vector<FileTiming>* file_times)
        : args_(args),
          owned_(owned),
          reporter_(reporter),
          interrupt_(interrupt),
          now_(now),
          file_times_(file_times) {}

    Result<WriteOutcome> run(std::uint64_t requested);

  private:
    Result<void> check_same_filesystem() const;
    Result<std::uint64_t> decide_size(std::uint64_t requested);
    Result<void> write_files();
    Result<platform::File> open_own_file(const std::filesystem::path& path);
    FileWrite write_file(const std::filesystem::path& path, std::uint64_t blocks);
    FileWrite write_blocks(platform::File& file, std::uint64_t blocks);
    Result<bool> after_failed_file(const FileWrite& file);
    FileWrite write_failure(const Error& error, std::uint64_t blocks_done, std::uint64_t bytes_in_file);
    void forget_current_file();
    SpotCheck check_what_was_written(std::uint64_t blocks_before, std::uint64_t blocks_in_file);
    Error went_away() const;
    bool space_nearly_gone();
    std::optional<std::uint64_t> free_space_left() const;
    void report_progress_if_due();
    void report_summary();
    void record_time(const std::filesystem::path& path, const FileWrite& file, double seconds);
    bool stop_requested() const { return interrupted(interrupt_); }

    const Args& args_;
    OwnedFiles& owned_;
    Reporter& reporter_;
    const std::atomic<bool>& interrupt_;
    const ClockFn& now_;
    std::vector<FileTiming>* file_times_;

    SteadyClock::time_point run_start_;
    SteadyClock::time_point last_progress_;
    std::filesystem::path target_;
    std::optional<std::uint64_t> target_device_;
    std::uint64_t size_ = 0;
    std::uint64_t failed_files_ = 0;
    bool disk_full_ = false;
    bool device_failed_ = false;
    bool quick_stopped_ = false;
    std::uint64_t run_key_ = new_run_key();
    std::uint64_t written_ = 0;
    std::uint64_t file_number_ = 1;
    std::uint64_t files_created_ = 0;
    std::uint64_t block_base_ = 0;
};

Result<WriteOutcome> WritePhase::run(std::uint64_t requested) {
    reporter_.phase(Phase::Writing);
    run_start_ = now_();
    const auto canonical = platform::canonical(args_.file_path);
    target_ = target_directory_of(canonical ? *canonical : args_.file_path);
    target_device_ = platform::device_id(target_);
    reporter_.info(fmt::format("Target filesystem: {}", target_.string()));
    if (auto same = check_same_filesystem(); !same) return std::unexpected(same.error());

    const auto sized = decide_size(requested);
    if (!sized) return std::unexpected(sized.error());
    // Only whole blocks are ever written. Rounding here, after the MAX decision, keeps the
    // last file from looking short (and the run from looking cut off) when nothing failed.
    size_ = *sized / kBlockSize * kBlockSize;

    reporter_.phase(Phase::Writing);
    reporter_.info(fmt::format("Total size to write: {:.2f} GB", to_gb(size_)));
    reporter_.phase_progress(0, size_);
    if (auto loop = write_files(); !loop) return std::unexpected(loop.error());
    report_summary();
    return WriteOutcome{
        .bytes_written = written_,
        .failed_files = failed_files_,
        .disk_full = disk_full_,
        .device_failed = device_failed_,
        .quick_stopped = quick_stopped_,
        .blocks_not_written = device_failed_ || quick_stopped_ ? (size_ - written_) / kBlockSize : 0,
        .interrupted = stop_requested(),
        .run_key = run_key_,
    };
}

// A directory that is a mount point has a name, so a base path such as /media/usb would put
// /media/usb_1 on the parent filesystem while the stick is measured. Refuse that.
Result<void> WritePhase::check_same_filesystem() const {
    auto first_dir = test_file_name(args_.file_path, 1).parent_path();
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

Result<std::uint64_t> WritePhase::decide_size(std::uint64_t requested) {
    const double margin = args_.safety_margin;
    if (requested == 0) {
        const auto usable = get_available_space(target_, ApplyMargin::Yes, margin, reporter_);
        if (!usable) {
            if (!args_.force) return std::unexpected(usable.error());
            reporter_.warning("Could not determine available space, using 10GB as default");
            return kDefaultMaxSize;
        }
        reporter_.info(
            fmt::format("MAX mode: using {}% of available space ({:.2f} GB)", margin, to_gb(*usable)));
        reporter_.info(fmt::format("Safety margin: {}% reserved for filesystem overhead", 100.0 - margin));
        return *usable;
    }
    if (args_.force) return requested;

    const auto available = get_available_space(target_, ApplyMargin::No, margin, reporter_);
    if (!available) {
        reporter_.warning(fmt::format("Could not check available space: {}", available.error().message()));
        return std::unexpected(available.error());
    }
    reporter_.info("Space check:");
    reporter_.info(fmt::format("Required: {:.2f} GB", to_gb(requested)));
    reporter_.info(fmt::format("Available: {:.2f} GB", to_gb(*available)));
    // A kept set at the same names is rewritten in place: its space is this run's too.
    const std::uint64_t reusable = reusable_test_bytes(args_.file_path);
    if (reusable > 0)
        reporter_.info(fmt::format("Held by test files to be rewritten: {:.2f} GB", to_gb(reusable)));
    const std::uint64_t usable = *available + reusable;
    if (requested <= usable) {
        reporter_.success("Sufficient space available!");
        return requested;
    }
    const auto missing = fmt::format("Insufficient space! Missing: {:.2f} GB", to_gb(requested - usable));
    reporter_.error(missing);
    return fail(ErrorKind::StorageFull, missing);
}

Result<void> WritePhase::write_files() {
    std::uint64_t remaining = size_;
    last_progress_ = now_();
    while (remaining > 0) {
        const std::uint64_t file_size = std::min(remaining, kMaxFileSize);
        const auto path = test_file_name(args_.file_path, file_number_);
        reporter_.info(fmt::format("Creating file {}: {}", file_number_, path.string()));
        reporter_.info(fmt::format("File size: {:.2f} MB ({:.2f} GB)", to_mb(file_size), to_gb(file_size)));
        report_progress_if_due();

        const auto file_start = now_();
        const FileWrite file = write_file(path, file_size / kBlockSize);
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
            if (stop_requested()) {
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
        if (stop_requested()) {
            reporter_.warning("Operation interrupted by user.");
            return {};
        }
        const double percent = static_cast<double>(written_) / static_cast<double>(size_) * 50.0;
        reporter_.global_progress(static_cast<std::uint8_t>(std::clamp(percent, 0.0, 255.0)));
        if (args_.quick && check_what_was_written(blocks_before, file.blocks) != SpotCheck::NoProof)
            return {};
    }
    return {};
}

// Quick mode: once a sample proves that the device lost data written, it holds less than it
// claims, and writing the rest of the advertised size would only take hours to say the same.
// A damaged or unreadable sample proves nothing of the kind: the verification counts it, as the
// full test would, and writing goes on.
SpotCheck WritePhase::check_what_was_written(std::uint64_t blocks_before, std::uint64_t blocks_in_file) {
    const auto numbers = spot_check_numbers(blocks_before, blocks_in_file);
    const SpotCheck result = spot_check(owned_, numbers, run_key_, interrupt_);
    if (result == SpotCheck::Interrupted) reporter_.warning("Operation interrupted by user.");
    if (result != SpotCheck::Proof) return result;
    quick_stopped_ = true;
    reporter_.warning(
        fmt::format("Quick mode: written data came back changed after {:.2f} GB had been written; the device "
                    "holds less than it claims.",
                    to_gb(written_)));
    reporter_.info("Writing stops here; verifying what was written.");
    return result;
}

// Reports a file that could not be written. Returns whether the loop goes on (only with force,
// after an error other than a full disk), or the error that ends the phase. A full disk keeps
// the file's whole blocks: they are verified with the rest, as any data the device took.
Result<bool> WritePhase::after_failed_file(const FileWrite& file) {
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
        if (file.error->kind() == ErrorKind::ReadOnlyFilesystem) {
            reporter_.warning(fmt::format("The device turned read-only at {:.2f} GB", to_gb(written_)));
        } else {
            reporter_.warning(fmt::format("The device failed to write at {:.2f} GB: {}", to_gb(written_),
                                          file.error->message()));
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
                                    test_file_name(args_.file_path, file_number_).string(),
                                    file.error->message()));
    } else {
        reporter_.error(fmt::format("Failed to create file: {}", file.error->message()));
    }
    if (!args_.force) return std::unexpected(*file.error);
    ++failed_files_;
    reporter_.warning("Force flag set, skipping this file");
    return true;
}

// The current file (the last one owned) is gone or given up: remove it and forget it.
void WritePhase::forget_current_file() {
    if (owned_.empty()) return;
    (void)platform::remove_file(owned_.back().path);
    owned_.pop_back();
}

Error WritePhase::went_away() const {
    return Error::make(ErrorKind::Other,
                       fmt::format("the file system under test went away ({}); stopping", target_.string()));
}

// Opens a numbered file for this run: creates it, or takes over an earlier run's test file. An
// existing file is opened without following links and without truncation, and checked on that
// very descriptor (a regular file with one link and a test file's first block) before it is
// truncated, so nothing can be swapped in between. The file joins the owned list at once.
Result<platform::File> WritePhase::open_own_file(const std::filesystem::path& path) {
    auto file = platform::File::create_new(path);
    if (!file && file.error().kind() == ErrorKind::AlreadyExists) {
        file = platform::File::open_existing(path);
        const bool ours = file && is_test_file(*file);
        // A link (ELOOP), a directory or a user's file at a numbered name is never touched.
        if ((file || file.error().os_code() == ELOOP || file.error().kind() == ErrorKind::IsADirectory) &&
            !ours) {
            return fail(ErrorKind::Other, fmt::format("{}: not a test file", path.string()));
        }
        if (file) {
            if (auto cut = file->truncate(0); !cut) return std::unexpected(cut.error());
        }
    }
    if (!file) return std::unexpected(file.error());
    const auto status = file->status();
    if (!status) return std::unexpected(status.error());
    owned_.push_back(OwnedFile{.path = path, .identity = status->identity});
    return file;
}

FileWrite WritePhase::write_file(const std::filesystem::path& path, std::uint64_t blocks) {
    reporter_.step("Writing...");
    auto file = open_own_file(path);
    if (!file) {
        if (file.error().kind() == ErrorKind::StorageFull) return {.end = FileEnd::DiskFull};
        // A file system that turns read-only between two files ends the writing as a failed
        // write; one that was read-only from the start is a plain failure.
        if (file.error().kind() == ErrorKind::ReadOnlyFilesystem && written_ > 0)
            return {.end = FileEnd::DeviceFailed, .error = file.error()};
        return {.end = FileEnd::Failed, .error = file.error()};
    }
    // Every file, not only the first, must be on the device under test: after an unmount the
    // same path leads to the bare mount-point directory on another disk.
    if (target_device_ && owned_.back().identity.device != *target_device_) {
        (void)file->close();
        forget_current_file();
        return {.end = FileEnd::Elsewhere};
    }
    FileWrite result = write_blocks(*file, blocks);
    if (kept_blocks(result)) {
        // Cut back to the whole blocks known written (which also frees what the failed batch
        // took) and hand them to the device; what it then holds is for the verification to say.
        // A file system turned read-only cuts nothing: its whole blocks stay as they are.
        if (auto cut = file->truncate(result.blocks * kBlockSize);
            !cut && cut.error().kind() != ErrorKind::ReadOnlyFilesystem) {
            result.blocks = 0;
        }
        (void)file->sync_data();
    }
    const bool cut_short = result.end == FileEnd::DiskFull || result.end == FileEnd::DeviceFailed;
    if (result.end == FileEnd::Failed || (cut_short && result.blocks == 0)) {
        (void)file->close();
        forget_current_file();
    } else {
        owned_.back().blocks = result.blocks;  // what the verification expects to read back
    }
    return result;
}

// Writes the file's blocks in batches; see FileEnd for how it can end.
FileWrite WritePhase::write_blocks(platform::File& file, std::uint64_t blocks) {
    std::vector<std::byte> batch;
    batch.reserve(kBlocksPerBatch * kBlockSize);
    auto last_space_check = now_();
    std::uint64_t done = 0;
    while (done < blocks) {
        if (stop_requested()) {
            reporter_.warning("Operation interrupted by user.");
            // No flush: the user wants out now, and the cleanup will drop these pages anyway.
            (void)file.close();
            return {.end = FileEnd::Interrupted, .blocks = done};
        }
        if (now_() - last_space_check >= kSpaceCheckInterval) {
            const bool nearly_full = space_nearly_gone();
            last_space_check = now_();
            if (nearly_full) return write_failure(Error::from_errno(ENOSPC), done, 0);
        }
        const std::uint64_t count = std::min(kBlocksPerBatch, blocks - done);
        build_batch(batch, block_base_ + done, count, run_key_);
        if (auto wrote = file.write_all(batch); !wrote) {
            return write_failure(wrote.error(), done, (done + count) * kBlockSize);
        }
        done += count;
        if (done % kBlocksPerWindow == 0) {
            if (auto behind = write_behind(file, done); !behind) {
                return write_failure(behind.error(), done - 2 * kBlocksPerWindow, done * kBlockSize);
            }
        }
        if (done % kBlocksPerBatch == 0) {
            reporter_.progress(done, blocks, fmt::format("{:.1f} MB", to_mb(done * kBlockSize)));
            reporter_.phase_progress(written_ + done * kBlockSize, size_);
        }
    }
    // Flushed inside the file's timing, so "Created in" shows the device and not the page
    // cache, and an error the kernel reports only at flush time is not lost.
    // The last two windows' write-behind is still open, so a failure here counts them lost.
    const std::uint64_t settled =
        done < 2 * kBlocksPerWindow ? 0 : (done / kBlocksPerWindow - 1) * kBlocksPerWindow;
    if (auto synced = file.sync_data(); !synced)
        return write_failure(synced.error(), settled, done * kBlockSize);
    // Now clean, the file's last windows need not stay in the cache either.
    (void)file.evict_from_cache();
    if (auto closed = file.close(); !closed) return {.end = FileEnd::Failed, .error = closed.error()};
    reporter_.progress_done(fmt::format("Written: {:.1f} MB", to_mb(done * kBlockSize)));
    return {.end = FileEnd::Complete, .blocks = done};
}

// A failed write. On a full disk the file is cut back to the `blocks_done` whole blocks that
// are known written; their data is verified with the rest.
FileWrite WritePhase::write_failure(const Error& error, std::uint64_t blocks_done,
                                    std::uint64_t bytes_in_file) {
    if (error.os_code() == EIO || error.kind() == ErrorKind::ReadOnlyFilesystem)
        return {.end = FileEnd::DeviceFailed, .blocks = blocks_done, .error = error};
    if (error.kind() != ErrorKind::StorageFull) return {.end = FileEnd::Failed, .error = error};
    if (const auto free = free_space_left()) {
        // "No space" from the device while its file system still counts free space: the
        // device is failing, and what it would not take counts as lost.
        reporter_.warning(
            fmt::format("The device refused a write as full while {:.2f} GB were still free", to_gb(*free)));
        return {.end = FileEnd::DeviceFailed, .blocks = blocks_done, .error = error};
    }
    if (bytes_in_file > 0) {
        reporter_.error(fmt::format("Disk full while writing! (at {:.1f} MB)", to_mb(bytes_in_file)));
    }
    return {.end = FileEnd::DiskFull, .blocks = blocks_done};
}

// The free space of the file system under test when more than a small share of it is left (1 %,
// and at least the low-space warning's margin): what a disk that is really full never shows.
std::optional<std::uint64_t> WritePhase::free_space_left() const {
    const auto space = platform::filesystem_space(target_);
    if (!space) return std::nullopt;
    const std::uint64_t margin = std::max(space->total / 100, kLowSpaceWarning);
    if (space->available <= margin) return std::nullopt;
    return space->available;
}

// The in-file space check: warns when space runs low and says whether it is as good as gone.
bool WritePhase::space_nearly_gone() {
    // A file system that gives no sizes at all (fusefat) tells nothing of its free space.
    if (const auto space = platform::filesystem_space(target_); space && space->total == 0) return false;
    const auto available = get_available_space(target_, ApplyMargin::No, args_.safety_margin, reporter_);
    if (!available) {
        reporter_.warning(fmt::format("Could not check disk space: {}", available.error().message()));
        return false;
    }
    if (*available < kLowSpaceWarning) {
        reporter_.warning(fmt::format("Very low disk space! ({:.1f} MB remaining)", to_mb(*available)));
    }
    return *available < kLowSpaceLimit;
}

void WritePhase::report_progress_if_due() {
    if (now_() - last_progress_ < kProgressInterval) return;
    if (const auto available =
            get_available_space(target_, ApplyMargin::No, args_.safety_margin, reporter_)) {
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
            get_available_space(target_, ApplyMargin::No, args_.safety_margin, reporter_)) {
        reporter_.info(fmt::format("Remaining space: {:.2f} GB", to_gb(*available)));
    }
    if (stop_requested()) {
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

}  // namespace

Result<WriteOutcome> run_write_phase(const Args& args, std::uint64_t size, OwnedFiles& owned,
                                     Reporter& reporter, const std::atomic<bool>& interrupt,
                                     const ClockFn& now, std::vector<FileTiming>* file_times) {
    WritePhase phase(args, owned, reporter, interrupt, now, file_times);
    return phase.run(size);
}

}  // namespace brindlecap
