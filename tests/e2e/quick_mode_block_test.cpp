// Quick mode against the full test on counterfeit block devices: our nbdkit fake behind a real
// loop device, formatted ext4 (the kernel's driver) or exFAT (through FUSE, exfat-fuse), as a
// user would find such a stick. Each run gets a freshly formatted stick: a wrapping fake wrecks
// its own file system while it is tested.

#include <sys/mount.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_block_device.hpp"
#include "support/report_document.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/verdict_lines.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using testing::FakeBlockDevice;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramResult;
using testing::split_lines;
using ::testing::StartsWith;

constexpr std::uint64_t MiB = 1ull << 20;
const std::string kChanged = "[!] Quick mode: written data came back changed after ";

enum class FileSystem { Ext4, ExfatFuse };

bool shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<std::string> tool_missing() {
    for (const char* tool : {"mkfs.ext4", "mkfs.exfat", "mount.exfat-fuse"}) {
        if (!shell(std::string("command -v ") + tool)) return std::string(tool) + " is not installed";
    }
    return std::nullopt;
}

// Formats the fake as a user finds such a stick. mkfs.ext4 spreads its structures (backup
// superblocks, the journal in the middle) over the whole advertised size, where a fake does not
// keep them: the file system is made in a sparse image with the journal near the start, and the
// part the fake holds is copied onto it. exFAT keeps its structures at the start.
void format(const FakeBlockDevice& fake, const FakeBlockDevice::Options& options, FileSystem type) {
    if (type == FileSystem::ExfatFuse) {
        if (!shell("mkfs.exfat " + fake.device())) throw std::runtime_error("mkfs.exfat failed");
        return;
    }
    const fs::path image =
        fs::path("/dev/shm") /
        ("brindlecap-ext4-" + fake.backing_file().parent_path().parent_path().filename().string());
    const bool made = shell("truncate -s " + std::to_string(options.advertised) + " " + image.string()) &&
                      shell("mkfs.ext4 -q -F -J location=32M " + image.string()) &&
                      shell("dd if=" + image.string() + " of=" + fake.device() + " bs=1M count=" +
                            std::to_string(options.real / MiB) + " oflag=direct status=none");
    fs::remove(image);
    if (!made) throw std::runtime_error("mkfs.ext4 failed");
}

