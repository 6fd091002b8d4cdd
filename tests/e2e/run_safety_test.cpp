// The program run as a user would on devices and folders that have gone wrong before: closed
// streams, earlier runs' files, a filesystem that goes away, two runs at once, full disks,
// devices that fail writes or store nothing. The verdict must stay true and nothing that is
// not the run's may be touched.

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_device_mount.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::console_run;
using ::testing::Contains;
using testing::entries;
using testing::FakeDevice;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramResult;
using testing::split_lines;
using testing::TempDir;
using testing::Tmpfs;
using Lines = std::vector<std::string>;

constexpr std::uint64_t kBlock = 65536;

ProgramResult run_console(std::vector<std::string> args) {
    return testing::run_program(console_run(std::move(args)));
}

// Runs a shell command line; returns its exit status.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

#define TMPFS_OR_SKIP(name, ...)                          \
    std::string name##_reason;                            \
    auto name = Tmpfs::mount(__VA_ARGS__, name##_reason); \
    if (!name) GTEST_SKIP() << name##_reason

// With standard output closed, the first test file would take descriptor 1 and the log would
// be written into the test data: the next verification would call a genuine drive a fraud.
TEST(RunSafety, ClosedStandardStreamsDoNotEndUpInTheTestFiles) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    const auto program = testing::program_path();
    ASSERT_EQ(shell(fmt::format("{} --console -k {} 16M >&-", quoted(program), quoted(base))), 0);
    auto verified = run_console({"-v", base.string()});
    EXPECT_EQ(verified.exit_status, 0) << verified.err;
    EXPECT_THAT(split_lines(verified.out), Contains("[OK] GENUINE - Storage device appears authentic"));
}

// A run killed while writing leaves numbered files behind. The next, shorter run reads and
// deletes only its own files and names the earlier run's leftover.
TEST(RunSafety, LeftoversOfAKilledRunAreNamedAndLeftAlone) {
    TempDir dir;
    testing::write_test_blocks(dir / "testfile_1.dat", 0, 64);
    testing::write_test_blocks(dir / "testfile_2.dat", 16384, 64);
    auto result = run_console({(dir / "testfile.dat").string(), "4M"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto out = split_lines(result.out);
    EXPECT_THAT(out,
                Contains("[!] Leftover test file from an earlier run: " + (dir / "testfile_2.dat").string()));
    EXPECT_THAT(out, Contains("[i] Found 1 file(s) to verify"));
    EXPECT_THAT(out, Contains("[OK] GENUINE - Storage device appears authentic"));
    EXPECT_EQ(entries(dir.path()), (std::vector<fs::path>{dir / "testfile_2.dat"}));
    EXPECT_EQ(fs::file_size(dir / "testfile_2.dat"), 64 * kBlock);
}

// After a lazy unmount the mount point is a bare folder on the system disk: the next test file
// would land there. The write phase must stop instead.
TEST(RunSafety, AFilesystemThatGoesAwayStopsTheWritePhase) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const fs::path mount_point = dir / "stick";
    fs::create_directory(mount_point);
    ASSERT_EQ(::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1300m"), 0) << std::strerror(errno);
    bool detached = false;
    auto run = console_run({(mount_point / "testfile.dat").string(), "1100M"});
    // The first 1 MiB of file 1 is written: pull the stick out from under it.
    run.act_when_output = {{"] 1.0 MB", [&] { detached = ::umount2(mount_point.c_str(), MNT_DETACH) == 0; }}};
    auto result = testing::run_program(run);
    if (!detached) ::umount2(mount_point.c_str(), MNT_DETACH);
    ASSERT_TRUE(detached);

    EXPECT_EQ(result.exit_status, 1);
    const std::string error = "the file system under test went away (" + mount_point.string() + "); stopping";
    EXPECT_THAT(split_lines(result.err), Contains("[X] Write phase failed: " + error));
    EXPECT_THAT(result.out, Not(HasSubstr("Verifying file")));
    EXPECT_TRUE(entries(mount_point).empty()) << "a test file was left on the system disk";
}

// The same during the verification: the same names on the disk underneath hold another run's
// files, which must not be judged as the stick's.
TEST(RunSafety, AFilesystemThatGoesAwayStopsTheVerification) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const fs::path mount_point = dir / "stick";
    fs::create_directory(mount_point);
    ASSERT_EQ(::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64m"), 0) << std::strerror(errno);
    bool detached = false;
    auto run = console_run({(mount_point / "testfile.dat").string(), "8M"});
    run.act_when_output = {{"Starting verification and fraud analysis...", [&] {
                                detached = ::umount2(mount_point.c_str(), MNT_DETACH) == 0;
                                testing::write_test_blocks(mount_point / "testfile_1.dat", 0, 128, 0x5EED);
                            }}};
    auto result = testing::run_program(run);
    if (!detached) ::umount2(mount_point.c_str(), MNT_DETACH);
    ASSERT_TRUE(detached);

    EXPECT_EQ(result.exit_status, 1);
    const std::string error = "the file system under test went away (" + mount_point.string() + "); stopping";
    EXPECT_THAT(split_lines(result.out), Contains("[!] Verification failed: " + error)) << result.out;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("FRAUD")));
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("GENUINE")));
    // The files underneath are not the run's: left alone. The run's own are out of reach.
    EXPECT_EQ(fs::file_size(mount_point / "testfile_1.dat"), 128 * kBlock);
    EXPECT_THAT(split_lines(result.out),
                Contains("[!] Test files left on the device: " + (mount_point / "testfile_1.dat").string()));
}

