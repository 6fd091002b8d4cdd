#include "core/run_driver.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_reporter.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using testing::RecordingReporter;
using testing::TempDir;
using Lines = std::vector<std::string>;
using testing::write_bytes;
using testing::write_test_blocks;

const std::vector<std::string> kBanner = {
    "info: Brindlecap v1.21",
    "info: Cross-platform USB storage tester with fraud detection",
    "info: MAX mode uses configurable safety margin (default: 98%)",
    "info: 2026 Brindlecap contributors - https://brindlecap.example",
    "info: ",
};
const std::vector<std::string> kStartNotice = {"info: Press Ctrl+C at any time to interrupt...", "info: "};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The report of a pass in which every one of `blocks` blocks (fewer than 1,000) came back once.
std::vector<std::string> genuine_report(int blocks, const std::string& gigabytes) {
    const std::string rule = "info: " + std::string(70, '=');
    return {rule,
            "info:   FRAUD ANALYSIS REPORT",
            rule,
            "info: STATISTICS:",
            "info: Blocks written: " + std::to_string(blocks),
            "info: Unique blocks found: " + std::to_string(blocks),
            "info: Duplicate blocks: 0",
            "info: Survival rate: 100.0000%",
            "info: CAPACITIES:",
            "info: Total written: " + gigabytes + " GB",
            "info: Unique capacity: " + gigabytes + " GB",
            "info: FRAUD LEVEL:",
            "success: GENUINE - Storage device appears authentic",
            "success: All blocks are unique, no duplication detected.",
            "info: RECOMMENDATIONS:",
            "success: Storage device appears authentic and functional.",
            "success: Device can be trusted for data storage.",
            rule};
}

// Lines whose figures depend on the machine (free space, timings) get '#' for each number.
std::vector<std::string> without_machine_figures(std::vector<std::string> lines) {
    static const std::regex varying(
        "info: (Total|Used|Available|Remaining space|Created in|Total time|Average speed): .*");
    static const std::regex number("[0-9]+(\\.[0-9]+)?");
    for (auto& line : lines) {
        if (std::regex_match(line, varying)) line = std::regex_replace(line, number, "#");
    }
    return lines;
}

// The lines from the first one equal to `first` to the end (empty when there is none).
std::vector<std::string> from_line(const std::vector<std::string>& lines, const std::string& first) {
    auto it = std::find(lines.begin(), lines.end(), first);
    return {it, lines.end()};
}

// A reporter that raises the interrupt flag, as Ctrl-C or Stop would, when the engine reaches
// a chosen message; everything is recorded.
class StopAt final : public Reporter {
  public:
    StopAt(std::string trigger, InterruptFlag flag) : trigger_(std::move(trigger)), flag_(std::move(flag)) {}
    RecordingReporter record;

    void info(std::string_view text) override {
        check(text);
        record.info(text);
    }
    void warning(std::string_view text) override {
        check(text);
        record.warning(text);
    }
    void error(std::string_view text) override { record.error(text); }
    void success(std::string_view text) override { record.success(text); }
    void progress(std::uint64_t current, std::uint64_t total, std::string_view text) override {
        check("progress");
        record.progress(current, total, text);
    }
    void progress_done(std::string_view text) override { record.progress_done(text); }
    void step(std::string_view text) override { record.step(text); }
    void phase(Phase phase) override { record.phase(phase); }
    void global_progress(std::uint8_t percent) override { record.global_progress(percent); }

  private:
    void check(std::string_view text) {
        if (text == trigger_) flag_->store(true);
    }
    std::string trigger_;
    InterruptFlag flag_;
};

Result<void> as_result(const RunOutcome& outcome) {
    if (outcome.error) return std::unexpected(*outcome.error);
    return {};
}

class RunTestTest : public ::testing::Test {
  protected:
    Args args_for(const std::string& size) {
        Args args;
        args.file_path = base_;
        args.size = size;
        args.console = true;
        return args;
    }

    Result<void> run(const Args& args) {
        return as_result(run_test(args, reporter_, std::make_shared<std::atomic<bool>>(false)));
    }

