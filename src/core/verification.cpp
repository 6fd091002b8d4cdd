// Reading the test file set back and counting which block numbers survived.

#include "core/verification.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/device_cache.hpp"
#include "core/free_space.hpp"
#include "core/kept_set.hpp"
#include "core/probe_files.hpp"
#include "core/utf8.hpp"
#include "core/verification_pass.hpp"
#include "platform/devices.hpp"
#include "platform/files.hpp"
#include "platform/mounts.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

constexpr std::chrono::milliseconds kCachePause{500};

// Pushes one file's pages out of the page cache, so that its blocks come from the device.
// Dirty pages cannot be dropped, hence the flush first.
[[nodiscard]] Result<void> evict_file(const std::filesystem::path& path) {
    auto file = platform::File::open_read(path);
    if (!file) return std::unexpected(file.error());
    if (auto synced = file->sync_data(); !synced) return synced;
    return file->evict_from_cache();
}

void report_cache_kept(const std::string& what, const std::string& filesystem, const Error& error,
                       Reporter& reporter) {
    if (error.kind() == ErrorKind::PermissionDenied) {
        reporter.warning(
            fmt::format("The disk cache cannot be cleared without root on this filesystem ({}): "
                        "verification may be affected.",
                        filesystem));
    } else {
        reporter.warning(fmt::format("Could not clear the disk cache of {}: {}", what, error.message()));
    }
}

// Without this step a counterfeit smaller than the machine's memory would pass: every block
// would be read back from memory instead of from the device.
void clear_disk_cache(const std::vector<std::filesystem::path>& files, const StopFlag& interrupt,
                      Reporter& reporter) {
    for (const auto& path : files) {
        // Once the user has asked to stop, waiting for a slow device to flush would only make
        // the stop look hung; the pass fails at its first block anyway.
        if (interrupt.stop_requested()) return;
        if (auto evicted = evict_file(path); !evicted) {
            reporter.warning(fmt::format("Could not clear the disk cache for {}: {}", path.string(),
                                         evicted.error().message()));
        }
    }
    if (interrupt.stop_requested()) return;
    // A FUSE file system on a block device reads it through the block device's own cache.
    flush_fuse_devices(files,
                       [&](const std::string& what, const std::string& filesystem, const Error& error) {
                           report_cache_kept(what, filesystem, error, reporter);
                       });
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

// The key of a set whose key is not known: the one most of the first blocks of its files carry
// with a valid check word, so that one damaged block cannot hide the others' key (0 when none
// carries one: files of an older version). Empty when no file holds a whole block.
std::optional<std::uint64_t> key_of_set(const std::vector<std::filesystem::path>& files) {
    constexpr std::uint64_t kBlocksAsked = 4;  // from each file
    std::vector<std::byte> blocks(kBlocksAsked * kBlockSize);
    // Each key with its votes, in the order first met: a tie goes to the key met first.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> votes;
    bool any_block = false;
    for (const auto& path : files) {
        auto file = platform::File::open_read(path);
        if (!file) continue;
        const auto got = file->read_at(0, blocks);
        if (!got) continue;
        for (std::uint64_t i = 0; i < *got / kBlockSize; ++i) {
            any_block = true;
            const std::uint64_t key = key_of(std::span(blocks).subspan(i * kBlockSize, kBlockSize));
            if (key == 0) continue;
            const auto known = std::ranges::find(votes, key, &std::pair<std::uint64_t, std::uint64_t>::first);
            if (known == votes.end()) {
                votes.emplace_back(key, 1);
            } else {
                ++known->second;
            }
        }
    }
    if (!any_block) return std::nullopt;
    std::uint64_t chosen = 0;
    std::uint64_t most = 0;
    for (const auto& [key, count] : votes) {
        if (count > most) {
            chosen = key;
            most = count;
        }
    }
    return chosen;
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
        written += std::min(*file.written, ~std::uint64_t{0} - written);
    }
    return written;
}

// What a pass reads, and what it names and leaves alone.
struct ListToVerify {
    std::vector<ListedFile> files{};
    std::vector<std::filesystem::path> ignored{};     // not test files: "Ignoring {}: not a test file"
    std::vector<std::filesystem::path> not_in_set{};  // test files of another run than the kept one
    std::optional<std::uint64_t> key{};
    std::uint64_t blocks_not_written = 0;
    bool stopped_early = false;
    std::optional<std::uint64_t> device{};  // the file system under test, when known
    std::filesystem::path target{};         // its folder, for the message when a file is elsewhere
};

// The folder of the set and its file system, as found before anything is read.
void locate(ListToVerify& list, const std::filesystem::path& base) {
    list.target = target_directory_of_base(base);
    list.device = platform::device_id(list.target);
}

