// The program on simulated USB sticks (a FUSE filesystem, see tests/support/fake_device), and
// the simulation itself: what it stores, loses, alters and refuses.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/block_format.hpp"
#include "support/fake_device_mount.hpp"
#include "support/run_program.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::FakeDevice;
using testing::split_lines;
using Lines = std::vector<std::string>;

// Mounts a simulated stick, writes to it and compares what comes back with what the configured
// fault should leave. The first test runs the whole program on a stick and judges the lines it
// prints; the others use plain system calls, so that errno and short writes stay visible. Where
// data is read back, the writing handle is closed first and the cached pages are dropped, so that
// the answer comes from the device. A test is skipped, with the mount's reason, when no stick can
// be mounted.
constexpr std::uint64_t MiB = 1ull << 20;

// One stick and the output expected from it. out_has and err_has hold whole lines that must each
// appear, in any order and among others; an empty list checks nothing.
struct ProgramCase {
    const char* name;
    FakeDevice::Mode mode;
    std::uint64_t advertised;
    std::uint64_t real;
    const char* size;                // what the program is asked to write
    std::optional<int> exit_status;  // checked when set
    Lines out_has;
    Lines err_has;
};

TEST(FakeDeviceTest, ProgramTellsGenuineFromCounterfeitSticks) {
    const std::string severe = "[X] SEVERE FRAUD - Fake capacity detected";
    // Both fakes keep 32 of the 96 MiB written, 33.3333 %. Wrapping keeps the last third and
    // dropping the first, so the loop line is what sets their expected output apart.
    const ProgramCase cases[] = {
        {"genuine",
         FakeDevice::Mode::Genuine,
         128 * MiB,
         0,
         "64M",
         0,
         {"[i] Survival rate: 100.0000%", "[OK] GENUINE - Storage device appears authentic",
          "[OK] 1 file(s) deleted"},
         {}},
        // 96 MiB through 32 MiB of flash: only the last third of what was written is still there.
        {"wraps around after 32 MiB",
         FakeDevice::Mode::Wrap,
         128 * MiB,
         32 * MiB,
         "96M",
         std::nullopt,
         {"[!] LOOP DETECTED!", "[i] Survival rate: 33.3333%"},
         {severe}},
        {"loses what lies past 32 MiB",
         FakeDevice::Mode::Drop,
         128 * MiB,
         32 * MiB,
         "96M",
         std::nullopt,
         {"[i] Survival rate: 33.3333%"},
         {severe}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        // A fresh stick for each case, so that nothing written in an earlier case counts towards
        // this one's capacity.
        auto device = testing::mount_fake_device(c.mode, c.advertised, c.real, reason);
        // The skip returns from the whole test body, so the cases after this one do not run
        // either.
        if (!device) GTEST_SKIP() << reason;
        testing::ProgramRun run;
        run.args = {"--console", (*device / "testfile.dat").string(), c.size};
        // Without these variables the output does not depend on the terminal of whoever runs the
        // tests.
        run.unset_env = {"TERM", "WT_SESSION", "ConEmuANSI"};
        auto result = testing::run_program(run);
        if (c.exit_status) {
            EXPECT_EQ(result.exit_status, *c.exit_status) << result.err;
        }
        auto out = split_lines(result.out);
        auto err = split_lines(result.err);
        EXPECT_THAT(out, ::testing::IsSupersetOf(c.out_has));
        EXPECT_THAT(err, ::testing::IsSupersetOf(c.err_has));
        // A genuine run must also clean up: its test file is gone and the stick is empty again.
        if (c.mode == FakeDevice::Mode::Genuine) {
            EXPECT_TRUE(testing::entries(device->path()).empty());
        } else {
            // Looks for the word in any line, so a favourable verdict in other wording fails too.
            EXPECT_THAT(out, ::testing::Not(::testing::Contains(::testing::HasSubstr("GENUINE"))));
        }
        EXPECT_TRUE(device->running()) << device->log();
        EXPECT_TRUE(device->unmount()) << device->log();
    }
}

// Minimal file access with errno, to see exactly what the device answers.
class RawFile {
  public:
    // The mode 0644 matters only with O_CREAT. open_errno() has a meaning only when ok() is false,
    // since a successful open does not reset errno.
    RawFile(const fs::path& path, int flags)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)), errno_(errno) {}
    ~RawFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    int open_errno() const { return errno_; }
    // Bytes written, or -errno.
    long write(std::uint64_t bytes, char fill) {
        std::vector<char> data(bytes, fill);
        // One call, with no retry after a short count: the tests read from the count where the
        // stick stopped accepting data.
        const ssize_t n = ::write(fd_, data.data(), data.size());
        return n < 0 ? -errno : static_cast<long>(n);
    }
    // Bytes at `offset`, or empty with `error` set.
    std::vector<char> read(std::uint64_t offset, std::uint64_t bytes, int& error) {
        std::vector<char> data(bytes);
        const ssize_t n = ::pread(fd_, data.data(), bytes, static_cast<off_t>(offset));
        error = n < 0 ? errno : 0;
        // At the end of the file the result is empty with `error` 0, so emptiness alone is not a
        // failure.
        data.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return data;
    }
    // Drops the kernel's cached pages, so reads reach the device.
    void evict() { ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED); }

  private:
    // Must stay declared before errno_: members are initialised in this order, and errno has to be
    // read after the open.
    int fd_;
    int errno_;
};