    // Runs with a flag that goes up when the engine reports `trigger` (an info or warning text,
    // or "progress" for the first progress report).
    Result<void> run_stopping_at(const Args& args, const std::string& trigger) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        auto stopper = std::make_shared<StopAt>(trigger, flag);
        auto result = as_result(run_test(args, stopper, flag));
        stopped_messages_ = stopper->record.messages();
        return result;
    }

    std::vector<std::string> messages() const { return reporter_->messages(); }

    std::vector<fs::path> files_left() const {
        std::vector<fs::path> files;
        for (auto& entry : fs::directory_iterator(dir_.path())) files.push_back(entry.path());
        return files;
    }

    TempDir dir_;
    fs::path base_ = dir_ / "testfile.dat";
    fs::path file1_ = dir_ / "testfile_1.dat";
    fs::path file2_ = dir_ / "testfile_2.dat";
    std::shared_ptr<RecordingReporter> reporter_ = std::make_shared<RecordingReporter>();
    std::vector<std::string> stopped_messages_;
};

TEST_F(RunTestTest, MarginOutOfRangeIsRejectedBeforeTheBanner) {
    for (double margin : {0.0, 0.999, 100.001, -5.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()}) {
        reporter_ = std::make_shared<RecordingReporter>();
        auto args = args_for("1M");
        args.safety_margin = margin;
        auto result = run(args);
        ASSERT_FALSE(result) << margin;
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidSettings) << margin;
        EXPECT_THAT(reporter_->lines(),
                    ElementsAreArray(Lines{"error: Safety margin must be between 1 and 100%"}))
            << margin;
    }
    EXPECT_TRUE(files_left().empty());
}

TEST_F(RunTestTest, InvalidSizeStopsAfterTheBannerEvenInVerifyOnlyMode) {
    auto args = args_for("abc");
    args.verify_only = true;
    args.safety_margin = 100.0;  // the edges of the range are accepted
    write_test_blocks(file1_, 0, 4);
    auto result = run(args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidSettings);
    // No phase at all: the window's worker reports Done itself on this error.
    EXPECT_THAT(
        reporter_->lines(),
        ElementsAreArray(concat(
            {kBanner, {"error: Invalid size format: abc", "error: Valid formats: 4G, 2M, 1T or MAX"}})));
}

TEST_F(RunTestTest, InvalidSizeIsQuotedAsTyped) {
    auto args = args_for("GiB");
    args.safety_margin = 1.0;
    ASSERT_FALSE(run(args));
    EXPECT_TRUE(reporter_->has("error: Invalid size format: GiB"));
}