// /dev is RAM: a device path must be refused, and the user pointed at its mount point.
TEST(RunSafety, ADevicePathIsRefusedAndItsMountPointSuggested) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    TempDir dir;
    const fs::path image = dir / "stick.img", mount_point = dir / "stick", loop_name = dir / "loop";
    fs::create_directory(mount_point);
    if (shell(fmt::format("truncate -s 32M {0} && mkfs.ext4 -q {0} && losetup -f --show {0} > {1}",
                          quoted(image), quoted(loop_name))) != 0) {
        GTEST_SKIP() << "no loop device or mkfs.ext4 here";
    }
    std::string loop;
    std::ifstream(loop_name) >> loop;
    ASSERT_EQ(shell(fmt::format("mount {} {}", loop, quoted(mount_point))), 0);

    auto result = run_console({loop, "1M"});
    // A second name for the device, which the mount table does not use: found by its number.
    const fs::path node = dir / "stick-node";
    struct stat loop_info {};
    const bool copied = ::stat(loop.c_str(), &loop_info) == 0 &&
                        ::mknod(node.c_str(), S_IFBLK | 0600, loop_info.st_rdev) == 0;
    auto by_number = run_console({node.string(), "1M"});
    shell(fmt::format("umount {} ; losetup -d {}", quoted(mount_point), loop));
    ASSERT_TRUE(copied);
    EXPECT_THAT(split_lines(by_number.out), Contains("[i] It is mounted at " + mount_point.string() +
                                                     ": try " + (mount_point / "testfile.dat").string()));

    EXPECT_EQ(result.exit_status, 1);
    const std::string error =
        loop + " is a device, not a folder on it: mount it and give a file path inside its mount point";
    EXPECT_THAT(split_lines(result.err), Contains("[X] " + error));
    EXPECT_THAT(split_lines(result.out), Contains("[i] It is mounted at " + mount_point.string() + ": try " +
                                                  (mount_point / "testfile.dat").string()));
    EXPECT_FALSE(fs::exists(loop + "_1"));
}

// A second run started while the first verifies would read and delete the first one's files.
TEST(RunSafety, ASecondRunOnTheSameFolderEndsAtOnceAndTouchesNothing) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    std::optional<ProgramResult> second;
    auto first = console_run({base.string(), "64M"});
    first.act_when_output = {{"Clearing disk cache for accurate verification...", [&] {
                                  second = run_console({base.string(), "8M"});
                              }}};
    auto result = testing::run_program(first);

    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->exit_status, 1);
    EXPECT_THAT(split_lines(second->err),
                Contains("[X] another test is running on " + fs::canonical(dir.path()).string()));
    EXPECT_THAT(second->out, Not(HasSubstr("Creating file")));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_THAT(split_lines(result.out), Contains("[OK] GENUINE - Storage device appears authentic"));
    EXPECT_TRUE(entries(dir.path()).empty());
}

struct NothingTestedCase {
    const char* what;
    std::uint64_t tmpfs_bytes;
    std::string tmpfs_options;
    std::vector<std::string> options;
    std::string size;
    std::string reason;
};

// Each of these once ended with status 0 although no block was written and verified.
TEST(RunSafety, ARunThatTestedNothingFails) {
    const NothingTestedCase cases[] = {
        {"a size below one block", 16 << 20, "", {}, "4K", "the size is less than one block (64 KiB)"},
        {"no inode left for the first file",
         16 << 20,
         "nr_inodes=1",
         {"--force"},
         "8M",
         "the disk was full before a whole block was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        auto tmpfs = Tmpfs::mount(c.tmpfs_bytes, reason, false, c.tmpfs_options);
        if (!tmpfs) GTEST_SKIP() << reason;
        auto args = c.options;
        args.insert(args.end(), {(*tmpfs / "testfile.dat").string(), c.size});
        auto result = run_console(args);
        EXPECT_EQ(result.exit_status, 1);
        const auto err = split_lines(result.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), "Error: other: \"nothing was tested: " + c.reason + "\"");
        EXPECT_TRUE(entries(tmpfs->path()).empty());
    }
}

