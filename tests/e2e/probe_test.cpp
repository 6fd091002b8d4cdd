// `--probe DEVICE` on simulated flash drives at the block level (tests/support/fake_block_device):
// the kind and real capacity of each fake, every byte of the device given back, even after a
// SIGKILL or a pulled device, and the refusals that touch nothing.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_block_device.hpp"
#include "support/report_document.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::FakeBlockDevice;
using ::testing::HasSubstr;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;
using Mode = FakeBlockDevice::Mode;

// Runs the program's probe on simulated block devices and checks both its answer and the state it
// leaves behind. Checksums taken before and after show whether the contents came back, and the
// number of files in a test's own journal folder shows whether a restore is still owed: none after
// a clean end, one after a kill or a pulled device. Where a probe must not write at all, the
// device's count of written bytes is compared too, since writing the same bytes again would not
// change the checksum. Tests that need a device are skipped with the reason when none can be
// started.
constexpr std::uint64_t MiB = 1ull << 20;

// A probe of `device` with its journal kept in `journals`.
ProgramRun probe_run(const std::vector<std::string>& args, const fs::path& journals) {
    ProgramRun run = testing::console_run(args);
    // Keeps each test's journals apart, so that a probe finds only the journal its own test left
    // behind.
    run.set_env.emplace_back("BRINDLECAP_PROBE_JOURNAL_DIR", journals.string());
    // Bounds a probe that hangs, so that it does not hold up the suite.
    run.timeout = std::chrono::seconds(120);
    return run;
}

// Counts every entry, so a stray temporary file would show up as well as a journal.
std::size_t journal_count(const fs::path& dir) {
    return testing::entries(dir).size();
}

// "Real capacity: 0.04 GB (39846400 bytes, within 512 bytes)" to its bytes and granularity.
bool read_capacity(const std::string& out, std::uint64_t& real, std::uint64_t& within) {
    // The GB figure is rounded and not captured; the exact bytes, the margin and its unit are.
    const std::regex line(R"(Real capacity: [0-9.]+ GB \(([0-9]+) bytes, within ([0-9]+) (bytes|KiB|MiB)\))");
    std::smatch m;
    // Without the line both results keep their old values, so callers must check the return value
    // before using them.
    if (!std::regex_search(out, m, line)) return false;
    real = std::stoull(m[1]);
    // "within 512 bytes" gives 512 and "within 1 MiB" gives 1048576.
    within = std::stoull(m[2]) * (m[3] == "MiB" ? MiB : m[3] == "KiB" ? 1024 : 1);
    return true;
}

// The whole disk that holds "/", such as /dev/vda; empty when "/" is on no block device.
std::string root_disk() {
    struct stat root {};
    if (::stat("/", &root) != 0) return "";
    std::error_code ec;
    // The major:minor entry in sysfs is a link; resolved, it ends in the kernel's name for the
    // device. When the root filesystem has no such entry, ec is set and the result is empty.
    fs::path node = fs::canonical(
        "/sys/dev/block/" + std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev)),
        ec);
    if (ec) return "";
    // A partition's folder lies inside its disk's, as in .../vda/vda1, so one step up leads from
    // vda1 to vda.
    if (fs::exists(node / "partition")) node = node.parent_path();
    return "/dev/" + node.filename().string();
}

struct ProbeCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    FakeBlockDevice::Options fake;
    const char* fault;  // the start of the verdict's "Fault:" text
};

// Holds no state. Each case is a test of its own, so one that is skipped or fails leaves the
// others running.
class ProbeOnFakes : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeOnFakes, FindsKindAndCapacityAndGivesEveryByteBack) {
    const ProbeCase& c = GetParam();
    std::string reason;
    auto fake = FakeBlockDevice::start(c.fake, reason);
    if (!fake) GTEST_SKIP() << reason;
    const std::uint64_t before = fake->checksum();
    TempDir journals;
    const ProgramResult r =
        testing::run_program(probe_run({"--probe", fake->device(), "--force"}, journals.path()));
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string("Fault: ") + c.fault));
    EXPECT_THAT(r.out, HasSubstr("Restored the "));
    std::uint64_t real = 0, within = 0;
    ASSERT_TRUE(read_capacity(r.out, real, within)) << r.out;
    // A real size of 0 stands for a device that keeps everything it advertises.
    const std::uint64_t truth = c.fake.real == 0 ? c.fake.advertised : c.fake.real;
    // The answer may fall short of the true capacity but must not promise more.
    EXPECT_LE(real, truth);
    // Unsigned: if real were above truth, the difference would wrap to a huge number and fail here
    // as well. For the 37 MiB + 1536 bytes case, truth is 38798848.
    EXPECT_LE(truth - real, within) << r.out;
    // Caps the margin, so that a vague answer cannot pass by claiming a wide one.
    EXPECT_LE(within, MiB);
    EXPECT_EQ(fake->checksum(), before);
    EXPECT_EQ(journal_count(journals.path()), 0u);
}

