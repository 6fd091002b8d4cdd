// A probe's report read back (the window's probe through pkexec reads the report of the probe
// it ran as administrator): what the report says comes back as the outcome it was written from.

#include "core/probe/probe_report.hpp"

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

TEST(ProbeReportReadBack, GivesTheVerdictAndEndItWasWrittenFrom) {
    probe::ProbeOutcome written;
    written.end = probe::ProbeEnd::Completed;
    written.bytes_written = 8912896;
    written.restored_blocks = 17411;
    written.verdict = probe::ProbeVerdict{.kind = probe::ProbeKind::Wrap,
                                          .advertised = 64ull << 20,
                                          .real = 16ull << 20,
                                          .granularity = 512,
                                          .period = 16ull << 20,
                                          .positions = 17411,
                                          .bad_positions = 446,
                                          .confidence = 0.99995};
    platform::DeviceIdentity device;
    device.model = "Flash Disk";
    device.size_bytes = 64ull << 20;
    device.name = "sdb";
    written.device = device;
    const auto read =
        probe::outcome_from_report(probe::probe_report_json({.device = "/dev/sdb"}, {}, written, 0));
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(read->end, probe::ProbeEnd::Completed);
    ASSERT_TRUE(read->verdict);
    EXPECT_EQ(read->verdict->kind, probe::ProbeKind::Wrap);
    EXPECT_EQ(read->verdict->advertised, 64ull << 20);
    EXPECT_EQ(read->verdict->real, 16ull << 20);
    EXPECT_EQ(read->verdict->granularity, 512u);
    EXPECT_EQ(read->verdict->period, 16ull << 20);
    EXPECT_EQ(read->verdict->positions, 17411u);
    EXPECT_EQ(read->verdict->bad_positions, 446u);
    EXPECT_DOUBLE_EQ(read->verdict->confidence, 0.99995);
    EXPECT_EQ(read->bytes_written, 8912896u);
    EXPECT_EQ(read->restored_blocks, 17411u);
    ASSERT_TRUE(read->device);
    EXPECT_EQ(read->device->model, "Flash Disk");
}

TEST(ProbeReportReadBack, ARefusalAndAKeptJournalComeBack) {
    probe::ProbeOutcome refused;
    refused.end = probe::ProbeEnd::Refused;
    refused.error = Error::make(ErrorKind::InvalidInput,
                                "/dev/sdb has mounted file systems (/media/x): unmount it first");
    auto read = probe::outcome_from_report(probe::probe_report_json({.device = "/dev/sdb"}, {}, refused, 1));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->end, probe::ProbeEnd::Refused);
    ASSERT_TRUE(read->error);
    EXPECT_EQ(read->error->message(), refused.error->message());
    EXPECT_FALSE(read->verdict);

    probe::ProbeOutcome pulled;
    pulled.end = probe::ProbeEnd::Failed;
    pulled.error = Error::make(ErrorKind::Other, "the device stopped answering: was it pulled out?");
    pulled.journal_kept = "/var/lib/brindlecap/probe/probe-sdb.journal";
    read = probe::outcome_from_report(probe::probe_report_json({.device = "/dev/sdb"}, {}, pulled, 1));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->end, probe::ProbeEnd::Failed);
    EXPECT_EQ(read->journal_kept, pulled.journal_kept);
}

TEST(ProbeReportReadBack, RefusesWhatIsNotAProbesReport) {
    EXPECT_FALSE(probe::outcome_from_report("").has_value());
    EXPECT_FALSE(probe::outcome_from_report("{\"settings\": {\"mode\": \"write_and_verify\"}}").has_value());
}

}  // namespace
}  // namespace brindlecap
