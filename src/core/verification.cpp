// Reading the test file set back and counting which block numbers survived.

#include "core/verification.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/platform.hpp"
#include "core/probe_files.hpp"
#include "core/region_map.hpp"
#include "core/sighting_table.hpp"

namespace brindlecap {

void sleep_for(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

namespace {

constexpr std::chrono::milliseconds kCachePause{500};
constexpr std::uint64_t kProgressEvery = 128;  // blocks between progress lines: 8 MiB
// Blocks read leave the page cache 8 MiB at a time: nobody reads them again, and a pass over a
// large device would otherwise push everything else out of the cache.
constexpr std::uint64_t kBlocksPerWindow = 128;
// Blocks fetched by one read: a quarter of the system calls of reading block by block, while
// the 256 KiB still sit in the core's cache when they are compared.
constexpr std::uint64_t kBlocksPerRead = 4;
// Unreadable blocks in a row after which the rest of a file is given up.
constexpr std::uint64_t kUnreadableRunLimit = 256;

bool stop_requested(const InterruptFlag& flag) {
    return flag && interrupted(*flag);
}

// Pushes one file's pages out of the page cache, so that its blocks come from the device.
// Dirty pages cannot be dropped, hence the flush first.
Result<void> evict_file(const std::filesystem::path& path) {
    auto file = platform::File::open_read(path);
    if (!file) return std::unexpected(file.error());
    if (auto synced = file->sync_data(); !synced) return synced;
    return file->evict_from_cache();
}

// A FUSE block filesystem reads the device through the block device's own cache, which
// evicting the files leaves full: that cache has to go as well.
void flush_fuse_devices(const std::vector<std::filesystem::path>& files, Reporter& reporter) {
    std::set<std::uint64_t> devices;
    for (const auto& path : files) {
        const auto device = platform::device_id(path);
        if (!device || !devices.insert(*device).second) continue;
        const auto mount = platform::mount_of(path);
        if (!mount || mount->fs_type != "fuseblk") continue;
        const auto result = platform::flush_block_device(mount->source);
        if (result) continue;
        if (result.error().kind() == ErrorKind::PermissionDenied) {
            reporter.warning(
                fmt::format("The disk cache cannot be cleared without root on this filesystem ({}): "
                            "verification may be affected.",
                            mount->fs_type));
        } else {
            reporter.warning(fmt::format("Could not clear the disk cache of {}: {}", mount->source,
                                         result.error().message()));
        }
    }
}

// Without this step a counterfeit smaller than the machine's memory would pass: every block
// would be read back from memory instead of from the device.
void clear_disk_cache(const std::vector<std::filesystem::path>& files, const InterruptFlag& interrupt,
                      Reporter& reporter) {
    for (const auto& path : files) {
        // Once the user has asked to stop, waiting for a slow device to flush would only make
        // the stop look hung; the pass fails at its first block anyway.
        if (stop_requested(interrupt)) return;
        if (auto evicted = evict_file(path); !evicted) {
            reporter.warning(fmt::format("Could not clear the disk cache for {}: {}", path.string(),
                                         evicted.error().message()));
        }
    }
    if (stop_requested(interrupt)) return;
    flush_fuse_devices(files, reporter);
}

// The blocks the pass expects to read. A length is only what a file claims: a sparse file can
// claim petabytes the device does not hold. The count is bounded by the size of the filesystem
// that holds the files, since it sizes the sighting table.
std::uint64_t expected_block_count(const std::vector<std::filesystem::path>& files) {
    std::uint64_t total = 0;
    std::uint64_t capacity = 0;
    for (const auto& path : files) {
        if (const auto size = platform::file_size(path))
            total += std::min<std::uint64_t>(*size / kBlockSize, ~std::uint64_t{0} - total);
        if (const auto space =
                platform::filesystem_space(path.has_parent_path() ? path.parent_path() : ".")) {
            capacity = std::max(capacity, space->total / kBlockSize);
        }
    }
    return capacity == 0 ? total : std::min(total, capacity);  // 0: the size is unknown
}

// The counters of one pass over the set.
class Pass {
  public:
    // `key`: the set's run key; without one, blocks are classified by their tag alone.
    // `blocks_not_written`: planned blocks after the expected ones that were never written.
    Pass(std::uint64_t expected, std::uint64_t blocks_not_written, std::optional<std::uint64_t> key,
         const InterruptFlag& interrupt, Reporter& reporter)
        : expected_(expected),
          key_(key),
          table_(expected),
          regions_(expected, blocks_not_written),
          interrupt_(interrupt),
          reporter_(reporter) {}

    Result<void> verify_file(const std::filesystem::path& path);
    std::uint64_t blocks_read() const { return blocks_read_; }

    const RegionMap& regions() const { return regions_; }

    // Tells the window how much the pass will read, before the first block.
    void report_start() const { reporter_.phase_progress(0, expected_ * kBlockSize); }

    VerificationStats finish(std::uint64_t blocks_not_written, bool stopped_early) const {
        PassCounts counts;
        counts.total_blocks = blocks_read_;
        counts.unique_blocks = table_.surviving_count();
        counts.duplicate_blocks = duplicates_;
        counts.foreign_blocks = foreign_;
        counts.damaged_blocks = damaged_;
        counts.stale_blocks = stale_;
        counts.unreadable_blocks = unreadable_;
        counts.blocks_not_written = blocks_not_written;
        counts.stopped_early = stopped_early;
        counts.first_duplicate_at = first_duplicate_at_;
        counts.first_foreign_at = first_foreign_at_;
        counts.first_damaged_at = first_damaged_at_;
        return analyze_results(counts, table_.summarize());
    }

  private:
    void count_block(std::span<const std::byte> block);
    void count_damaged();
    // Where the pass stands in the file it is reading.
    struct FileReading {
        platform::File& file;
        const std::filesystem::path& path;
        std::uint64_t blocks;
        std::uint64_t failed_in_a_row = 0;
        bool given_up = false;
    };

    Result<bool> read_block(const platform::File& file, std::uint64_t index, std::span<std::byte> block);
    bool read_chunk(const platform::File& file, std::uint64_t first, std::span<std::byte> chunk);
    Result<void> take_block(FileReading& reading, std::uint64_t m, std::span<std::byte> block, bool read);
    void report_global_progress();

    std::uint64_t expected_;
    std::optional<std::uint64_t> key_;
    SightingTable table_;
    RegionMap regions_;
    const InterruptFlag& interrupt_;
    Reporter& reporter_;
    std::uint64_t blocks_read_ = 0;
    std::uint64_t duplicates_ = 0;
    std::uint64_t foreign_ = 0;
    std::uint64_t damaged_ = 0;
    std::uint64_t stale_ = 0;
    std::uint64_t unreadable_ = 0;
    std::optional<std::uint64_t> first_duplicate_at_;
    std::optional<std::uint64_t> first_foreign_at_;
    std::optional<std::uint64_t> first_damaged_at_;
};

// Reads block `index` of `file`. An I/O error is tried once more and then reported as a block
// that could not be read (false); any other error fails the pass.
Result<bool> Pass::read_block(const platform::File& file, std::uint64_t index, std::span<std::byte> block) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto got = file.read_at(index * kBlockSize, block);
        if (got) {
            if (*got != block.size()) return fail(ErrorKind::UnexpectedEof, "failed to fill whole buffer");
            return true;
        }
        if (got.error().os_code() != EIO) return std::unexpected(got.error());
    }
    return false;
}

// Reads blocks `first` onward into `chunk` in one call. False when that read did not fill the
// chunk: the caller then reads its blocks one by one, which tells a bad block from an error.
bool Pass::read_chunk(const platform::File& file, std::uint64_t first, std::span<std::byte> chunk) {
    const auto got = file.read_at(first * kBlockSize, chunk);
    return got && *got == chunk.size();
}

Result<void> Pass::verify_file(const std::filesystem::path& path) {
    auto file = platform::File::open_read(path);
    if (!file) return std::unexpected(file.error());
    const auto length = file->length();
    if (!length) return std::unexpected(length.error());
    const std::uint64_t blocks = *length / kBlockSize;
    if (blocks == 0) {
        reporter_.warning("Empty file, skipping");
        return {};
    }
    reporter_.info(fmt::format("Size: {:.1f} MB ({} blocks)", to_mb(*length), blocks));
    reporter_.step("Reading...");
    file->advise_sequential();
    std::vector<std::byte> buffer(kBlocksPerRead * kBlockSize);
    FileReading reading{*file, path, blocks};
    for (std::uint64_t first = 0; first < blocks; first += kBlocksPerRead) {
        const std::uint64_t count = std::min(kBlocksPerRead, blocks - first);
        const auto chunk = std::span(buffer).first(count * kBlockSize);
        const bool whole = !stop_requested(interrupt_) && read_chunk(*file, first, chunk);
        for (std::uint64_t j = 0; j < count && !reading.given_up; ++j) {
            const auto block = chunk.subspan(j * kBlockSize, kBlockSize);
            if (auto done = take_block(reading, first + j, block, whole); !done) return done;
        }
        if (reading.given_up) break;
    }
    file->drop_read_range(blocks / kBlocksPerWindow * kBlocksPerWindow * kBlockSize, 0);
    reporter_.progress_done(fmt::format("Verified: {} blocks", blocks));
    reporter_.phase_progress(blocks_read_ * kBlockSize, expected_ * kBlockSize);
    return {};
}

// Block `m` of the file being read: counted from `block` when its chunk was read whole, else
// read on its own first. A block that cannot be read counts as damaged and unreadable; after
// kUnreadableRunLimit of them in a row the rest of the file does, without asking the device.
Result<void> Pass::take_block(FileReading& reading, std::uint64_t m, std::span<std::byte> block, bool read) {
    if (stop_requested(interrupt_)) {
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
        ++unreadable_;
    } else {
        // A device this far gone would take minutes of retries per block.
        reporter_.warning(fmt::format("Giving up on {}: {} blocks in a row could not be read",
                                      reading.path.string(), kUnreadableRunLimit));
        for (; m < reading.blocks; ++m) {
            count_damaged();
            ++unreadable_;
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
                                       format_count(duplicates_)));
        reporter_.phase_progress(blocks_read_ * kBlockSize, expected_ * kBlockSize);
    }
    return {};
}

