/*
 * Runs drive_run end to end on real files in a temporary directory, then checks the reported
 * lines, the outcome and the files that remain. The fixture builds settings with args_for and
 * starts a run through run or run_stopping_at; both store the outcome in last_ and reduce it to a
 * success or an error. A plain run reports into reporter_, while a stopped one leaves its lines in
 * stopped_messages_, so a test has to read the matching one. Expected transcripts are joined from
 * shared pieces with concat, and from_line cuts off the part before the point of interest.
 */
#include "core/run_driver.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/block_format.hpp"
#include "platform/files.hpp"
#include "support/no_pause.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using testing::RecordingReporter;
using testing::TempDir;
using ::testing::UnorderedElementsAreArray;
using Lines = std::vector<std::string>;
using testing::write_bytes;
using testing::write_test_blocks;

// Recorded lines have the form "kind: text". The banner follows the safety margin check and
// precedes the size check, so a bad margin yields none of it and a bad size yields all of it.
const std::vector<std::string> kBanner = {
    "info: Brindlecap v1.21",
    "info: Cross-platform USB storage tester with fraud detection",
    "info: MAX mode uses configurable safety margin (default: 98%)",
    "info: 2026 Brindlecap contributors - https://brindlecap.example",
    "info: ",
};
// Comes after the size has been accepted; a run refused for its size ends without these two lines.
const std::vector<std::string> kStartNotice = {"info: Press Ctrl+C at any time to interrupt...", "info: "};

// The elements of an initializer_list are const, so the strings are copied into the result and
// cannot be moved.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The report of a pass in which every one of `blocks` blocks (fewer than 1,000) came back once.
std::vector<std::string> genuine_report(int blocks, const std::string& gigabytes) {
    // The fraud report uses a rule of 70 characters, the write summary one of 60; the two are not
    // interchangeable in the expected lines.
    const std::string rule = "info: " + std::string(70, '=');
    // The capacity is passed as text because it is already rounded: 128 blocks of 64 KiB are
    // 8,388,608 bytes and print as "0.01", while 32 blocks print as "0.00".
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
    // The colon directly after the label matters: "info: Total: ..." is masked, but "info: Total
    // written: ..." does not match and keeps its exact figure. A new line with a timing or a free
    // space figure needs its label added here.
    static const std::regex varying(
        "info: (Total|Used|Available|Remaining space|Created in|Total time|Average speed): .*");
    // The optional fraction makes 12.34 a single "#" instead of "#.#", so the result does not
    // depend on whether decimals are printed.
    static const std::regex number("[0-9]+(\\.[0-9]+)?");
    for (auto& line : lines) {
        // Every number in a matching line is replaced, so "Created in" loses both its seconds and
        // its speed. Other lines keep their figures and are still compared exactly.
        if (std::regex_match(line, varying)) line = std::regex_replace(line, number, "#");
    }
    return lines;
}

// The lines from the first one equal to `first` to the end (empty when there is none).
std::vector<std::string> from_line(const std::vector<std::string>& lines, const std::string& first) {
    auto it = std::find(lines.begin(), lines.end(), first);
    // When nothing is found both iterators are the end. The empty result then fails the comparison
    // with the expected lines, so a missing first line cannot pass unnoticed.
    return {it, lines.end()};
}

// Records everything and calls `on_text` with each info and warning text, and with "progress"
// for each progress report: a test acts there as Ctrl-C, Stop or a failing allocation would.
class TriggerReporter final : public Reporter {
  public:
    // The callback must not be empty, because calling an empty std::function throws. It runs
    // inside the engine's own call to the reporter, so whatever it throws travels into the run.
    explicit TriggerReporter(std::function<void(std::string_view)> on_text) : on_text_(std::move(on_text)) {}
    RecordingReporter record;

    // Recording comes before the callback, so the triggering line is in the transcript even when
    // the callback throws. The exception test expects exactly that line first.
    void info(std::string_view text) override {
        record.info(text);
        on_text_(text);
    }
    void warning(std::string_view text) override {
        record.warning(text);
        on_text_(text);
    }
    void error(std::string_view text) override { record.error(text); }
    void success(std::string_view text) override { record.success(text); }
    // The callback gets the fixed word "progress" and not the text of the report, so a test can
    // trigger on it without knowing the figures.
    void progress(std::uint64_t current, std::uint64_t total, std::string_view text) override {
        record.progress(current, total, text);
        on_text_("progress");
    }
    void progress_done(std::string_view text) override { record.progress_done(text); }
    void step(std::string_view text) override { record.step(text); }
    void phase(Phase phase) override { record.phase(phase); }
    void global_progress(std::uint8_t percent) override { record.global_progress(percent); }