// Unmounts what it was given, also when the test fails.
class Mounted {
  public:
    Mounted(const std::string& device, const fs::path& dir, FileSystem type) : dir_(dir) {
        ok_ = type == FileSystem::Ext4 ? ::mount(device.c_str(), dir.c_str(), "ext4", 0, nullptr) == 0
                                       : shell("mount.exfat-fuse " + device + " " + dir.string());
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    ~Mounted() {
        if (ok_ && ::umount2(dir_.c_str(), 0) != 0) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool ok() const { return ok_; }

  private:
    fs::path dir_;
    bool ok_ = false;
};

struct Run {
    ProgramResult result;
    nlohmann::json verdict;  // the report's "result"
};

// One run of the program with MAX on a freshly made and formatted stick. Nothing when the fake
// cannot be made here (`reason` says why).
std::optional<Run> run_on_fresh_stick(const FakeBlockDevice::Options& options, FileSystem type, bool quick,
                                      std::string& reason) {
    auto fake = FakeBlockDevice::start(options, reason);
    if (!fake) return std::nullopt;
    format(*fake, options, type);
    testing::TempDir dir;
    const fs::path stick = dir / "stick";
    fs::create_directory(stick);
    const fs::path report = dir / "report.json";
    Run run;
    {
        Mounted mounted(fake->device(), stick, type);
        // Never run the program on the folder underneath: it would fill the machine's disk.
        if (!mounted.ok()) throw std::runtime_error("the fake stick did not mount");
        std::vector<std::string> args = {"--report", report.string(), (stick / "testfile.dat").string(),
                                         "MAX"};
        if (quick) args.insert(args.begin(), "--quick");
        run.result = testing::run_program(testing::console_run(args));
    }
    run.verdict = testing::read_report(report).at("result");
    return run;
}

struct BlockFixture {
    const char* name;
    FileSystem type;
    FakeBlockDevice::Options device;
    bool proof;  // quick mode finds that the device lost data and stops early
};

// Sticks that hold 256 MiB. Quick mode checks after each 1 GiB file; once it found the loss it
// stops at once under FUSE, and writes as much again first under ext4: the ext4 sticks
// announce 3 GiB so that it still stops before the full test's third file.
std::vector<BlockFixture> block_fixtures() {
    constexpr std::uint64_t kReal = 256 * MiB;
    using Mode = FakeBlockDevice::Mode;
    const auto ext4 = [](Mode mode) {
        return FakeBlockDevice::Options{.mode = mode, .advertised = 3072 * MiB, .real = kReal};
    };
    const auto exfat = [](Mode mode, std::uint64_t cache_mib = 0) {
        return FakeBlockDevice::Options{
            .mode = mode, .advertised = 1536 * MiB, .real = kReal, .cache_mib = cache_mib};
    };
    return {
        {"ext4, wraps", FileSystem::Ext4, ext4(Mode::Wrap), true},
        {"ext4, drops", FileSystem::Ext4, ext4(Mode::Zeros), true},
        {"exFAT through FUSE, wraps", FileSystem::ExfatFuse, exfat(Mode::Wrap), true},
        {"exFAT through FUSE, drops", FileSystem::ExfatFuse, exfat(Mode::Zeros), true},
        {"exFAT through FUSE, wraps behind a write cache", FileSystem::ExfatFuse, exfat(Mode::Wrap, 16),
         true},
    };
}

// Quick and full runs of the same stick reach the same level and pattern, and estimates within
// 1 % of each other; quick mode stops early on every one of these counterfeits, whose
// file system reads the device through the kernel's caches (the block device's own under FUSE).
TEST(QuickModeOnBlockDevices, GivesTheVerdictOfTheFullTest) {
    if (const auto missing = tool_missing()) GTEST_SKIP() << *missing;
    for (const auto& fixture : block_fixtures()) {
        SCOPED_TRACE(fixture.name);
        std::string reason;
        const auto quick = run_on_fresh_stick(fixture.device, fixture.type, true, reason);
        if (!quick) GTEST_SKIP() << reason;
        const auto full = run_on_fresh_stick(fixture.device, fixture.type, false, reason);
        ASSERT_TRUE(full) << reason;
        ASSERT_EQ(quick->result.exit_status, 0) << quick->result.err;
        ASSERT_EQ(full->result.exit_status, 0) << full->result.err;
        const auto quick_out = split_lines(quick->result.out);
        const auto full_out = split_lines(full->result.out);
        if (fixture.proof) {
            EXPECT_THAT(quick_out, Contains(StartsWith(kChanged)));
            EXPECT_LT(testing::files_created(quick_out), testing::files_created(full_out));
        } else {
            EXPECT_THAT(quick_out, Not(Contains(HasSubstr("the device holds less than it claims"))));
        }
        EXPECT_FALSE(testing::verdict_lines(full->result).empty());
        EXPECT_EQ(testing::verdict_lines(quick->result), testing::verdict_lines(full->result));
        EXPECT_EQ(quick->verdict.at("level"), full->verdict.at("level"));
        EXPECT_EQ(quick->verdict.at("pattern"), full->verdict.at("pattern"));
        const auto& full_estimate = full->verdict.at("estimated_capacity_bytes");
        const auto& quick_estimate = quick->verdict.at("estimated_capacity_bytes");
        ASSERT_EQ(quick_estimate.is_null(), full_estimate.is_null());
        if (!full_estimate.is_null()) {
            EXPECT_NEAR(quick_estimate.get<double>(), full_estimate.get<double>(),
                        full_estimate.get<double>() / 100);
        }
    }
}

// The loop of a wrapping stick formatted ext4 is measured by what survived, not by the file
// positions it spans, which hold holes where ext4 keeps its own blocks.
TEST(QuickModeOnBlockDevices, AWrapUnderExt4IsEstimatedAtItsRealCapacity) {
    if (const auto missing = tool_missing()) GTEST_SKIP() << *missing;
    constexpr std::uint64_t kReal = 256 * MiB;
    std::string reason;
    const auto full =
        run_on_fresh_stick({.mode = FakeBlockDevice::Mode::Wrap, .advertised = 1024 * MiB, .real = kReal},
                           FileSystem::Ext4, false, reason);
    if (!full) GTEST_SKIP() << reason;
    ASSERT_EQ(full->result.exit_status, 0) << full->result.err;
    const auto& estimate = full->verdict.at("estimated_capacity_bytes");
    ASSERT_FALSE(estimate.is_null()) << full->result.out;
    EXPECT_NEAR(estimate.get<double>(), static_cast<double>(kReal), kReal * 0.03);
}

}  // namespace
}  // namespace brindlecap
