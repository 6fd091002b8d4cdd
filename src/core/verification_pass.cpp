// Reading the blocks of one file and counting what each holds.

#include "core/verification_pass.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/global_progress.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

constexpr std::uint64_t kProgressEvery = 128;  // blocks between progress lines: 8 MiB
// Blocks read leave the page cache 8 MiB at a time: nobody reads them again, and a pass over a
// large device would otherwise push everything else out of the cache.
constexpr std::uint64_t kBlocksPerWindow = 128;
// Blocks fetched by one read: a quarter of the system calls of reading block by block, while
// the 256 KiB still sit in the core's cache when they are compared.
constexpr std::uint64_t kBlocksPerRead = 4;
// Unreadable blocks in a row after which the rest of a file is given up.
constexpr std::uint64_t kUnreadableRunLimit = 256;

}  // namespace

VerificationStats VerificationPass::finish(std::uint64_t blocks_not_written, bool stopped_early) const {
    PassCounts counts = counts_;
    counts.unique_blocks = table_.surviving_count();
    counts.blocks_not_written = blocks_not_written;
    counts.stopped_early = stopped_early;
    return analyze_results(counts, table_.summarize());
}

// Reads block `index` of `file`. An I/O error is tried once more and then reported as a block
// that could not be read (false), and so is a short read: the file ends before the block does
// (it was cut while it was read), which loses the block as surely. Any other error fails the pass.
[[nodiscard]] Result<bool> VerificationPass::read_block(const platform::File& file, std::uint64_t index,
                                                        std::span<std::byte> block) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto got = file.read_at(index * kBlockSize, block);
        if (got) {
            return *got == block.size();
        }
        if (got.error().os_code() != EIO) return std::unexpected(got.error());
    }
    return false;
}

// Reads blocks `first` onward into `chunk` in one call. False when that read did not fill the
// chunk: the caller then reads its blocks one by one, which tells a bad block from an error.
bool VerificationPass::read_chunk(const platform::File& file, std::uint64_t first,
                                  std::span<std::byte> chunk) {
    const auto got = file.read_at(first * kBlockSize, chunk);
    return got && *got == chunk.size();
}

[[nodiscard]] Result<void> VerificationPass::verify_file(const std::filesystem::path& path,
                                                         std::optional<std::uint64_t> written) {
    auto file = platform::File::open_read(path);
    if (!file && written && file.error().kind() == ErrorKind::NotFound) {
        // Gone from the device, or the device gone from under its folder: only the first is a loss.
        if (auto here =
                check_device(platform::device_id(path.parent_path().empty() ? "." : path.parent_path()));
            !here)
            return here;
        count_missing(*written);
        return {};
    }
    if (!file) return std::unexpected(file.error());
    // After a lazy unmount the same name leads to the disk underneath: nothing there is the
    // device's to judge.
    if (const auto status = file->status(); status) {
        if (auto here = check_device(status->identity.device); !here) return here;
    }
    const auto length = file->length();
    if (!length) return std::unexpected(length.error());
    // A file of the run is read up to the blocks written to it; blocks it no longer holds were
    // lost on the way, as surely as blocks that came back changed.
    const std::uint64_t held = *length / kBlockSize;
    const std::uint64_t blocks = written ? std::min(held, *written) : held;
    if (written) count_missing(*written - blocks);
    if (blocks == 0) {
        reporter_.warning("Empty file, skipping");
        return {};
    }
    reporter_.info(fmt::format("Size: {:.1f} MB ({} blocks)", to_mb(blocks * kBlockSize), blocks));
    reporter_.step("Reading...");
    file->advise_sequential();
    std::vector<std::byte> buffer(kBlocksPerRead * kBlockSize);
    FileReading reading{*file, path, blocks};
    for (std::uint64_t first = 0; first < blocks; first += kBlocksPerRead) {
        const std::uint64_t count = std::min(kBlocksPerRead, blocks - first);
        const auto chunk = std::span(buffer).first(count * kBlockSize);
        const bool whole = !interrupt_.stop_requested() && read_chunk(*file, first, chunk);
        for (std::uint64_t j = 0; j < count && !reading.given_up; ++j) {
            const auto block = chunk.subspan(j * kBlockSize, kBlockSize);
            if (auto done = take_block(reading, first + j, block, whole); !done) return done;
        }
        if (reading.given_up) break;
    }
    file->drop_read_range(blocks / kBlocksPerWindow * kBlocksPerWindow * kBlockSize, 0);
    reporter_.progress_done(fmt::format("Verified: {} blocks", blocks));
    reporter_.phase_progress(position() * kBlockSize, expected_ * kBlockSize);
    return {};
}

// Fails when `device` (that of a file or its folder) is not the file system under test.
[[nodiscard]] Result<void> VerificationPass::check_device(std::optional<std::uint64_t> device) const {
    if (!device_ || !device || *device == *device_) return {};
    return fail(ErrorKind::Other,
                fmt::format("the file system under test went away ({}); stopping", target_.string()));
}