  private:
    std::function<void(std::string_view)> on_text_;
};

// Only an error counts as failure. An interrupted run carries none and comes back as success, so
// tests that stop a run must look at last_.end as well.
Result<void> as_result(const RunOutcome& outcome) {
    if (outcome.error) return std::unexpected(*outcome.error);
    return {};
}

// GoogleTest builds a new fixture for each test, so directory, reporter and outcome start fresh
// there, but they are shared by several runs inside one test.
class RunTestTest : public ::testing::Test {
  protected:
    // Mode, margin, force and keep_files stay at their defaults; a test changes what it needs on
    // the returned copy.
    Args args_for(const std::string& size) {
        Args args;
        args.file_path = base_;
        args.size = size;
        args.console = true;
        return args;
    }

    // Runs and keeps the outcome in `last_`; returns it as a result for the simple checks.
    Result<void> run(const Args& args) {
        // The new StopFlag is never raised, so this run cannot be interrupted. Inside this
        // namespace testing:: means the project's own helpers; GoogleTest's names need the leading
        // ::testing.
        last_ = drive_run(args, reporter_, StopFlag{}, {}, testing::no_pause);
        return as_result(last_);
    }

    // Runs with a flag that goes up when the engine reports `trigger` (an info or warning text,
    // or "progress" for the first progress report).
    Result<void> run_stopping_at(const Args& args, const std::string& trigger) {
        // The lambda holds a copy of this flag and drive_run is given the flag itself. Stopping
        // works because copies share one state, which is also why request_stop can be called on a
        // const flag.
        const StopFlag flag;
        auto stopper = std::make_shared<TriggerReporter>([flag, trigger](std::string_view text) {
            // The text has to match in full, without the "info: " prefix that the recorded lines
            // carry.
            if (text == trigger) flag.request_stop();
        });
        last_ = drive_run(args, stopper, flag, {}, testing::no_pause);
        // The stopper goes away when this function returns, so its lines are copied out. reporter_
        // takes no part in such a run.
        stopped_messages_ = stopper->record.messages();
        return as_result(last_);
    }

    // Leaves out the global_progress lines, which the transcripts below do not list; use
    // reporter_->lines() where those or the complete record matter.
    std::vector<std::string> messages() const { return reporter_->messages(); }

    // Directory order is unspecified, so compare more than one entry without regard to order.
    // Subdirectories are listed but not entered.
    std::vector<fs::path> files_left() const {
        std::vector<fs::path> files;
        for (auto& entry : fs::directory_iterator(dir_.path())) files.push_back(entry.path());
        return files;
    }

    // Must stay declared before the paths below: members are initialized in declaration order, and
    // those are built from this directory.
    TempDir dir_;
    fs::path base_ = dir_ / "testfile.dat";
    // The engine numbers its files from the base name: testfile.dat leads to testfile_1.dat, then
    // testfile_2.dat.
    fs::path file1_ = dir_ / "testfile_1.dat";
    fs::path file2_ = dir_ / "testfile_2.dat";
    // Lines accumulate over the runs of one test. A loop that compares whole transcripts therefore
    // installs a new reporter for each case.
    std::shared_ptr<RecordingReporter> reporter_ = std::make_shared<RecordingReporter>();
    std::vector<std::string> stopped_messages_;
    RunOutcome last_;
};

TEST_F(RunTestTest, MarginOutOfRangeIsRejectedBeforeTheBanner) {
    // The values lie just outside both ends of the range, plus NaN. Every ordered comparison with
    // NaN is false, so a check written as "below 1 or above 100" would let it through.
    for (double margin : {0.0, 0.999, 100.001, -5.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()}) {
        reporter_ = std::make_shared<RecordingReporter>();
        auto args = args_for("1M");
        args.safety_margin = margin;
        auto result = run(args);
        ASSERT_FALSE(result) << margin;
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidSettings) << margin;
        // The complete record is compared here, so a banner line, a phase or a progress report
        // before the refusal would fail the test.
        EXPECT_THAT(reporter_->lines(),
                    ElementsAreArray(Lines{"error: Safety margin must be between 1 and 100%"}))
            << margin;
    }
    EXPECT_TRUE(files_left().empty());
}