// The disk filling up inside the first file: its whole blocks are verified, as the peers do.
TEST(RunSafety, ADiskFullInTheFirstFileVerifiesWhatWasWritten) {
    TMPFS_OR_SKIP(tmpfs, 4ull << 20);
    auto result = run_console({"--force", (*tmpfs / "testfile.dat").string(), "8M"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto out = split_lines(result.out);
    EXPECT_THAT(out, Contains("[OK] Write phase completed"));
    EXPECT_THAT(out, Not(Contains("[!] Disk full error encountered")));
    EXPECT_THAT(out, Contains("[i] Found 1 file(s) to verify"));
    EXPECT_THAT(out, Contains("[OK] GENUINE - Storage device appears authentic"));
    EXPECT_EQ(out.back(), "[OK] Test completed successfully");
    EXPECT_TRUE(entries(tmpfs->path()).empty());
}

// Too little space is an error; an earlier run's kept set is neither verified nor deleted.
TEST(RunSafety, InsufficientSpaceEndsTheRunAndLeavesEverythingAsItWas) {
    TMPFS_OR_SKIP(tmpfs, 4ull << 20);
    testing::write_test_blocks(*tmpfs / "testfile_1.dat", 0, 16);
    auto result = run_console({(*tmpfs / "testfile.dat").string(), "8M"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, HasSubstr("[X] Write phase failed: Insufficient space! Missing: "));
    EXPECT_THAT(result.out, Not(HasSubstr("Verifying file")));
    EXPECT_EQ(entries(tmpfs->path()), (std::vector<fs::path>{*tmpfs / "testfile_1.dat"}));
    EXPECT_EQ(fs::file_size(*tmpfs / "testfile_1.dat"), 16 * kBlock);
}

// A folder the user may not write in: the run names the file it could not create and why, and
// fails with nothing written. Root may write anywhere, so the program runs as nobody.
TEST(RunSafety, AFolderTheUserMayNotWriteInNamesTheFileRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "running the program as another user needs root";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
    TempDir dir;
    // Nobody may enter the folder and run the copy of the program, not write in `locked`.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path program = dir / "brindlecap";
    fs::copy_file(testing::program_path(), program);
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    const fs::path home = dir / "home";
    fs::create_directory(home);
    fs::permissions(home, fs::perms::all);

    testing::ProgramRun run = console_run({(locked / "testfile.dat").string(), "1M"});
    run.args.insert(run.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program.string()});
    run.program = "/usr/bin/setpriv";
    run.set_env.emplace_back("HOME", home.string());
    run.set_env.emplace_back("XDG_STATE_HOME", (home / "state").string());
    const auto result = testing::run_program(run);

    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr(fmt::format("[X] Failed to create file: {}: Permission denied",
                                                  (locked / "testfile_1.dat").string())));
    EXPECT_TRUE(entries(locked).empty());
}

// A numbered file whose length claims 64 PiB once sized the verification's table and aborted the
// program. The pass now starts reading, and Ctrl-C ends it without a verdict.
TEST(RunSafety, AHugeSparseFileDoesNotExhaustMemory) {
    TMPFS_OR_SKIP(tmpfs, 16ull << 20);
    { std::ofstream(*tmpfs / "testfile_1.dat"); }
    fs::resize_file(*tmpfs / "testfile_1.dat", 1ull << 56);
    auto run = console_run({"-v", (*tmpfs / "testfile.dat").string()});
    run.signal_when_output = {{"Unique: 0 | Dup: 0", SIGINT}};
    auto result = testing::run_program(run);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 130) << result.err;
    EXPECT_THAT(split_lines(result.out), Contains("[!] Test interrupted: no verdict"));
}