[[nodiscard]] Result<VerificationStats> verify_list(const ListToVerify& list, const StopFlag& interrupt,
                                                    Reporter& reporter, const SleepFn& sleep,
                                                    PhaseTiming* timing, const ClockFn& now) {
    const auto files = paths_of(list.files);
    clear_disk_cache(files, interrupt, reporter);
    sleep(kCachePause);

    for (const auto& path : list.ignored)
        reporter.warning(fmt::format("Ignoring {}: not a test file", path.string()));
    for (const auto& path : list.not_in_set)
        reporter.warning(fmt::format("not part of the kept test: {}", path.string()));
    if (files.empty()) return fail(ErrorKind::NotFound, "No test files found to verify");
    const std::uint64_t count = files.size();
    reporter.info(fmt::format("Found {} file(s) to verify", count));

    const bool key_known = list.key.has_value();
    auto key = key_known ? list.key : key_of_set(files);
    const bool unkeyed = !key_known && key == 0u;
    if (key == 0u) key.reset();
    VerificationPass pass(expected_block_count(list.files), list.blocks_not_written, key, interrupt,
                          reporter);
    pass.expect_device(list.device, list.target);
    reporter.phase(Phase::Verifying);
    pass.report_start();
    if (unkeyed) reporter.info("Content check skipped: these files carry no content key");
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto& path = files[i];
        reporter.info(fmt::format("Verifying file {}/{}: {}", i + 1, count, path.string()));
        const auto file_start = now();
        const std::uint64_t blocks_before = pass.blocks_read();
        const auto verified = pass.verify_file(path, list.files[i].written);
        if (timing) {
            timing->files.push_back(FileTiming{.path = path,
                                               .bytes = (pass.blocks_read() - blocks_before) * kBlockSize,
                                               .seconds = seconds_between(file_start, now())});
        }
        if (!verified) return std::unexpected(verified.error());
    }
    reporter.region_map(pass.regions());
    return pass.finish(list.blocks_not_written, list.stopped_early);
}

}  // namespace

[[nodiscard]] Result<VerificationStats> verify_test_files(const std::filesystem::path& base,
                                                          const StopFlag& interrupt, Reporter& reporter,
                                                          const SleepFn& sleep, PhaseTiming* timing,
                                                          const ClockFn& now) {
    reporter.info("Clearing disk cache for accurate verification...");
    TestFileScan scan = scan_test_files(base, ScanPurpose::Verify);
    ListToVerify list{.ignored = std::move(scan.ignored)};
    for (auto& path : scan.files) list.files.push_back({.path = std::move(path), .written = std::nullopt});
    locate(list, base);
    return verify_list(list, interrupt, reporter, sleep, timing, now);
}

[[nodiscard]] Result<VerificationStats> verify_kept_set(const std::filesystem::path& base,
                                                        const KeptSet& kept, const StopFlag& interrupt,
                                                        Reporter& reporter, const SleepFn& sleep,
                                                        PhaseTiming* timing, const ClockFn& now) {
    reporter.info("Clearing disk cache for accurate verification...");
    const auto folder = test_file_name(base, 1).parent_path();
    ListToVerify list{.key = kept.key};
    locate(list, base);
    // The blocks the manifest records are what the run wrote: a file holding fewer, or gone,
    // has lost the rest, counted as missing like those of a run verified at once.
    for (const auto& file : kept.files)
        list.files.push_back({.path = folder / path_from_utf8(file.name), .written = file.blocks});
    // A set whose every file is gone was removed, not lost: there is nothing of it to judge.
    if (std::ranges::none_of(list.files,
                             [](const ListedFile& file) { return platform::exists(file.path); })) {
        list.files.clear();
    }
    // Whatever else carries a test file's name is another run's, or the user's: named, not read.
    TestFileScan scan = scan_test_files(base, ScanPurpose::Verify);
    list.ignored = std::move(scan.ignored);
    for (auto& path : scan.files) {
        const bool listed = std::ranges::any_of(
            kept.files, [&](const KeptFile& file) { return path_from_utf8(file.name) == path.filename(); });
        if (!listed) list.not_in_set.push_back(std::move(path));
    }
    return verify_list(list, interrupt, reporter, sleep, timing, now);
}

[[nodiscard]] Result<VerificationStats> verify_files(const WrittenSet& set, const StopFlag& interrupt,
                                                     Reporter& reporter, const SleepFn& sleep,
                                                     PhaseTiming* timing, const ClockFn& now) {
    reporter.info("Clearing disk cache for accurate verification...");
    ListToVerify list{.key = set.key,
                      .blocks_not_written = set.blocks_not_written,
                      .stopped_early = set.stopped_early,
                      .device = set.device,
                      .target = set.target};
    for (const auto& file : set.files) list.files.push_back({.path = file.path, .written = file.blocks});
    return verify_list(list, interrupt, reporter, sleep, timing, now);
}

}  // namespace brindlecap