TEST_F(RunTestTest, InvalidSizeStopsAfterTheBannerEvenInVerifyOnlyMode) {
    auto args = args_for("abc");
    args.mode = RunMode::VerifyOnly;
    args.safety_margin = 100.0;  // the edges of the range are accepted
    // A readable test file is present, so the failure can only come from the size and not from a
    // lack of files to verify.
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
    // No digits at all, in mixed case: the message has to repeat the text unchanged, neither
    // trimmed nor converted to capitals.
    auto args = args_for("GiB");
    args.safety_margin = 1.0;
    ASSERT_FALSE(run(args));
    EXPECT_TRUE(reporter_->has("error: Invalid size format: GiB"));
}

TEST_F(RunTestTest, VerifyOnlyWithoutFilesFailsWithTheVerificationError) {
    // MAX gets past the size check, so the run reaches the verification and fails there.
    auto args = args_for("MAX");
    args.mode = RunMode::VerifyOnly;
    auto result = run(args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::NotFound);
    // The result holds the bare message; the "Verification failed: " prefix exists only in the
    // reported line.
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
    // The second file continues at block 64, where the first one stopped, so all 128 blocks
    // differ. Starting at 0 again would make it the wrapped set of the next test.
    write_test_blocks(file2_, 64, 64);
    auto args = args_for("MAX");
    args.mode = RunMode::VerifyOnly;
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
    // Verify-only mode wrote nothing, so it must leave the set it read in place.
    EXPECT_TRUE(fs::exists(file1_));
    EXPECT_TRUE(fs::exists(file2_));
}

TEST_F(RunTestTest, VerifyOnlyWrappedSetIsFraud) {
    // A device that wraps around: the second half of what was written reads back as the first.
    write_test_blocks(file1_, 0, 64);
    // Both files hold blocks 0 to 63: 64 of the 128 blocks are unique, hence 50.0% survival and a
    // factor of 2.0. The loop of 64 blocks is 4 MiB, which prints as 0.00 GB.
    write_test_blocks(file2_, 0, 64);
    auto args = args_for("MAX");
    args.mode = RunMode::VerifyOnly;
    auto result = run(args);
    ASSERT_FALSE(result);
    // A fraud verdict comes back as an error, although the verification itself ran to its end.
    EXPECT_EQ(result.error(), Error::make(ErrorKind::InvalidData, "USB fraud detected"));
    EXPECT_THAT(
        from_line(messages(), "error: MODERATE FRAUD - Capacity likely exaggerated"),
        ElementsAreArray(Lines{
            "error: MODERATE FRAUD - Capacity likely exaggerated",
            "error: Survival rate 50.0% - Capacity may be 2.0x less than advertised",
            "info: FRAUD TYPE DETECTION:", "warning: CUSTOM LOOP PATTERN", "info: Custom loop size: 0.00 GB",
            "info: RECOMMENDATIONS:", "error: DO NOT USE for important data!",
            "error: Return the product if possible.",
            "error: Format and use only for non-critical temporary storage.",
            "error: The file system on this device was overwritten by the test: reformat it before any use",
            "info: " + std::string(70, '='), "phase: Done",
            "error: FRAUD DETECTED - Device is not authentic"}));
    EXPECT_TRUE(fs::exists(file1_));
}

TEST_F(RunTestTest, FullRunWritesVerifiesAndRemovesItsFiles) {
    ASSERT_TRUE(run(args_for("2M")));
    // The run reports the directory with symbolic links resolved but names its test files as
    // given. If the temporary directory lies behind a link the two differ, so only the directory
    // is made canonical.
    const std::string dir = fs::canonical(dir_.path()).string();
    const std::string rule = "info: " + std::string(60, '=');
    // Already in masked form, as the transcript passes through without_machine_figures. The block
    // appears twice, before the first file and after the write summary.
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
    // The search ends at verifying and returns it when nothing is found, so "not equal" means that
    // 50 was reported before the verification started. The next line does the same for 100 up to
    // the end.
    EXPECT_TRUE(std::find(lines.begin(), verifying, "global_progress: 50") != verifying);
    EXPECT_TRUE(std::find(verifying, lines.end(), "global_progress: 100") != lines.end());
}

