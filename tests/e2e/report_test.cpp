// --report FILE: the document of real runs (genuine, counterfeit, full disk, interrupted,
// failed), checked against its schema and against the console transcript of the same run.

#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/loop_device.hpp"
#include "support/report_document.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::console_run;
using testing::entries;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::split_lines;
using testing::TempDir;
using testing::Tmpfs;
using Lines = std::vector<std::string>;

struct ReportedRun {
    ProgramResult result;
    Lines out{};
    Lines err{};
    json report{};  // null when no document was written
};

// Runs with --report `file`, then checks the document against the schema.
ReportedRun run_reported(ProgramRun run, const fs::path& file) {
    run.args.push_back("--report");
    run.args.push_back(file.string());
    ReportedRun reported{.result = testing::run_program(run)};
    reported.out = split_lines(reported.result.out);
    reported.err = split_lines(reported.result.err);
    if (!fs::exists(file)) return reported;
    reported.report = testing::read_report(file);
    EXPECT_EQ(testing::schema_violations(file), "") << reported.report.dump(2);
    return reported;
}

// The rest of the first line that starts with `prefix`; fails the test when there is none.
std::string after(const Lines& lines, const std::string& prefix) {
    for (const auto& line : lines) {
        if (line.starts_with(prefix)) return line.substr(prefix.size());
    }
    ADD_FAILURE() << "no line starts with " << prefix;
    return "";
}

double number_after(const Lines& lines, const std::string& prefix) {
    return std::stod(after(lines, prefix));
}

// "Report written to {}" comes right before the phase Done.
void expect_report_line_before_done(const Lines& out, const fs::path& file) {
    const auto done = std::find(out.begin(), out.end(), ">>> PHASE: DONE");
    ASSERT_NE(done, out.end());
    ASSERT_NE(done, out.begin());
    EXPECT_EQ(*std::prev(done), "[i] Report written to " + file.string());
}

// The counts and the verdict of the document against the fraud analysis report on screen.
void expect_result_matches_transcript(const json& result, const Lines& out, const Lines& err) {
    Lines all = out;
    all.insert(all.end(), err.begin(), err.end());
    EXPECT_EQ(std::to_string(result["blocks_read"].get<std::uint64_t>()), after(all, "[i] Blocks written: "));
    EXPECT_EQ(std::to_string(result["unique_blocks"].get<std::uint64_t>()),
              after(all, "[i] Unique blocks found: "));
    EXPECT_EQ(std::to_string(result["duplicate_blocks"].get<std::uint64_t>()),
              after(all, "[i] Duplicate blocks: "));
    EXPECT_EQ(fmt::format("{:.4f}%", result["survival_rate"].get<double>()),
              after(all, "[i] Survival rate: "));
    const std::map<std::string, std::string> level_lines = {{"genuine", "[OK] GENUINE - "},
                                                            {"suspicious", "[!] SUSPICIOUS - "},
                                                            {"moderate_fraud", "[X] MODERATE FRAUD - "},
                                                            {"severe_fraud", "[X] SEVERE FRAUD - "},
                                                            {"total_fraud", "[X] TOTAL FRAUD - "}};
    (void)after(all, level_lines.at(result["level"].get<std::string>()));
    EXPECT_EQ(result["fraud_detected"].get<bool>(), std::ranges::any_of(all, [](const auto& l) {
                  return l.find("FRAUD - ") != std::string::npos;
              }));
}

// The write figures against "Creating file", "Created in", "Total written" and "Total time".
void expect_write_matches_transcript(const json& write, const Lines& out) {
    const auto& files = write["files"];
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i]["name"], after(out, fmt::format("[i] Creating file {}: ", i + 1)));
        sum += files[i]["bytes"].get<std::uint64_t>();
    }
    EXPECT_EQ(write["bytes"].get<std::uint64_t>(), sum);
    EXPECT_EQ(fmt::format("{:.2f} GB", static_cast<double>(sum) / 1e9), after(out, "[i] Total written: "));
    EXPECT_NEAR(write["seconds"].get<double>(), number_after(out, "[i] Total time: "), 0.1);
    // "Created in" is shown for each file written whole or cut by a stop, not for one the disk
    // filled: those come first, in order.
    std::size_t created = 0;
    for (const auto& line : out) {
        if (!line.starts_with("[i] Created in: ")) continue;
        ASSERT_LT(created, files.size());
        EXPECT_NEAR(files[created++]["seconds"].get<double>(), std::stod(line.substr(16)), 0.06);
    }
    EXPECT_GE(created + 1, files.size());
}

