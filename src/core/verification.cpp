// Reading the test file set back and counting which block numbers survived.

#include "core/verification.hpp"

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/platform.hpp"
#include "core/sighting_table.hpp"
#include "core/probe_files.hpp"

namespace brindlecap {

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

namespace {

constexpr std::chrono::milliseconds kCachePause{500};
constexpr std::uint64_t kProgressEvery = 128;  // blocks between progress lines: 8 MiB
// Blocks read leave the page cache 8 MiB at a time: nobody reads them again, and a pass over a
// large device would otherwise push everything else out of the cache.
constexpr std::uint64_t kBlocksPerWindow = 128;

bool stop_requested(const InterruptFlag& flag) { return flag && interrupted(*flag); }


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
            reporter.warning(fmt::format(
                "The disk cache cannot be cleared without root on this filesystem ({}): verification may be affected.",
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
        if (const auto size = platform::file_size(path)) total += std::min<std::uint64_t>(*size / kBlockSize, ~std::uint64_t{0} - total);
        if (const auto space = platform::filesystem_space(path.has_parent_path() ? path.parent_path() : ".")) {
            capacity = std::max(capacity, space->total / kBlockSize);
        }
    }
    return capacity == 0 ? total : std::min(total, capacity);  // 0: the size is unknown
}

// The counters of one pass over the set.
class Pass {
public:
    Pass(std::uint64_t expected, const InterruptFlag& interrupt, Reporter& reporter)
        : expected_(expected), table_(expected), interrupt_(interrupt), reporter_(reporter) {}

    Result<void> verify_file(const std::filesystem::path& path);

    VerificationStats finish() const {
        const PassCounts counts{
            .total_blocks = blocks_read_,
            .unique_blocks = table_.surviving_count(),
            .duplicate_blocks = duplicates_,
            .foreign_blocks = foreign_,
            .first_duplicate_at = first_duplicate_at_,
            .first_foreign_at = first_foreign_at_,
        };
        return analyze_results(counts, table_.summarize());
    }

private:
    void count_block(std::uint64_t number);
    void report_global_progress();

    std::uint64_t expected_;
    SightingTable table_;
    const InterruptFlag& interrupt_;
    Reporter& reporter_;
    std::uint64_t blocks_read_ = 0;
    std::uint64_t duplicates_ = 0;
    std::uint64_t foreign_ = 0;
    std::optional<std::uint64_t> first_duplicate_at_;
    std::optional<std::uint64_t> first_foreign_at_;
};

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
    std::vector<std::byte> buffer(kBlockSize);
    for (std::uint64_t m = 0; m < blocks; ++m) {
        if (stop_requested(interrupt_)) {
            reporter_.warning("Verification interrupted by user.");
            return fail(ErrorKind::Interrupted, "Verification interrupted");
        }
        const auto got = file->read_full(buffer);
        if (!got) return std::unexpected(got.error());
        if (*got != buffer.size()) return fail(ErrorKind::UnexpectedEof, "failed to fill whole buffer");
        count_block(decode_block_number(buffer));
        if ((m + 1) % kBlocksPerWindow == 0) {
            file->drop_read_range((m + 1 - kBlocksPerWindow) * kBlockSize, kBlocksPerWindow * kBlockSize);
        }
        report_global_progress();
        if (m % kProgressEvery == 0) {
            reporter_.progress(m + 1, blocks,
                               fmt::format("Unique: {} | Dup: {}", format_count(table_.surviving_count()),
                                           format_count(duplicates_)));
        }
    }
    file->drop_read_range(blocks / kBlocksPerWindow * kBlocksPerWindow * kBlockSize, 0);
    reporter_.progress_done(fmt::format("Verified: {} blocks", blocks));
    return {};
}

void Pass::count_block(std::uint64_t number) {
    const std::uint64_t position = blocks_read_;
    const auto sighting = table_.record(number, position);
    if (sighting.foreign) {
        // A number this run never wrote, even read twice, is no loop: the device returned
        // something else (zeros, junk) where the data should be.
        ++foreign_;
        if (!first_foreign_at_) first_foreign_at_ = position;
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
Result<VerificationStats> verify_list(const std::vector<std::filesystem::path>& files,
                                      const std::vector<std::filesystem::path>& ignored,
                                      const InterruptFlag& interrupt, Reporter& reporter, const SleepFn& sleep) {
    clear_disk_cache(files, interrupt, reporter);
    sleep(kCachePause);

    for (const auto& path : ignored) reporter.warning(fmt::format("Ignoring {}: not a test file", path.string()));
    if (files.empty()) return fail(ErrorKind::NotFound, "No test files found to verify");
    const std::uint64_t count = files.size();
    reporter.info(fmt::format("Found {} file(s) to verify", count));

    Pass pass(expected_block_count(files), interrupt, reporter);
    reporter.phase(Phase::Verifying);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto& path = files[i];
        reporter.info(fmt::format("Verifying file {}/{}: {}", i + 1, count, path.string()));
        if (auto verified = pass.verify_file(path); !verified) return std::unexpected(verified.error());
    }
    return pass.finish();
}

}  // namespace

Result<VerificationStats> verify_test_files(const std::filesystem::path& base, InterruptFlag interrupt,
                                            Reporter& reporter, const SleepFn& sleep) {
    reporter.info("Clearing disk cache for accurate verification...");
    const TestFileScan scan = scan_test_files(base, ScanPurpose::Verify);
    return verify_list(scan.files, scan.ignored, interrupt, reporter, sleep);
}

Result<VerificationStats> verify_files(const std::vector<std::filesystem::path>& files, InterruptFlag interrupt,
                                       Reporter& reporter, const SleepFn& sleep) {
    reporter.info("Clearing disk cache for accurate verification...");
    return verify_list(files, {}, interrupt, reporter, sleep);
}

}  // namespace brindlecap