TEST_F(RunTestTest, SkipVerifyWithKeepFilesEndsRightAfterWriting) {
    auto args = args_for("2M");
    args.mode = RunMode::WriteOnly;
    args.keep_files = true;
    ASSERT_TRUE(run(args));
    EXPECT_EQ(last_.end, RunEnd::Completed);
    // Nothing was read back, so a completed run can still have no statistics; check for them
    // before using them.
    EXPECT_FALSE(last_.stats.has_value());
    EXPECT_THAT(from_line(messages(), "success: Write phase completed"),
                ElementsAreArray(Lines{
                    "success: Write phase completed", "phase: Done", "success: Test completed successfully",
                    "info: Test files kept: unplug and replug the device, then run Verify Only"}));
    // The kept set carries its manifest beside it.
    EXPECT_THAT(files_left(), UnorderedElementsAreArray(Lines{file1_, dir_ / "testfile_kept.json"}));
    EXPECT_EQ(fs::file_size(file1_), 2u << 20);
}

// A run that wrote nothing tested nothing: that is no success, whatever the reason.
TEST_F(RunTestTest, NothingWrittenIsNothingTested) {
    // Occupies the name that the base path other.dat leads to. The third case fails on it, and its
    // 10 bytes must survive.
    write_bytes(dir_ / "other_1.dat", 10, 'u');  // a user's file at the only numbered name
    struct Case {
        const char* what;
        std::string size;
        fs::path base;
        bool force;
        const char* reason;
    };
    // 4K is 4,096 bytes and 0.5K is 512, both valid sizes but below one block of 65,536 bytes. The
    // third case asks for enough, yet cannot create its file.
    const Case cases[] = {
        {"a size below one block", "4K", base_, false, "the size is less than one block (64 KiB)"},
        {"a size that parses below one block", "0.5K", base_, false,
         "the size is less than one block (64 KiB)"},
        {"every file failing under force", "1M", dir_ / "other.dat", true, "no file could be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reporter_ = std::make_shared<RecordingReporter>();
        auto args = args_for(c.size);
        args.file_path = c.base;
        args.force = c.force;
        ASSERT_FALSE(run(args));
        // This end is distinct from Failed, yet it still carries an error, so run reports a
        // failure.
        EXPECT_EQ(last_.end, RunEnd::NothingTested);
        const std::string error = std::string("nothing was tested: ") + c.reason;
        EXPECT_EQ(last_.error, Error::make(ErrorKind::Other, error));
        EXPECT_THAT(
            from_line(messages(), "success: Write phase completed"),
            ElementsAreArray(
                Lines{"success: Write phase completed", "warning: No data was written, skipping verification",
                      "info: Attempting to clean up any partial files...", "info: Cleaning up test files...",
                      "info: No test files found to delete", "phase: Done", "error: " + error}));
        EXPECT_EQ(fs::file_size(dir_ / "other_1.dat"), 10u);
    }
    // After all three cases the user's file is the only entry, so none of the runs left a file of
    // its own.
    EXPECT_EQ(files_left().size(), 1u);
}

TEST_F(RunTestTest, WriteFailureEndsTheRunWithItsError) {
    // A regular file where the target directory should be: creating the test file fails.
    write_bytes(dir_ / "plain", 10, 'x');
    auto args = args_for("1M");
    args.file_path = dir_ / "plain" / "testfile.dat";
    // With force the file that cannot be created does not fail the write phase, so the run ends as
    // NothingTested. The second run below repeats the same path without force and ends as Failed.
    args.force = true;  // straight to the file, past the space check
    auto result = run(args);
    ASSERT_FALSE(result);
    EXPECT_EQ(last_.end, RunEnd::NothingTested);
    EXPECT_EQ(fs::file_size(dir_ / "plain"), 10u);
    args.force = false;
    result = run(args);
    ASSERT_FALSE(result);
    EXPECT_EQ(last_.end, RunEnd::Failed);
    EXPECT_EQ(result.error().kind(), ErrorKind::NotADirectory);
    // Both runs reported into the same reporter. The first match has to lie in the second run, or
    // the rest of the transcript would be longer than these five lines.
    EXPECT_THAT(
        from_line(messages(), "error: Write phase failed: Not a directory"),
        ElementsAreArray(Lines{
            "error: Write phase failed: Not a directory", "info: Attempting to clean up partial files...",
            "info: Cleaning up test files...", "info: No test files found to delete", "phase: Done"}));
    EXPECT_EQ(fs::file_size(dir_ / "plain"), 10u);
}

// Too little space ends the run: nothing is verified and nothing deleted, not even the set an
// earlier run kept there.
TEST_F(RunTestTest, InsufficientSpaceEndsTheRunWithoutVerifyingOrDeleting) {
    // Sits at the very name this run would use for its first file, so a cleanup that went by name
    // would delete it.
    write_test_blocks(file1_, 0, 4);
    auto result = run(args_for("16000T"));
    ASSERT_FALSE(result);
    EXPECT_EQ(last_.end, RunEnd::Failed);
    EXPECT_EQ(result.error().kind(), ErrorKind::StorageFull);
    const auto lines = messages();
    // The missing amount depends on the free space of the machine, so only the start of the line
    // is compared.
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("error: Write phase failed: Insufficient space! Missing: ");
    });
    // Has to stop the test here: failed + 1 below would step past the end if the line were
    // missing.
    ASSERT_NE(failed, lines.end());
    EXPECT_THAT(Lines(failed + 1, lines.end()),
                ElementsAreArray(Lines{"info: Attempting to clean up partial files...",
                                       "info: Cleaning up test files...",
                                       "info: No test files found to delete", "phase: Done"}));
    EXPECT_EQ(fs::file_size(file1_), 4 * kBlockSize);
}

