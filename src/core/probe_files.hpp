#pragma once
// Names of the test file set, and which files on disk belong to it.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace brindlecap {

// Name of numbered file n (n >= 1) of the set for base path `base`:
// E:/testfile.dat -> E:/testfile_1.dat, data -> data_1, archive.tar.gz -> archive.tar_1.gz,
// .hidden -> .hidden_1, a root "/" -> "/_1". The base is used as given, never made absolute.
std::filesystem::path test_file_name(const std::filesystem::path& base, std::uint64_t n);

// True when `path` is a regular file whose first block carries a number below
// kTestBlockNumberLimit, or (when `empty_counts` is set) a regular empty file. A user's file
// fails this test, so the writer never truncates it and the cleanup never deletes it.
bool is_test_file(const std::filesystem::path& path, bool empty_counts);

// What a scan of the set found, in scan order.
struct TestFileScan {
    std::vector<std::filesystem::path> files;    // the set: base path (if it is a test file), then 1, 2, ...
    std::vector<std::filesystem::path> ignored;  // regular files skipped because they are not test files
};

// Who scans the set; the two differ in which files they accept.
enum class ScanPurpose {
    // Verification: the base path joins only when it is a non-empty test file; every numbered
    // file joins, since a counterfeit may return junk in a test file's first block.
    Verify,
    // Cleanup: the base path joins when it is a test file or empty; a numbered file that is not
    // a test file is listed in `ignored` (never deleted) and the scan goes on past it.
    Cleanup,
};

// Follows the numbered names from 1 up to the first one that is not an existing regular file.
// A base path that exists as a regular file but does not join the set is listed in `ignored`.
TestFileScan scan_test_files(const std::filesystem::path& base, ScanPurpose purpose);

}  // namespace brindlecap
