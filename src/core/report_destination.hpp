#pragma once
// Where a run's report may go. A report never replaces what is not its own: a device or a FIFO
// is written in place, a directory, socket or block device is refused, a link is followed, and
// a name of the run's own test files is refused. All of it is decided before the run starts,
// so that a report that cannot be written fails in the first second, not after hours.

#include <filesystem>
#include <string_view>

#include "core/run_outcome.hpp"
#include "platform/error.hpp"

namespace brindlecap {

struct ReportDestination {
    std::filesystem::path path;  // links resolved: what is written or replaced
    bool in_place = false;       // a character device or a FIFO, written without replacing it
};

// Checks `requested` for a run whose test files are named after `test_base`. Fails with a
// message that says why ("it is a directory", "it is one of the test files", or the system
// error met when a file was tried in the report's folder).
[[nodiscard]] Result<ReportDestination> check_report_destination(const std::filesystem::path& requested,
                                                                 const std::filesystem::path& test_base);

// Writes the document: in place, or atomically replacing a regular file. A file that has become
// one of `own_files` (the run's test files) since the check is refused.
[[nodiscard]] Result<void> write_report_document(const ReportDestination& destination,
                                                 std::string_view document, const OwnedFiles& own_files = {});

}  // namespace brindlecap
