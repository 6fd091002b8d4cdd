// The mount table and the identity of block devices, on real mounts: a tmpfs, an ext4 image on
// a loop device (whole or partitioned), and the root filesystem.

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/devices.hpp"
#include "platform/mounts.hpp"
#include "support/loop_device.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::LoopDevice;
using testing::TempDir;
using testing::Tmpfs;

// Number of the filesystem that holds the path. A failed stat marks the test failed but lets it go
// on, and the zeroed struct then gives 0.
std::uint64_t st_dev_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_dev;
}

// Number the device node itself stands for; st_dev would instead name the filesystem the node lies
// on.
std::uint64_t st_rdev_of(const fs::path& node) {
    struct stat info {};
    EXPECT_EQ(::stat(node.c_str(), &info), 0) << node;
    return info.st_rdev;
}

TEST(MountTable, TheRootFilesystemHoldsAFolderOnIt) {
    TempDir dir;  // under /tmp, which may be a mount of its own: compare with the table itself
    const auto mounts = platform::list_mounts();
    ASSERT_FALSE(mounts.empty());
    EXPECT_TRUE(std::ranges::any_of(mounts, [](const auto& m) { return m.mount_point == "/"; }));

    const auto mount = platform::mount_containing(dir.path());
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->device_number, st_dev_of(dir.path()));
    // rfind with start 0 can match only at the front, so this is a prefix test: "/tmp" passes for
    // "/tmp/abc", and no match gives npos.
    EXPECT_EQ(dir.path().string().rfind(mount->mount_point, 0), 0u) << mount->mount_point;
}

TEST(MountTable, NothingForAPathThatDoesNotExist) {
    TempDir dir;
    EXPECT_FALSE(platform::mount_containing(dir / "missing").has_value());
}

TEST(MountTable, ATmpfsHasNoBlockDevice) {
    std::string reason;
    auto tmpfs = Tmpfs::mount(1 << 20, reason);
    if (!tmpfs) GTEST_SKIP() << reason;
    fs::create_directory(*tmpfs / "inner");

    const auto mount = platform::mount_containing(*tmpfs / "inner");

    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->mount_point, tmpfs->path().string());
    EXPECT_EQ(mount->filesystem, "tmpfs");
    EXPECT_EQ(mount->source, "tmpfs");
    EXPECT_EQ(mount->device_number, st_dev_of(tmpfs->path()));
    // stat gives a tmpfs a device number too, but the kernel makes it up for the mount, so having
    // a number does not mean there is a disk to describe.
    EXPECT_FALSE(platform::block_device_identity(mount->device_number).has_value());
}

// The kernel writes a space in the mount table as \040, so the reader has to turn it back before
// the path can match.
TEST(MountTable, AMountPointWithASpaceIsReadBackWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const fs::path point = dir / "my stick";
    fs::create_directory(point);
    ASSERT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m"), 0);

    // The lookup needs the live mount, and the unmount must come before the first ASSERT: a failed
    // ASSERT returns at once and would leave the tmpfs mounted inside the temporary folder.
    const auto mount = platform::mount_containing(point);
    ::umount2(point.c_str(), MNT_DETACH);

    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->mount_point, point.string());
}

TEST(BlockDeviceIdentity, ALoopDeviceGivesWhatSysfsKnows) {
    std::string reason;
    const auto loop = LoopDevice::attach({.size_bytes = 64ull << 20}, reason);
    if (!loop) GTEST_SKIP() << reason;

    const auto mount = platform::mount_containing(loop->path());
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->mount_point, loop->path().string());
    EXPECT_EQ(mount->filesystem, "ext4");
    EXPECT_EQ(mount->source, loop->device());

    const auto id = platform::block_device_identity(mount->device_number);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->size_bytes, 64ull << 20);
    EXPECT_EQ(id->removable, false);
    EXPECT_EQ(id->bus, "other");
    // The name comes without its folder: "loop0" for /dev/loop0.
    EXPECT_EQ("/dev/" + id->name, loop->device());
    // A loop device has no hardware behind it: sysfs names no maker, model or serial number.
    EXPECT_FALSE(id->vendor.has_value());
    EXPECT_FALSE(id->model.has_value());
    EXPECT_FALSE(id->serial.has_value());
}

TEST(BlockDeviceIdentity, APartitionIsDescribedByItsWholeDisk) {
    std::string reason;
    const auto loop = LoopDevice::attach({.size_bytes = 32ull << 20, .one_partition = true}, reason);
    if (!loop) GTEST_SKIP() << reason;

    // The partition node's own number goes in, so the lookup has to climb from a partition such as
    // loop0p1 to its disk loop0.
    const auto id = platform::block_device_identity(st_rdev_of(loop->filesystem_device()));

    ASSERT_TRUE(id.has_value());
    EXPECT_EQ("/dev/" + id->name, loop->device());
    EXPECT_EQ(id->size_bytes, 32ull << 20) << "the disk's size, not the partition's";
    // The mount table, unlike the identity, still names the partition that was mounted.
    EXPECT_EQ(platform::mount_containing(loop->path())->source, loop->filesystem_device());
}

// Number 0 is major 0, minor 0, which no block device carries; the answer is empty rather than an
// entry with blank fields.
TEST(BlockDeviceIdentity, NothingBehindANumberNoDeviceHas) {
    EXPECT_FALSE(platform::block_device_identity(0).has_value());
}

}  // namespace
}  // namespace brindlecap
