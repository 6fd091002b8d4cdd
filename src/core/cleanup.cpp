// Removing the test file set.

#include "core/cleanup.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/kept_set.hpp"
#include "core/probe_files.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

// Deletes `files`, then reports how many went, one line per failure, and every test file that
// stays behind: those in `left` (out of reach) and those that could not be deleted.
[[nodiscard]] Result<void> remove_listed(const std::vector<std::filesystem::path>& files,
                                         std::vector<std::filesystem::path> left, Reporter& reporter,
                                         std::vector<std::filesystem::path>* left_out) {
    std::uint64_t deleted = 0;
    std::vector<std::string> failures;
    for (const auto& path : files) {
        if (auto removed = platform::remove_file(path)) {
            ++deleted;
        } else {
            failures.push_back(
                fmt::format("Failed to delete {}: {}", path.string(), removed.error().message()));
            left.push_back(path);
        }
    }

    if (deleted > 0) {
        reporter.success(fmt::format("{} file(s) deleted", deleted));
    } else if (left.empty()) {
        reporter.info("No test files found to delete");
    }
    for (const auto& failure : failures) reporter.error(failure);
    if (!left.empty()) {
        std::string names;
        for (const auto& path : left) names += (names.empty() ? "" : ", ") + path.string();
        reporter.warning(fmt::format("Test files left on the device: {}", names));
    }
    if (left_out) *left_out = left;
    if (!left.empty()) return fail(ErrorKind::Other, "Failed to delete some files");
    return {};
}

}  // namespace

[[nodiscard]] Result<void> cleanup_test_files(const std::filesystem::path& base, Reporter& reporter) {
    reporter.info("Cleaning up test files...");
    // Files the run cannot claim as its own are the user's: they are named and left alone.
    const TestFileScan scan = scan_test_files(base, ScanPurpose::Cleanup);
    for (const auto& path : scan.ignored)
        reporter.warning(fmt::format("Ignoring {}: not a test file", path.string()));
    // The manifest of a kept set goes with its files.
    if (!scan.files.empty()) forget_kept_set(base);
    return remove_listed(scan.files, {}, reporter, nullptr);
}

[[nodiscard]] Result<void> remove_owned_files(const OwnedFiles& files, Reporter& reporter,
                                              std::vector<std::filesystem::path>* left) {
    reporter.info("Cleaning up test files...");
    std::vector<std::filesystem::path> still_ours;
    std::vector<std::filesystem::path> out_of_reach;
    for (const auto& file : files) {
        const auto now_there = platform::identity_of(file.path);
        if (now_there && *now_there == file.identity) {
            still_ours.push_back(file.path);
            continue;
        }
        // In a folder still on the device the file is gone, or something else took its name
        // (left alone). A folder that is elsewhere now means the file system went away: the
        // file is still on the device, out of reach.
        const auto folder =
            file.path.has_parent_path() ? file.path.parent_path() : std::filesystem::path(".");
        if (platform::device_id(folder) == file.identity.device) {
            if (now_there) reporter.warning(fmt::format("Ignoring {}: not a test file", file.path.string()));
            continue;
        }
        out_of_reach.push_back(file.path);
    }
    return remove_listed(still_ours, std::move(out_of_reach), reporter, left);
}

}  // namespace brindlecap
