/*
 * Runs run_write_phase against real directories and small tmpfs mounts, then checks the bytes
 * written, the reported lines, the list of owned files and the block numbers read back from disk.
 * Fixture holds what one run needs and passes it on; the reporter's hooks move the fake clock or
 * raise the stop flag at a chosen line, so timed checks and interruptions happen at the same point
 * on each run. The size of a mount decides where the disk becomes full. Tests that need a mount
 * skip themselves when it can't be made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/block_format.hpp"
#include "core/write_phase.hpp"
#include "support/page_cache.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;
using testing::RecordingReporter;
using testing::TempDir;
using testing::Tmpfs;
using testing::write_bytes;
using Lines = std::vector<std::string>;

// 16 blocks of 65,536 bytes, which is also the amount written between two progress lines. The
// reported MB are this unit, whereas the reported GB are powers of ten, so one file of 1 GiB reads
// "1024.00 MB (1.07 GB)".
constexpr std::uint64_t kMiB = 1ULL << 20;
// The size of one full test file: 16,384 blocks. A larger run goes on in the next numbered file.
constexpr std::uint64_t kGiB = 1ULL << 30;

// Records every call and lets a test act at chosen moments: move the clock, raise the flag.
class ScriptedReporter final : public Reporter {
  public:
    void info(std::string_view text) override { record.info(text); }
    // Recorded before the hook runs, so that anything the hook sets off comes later in the
    // transcript than the warning itself.
    void warning(std::string_view text) override {
        record.warning(text);
        if (on_warning) on_warning();
    }
    void error(std::string_view text) override { record.error(text); }
    void success(std::string_view text) override { record.success(text); }
    void progress(std::uint64_t current, std::uint64_t total, std::string_view text) override {
        record.progress(current, total, text);
        // Counted before the hook is called, so a hook that compares with 1 acts during the first
        // progress call.
        ++progress_calls;
        if (on_progress) on_progress();
    }
    void progress_done(std::string_view text) override {
        // The hook runs after the file's data is written and before its time is worked out, so
        // moving the clock here sets the time shown in "Created in".
        record.progress_done(text);
        if (on_progress_done) on_progress_done();
    }
    void step(std::string_view text) override { record.step(text); }
    void phase(Phase phase) override { record.phase(phase); }
    void global_progress(std::uint8_t percent) override { record.global_progress(percent); }

    Lines lines() const { return record.lines(); }
    Lines messages() const { return record.messages(); }
    // Only the warning and error lines, in order.
    Lines problems() const {
        Lines out;
        for (auto& line : record.lines()) {
            if (line.starts_with("warning: ") || line.starts_with("error: ")) out.push_back(line);
        }
        return out;
    }

    RecordingReporter record;
    int progress_calls = 0;
    // The three hooks start empty and are tested before each call, so a test sets just the one it
    // needs. They usually capture the fixture by reference and must not be called after it is
    // gone.
    std::function<void()> on_progress;
    std::function<void()> on_progress_done;
    std::function<void()> on_warning;
};

// A clock that stands still until the test moves it.
struct FakeClock {
    // Starts at the clock's zero point. The phase's output depends on differences between
    // readings, so the starting value doesn't matter.
    SteadyClock::time_point now{};
    // Returns a function that reads now through a pointer to this object, so a later advance() is
    // seen by a run already under way. The clock must stay where it is while that function is in
    // use.
    ClockFn fn() {
        return [this] { return now; };
    }
    void advance(int seconds) { now += std::chrono::seconds(seconds); }
};

// The state is not reset between runs: owned files, a raised flag and the recorded lines would
// carry over. A test that covers several cases therefore makes a new fixture for each.
struct Fixture {
    WriteSettings settings;
    ScriptedReporter reporter;
    StopFlag interrupt;
    FakeClock clock;
    OwnedFiles owned;
    // Set after a successful run. After a failed one it keeps its former value, empty in a new
    // fixture, so check the result before reading it.
    std::optional<WriteOutcome> outcome;

    // The bytes written, or the phase's error; the whole outcome stays in `outcome`.
    Result<std::uint64_t> run(std::uint64_t bytes) { return run(RunSize(bytes)); }
    Result<std::uint64_t> run(RunSize size) {
        // Overwrites any size put into the settings beforehand; the argument of run() decides.
        settings.size = size;
        auto result = run_write_phase(settings, owned, reporter, interrupt, clock.fn());
        if (!result) return std::unexpected(result.error());
        outcome = *result;
        return result->bytes_written;
    }

    std::vector<fs::path> owned_paths() const {
        std::vector<fs::path> paths;
        for (const auto& file : owned) paths.push_back(file.path);
        return paths;
    }
};

// The block number of every whole block in a file, in order.
std::vector<std::uint64_t> block_numbers(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint64_t> numbers;
    std::vector<char> block(kBlockSize);
    // read() fails on a partial block, so a tail shorter than 65,536 bytes is dropped without
    // notice; a test that cares about it also checks the file size. A file that can't be opened
    // gives an empty list.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
        numbers.push_back(decode_block_number(std::as_bytes(std::span(block))));
    }
    return numbers;
}

// The numbers expected in an intact file: consecutive(16384, 16) gives 16384 to 16399, and a count
// of 0 gives an empty list.
std::vector<std::uint64_t> consecutive(std::uint64_t first, std::uint64_t count) {
    std::vector<std::uint64_t> out(count);
    for (std::uint64_t i = 0; i < count; ++i) out[i] = first + i;
    return out;
}

// The four lines every free-space query adds.
Lines query_lines(const fs::path& dir, const std::string& total, const std::string& used,
                  const std::string& available) {
    // The figures are passed as text, already rounded to two decimals, so a caller states exactly
    // what has to be printed.
    return {"info: Checking space on filesystem containing: " + dir.string(), "info: Total: " + total + " GB",
            "info: Used: " + used + " GB", "info: Available: " + available + " GB"};
}

// Joins the parts in order into one transcript, so that the four query lines can stand between
// lines written out in full.
Lines concat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Declares the mount and its reason as variables of the test, so it can't be wrapped in a block of
// its own. GTEST_SKIP returns from the surrounding function, which means the macro belongs
// directly in a test body. The last statement has no semicolon; the one after the macro call
// completes it.
#define MOUNT_OR_SKIP(name, ...)                          \
    std::string name##_reason;                            \
    auto name = Tmpfs::mount(__VA_ARGS__, name##_reason); \
    if (!name) GTEST_SKIP() << name##_reason

// 3 MiB is 48 blocks, reported in three steps of 16. The mount's 16,777,216 bytes read as 0.02 GB
// and the 13 MiB left at the end as 0.01. The two speeds use different units for the same 2
// seconds: 3 MiB / 2 = 1.5, while 3,145,728 bytes / 2 gives 1.57 million, shown as 1.6.
TEST(WritePhase, WritesASmallSizeAsOneFileWithTheWholeTranscript) {
    MOUNT_OR_SKIP(tmpfs, 16 * kMiB);
    Fixture f;
    f.settings.base = *tmpfs / "testfile.dat";
    // One file is written, so the clock moves once, and both the file's time and the total time
    // come out as 2.0 seconds.
    f.reporter.on_progress_done = [&] { f.clock.advance(2); };

    auto written = f.run(3 * kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, 3 * kMiB);
    const fs::path dir = tmpfs->path();
    const Lines expected = concat({
        {"phase: Writing", "info: Target filesystem: " + dir.string()},
        query_lines(dir, "0.02", "0.00", "0.02"),
        {"info: Space check:",
         "info: Required: 0.00 GB",
         "info: Available: 0.02 GB",
         "success: Sufficient space available!",
         "phase: Writing",
         "info: Total size to write: 0.00 GB",
         "info: Creating file 1: " + (dir / "testfile_1.dat").string(),
         "info: File size: 3.00 MB (0.00 GB)",
         "step: Writing...",
         "progress: 16/48 1.0 MB",
         "progress: 32/48 2.0 MB",
         "progress: 48/48 3.0 MB",
         "progress_done: Written: 3.0 MB",
         "info: Created in: 2.0 seconds (1.5 MB/s)",
         "global_progress: 50",
         "info: " + std::string(60, '='),
         "success: 1 file(s) created/partially written",
         "info: Total written: 0.00 GB",
         "info: Total time: 2.0 seconds",
         "info: Average speed: 1.6 MB/s"},
        query_lines(dir, "0.02", "0.00", "0.01"),
        {"info: Remaining space: 0.01 GB", "success: All files generated successfully"},
    });
    EXPECT_EQ(f.reporter.lines(), expected);
    EXPECT_EQ(block_numbers(*tmpfs / "testfile_1.dat"), consecutive(0, 48));
    EXPECT_FALSE(fs::exists(*tmpfs / "testfile_2.dat"));
}

// Just over one file: the second file continues the block numbers, and at its start the
// 30-second progress line appears because the clock moved on.
TEST(WritePhase, NumbersFilesAndBlocksAcrossTheFileBoundary) {
    // 1100 MiB leaves room for the 1025 MiB asked for, so the space check passes without force.
    // The mount reads as 1.15 GB in total, and after the first file 76 MiB remain, shown as 0.08
    // GB.
    MOUNT_OR_SKIP(tmpfs, 1100 * kMiB);
    Fixture f;
    f.settings.base = *tmpfs / "big.bin";
    f.reporter.on_progress_done = [&] { f.clock.advance(31); };

    auto written = f.run(kGiB + kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, kGiB + kMiB);
    const Lines lines = f.reporter.lines();
    const fs::path first = *tmpfs / "big_1.bin";
    const fs::path second = *tmpfs / "big_2.bin";
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
    const auto file2 = at("info: Creating file 2: " + second.string());
    ASSERT_NE(file2, lines.end());
    // A missing line would make find return the end, which is not before file2, so these
    // comparisons check that the line is there as well as its order.
    EXPECT_LT(at("info: Creating file 1: " + first.string()), file2);
    EXPECT_LT(at("info: File size: 1024.00 MB (1.07 GB)"), file2);
    EXPECT_LT(at("progress: 16384/16384 1024.0 MB"), file2);
    EXPECT_LT(at("progress_done: Written: 1024.0 MB"), file2);
    // The first file is 1024 of 1025 MiB, and 50 x 1024 / 1025 = 49.95 is cut to 49. The value 50
    // comes after the second file.
    EXPECT_LT(at("global_progress: 49"), file2);
    EXPECT_EQ(std::count_if(lines.begin(), file2, [](auto& l) { return l.starts_with("progress: "); }), 1024);
    // Seven lines: two that announce the file, four from the space query and one for progress. The
    // "0.1 GB remaining" is the free space of 0.08 GB rounded, not the 1 MiB still to be written,
    // which would show as 0.0.
    const Lines second_file(file2, file2 + 7);
    EXPECT_EQ(second_file,
              concat({{"info: Creating file 2: " + second.string(), "info: File size: 1.00 MB (0.00 GB)"},
                      query_lines(tmpfs->path(), "1.15", "1.07", "0.08"),
                      {"info: Progress: 1.1 GB written, 0.1 GB remaining"}}));
    EXPECT_THAT(lines, Contains("global_progress: 50"));
    EXPECT_EQ(lines.back(), "success: All files generated successfully");
    EXPECT_EQ(block_numbers(first), consecutive(0, kBlocksPerFile));
    EXPECT_EQ(block_numbers(second), consecutive(kBlocksPerFile, 16));
    EXPECT_FALSE(fs::exists(*tmpfs / "big_3.bin"));
}

// With force there is no check first; the second file meets the full disk, is removed, and the
// phase succeeds with the first file's bytes.
TEST(WritePhase, DiskFullInALaterFileKeepsTheCompletedFiles) {
    // Half a MiB is left after the first file, too little for the second file's single batch of 1
    // MiB. The position in the error, 1.0 MB, is the end of the batch that failed, not the amount
    // that fitted.
    MOUNT_OR_SKIP(tmpfs, kGiB + 512 * 1024);
    Fixture f;
    f.settings.base = *tmpfs / "testfile.dat";
    f.settings.force = true;

    auto written = f.run(kGiB + kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, kGiB);
    const Lines messages = f.reporter.messages();
    EXPECT_THAT(messages, Not(Contains("info: Space check:")));
    // The amount to be verified is printed without rounding: 1,073,741,824 bytes is 1.073741824
    // GB, exactly the first file.
    EXPECT_EQ(
        f.reporter.problems(),
        (Lines{"error: Disk full while writing! (at 1.0 MB)", "error: DISK FULL while writing file 2",
               "warning: Test incomplete - disk full or errors occurred. Will verify the 1.073741824 GB that "
               "were successfully written"}));
    EXPECT_THAT(messages, Contains("info: Written so far: 1.07 GB"));
    EXPECT_THAT(messages, Contains("success: 1 file(s) created/partially written"));
    EXPECT_EQ(block_numbers(*tmpfs / "testfile_1.dat"), consecutive(0, kBlocksPerFile));
    EXPECT_FALSE(fs::exists(*tmpfs / "testfile_2.dat"));
    // The removed second file must also be gone from the owned list, which is to name just the
    // files left on the disk.
    EXPECT_EQ(f.owned_paths(), (std::vector<fs::path>{*tmpfs / "testfile_1.dat"}));
}

// A full disk inside the first file keeps the whole blocks already written: they are data the
// device took, to be verified like the rest.
TEST(WritePhase, DiskFullInTheOnlyFileKeepsItsWholeBlocks) {
    // Two batches of 1 MiB fit and the third does not, so the error says 3.0 MB. The half MiB
    // still free when the third batch starts is not counted: the result is 2 MiB, or 32 blocks.
    MOUNT_OR_SKIP(tmpfs, 2 * kMiB + 512 * 1024);
    Fixture f;
    f.settings.base = *tmpfs / "t.dat";
    f.settings.force = true;

    auto written = f.run(4 * kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, 2 * kMiB);
    // The call succeeds even though the disk is full, so this field is how a caller learns of it.
    EXPECT_TRUE(f.outcome->disk_full);
    const fs::path dir = tmpfs->path();
    // Force leaves out the first query and the space check, so the two "Writing" phases are
    // separated by just the target line. The clock never moves here, and zero seconds give a speed
    // of 0.0.
    const Lines expected = concat({
        {"phase: Writing", "info: Target filesystem: " + dir.string(), "phase: Writing",
         "info: Total size to write: 0.00 GB", "info: Creating file 1: " + (dir / "t_1.dat").string(),
         "info: File size: 4.00 MB (0.00 GB)", "step: Writing...",
         "error: Disk full while writing! (at 3.0 MB)", "error: DISK FULL while writing file 1",
         "info: Written so far: 0.00 GB", "info: " + std::string(60, '='),
         "success: 1 file(s) created/partially written", "info: Total written: 0.00 GB",
         "info: Total time: 0.0 seconds", "info: Average speed: 0.0 MB/s"},
        query_lines(dir, "0.00", "0.00", "0.00"),
        {"info: Remaining space: 0.00 GB",
         "warning: Test incomplete - disk full or errors occurred. Will verify the 0.002097152 GB that were "
         "successfully written"},
    });
    EXPECT_EQ(f.reporter.messages(), expected);
    EXPECT_EQ(block_numbers(dir / "t_1.dat"), consecutive(0, 32));
    // Shows that nothing was left behind the last counted block; block_numbers alone would not
    // notice a partial tail.
    EXPECT_EQ(fs::file_size(dir / "t_1.dat"), 2 * kMiB);
    EXPECT_EQ(f.owned_paths(), (std::vector<fs::path>{dir / "t_1.dat"}));
}

// 1,073,741,824 bytes are needed and 104,857,600 are free, which leaves 968,884,224 missing, shown
// as 0.97 GB. The refusal comes before a file is created, so the mount is still empty.
TEST(WritePhase, RefusesASizeLargerThanTheFreeSpaceWithoutForce) {
    MOUNT_OR_SKIP(tmpfs, 100 * kMiB);
    Fixture f;
    f.settings.base = *tmpfs / "testfile.dat";

    auto written = f.run(kGiB);

    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::StorageFull);
    const fs::path dir = tmpfs->path();
    EXPECT_EQ(f.reporter.lines(),
              concat({{"phase: Writing", "info: Target filesystem: " + dir.string()},
                      query_lines(dir, "0.10", "0.00", "0.10"),
                      {"info: Space check:", "info: Required: 1.07 GB", "info: Available: 0.10 GB",
                       "error: Insufficient space! Missing: 0.97 GB"}}));
    EXPECT_TRUE(fs::is_empty(dir));
}

// 10,498,048 bytes free; 97.3 % of them is 10,214,600, of which 155 whole blocks are written.
TEST(WritePhase, MaxFillsTheMarginInWholeBlocksWithoutAFalseShortFile) {
    MOUNT_OR_SKIP(tmpfs, 10 * kMiB + 3 * 4096);
    Fixture f;
    f.settings.base = *tmpfs / "max.dat";
    // The value is the share to use, not the share to keep free: 97.3 leaves 2.7 % in reserve.
    f.settings.safety_margin = 97.3;

    auto written = f.run(RunSize::max());

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    // 10,214,600 / 65,536 is 155.86, rounded down to 155 blocks or 10,158,080 bytes. The planned
    // size is already this whole number, so the phase doesn't take the missing fraction for a
    // short file.
    EXPECT_EQ(*written, 155 * kBlockSize);
    const Lines messages = f.reporter.messages();
    // The first message rounds the percentage to 97, while the MAX line gives it as set. The
    // margin is 100 - 97.3 in double precision and printed in full, hence the long run of digits.
    EXPECT_THAT(messages, Contains("info: Safe available (97%): 0.01 GB"));
    EXPECT_THAT(messages, Contains("info: MAX mode: using 97.3% of available space (0.01 GB)"));
    EXPECT_THAT(messages,
                Contains("info: Safety margin: 2.700000000000003% reserved for filesystem overhead"));
    EXPECT_THAT(messages, Contains("info: File size: 9.69 MB (0.01 GB)"));
    EXPECT_THAT(messages, Contains("progress_done: Written: 9.7 MB"));
    EXPECT_EQ(f.reporter.problems(), Lines{});
    EXPECT_EQ(messages.back(), "success: All files generated successfully");
    EXPECT_EQ(block_numbers(*tmpfs / "max_1.dat"), consecutive(0, 155));
}

// 4,096 bytes is less than a block of 65,536, so there is no whole block to write and no file is
// begun. That counts as success with 0 bytes, and the summary is still printed.
TEST(WritePhase, ASizeBelowOneBlockWritesNothing) {
    TempDir dir;
    Fixture f;
    f.settings.base = dir / "testfile.dat";

    auto written = f.run(4096);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, 0u);
    const Lines messages = f.reporter.messages();
    EXPECT_THAT(messages, Contains("info: Required: 0.00 GB"));
    EXPECT_THAT(messages, Contains("info: Total size to write: 0.00 GB"));
    EXPECT_THAT(messages, Not(Contains(::testing::StartsWith("info: Creating file"))));
    EXPECT_THAT(messages, Contains("success: 0 file(s) created/partially written"));
    EXPECT_EQ(messages.back(), "success: All files generated successfully");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WritePhase, AnInterruptionMidFileKeepsTheShortFile) {
    MOUNT_OR_SKIP(tmpfs, 16 * kMiB);
    Fixture f;
    f.settings.base = *tmpfs / "testfile.dat";
    f.reporter.on_progress = [&] {
        // The second progress call comes at 2 MiB, and the flag is noticed before the next batch.
        // The file therefore stops at 32 of its 128 blocks.
        if (f.reporter.progress_calls == 2) f.interrupt.request_stop();
    };

    auto written = f.run(8 * kMiB);

    // An interruption is not an error: the short file is kept and counted, and the caller gets the
    // bytes that can be verified.
    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, 2 * kMiB);
    const Lines lines = f.reporter.lines();
    const auto stop = std::find(lines.begin(), lines.end(), "progress: 32/128 2.0 MB");
    ASSERT_NE(stop, lines.end());
    EXPECT_EQ(Lines(stop + 1, stop + 6),
              (Lines{"warning: Operation interrupted by user.", "info: Created in: 0.0 seconds (0.0 MB/s)",
                     "info: " + std::string(60, '='), "success: 1 file(s) created/partially written",
                     "info: Total written: 0.00 GB"}));
    // Two different warnings are expected, one when the flag is noticed and one at the end in
    // place of the success line.
    EXPECT_EQ(f.reporter.problems(), (Lines{"warning: Operation interrupted by user.",
                                            "warning: Operation interrupted - test may be incomplete"}));
    EXPECT_EQ(block_numbers(*tmpfs / "testfile_1.dat"), consecutive(0, 32));
}

// The whole size has been written when the flag goes up, yet the run still ends with the warning
// that it may be incomplete. The file's own time line comes before the interruption is reported,
// since the file was finished normally.
TEST(WritePhase, AnInterruptionAfterACompleteFileEndsTheLoop) {
    TempDir dir;
    Fixture f;
    f.settings.base = dir / "testfile.dat";
    f.reporter.on_progress_done = [&] { f.interrupt.request_stop(); };

    auto written = f.run(kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, kMiB);
    const Lines lines = f.reporter.lines();
    const auto done = std::find(lines.begin(), lines.end(), "progress_done: Written: 1.0 MB");
    ASSERT_NE(done, lines.end());
    EXPECT_EQ(Lines(done + 1, done + 4),
              (Lines{"info: Created in: 0.0 seconds (0.0 MB/s)", "warning: Operation interrupted by user.",
                     "info: " + std::string(60, '=')}));
    EXPECT_EQ(lines.back(), "warning: Operation interrupted - test may be incomplete");
    EXPECT_EQ(block_numbers(dir / "testfile_1.dat"), consecutive(0, 16));
}

TEST(WritePhase, NeverTruncatesANumberedFileThatIsNotATestFile) {
    TempDir dir;
    Fixture f;
    f.settings.base = dir / "testfile.dat";
    const fs::path users = dir / "testfile_1.dat";
    // Longer than one block of 65,536 bytes, so the file can't be turned down just for being too
    // short; its content has to decide.
    write_bytes(users, 100'000, 'u');

    auto written = f.run(kMiB);

    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), users.string() + ": not a test file");
    const Lines messages = f.reporter.messages();
    EXPECT_EQ(messages.back(), "error: Failed to create file: " + users.string() + ": not a test file");
    // Without force the phase ends at the first file it can't create, and the ruled line that
    // opens the summary is not printed.
    EXPECT_THAT(messages, Not(Contains("info: " + std::string(60, '='))));
    EXPECT_EQ(fs::file_size(users), 100'000u);
    std::ifstream in(users, std::ios::binary);
    EXPECT_EQ(in.get(), 'u');
}

// With force each failed attempt takes its file's share of the size but keeps the name, so the
// user's file is met again and the attempts end when the size is used up.
TEST(WritePhase, ForceRetriesTheSameNameUntilTheSizeIsUsedUp) {
    TempDir dir;
    Fixture f;
    f.settings.base = dir / "testfile.dat";
    f.settings.force = true;
    const fs::path users = dir / "testfile_1.dat";
    write_bytes(users, 10, 'u');

    // The size splits into shares of 1024 MiB and 1 MiB, which gives exactly two attempts at the
    // same name.
    auto written = f.run(kGiB + kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, 0u);
    const Lines messages = f.reporter.messages();
    const std::string failed = "error: Failed to create file: " + users.string() + ": not a test file";
    const Lines attempt = {"info: Creating file 1: " + users.string(),
                           "info: File size: 1024.00 MB (1.07 GB)",
                           "step: Writing...",
                           failed,
                           "warning: Force flag set, skipping this file",
                           "info: Creating file 1: " + users.string(),
                           "info: File size: 1.00 MB (0.00 GB)",
                           "step: Writing...",
                           failed,
                           "warning: Force flag set, skipping this file",
                           "info: " + std::string(60, '='),
                           "success: 0 file(s) created/partially written"};
    const auto start = std::find(messages.begin(), messages.end(), attempt.front());
    ASSERT_NE(start, messages.end());
    EXPECT_EQ(Lines(start, start + static_cast<std::ptrdiff_t>(attempt.size())), attempt);
    EXPECT_THAT(messages.back(), ::testing::StartsWith("warning: Test incomplete"));
    EXPECT_EQ(fs::file_size(users), 10u);
    // Moving on to _2 would leave the set without a first file of its own, and verification takes
    // numbered files in sequence up to the first gap.
    EXPECT_FALSE(fs::exists(dir / "testfile_2.dat"));
    EXPECT_EQ(f.outcome->failed_files, 2u);
    EXPECT_TRUE(f.owned.empty());
}

TEST(WritePhase, ForceReadsTheStopFlagBeforeTheNextAttempt) {
    TempDir dir;
    Fixture f;
    f.settings.base = dir / "testfile.dat";
    f.settings.force = true;
    write_bytes(dir / "testfile_1.dat", 10, 'u');
    // The warning that a file is being skipped raises the flag, so the stop falls between two
    // attempts. The error line before it does not trigger this hook. The same size without a stop
    // gives two attempts; here just one is made.
    f.reporter.on_warning = [&] { f.interrupt.request_stop(); };

    auto written = f.run(kGiB + kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    const Lines messages = f.reporter.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](auto& l) { return l.starts_with("info: Creating file"); }),
              1);
    EXPECT_EQ(
        f.reporter.problems(),
        (Lines{"error: Failed to create file: " + (dir / "testfile_1.dat").string() + ": not a test file",
               "warning: Force flag set, skipping this file", "warning: Operation interrupted by user.",
               "warning: Operation interrupted - test may be incomplete"}));
}

// MAX with force and an unreadable free space assumes 10 GiB; every file then fails to be
// created (its directory does not exist), and the attempts stop once the 10 GiB are used up.
TEST(WritePhase, ForceWithUnknownSpaceAssumesTenGigabytesAndBoundsTheAttempts) {
    // 10 GiB is 10,737,418,240 bytes, shown as 10.74 GB, and makes ten shares of 1 GiB. Each
    // failed attempt uses up one share, so ten failures end the loop.
    TempDir dir;
    Fixture f;
    f.settings.base = dir / "gone" / "t.dat";
    f.settings.force = true;

    auto written = f.run(RunSize::max());

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, 0u);
    const Lines messages = f.reporter.messages();
    EXPECT_THAT(messages, Contains("warning: Could not determine available space, using 10GB as default"));
    EXPECT_THAT(messages, Contains("info: Total size to write: 10.74 GB"));
    const auto count = [&](const std::string& line) {
        return std::count(messages.begin(), messages.end(), line);
    };
    EXPECT_EQ(count("info: Creating file 1: " + (dir / "gone" / "t_1.dat").string()), 10);
    EXPECT_EQ(count("error: Failed to create file: No such file or directory"), 10);
    EXPECT_EQ(count("warning: Force flag set, skipping this file"), 10);
    // The missing directory is not created on the way, neither by the space query nor by the
    // attempts to create a file.
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

// The directory under test disappears (renamed) while its file is being written: each check
// warns and the writing goes on.
TEST(WritePhase, KeepsWritingWhenTheSpaceCheckFails) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    Fixture f;
    f.settings.base = dir / "sub" / "t.dat";
    f.reporter.on_progress = [&] {
        // Renaming the directory leaves the open file usable, so its writes succeed while a query
        // of the old path fails. The clock moves by 10 seconds with each batch, which makes a
        // check due before the second and the third.
        if (f.reporter.progress_calls == 1) fs::rename(dir / "sub", dir / "moved");
        f.clock.advance(10);
    };

    auto written = f.run(3 * kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, 3 * kMiB);
    const std::string failed = "statvfs failed: " + (dir / "sub").string() + ": No such file or directory";
    // The two checks inside the file give two warnings each, one from the query and one from the
    // writer. The fifth line comes from the query in the closing summary, which therefore has no
    // remaining space to print.
    EXPECT_EQ(
        f.reporter.problems(),
        (Lines{"warning: " + failed, "warning: Could not check disk space: " + failed, "warning: " + failed,
               "warning: Could not check disk space: " + failed, "warning: " + failed}));
    const Lines messages = f.reporter.messages();
    EXPECT_THAT(messages, Not(Contains(::testing::StartsWith("info: Remaining space:"))));
    EXPECT_EQ(messages.back(), "success: All files generated successfully");
    EXPECT_EQ(block_numbers(dir / "moved" / "t_1.dat"), consecutive(0, 48));
}

// Only an earlier run's test file may be taken over, checked on the opened file itself: an empty
// file, a second name of a test file and a link at a numbered name are somebody else's.
TEST(WritePhase, TakesOverOnlyATestFileWithASingleName) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        // True when the phase may overwrite the file, false when it has to refuse and leave it
        // untouched.
        bool taken;
    };
    const Case cases[] = {
        {"an earlier run's test file", [](const fs::path& p) { testing::write_test_blocks(p, 5, 40); }, true},
        {"an empty file", [](const fs::path& p) { write_bytes(p, 0, 0); }, false},
        {"a test file with a second name",
         [&](const fs::path& p) {
             testing::write_test_blocks(p, 5, 40);
             // The second name shares the same data, so overwriting through the numbered name
             // would also destroy what is kept under the other.
             fs::create_hard_link(p, dir / "kept elsewhere.dat");
         },
         false},
        {"a link to a test file",
         [&](const fs::path& p) {
             testing::write_test_blocks(dir / "target.dat", 5, 40);
             fs::create_symlink(dir / "target.dat", p);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the directory so that no file of the previous case is in the way. Removing a
        // link takes away the link itself, not its target.
        for (auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        const fs::path numbered = dir / "testfile_1.dat";
        c.make(numbered);
        // symlink_status looks at the link itself, where file_size would follow it. For the link
        // case the expected size is written out: its target holds 40 blocks.
        const auto before = fs::symlink_status(numbered).type() == fs::file_type::symlink
                                ? 40 * kBlockSize
                                : fs::file_size(numbered);
        Fixture f;
        f.settings.base = dir / "testfile.dat";
        auto written = f.run(kMiB);
        if (c.taken) {
            ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
            // The old file held numbers 5 to 44 in 40 blocks. Reading back exactly 0 to 15 shows
            // that it was cut to nothing first and not just overwritten at the start.
            EXPECT_EQ(block_numbers(numbered), consecutive(0, 16));
            EXPECT_EQ(f.owned_paths(), (std::vector<fs::path>{numbered}));
            continue;
        }
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().message(), numbered.string() + ": not a test file");
        EXPECT_TRUE(f.owned.empty());
        EXPECT_EQ(fs::file_size(numbered), before);  // untouched (through the link: its target)
    }
}

// The first file's directory must lie on the filesystem that is measured: a mount point given
// as the base path puts its files beside the mount, and so does a link into another filesystem.
TEST(WritePhase, RefusesABasePathWhoseFilesWouldLandOnAnotherFilesystem) {
    MOUNT_OR_SKIP(tmpfs, 4 * kMiB);
    TempDir dir;
    const fs::path mount = tmpfs->path();
    write_bytes(mount / "testfile.dat", 0, 0);
    // The base path resolves to the mount, so that is the filesystem measured, but the numbered
    // files would be placed beside the link, in the temporary directory.
    fs::create_symlink(mount / "testfile.dat", dir / "link.dat");
    struct Case {
        fs::path base;
        fs::path files_dir;
        // Where the first numbered file would have landed outside the mount; it must not exist
        // after the refusal.
        fs::path stray_file;
    };
    const Case cases[] = {
        {mount, mount.parent_path(), mount.string() + "_1"},
        {dir / "link.dat", dir.path(), dir / "link_1.dat"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.settings.base = c.base;
        auto written = f.run(kMiB);
        ASSERT_FALSE(written.has_value()) << c.base;
        EXPECT_EQ(written.error().kind(), ErrorKind::Other);
        EXPECT_EQ(written.error().message(), "test files would be written to " + c.files_dir.string() +
                                                 ", which is not on the filesystem under test (" +
                                                 mount.string() + "); give a file path inside it, such as " +
                                                 (mount / "testfile.dat").string());
        // Refused before the space query, so no figures are printed for a filesystem the files
        // would not be on.
        EXPECT_EQ(f.reporter.lines(),
                  (Lines{"phase: Writing", "info: Target filesystem: " + mount.string()}));
        EXPECT_FALSE(fs::exists(c.stray_file));
    }
}

// Desktops mount a stick on a directory named after its label, which may hold a dot. That
// directory is the filesystem under test, not its parent.
TEST(WritePhase, TreatsAMountPointWithADotInItsNameAsTheFilesystemUnderTest) {
    // Mounts by hand instead of using the macro, because the name of the mount point matters here
    // and has to contain a dot.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const fs::path stick = dir / "USB.STICK";
    fs::create_directory(stick);
    ASSERT_EQ(::mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=8388608"), 0) << std::strerror(errno);
    // Declared after dir and so destroyed before it: the mount is gone by the time the temporary
    // directory is cleaned up, also when an assertion ends the test early. MNT_DETACH takes it out
    // of the tree even if something still has it open.
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{stick};

    Fixture inside;
    inside.settings.base = stick / "testfile.dat";
    auto written = inside.run(kMiB);
    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    const Lines lines = inside.reporter.lines();
    ASSERT_GE(lines.size(), 6u);
    // 0.01 GB is the 8 MiB of the mount. The figures and the target line show that the mount
    // itself was measured and not the directory around it.
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6),
              concat({{"phase: Writing", "info: Target filesystem: " + stick.string()},
                      query_lines(stick, "0.01", "0.00", "0.01")}));
    EXPECT_EQ(block_numbers(stick / "testfile_1.dat"), consecutive(0, 16));

    // The mount point itself as the base is still refused, as its numbered file would go into the
    // parent directory.
    Fixture base;
    base.settings.base = stick;
    auto refused = base.run(kMiB);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "test files would be written to " + dir.path().string() +
                                             ", which is not on the filesystem under test (" +
                                             stick.string() + "); give a file path inside it, such as " +
                                             (stick / "testfile.dat").string());
}

TEST(WritePhase, ReportsACreateFailureOnAReadOnlyFilesystem) {
    std::string reason;
    // Calls mount directly because the read-only argument comes after the reason, and the macro
    // passes the reason last.
    auto tmpfs = Tmpfs::mount(4 * kMiB, reason, /*read_only=*/true);
    if (!tmpfs) GTEST_SKIP() << reason;
    Fixture f;
    f.settings.base = *tmpfs / "testfile.dat";

    auto written = f.run(kMiB);

    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::ReadOnlyFilesystem);
    const Lines messages = f.reporter.messages();
    // The 4 MiB mount has room for 1 MiB, so the space check passes and the failure shows up when
    // the file is created. Nothing follows the error, since the run stops there without force.
    EXPECT_EQ(Lines(messages.end() - 2, messages.end()),
              (Lines{"step: Writing...", "error: Failed to create file: Read-only file system"}));
}

