#include "core/file_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/free_space.hpp"
#include "core/probe_files.hpp"
#include "core/units.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brindlecap::writing {

namespace {

// Called after each whole window: starts the device on the window just written and waits for
// the one before, whose pages then leave the cache. The page cache then holds two windows of a
// file instead of all of it, and the device works while the next blocks are prepared.
[[nodiscard]] Result<void> write_behind(platform::File& file, std::uint64_t blocks_done) {
    constexpr std::uint64_t kWindowBytes = kBlocksPerWindow * kBlockSize;
    const std::uint64_t window_end = blocks_done * kBlockSize;
    file.start_writeback(window_end - kWindowBytes, kWindowBytes);
    if (window_end < 2 * kWindowBytes) return {};
    return file.finish_writeback(window_end - 2 * kWindowBytes, kWindowBytes);
}

}  // namespace

// The current file (the last one owned) is gone or given up: remove it and forget it.
void FileWriter::forget_current_file() {
    if (owned_.empty()) return;
    (void)platform::remove_file(owned_.back().path);
    owned_.pop_back();
}

// Opens a numbered file for this run: creates it, or takes over an earlier run's test file. An
// existing file is opened without following links and without truncation, and checked on that
// very descriptor (a regular file with one link and a test file's first block) before it is
// truncated, so nothing can be swapped in between. The file joins the owned list at once.
[[nodiscard]] Result<platform::File> FileWriter::open_own_file(const std::filesystem::path& path) {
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

FileWrite FileWriter::write(const FileJob& job) {
    reporter_.step("Writing...");
    auto file = open_own_file(job.path);
    if (!file) {
        if (file.error().kind() == ErrorKind::StorageFull) return {.end = FileEnd::DiskFull};
        // A file system that turns read-only between two files ends the writing as a failed
        // write; one that was read-only from the start is a plain failure.
        if (file.error().kind() == ErrorKind::ReadOnlyFilesystem && job.bytes_before > 0)
            return {.end = FileEnd::DeviceFailed, .error = file.error()};
        return {.end = FileEnd::Failed, .error = file.error()};
    }
    // Every file, not only the first, must be on the device under test: after an unmount the
    // same path leads to the bare mount-point directory on another disk.
    if (target_.device && owned_.back().identity.device != *target_.device) {
        (void)file->close();
        forget_current_file();
        return {.end = FileEnd::Elsewhere};
    }
    FileWrite result = write_blocks(*file, job);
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
FileWrite FileWriter::write_blocks(platform::File& file, const FileJob& job) {
    const std::uint64_t blocks = job.blocks;
    std::vector<std::byte> batch;
    batch.reserve(kBlocksPerBatch * kBlockSize);
    auto last_space_check = now_();
    std::uint64_t done = 0;
    while (done < blocks) {
        if (interrupt_.stop_requested()) {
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
        build_batch(batch, job.first_block + done, count, run_key_);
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
            reporter_.phase_progress(job.bytes_before + done * kBlockSize, job.phase_bytes);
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
FileWrite FileWriter::write_failure(const Error& error, std::uint64_t blocks_done,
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
std::optional<std::uint64_t> FileWriter::free_space_left() const {
    const auto space = platform::filesystem_space(target_.directory);
    if (!space) return std::nullopt;
    const std::uint64_t margin = std::max(space->total / 100, kLowSpaceWarning);
    if (space->available <= margin) return std::nullopt;
    return space->available;
}

// The in-file space check: warns when space runs low and says whether it is as good as gone.
bool FileWriter::space_nearly_gone() {
    // A file system that gives no sizes at all (fusefat) tells nothing of its free space.
    if (const auto space = platform::filesystem_space(target_.directory); space && space->total == 0)
        return false;
    const auto available =
        get_available_space(target_.directory, ApplyMargin::No, settings_.safety_margin, reporter_);
    if (!available) {
        reporter_.warning(fmt::format("Could not check disk space: {}", available.error().message()));
        return false;
    }
    if (*available < kLowSpaceWarning) {
        reporter_.warning(fmt::format("Very low disk space! ({:.1f} MB remaining)", to_mb(*available)));
    }
    return *available < kLowSpaceLimit;
}

}  // namespace brindlecap::writing
