// Replacing a file whole or not at all, on real folders and a full or read-only tmpfs.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::Tmpfs;

// Binary mode keeps the bytes as they are; a file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts hidden names as well, but not "." and "..", and does not go into subfolders, so a
// leftover temporary file in the folder itself shows up.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ReplaceFileAtomically, WritesANewFileAndReplacesAnOldOne) {
    TempDir dir;
    ASSERT_TRUE(platform::replace_file_atomically(dir / "report.json", "first").has_value());
    EXPECT_EQ(read_all(dir / "report.json"), "first");

    ASSERT_TRUE(platform::replace_file_atomically(dir / "report.json", "second, longer").has_value());
    EXPECT_EQ(read_all(dir / "report.json"), "second, longer");
    EXPECT_EQ(entries_in(dir.path()), 1u) << "no temporary file stays";
    // The finished file must be readable by others; one left with owner-only permissions would
    // fail here.
    EXPECT_EQ(fs::status(dir / "report.json").permissions() & fs::perms::others_read, fs::perms::others_read);
}

// A file cannot be renamed over a folder, so the replacement fails at its target, and the count of
// 1 is "taken" alone.
TEST(ReplaceFileAtomically, AFailedRenameLeavesNothingBehind) {
    TempDir dir;
    fs::create_directory(dir / "taken");
    fs::create_directory(dir / "taken" / "inside");

    const auto written = platform::replace_file_atomically(dir / "taken", "data");

    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFileAtomically, AFullDiskKeepsTheOldFileWhole) {
    std::string reason;
    const auto tmpfs = Tmpfs::mount(64 << 10, reason);
    if (!tmpfs) GTEST_SKIP() << reason;
    ASSERT_TRUE(platform::replace_file_atomically(*tmpfs / "report.json", "old").has_value());

    // 1 MiB is sixteen times the 64 KiB the tmpfs holds, so the write runs out of space, while the
    // three bytes of "old" fitted.
    const auto written = platform::replace_file_atomically(*tmpfs / "report.json", std::string(1 << 20, 'x'));

    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::StorageFull);
    EXPECT_EQ(read_all(*tmpfs / "report.json"), "old");
    // A half-written temporary file would make this 2 and go on using up the full disk.
    EXPECT_EQ(entries_in(tmpfs->path()), 1u);
}

// A read-only mount refuses writes from root too, which permission bits on a folder would not.
TEST(ReplaceFileAtomically, AReadOnlyFolderRefusesWithItsReason) {
    std::string reason;
    const auto tmpfs = Tmpfs::mount(64 << 10, reason, /*read_only=*/true);
    if (!tmpfs) GTEST_SKIP() << reason;

    const auto written = platform::replace_file_atomically(*tmpfs / "report.json", "data");

    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::ReadOnlyFilesystem);
    EXPECT_FALSE(fs::exists(*tmpfs / "report.json"));
}

}  // namespace
}  // namespace brindlecap
