// A counterfeit block device formatted FAT32 and mounted through fusefat (a FUSE file system
// that names no device as its source): its reads go through the block device's own page cache,
// which must be dropped before the files are read back, as for fuseblk mounts.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_device_mount.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::FakeDevice;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint64_t MiB = 1ull << 20;

bool has_tool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A loop device (direct I/O) over an image on a simulated stick that keeps only its first
// `real` bytes, formatted FAT32 and mounted with fusefat. Undone in reverse order.
class FatOnCounterfeit {
  public:
    FatOnCounterfeit(const FakeDevice& stick, const fs::path& mount_point) : mount_point_(mount_point) {
        const auto image = stick / "disk.img";
        const auto loop_name = mount_point.parent_path() / "loop.txt";
        fs::create_directory(mount_point);
        if (std::system(("truncate -s 64M " + image.string() + " && losetup -f --show --direct-io=on " +
                         image.string() + " >" + loop_name.string())
                            .c_str()) != 0)
            return;
        std::ifstream(loop_name) >> loop_;
        if (std::system(("mkfs.vfat -F 32 " + loop_ + " >/dev/null").c_str()) != 0) return;
        mounted_ = std::system(
                       ("fusefat -o rw+ " + loop_ + " " + mount_point.string() + " >/dev/null").c_str()) == 0;
    }
    FatOnCounterfeit(const FatOnCounterfeit&) = delete;
    FatOnCounterfeit& operator=(const FatOnCounterfeit&) = delete;
    ~FatOnCounterfeit() {
        if (mounted_) (void)std::system(("umount " + mount_point_.string()).c_str());
        if (!loop_.empty()) (void)std::system(("losetup -d " + loop_).c_str());
    }
    bool ready() const { return mounted_; }

  private:
    fs::path mount_point_;
    std::string loop_;
    bool mounted_ = false;
};

TEST(FuseFat, ACounterfeitUnderFusefatIsCaught) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
    for (const char* tool : {"fusefat", "mkfs.vfat", "losetup"}) {
        if (!has_tool(tool))
            GTEST_SKIP() << tool << " is not installed (Debian packages fusefat, dosfstools)";
    }
    std::string reason;
    auto stick = testing::mount_fake_device(FakeDevice::Mode::Drop, 80 * MiB, 16 * MiB, reason);
    if (!stick) GTEST_SKIP() << reason;
    testing::TempDir dir;
    FatOnCounterfeit fat(*stick, dir / "fat");
    ASSERT_TRUE(fat.ready());

    // fusefat reports no sizes: --force writes the size asked without the space check.
    const auto run = testing::run_program(
        testing::console_run({"--force", (dir / "fat" / "testfile.dat").string(), "24M"}));
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("GENUINE"))) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("FRAUD")) << run.out << run.err;
}

}  // namespace
}  // namespace brindlecap
