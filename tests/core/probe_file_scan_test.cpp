#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/block_format.hpp"
#include "core/probe_files.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_bytes;
using testing::write_numbered_blocks;
using testing::write_test_blocks;
using Paths = std::vector<fs::path>;

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

struct Candidate {
    const char* what;
    void (*make)(const fs::path&);
    bool as_verified;  // is_test_file(path, false)
    bool as_cleaned;   // is_test_file(path, true)
};

const Candidate kCandidates[] = {
    {"block 0", [](const fs::path& p) { write_test_blocks(p, 0, 1); }, true, true},
    {"blocks from 2^40 - 1", [](const fs::path& p) { write_test_blocks(p, kTestBlockNumberLimit - 1, 2); }, true, true},
    {"block 2^40", [](const fs::path& p) { write_numbered_blocks(p, {kTestBlockNumberLimit}); }, false, false},
    {"empty file", [](const fs::path& p) { write_bytes(p, 0, 0); }, false, true},
    {"valid tag, one byte short of a block",
     [](const fs::path& p) {
         write_test_blocks(p, 0, 1);
         fs::resize_file(p, kBlockSize - 1);
     },
     false, false},
    {"zeros", [](const fs::path& p) { write_bytes(p, kBlockSize, '\0'); }, false, false},
    {"0xFF bytes", [](const fs::path& p) { write_bytes(p, 2 * kBlockSize, '\xff'); }, false, false},
    {"short text", [](const fs::path& p) { write_text(p, "my notes\n"); }, false, false},
    {"directory", [](const fs::path& p) { fs::create_directory(p); }, false, false},
    {"nothing there", [](const fs::path&) {}, false, false},
    {"link to a test file",
     [](const fs::path& p) {
         write_test_blocks(fs::path(p) += ".target", 7, 1);
         fs::create_symlink(fs::path(p) += ".target", p);
     },
     true, true},
};

TEST(IsTestFile, AcceptsOnlyFilesWhoseFirstBlockARunCouldHaveWritten) {
    TempDir dir;
    int i = 0;
    for (const auto& c : kCandidates) {
        const fs::path path = dir / ("candidate" + std::to_string(i++));
        c.make(path);
        EXPECT_EQ(is_test_file(path, false), c.as_verified) << c.what;
        EXPECT_EQ(is_test_file(path, true), c.as_cleaned) << c.what;
    }
}

TEST(ScanTestFiles, StopsAtTheFirstGapWithOrWithoutABaseFile) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    write_test_blocks(dir / "testfile_1.dat", 0, 1);
    write_test_blocks(dir / "testfile_2.dat", 1, 1);
    write_test_blocks(dir / "testfile_4.dat", 3, 1);
    for (auto purpose : {ScanPurpose::Verify, ScanPurpose::Cleanup}) {
        const auto scan = scan_test_files(base, purpose);
        EXPECT_EQ(scan.files, (Paths{dir / "testfile_1.dat", dir / "testfile_2.dat"}));
        EXPECT_TRUE(scan.ignored.empty());
    }
    write_test_blocks(base, 0, 1);
    for (auto purpose : {ScanPurpose::Verify, ScanPurpose::Cleanup}) {
        EXPECT_EQ(scan_test_files(base, purpose).files,
                  (Paths{base, dir / "testfile_1.dat", dir / "testfile_2.dat"}));
    }
}

TEST(ScanTestFiles, ADirectoryAtANumberedNameEndsTheScan) {
    TempDir dir;
    write_test_blocks(dir / "data_1", 0, 1);
    fs::create_directory(dir / "data_2");
    write_test_blocks(dir / "data_3", 2, 1);
    for (auto purpose : {ScanPurpose::Verify, ScanPurpose::Cleanup}) {
        const auto scan = scan_test_files(dir / "data", purpose);
        EXPECT_EQ(scan.files, (Paths{dir / "data_1"}));
        EXPECT_TRUE(scan.ignored.empty());
    }
}

TEST(ScanTestFiles, AUsersFileAsBasePathIsIgnoredByBothPurposes) {
    TempDir dir;
    const fs::path base = dir / "report.txt";
    write_text(base, "quarterly figures\n");
    write_test_blocks(dir / "report_1.txt", 0, 1);
    for (auto purpose : {ScanPurpose::Verify, ScanPurpose::Cleanup}) {
        const auto scan = scan_test_files(base, purpose);
        EXPECT_EQ(scan.files, (Paths{dir / "report_1.txt"}));
        EXPECT_EQ(scan.ignored, (Paths{base}));
    }
}

TEST(ScanTestFiles, AnEmptyBaseFileIsOnlyTheCleanupsToRemove) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    write_bytes(base, 0, 0);
    const auto verify = scan_test_files(base, ScanPurpose::Verify);
    EXPECT_TRUE(verify.files.empty());
    EXPECT_EQ(verify.ignored, (Paths{base}));
    const auto cleanup = scan_test_files(base, ScanPurpose::Cleanup);
    EXPECT_EQ(cleanup.files, (Paths{base}));
    EXPECT_TRUE(cleanup.ignored.empty());
}

TEST(ScanTestFiles, NumberedFilesWithForeignContentAreVerifiedButNotCleanedUp) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    write_test_blocks(dir / "testfile_1.dat", 0, 1);
    write_bytes(dir / "testfile_2.dat", kBlockSize, '\0');  // a counterfeit's zeros, or a user's file
    write_text(dir / "testfile_3.dat", "mine\n");
    write_bytes(dir / "testfile_4.dat", 0, 0);
    const Paths all{dir / "testfile_1.dat", dir / "testfile_2.dat", dir / "testfile_3.dat", dir / "testfile_4.dat"};

    const auto verify = scan_test_files(base, ScanPurpose::Verify);
    EXPECT_EQ(verify.files, all);
    EXPECT_TRUE(verify.ignored.empty());

    const auto cleanup = scan_test_files(base, ScanPurpose::Cleanup);
    EXPECT_EQ(cleanup.files, (Paths{all[0], all[3]}));
    EXPECT_EQ(cleanup.ignored, (Paths{all[1], all[2]}));
}

}  // namespace
}  // namespace brindlecap