void expect_outcome(const json& report, const ProgramResult& result, const std::string& status) {
    EXPECT_EQ(report["outcome"]["status"], status);
    EXPECT_EQ(report["outcome"]["exit_status"].get<int>(), result.exit_status);
    EXPECT_LE(report["started_at"].get<std::string>(), report["finished_at"].get<std::string>());
}

class Report : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testing::schema_check_unavailable()) GTEST_SKIP() << *reason;
    }
    TempDir reports_;
    fs::path report_file_ = reports_ / "report.json";
};

TEST_F(Report, AGenuineRunAgreesWithItsTranscript) {
    TempDir dir;
    const auto run = run_reported(console_run({(dir / "testfile.dat").string(), "8M"}), report_file_);

    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    ASSERT_TRUE(run.report.is_object());
    expect_report_line_before_done(run.out, report_file_);
    EXPECT_EQ(run.out.back(), "[OK] Test completed successfully");
    const json& r = run.report;
    expect_outcome(r, run.result, "completed");
    EXPECT_TRUE(r["outcome"]["error"].is_null());
    EXPECT_EQ(r["settings"]["file_path"], (dir / "testfile.dat").string());
    EXPECT_EQ(r["settings"]["size"], "8M");
    EXPECT_EQ(r["settings"]["size_bytes"], 8u << 20);
    EXPECT_EQ(r["settings"]["mode"], "write_verify");
    EXPECT_EQ(r["target"]["directory"], fs::canonical(dir.path()).string());
    EXPECT_EQ(r["target"]["directory"].get<std::string>(),
              after(run.out, "[i] Checking space on filesystem containing: "));
    expect_write_matches_transcript(r["write"], run.out);
    EXPECT_EQ(r["verify"]["bytes"], 8u << 20);
    ASSERT_EQ(r["verify"]["files"].size(), 1u);
    EXPECT_EQ(r["verify"]["files"][0]["name"], after(run.out, "[i] Verifying file 1/1: "));
    expect_result_matches_transcript(r["result"], run.out, run.err);
    EXPECT_EQ(r["result"]["level"], "genuine");
    EXPECT_TRUE(r["result"]["pattern"].is_null());
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(Report, ACounterfeitFoundInVerifyOnlyFailsWithTheFraudAsItsError) {
    // What a counterfeit gives back: the second half of the set repeats the first.
    TempDir dir;
    testing::write_test_blocks(dir / "testfile_1.dat", 0, 64);
    testing::write_test_blocks(dir / "testfile_2.dat", 0, 64);
    const auto run =
        run_reported(console_run({"--verify-only", (dir / "testfile.dat").string()}), report_file_);

    ASSERT_EQ(run.result.exit_status, 1);
    expect_report_line_before_done(run.out, report_file_);
    EXPECT_EQ(run.err.back(), "Error: invalid data: \"USB fraud detected\"") << "the run's own error stays";
    const json& r = run.report;
    expect_outcome(r, run.result, "failed");
    EXPECT_EQ(r["outcome"]["error"], "USB fraud detected");
    EXPECT_EQ(r["settings"]["mode"], "verify_only");
    EXPECT_TRUE(r["settings"]["size_bytes"].is_null());
    EXPECT_TRUE(r["write"].is_null());
    EXPECT_EQ(r["verify"]["files"].size(), 2u);
    expect_result_matches_transcript(r["result"], run.out, run.err);
    EXPECT_EQ(r["result"]["level"], "moderate_fraud");
    EXPECT_EQ(r["result"]["pattern"], "custom_loop");
    (void)after(run.out, "[!] CUSTOM LOOP PATTERN");
    EXPECT_EQ(r["result"]["first_duplicate_at_bytes"], 64u * 65536u);
    EXPECT_EQ(r["result"]["survival_rate"], 50.0);
}

TEST_F(Report, AFullDiskIsInTheWriteFiguresAndTheVerdict) {
    std::string reason;
    auto tmpfs = Tmpfs::mount(4ull << 20, reason);
    if (!tmpfs) GTEST_SKIP() << reason;
    const auto run =
        run_reported(console_run({"--force", (*tmpfs / "testfile.dat").string(), "16M"}), report_file_);

    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    (void)after(run.out, "[OK] Write phase completed");
    expect_report_line_before_done(run.out, report_file_);
    const json& r = run.report;
    expect_outcome(r, run.result, "completed");
    EXPECT_TRUE(r["settings"]["force"].get<bool>());
    EXPECT_EQ(r["target"]["filesystem"], "tmpfs");
    EXPECT_EQ(r["target"]["mount_point"], tmpfs->path().string());
    EXPECT_EQ(r["target"]["total_bytes"], 4u << 20);
    EXPECT_TRUE(r["device"].is_null()) << "a tmpfs has no block device";
    expect_write_matches_transcript(r["write"], run.out);
    EXPECT_LE(r["write"]["bytes"].get<std::uint64_t>(), 4u << 20) << "no more than the disk holds";
    EXPECT_LT(r["write"]["bytes"].get<std::uint64_t>(), 16u << 20) << "the disk filled before the size";
    EXPECT_EQ(r["verify"]["bytes"], r["write"]["bytes"]);
    expect_result_matches_transcript(r["result"], run.out, run.err);
}

TEST_F(Report, AnInterruptedRunHasNoVerdict) {
    TempDir dir;
    auto program = console_run({(dir / "testfile.dat").string(), "8M"});
    program.signal_when_output = {{"Clearing disk cache for accurate verification...", SIGINT}};
    const auto run = run_reported(program, report_file_);

    ASSERT_EQ(run.result.exit_status, 130) << run.result.err;
    expect_report_line_before_done(run.out, report_file_);
    EXPECT_EQ(run.out.back(), "[!] Test interrupted: no verdict");
    const json& r = run.report;
    expect_outcome(r, run.result, "interrupted");
    EXPECT_TRUE(r["outcome"]["error"].is_null());
    EXPECT_TRUE(r["result"].is_null());
    expect_write_matches_transcript(r["write"], run.out);
    EXPECT_EQ(r["verify"]["bytes"], 0u) << "stopped before the first block";
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(Report, FailedRunsCarryTheErrorOfTheirLastLine) {
    std::string reason;
    auto read_only = Tmpfs::mount(4ull << 20, reason, /*read_only=*/true);
    if (!read_only) GTEST_SKIP() << reason;
    TempDir dir;
    struct Case {
        Lines args;
        std::string error;
        bool target_known;
    };
    const Case cases[] = {
        {{(*read_only / "testfile.dat").string(), "1M"}, "Read-only file system", true},
        {{(dir / "testfile.dat").string(), "1K"},
         "nothing was tested: the size is less than one block (64 KiB)",
         true},
        {{"--verify-only", (dir / "testfile.dat").string()}, "No test files found to verify", true},
        {{(dir / "testfile.dat").string(), "4Q"}, "Invalid size format: 4Q", false},
    };
    for (const auto& c : cases) {
        fs::remove(report_file_);
        const auto run = run_reported(console_run(c.args), report_file_);
        ASSERT_EQ(run.result.exit_status, 1) << c.error;
        ASSERT_TRUE(run.report.is_object()) << c.error;
        const json& r = run.report;
        expect_outcome(r, run.result, "failed");
        EXPECT_EQ(r["outcome"]["error"], c.error);
        EXPECT_THAT(run.err, ::testing::Contains(::testing::HasSubstr(c.error)))
            << "the console names it too";
        EXPECT_TRUE(r["result"].is_null()) << c.error;
        EXPECT_EQ(r["target"].is_object(), c.target_known) << c.error;
        if (c.target_known) {
            expect_report_line_before_done(run.out, report_file_);
        } else {
            EXPECT_EQ(run.out.back(), "[i] Report written to " + report_file_.string())
                << "no Done to precede";
        }
    }
}

// Runs with the machine's figures blanked out, to compare two runs of the same set.
Lines without_figures(const Lines& lines) {
    static const std::regex number("[0-9]+(\\.[0-9]+)?");
    Lines out;
    for (const auto& line : lines) out.push_back(std::regex_replace(line, number, "#"));
    return out;
}

TEST_F(Report, AReportThatCannotBeWrittenFailsTheRunAndHidesNothing) {
    for (const bool counterfeit : {false, true}) {
        // The report's folder is writable when the run starts and turns read-only during it.
        std::string reason;
        auto read_only = Tmpfs::mount(1ull << 20, reason);
        if (!read_only) GTEST_SKIP() << reason;
        const fs::path unwritable = *read_only / "report.json";
        TempDir dir;
        testing::write_test_blocks(dir / "testfile_1.dat", 0, 64);
        testing::write_test_blocks(dir / "testfile_2.dat", counterfeit ? 0 : 64, 64);
        const Lines args = {"--verify-only", (dir / "testfile.dat").string()};
        const auto plain = testing::run_program(console_run(args));
        auto run = console_run(args);
        run.act_when_output.emplace_back("Clearing disk cache for accurate verification...", [&] {
            ASSERT_EQ(::mount(nullptr, read_only->path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                      0);
        });
        const auto reported = run_reported(run, unwritable);

        EXPECT_EQ(reported.result.exit_status, 1);
        EXPECT_FALSE(fs::exists(unwritable));
        EXPECT_TRUE(entries(read_only->path()).empty());
        // The run's own lines are those of the same run without --report, plus the error line.
        const std::string error =
            "[X] Could not write the report to " + unwritable.string() + ": Read-only file system";
        // It comes where the report is written, right before the lines that follow the phase Done.
        Lines err = split_lines(plain.err);
        err.insert(std::find(err.begin(), err.end(), "[X] FRAUD DETECTED - Device is not authentic"), error);
        EXPECT_THAT(without_figures(split_lines(reported.result.err)),
                    ::testing::ElementsAreArray(without_figures(err)));
        EXPECT_EQ(without_figures(split_lines(reported.result.out)), without_figures(split_lines(plain.out)));
        EXPECT_EQ(plain.exit_status, counterfeit ? 1 : 0);
    }
}

TEST_F(Report, TheDeviceOfALoopMountIsIdentified) {
    std::string reason;
    const auto loop = testing::LoopDevice::attach({.size_bytes = 64ull << 20}, reason);
    if (!loop) GTEST_SKIP() << reason;
    const auto run = run_reported(console_run({(*loop / "testfile.dat").string(), "4M"}), report_file_);

    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    const json& r = run.report;
    EXPECT_EQ(r["target"]["filesystem"], "ext4");
    EXPECT_EQ(r["target"]["source"], loop->device());
    EXPECT_EQ(r["target"]["mount_point"], loop->path().string());
    ASSERT_TRUE(r["device"].is_object());
    EXPECT_EQ(r["device"]["size_bytes"], 64ull << 20);
    EXPECT_EQ(r["device"]["removable"], false);
    EXPECT_EQ(r["device"]["bus"], "other");
    EXPECT_EQ("/dev/" + r["device"]["name"].get<std::string>(), loop->device());
    // Sysfs names no maker, model or serial number for a loop device.
    EXPECT_TRUE(r["device"]["vendor"].is_null());
    EXPECT_TRUE(r["device"]["model"].is_null());
    EXPECT_TRUE(r["device"]["serial"].is_null());
}

}  // namespace
}  // namespace brindlecap