// Fakes run under the real program. A write error skipped with --force is no GENUINE.
TEST(RunSafety, AFileThatCouldNotBeWrittenMakesTheVerdictSuspicious) {
    std::string reason;
    FakeDevice::Options failing;
    failing.fail_creates = 1;
    auto device = FakeDevice::mount(failing, reason);
    if (!device) GTEST_SKIP() << reason;
    // The first attempt (1 GiB) fails; the next takes the same name for the last 16 MiB.
    auto result = run_console({"--force", (*device / "testfile.dat").string(), "1040M"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_THAT(split_lines(result.err), Contains("[X] Failed to create file: Input/output error"));
    const auto out = split_lines(result.out);
    EXPECT_THAT(out, Contains("[i] Files that could not be written: 1"));
    EXPECT_THAT(out, Contains("[!] SUSPICIOUS - Minor issues detected"));
    EXPECT_THAT(out, Not(Contains("[OK] GENUINE - Storage device appears authentic")));
    EXPECT_TRUE(entries(device->path()).empty());
}

// A fake that drops what it cannot hold returns zeros: no loop, data not stored, and the files
// it returns as zeros are still the run's to delete.
TEST(RunSafety, AFakeThatStoresNothingPastItsCapacityIsCaughtAndCleanedUp) {
    std::string reason;
    FakeDevice::Options dropping;
    dropping.mode = FakeDevice::Mode::Drop;
    dropping.advertised = 1200ull << 20;
    dropping.real = 32ull << 20;
    auto device = FakeDevice::mount(dropping, reason);
    if (!device) GTEST_SKIP() << reason;
    auto result = run_console({(*device / "testfile.dat").string(), "1100M"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto out = split_lines(result.out);
    EXPECT_THAT(out, Not(Contains("[!] LOOP DETECTED!")));
    EXPECT_THAT(out, Contains(::testing::StartsWith("[!] DATA NOT STORED - from 0.03 GB on")));
    EXPECT_THAT(out, Not(Contains(::testing::HasSubstr("Ignoring"))));
    EXPECT_THAT(out, Contains("[OK] 2 file(s) deleted"));
    EXPECT_THAT(split_lines(result.err), Contains("[X] WARNING: Fraudulent storage device detected!"));
    EXPECT_TRUE(entries(device->path()).empty());
}

// Read errors are findings: the blocks that cannot be read are counted and the run gets a verdict.
TEST(RunSafety, UnreadableBlocksAreCountedNotTheEndOfTheTest) {
    std::string reason;
    FakeDevice::Options options;
    options.fail_reads_after = 12ull << 20;
    auto device = FakeDevice::mount(options, reason);
    if (!device) GTEST_SKIP() << reason;
    auto result = run_console({(*device / "testfile.dat").string(), "16M"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto out = split_lines(result.out);
    EXPECT_THAT(out, Contains("[i] Unreadable blocks: 64"));
    EXPECT_THAT(out, Contains("[i] Damaged blocks (right number, wrong content): 64"));
    EXPECT_THAT(split_lines(result.err), Contains("[X] MODERATE FRAUD - Capacity likely exaggerated"));
    EXPECT_THAT(out, Contains("[!] DATA CORRUPTION - the device changed the content of 64 blocks"));
    EXPECT_TRUE(entries(device->path()).empty());
}

// A device that fails every write past what it holds is judged like one that wraps there:
// what it took is verified, what it refused is lost.
TEST(RunSafety, WritesFailingPastACapacityGiveAVerdictEvenWithForce) {
    std::string reason;
    FakeDevice::Options options;
    options.fail_writes_after = 24ull << 20;
    auto device = FakeDevice::mount(options, reason);
    if (!device) GTEST_SKIP() << reason;
    auto result = run_console({"--force", (*device / "testfile.dat").string(), "64M"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto out = split_lines(result.out);
    EXPECT_THAT(out, Contains("[!] The device failed to write at 0.03 GB: Input/output error"));
    EXPECT_THAT(out, Contains("[i] Blocks not written (the device failed): 640"));
    EXPECT_THAT(out, Contains("[i] Survival rate: 37.5000%"));
    EXPECT_THAT(split_lines(result.err), Contains("[X] SEVERE FRAUD - Fake capacity detected"));
    EXPECT_TRUE(entries(device->path()).empty());
}

// Two kept sets; the first file of one replaced by the same-numbered file of the other. The
// manifest says which files, key and blocks are the kept run's: the file at its name holds
// another run's blocks, which is what a device that served old data in place of this run's
// would return, and every one of them counts as a block from an earlier test.
TEST(RunSafety, AFileOfAnotherRunInAKeptSetIsStaleData) {
    TMPFS_OR_SKIP(tmpfs, 2200ull << 20);
    const fs::path first = *tmpfs / "a", second = *tmpfs / "b";
    fs::create_directory(first);
    fs::create_directory(second);
    for (const auto& dir : {first, second}) {
        auto written = run_console({"-k", "-s", (dir / "t.dat").string(), "1025M"});
        ASSERT_EQ(written.exit_status, 0) << written.err;
        if (dir == first) fs::remove(first / "t_1.dat");  // room for the other set
    }
    fs::rename(second / "t_1.dat", first / "t_1.dat");
    auto result = run_console({"-v", (first / "t.dat").string()});
    const auto out = split_lines(result.out);
    EXPECT_THAT(out, Contains("[i] Blocks from an earlier test: 16.4K"));
    EXPECT_THAT(out, Contains("[i] Unique blocks found: 16"));
    EXPECT_THAT(
        out,
        Contains("[!] STALE DATA - the device returned blocks from an earlier test instead of this one's"));
    EXPECT_NE(result.exit_status, 0);
}

}  // namespace
}  // namespace brindlecap
