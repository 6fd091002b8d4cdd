// Reading the test file set back and counting which block numbers survived.

#include "core/verification.hpp"

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/platform.hpp"
#include "core/probe_files.hpp"
#include "core/verification_pass.hpp"

namespace brindlecap {

void sleep_for(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

namespace {

constexpr std::chrono::milliseconds kCachePause{500};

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

// A file to read, with the blocks a run wrote to it when that is known.
struct ListedFile {
    std::filesystem::path path;
    std::optional<std::uint64_t> written;
};

std::vector<std::filesystem::path> paths_of(const std::vector<ListedFile>& files) {
    std::vector<std::filesystem::path> paths;
    for (const auto& file : files) paths.push_back(file.path);
    return paths;
}

// The blocks a pass over `files` expects: what the run wrote, when every file says so.
std::uint64_t expected_block_count(const std::vector<ListedFile>& files) {
    std::uint64_t written = 0;
    for (const auto& file : files) {
        if (!file.written) return expected_block_count(paths_of(files));
        written += *file.written;
    }
    return written;
}

Result<VerificationStats> verify_list(const std::vector<ListedFile>& listed,
                                      const std::vector<std::filesystem::path>& ignored,
                                      std::optional<std::uint64_t> key, std::uint64_t blocks_not_written,
                                      bool stopped_early, const InterruptFlag& interrupt, Reporter& reporter,
                                      const SleepFn& sleep, PhaseTiming* timing, const ClockFn& now) {
    const auto files = paths_of(listed);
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
    VerificationPass pass(expected_block_count(listed), blocks_not_written, key, interrupt, reporter);
    reporter.phase(Phase::Verifying);
    pass.report_start();
    if (unkeyed) reporter.info("Content check skipped: these files carry no content key");
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto& path = files[i];
        reporter.info(fmt::format("Verifying file {}/{}: {}", i + 1, count, path.string()));
        const auto file_start = now();
        const std::uint64_t blocks_before = pass.blocks_read();
        const auto verified = pass.verify_file(path, listed[i].written);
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
    std::vector<ListedFile> listed;
    for (const auto& path : scan.files) listed.push_back({.path = path, .written = std::nullopt});
    return verify_list(listed, scan.ignored, std::nullopt, 0, false, interrupt, reporter, sleep, timing, now);
}

Result<VerificationStats> verify_files(const WrittenSet& set, InterruptFlag interrupt, Reporter& reporter,
                                       const SleepFn& sleep, PhaseTiming* timing, const ClockFn& now) {
    reporter.info("Clearing disk cache for accurate verification...");
    std::vector<ListedFile> listed;
    for (const auto& file : set.files) listed.push_back({.path = file.path, .written = file.blocks});
    return verify_list(listed, {}, set.key, set.blocks_not_written, set.stopped_early, interrupt, reporter,
                       sleep, timing, now);
}

}  // namespace brindlecap
