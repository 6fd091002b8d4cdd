/*
 * Runs cleanup_test_files and remove_owned_files on real files in a temporary directory and checks
 * the result they return, the lines they report and what is left on disk. A table drives the
 * ordinary cases: each row builds its files, cleanup runs with testfile.dat as base, and the names
 * and contents left are compared with the row. The later tests cover deletion from a recorded list
 * of files, and deletions that the kernel refuses. Those refusals are produced with bind mounts,
 * so these tests are skipped when the process cannot mount.
 */
#include "core/cleanup.hpp"
#include "platform/paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "core/block_format.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::RecordingReporter;
using testing::TempDir;
using testing::write_bytes;
using testing::write_test_blocks;
using Lines = std::vector<std::string>;

// A file that cannot be opened reads as an empty string, so a content check alone cannot tell a
// missing file from an empty one; the table test also compares the names present.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed before the function returns and cleanup
// sees the whole text.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A row's lambda must capture nothing, since make is a plain function pointer.
struct CleanupCase {
    const char* what;
    void (*make)(const fs::path& dir);     // builds the files beside base "testfile.dat"
    std::vector<std::string> lines_after;  // expected lines after "Cleaning up test files...", with {dir}/
    // Must be in sorted order, because it is compared with a sorted directory listing.
    std::vector<std::string> left;         // names that must still be there, content unchanged
};

const std::string kBase = "testfile.dat";

const CleanupCase kCases[] = {
    {"files 1, 2 and 3",
     [](const fs::path& d) {
         // The block number is one less than the file number: files 1, 2 and 3 get blocks 0, 1 and
         // 2.
         for (int n = 1; n <= 3; ++n)
             write_test_blocks(d / ("testfile_" + std::to_string(n) + ".dat"), n - 1, 1);
     },
     {"success: 3 file(s) deleted"},
     {}},
    {"a test file at the base path",
     [](const fs::path& d) {
         write_test_blocks(d / kBase, 0, 1);
         write_test_blocks(d / "testfile_1.dat", 1, 1);
     },
     {"success: 2 file(s) deleted"},
     {}},
    {"an empty base and an empty numbered file: empty files are nobody's test files",
     [](const fs::path& d) {
         // Both names draw a warning, base first, and since nothing is deleted the run ends with
         // the info line instead of a success count.
         write_bytes(d / kBase, 0, 0);
         write_bytes(d / "testfile_1.dat", 0, 0);
     },
     {"warning: Ignoring {dir}/testfile.dat: not a test file",
      "warning: Ignoring {dir}/testfile_1.dat: not a test file", "info: No test files found to delete"},
     {"testfile.dat", "testfile_1.dat"}},
    {"a gap after file 1",
     [](const fs::path& d) {
         write_test_blocks(d / "testfile_1.dat", 0, 1);
         // The walk stops at the first missing number, so file 3 stays without a warning although
         // it holds a test block.
         write_test_blocks(d / "testfile_3.dat", 2, 1);
     },
     {"success: 1 file(s) deleted"},
     {"testfile_3.dat"}},
    {"a directory at number 2",
     [](const fs::path& d) {
         write_test_blocks(d / "testfile_1.dat", 0, 1);
         // A directory ends the walk as a gap does: no warning for it, and file 3 is never
         // reached.
         fs::create_directory(d / "testfile_2.dat");
         write_test_blocks(d / "testfile_3.dat", 2, 1);
     },
     {"success: 1 file(s) deleted"},
     {"testfile_2.dat", "testfile_3.dat"}},
    {"no file", [](const fs::path&) {}, {"info: No test files found to delete"}, {}},
    {"a user's file at the base path",
     [](const fs::path& d) {
         write_text(d / kBase, "thesis draft\n");
         write_test_blocks(d / "testfile_1.dat", 0, 1);
     },
     {"warning: Ignoring {dir}/testfile.dat: not a test file", "success: 1 file(s) deleted"},
     {"testfile.dat"}},
    {"a user's file alone at the base path",
     [](const fs::path& d) { write_bytes(d / kBase, 3 * kBlockSize, '\0'); },
     {"warning: Ignoring {dir}/testfile.dat: not a test file", "info: No test files found to delete"},
     {"testfile.dat"}},
    {"user's files among the numbered ones",
     [](const fs::path& d) {
         write_test_blocks(d / "testfile_1.dat", 0, 1);
         write_text(d / "testfile_2.dat", "photos index\n");
         // Exactly one block long, so the size fits a test file and only the content can rule it
         // out.
         write_bytes(d / "testfile_3.dat", kBlockSize, '\xff');
         // An ignored file, unlike a missing one, does not end the walk: file 4 is still reached,
         // so 1 and 4 make the count of two.
         write_test_blocks(d / "testfile_4.dat", 3, 1);
     },
     {"warning: Ignoring {dir}/testfile_2.dat: not a test file",
      "warning: Ignoring {dir}/testfile_3.dat: not a test file", "success: 2 file(s) deleted"},
     {"testfile_2.dat", "testfile_3.dat"}},
};

