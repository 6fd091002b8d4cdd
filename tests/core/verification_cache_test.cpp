// The verification's cache step, checked against the kernel's page cache itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/verification.hpp"
#include "support/page_cache.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::RecordingReporter;
using testing::resident_pages;
using testing::TempDir;
using testing::write_test_blocks;

// The flag is returned by value, which is fine because copies of a StopFlag share one request.
StopFlag make_flag(bool set = false) {
    StopFlag flag;
    if (set) flag.request_stop();
    return flag;
}

// Runs `body` in a child process as user and group nobody and returns what it printed to the
// pipe, or nullopt when the child failed.
std::optional<std::string> run_as_nobody(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    // The child leaves through _exit on every path written here. A normal return would carry on
    // with the parent's tests and run the destructors of inherited objects, such as a mount the
    // parent still uses.
    if (child == 0) {
        ::close(out[0]);
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        // Only this string gets back to the parent. A failed expectation inside the body would be
        // recorded in the child's memory and lost.
        const std::string report = body();
        const bool written =
            ::write(out[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(out[1]);
    std::string report;
    char chunk[4096];
    // The read ends when no write end is open any more, so the parent has to close its own copy
    // first. Draining the pipe before waitpid matters too: a report larger than the pipe's buffer
    // would otherwise leave the child blocked in write and the parent waiting for it.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Covers a child killed by a signal as well as the exit codes 2 and 3 above.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return report;
}

// The pass's messages and its outcome, one per line, as the child sends them.
std::string transcript(const Result<VerificationStats>& stats, const RecordingReporter& rec) {
    std::string report;
    for (const auto& line : rec.messages()) report += line + "\n";
    // The outcome comes last and without a newline: "ok", or the name of the error kind.
    return report + (stats ? "ok" : std::string(kind_name(stats.error().kind())));
}

// The pause that verify_test_files makes through its SleepFn is the point of measurement: the
// cache step is over and no block has been read back yet.
TEST(VerificationCache, TheSetIsEvictedUnlessTheUserAlreadyStopped) {
    TempDir dir;
    const fs::path f1 = dir / "testfile_1.dat";
    const fs::path f2 = dir / "testfile_2.dat";
    for (const bool stopped : {true, false}) {
        // Both files are written again in each round, so the second round does not depend on what
        // the first left in the cache.
        write_test_blocks(f1, 0, 16);  // freshly written: every page cached (and dirty)
        write_test_blocks(f2, 16, 16);
        // Without cached pages at the start, a count of 0 in the pause would prove nothing. An
        // unreadable count is taken as 0 and fails here.
        ASSERT_GT(resident_pages(f1).value_or(0), 0u);
        ASSERT_GT(resident_pages(f2).value_or(0), 0u);
        std::optional<std::size_t> during_pause;
        RecordingReporter rec;
        const SleepFn measure = [&](std::chrono::milliseconds) {
            during_pause = resident_pages(f1).value() + resident_pages(f2).value();
        };

        (void)verify_test_files(dir / "testfile.dat", make_flag(stopped), rec, measure);

        // An empty value means the pause never came, which must not pass for "0 pages". The pause
        // is expected even when the user has stopped.
        ASSERT_TRUE(during_pause.has_value());
        if (stopped) {
            EXPECT_GT(*during_pause, 0u) << "nothing is evicted once the user stopped";
        } else {
            EXPECT_EQ(*during_pause, 0u);
        }
        EXPECT_EQ(rec.messages().front(), "info: Clearing disk cache for accurate verification...");
        EXPECT_EQ(rec.messages().at(1), "info: Found 2 file(s) to verify")
            << "no warning from the cache step";
    }
}

// A pass reads gigabytes that nobody reads again: it must not push the user's own data out of
// the page cache with them.
TEST(VerificationCache, APassLeavesNoneOfTheSetInTheCache) {
    TempDir dir;
    const fs::path f1 = dir / "testfile_1.dat";
    const fs::path f2 = dir / "testfile_2.dat";
    // At 128 blocks of 64 KiB to a window, 300 blocks are 128 + 128 + 44, so the partial window at
    // the end is covered as well.
    write_test_blocks(f1, 0, 300);  // two whole windows of 8 MiB and a part
    // Numbering goes on from 300; starting again at 0 would make these blocks duplicates and spoil
    // the count of 305.
    write_test_blocks(f2, 300, 5);
    RecordingReporter rec;
    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, [](auto) {});
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->unique_blocks, 305u);
    EXPECT_EQ(resident_pages(f1), 0u);
    EXPECT_EQ(resident_pages(f2), 0u);
}

TEST(VerificationCache, AFileThatCannotBeEvictedIsNamedAndThePassGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the pass as another user";
    TempDir dir;
    const fs::path file = dir / "testfile_1.dat";
    write_test_blocks(file, 0, 1);
    // Execute permission alone lets the other user reach the file by its name but not list the
    // directory. The file itself is then closed to that user, so it is found but cannot be opened.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    const auto report = run_as_nobody([&] {
        RecordingReporter rec;
        const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, [](auto) {});
        return transcript(stats, rec);
    });

    ASSERT_TRUE(report.has_value());
    // The same denial has two effects: in the cache step it is a warning and the pass continues,
    // while in the reading step it ends the pass with an error.
    EXPECT_EQ(*report,
              "info: Clearing disk cache for accurate verification...\n"
              "warning: Could not clear the disk cache for " +
                  file.string() +
                  ": Permission denied\n"
                  "info: Found 1 file(s) to verify\n"
                  "phase: Verifying\n"
                  "info: Verifying file 1/1: " +
                  file.string() +
                  "\n"
                  "permission denied");
}

