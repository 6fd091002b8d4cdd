#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/free_space.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::RecordingReporter;
using testing::TempDir;
using testing::Tmpfs;
using testing::write_bytes;
using Lines = std::vector<std::string>;

struct DirectoryCase {
    const char* what;
    const char* path;      // relative to the temporary directory; "" stands for the directory itself
    const char* expected;  // likewise
};

TEST(TargetDirectoryOf, PicksTheDirectoryPartOfFilesAndOfNamesWithAnExtension) {
    TempDir dir;
    write_bytes(dir / "plainfile", 10, 'x');
    fs::create_directory(dir / "folder.d");
    fs::create_directory(dir / "plain");

    const DirectoryCase cases[] = {
        {"existing file without extension", "plainfile", ""},
        {"file still to be written", "sub/testfile.dat", "sub"},
        {"directory named like a file", "folder.d", "folder.d"},
        {"directory without a dot", "plain", "plain"},
        {"name ending in a dot", "plain/archive.", "plain"},
        {"hidden name in an existing folder", "plain/.hidden", "plain"},
        {"new name without extension in an existing folder", "plain/testfile", "plain"},
        {"new name in a missing folder", "missing/testfile", "missing/testfile"},
        {"parent reference", "plain/..", "plain/.."},
    };
    for (const auto& c : cases) {
        const fs::path given = dir / c.path;
        const fs::path expected = std::string(c.expected).empty() ? dir.path() : dir / c.expected;
        EXPECT_EQ(target_directory_of(given), expected) << c.what;
    }
    EXPECT_EQ(target_directory_of("testfile.dat"), fs::path("."))
        << "a bare file name is measured where we are";
}

struct MarginCase {
    double margin;
    std::uint64_t expected;
    const char* safe_line;
};

// 1 GiB filesystem holding 100 MiB: 968,884,224 bytes available.
TEST(GetAvailableSpace, ReportsTheFiguresAndAppliesTheClampedMargin) {
    std::string reason;
    auto tmpfs = Tmpfs::mount(1ULL << 30, reason);
    if (!tmpfs) GTEST_SKIP() << reason;
    write_bytes(*tmpfs / "used", 100ULL << 20, 'u');
    const std::string dir = tmpfs->path().string();
    const Lines figures = {
        "info: Checking space on filesystem containing: " + dir,
        "info: Total: 1.07 GB",
        "info: Used: 0.10 GB",
        "info: Available: 0.97 GB",
    };

    RecordingReporter plain;
    auto available = get_available_space(tmpfs->path(), ApplyMargin::No, 98, plain);
    ASSERT_TRUE(available.has_value()) << available.error().diagnostic();
    EXPECT_EQ(*available, 968'884'224u);
    EXPECT_EQ(plain.lines(), figures);

    const MarginCase cases[] = {
        {98, 949'506'539, "info: Safe available (98%): 0.95 GB"},
        {29, 280'976'424, "info: Safe available (29%): 0.28 GB"},
        {97.9, 948'537'655, "info: Safe available (97%): 0.95 GB"},
        {150, 968'884'224, "info: Safe available (100%): 0.97 GB"},
        {-5, 0, "info: Safe available (0%): 0.00 GB"},
    };
    for (const auto& c : cases) {
        RecordingReporter reporter;
        auto safe = get_available_space(tmpfs->path(), ApplyMargin::Yes, c.margin, reporter);
        ASSERT_TRUE(safe.has_value()) << c.margin;
        EXPECT_EQ(*safe, c.expected) << c.margin;
        Lines expected = figures;
        expected.push_back(c.safe_line);
        EXPECT_EQ(reporter.lines(), expected) << c.margin;
    }
}

TEST(GetAvailableSpace, MeasuresTheDirectoryOfAFileStillToBeWritten) {
    std::string reason;
    auto tmpfs = Tmpfs::mount(4ULL << 20, reason);
    if (!tmpfs) GTEST_SKIP() << reason;
    RecordingReporter reporter;
    auto available = get_available_space(*tmpfs / "testfile.dat", ApplyMargin::No, 98, reporter);
    ASSERT_TRUE(available.has_value());
    EXPECT_EQ(*available, 4ULL << 20);
    EXPECT_EQ(reporter.lines().front(),
              "info: Checking space on filesystem containing: " + tmpfs->path().string());
}

TEST(GetAvailableSpace, MeasuresTheCurrentDirectoryForABareFileName) {
    RecordingReporter reporter;
    const fs::path bare = "brindlecap-free-space-test-no-such-file.dat";
    ASSERT_FALSE(fs::exists(bare));
    auto available = get_available_space(bare, ApplyMargin::No, 98, reporter);
    ASSERT_TRUE(available.has_value()) << available.error().diagnostic();
    ASSERT_EQ(reporter.lines().size(), 4u);
    EXPECT_EQ(reporter.lines().front(), "info: Checking space on filesystem containing: .");
}

// A folder that is not there is measured as it is, so the failure names it and its cause;
// nothing is created on the way.
TEST(GetAvailableSpace, CreatesNothingAndNamesTheDirectoryAndTheCause) {
    TempDir dir;
    write_bytes(dir / "file", 10, 'x');
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "a" / "b" / "c", "No such file or directory"},
        {dir / "file" / "sub" / "dir", "Not a directory"},
    };
    for (const auto& [missing, cause] : cases) {
        RecordingReporter reporter;
        auto available = get_available_space(missing, ApplyMargin::Yes, 98, reporter);
        ASSERT_FALSE(available.has_value()) << missing;
        const std::string failed = "statvfs failed: " + missing.string() + ": " + cause;
        EXPECT_EQ(available.error(), Error::make(ErrorKind::Other, failed));
        EXPECT_EQ(reporter.lines(),
                  (Lines{"info: Checking space on filesystem containing: " + missing.string(),
                         "warning: " + failed}));
    }
    EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
}  // namespace brindlecap