std::string with_dir(std::string line, const fs::path& dir) {
    // 5 is the length of "{dir}". Only the first occurrence is replaced, and a line without one
    // comes back unchanged.
    if (const auto at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, dir.string());
    return line;
}

TEST(Cleanup, DeletesTheSetItCanClaimAndNothingElse) {
    for (const auto& c : kCases) {
        TempDir dir;
        c.make(dir.path());
        std::map<std::string, std::string> kept;
        for (const auto& name : c.left) {
            // The contents must be read before cleanup runs, to have something to compare with
            // afterwards. Directories are skipped, having no bytes to read; the name check covers
            // them.
            if (fs::is_regular_file(dir / name)) kept[name] = read_all(dir / name);
        }
        RecordingReporter rec;

        const auto result = cleanup_test_files(dir / kBase, rec);

        EXPECT_TRUE(result.has_value()) << c.what;
        Lines expected{"info: Cleaning up test files..."};
        for (const auto& line : c.lines_after) expected.push_back(with_dir(line, dir.path()));
        EXPECT_THAT(rec.lines(), ElementsAreArray(expected)) << c.what;
        std::vector<std::string> present;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            present.push_back(entry.path().filename());
        // directory_iterator gives no fixed order, so the names are sorted before the comparison.
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, c.left) << c.what;
        for (const auto& [name, content] : kept)
            EXPECT_EQ(read_all(dir / name), content) << c.what << ": " << name;
    }
}

OwnedFile owned(const fs::path& path) {
    // The identity is that of whatever is at the path at this moment, so the file must exist and
    // the call must come before any swap the test makes.
    return {.path = path, .identity = *platform::identity_of(path)};
}

// The run's own files go whatever they hold now (a counterfeit may return zeros for them); a file
// put in the place of one of them since is left alone, and one already gone is passed over.
TEST(RemoveOwnedFiles, DeletesExactlyTheFilesTheRunCreated) {
    TempDir dir;
    // Zeros are ignored in the table cases above, but here the file goes because it is on the list
    // and still the same file.
    write_bytes(dir / "testfile_1.dat", 2 * kBlockSize, '\0');
    write_test_blocks(dir / "testfile_2.dat", 16384, 1);
    write_test_blocks(dir / "testfile_3.dat", 32768, 1);
    write_test_blocks(dir / "testfile_4.dat", 49152, 1);
    const OwnedFiles files = {owned(dir / "testfile_1.dat"), owned(dir / "testfile_2.dat"),
                              owned(dir / "testfile_3.dat"), owned(dir / "testfile_4.dat")};
    // Written under another name while the old file 3 still exists, so the two cannot share an
    // inode number. Removing the old file first could let the new one get the freed number.
    write_test_blocks(dir / "testfile_3.new", 0, 1);
    fs::rename(dir / "testfile_3.new", dir / "testfile_3.dat");  // somebody else's file now
    fs::remove(dir / "testfile_4.dat");
    write_test_blocks(dir / "testfile_5.dat", 0, 1);  // an earlier run's, not this one's
    RecordingReporter rec;

    ASSERT_TRUE(remove_owned_files(files, rec).has_value());

    // Of the four listed files, number 3 was replaced and number 4 is gone, which leaves two
    // deletions. The missing one gets no line at all.
    EXPECT_THAT(rec.lines(), ElementsAreArray(Lines{"info: Cleaning up test files...",
                                                    "warning: Ignoring " + (dir / "testfile_3.dat").string() +
                                                        ": not a test file",
                                                    "success: 2 file(s) deleted"}));
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(dir.path())) present.push_back(entry.path().filename());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<std::string>{"testfile_3.dat", "testfile_5.dat"}));
}

