// What the banner says for each kind of verification: partial tests are said as partial, data
// corruption has its own headline, suspicious verdicts name their finding, and every figure is
// in decimal units.

#include "gui/banner_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/units.hpp"
#include "platform/devices.hpp"
#include "platform/mounts.hpp"

namespace brindlecap {
namespace {

// Powers of ten, as the banner shows sizes; cases that need binary sizes spell out 1024 * 1024
// instead.
constexpr std::uint64_t kMB = 1'000'000;
constexpr std::uint64_t kGB = 1'000'000'000;

// The division drops a part block: 300 MB is 4,577 whole blocks of 64 KiB, or 299,958,272 bytes,
// which still shows as 300 MB.
std::uint64_t blocks_of(std::uint64_t bytes) {
    return bytes / kBlockSize;
}

// The counts of a pass: read, surviving, and the level found.
VerificationStats counts(std::uint64_t read, std::uint64_t unique, FraudLevel level) {
    // Fields not set here keep their defaults. A test that adds damaged or duplicate blocks
    // afterwards has to pass a unique count that already leaves them out.
    VerificationStats stats;
    stats.total_blocks = read;
    stats.unique_blocks = unique;
    stats.fraud_level = level;
    return stats;
}

// Read and surviving counts are equal, so whether the banner comes out Partial or Genuine hangs on
// the sizes alone; nullopt means that no claim is known.
Verdict genuine(std::uint64_t tested, std::optional<std::uint64_t> claimed) {
    const std::uint64_t n = blocks_of(tested);
    return {.stats = counts(n, n, FraudLevel::Genuine), .claimed_bytes = claimed};
}

TEST(BannerTextTest, APartialTestIsNeverABareGenuine) {
    // Verify Only of 300 MB on a 1.1 GB stick.
    const BannerText text = verdict_banner_text(genuine(300 * kMB, 1'100 * kMB));
    // The share is rounded down, not to the nearest: 300 MB of 1.1 GB is 27.3 % and shows as 27,
    // but the 4 GB of 256 GB below is 1.56 % and must show as 1.
    EXPECT_EQ(text.tone, BannerTone::Partial);
    EXPECT_EQ(text.headline, "No fault in the 300 MB tested (27 % of the 1.1 GB it claims)");
    EXPECT_EQ(text.lines, std::vector<std::string>{"Test the full size to be sure"});
    // A 4G test of a "256 GB" stick.
    EXPECT_EQ(verdict_banner_text(genuine(4 * kGB, 256 * kGB)).headline,
              "No fault in the 4.0 GB tested (1 % of the 256 GB it claims)");
}

TEST(BannerTextTest, AWholeDeviceTestIsGenuine) {
    // MAX at the 98 % margin leaves only the margin untested.
    const BannerText text = verdict_banner_text(genuine(1'078 * kMB, 1'100 * kMB));
    // The tested share is a little under the 98 % margin here: 1,078 MB is cut to 16,448 whole
    // blocks, which is 1,077,936,128 bytes or 97.994 % of the claim. A limit of exactly 98 % would
    // turn this into a partial test.
    EXPECT_EQ(text.tone, BannerTone::Genuine);
    EXPECT_EQ(text.headline, "GENUINE - Storage device appears authentic");
    ASSERT_EQ(text.lines.size(), 2u);
    EXPECT_EQ(text.lines[0], "All 1.1 GB tested came back intact, of the 1.1 GB it claims");
    // Without a claimed size there is nothing to call partial.
    EXPECT_EQ(verdict_banner_text(genuine(300 * kMB, std::nullopt)).tone, BannerTone::Genuine);
}

TEST(BannerTextTest, DamagedStaleOrUnreadableBlocksGetTheCorruptionHeadline) {
    struct Case {
        const char* name;
        std::uint64_t damaged, unreadable, stale;
        const char* headline;
    };
    // The figures are damaged, unreadable and stale blocks. Unreadable ones are counted among the
    // damaged, so the mix of 3, 1 and 1 makes 3 + 1 = 4 blocks, not 5, and the unique count below
    // takes off damaged and stale only.
    const Case cases[] = {
        {"changed", 3, 0, 0, "DATA CORRUPTION - 3 blocks came back changed"},
        {"one changed", 1, 0, 0, "DATA CORRUPTION - 1 block came back changed"},
        {"unreadable", 2, 2, 0, "DATA CORRUPTION - 2 blocks could not be read"},
        {"stale", 0, 0, 5, "DATA CORRUPTION - 5 blocks came back from an earlier test"},
        {"a mix", 3, 1, 1, "DATA CORRUPTION - 4 blocks came back damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 200 MiB is 3,200 blocks or 209.7 million bytes, hence the 210 MB below; the claimed 256
        // MiB is 268.4 million bytes, hence 268 MB.
        const std::uint64_t n = blocks_of(200 * 1024 * 1024);
        Verdict v{.stats = counts(n, n - c.damaged - c.stale, FraudLevel::Suspicious),
                  .claimed_bytes = 256 * 1024 * 1024};
        v.stats.damaged_blocks = c.damaged;
        v.stats.stale_blocks = c.stale;
        v.stats.unreadable_blocks = c.unreadable;
        // The level alone would not tell these cases from the next test, where Suspicious keeps
        // its own headline; the pattern and the counts make the difference.
        v.stats.fraud_pattern = FraudPattern::DataCorruption;
        const BannerText text = verdict_banner_text(v);
        EXPECT_EQ(text.tone, BannerTone::Corruption);
        EXPECT_EQ(text.headline, c.headline);
        // The figure is the tested size, said as such, in decimal MB.
        EXPECT_EQ(text.lines, (std::vector<std::string>{"in the 210 MB tested, of the 268 MB it claims",
                                                        "Do not store data on it."}));
    }
}

TEST(BannerTextTest, SuspiciousNamesItsFinding) {
    struct Case {
        std::uint64_t read, unique, duplicate, foreign, not_written, unwritten_files;
        const char* finding;
    };
    // Blocks that could not be written still belong to the tested size: 96 read and 4 not written
    // make 100 blocks, 6,553,600 bytes, shown as 6.6 MB like the other cases. The 96 alone would
    // show as 6.3 MB.
    const Case cases[] = {
        {100, 98, 2, 0, 0, 0, "2 blocks came back twice"},
        {100, 99, 0, 1, 0, 0, "1 block came back that this test never wrote"},
        {96, 96, 0, 0, 4, 0, "4 blocks could not be written"},
        {100, 100, 0, 0, 0, 1, "1 file could not be written"},
    };
    for (const Case& c : cases) {
        Verdict v{.stats = counts(c.read, c.unique, FraudLevel::Suspicious)};
        v.stats.duplicate_blocks = c.duplicate;
        v.stats.foreign_blocks = c.foreign;
        v.stats.blocks_not_written = c.not_written;
        v.stats.unwritten_files = c.unwritten_files;
        const BannerText text = verdict_banner_text(v);
        EXPECT_EQ(text.tone, BannerTone::Suspicious);
        EXPECT_EQ(text.headline, "SUSPICIOUS - Minor issues detected");
        ASSERT_FALSE(text.lines.empty());
        EXPECT_EQ(text.lines[0], std::string(c.finding) + ", in the 6.6 MB tested");
    }
}

TEST(BannerTextTest, FraudSaysHoldsAboutOnlyForTheEstimate) {
    const std::uint64_t tested = blocks_of(2'100 * kMB);
    Verdict v{.stats = counts(tested, blocks_of(512 * 1024 * 1024), FraudLevel::SevereFraud),
              .claimed_bytes = 2'147 * kMB};
    // The estimate equals the surviving blocks, 512 MiB or 537 MB in decimal, so the two wordings
    // differ only in what the figure stands for: a capacity while there is an estimate, data that
    // came back intact once it is reset.
    v.stats.estimated_capacity = 512 * 1024 * 1024;
    BannerText text = verdict_banner_text(v);
    EXPECT_EQ(text.tone, BannerTone::Fraud);
    EXPECT_EQ(text.headline, "SEVERE FRAUD - Fake capacity detected");
    EXPECT_EQ(text.lines.at(0), "It holds about 537 MB of the 2.1 GB it claims (2.1 GB tested)");
    v.stats.estimated_capacity.reset();
    text = verdict_banner_text(v);
    EXPECT_EQ(text.lines.at(0), "537 MB of the 2.1 GB tested came back intact, of the 2.1 GB it claims");
}

TEST(BannerTextTest, CapacitiesAreDecimal) {
    // Below 10 a figure has one decimal, from 10 up it is whole: 16.4 GB shows as 16 GB. Large
    // sizes stay in GB, with a comma between the thousands.
    EXPECT_EQ(format_capacity(2'000 * kGB), "2,000 GB");
    EXPECT_EQ(format_capacity(16'400 * kMB), "16 GB");
    EXPECT_EQ(format_capacity(1'100 * kMB), "1.1 GB");
    EXPECT_EQ(format_capacity(512 * 1024 * 1024), "537 MB");
    EXPECT_EQ(format_capacity(2 * 1024 * 1024), "2.1 MB");
}

// A run that failed says so in plain words, with what to do next; a completed or stopped run
// has nothing to explain.
TEST(BannerTextTest, FailuresInPlainWords) {
    struct Case {
        RunEnd end;
        std::optional<Error> error;
        const char* headline;
        const char* reason;
    };
    // Two cases share RunEnd::NothingTested and ErrorKind::Other and differ only in their message,
    // so the headline depends on its text: rewording that error changes the banner. The reason
    // drops the leading "nothing was tested: " and starts with a capital. The errno cases expect
    // the system's own words for the error.
    const Case cases[] = {
        {RunEnd::Failed, Error::make(ErrorKind::InvalidSettings, "Invalid size format: 1,5G"),
         "The size is not valid", "Invalid size format: 1,5G"},
        {RunEnd::Failed, Error::from_errno(ENOTCONN), "The device went away during the test",
         "Transport endpoint is not connected"},
        {RunEnd::NothingTested,
         Error::make(ErrorKind::Other,
                     "nothing was tested: the device failed before a whole block was written"),
         "The device went away during the test: nothing was tested",
         "The device failed before a whole block was written"},
        {RunEnd::NothingTested,
         Error::make(ErrorKind::Other, "nothing was tested: there is no free space to fill"),
         "Nothing was tested", "There is no free space to fill"},
        {RunEnd::Failed, Error::from_errno(EACCES), "The folder cannot be written", "Permission denied"},
        {RunEnd::Failed, Error::from_errno(EROFS), "The folder cannot be written", "Read-only file system"},
        {RunEnd::Failed, Error::make(ErrorKind::NotFound, "No test files found to verify"),
         "Nothing found to test", "No test files found to verify"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headline);
        const auto text = failure_banner_text(c.end, c.error);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->tone, BannerTone::Failure);
        EXPECT_EQ(text->headline, c.headline);
        ASSERT_EQ(text->lines.size(), 2u);
        EXPECT_EQ(text->lines[0], c.reason);
        EXPECT_FALSE(text->lines[1].empty());  // what to do next
    }
    // The table asks only that some advice is given; for invalid settings it must be exactly the
    // kSizeForms text.
    EXPECT_EQ(failure_banner_text(RunEnd::Failed, Error::make(ErrorKind::InvalidSettings, "x"))->lines[1],
              kSizeForms);
    EXPECT_FALSE(failure_banner_text(RunEnd::Completed, std::nullopt));
    EXPECT_FALSE(failure_banner_text(RunEnd::Interrupted, std::nullopt));
}

// The banner names the device: vendor and model, else the mount point, else the folder.
TEST(BannerTextTest, NamesTheDevice) {
    TargetInfo target;
    target.directory = "/media/usb/sub";
    EXPECT_EQ(device_label(std::nullopt, "/media/usb/testfile.dat"), "/media/usb");
    target.mount = platform::MountEntry{
        .mount_point = "/media/usb", .filesystem = "vfat", .source = "/dev/sdb1", .device_number = 0};
    // The file lies in /media/usb/sub, so this shows the mount point winning over the folder.
    EXPECT_EQ(device_label(target, "/media/usb/sub/testfile.dat"), "/media/usb");
    target.device = platform::DeviceIdentity{};
    target.device->vendor = "Kingston";
    target.device->model = "DataTraveler 3.0";
    EXPECT_EQ(device_label(target, "/media/usb/sub/testfile.dat"), "Kingston DataTraveler 3.0");
    // The clock moves on, so only the start is compared: the label, a comma and the first two
    // digits of the year.
    EXPECT_TRUE(tested_line("Kingston DataTraveler 3.0", std::chrono::system_clock::now())
                    .starts_with("Kingston DataTraveler 3.0, 20"));
}

}  // namespace
}  // namespace brindlecap