void Pass::count_damaged() {
    if (!first_damaged_at_) first_damaged_at_ = blocks_read_;
    regions_.count(blocks_read_, BlockFate::Damaged);
    ++damaged_;
    ++blocks_read_;
}

// Foreign by its number, damaged or from an earlier test by its content, else counted by the
// sighting table: surviving the first time its number is read, duplicate after that.
void Pass::count_block(std::span<const std::byte> block) {
    const std::uint64_t number = decode_block_number(block);
    if (key_ && number < expected_ && !block_matches(block, number, *key_)) {
        const std::uint64_t own_key = key_of(block);
        if (own_key != 0 && own_key != *key_ && block_matches(block, number, own_key)) {
            ++stale_;
            // Not this run's data: for the map, as foreign as zeros or junk.
            regions_.count(blocks_read_, BlockFate::Foreign);
            ++blocks_read_;
        } else {
            count_damaged();
        }
        return;
    }
    const std::uint64_t position = blocks_read_;
    const auto sighting = table_.record(number, position);
    if (sighting.foreign) {
        // A number this run never wrote, even read twice, is no loop: the device returned
        // something else (zeros, junk) where the data should be.
        ++foreign_;
        if (!first_foreign_at_) first_foreign_at_ = position;
        regions_.count(position, BlockFate::Foreign);
        ++blocks_read_;
        return;
    }
    // The loop shows at the first surviving number read twice.
    if (sighting.first_seen && !first_duplicate_at_) {
        reporter_.warning("LOOP DETECTED!");
        reporter_.warning(fmt::format("Block #{} duplicated", number));
        reporter_.warning(fmt::format("First written at: {:.2f} GB", blocks_to_gb(*sighting.first_seen)));
        reporter_.warning(fmt::format("Duplicated at: {:.2f} GB", blocks_to_gb(position)));
        first_duplicate_at_ = position;
    }
    if (sighting.first_seen) ++duplicates_;
    // Judged by place, not by first sighting: on a device that wraps around, the copy read
    // first stands where an earlier block was written, and the one read later at its own place
    // is the block that survived.
    regions_.count(position, fate_of_matching_block(number, position));
    ++blocks_read_;
}

