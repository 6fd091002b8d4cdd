// Removing the test file set.

#include "core/cleanup.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/platform.hpp"
#include "core/probe_files.hpp"

namespace brindlecap {

namespace {

// Deletes `files`, then reports how many went and one line per failure.
Result<void> remove_listed(const std::vector<std::filesystem::path>& files, Reporter& reporter) {
    std::uint64_t deleted = 0;
    std::vector<std::string> failures;
    for (const auto& path : files) {
        if (auto removed = platform::remove_file(path)) {
            ++deleted;
        } else {
            failures.push_back(
                fmt::format("Failed to delete {}: {}", path.string(), removed.error().message()));
        }
    }

    if (deleted == 0) {
        reporter.info("No test files found to delete");
    } else {
        reporter.success(fmt::format("{} file(s) deleted", deleted));
    }
    for (const auto& failure : failures) reporter.error(failure);
    if (!failures.empty()) return fail(ErrorKind::Other, "Failed to delete some files");
    return {};
}

}  // namespace

Result<void> cleanup_test_files(const std::filesystem::path& base, Reporter& reporter) {
    reporter.info("Cleaning up test files...");
    // Files the run cannot claim as its own are the user's: they are named and left alone.
    const TestFileScan scan = scan_test_files(base, ScanPurpose::Cleanup);
    for (const auto& path : scan.ignored)
        reporter.warning(fmt::format("Ignoring {}: not a test file", path.string()));
    return remove_listed(scan.files, reporter);
}

Result<void> remove_owned_files(const OwnedFiles& files, Reporter& reporter) {
    reporter.info("Cleaning up test files...");
    std::vector<std::filesystem::path> still_ours;
    for (const auto& file : files) {
        const auto now_there = platform::identity_of(file.path);
        if (!now_there) continue;  // already gone
        if (*now_there == file.identity) {
            still_ours.push_back(file.path);
        } else {
            reporter.warning(fmt::format("Ignoring {}: not a test file", file.path.string()));
        }
    }
    return remove_listed(still_ours, reporter);
}

}  // namespace brindlecap