TEST(WritePhase, FailsWithTheQueryErrorWhenTheSpaceIsUnknown) {
    TempDir dir;
    const fs::path missing = dir / "gone" / "deeper";
    struct Case {
        RunSize size;
        // The warnings expected for this size. MAX needs the free space to work out its size and
        // reports the failed query once; a fixed size adds a second warning from the space check.
        // Both return the same error.
        Lines tail;
    };
    const std::string failed = "statvfs failed: " + missing.string() + ": No such file or directory";
    const Case cases[] = {
        {RunSize::max(), {"warning: " + failed}},
        {RunSize(kMiB), {"warning: " + failed, "warning: Could not check available space: " + failed}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.settings.base = missing;
        auto written = f.run(c.size);
        // Names the failing case by its size; a MAX size has no byte count and shows as 0.
        ASSERT_FALSE(written.has_value()) << c.size.bytes().value_or(0);
        EXPECT_EQ(written.error().message(), failed);
        EXPECT_EQ(f.reporter.problems(), c.tail) << c.size.bytes().value_or(0);
        EXPECT_FALSE(fs::exists(dir / "gone"));  // measuring creates nothing
    }
}

// The files go to the device as they are written and leave the page cache: a run writing
// gigabytes must not push the user's own data out of it, and its data must reach the device.
TEST(WritePhase, WrittenFilesReachTheDeviceAndLeaveThePageCache) {
    // Uses an ordinary directory because the pages of a tmpfs file live in the page cache
    // themselves and could not leave it.
    TempDir dir;
    Fixture f;
    f.settings.base = dir / "testfile.dat";

    auto written = f.run(20 * kMiB);  // two whole windows of 8 MiB and a part

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    const fs::path file = dir / "testfile_1.dat";
    // Has to come before the blocks are read back, because reading brings the pages into the cache
    // again.
    EXPECT_EQ(testing::resident_pages(file), 0u);
    EXPECT_EQ(block_numbers(file), consecutive(0, 320));
}

// The number goes between the stem and the extension, and the rest of the path, with its spaces
// and multi-byte letters, must come through unchanged both on disk and in the message.
TEST(WritePhase, HandlesSpacesAndNonAsciiInNames) {
    TempDir dir;
    fs::create_directory(dir / "my files");
    Fixture f;
    f.settings.base = dir / "my files" / "tëst file.dat";

    auto written = f.run(kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    const fs::path expected = dir / "my files" / "tëst file_1.dat";
    EXPECT_THAT(f.reporter.messages(), Contains("info: Creating file 1: " + expected.string()));
    EXPECT_EQ(block_numbers(expected), consecutive(0, 16));
}

// The clock moves 10 s per batch, so the space is checked before every batch after the first;
// it warns below 6.25 MiB and ends the file as full below 640 KiB, before the disk refuses.
TEST(WritePhase, ChecksTheSpaceEveryTenSecondsInsideAFile) {
    // Each batch takes 1 MiB of the 3.5 available, so the checks before batches 2, 3 and 4 find
    // 2.5, 1.5 and 0.5 MiB. The first two only warn; at 0.5 MiB, which is 512 KiB, the fourth
    // batch is not started.
    MOUNT_OR_SKIP(tmpfs, 3 * kMiB + 512 * 1024);
    Fixture f;
    f.settings.base = *tmpfs / "testfile.dat";
    f.settings.force = true;
    f.reporter.on_progress = [&] { f.clock.advance(10); };

    auto written = f.run(8 * kMiB);

    ASSERT_TRUE(written.has_value()) << written.error().diagnostic();
    EXPECT_EQ(*written, 3 * kMiB);
    EXPECT_EQ(
        f.reporter.problems(),
        (Lines{"warning: Very low disk space! (2.5 MB remaining)",
               "warning: Very low disk space! (1.5 MB remaining)",
               "warning: Very low disk space! (0.5 MB remaining)", "error: DISK FULL while writing file 1",
               "warning: Test incomplete - disk full or errors occurred. Will verify the 0.003145728 GB that "
               "were successfully written"}));
    const Lines lines = f.reporter.lines();
    const auto second = std::find(lines.begin(), lines.end(), "progress: 16/128 1.0 MB");
    ASSERT_NE(second, lines.end());
    // The check reports its four query lines first and then the warning, all between the first and
    // the second batch.
    EXPECT_EQ(Lines(second + 1, second + 6), concat({query_lines(tmpfs->path(), "0.00", "0.00", "0.00"),
                                                     {"warning: Very low disk space! (2.5 MB remaining)"}}));
    EXPECT_EQ(block_numbers(*tmpfs / "testfile_1.dat"), consecutive(0, 48));
}

}  // namespace
}  // namespace brindlecap