// An NTFS image on a loop device, mounted through ntfs-3g: a fuseblk mount, as a stick
// formatted for Windows is on Linux.
class FuseblkMount {
  public:
    // On failure returns nullopt and puts the cause in reason, which the test shows when it skips.
    // Leaving early is enough to clean up, because the destructor of m releases what was set up so
    // far: if the mount fails, device_ is set and mounted_ is not, so only the loop device is
    // detached.
    static std::optional<FuseblkMount> make(const fs::path& dir, std::string& reason) {
        if (::geteuid() != 0) {
            reason = "loop devices and mounts need root";
            return std::nullopt;
        }
        for (const char* tool : {"mkntfs", "ntfs-3g", "losetup"}) {
            if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
                reason = std::string(tool) + " is not installed (Debian package ntfs-3g / util-linux)";
                return std::nullopt;
            }
        }
        FuseblkMount m;
        m.image_ = dir / "ntfs.img";
        m.mount_point_ = dir / "mnt";
        fs::create_directory(m.mount_point_);
        const std::string losetup_out = (dir / "loop.txt").string();
        // std::system returns a status and no output, so the name of the loop device goes through
        // a file.
        if (std::system(("truncate -s 64M " + m.image_.string() + " && mkntfs -F -q -Q " + m.image_.string() +
                         " >/dev/null 2>&1 && losetup -f --show " + m.image_.string() + " >" + losetup_out)
                            .c_str()) != 0) {
            reason = "could not make an NTFS image on a loop device";
            return std::nullopt;
        }
        std::ifstream(losetup_out) >> m.device_;
        if (std::system(("ntfs-3g " + m.device_ + " " + m.mount_point_.string()).c_str()) != 0) {
            reason = "ntfs-3g could not mount " + m.device_;
            return std::nullopt;
        }
        m.mounted_ = true;
        return m;
    }
    // Needed to move the finished mount into the optional. The source must be left owning nothing,
    // or its destructor would unmount what the new object uses; a moved-from string has no
    // guaranteed content, hence the explicit clear.
    FuseblkMount(FuseblkMount&& o) noexcept
        : image_(std::move(o.image_)),
          mount_point_(std::move(o.mount_point_)),
          device_(std::move(o.device_)),
          mounted_(o.mounted_) {
        o.device_.clear();
        o.mounted_ = false;
    }
    FuseblkMount& operator=(FuseblkMount&&) = delete;
    // Releases in reverse order of setup: the file system is unmounted before its loop device is
    // detached.
    ~FuseblkMount() {
        if (mounted_) (void)std::system(("umount " + mount_point_.string()).c_str());
        if (!device_.empty()) (void)std::system(("losetup -d " + device_).c_str());
    }
    const fs::path& path() const { return mount_point_; }
    const std::string& device() const { return device_; }

  private:
    FuseblkMount() = default;
    fs::path image_, mount_point_;
    std::string device_;
    bool mounted_ = false;
};

TEST(VerificationCache, UnderFuseblkTheBlockDevicesOwnCacheIsDroppedToo) {
    TempDir dir;
    std::string reason;
    // Declared after dir and so destroyed before it: the image is unmounted while its directory
    // still exists.
    const auto mount = FuseblkMount::make(dir.path(), reason);
    if (!mount) GTEST_SKIP() << reason;
    const fs::path file = mount->path() / "testfile_1.dat";
    write_test_blocks(file, 0, 64);
    {
        std::ifstream in(file, std::ios::binary);  // the driver reads it through the device's cache
        std::string all(std::istreambuf_iterator<char>(in), {});
        ASSERT_EQ(all.size(), 64u * 65536u);
    }
    ASSERT_GT(resident_pages(mount->device()).value_or(0), 0u);
    std::optional<std::size_t> during_pause;
    RecordingReporter rec;
    const SleepFn measure = [&](std::chrono::milliseconds) {
        // Counts the pages of the device node, not of the file: through ntfs-3g the same data can
        // also be held there, and a later read could be answered from it.
        during_pause = resident_pages(mount->device());
    };

    const auto stats = verify_test_files(mount->path() / "testfile.dat", make_flag(), rec, measure);

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_EQ(stats->unique_blocks, 64u);
    ASSERT_TRUE(during_pause.has_value());
    EXPECT_EQ(*during_pause, 0u);
    EXPECT_EQ(rec.messages().at(1), "info: Found 1 file(s) to verify") << "no warning as root";

    // Without privilege the device cannot be flushed: the pass says so and goes on.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    const auto report = run_as_nobody([&] {
        RecordingReporter child;
        const auto result =
            verify_test_files(mount->path() / "testfile.dat", make_flag(), child, [](auto) {});
        return transcript(result, child);
    });
    ASSERT_TRUE(report.has_value());
    // Unlike the unreadable file above, this one can still be read by the other user, so after the
    // warning the pass verifies all 64 blocks and ends with "ok".
    EXPECT_EQ(*report,
              "info: Clearing disk cache for accurate verification...\n"
              "warning: The disk cache cannot be cleared without root on this filesystem (fuseblk): "
              "verification may be affected.\n"
              "info: Found 1 file(s) to verify\n"
              "phase: Verifying\n"
              "info: Verifying file 1/1: " +
                  file.string() +
                  "\n"
                  "info: Size: 4.0 MB (64 blocks)\n"
                  "step: Reading...\n"
                  "progress_done: Verified: 64 blocks\n"
                  "ok");
}

}  // namespace
}  // namespace brindlecap
