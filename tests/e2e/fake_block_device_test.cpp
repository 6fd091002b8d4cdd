// The simulated flash drive at the block level (tests/support/fake_block_device.hpp): what each
// mode keeps, loses and refuses past its real capacity, its write cache, and a pull and replug.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_block_device.hpp"

namespace brindlecap {
namespace {

using testing::FakeBlockDevice;
constexpr std::uint64_t MiB = 1ull << 20;
constexpr std::size_t block = 4096;

// A 4 KiB block that names its address, read and written with direct I/O.
class Io {
  public:
    explicit Io(const std::string& device)
        : fd_(::open(device.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC)),
          buf_(std::aligned_alloc(block, block), &std::free) {}
    ~Io() {
        if (fd_ >= 0) ::close(fd_);
    }
    // 0, or the errno of the failed write.
    int write_tag(std::uint64_t at) {
        std::memset(buf_.get(), 0, block);
        std::memcpy(buf_.get(), &at, sizeof at);
        std::memcpy(static_cast<char*>(buf_.get()) + 8, "tagged", 6);
        return ::pwrite(fd_, buf_.get(), block, static_cast<off_t>(at)) == static_cast<ssize_t>(block)
                   ? 0
                   : errno;
    }
    // The address the block at `at` names, 0 for a block of zeros, or -errno when the read fails.
    std::int64_t read_tag(std::uint64_t at) {
        if (::pread(fd_, buf_.get(), block, static_cast<off_t>(at)) != static_cast<ssize_t>(block))
            return -errno;
        std::uint64_t named = 0;
        std::memcpy(&named, buf_.get(), sizeof named);
        return static_cast<std::int64_t>(named);
    }
    bool open() const { return fd_ >= 0; }

  private:
    int fd_;
    std::unique_ptr<void, decltype(&std::free)> buf_;
};

struct ModeCase {
    const char* name;
    FakeBlockDevice::Mode mode;
    std::uint64_t real;
    int write_past_errno;    // what a write past the real capacity gives
    std::int64_t read_past;  // what reading it back gives (an address, 0, or -errno)
};

class FakeBlockDeviceModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FakeBlockDeviceModes, KeepsBelowRealAndBehavesPastIt) {
    const ModeCase& c = GetParam();
    std::string reason;
    auto fake = FakeBlockDevice::start({.mode = c.mode, .advertised = 32 * MiB, .real = c.real}, reason);
    if (!fake) GTEST_SKIP() << reason;
    Io io(fake->device());
    ASSERT_TRUE(io.open());
    EXPECT_EQ(io.write_tag(block), 0);
    const std::uint64_t past = 20 * MiB;  // past the real capacity of every faulty case
    EXPECT_EQ(io.write_tag(past), c.write_past_errno);
    EXPECT_EQ(io.read_tag(block), c.mode == FakeBlockDevice::Mode::Wrap && past % c.real == block
                                      ? static_cast<std::int64_t>(past)
                                      : static_cast<std::int64_t>(block));
    EXPECT_EQ(io.read_tag(past), c.read_past);
}

// 20 MiB lands on 20 MiB mod 10 MiB = 0 on the 10 MiB wrap; on the 20 MiB - 4 KiB one, at 4 KiB,
// over the block written there first.
INSTANTIATE_TEST_SUITE_P(
    Modes, FakeBlockDeviceModes,
    ::testing::Values(ModeCase{"genuine", FakeBlockDevice::Mode::Genuine, 0, 0, 20 * MiB},
                      ModeCase{"wrap_power_of_two", FakeBlockDevice::Mode::Wrap, 16 * MiB, 0, 20 * MiB},
                      ModeCase{"wrap_any_period", FakeBlockDevice::Mode::Wrap, 20 * MiB - block, 0, 20 * MiB},
                      ModeCase{"zeros", FakeBlockDevice::Mode::Zeros, 8 * MiB, 0, 0},
                      ModeCase{"eio", FakeBlockDevice::Mode::Eio, 8 * MiB, EIO, -EIO},
                      ModeCase{"enospc", FakeBlockDevice::Mode::Enospc, 8 * MiB, ENOSPC, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FakeBlockDevice, WriteCacheHidesTheWrapUntilItIsPassed) {
    std::string reason;
    auto fake = FakeBlockDevice::start(
        {.mode = FakeBlockDevice::Mode::Wrap, .advertised = 32 * MiB, .real = 8 * MiB, .cache_mib = 1},
        reason);
    if (!fake) GTEST_SKIP() << reason;
    Io io(fake->device());
    ASSERT_EQ(io.write_tag(block), 0);
    ASSERT_EQ(io.write_tag(8 * MiB + block), 0);  // lands on `block` in the flash
    // The flash now holds the second block there, but the cache still answers with the first.
    EXPECT_EQ(io.read_tag(block), static_cast<std::int64_t>(block));
    EXPECT_EQ(io.read_tag(8 * MiB + block), static_cast<std::int64_t>(8 * MiB + block));
    for (std::uint64_t a = 20 * MiB; a < 21 * MiB + block; a += block) ASSERT_EQ(io.write_tag(a), 0);
    EXPECT_EQ(io.read_tag(block), static_cast<std::int64_t>(8 * MiB + block));  // past the cache: the flash
}

TEST(FakeBlockDevice, TakesAFileSystem) {
    std::string reason;
    auto fake =
        FakeBlockDevice::start({.mode = FakeBlockDevice::Mode::Genuine, .advertised = 32 * MiB}, reason);
    if (!fake) GTEST_SKIP() << reason;
    if (std::system("command -v mkfs.ext4 >/dev/null") != 0) GTEST_SKIP() << "mkfs.ext4 is not installed";
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F " + fake->device() + " >/dev/null 2>&1").c_str()), 0);
    char dir[] = "/tmp/brindlecap-fakedisk-mnt-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    ASSERT_EQ(::mount(fake->device().c_str(), dir, "ext4", 0, nullptr), 0) << std::strerror(errno);
    const bool wrote = std::system(("echo kept >" + std::string(dir) + "/note && sync").c_str()) == 0;
    EXPECT_EQ(::umount2(dir, 0), 0);
    ::rmdir(dir);
    EXPECT_TRUE(wrote);
}

TEST(FakeBlockDevice, PulledFailsAndPluggedBackKeepsTheData) {
    std::string reason;
    auto fake = FakeBlockDevice::start(
        {.mode = FakeBlockDevice::Mode::Genuine, .advertised = 16 * MiB, .fill_seed = 7}, reason);
    if (!fake) GTEST_SKIP() << reason;
    const std::uint64_t before = fake->checksum();
    const std::uint64_t written_before = fake->bytes_written();
    {
        Io io(fake->device());
        ASSERT_EQ(io.write_tag(3 * MiB), 0);
    }
    EXPECT_EQ(fake->bytes_written() - written_before, block);
    const std::uint64_t changed = fake->checksum();
    EXPECT_NE(changed, before);
    fake->pull();
    {
        Io io(fake->device());
        ASSERT_TRUE(io.open());
        EXPECT_EQ(io.read_tag(0), -EIO);
    }
    fake->plug_back();
    EXPECT_EQ(fake->checksum(), changed);
}

}  // namespace
}  // namespace brindlecap
