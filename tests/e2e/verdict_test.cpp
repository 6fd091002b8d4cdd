// The verdict's figures and words on sets that lost blocks between writing and reading, read
// back short, or came back from a counterfeit: what the report says must be what was found.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_device_mount.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using testing::FakeDevice;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using testing::ProgramResult;
using testing::split_lines;
using testing::Tmpfs;
using Lines = std::vector<std::string>;

constexpr std::uint64_t MiB = 1ull << 20;
constexpr const char* kCacheStep = "Clearing disk cache for accurate verification...";

// A 64M run on a tmpfs of its own, with `change` done to its one file during the cache pause,
// between the writing and the reading. Empty, with `reason` set, where no tmpfs can be mounted.
std::optional<ProgramResult> run_changing_the_file(const std::function<void(const fs::path&)>& change,
                                                   std::string& reason) {
    auto tmpfs = Tmpfs::mount(96ull << 20, reason);
    if (!tmpfs) return std::nullopt;
    const fs::path file = *tmpfs / "testfile_1.dat";
    auto run = testing::console_run({(*tmpfs / "testfile.dat").string(), "64M"});
    run.act_when_output = {{kCacheStep, [&] { change(file); }}};
    ProgramResult result = testing::run_program(run);
    // The run removes its own files, whatever became of them.
    EXPECT_TRUE(testing::entries(tmpfs->path()).empty());
    return result;
}

struct LostFileCase {
    const char* what;
    std::uintmax_t left_bytes;  // what the file is cut to; the file is removed when it is -1
    Lines out_has;
    Lines err_has;
};