// A file mounted over a numbered name: unlink then fails with EBUSY, as it would for any
// file the system refuses to remove.
class BindMount {
  public:
    // Gives an empty optional and fills reason when the mount cannot be made, so that the caller
    // can skip its test with that text.
    static std::optional<BindMount> over(const fs::path& source, const fs::path& target,
                                         std::string& reason) {
        if (::geteuid() != 0) {
            reason = "bind mounts need root";
            return std::nullopt;
        }
        // Both paths must already exist, and both must be files here. A bind mount ignores the
        // file system type and the data argument, hence the null pointers.
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            reason = std::string("bind mount failed: ") + std::strerror(errno);
            return std::nullopt;
        }
        return BindMount(target);
    }
    // The moved-from object must end up with an empty path, or its destructor would unmount the
    // target too early. A moved-from path has no guaranteed value, so it is cleared explicitly.
    BindMount(BindMount&& other) noexcept : target_(std::move(other.target_)) { other.target_.clear(); }
    BindMount& operator=(BindMount&&) = delete;
    ~BindMount() {
        // MNT_DETACH detaches the mount even if it is busy. The tests declare their mounts after
        // the TempDir, so this runs before the directory object is destroyed.
        if (!target_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
    }

  private:
    // Private because the destructor unmounts this path: only over() may call it, once the mount
    // has succeeded.
    explicit BindMount(fs::path target) : target_(std::move(target)) {}
    fs::path target_;
};

TEST(Cleanup, AFileThatCannotBeDeletedIsReportedAfterTheCountAndTheRestGoes) {
    TempDir dir;
    const fs::path f1 = dir / "testfile_1.dat", f2 = dir / "testfile_2.dat", f3 = dir / "testfile_3.dat";
    write_test_blocks(f1, 0, 1);
    write_test_blocks(f2, 1, 1);
    write_test_blocks(f3, 2, 1);
    // The cover holds a test block too. Through the mount f2 shows the cover's content, which must
    // still pass as a test file, or cleanup would ignore it and never try to delete it.
    write_test_blocks(dir / "cover", 1, 1);
    std::string reason;
    const auto mount = BindMount::over(dir / "cover", f2, reason);
    if (!mount) GTEST_SKIP() << reason;
    RecordingReporter rec;

    const auto result = cleanup_test_files(dir / kBase, rec);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Error::make(ErrorKind::Other, "Failed to delete some files"));
    // The count comes first and covers files 1 and 3, so the failure on file 2 did not stop the
    // walk. The error and the list of files left follow it.
    EXPECT_THAT(rec.lines(),
                ElementsAre("info: Cleaning up test files...", "success: 2 file(s) deleted",
                            "error: Failed to delete " + f2.string() + ": Device or resource busy",
                            "warning: Test files left on the device: " + f2.string()));
    EXPECT_FALSE(fs::exists(f1));
    EXPECT_TRUE(fs::exists(f2));
    EXPECT_FALSE(fs::exists(f3));
}

TEST(Cleanup, WhenEveryDeletionFailsEachFailureAndEveryFileLeftIsReported) {
    TempDir dir;
    const fs::path base = dir / kBase, f1 = dir / "testfile_1.dat";
    write_test_blocks(base, 0, 1);
    write_test_blocks(f1, 1, 1);
    write_test_blocks(dir / "cover", 0, 1);
    std::string reason;
    auto first = BindMount::over(dir / "cover", base, reason);
    if (!first) GTEST_SKIP() << reason;
    auto second = BindMount::over(dir / "cover", f1, reason);
    // Returning here also destroys first, so the mount already made is undone.
    if (!second) GTEST_SKIP() << reason;
    RecordingReporter rec;

    const auto result = cleanup_test_files(base, rec);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::Other);
    // With nothing deleted there is neither a success line nor "No test files found to delete".
    // The files left are joined by commas in the order they were tried, base first.
    EXPECT_THAT(rec.lines(),
                ElementsAre("info: Cleaning up test files...",
                            "error: Failed to delete " + base.string() + ": Device or resource busy",
                            "error: Failed to delete " + f1.string() + ": Device or resource busy",
                            "warning: Test files left on the device: " + base.string() + ", " + f1.string()));
}

}  // namespace
}  // namespace brindlecap
