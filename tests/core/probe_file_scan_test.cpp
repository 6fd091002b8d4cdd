#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/block_format.hpp"
#include "core/probe_files.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_bytes;
using testing::write_numbered_blocks;
using testing::write_test_blocks;
using Paths = std::vector<fs::path>;

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

struct Candidate {
    const char* what;
    void (*make)(const fs::path&);
    bool is_test_file;
};

const Candidate kCandidates[] = {
    {"block 0", [](const fs::path& p) { write_test_blocks(p, 0, 1); }, true},
    {"blocks from 2^40 - 1", [](const fs::path& p) { write_test_blocks(p, kTestBlockNumberLimit - 1, 2); },
     true},
    {"block 2^40", [](const fs::path& p) { write_numbered_blocks(p, {kTestBlockNumberLimit}); }, false},
    {"empty file", [](const fs::path& p) { write_bytes(p, 0, 0); }, false},
    {"valid tag, one byte short of a block",
     [](const fs::path& p) {
         write_test_blocks(p, 0, 1);
         fs::resize_file(p, kBlockSize - 1);
     },
     false},
    {"zeros", [](const fs::path& p) { write_bytes(p, kBlockSize, '\0'); }, false},
    {"0xFF bytes", [](const fs::path& p) { write_bytes(p, 2 * kBlockSize, '\xff'); }, false},
    {"short text", [](const fs::path& p) { write_text(p, "my notes\n"); }, false},
    {"directory", [](const fs::path& p) { fs::create_directory(p); }, false},
    {"nothing there", [](const fs::path&) {}, false},
    {"link to a test file",
     [](const fs::path& p) {
         write_test_blocks(fs::path(p) += ".target", 7, 1);
         fs::create_symlink(fs::path(p) += ".target", p);
     },
     true},
};

TEST(IsTestFile, AcceptsOnlyFilesWhoseFirstBlockARunCouldHaveWritten) {
    TempDir dir;
    int i = 0;
    for (const auto& c : kCandidates) {
        const fs::path path = dir / ("candidate" + std::to_string(i++));
        c.make(path);
        EXPECT_EQ(is_test_file(path), c.is_test_file) << c.what;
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

TEST(ScanTestFiles, AnEmptyBaseFileIsNeverPartOfTheSet) {
    // An empty notes.txt given as the base path was once deleted by the cleanup.
    TempDir dir;
    const fs::path base = dir / "notes.txt";
    write_bytes(base, 0, 0);
    for (auto purpose : {ScanPurpose::Verify, ScanPurpose::Cleanup}) {
        const auto scan = scan_test_files(base, purpose);
        EXPECT_TRUE(scan.files.empty());
        EXPECT_EQ(scan.ignored, (Paths{base}));
    }
}

TEST(ScanTestFiles, NumberedFilesWithForeignContentAreVerifiedButNotCleanedUp) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    write_test_blocks(dir / "testfile_1.dat", 0, 1);
    write_bytes(dir / "testfile_2.dat", kBlockSize, '\0');  // a counterfeit's zeros, or a user's file
    write_text(dir / "testfile_3.dat", "mine\n");
    write_bytes(dir / "testfile_4.dat", 0, 0);
    const Paths all{dir / "testfile_1.dat", dir / "testfile_2.dat", dir / "testfile_3.dat",
                    dir / "testfile_4.dat"};

    const auto verify = scan_test_files(base, ScanPurpose::Verify);
    EXPECT_EQ(verify.files, all);
    EXPECT_TRUE(verify.ignored.empty());

    const auto cleanup = scan_test_files(base, ScanPurpose::Cleanup);
    EXPECT_EQ(cleanup.files, (Paths{all[0]}));
    EXPECT_EQ(cleanup.ignored, (Paths{all[1], all[2], all[3]}));
}

TEST(IsTestFileOnADescriptor, AlsoWantsASingleLink) {
    TempDir dir;
    write_test_blocks(dir / "testfile_1.dat", 0, 1);
    write_test_blocks(dir / "testfile_2.dat", 0, 1);
    fs::create_hard_link(dir / "testfile_2.dat", dir / "elsewhere.dat");  // a second name, anybody's
    write_bytes(dir / "testfile_3.dat", 0, 0);
    const std::pair<const char*, bool> cases[] = {
        {"testfile_1.dat", true}, {"testfile_2.dat", false}, {"testfile_3.dat", false}};
    for (auto [name, expected] : cases) {
        auto file = platform::File::open_read(dir / name);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(is_test_file(*file), expected) << name;
    }
}

TEST(LeftoverTestFiles, ListsTestFilesFromTheGivenNumberUpToTheFirstGap) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    for (int n : {1, 2, 3, 5}) write_test_blocks(dir / fmt::format("testfile_{}.dat", n), 0, 1);
    write_text(dir / "testfile_4.dat", "not ours\n");
    fs::remove(dir / "testfile_3.dat");
    write_text(dir / "testfile_3.dat", "mine\n");
    EXPECT_EQ(leftover_test_files(base, 2), (Paths{dir / "testfile_2.dat", dir / "testfile_5.dat"}));
    EXPECT_TRUE(leftover_test_files(base, 6).empty());
}

}  // namespace
}  // namespace brindlecap