TEST_F(RunTestTest, VerificationStoppedByTheUserIsAnInterruptedRun) {
    // The text is reported after the write phase, so a complete file exists that the interrupted
    // run has to remove.
    ASSERT_TRUE(run_stopping_at(args_for("2M"), "Starting verification and fraud analysis..."));
    EXPECT_EQ(last_.end, RunEnd::Interrupted);
    // A partial reading must not yield statistics, as they could be taken for a verdict.
    EXPECT_FALSE(last_.stats.has_value());
    EXPECT_THAT(from_line(stopped_messages_, "warning: Verification interrupted by user."),
                ElementsAreArray(Lines{"warning: Verification interrupted by user.",
                                       "warning: Verification failed: Verification interrupted",
                                       "info: Cleaning up test files...", "success: 1 file(s) deleted",
                                       "phase: Done", "warning: Test interrupted: no verdict"}));
    EXPECT_TRUE(files_left().empty());
}

TEST_F(RunTestTest, InterruptionWhileWritingSkipsTheVerificationAndCleansUp) {
    // The flag goes up after the first megabyte of a 4 MiB file.
    ASSERT_TRUE(run_stopping_at(args_for("4M"), "progress"));
    EXPECT_EQ(last_.end, RunEnd::Interrupted);
    // The cleanup follows the warning directly; a verification started in between would add lines
    // and fail the comparison.
    EXPECT_THAT(from_line(stopped_messages_, "warning: Operation interrupted - test may be incomplete"),
                ElementsAreArray(Lines{"warning: Operation interrupted - test may be incomplete",
                                       "info: Cleaning up test files...", "success: 1 file(s) deleted",
                                       "phase: Done", "warning: Test interrupted: no verdict"}));
    EXPECT_TRUE(files_left().empty());
}

// The run reads and removes exactly what it wrote: a test file kept by an earlier run and given
// as the base path, and an earlier run's numbered file beyond this run's, are left alone.
TEST_F(RunTestTest, FilesOfEarlierRunsAreNeitherVerifiedNorDeleted) {
    const fs::path kept = dir_ / "kept.dat";
    write_test_blocks(kept, 0, 32);
    // Blocks 16384 to 16391 do not overlap with the run's own 0 to 31. Reading this file by
    // mistake would thus show up in the block count and not as duplicates.
    write_test_blocks(dir_ / "kept_2.dat", 16384, 8);
    auto args = args_for("2M");
    args.file_path = kept;
    ASSERT_TRUE(run(args));
    EXPECT_EQ(last_.end, RunEnd::Completed);
    ASSERT_TRUE(last_.stats.has_value());
    EXPECT_EQ(last_.stats->fraud_level, FraudLevel::Genuine);
    // 2 MiB are 32 blocks. Reading kept.dat too would give 64, and reading kept_2.dat too would
    // give 40.
    EXPECT_EQ(last_.stats->total_blocks, 32u);
    const auto lines = messages();
    EXPECT_THAT(lines, ::testing::Contains("warning: Leftover test file from an earlier run: " +
                                           (dir_ / "kept_2.dat").string()));
    EXPECT_THAT(lines, ::testing::Contains("info: Found 1 file(s) to verify"));
    EXPECT_THAT(lines, ::testing::Contains("success: 1 file(s) deleted"));
    EXPECT_EQ(fs::file_size(kept), 32 * kBlockSize);
    EXPECT_EQ(fs::file_size(dir_ / "kept_2.dat"), 8 * kBlockSize);
    EXPECT_FALSE(fs::exists(dir_ / "kept_1.dat"));
    // The outcome still lists the file that the cleanup has deleted: it records what was written,
    // not what remains.
    ASSERT_EQ(last_.files.size(), 1u);
    EXPECT_EQ(last_.files[0].path, dir_ / "kept_1.dat");
    EXPECT_EQ(last_.bytes_written, 2u << 20);
}