// Sector size and fill seed are the same for every fake, so the cases differ only in mode, sizes
// and cache.
FakeBlockDevice::Options fake(Mode mode, std::uint64_t advertised, std::uint64_t real,
                              std::uint64_t cache_mib = 0) {
    return {.mode = mode,
            .advertised = advertised,
            .real = real,
            .cache_mib = cache_mib,
            .sector_size = 512,
            .fill_seed = 11};
}

// The period of 37 MiB and 3 sectors is neither a power of two nor a whole number of MiB, so
// trying round sizes alone would not find it. The last case puts a 32 MiB cache in front of the
// wrap, where data read back soon after writing need not show what the flash kept.
INSTANTIATE_TEST_SUITE_P(
    Fakes, ProbeOnFakes,
    ::testing::Values(
        ProbeCase{"genuine", fake(Mode::Genuine, 96 * MiB, 0), "none found"},
        ProbeCase{"wrap_power_of_two", fake(Mode::Wrap, 128 * MiB, 32 * MiB), "wrap-around"},
        ProbeCase{"wrap_any_period", fake(Mode::Wrap, 128 * MiB, 37 * MiB + 3 * 512), "wrap-around"},
        ProbeCase{"zeros", fake(Mode::Zeros, 128 * MiB, 45 * MiB), "data not stored"},
        ProbeCase{"eio", fake(Mode::Eio, 128 * MiB, 45 * MiB), "read errors"},
        ProbeCase{"enospc", fake(Mode::Enospc, 128 * MiB, 45 * MiB), "write errors"},
        ProbeCase{"wrap_behind_32_mib_cache", fake(Mode::Wrap, 512 * MiB, 100 * MiB, 32), "wrap-around"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Probe, GenuineStatesItsConfidence) {
    std::string reason;
    auto dev = FakeBlockDevice::start(fake(Mode::Genuine, 256 * MiB, 0), reason);
    if (!dev) GTEST_SKIP() << reason;
    TempDir journals, reports;
    const fs::path report = reports.path() / "probe.json";
    const ProgramResult r = testing::run_program(
        probe_run({"--probe", dev->device(), "--force", "--report", report.string()}, journals.path()));
    EXPECT_THAT(r.out,
                HasSubstr("a bad region of 1 % or more would have been found with probability > 99.99 %"));
    EXPECT_THAT(r.out, HasSubstr("run the full test for a proof of every byte"));
    // An empty string means the report matches the schema.
    EXPECT_EQ(testing::schema_violations(report), "");
    const auto doc = testing::read_report(report);
    EXPECT_EQ(doc["settings"]["mode"], "probe");
    EXPECT_EQ(doc["settings"]["file_path"], dev->device());
    EXPECT_EQ(doc["device"]["name"], fs::path(dev->device()).filename().string());
    EXPECT_EQ(doc["device"]["size_bytes"], 256 * MiB);
    EXPECT_EQ(doc["outcome"]["status"], "completed");
    EXPECT_GT(doc["probe"]["restored_blocks"].get<std::uint64_t>(), 0u);
    // JSON null: the restore was complete, so no journal was left to name.
    EXPECT_EQ(doc["probe"]["journal_kept"], nullptr);
    EXPECT_EQ(doc["probe"]["kind"], "genuine");
    EXPECT_EQ(doc["probe"]["real_capacity_bytes"], 256 * MiB);
    EXPECT_GT(doc["probe"]["confidence_one_percent_found"].get<double>(), 0.9999);
    // Fits the confidence above: with 1 % of the device bad, 1000 independent positions all miss
    // it with probability 0.99^1000, about 0.00004, which is below 0.0001.
    EXPECT_GT(doc["probe"]["positions_probed"].get<std::uint64_t>(), 1000u);
    EXPECT_GT(doc["probe"]["bytes_written"].get<std::uint64_t>(), 0u);
}

// A refused probe still leaves its report, in the run report's layout, saying why.
TEST(Probe, ARefusedProbeReportsWhy) {
    TempDir journals, reports, folder;
    const fs::path not_a_device = folder.path() / "disk.img";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the program looks at it.
    std::ofstream(not_a_device) << "not a device";
    const fs::path report = reports.path() / "probe.json";
    const ProgramResult r = testing::run_program(
        probe_run({"--probe", not_a_device.string(), "--report", report.string()}, journals.path()));
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_EQ(testing::schema_violations(report), "");
    const auto doc = testing::read_report(report);
    EXPECT_EQ(doc["settings"]["mode"], "probe");
    // Null rather than absent: the document is const, and the JSON library's [] then requires the
    // key to exist.
    EXPECT_EQ(doc["device"], nullptr);
    EXPECT_EQ(doc["probe"], nullptr);
    EXPECT_EQ(doc["outcome"]["status"], "failed");
    EXPECT_THAT(doc["outcome"]["error"].get<std::string>(), HasSubstr("not a block device"));
}

TEST(Probe, SigkillMidProbeThenANewProbeRestoresFirst) {
    std::string reason;
    auto dev = FakeBlockDevice::start(fake(Mode::Wrap, 256 * MiB, 60 * MiB), reason);
    if (!dev) GTEST_SKIP() << reason;
    const std::uint64_t before = dev->checksum();
    TempDir journals;
    ProgramRun killed = probe_run({"--probe", dev->device(), "--force"}, journals.path());
    // Sent once this text appears in the output, when probing is under way. SIGKILL cannot be
    // handled, so the program gets no chance to restore anything itself.
    killed.signal_when_output = {{"Probing: ", SIGKILL}};
    const ProgramResult first = testing::run_program(killed);
    // Had the probe finished before the signal, the rest of the test would prove nothing.
    ASSERT_EQ(first.signal, SIGKILL) << first.out;
    EXPECT_EQ(journal_count(journals.path()), 1u);
    // Same journal folder as the killed run. The restore has to come before the new probe saves
    // any blocks, or it would save the first run's test data as the original contents.
    const ProgramResult second =
        testing::run_program(probe_run({"--probe", dev->device(), "--force"}, journals.path()));
    EXPECT_EQ(second.exit_status, 0) << second.out << second.err;
    EXPECT_THAT(second.out, HasSubstr("left a journal"));
    // Compared with the checksum from before the first run, so it covers the changes of both
    // probes.
    EXPECT_EQ(dev->checksum(), before);
    EXPECT_EQ(journal_count(journals.path()), 0u);
}

TEST(Probe, SigtermStopsAndRestores) {
    std::string reason;
    auto dev = FakeBlockDevice::start(fake(Mode::Genuine, 256 * MiB, 0), reason);
    if (!dev) GTEST_SKIP() << reason;
    const std::uint64_t before = dev->checksum();
    TempDir journals;
    ProgramRun run = probe_run({"--probe", dev->device(), "--force"}, journals.path());
    run.signal_when_output = {{"Probing: ", SIGTERM}};
    const ProgramResult r = testing::run_program(run);
    // The status a shell shows for an interrupt, 128 + 2, is expected for SIGTERM too.
    EXPECT_EQ(r.exit_status, 130) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Restored the "));
    EXPECT_EQ(dev->checksum(), before);
    EXPECT_EQ(journal_count(journals.path()), 0u);
}

TEST(Probe, PulledDeviceKeepsTheJournalAndRestoresWhenBack) {
    std::string reason;
    auto dev = FakeBlockDevice::start(fake(Mode::Genuine, 256 * MiB, 0), reason);
    if (!dev) GTEST_SKIP() << reason;
    const std::uint64_t before = dev->checksum();
    TempDir journals;
    ProgramRun run = probe_run({"--probe", dev->device(), "--force"}, journals.path());
    // The lambda holds `dev` by reference, which is valid because run_program returns before `dev`
    // goes out of scope.
    run.act_when_output = {{"Probing: ", [&] { dev->pull(); }}};
    const ProgramResult r = testing::run_program(run);
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr("The journal is kept at"));
    // Stops the test here if there is no journal, as front() on an empty list is undefined.
    ASSERT_EQ(journal_count(journals.path()), 1u);
    const fs::path journal = testing::entries(journals.path()).front();
    dev->plug_back();
    // No device is named: the journal alone has to lead the program to the right one.
    const ProgramResult back =
        testing::run_program(probe_run({"--probe-restore", journal.string()}, journals.path()));
    EXPECT_EQ(back.exit_status, 0) << back.out << back.err;
    EXPECT_THAT(back.out, HasSubstr("Restored the "));
    EXPECT_EQ(dev->checksum(), before);
    EXPECT_EQ(journal_count(journals.path()), 0u);
}

TEST(Probe, AJournalNeverRestoresOntoAnotherDevice) {
    std::string reason;
    // Declared outside the inner block, so the journal outlives the device it belongs to.
    TempDir journals;
    {
        auto first = FakeBlockDevice::start(fake(Mode::Genuine, 128 * MiB, 0), reason);
        if (!first) GTEST_SKIP() << reason;
        ProgramRun killed = probe_run({"--probe", first->device(), "--force"}, journals.path());
        killed.signal_when_output = {{"Probing: ", SIGKILL}};
        ASSERT_EQ(testing::run_program(killed).signal, SIGKILL);
    }  // the first device is gone; the next may get its node
    ASSERT_EQ(journal_count(journals.path()), 1u);
    // A different size, 96 instead of 128 MiB, so it cannot pass for the first device even under
    // the same node name.
    auto other = FakeBlockDevice::start(fake(Mode::Genuine, 96 * MiB, 0), reason);
    if (!other) GTEST_SKIP() << reason;
    const std::uint64_t before = other->checksum();
    const std::uint64_t written = other->bytes_written();
    const fs::path journal = testing::entries(journals.path()).front();
    const ProgramResult r =
        testing::run_program(probe_run({"--probe-restore", journal.string()}, journals.path()));
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("is not connected"));
    EXPECT_EQ(other->bytes_written(), written);
    EXPECT_EQ(other->checksum(), before);
    // The refusal keeps the journal, which is still needed should its own device return.
    EXPECT_EQ(journal_count(journals.path()), 1u);
}

