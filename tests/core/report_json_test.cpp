// The report document built from a run's outcome: keys, identifiers, integers and nulls.

#include "core/report_json.hpp"
#include "platform/devices.hpp"
#include "platform/mounts.hpp"
#include "platform/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlecap {
namespace {

using nlohmann::json;

// The model is left unset so that the first test can see a missing text field arrive in the report
// as null.
platform::DeviceIdentity usb_stick() {
    platform::DeviceIdentity device;
    device.vendor = "SanDisk";
    device.size_bytes = 32'010'928'128;
    device.removable = true;
    device.bus = "usb";
    device.name = "sdb";
    return device;
}

// No end, no error and no verification timing are set here. The defaults make the report read
// "completed" with a null error and a null verify section, even though fraud statistics are
// present.
RunOutcome completed_run() {
    RunOutcome outcome;
    // The extra 123 ms show that milliseconds survive into the timestamps: the start reads
    // 00:00:00.123, and adding 2500 ms gives 00:00:02.623 for the end.
    outcome.started_at = WallClock::time_point(std::chrono::milliseconds(1'767'225'600'123));  // 2026-01-01
    outcome.finished_at = outcome.started_at + std::chrono::milliseconds(2500);
    // The trailing 0.0004 has to be rounded away, since the report is expected to say 2.5.
    outcome.duration_seconds = 2.5004;
    outcome.size_bytes = 2u << 20;
    outcome.target =
        TargetInfo{.directory = "/media/usb",
                   .mount = platform::MountEntry{.mount_point = "/media/usb",
                                                 .filesystem = "vfat",
                                                 .source = "/dev/sdb1",
                                                 .device_number = 2065},
                   .space = platform::SpaceFigures{.total = 32'000'000'000, .available = 31'000'000'000},
                   .device = usb_stick()};
    outcome.write =
        PhaseTiming{.bytes = 2u << 20, .seconds = 0.25, .files = {{"/media/usb/t_1.dat", 2u << 20, 0.25}}};
    VerificationStats stats;
    // The count also exceeds 4,294,967,295, the largest 32-bit value, so narrowing it anywhere on
    // the way to the report would change the number.
    stats.total_blocks = 20'000'000'000;  // far past the compact "20.00B" of the console
    stats.unique_blocks = 10'000'000'000;
    stats.duplicate_blocks = 10'000'000'000;
    stats.first_duplicate_at = 10'000'000'000;
    stats.survival_rate = 50.0;
    stats.fraud_level = FraudLevel::ModerateFraud;
    stats.fraud_pattern = FraudPattern::CustomLoop;
    outcome.stats = stats;
    return outcome;
}

TEST(ReportJson, CarriesTheRunAsIntegersIdentifiersAndNulls) {
    Args args;
    args.file_path = "/media/usb/t.dat";
    args.size = "2M";
    args.mode = RunMode::WriteOnly;
    // The exit status is handed in and reported as given, not derived from the statistics: 0
    // stands here beside a moderate fraud level.
    const json r = json::parse(report_json(args, completed_run(), 0));

    EXPECT_EQ(r["schema"], 1);
    EXPECT_EQ(r["started_at"], "2026-01-01T00:00:00.123Z");
    EXPECT_EQ(r["finished_at"], "2026-01-01T00:00:02.623Z");
    EXPECT_EQ(r["duration_s"], 2.5);
    EXPECT_EQ(r["settings"]["mode"], "write_only");
    EXPECT_EQ(r["settings"]["size_bytes"], 2u << 20);
    EXPECT_EQ(r["target"]["source"], "/dev/sdb1");
    EXPECT_EQ(r["target"]["available_bytes"], 31'000'000'000u);
    EXPECT_EQ(r["device"]["vendor"], "SanDisk");
    EXPECT_TRUE(r["device"]["model"].is_null());
    EXPECT_EQ(r["device"]["removable"], true);
    // 2,097,152 bytes / 0.25 s = 8,388,608 bytes per second, which rounds to 8.39.
    EXPECT_EQ(r["write"]["mb_per_s"], 8.39);  // 2 MiB in a quarter second, in 10^6 bytes
    EXPECT_EQ(r["write"]["files"][0]["name"], "/media/usb/t_1.dat");
    EXPECT_TRUE(r["verify"].is_null());
    // The JSON library compares numbers across types, so the equality check below would also
    // accept a floating-point 2e10. This line insists on an integer.
    EXPECT_TRUE(r["result"]["blocks_read"].is_number_unsigned());
    EXPECT_EQ(r["result"]["blocks_read"], 20'000'000'000u);
    // The block index becomes a byte offset: 10,000,000,000 * 65,536 = 655,360,000,000,000. The
    // ull suffix keeps the product in 64 bits.
    EXPECT_EQ(r["result"]["first_duplicate_at_bytes"], 10'000'000'000ull * 65536);
    EXPECT_TRUE(r["result"]["estimated_capacity_bytes"].is_null());
    EXPECT_EQ(r["result"]["level"], "moderate_fraud");
    EXPECT_EQ(r["result"]["pattern"], "custom_loop");
    EXPECT_EQ(r["result"]["fraud_detected"], true);
    // Comparing the whole object also fails on an added or missing key, which checks of single
    // keys would not notice.
    EXPECT_EQ(r["outcome"], json({{"status", "completed"},
                                  {"error", nullptr},
                                  {"exit_status", 0},
                                  {"files_left", json::array()}}));
}

TEST(ReportJson, ARefusedRunKnowsNoTargetAndNamesItsError) {
    Args args;
    args.size = "4Q";
    RunOutcome outcome;
    outcome.end = RunEnd::Failed;
    outcome.error = Error::make(ErrorKind::InvalidSettings, "Invalid size format: 4Q");
    // Nothing but the end and the error is filled in, as for a run that stopped at its settings;
    // the exit status comes from exit_status_of.
    const json r = json::parse(report_json(args, outcome, exit_status_of(outcome)));

    // Indexing a const json requires the key to exist, so the report has to write these sections
    // as explicit nulls instead of leaving them out.
    for (const char* key : {"target", "device", "write", "verify", "result"})
        EXPECT_TRUE(r[key].is_null()) << key;
    EXPECT_TRUE(r["settings"]["size_bytes"].is_null());
    EXPECT_EQ(r["outcome"], json({{"status", "failed"},
                                  {"error", "Invalid size format: 4Q"},
                                  {"exit_status", 1},
                                  {"files_left", json::array()}}));
}

TEST(ReportJson, StatusFollowsHowTheRunEnded) {
    // Failed and NothingTested share one status and exit code, so a reader of the report tells
    // them apart by the error text. 130 is the shell convention for Ctrl-C: 128 plus signal number
    // 2.
    const std::tuple<RunEnd, const char*, int> cases[] = {
        {RunEnd::Completed, "completed", 0},
        {RunEnd::Failed, "failed", 1},
        {RunEnd::NothingTested, "failed", 1},
        {RunEnd::Interrupted, "interrupted", 130},
    };
    for (const auto& [end, status, exit] : cases) {
        RunOutcome outcome;
        outcome.end = end;
        EXPECT_EQ(exit_status_of(outcome), exit) << status;
        const json r = json::parse(report_json(Args{}, outcome, exit_status_of(outcome)));
        EXPECT_EQ(r["outcome"]["status"], status);
        EXPECT_EQ(r["outcome"]["exit_status"], exit);
    }
}

TEST(ReportJson, LevelsAndPatternsHaveStableIdentifiers) {
    EXPECT_EQ(level_id(FraudLevel::Genuine), "genuine");
    EXPECT_EQ(level_id(FraudLevel::Suspicious), "suspicious");
    EXPECT_EQ(level_id(FraudLevel::ModerateFraud), "moderate_fraud");
    EXPECT_EQ(level_id(FraudLevel::SevereFraud), "severe_fraud");
    EXPECT_EQ(level_id(FraudLevel::TotalFraud), "total_fraud");
    const std::pair<FraudPattern, const char*> patterns[] = {
        {FraudPattern::Common32GB, "common_32gb"},        {FraudPattern::Common64GB, "common_64gb"},
        {FraudPattern::Common128GB, "common_128gb"},      {FraudPattern::CustomLoop, "custom_loop"},
        {FraudPattern::RandomErrors, "random_errors"},    {FraudPattern::UnknownPattern, "unknown_pattern"},
        {FraudPattern::DataNotStored, "data_not_stored"}, {FraudPattern::DataCorruption, "data_corruption"},
        {FraudPattern::StaleData, "stale_data"},
    };
    for (const auto& [pattern, id] : patterns) EXPECT_EQ(pattern_id(pattern), id);
}

TEST(ReportJson, TextThatIsNotUtf8StaysReadable) {
    Args args;
    // The byte 0xFF cannot occur in UTF-8. The hex escape ends at the dot because a dot is no hex
    // digit; a letter from a to f there would be swallowed into it.
    args.file_path = "/media/usb/bad\xFF.dat";
    const json r = json::parse(report_json(args, RunOutcome{}, 0));
    // EF BF BD is U+FFFD, the replacement character. The one bad byte turns into it and the text
    // around it stays intact, so the document still parses.
    EXPECT_EQ(r["settings"]["file_path"], "/media/usb/bad\xEF\xBF\xBD.dat");
}

}  // namespace
}  // namespace brindlecap