TEST_F(RunTestTest, AnEmptyFileGivenAsTheBasePathIsNotDeleted) {
    const fs::path notes = dir_ / "notes.txt";
    // Zero bytes long, so it could be mistaken for an empty leftover of the run.
    write_bytes(notes, 0, 0);
    auto args = args_for("1M");
    args.file_path = notes;
    ASSERT_TRUE(run(args));
    EXPECT_TRUE(fs::exists(notes));
    EXPECT_THAT(files_left(), ElementsAreArray(Lines{notes}));
}

TEST_F(RunTestTest, ASecondRunOnTheSameFolderStopsAtOnce) {
    // The lock has to stay in a named variable: it is held for the life of this object, and the
    // run below must find the folder taken.
    auto held = platform::lock_directory(dir_.path());
    ASSERT_TRUE(held.has_value()) << held.error().diagnostic();
    auto result = run(args_for("1M"));
    ASSERT_FALSE(result);
    const std::string error = "another test is running on " + fs::canonical(dir_.path()).string();
    EXPECT_EQ(result.error().message(), error);
    EXPECT_THAT(from_line(messages(), kStartNotice.front()),
                ElementsAreArray(concat({kStartNotice, {"error: " + error, "phase: Done"}})));
    // Checked while the lock is still held, so the lock itself must not show up as a file in the
    // folder.
    EXPECT_TRUE(files_left().empty());
}

// A device node, or a folder on a filesystem that holds no storage (/dev is RAM), would have the
// run fill memory and call it a genuine device.
TEST_F(RunTestTest, DevicesAndPseudoFilesystemsAreRefusedBeforeAnythingIsWritten) {
    // One device node and two paths on pseudo filesystems; the same message is expected for each,
    // with the path quoted as given.
    for (const char* base : {"/dev/null", "/proc/testfile.dat", "/sys/testfile.dat"}) {
        SCOPED_TRACE(base);
        reporter_ = std::make_shared<RecordingReporter>();
        auto args = args_for("1M");
        args.file_path = base;
        ASSERT_FALSE(run(args));
        const std::string error =
            std::string(base) +
            " is a device, not a folder on it: mount it and give a file path inside its mount point";
        EXPECT_EQ(last_.error, Error::make(ErrorKind::InvalidInput, error));
        EXPECT_THAT(from_line(messages(), kStartNotice.front()),
                    ElementsAreArray(concat({kStartNotice, {"error: " + error, "phase: Done"}})));
    }
    // The numbered name that the base path /dev/null would lead to.
    EXPECT_FALSE(fs::exists("/dev/null_1"));
}

TEST_F(RunTestTest, AnExceptionEndsTheRunAfterRemovingItsFiles) {
    // Thrown once, where the verification's table would be allocated.
    auto thrown = std::make_shared<bool>(false);
    auto thrower = std::make_shared<TriggerReporter>([thrown](std::string_view text) {
        // Set before the throw, so a repeat of the same text during error handling or cleanup
        // would not throw a second time.
        if (text != "Found 1 file(s) to verify" || *thrown) return;
        *thrown = true;
        throw std::runtime_error("out of memory");
    });
    // Called directly because run always uses reporter_; last_ and reporter_ stay untouched in
    // this test.
    const auto outcome = drive_run(args_for("2M"), thrower, StopFlag{}, {}, testing::no_pause);
    EXPECT_EQ(outcome.end, RunEnd::Failed);
    EXPECT_EQ(outcome.error, Error::make(ErrorKind::Other, "Internal error: out of memory"));
    EXPECT_THAT(from_line(thrower->record.messages(), "info: Found 1 file(s) to verify"),
                ElementsAreArray(
                    Lines{"info: Found 1 file(s) to verify", "error: Internal error: out of memory",
                          "info: Cleaning up test files...", "success: 1 file(s) deleted", "phase: Done"}));
    EXPECT_TRUE(files_left().empty());
}

}  // namespace
}  // namespace brindlecap
