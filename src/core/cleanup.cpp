// Removing the test file set.

#include "core/cleanup.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/platform.hpp"
#include "core/probe_files.hpp"

namespace brindlecap {

Result<void> cleanup_test_files(const std::filesystem::path& base, Reporter& reporter) {
    reporter.info("Cleaning up test files...");
    // Files the run cannot claim as its own are the user's: they are named and left alone.
    const TestFileScan scan = scan_test_files(base, ScanPurpose::Cleanup);
    for (const auto& path : scan.ignored) reporter.warning(fmt::format("Ignoring {}: not a test file", path.string()));

    std::uint64_t deleted = 0;
    std::vector<std::string> failures;
    for (const auto& path : scan.files) {
        if (auto removed = platform::remove_file(path)) {
            ++deleted;
        } else {
            failures.push_back(fmt::format("Failed to delete {}: {}", path.string(), removed.error().message()));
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

}  // namespace brindlecap