// Blocks written and gone by the time they are read are lost, whatever took them.
TEST(Verdict, BlocksWrittenButMissingAreLost) {
    const LostFileCase cases[] = {
        {"the file cut to half its length",
         32ull << 20,
         {"[i] Blocks written but missing: 512", "[i] Unique blocks found: 512",
          "[i] Survival rate: 50.0000%"},
         {"[X] MODERATE FRAUD - Capacity likely exaggerated"}},
        {"the file gone",
         static_cast<std::uintmax_t>(-1),
         {"[i] Blocks written but missing: 1.0K", "[i] Unique blocks found: 0", "[i] Survival rate: 0.0000%"},
         {"[X] TOTAL FRAUD - Completely fake USB drive!",
          "[X] Almost no unique blocks - found 1.0K blocks missing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        const auto result = run_changing_the_file(
            [&](const fs::path& file) {
                if (c.left_bytes == static_cast<std::uintmax_t>(-1)) {
                    fs::remove(file);
                } else {
                    fs::resize_file(file, c.left_bytes);
                }
            },
            reason);
        if (!result) GTEST_SKIP() << reason;
        EXPECT_EQ(result->exit_status, 0) << result->err;
        EXPECT_THAT(split_lines(result->out), IsSupersetOf(c.out_has));
        EXPECT_THAT(split_lines(result->err), IsSupersetOf(c.err_has));
        EXPECT_THAT(result->out, Not(HasSubstr("GENUINE")));
        EXPECT_THAT(result->out, Not(HasSubstr("Verification failed")));
        EXPECT_THAT(result->err, Not(HasSubstr("Complete looping")));
    }
}

std::optional<std::string> estimate_line(const ProgramResult& result) {
    for (const auto& line : split_lines(result.out))
        if (line.starts_with("[i] Estimated real capacity: ")) return line;
    return std::nullopt;
}

struct DeviceCase {
    const char* what;
    FakeDevice::Options device;
    const char* size;
    std::optional<std::string> estimate;
    std::string pattern;  // the pattern line
    bool file_system_overwritten;
};

FakeDevice::Options device_of(FakeDevice::Mode mode, std::uint64_t advertised, std::uint64_t real = 0,
                              std::uint64_t flip_every = 100) {
    FakeDevice::Options options;
    options.mode = mode;
    options.advertised = advertised;
    options.real = real;
    options.flip_every = flip_every;
    return options;
}

const std::string kOverwritten =
    "[X] The file system on this device was overwritten by the test: reformat it before any use";

// The estimate is what survived when numbers repeat, also when the last lap survived whole; a
// block damaged at the very end is no capacity limit. The pattern names what most of the loss
// is, and a device that overwrote or lost blocks is said to have lost its file system too.
TEST(Verdict, EachDeviceGetsTheEstimatePatternAndAdviceOfWhatItLost) {
    const DeviceCase cases[] = {
        {"a wrap whose last lap survived", device_of(FakeDevice::Mode::Wrap, 2048 * MiB, 512 * MiB), "1536M",
         "[i] Estimated real capacity: 0.54 GB", "[!] CUSTOM LOOP PATTERN", true},
        {"a genuine device whose last block reads back damaged",
         device_of(FakeDevice::Mode::Flip, 128 * MiB, 0, 1024), "64M", std::nullopt,
         "[!] DATA CORRUPTION - the device changed the content of 1 blocks", false},
        // The block across the real end keeps its first 4 KiB: damaged, one against 511 lost.
        {"a drop whose real end cuts a block", device_of(FakeDevice::Mode::Drop, 1024 * MiB, 32 * MiB + 4096),
         "64M", "[i] Estimated real capacity: 0.03 GB",
         "[!] DATA NOT STORED - from 0.03 GB on, the device returned data this test never wrote", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        auto device = FakeDevice::mount(c.device, reason);
        if (!device) GTEST_SKIP() << reason;
        const auto result =
            testing::run_program(testing::console_run({(*device / "testfile.dat").string(), c.size}));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(estimate_line(result), c.estimate);
        EXPECT_THAT(split_lines(result.out), Contains(c.pattern));
        if (c.file_system_overwritten) {
            EXPECT_THAT(split_lines(result.err), Contains(kOverwritten));
        } else {
            EXPECT_THAT(result.err + result.out, Not(HasSubstr("was overwritten by the test")));
        }
    }
}

// What one changed block does to a genuine run: the reason names it, and one block of data
// never written is a place, not where the device's storage ends.
TEST(Verdict, TheReasonNamesWhatWasFound) {
    const struct {
        const char* what;
        char fill;  // written over block 100 during the cache pause; 0: one bit flipped in it
        Lines out_has;
    } cases[] = {
        {"one block of zeros",
         '\0',
         {"[!] Found 1 foreign block: could be cache issues or minor defects.",
          "[!] DATA NOT STORED - at 0.01 GB, the device returned data this test never wrote"}},
        {"one bit flipped",
         1,
         {"[!] Found 1 damaged block: could be cache issues or minor defects.",
          "[!] DATA CORRUPTION - the device changed the content of 1 blocks"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        const auto result = run_changing_the_file(
            [&](const fs::path& file) {
                std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
                const std::streamoff at = 100 * 65536;
                if (c.fill == 1) {
                    io.seekg(at + 40000);
                    const char byte = static_cast<char>(io.get());
                    io.seekp(at + 40000);
                    io.put(static_cast<char>(byte ^ 1));
                } else {
                    io.seekp(at);
                    io.write(std::string(65536, c.fill).data(), 65536);
                }
            },
            reason);
        if (!result) GTEST_SKIP() << reason;
        EXPECT_EQ(result->exit_status, 0) << result->err;
        const auto out = split_lines(result->out);
        EXPECT_THAT(out, IsSupersetOf(c.out_has));
        EXPECT_THAT(out, Contains("[!] SUSPICIOUS - Minor issues detected"));
        EXPECT_THAT(result->out, Not(HasSubstr("Some duplications found")));
    }
}

// A file that reads back shorter than it was while it is read: its missing blocks are
// unreadable, and the run still ends with a verdict.
TEST(Verdict, AShortReadCountsItsBlocksAsUnreadable) {
    std::string reason;
    FakeDevice::Options options = device_of(FakeDevice::Mode::Genuine, 64 * MiB);
    options.rate = 16 * MiB;
    auto device = FakeDevice::mount(options, reason);
    if (!device) GTEST_SKIP() << reason;
    const fs::path file = *device / "testfile_1.dat";
    auto run = testing::console_run({(*device / "testfile.dat").string(), "32M"});
    // Cut once reading has begun (block 129 of 512 read), so that the file is open and its
    // length taken: what is gone before it is opened counts as missing instead.
    run.act_when_output = {{"Unique: 129 |", [&] { fs::resize_file(file, 24 * MiB); }}};
    const auto result = testing::run_program(run);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const auto out = split_lines(result.out);
    EXPECT_THAT(out, Contains("[i] Unreadable blocks: 128"));
    EXPECT_THAT(out, Contains("[i] Unique blocks found: 384"));
    EXPECT_THAT(result.out, Not(HasSubstr("failed to fill whole buffer")));
    EXPECT_THAT(split_lines(result.err), Contains("[X] MODERATE FRAUD - Capacity likely exaggerated"));
}

}  // namespace
}  // namespace brindlecap