TEST(FakeDeviceTest, AnnouncesTheAdvertisedSizeAndWrapsAroundTheRealOne) {
    std::string reason;
    auto device = testing::mount_fake_device(FakeDevice::Mode::Wrap, 64 * MiB, 4 * MiB, reason);
    if (!device) GTEST_SKIP() << reason;
    {
        RawFile file(*device / "a", O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_TRUE(file.ok()) << std::strerror(file.open_errno());
        EXPECT_EQ(file.write(4 * MiB, 'a'), static_cast<long>(4 * MiB));
        // Offset 4 MiB wraps to 0 on 4 MiB of flash, so these bytes replace the first MiB of 'a'.
        EXPECT_EQ(file.write(1 * MiB, 'b'), static_cast<long>(1 * MiB));
    }
    struct statvfs info {};
    ASSERT_EQ(::statvfs(device->path().c_str(), &info), 0);
    EXPECT_EQ(info.f_blocks * info.f_frsize, 64 * MiB);
    // 64 MiB less the 5 written: the stick counts what it was given, not the 4 MiB it can hold.
    EXPECT_EQ(info.f_bavail * info.f_frsize, 59 * MiB);
    RawFile file(*device / "a", O_RDONLY);
    file.evict();
    int error = 0;
    EXPECT_EQ(file.read(0, 1, error), std::vector<char>{'b'});  // overwritten by the fifth MiB
    EXPECT_EQ(file.read(1 * MiB, 1, error), std::vector<char>{'a'});
    // More than announced fails like a full filesystem.
    RawFile big(*device / "b", O_WRONLY | O_CREAT | O_TRUNC);
    // Only 59 of the 60 MiB fit, which gives a short write; the error comes with the next write,
    // when no room is left.
    EXPECT_EQ(big.write(60 * MiB, 'c'), static_cast<long>(59 * MiB));
    EXPECT_EQ(big.write(1 * MiB, 'c'), -ENOSPC);
}

TEST(FakeDeviceTest, FaultsHappenWhereConfigured) {
    std::string reason;
    FakeDevice::Options options;
    options.mode = FakeDevice::Mode::Drop;
    options.advertised = 64 * MiB;
    options.real = 2 * MiB;
    options.fail_creates = 1;
    options.fail_reads_after = 3 * MiB;
    options.vanish_after = 5 * MiB;
    auto device = FakeDevice::mount(options, reason);
    if (!device) GTEST_SKIP() << reason;

    // fail_creates is 1, so this first create is refused and the same name succeeds below.
    RawFile refused(*device / "a", O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.open_errno(), EIO);
    EXPECT_FALSE(fs::exists(*device / "a"));
    {
        RawFile file(*device / "a", O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_TRUE(file.ok()) << std::strerror(file.open_errno());
        EXPECT_EQ(file.write(4 * MiB, 'x'), static_cast<long>(4 * MiB));  // half of it lost, silently
    }
    {
        RawFile file(*device / "a", O_RDONLY);
        file.evict();
        int error = 0;
        // Straddles the real capacity: the last byte kept, then the first one lost, which reads as
        // zero without an error.
        EXPECT_EQ(file.read(2 * MiB - 1, 2, error), (std::vector<char>{'x', '\0'}));
        EXPECT_EQ(error, 0);
        // The same handle could read below the 3 MiB mark; at the mark the read fails.
        EXPECT_TRUE(file.read(3 * MiB, 1, error).empty());
        EXPECT_EQ(error, EIO);
    }
    {
        RawFile file(*device / "b", O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_TRUE(file.ok()) << std::strerror(file.open_errno());
        // The first file used 4 of the 5 MiB allowed before the stick vanishes, so 1 of these 2
        // MiB is accepted.
        EXPECT_EQ(file.write(2 * MiB, 'y'), static_cast<long>(1 * MiB));  // reaches the 5 MiB written
        EXPECT_EQ(file.write(1, 'y'), -EIO);
    }
    struct statvfs info {};
    EXPECT_EQ(::statvfs(device->path().c_str(), &info), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(device->running()) << device->log();  // unplugged, not crashed
}

TEST(FakeDeviceTest, FlipsOneBitInEveryNthBlock) {
    std::string reason;
    FakeDevice::Options options;
    options.mode = FakeDevice::Mode::Flip;
    options.advertised = 16 * MiB;
    options.flip_every = 3;
    auto device = FakeDevice::mount(options, reason);
    if (!device) GTEST_SKIP() << reason;
    {
        RawFile file(*device / "a", O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_TRUE(file.ok()) << std::strerror(file.open_errno());
        // Zeros throughout, so any other byte read back was changed by the stick. Six blocks give
        // a period of three two hits.
        ASSERT_EQ(file.write(6 * kBlockSize, '\0'), static_cast<long>(6 * kBlockSize));
    }
    RawFile file(*device / "a", O_RDONLY);
    file.evict();
    int error = 0;
    auto data = file.read(0, 6 * kBlockSize, error);
    ASSERT_EQ(data.size(), 6 * kBlockSize);
    std::vector<std::uint64_t> changed;
    for (std::uint64_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\0') changed.push_back(i);
    }
    // Blocks 3 and 6 (counting from 1), one bit past the tag each.
    EXPECT_THAT(changed,
                ::testing::ElementsAre(2 * kBlockSize + kBlockSize / 2, 5 * kBlockSize + kBlockSize / 2));
    // Zero with its lowest bit flipped: one bit changed, not the whole byte.
    EXPECT_EQ(data[2 * kBlockSize + kBlockSize / 2], '\x01');
}

}  // namespace
}  // namespace brindlecap