// Blocks written that the set no longer holds: they keep their places in the read order, so
// that the blocks after them are judged where they were written.
void VerificationPass::count_missing(std::uint64_t blocks) {
    if (blocks == 0) return;
    counts_.missing_blocks += blocks;
    report_global_progress();
}

// Block `m` of the file being read: counted from `block` when its chunk was read whole, else
// read on its own first. A block that cannot be read counts as damaged and unreadable; after
// kUnreadableRunLimit of them in a row the rest of the file does, without asking the device.
[[nodiscard]] Result<void> VerificationPass::take_block(FileReading& reading, std::uint64_t m,
                                                        std::span<std::byte> block, bool read) {
    if (interrupt_.stop_requested()) {
        reporter_.warning("Verification interrupted by user.");
        return fail(ErrorKind::Interrupted, "Verification interrupted");
    }
    if (!read) {
        const auto readable = read_block(reading.file, m, block);
        if (!readable) return std::unexpected(readable.error());
        read = *readable;
    }
    if (read) {
        reading.failed_in_a_row = 0;
        count_block(block);
    } else if (++reading.failed_in_a_row < kUnreadableRunLimit) {
        count_damaged();
        ++counts_.unreadable_blocks;
    } else {
        // A device this far gone would take minutes of retries per block.
        reporter_.warning(fmt::format("Giving up on {}: {} blocks in a row could not be read",
                                      reading.path.string(), kUnreadableRunLimit));
        for (; m < reading.blocks; ++m) {
            count_damaged();
            ++counts_.unreadable_blocks;
            report_global_progress();
        }
        reading.given_up = true;
        return {};
    }
    if ((m + 1) % kBlocksPerWindow == 0) {
        reading.file.drop_read_range((m + 1 - kBlocksPerWindow) * kBlockSize, kBlocksPerWindow * kBlockSize);
    }
    report_global_progress();
    if (m % kProgressEvery == 0) {
        reporter_.progress(m + 1, reading.blocks,
                           fmt::format("Unique: {} | Dup: {}", format_count(table_.surviving_count()),
                                       format_count(counts_.duplicate_blocks)));
        reporter_.phase_progress(position() * kBlockSize, expected_ * kBlockSize);
    }
    return {};
}

void VerificationPass::count_damaged() {
    if (!counts_.first_damaged_at) counts_.first_damaged_at = position();
    regions_.count(position(), BlockFate::Damaged);
    ++counts_.damaged_blocks;
    ++counts_.total_blocks;
}

// Foreign by its number, damaged or from an earlier test by its content, else counted by the
// sighting table: surviving the first time its number is read, duplicate after that.
void VerificationPass::count_block(std::span<const std::byte> block) {
    const std::uint64_t number = decode_block_number(block);
    if (key_ && number < expected_ && !block_matches(block, number, *key_)) {
        const std::uint64_t own_key = key_of(block);
        if (own_key != 0 && own_key != *key_ && block_matches(block, number, own_key)) {
            ++counts_.stale_blocks;
            // Not this run's data: for the map, as foreign as zeros or junk.
            regions_.count(position(), BlockFate::Foreign);
            ++counts_.total_blocks;
        } else {
            count_damaged();
        }
        return;
    }
    const std::uint64_t position = this->position();
    const auto sighting = table_.record(number, position);
    if (sighting.foreign) {
        // A number this run never wrote, even read twice, is no loop: the device returned
        // something else (zeros, junk) where the data should be.
        ++counts_.foreign_blocks;
        if (!counts_.first_foreign_at) counts_.first_foreign_at = position;
        regions_.count(position, BlockFate::Foreign);
        ++counts_.total_blocks;
        return;
    }
    // The loop shows at the first surviving number read twice.
    if (sighting.first_seen && !counts_.first_duplicate_at) {
        reporter_.warning("LOOP DETECTED!");
        reporter_.warning(fmt::format("Block #{} duplicated", number));
        reporter_.warning(fmt::format("First written at: {:.2f} GB", blocks_to_gb(*sighting.first_seen)));
        reporter_.warning(fmt::format("Duplicated at: {:.2f} GB", blocks_to_gb(position)));
        counts_.first_duplicate_at = position;
    }
    if (sighting.first_seen) ++counts_.duplicate_blocks;
    // Judged by place, not by first sighting: on a device that wraps around, the copy read
    // first stands where an earlier block was written, and the one read later at its own place
    // is the block that survived.
    regions_.count(position, fate_of_matching_block(number, position));
    ++counts_.total_blocks;
}

void VerificationPass::report_global_progress() {
    if (expected_ == 0) return;
    reporter_.global_progress(global_percent_of(Phase::Verifying, position(), expected_));
}

}  // namespace brindlecap