void Pass::report_global_progress() {
    if (expected_ == 0) return;
    // The share is truncated before 50 is added: adding first can round up to the next whole.
    // A file that grew since it was counted can push the share past the whole: stop at 100.
    const double share = static_cast<double>(blocks_read_) / static_cast<double>(expected_) * 50.0;
    const auto whole = static_cast<std::uint64_t>(std::min(share, 50.0));
    reporter_.global_progress(static_cast<std::uint8_t>(50 + whole));
}

// Everything after the cache notice: evict, pause, name the files passed over, read the list.
// The key of a set whose key is not known: that of the first block of the first file that has
// one, when that block carries a valid check word (0 when it does not). Empty when that block
// cannot be read: the pass then meets the same error where it belongs.
std::optional<std::uint64_t> key_of_set(const std::vector<std::filesystem::path>& files) {
    std::vector<std::byte> block(kBlockSize);
    for (const auto& path : files) {
        auto file = platform::File::open_read(path);
        if (!file) return std::nullopt;
        const auto got = file->read_at(0, block);
        if (!got) return std::nullopt;
        if (*got == kBlockSize) return key_of(block);
    }
    return std::nullopt;  // no file holds a whole block: nothing to check
}

Result<VerificationStats> verify_list(const std::vector<std::filesystem::path>& files,
                                      const std::vector<std::filesystem::path>& ignored,
                                      std::optional<std::uint64_t> key, std::uint64_t blocks_not_written,
                                      bool stopped_early, const InterruptFlag& interrupt, Reporter& reporter,
                                      const SleepFn& sleep, PhaseTiming* timing, const ClockFn& now) {
    clear_disk_cache(files, interrupt, reporter);
    sleep(kCachePause);

    for (const auto& path : ignored)
        reporter.warning(fmt::format("Ignoring {}: not a test file", path.string()));
    if (files.empty()) return fail(ErrorKind::NotFound, "No test files found to verify");
    const std::uint64_t count = files.size();
    reporter.info(fmt::format("Found {} file(s) to verify", count));

    const bool key_known = key.has_value();
    if (!key_known) key = key_of_set(files);
    const bool unkeyed = !key_known && key == 0u;
    if (key == 0u) key.reset();
    Pass pass(expected_block_count(files), blocks_not_written, key, interrupt, reporter);
    reporter.phase(Phase::Verifying);
    pass.report_start();
    if (unkeyed) reporter.info("Content check skipped: these files carry no content key");
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto& path = files[i];
        reporter.info(fmt::format("Verifying file {}/{}: {}", i + 1, count, path.string()));
        const auto file_start = now();
        const std::uint64_t blocks_before = pass.blocks_read();
        const auto verified = pass.verify_file(path);
        if (timing) {
            timing->files.push_back(FileTiming{.path = path,
                                               .bytes = (pass.blocks_read() - blocks_before) * kBlockSize,
                                               .seconds = seconds_between(file_start, now())});
        }
        if (!verified) return std::unexpected(verified.error());
    }
    reporter.region_map(pass.regions());
    return pass.finish(blocks_not_written, stopped_early);
}

}  // namespace

Result<VerificationStats> verify_test_files(const std::filesystem::path& base, InterruptFlag interrupt,
                                            Reporter& reporter, const SleepFn& sleep, PhaseTiming* timing,
                                            const ClockFn& now) {
    reporter.info("Clearing disk cache for accurate verification...");
    const TestFileScan scan = scan_test_files(base, ScanPurpose::Verify);
    return verify_list(scan.files, scan.ignored, std::nullopt, 0, false, interrupt, reporter, sleep, timing,
                       now);
}

Result<VerificationStats> verify_files(const WrittenSet& set, InterruptFlag interrupt, Reporter& reporter,
                                       const SleepFn& sleep, PhaseTiming* timing, const ClockFn& now) {
    reporter.info("Clearing disk cache for accurate verification...");
    return verify_list(set.files, {}, set.key, set.blocks_not_written, set.stopped_early, interrupt, reporter,
                       sleep, timing, now);
}

}  // namespace brindlecap
