// What the base path names: a folder receives the files inside it, and a numbered name the
// file system refuses is named in the error.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::split_lines;
using testing::TempDir;

TEST(BasePath, AFolderReceivesTheFilesInsideIt) {
    TempDir dir;
    const fs::path folder = dir / "stick";
    fs::create_directory(folder);
    const auto run = testing::run_program(testing::console_run({folder.string(), "1M"}));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(split_lines(run.out),
                Contains("[i] Creating file 1: " + (folder / "testfile_1.dat").string()));
    EXPECT_THAT(split_lines(run.out), Contains("[OK] GENUINE - Storage device appears authentic"));
    EXPECT_FALSE(fs::exists(dir / "stick_1"));
    EXPECT_TRUE(fs::is_empty(folder));
}

// A link to a folder on another file system (a stick linked into the home folder) is a folder:
// the files go inside it, onto the stick, and nothing lands beside the link.
TEST(BasePath, ALinkToAFolderOnAnotherFileSystemReceivesTheFilesInsideIt) {
    std::string reason;
    auto stick = testing::Tmpfs::mount(8ull << 20, reason);
    if (!stick) GTEST_SKIP() << reason;
    TempDir home;
    const fs::path link = home / "stick";
    fs::create_directory_symlink(stick->path(), link);
    const auto run = testing::run_program(testing::console_run({link.string(), "1M"}));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(split_lines(run.out), Contains("[i] Creating file 1: " + (link / "testfile_1.dat").string()));
    EXPECT_THAT(split_lines(run.out), Contains("[OK] GENUINE - Storage device appears authentic"));
    EXPECT_FALSE(fs::exists(home / "stick_1"));
    EXPECT_TRUE(fs::is_empty(stick->path()));
}

// A link to a name on a stick that does not exist yet stands for that name: the run must not
// write its files beside the link, on the home folder's disk, and judge that disk instead.
TEST(BasePath, ALinkToANewNameOnAnotherFileSystemIsRefusedWithThePlaceToGive) {
    std::string reason;
    auto stick = testing::Tmpfs::mount(8ull << 20, reason);
    if (!stick) GTEST_SKIP() << reason;
    TempDir home;
    const fs::path link = home / "stick.dat";
    fs::create_symlink(stick->path() / "new.dat", link);
    const auto run = testing::run_program(testing::console_run({link.string(), "1M"}));
    EXPECT_EQ(run.exit_status, 1) << run.out;
    EXPECT_THAT(split_lines(run.out), Contains("[i] Target filesystem: " + stick->path().string()));
    EXPECT_THAT(run.err, HasSubstr("which is not on the filesystem under test (" + stick->path().string() +
                                   "); give a file path inside it, such as " +
                                   (stick->path() / "testfile.dat").string()));
    EXPECT_FALSE(fs::exists(home / "stick_1.dat"));
    EXPECT_TRUE(fs::is_empty(stick->path()));
}

TEST(BasePath, ANameTooLongIsNamedInTheError) {
    TempDir dir;
    const std::string stem(250, 'n');  // "stem.dat" is legal, "stem_1.dat" one byte too long
    const auto run = testing::run_program(testing::console_run({(dir / (stem + ".dat")).string(), "1M"}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(split_lines(run.err), Contains("[X] Failed to create file: " +
                                               (dir / (stem + "_1.dat")).string() + ": File name too long"));
}

// A rerun of the same size over a kept set rewrites its files: their space counts as free.
TEST(BasePath, AKeptSetOfTheSameBaseIsSpaceForTheRerun) {
    std::string reason;
    auto tmpfs = testing::Tmpfs::mount(8ull << 20, reason);
    if (!tmpfs) GTEST_SKIP() << reason;
    const auto base = (*tmpfs / "testfile.dat").string();
    const auto kept = testing::run_program(testing::console_run({"-k", base, "5M"}));
    ASSERT_EQ(kept.exit_status, 0) << kept.err;
    const auto again = testing::run_program(testing::console_run({base, "5M"}));
    EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
    EXPECT_THAT(split_lines(again.out), Contains("[i] Held by test files to be rewritten: 0.01 GB"));
    EXPECT_THAT(split_lines(again.out), Contains("[OK] GENUINE - Storage device appears authentic"));
}

}  // namespace
}  // namespace brindlecap
