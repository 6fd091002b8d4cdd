#pragma once
// Names of the test file set, and which files on disk belong to it.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/files.hpp"

namespace brindlecap {

// Name of numbered file n (n >= 1) of the set for base path `base`:
// E:/testfile.dat -> E:/testfile_1.dat, data -> data_1, archive.tar.gz -> archive.tar_1.gz,
// .hidden -> .hidden_1, a root "/" -> "/_1". The base is used as given, never made absolute.
std::filesystem::path test_file_name(const std::filesystem::path& base, std::uint64_t n);

// The base path a run uses for the path the user gave: a folder that exists receives the
// files inside it (FOLDER/testfile.dat, so FOLDER/testfile_1.dat, ...); any other path is used
// as given.
std::filesystem::path test_base_of(const std::filesystem::path& given);

// True when `path` is a regular file of at least one block whose first block carries a number
// below kTestBlockNumberLimit. A user's file fails this test, and so does an empty file (a run
// knows the empty files it created itself), so the cleanup never deletes them.
bool is_test_file(const std::filesystem::path& path);
// The same test on an open file, which must also have a single link: a second name for the
// file may belong to anybody. Checking the descriptor leaves no gap between check and use.
bool is_test_file(const platform::File& file);

// What a scan of the set found, in scan order.
struct TestFileScan {
    std::vector<std::filesystem::path> files;    // the set: base path (if it is a test file), then 1, 2, ...
    std::vector<std::filesystem::path> ignored;  // regular files skipped because they are not test files
};

// Who scans the set; the two differ in which files they accept.
enum class ScanPurpose {
    // Verification: the base path joins only when it is a test file; every numbered file
    // joins, since a counterfeit may return junk in a test file's first block.
    Verify,
    // Cleanup: the base path joins when it is a test file; a numbered file that is not a test
    // file is listed in `ignored` (never deleted) and the scan goes on past it.
    Cleanup,
};

// Follows the numbered names from 1 up to the first one that is not an existing regular file.
// A base path that exists as a regular file but does not join the set is listed in `ignored`.
TestFileScan scan_test_files(const std::filesystem::path& base, ScanPurpose purpose);

// The bytes held by the test files at the numbered names from 1 on, up to the first name that is
// not one: a kept set that a new run on the same base truncates and rewrites, so space it may use.
std::uint64_t reusable_test_bytes(const std::filesystem::path& base);

// Test files at the numbered names from `first` on, up to the first name that is not a regular
// file: what an earlier, longer run left beyond this run's own files.
std::vector<std::filesystem::path> leftover_test_files(const std::filesystem::path& base,
                                                       std::uint64_t first);

}  // namespace brindlecap