TEST_F(RunTestTest, VerifyOnlyWithoutFilesFailsWithTheVerificationError) {
    auto args = args_for("MAX");
    args.verify_only = true;
    auto result = run(args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(result.error().message(), "No test files found to verify");
    EXPECT_THAT(messages(),
                ElementsAreArray(
                    concat({kBanner,
                            kStartNotice,
                            {"phase: Verifying", "info: Clearing disk cache for accurate verification...",
                             "error: Verification failed: No test files found to verify", "phase: Done"}})));
}

TEST_F(RunTestTest, VerifyOnlyGenuineSetSucceedsAndKeepsTheFiles) {
    write_test_blocks(file1_, 0, 64);
    write_test_blocks(file2_, 64, 64);
    auto args = args_for("MAX");
    args.verify_only = true;
    args.skip_verify = true;  // no effect in this mode
    ASSERT_TRUE(run(args));
    EXPECT_THAT(messages(),
                ElementsAreArray(
                    concat({kBanner,
                            kStartNotice,
                            {"phase: Verifying", "info: Clearing disk cache for accurate verification...",
                             "info: Found 2 file(s) to verify", "phase: Verifying",
                             "info: Verifying file 1/2: " + file1_.string(), "info: Size: 4.0 MB (64 blocks)",
                             "step: Reading...", "progress_done: Verified: 64 blocks",
                             "info: Verifying file 2/2: " + file2_.string(), "info: Size: 4.0 MB (64 blocks)",
                             "step: Reading...", "progress_done: Verified: 64 blocks"},
                            genuine_report(128, "0.01"),
                            {"phase: Done", "success: Verification completed successfully"}})));
    EXPECT_TRUE(fs::exists(file1_));
    EXPECT_TRUE(fs::exists(file2_));
}

TEST_F(RunTestTest, VerifyOnlyWrappedSetIsFraud) {
    // A device that wraps around: the second half of what was written reads back as the first.
    write_test_blocks(file1_, 0, 64);
    write_test_blocks(file2_, 0, 64);
    auto args = args_for("MAX");
    args.verify_only = true;
    auto result = run(args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::make(ErrorKind::InvalidData, "USB fraud detected"));
    EXPECT_THAT(
        from_line(messages(), "error: MODERATE FRAUD - Capacity likely exaggerated"),
        ElementsAreArray(Lines{
            "error: MODERATE FRAUD - Capacity likely exaggerated",
            "error: Survival rate 50.0% - Capacity may be 2x less than advertised",
            "info: FRAUD TYPE DETECTION:", "warning: CUSTOM LOOP PATTERN", "info: Custom loop size: 0.00 GB",
            "info: RECOMMENDATIONS:", "error: DO NOT USE for important data!",
            "error: Return the product if possible.",
            "error: Format and use only for non-critical temporary storage.", "info: " + std::string(70, '='),
            "phase: Done", "error: FRAUD DETECTED - Device is not authentic"}));
    EXPECT_TRUE(fs::exists(file1_));
}

TEST_F(RunTestTest, FullRunWritesVerifiesAndRemovesItsFiles) {
    ASSERT_TRUE(run(args_for("2M")));
    const std::string dir = fs::canonical(dir_.path()).string();
    const std::string rule = "info: " + std::string(60, '=');
    const std::vector<std::string> space_figures = {"info: Checking space on filesystem containing: " + dir,
                                                    "info: Total: # GB", "info: Used: # GB",
                                                    "info: Available: # GB"};
    EXPECT_THAT(
        without_machine_figures(messages()),
        ElementsAreArray(concat(
            {kBanner,
             kStartNotice,
             {"phase: Writing", "info: Target filesystem: " + dir},
             space_figures,
             {"info: Space check:", "info: Required: 0.00 GB", "info: Available: # GB",
              "success: Sufficient space available!", "phase: Writing", "info: Total size to write: 0.00 GB",
              "info: Creating file 1: " + file1_.string(), "info: File size: 2.00 MB (0.00 GB)",
              "step: Writing...", "progress_done: Written: 2.0 MB", "info: Created in: # seconds (# MB/s)",
              rule, "success: 1 file(s) created/partially written", "info: Total written: 0.00 GB",
              "info: Total time: # seconds", "info: Average speed: # MB/s"},
             space_figures,
             {"info: Remaining space: # GB", "success: All files generated successfully",
              "success: Write phase completed", "phase: Verifying",
              "info: Starting verification and fraud analysis...", rule,
              "info: Clearing disk cache for accurate verification...", "info: Found 1 file(s) to verify",
              "phase: Verifying", "info: Verifying file 1/1: " + file1_.string(),
              "info: Size: 2.0 MB (32 blocks)", "step: Reading...", "progress_done: Verified: 32 blocks"},
             genuine_report(32, "0.00"),
             {"info: Cleaning up test files...", "success: 1 file(s) deleted", "phase: Done",
              "success: Test completed successfully"}})));
    EXPECT_TRUE(files_left().empty());
    // Writing covers 0 to 50 %, verifying 50 to 100 %.
    auto lines = reporter_->lines();
    auto verifying =
        std::find(lines.begin(), lines.end(), "info: Starting verification and fraud analysis...");
    EXPECT_TRUE(std::find(lines.begin(), verifying, "global_progress: 50") != verifying);
    EXPECT_TRUE(std::find(verifying, lines.end(), "global_progress: 100") != lines.end());
}

TEST_F(RunTestTest, SkipVerifyWithKeepFilesEndsRightAfterWriting) {
    auto args = args_for("2M");
    args.skip_verify = true;
    args.keep_files = true;
    ASSERT_TRUE(run(args));
    EXPECT_THAT(from_line(messages(), "success: Write phase completed"),
                ElementsAreArray(Lines{"success: Write phase completed", "phase: Done",
                                       "success: Test completed successfully"}));
    EXPECT_THAT(files_left(), ElementsAreArray(Lines{file1_}));
    EXPECT_EQ(fs::file_size(file1_), 2u << 20);
}

TEST_F(RunTestTest, NothingWrittenSkipsVerification) {
    ASSERT_TRUE(run(args_for("4K")));
    EXPECT_THAT(from_line(messages(), "success: Write phase completed"),
                ElementsAreArray(Lines{
                    "success: Write phase completed", "warning: No data was written, skipping verification",
                    "info: Attempting to clean up any partial files...", "info: Cleaning up test files...",
                    "info: No test files found to delete", "phase: Done"}));
    EXPECT_TRUE(files_left().empty());
}

TEST_F(RunTestTest, WriteFailureEndsTheRunWithItsError) {
    // A regular file where the target directory should be: creating the test file fails.
    write_bytes(dir_ / "plain", 10, 'x');
    auto args = args_for("1M");
    args.file_path = dir_ / "plain" / "testfile.dat";
    auto result = run(args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::NotADirectory);
    EXPECT_THAT(
        from_line(messages(), "error: Write phase failed: Not a directory"),
        ElementsAreArray(Lines{
            "error: Write phase failed: Not a directory", "info: Attempting to clean up partial files...",
            "info: Cleaning up test files...", "info: No test files found to delete", "phase: Done"}));
    EXPECT_EQ(fs::file_size(dir_ / "plain"), 10u);
}

TEST_F(RunTestTest, FailedVerificationAfterDiskFullFailsTheRun) {
    // Far more than any disk here holds: the space check fails, nothing is written, and the
    // verification then finds nothing to verify. That is no successful test.
    auto result = run(args_for("16000T"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::make(ErrorKind::NotFound, "No test files found to verify"));
    EXPECT_THAT(
        from_line(messages(), "warning: Disk full error encountered"),
        ElementsAreArray(Lines{
            "warning: Disk full error encountered", "info: Continuing with verification of written data...",
            "phase: Verifying", "info: Starting verification and fraud analysis...",
            "info: " + std::string(60, '='), "info: Clearing disk cache for accurate verification...",
            "warning: Verification failed: No test files found to verify", "info: Cleaning up test files...",
            "info: No test files found to delete", "phase: Done"}));
}

TEST_F(RunTestTest, VerificationStoppedByTheUserStillEndsInSuccess) {
    ASSERT_TRUE(run_stopping_at(args_for("2M"), "Starting verification and fraud analysis..."));
    EXPECT_THAT(from_line(stopped_messages_, "warning: Verification interrupted by user."),
                ElementsAreArray(Lines{"warning: Verification interrupted by user.",
                                       "warning: Verification failed: Verification interrupted",
                                       "info: Cleaning up test files...", "success: 1 file(s) deleted",
                                       "phase: Done", "success: Test completed successfully"}));
    EXPECT_TRUE(files_left().empty());
}

TEST_F(RunTestTest, InterruptionWhileWritingVerifiesNothingAndCleansUp) {
    // The flag goes up after the first megabyte of a 4 MiB file.
    ASSERT_TRUE(run_stopping_at(args_for("4M"), "progress"));
    auto tail = from_line(stopped_messages_, "warning: Operation interrupted by user.");
    ASSERT_FALSE(tail.empty());
    EXPECT_TRUE(std::find(tail.begin(), tail.end(),
                          "warning: Operation interrupted - test may be incomplete") != tail.end());
    EXPECT_THAT(
        from_line(tail, "success: Write phase completed"),
        ElementsAreArray(
            Lines{"success: Write phase completed", "phase: Verifying",
                  "info: Starting verification and fraud analysis...", "info: " + std::string(60, '='),
                  "info: Clearing disk cache for accurate verification...", "info: Found 1 file(s) to verify",
                  "phase: Verifying", "info: Verifying file 1/1: " + file1_.string(),
                  "info: Size: 1.0 MB (16 blocks)", "step: Reading...",
                  "warning: Verification interrupted by user.",
                  "warning: Verification failed: Verification interrupted", "info: Cleaning up test files...",
                  "success: 1 file(s) deleted", "phase: Done", "success: Test completed successfully"}));
    EXPECT_TRUE(files_left().empty());
}

}  // namespace
}  // namespace brindlecap