// Each refusal names its reason, ends with status 1 and writes nothing.
TEST(Probe, RefusesWithoutTouchingTheDevice) {
    std::string reason;
    auto dev = FakeBlockDevice::start(fake(Mode::Wrap, 64 * MiB, 16 * MiB), reason);
    if (!dev) GTEST_SKIP() << reason;
    const std::uint64_t before = dev->checksum();
    const std::uint64_t written = dev->bytes_written();
    TempDir journals;
    // `args` is used only when `run` has no arguments of its own; a caller that passes a prepared
    // run, as the last one does, leaves `args` empty.
    auto refused = [&](std::vector<std::string> args, const std::string& message, ProgramRun run = {}) {
        if (run.args.empty()) run = probe_run(args, journals.path());
        const ProgramResult r = testing::run_program(run);
        EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr(message)) << r.out;
    };
    refused({"--probe", journals.path().string()},
            "to test a folder, give a file path inside it without --probe");
    const fs::path file = journals.path() / "plain.bin";
    std::ofstream(file) << "x";
    refused({"--probe", file.string()}, "is not a block device");
    // Removed so that the following runs see an empty journal folder again.
    fs::remove(file);
    // The only thing missing is --force, which the tests that do probe a fake device pass.
    refused({"--probe", dev->device()}, "give --force to probe it anyway");
    // Where "/" is on no block device, as in many containers, there is no system disk to try.
    // --force is given to show that it does not lift this refusal.
    if (const std::string system = root_disk(); !system.empty()) {
        refused({"--probe", system, "--force"}, "it is never probed");
    }
    // Built with no arguments just to get the journal folder and the timeout; the program and its
    // arguments are then replaced.
    ProgramRun nobody = probe_run({}, journals.path());
    nobody.program = "/usr/bin/setpriv";
    // setpriv gives up root and then runs the program. Clearing the supplementary groups matters
    // because a group such as disk could still grant access to the device.
    nobody.args = {"--reuid=65534", "--regid=65534", "--clear-groups", testing::program_path().string(),
                   "--console",     "--probe",       dev->device(),    "--force"};
    refused({},
            "Probing " + dev->device() + " needs administrator rights: run sudo brindlecap --probe " +
                dev->device(),
            nobody);
    // Checked once for all the refusals above: neither the count of bytes written nor the contents
    // may have moved.
    EXPECT_EQ(dev->bytes_written(), written);
    EXPECT_EQ(dev->checksum(), before);
}

TEST(Probe, RefusesAMountedDevice) {
    std::string reason;
    auto dev = FakeBlockDevice::start(fake(Mode::Genuine, 64 * MiB, 0), reason);
    if (!dev) GTEST_SKIP() << reason;
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F " + dev->device() + " >/dev/null 2>&1").c_str()), 0);
    TempDir journals, mount_point;
    // Read-only, so that only the probe could write to the device meanwhile.
    ASSERT_EQ(::mount(dev->device().c_str(), mount_point.path().c_str(), "ext4", MS_RDONLY, nullptr), 0);
    // Taken after formatting and mounting, so that only writes made during the probe can change
    // it.
    const std::uint64_t written = dev->bytes_written();
    const ProgramResult r =
        testing::run_program(probe_run({"--probe", dev->device(), "--force"}, journals.path()));
    // Compared while the device is still mounted, so that nothing the unmount does can affect the
    // count.
    EXPECT_EQ(dev->bytes_written(), written);
    ::umount2(mount_point.path().c_str(), 0);
    // These checks wait until after the unmount and do not abort the test, so the device is
    // released whatever the program answered.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_THAT(r.err, HasSubstr(mount_point.path().string() + "): unmount it first"));
}

}  // namespace
}  // namespace brindlecap
