// Sticks that fail while written: one that answers "no space" while its file system still
// counts most of its space free, and one whose file system turns read-only. Both end the write
// phase as a failed write; what was written is verified and judged, and what the device would
// not take counts as lost.

#include <sys/mount.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_block_device.hpp"
#include "support/fake_device_mount.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

using ::testing::Contains;
using testing::FakeDevice;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::split_lines;
using ::testing::StartsWith;

constexpr std::uint64_t MiB = 1ull << 20;

struct FailingCase {
    const char* name;
    FakeDevice::Options options;
    std::string failure_line;  // the warning that ends the writing
};

TEST(FailingDevice, AWriteRefusedMidwayIsVerifiedAndCountedAsLost) {
    FakeDevice::Options no_space;
    no_space.advertised = 256 * MiB;
    no_space.refuse_writes_after = 40 * MiB;
    FakeDevice::Options read_only;
    read_only.advertised = 256 * MiB;
    read_only.read_only_after = 40 * MiB;
    const FailingCase cases[] = {
        {"no space with 3/4 free", no_space, "[!] The device refused a write as full while "},
        {"turns read-only", read_only, "[!] The device turned read-only at 0.04 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        auto device = FakeDevice::mount(c.options, reason);
        if (!device) GTEST_SKIP() << reason;
        const auto run =
            testing::run_program(testing::console_run({(*device / "testfile.dat").string(), "128M"}));
        const auto out = split_lines(run.out);
        const auto err = split_lines(run.err);
        auto lines = out;
        lines.insert(lines.end(), err.begin(), err.end());
        EXPECT_THAT(lines, Contains(StartsWith(c.failure_line))) << run.out << run.err;
        EXPECT_THAT(out, Contains("[i] Starting verification and fraud analysis..."));
        // 40 MiB of 128 MiB were taken: the other 88 MiB (1,408 blocks) are lost, not "full".
        EXPECT_THAT(out, Contains(StartsWith("[i] Blocks not written (the device failed): 1.4K")));
        EXPECT_THAT(run.out + run.err, Not(HasSubstr("GENUINE")));
        EXPECT_THAT(run.out + run.err, Not(HasSubstr("Write phase failed")));
        EXPECT_EQ(run.exit_status, 0) << run.err;
        if (c.options.read_only_after) {
            // A read-only file system keeps the files: the cleanup says so instead of "No test
            // files found to delete".
            EXPECT_THAT(
                out, Contains("[!] Test files left on the device: " + (*device / "testfile_1.dat").string()));
            EXPECT_THAT(out, Not(Contains("[i] No test files found to delete")));
        }
    }
}

// The same at the block level: a counterfeit whose tail answers ENOSPC, formatted ext4. The
// file system still counts most of its space free when the device refuses. mkfs.ext4 zeroes the
// device's last blocks, which such a fake refuses: the file system is made in an image on a
// tmpfs and its first 192 MiB (all mkfs wrote but that tail, which reads as zeros anyway) are
// copied onto the device, as a format by the fake's own firmware would leave it.
TEST(FailingDevice, AnExt4StickWhoseTailAnswersNoSpaceIsNotGenuine) {
    constexpr std::uint64_t kReal = 192 * MiB;
    std::string reason;
    auto fake = testing::FakeBlockDevice::start(
        {.mode = testing::FakeBlockDevice::Mode::Enospc, .advertised = 256 * MiB, .real = kReal}, reason);
    if (!fake) GTEST_SKIP() << reason;
    auto scratch = testing::Tmpfs::mount(264 * MiB, reason);
    if (!scratch) GTEST_SKIP() << reason;
    const auto image = (*scratch / "ext4.img").string();
    const std::string format = "truncate -s " + std::to_string(256 * MiB) + " " + image +
                               " && mkfs.ext4 -q -F " + image + " && dd if=" + image +
                               " of=" + fake->device() + " bs=1M count=" + std::to_string(kReal / MiB) +
                               " oflag=direct status=none";
    ASSERT_EQ(std::system(format.c_str()), 0);
    std::filesystem::remove(image);
    testing::TempDir dir;
    const auto stick = dir / "stick";
    std::filesystem::create_directory(stick);
    ASSERT_EQ(::mount(fake->device().c_str(), stick.c_str(), "ext4", 0, nullptr), 0);
    const auto run = testing::run_program(testing::console_run({(stick / "testfile.dat").string(), "200M"}));
    ::umount2(stick.c_str(), MNT_DETACH);

    const auto out = split_lines(run.out);
    EXPECT_THAT(out, Contains(StartsWith("[i] Blocks not written (the device failed): ")))
        << run.out << run.err;
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("GENUINE")));
}

}  // namespace
}  // namespace brindlecap
