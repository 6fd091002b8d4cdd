// Quick mode run as a user would on simulated counterfeits: it must stop as soon as written data
// comes back changed, and still give the verdict the full test gives.

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_device_mount.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/verdict_lines.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using testing::estimate_gb;
using testing::FakeDevice;
using testing::files_created;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramResult;
using testing::split_lines;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;

constexpr std::uint64_t kGiB = 1ull << 30;
const std::string kChanged = "[!] Quick mode: written data came back changed after ";

ProgramResult run_on(const FakeDevice& device, std::vector<std::string> options) {
    options.push_back((device / "testfile.dat").string());
    options.push_back("MAX");
    return testing::run_program(testing::console_run(options));
}

TEST(QuickMode, AWrappingDeviceIsStoppedSoonAfterItsRealCapacity) {
    std::string reason;
    auto device = testing::mount_fake_device(FakeDevice::Mode::Wrap, 64 * kGiB, 4 * kGiB, reason);
    if (!device) GTEST_SKIP() << reason;
    const auto result = run_on(*device, {"--quick"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto out = split_lines(result.out);
    EXPECT_LE(files_created(out), 6u);
    EXPECT_THAT(out, Contains(StartsWith(kChanged)));
    EXPECT_THAT(out, Contains("[i] Writing stops here; verifying what was written."));
    EXPECT_THAT(out, Contains(StartsWith("[i] Blocks not written (quick mode stopped early): ")));
    EXPECT_THAT(split_lines(result.err), Contains("[X] SEVERE FRAUD - Fake capacity detected"));
    EXPECT_THAT(out, Contains("[!] CUSTOM LOOP PATTERN"));
    EXPECT_TRUE(testing::entries(device->path()).empty());
}

// A device for the table below, and the size to ask of it.
struct Fixture {
    const char* name;
    FakeDevice::Options device;
    const char* size;
    bool proof;  // quick mode finds that the device lost data and stops early
};

FakeDevice::Options device_of(FakeDevice::Mode mode, std::uint64_t advertised, std::uint64_t real = 0) {
    FakeDevice::Options options;
    options.mode = mode;
    options.advertised = advertised;
    options.real = real;
    return options;
}

// Block 5461 is sampled as soon as file 1 is complete: a fault there used to stop the writing.
constexpr std::uint64_t kSampledBlock = 5461;

std::vector<Fixture> fixtures() {
    auto rotten = device_of(FakeDevice::Mode::Flip, 2 * kGiB);
    rotten.flip_every = kSampledBlock + 1;  // blocks 5461, 10923 and 16385 read back with a bit flipped
    auto unreadable = device_of(FakeDevice::Mode::Genuine, 2 * kGiB);
    unreadable.bad_block_at = kSampledBlock * 65536;
    // A whole file and a short one: quick mode checks after the first and may stop there.
    const char* size = "1088M";
    return {
        {"wrap", device_of(FakeDevice::Mode::Wrap, 2 * kGiB, kGiB / 2), size, true},
        {"drop", device_of(FakeDevice::Mode::Drop, 2 * kGiB, kGiB / 2), size, true},
        {"genuine", device_of(FakeDevice::Mode::Genuine, 2 * kGiB), size, false},
        {"genuine with rotten blocks", rotten, size, false},
        {"genuine with one unreadable block", unreadable, size, false},
    };
}

// Quick and full runs of the same device reach the same level and pattern, and estimates
// within 1 % of each other; quick mode stops early only on a device that lost data.
TEST(QuickMode, GivesTheVerdictOfTheFullTestOnEveryFixture) {
    for (const auto& fixture : fixtures()) {
        SCOPED_TRACE(fixture.name);
        std::string reason;
        auto device = FakeDevice::mount(fixture.device, reason);
        if (!device) GTEST_SKIP() << reason;
        const auto target = (*device / "testfile.dat").string();
        const auto quick = testing::run_program(testing::console_run({"--quick", target, fixture.size}));
        const auto full = testing::run_program(testing::console_run({target, fixture.size}));
        ASSERT_EQ(quick.exit_status, 0) << quick.err;
        ASSERT_EQ(full.exit_status, 0) << full.err;
        const auto quick_out = split_lines(quick.out);
        if (fixture.proof) {
            EXPECT_THAT(quick_out, Contains(StartsWith(kChanged)));
            EXPECT_LT(files_created(quick_out), files_created(split_lines(full.out)));
        } else {
            EXPECT_THAT(quick_out, Not(Contains(HasSubstr("the device holds less than it claims"))));
            EXPECT_EQ(files_created(quick_out), files_created(split_lines(full.out)));
        }
        EXPECT_FALSE(testing::verdict_lines(full).empty());
        EXPECT_EQ(testing::verdict_lines(quick), testing::verdict_lines(full));
        const double full_estimate = estimate_gb(full), quick_estimate = estimate_gb(quick);
        if (full_estimate > 0) {
            EXPECT_NEAR(quick_estimate, full_estimate, full_estimate / 100);
        } else {
            EXPECT_LT(quick_estimate, 0);  // neither has one
        }
    }
}

// Without a proven wrap, quick mode is the full test: the same lines, figures of the machine aside.
TEST(QuickMode, AGenuineDeviceGetsTheSameTranscript) {
    testing::TempDir plain, quick;
    const auto without =
        testing::run_program(testing::console_run({(plain / "testfile.dat").string(), "1100M"}));
    const auto with =
        testing::run_program(testing::console_run({"--quick", (quick / "testfile.dat").string(), "1100M"}));
    ASSERT_EQ(without.exit_status, 0) << without.err;
    ASSERT_EQ(with.exit_status, 0) << with.err;
    static const std::regex varying(
        "\\[i\\] (Target filesystem|Checking space on filesystem containing|Total|Used|Available|Remaining "
        "space|"
        "Created in|Total time|Average speed|Creating file [0-9]+|Verifying file [0-9/]+|Progress): .*");
    const auto masked = [](const std::string& text) {
        Lines lines;
        for (const auto& line : split_lines(text))
            lines.push_back(std::regex_match(line, varying) ? "#" : line);
        return lines;
    };
    EXPECT_EQ(masked(with.out), masked(without.out));
    EXPECT_EQ(with.err, without.err);
}

}  // namespace
}  // namespace brindlecap
