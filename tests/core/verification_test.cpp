/*
 * Runs verify_test_files over small sets of numbered files built in a temporary directory, then
 * checks the returned counts or error together with the text sent to the reporter. A set is shaped
 * by choosing block numbers, keys and fill bytes, so that the expected unique, duplicate, foreign,
 * damaged, stale and unreadable counts can be worked out by hand. The pause is injected as a
 * function that only notes its length, which keeps the tests fast. Where a file or the stop flag
 * has to change in the middle of a pass, a reporter with a hook does it: the lines reported by the
 * pass serve as the points in time at which a test can act.
 */
#include "core/verification.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "core/block_format.hpp"
#include "core/verdict_lines.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::RecordingReporter;
using testing::TempDir;
using testing::write_bytes;
using testing::write_numbered_blocks;
using testing::write_test_blocks;
using Lines = std::vector<std::string>;

// Returns the flag by value, already raised when set is true. A test that raises it later keeps it
// in a variable, so that its hook and the pass work on the same flag.
StopFlag make_flag(bool set = false) {
    StopFlag flag;
    if (set) flag.request_stop();
    return flag;
}

// Records the pauses instead of sleeping them.
struct PauseLog {
    // Kept in call order, so a test can check both how many pauses were asked for and how long
    // they were.
    std::vector<std::chrono::milliseconds> pauses;
    // The returned function holds a pointer to this object, so the PauseLog must stay in place and
    // outlive the call it is passed to. That is why the tests give it a name instead of passing a
    // temporary.
    SleepFn fn() {
        return [this](std::chrono::milliseconds d) { pauses.push_back(d); };
    }
};

// A recording reporter that lets a test act on the device at a chosen moment of the pass.
class HookedReporter final : public Reporter {
  public:
    // Starts as a function that does nothing, because fire() calls it without a check and calling
    // an empty std::function would throw.
    std::function<void(const std::string& line)> hook = [](const std::string&) {};
    RecordingReporter record;

    // In this and the other overrides the comma operator fixes the order: the call is recorded
    // first and the hook runs second. The other way round, fire() would hand over the line of the
    // previous call, and on the first call there would be no line to take.
    void info(std::string_view t) override { record.info(t), fire(); }
    void warning(std::string_view t) override { record.warning(t), fire(); }
    void error(std::string_view t) override { record.error(t), fire(); }
    void success(std::string_view t) override { record.success(t), fire(); }
    void progress(std::uint64_t c, std::uint64_t n, std::string_view t) override {
        record.progress(c, n, t), fire();
    }
    void progress_done(std::string_view t) override { record.progress_done(t), fire(); }
    void step(std::string_view t) override { record.step(t), fire(); }
    void phase(Phase p) override { record.phase(p), fire(); }
    void global_progress(std::uint8_t p) override { record.global_progress(p), fire(); }

  private:
    // The line just recorded is the last one, so the hook can tell by its text which moment has
    // come. It runs inside the reporter call, before control returns to the pass, so whatever it
    // changes is in effect when the pass takes its next step.
    void fire() { hook(record.lines().back()); }
};

// Opens in append mode, so blocks already in the file stay as they are. The count is in bytes:
// kBlockSize adds one whole block, while 100 leaves a tail too short to be a block.
void append_bytes(const fs::path& file, std::uint64_t count, char fill) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    const std::string bytes(count, fill);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Has the blocks written to a side file, testfile_1.dat.piece for testfile_1.dat, and copies its
// bytes to the end of the target. The numbers need not match the positions where the blocks land,
// which is how duplicates and out-of-range numbers are made.
void append_numbered_blocks(const fs::path& file, const std::vector<std::uint64_t>& numbers) {
    const fs::path piece = fs::path(file) += ".piece";
    write_numbered_blocks(piece, numbers);
    {
        std::ifstream in(piece, std::ios::binary);
        // The output stream is a temporary, so it is flushed and closed at the end of this
        // statement; a pass already under way then sees the full new length.
        std::ofstream(file, std::ios::binary | std::ios::app) << in.rdbuf();
    }
    fs::remove(piece);  // closed first: Windows deletes no open file
}

// Compares whole lines, not prefixes, so the expected text has to be complete.
std::size_t count_of(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Global progress is 50 plus the truncated share of the other 50, counted over the whole set: 1 of
// 3 blocks gives 50 + 16 = 66, 2 of 3 gives 50 + 33 = 83, and 3 of 3 gives 100. The unique count
// also runs on across files, so the first block of file 2 already shows 3. The per-file progress
// line comes at the first block but not at the second, while global progress comes at both.
TEST(Verification, GenuineSetGivesTheWholeTranscript) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    const auto f1 = (dir / "testfile_1.dat").string();
    const auto f2 = (dir / "testfile_2.dat").string();
    // The arguments are the first block number and the count: this file holds blocks 0 and 1, the
    // next one block 2. Together they cover 0 to 2 with no gap, which is what makes the set
    // genuine.
    write_test_blocks(f1, 0, 2);
    write_test_blocks(f2, 2, 1);
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(base, make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_THAT(
        rec.lines(),
        ElementsAre("info: Clearing disk cache for accurate verification...",
                    "info: Found 2 file(s) to verify", "phase: Verifying", "info: Verifying file 1/2: " + f1,
                    "info: Size: 0.1 MB (2 blocks)", "step: Reading...", "global_progress: 66",
                    "progress: 1/2 Unique: 1 | Dup: 0", "global_progress: 83",
                    "progress_done: Verified: 2 blocks", "info: Verifying file 2/2: " + f2,
                    "info: Size: 0.1 MB (1 blocks)", "step: Reading...", "global_progress: 100",
                    "progress: 1/1 Unique: 3 | Dup: 0", "progress_done: Verified: 1 blocks"));
    // One pause of half a second for the whole pass, not one for each file.
    EXPECT_THAT(pause.pauses, ElementsAre(std::chrono::milliseconds(500)));
    EXPECT_EQ(stats->total_blocks, 3u);
    EXPECT_EQ(stats->unique_blocks, 3u);
    EXPECT_EQ(stats->duplicate_blocks, 0u);
    EXPECT_EQ(stats->foreign_blocks, 0u);
    EXPECT_FALSE(stats->first_duplicate_at.has_value());
    EXPECT_EQ(stats->fraud_level, FraudLevel::Genuine);
}

// Files 1 to 3 are found, number 4 is missing, and so file 5 is not part of the set although it
// exists. File 2 counts as found but holds no whole block, so it is announced and then skipped.
// The total is 1 + 0 + 3 = 4 blocks, and the 100-byte tail of file 3 adds neither a block nor a
// foreign count.
TEST(Verification, FindsFilesUpToTheFirstGapAndSkipsShortOnesWithoutReadingTails) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    write_test_blocks(dir / "testfile_1.dat", 0, 1);
    write_test_blocks(dir / "testfile_2.dat", 0, 1);
    fs::resize_file(dir / "testfile_2.dat", kBlockSize - 1);  // 65,535 bytes
    write_test_blocks(dir / "testfile_3.dat", 1, 3);
    append_bytes(dir / "testfile_3.dat", 100, '\x5a');  // 3 blocks and a 100-byte tail
    write_test_blocks(dir / "testfile_5.dat", 4, 1);    // beyond the gap
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(base, make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    // messages() leaves out the progress and global_progress lines but keeps progress_done, so the
    // expected list shows the course of the pass without its counters.
    EXPECT_THAT(
        rec.messages(),
        ElementsAre(
            "info: Clearing disk cache for accurate verification...", "info: Found 3 file(s) to verify",
            "phase: Verifying", "info: Verifying file 1/3: " + (dir / "testfile_1.dat").string(),
            "info: Size: 0.1 MB (1 blocks)", "step: Reading...", "progress_done: Verified: 1 blocks",
            "info: Verifying file 2/3: " + (dir / "testfile_2.dat").string(), "warning: Empty file, skipping",
            "info: Verifying file 3/3: " + (dir / "testfile_3.dat").string(), "info: Size: 0.2 MB (3 blocks)",
            "step: Reading...", "progress_done: Verified: 3 blocks"));
    EXPECT_EQ(stats->total_blocks, 4u);
    EXPECT_EQ(stats->unique_blocks, 4u);
    EXPECT_EQ(stats->fraud_level, FraudLevel::Genuine);
}

TEST(Verification, APassThatSkipsEveryFileSucceedsWithNothingRead) {
    TempDir dir;
    write_bytes(dir / "testfile_1.dat", kBlockSize - 1, 'x');
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_EQ(stats->total_blocks, 0u);
    // With no block read the level is TotalFraud although the call succeeds, so code that shows
    // the level has to look at total_blocks as well.
    EXPECT_EQ(stats->fraud_level, FraudLevel::TotalFraud);
    EXPECT_EQ(rec.lines().back(), "warning: Empty file, skipping");  // no global progress: nothing expected
}

// The second file repeats numbers 0 to 199, so all its 200 blocks are duplicates, yet the loop is
// reported once, at the first of them. "First written at" is position 0, and "Duplicated at" is
// position 200, that is 13,107,200 bytes or 0.01 GB. The sizes in MB are binary: 200 blocks of 64
// KiB make 12.5.
TEST(Verification, ACopiedFileShowsTheLoopOnceAtItsFirstBlock) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    constexpr std::uint64_t kBlocks = 200;  // 200 x 65,536 bytes = 0.0131 GB
    write_test_blocks(dir / "testfile_1.dat", 0, kBlocks);
    fs::copy_file(dir / "testfile_1.dat", dir / "testfile_2.dat");
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(base, make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    const auto f2 = (dir / "testfile_2.dat").string();
    EXPECT_THAT(rec.messages(), ElementsAreArray(Lines{
                                    "info: Clearing disk cache for accurate verification...",
                                    "info: Found 2 file(s) to verify",
                                    "phase: Verifying",
                                    "info: Verifying file 1/2: " + (dir / "testfile_1.dat").string(),
                                    "info: Size: 12.5 MB (200 blocks)",
                                    "step: Reading...",
                                    "progress_done: Verified: 200 blocks",
                                    "info: Verifying file 2/2: " + f2,
                                    "info: Size: 12.5 MB (200 blocks)",
                                    "step: Reading...",
                                    "warning: LOOP DETECTED!",
                                    "warning: Block #0 duplicated",
                                    "warning: First written at: 0.00 GB",
                                    "warning: Duplicated at: 0.01 GB",
                                    "progress_done: Verified: 200 blocks",
                                }));
    Lines progress;
    for (const auto& line : rec.lines()) {
        // The prefix with its colon and space leaves out both "progress_done: " and
        // "global_progress: " lines.
        if (line.starts_with("progress: ")) progress.push_back(line);
    }
    // The line appears at blocks 1 and 129 of each file, 128 blocks apart. The block position
    // starts again with file 2, but the unique and duplicate counts carry on.
    EXPECT_THAT(
        progress,
        ElementsAre("progress: 1/200 Unique: 1 | Dup: 0", "progress: 129/200 Unique: 129 | Dup: 0",
                    "progress: 1/200 Unique: 200 | Dup: 1", "progress: 129/200 Unique: 200 | Dup: 129"));
    EXPECT_EQ(stats->total_blocks, 400u);
    EXPECT_EQ(stats->unique_blocks, 200u);
    EXPECT_EQ(stats->duplicate_blocks, 200u);
    // This is the position in the whole set, counted from 0, and not the number stored in the
    // block: block #0 came back at position 200.
    EXPECT_EQ(stats->first_duplicate_at, kBlocks);
    EXPECT_TRUE(is_fraud(stats->fraud_level));
}

// The file ends up with 8 blocks, so valid numbers run from 0 to 7. Positions 0 and 1 are good,
// positions 2 to 6 (zeros, ones, two numbers out of range, zeros) are foreign, and position 7
// repeats block 1. That gives 2 unique, 5 foreign and 1 duplicate, which add up to 8.
TEST(Verification, BlocksOfZerosOnesAndJunkAreForeignAndNeverSurvive) {
    TempDir dir;
    const fs::path file = dir / "testfile_1.dat";
    write_test_blocks(file, 0, 2);
    append_bytes(file, kBlockSize, '\0');
    append_bytes(file, kBlockSize, '\xff');
    append_numbered_blocks(file, {123456789, 8});  // 8 is the expected count: just out of range
    append_bytes(file, kBlockSize, '\0');          // zeros again: still no loop, nothing was stored
    append_numbered_blocks(file, {1});             // a surviving number read twice: the loop
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    const auto lines = rec.lines();
    EXPECT_EQ(count_of(lines, "warning: LOOP DETECTED!"), 1u);
    EXPECT_FALSE(rec.has("warning: Block #" + std::to_string(kTagMask) + " duplicated"));
    EXPECT_TRUE(rec.has("warning: Block #1 duplicated"));
    EXPECT_EQ(stats->total_blocks, 8u);
    EXPECT_EQ(stats->unique_blocks, 2u);
    EXPECT_EQ(stats->duplicate_blocks, 1u);  // the second block 1
    EXPECT_EQ(stats->foreign_blocks, 5u);
    // The zeros met again at position 6 do not count as a repeat; the second block 1 at position 7
    // is the first duplicate.
    EXPECT_EQ(stats->first_duplicate_at, 7u);
    EXPECT_EQ(stats->first_foreign_at, 2u);
    EXPECT_TRUE(is_fraud(stats->fraud_level));
}

// A device that returns zeros past what it stores: no loop, however often the zeros repeat, and
// the report says from where the data was not stored.
TEST(Verification, ZerosPastTheRealCapacityAreNoLoop) {
    TempDir dir;
    const fs::path file = dir / "testfile_1.dat";
    write_test_blocks(file, 0, 100);
    append_bytes(file, 100 * kBlockSize, '\0');
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_FALSE(rec.has("warning: LOOP DETECTED!"));
    EXPECT_EQ(stats->duplicate_blocks, 0u);
    EXPECT_EQ(stats->foreign_blocks, 100u);
    EXPECT_FALSE(stats->first_duplicate_at.has_value());
    EXPECT_EQ(stats->first_foreign_at, 100u);
    // 100 of the 200 blocks survived, and half the data lost is rated ModerateFraud. The pattern
    // is judged separately and rests here on foreign blocks without any duplicates.
    EXPECT_EQ(stats->fraud_level, FraudLevel::ModerateFraud);
    EXPECT_EQ(stats->fraud_pattern, FraudPattern::DataNotStored);
}

// 50 + trunc(t), not trunc(50 + t): at block 116 of 200, t is 28.999999999999996 and the sum
// rounds up to 79 in floating point.
TEST(Verification, GlobalProgressAddsTheTruncatedShareToFifty) {
    TempDir dir;
    const fs::path file = dir / "testfile_1.dat";
    write_test_blocks(file, 0, 100);
    // The second half is junk on purpose: foreign blocks move the global progress on just as good
    // ones do, so 200 blocks still give 200 lines.
    append_bytes(file, 100 * kBlockSize, 'j');
    RecordingReporter rec;
    PauseLog pause;

    ASSERT_TRUE(verify_test_files(dir / "testfile.dat", make_flag(), rec, pause.fn()).has_value());

    Lines progress;
    for (const auto& line : rec.lines()) {
        if (line.starts_with("global_progress: ")) progress.push_back(line);
    }
    ASSERT_EQ(progress.size(), 200u);
    // Index i belongs to block i + 1. Block 115 gives 28.75 and block 117 gives 29.25, so the step
    // from 78 to 79 falls after block 116, whose exact share would be 29.
    EXPECT_EQ(progress[114], "global_progress: 78");  // block 115
    EXPECT_EQ(progress[115], "global_progress: 78");  // block 116
    EXPECT_EQ(progress[116], "global_progress: 79");  // block 117
    EXPECT_EQ(progress.back(), "global_progress: 100");
}

// Changes the lowest bit of one byte in place; opening for both input and output without
// truncation keeps the rest of the file. The offset must lie inside the file, because a failed
// read leaves the stream in an error state and nothing is written.
void flip_byte(const fs::path& file, std::uint64_t offset) {
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    io.seekg(static_cast<std::streamoff>(offset));
    const char byte = static_cast<char>(io.get() ^ 0x01);
    // Reading moved the position on by one byte, so without this seek the changed byte would land
    // on its neighbour. A file stream also needs a seek between a read and a write.
    io.seekp(static_cast<std::streamoff>(offset));
    io.put(byte);
}

// One bit changed inside a block, its number intact: the whole-block check sees it.
TEST(Verification, AFlippedBitInsideABlockMakesItDamaged) {
    TempDir dir;
    const fs::path file = dir / "testfile_1.dat";
    write_test_blocks(file, 0, 200);
    // Offset 40,000 is less than 65,536 and so stays inside the chosen block. For block 30 the
    // byte changed is 30 x 65,536 + 40,000 = 2,006,080.
    for (std::uint64_t block : {30, 31, 150}) flip_byte(file, block * kBlockSize + 40'000);
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_FALSE(rec.has("info: Content check skipped: these files carry no content key"));
    EXPECT_EQ(stats->damaged_blocks, 3u);
    // A damaged block is not counted as unique even though its number is right and appears once:
    // 200 - 3 = 197.
    EXPECT_EQ(stats->unique_blocks, 197u);
    EXPECT_EQ(stats->first_damaged_at, 30u);
    EXPECT_EQ(stats->fraud_level, FraudLevel::Suspicious);
    EXPECT_EQ(stats->fraud_pattern, FraudPattern::DataCorruption);
    // A second recorder keeps the verdict lines apart from the transcript of the pass. Block 30
    // starts at 1,966,080 bytes, which rounds to the 0.00 GB expected below.
    RecordingReporter report;
    print_verdict_lines(*stats, report);
    EXPECT_TRUE(report.has("info: Damaged blocks (right number, wrong content): 3"));
    EXPECT_TRUE(report.has("warning: DATA CORRUPTION - the device changed the content of 3 blocks"));
    EXPECT_TRUE(report.has("info: First damaged block at: 0.00 GB"));
}

// The set's key is the one most first blocks carry (on a tie, the first file's); a file of
// another run in its place is stale data, and so is a block of it intact under its own key.
TEST(Verification, BlocksOfAnEarlierTestAreNotSurvivors) {
    TempDir dir;
    write_test_blocks(dir / "testfile_1.dat", 0, 64, testing::kFixtureKey);
    write_test_blocks(dir / "testfile_2.dat", 64, 64, testing::kFixtureKey + 1);
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_EQ(stats->stale_blocks, 64u);
    EXPECT_EQ(stats->damaged_blocks, 0u);
    EXPECT_EQ(stats->unique_blocks, 64u);
    EXPECT_EQ(stats->fraud_level, FraudLevel::ModerateFraud);
    EXPECT_EQ(stats->fraud_pattern, FraudPattern::StaleData);
}

// Files of older versions carry random bytes after the tag: they verify by tag alone, as before.
TEST(Verification, FilesWithoutAKeyAreCheckedByTagAlone) {
    TempDir dir;
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t n = 0; n < 40; ++n) numbers.push_back(n);
    testing::write_unkeyed_blocks(dir / "testfile_1.dat", numbers);
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    const auto lines = rec.lines();
    const auto skipped = std::find(lines.begin(), lines.end(),
                                   "info: Content check skipped: these files carry no content key");
    // Stops the test here if the notice is missing, since the next check reads the line that
    // follows it.
    ASSERT_NE(skipped, lines.end());
    EXPECT_EQ(*(skipped + 1), "info: Verifying file 1/1: " + (dir / "testfile_1.dat").string());
    EXPECT_EQ(count_of(lines, "info: Content check skipped: these files carry no content key"), 1u);
    EXPECT_EQ(stats->unique_blocks, 40u);
    EXPECT_EQ(stats->damaged_blocks, 0u);
    EXPECT_EQ(stats->fraud_level, FraudLevel::Genuine);
}

TEST(Verification, JunkThatNeverRepeatsCountsAsForeignWithoutALoop) {
    TempDir dir;
    // Four blocks make 0 to 3 the valid range. 42 is a small, plausible number but still outside
    // it, so it is foreign like the two large ones.
    write_numbered_blocks(dir / "testfile_1.dat", {0, 1ULL << 39, 987654321, 42});
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_FALSE(rec.has("warning: LOOP DETECTED!"));
    EXPECT_EQ(stats->unique_blocks, 1u);
    EXPECT_EQ(stats->foreign_blocks, 3u);
    EXPECT_FALSE(stats->first_duplicate_at.has_value());
    EXPECT_TRUE(is_fraud(stats->fraud_level));
}

// The expected count is fixed at 1 when the files are found, while the file's size is read again
// when its turn comes, so 6 blocks are read. Without a limit the second block would already give
// 50 + 100 = 150.
TEST(Verification, GlobalProgressStopsAtOneHundredWhenAFileGrewAfterDiscovery) {
    TempDir dir;
    const fs::path file = dir / "testfile_1.dat";
    write_test_blocks(file, 0, 1);
    HookedReporter rep;
    rep.hook = [&](const std::string& line) {
        // This line comes after the files have been counted and before the first one is read,
        // which is the gap the test needs. The added blocks carry number 0, which is in range, so
        // they are read as ordinary duplicates.
        if (line == "phase: Verifying")
            append_numbered_blocks(file, {0, 0, 0, 0, 0});  // 6 blocks, 1 expected
    };
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rep, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_EQ(stats->total_blocks, 6u);
    Lines global;
    for (const auto& line : rep.record.lines()) {
        if (line.starts_with("global_progress: ")) global.push_back(line);
    }
    EXPECT_THAT(global, ElementsAre("global_progress: 100", "global_progress: 100", "global_progress: 100",
                                    "global_progress: 100", "global_progress: 100", "global_progress: 100"));
}

// The blocks past the new end are lost like blocks the device cannot read; the pass goes on.
TEST(Verification, AFileCutShortWhileBeingReadLosesItsLastBlocks) {
    TempDir dir;
    const fs::path file = dir / "testfile_1.dat";
    write_test_blocks(file, 0, 3);
    HookedReporter rep;
    rep.hook = [&](const std::string& line) {
        // The block count of 3 has been reported by now, so the pass still expects three blocks.
        // The file keeps 65,636 bytes: block 0 is whole, block 1 has 100 bytes left and block 2
        // has none.
        if (line == "step: Reading...") fs::resize_file(file, kBlockSize + 100);
    };
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rep, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_EQ(stats->unique_blocks, 1u);
    EXPECT_EQ(stats->unreadable_blocks, 2u);
    // An unreadable block counts as damaged too, so these two figures overlap and must not be
    // added together.
    EXPECT_EQ(stats->damaged_blocks, 2u);
    EXPECT_TRUE(rep.record.has("progress_done: Verified: 3 blocks"));
}

// The flag is read per block, not per file or before the search: the files are still found, the
// pause still takes place and the short first file is still skipped. The stop comes after
// "Reading..." of file 2 and before any progress line.
TEST(Verification, AnInterruptBeforeTheCallStopsBeforeTheFirstBlockOfTheFirstNonEmptyFile) {
    TempDir dir;
    const auto f1 = (dir / "testfile_1.dat").string();
    const auto f2 = (dir / "testfile_2.dat").string();
    write_bytes(f1, 10, 'x');
    write_test_blocks(f2, 0, 2);
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(true), rec, pause.fn());

    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error(), Error::make(ErrorKind::Interrupted, "Verification interrupted"));
    EXPECT_THAT(rec.lines(), ElementsAre("info: Clearing disk cache for accurate verification...",
                                         "info: Found 2 file(s) to verify", "phase: Verifying",
                                         "info: Verifying file 1/2: " + f1, "warning: Empty file, skipping",
                                         "info: Verifying file 2/2: " + f2, "info: Size: 0.1 MB (2 blocks)",
                                         "step: Reading...", "warning: Verification interrupted by user."));
    EXPECT_THAT(pause.pauses, ElementsAre(std::chrono::milliseconds(500)));
}

TEST(Verification, AnInterruptDuringThePassIsNoticedBeforeTheNextBlock) {
    TempDir dir;
    write_test_blocks(dir / "testfile_1.dat", 0, 2);
    write_test_blocks(dir / "testfile_2.dat", 2, 2);
    // Has to be a variable, because the hook raises it while the pass is running.
    auto flag = make_flag();
    HookedReporter rep;
    rep.hook = [&](const std::string& line) {
        // Raised at the end of file 1, so file 2 is still announced before the stop is noticed.
        // Both files hold 2 blocks and would end with the same line, so finding it once shows that
        // file 2 was not completed.
        if (line == "progress_done: Verified: 2 blocks") flag.request_stop();
    };
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", flag, rep, pause.fn());

    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().kind(), ErrorKind::Interrupted);
    const auto messages = rep.record.messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_THAT(Lines(messages.end() - 3, messages.end()),
                ElementsAre("info: Size: 0.1 MB (2 blocks)", "step: Reading...",
                            "warning: Verification interrupted by user."));
    EXPECT_EQ(count_of(rep.record.lines(), "progress_done: Verified: 2 blocks"), 1u);
}

// The base path's own file is looked at first and passed over with a warning when it is no test
// file. On its own that leaves nothing to verify, which is an error; with notes_1.txt beside it
// the set is just that one file. The user's text is read back at the end to show that neither call
// changed it.
TEST(Verification, AUsersFileAtTheBasePathIsIgnoredAndLeftAlone) {
    TempDir dir;
    const fs::path base = dir / "notes.txt";
    const std::string text = "shopping list\n";
    std::ofstream(base, std::ios::binary) << text;
    RecordingReporter rec;
    PauseLog pause;

    const auto alone = verify_test_files(base, make_flag(), rec, pause.fn());

    ASSERT_FALSE(alone.has_value());
    EXPECT_EQ(alone.error(), Error::make(ErrorKind::NotFound, "No test files found to verify"));
    EXPECT_THAT(rec.lines(), ElementsAre("info: Clearing disk cache for accurate verification...",
                                         "warning: Ignoring " + base.string() + ": not a test file"));

    write_test_blocks(dir / "notes_1.txt", 0, 1);
    // A fresh recorder, so that the first three messages checked below belong to the second call.
    RecordingReporter rec2;
    const auto with_set = verify_test_files(base, make_flag(), rec2, pause.fn());

    ASSERT_TRUE(with_set.has_value()) << with_set.error().diagnostic();
    EXPECT_EQ(with_set->total_blocks, 1u);
    const auto messages = rec2.messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_THAT(Lines(messages.begin(), messages.begin() + 3),
                ElementsAre("info: Clearing disk cache for accurate verification...",
                            "warning: Ignoring " + base.string() + ": not a test file",
                            "info: Found 1 file(s) to verify"));
    std::ifstream in(base, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// The unnumbered file takes part when it holds test blocks, and it comes before _1. Block 0 is in
// the base file and block 1 in the numbered one, so the order of reading matches the order of the
// numbers.
TEST(Verification, ABasePathThatIsATestFileIsVerifiedFirst) {
    TempDir dir;
    const fs::path base = dir / "testfile.dat";
    write_test_blocks(base, 0, 1);
    write_test_blocks(dir / "testfile_1.dat", 1, 1);
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(base, make_flag(), rec, pause.fn());

    ASSERT_TRUE(stats.has_value()) << stats.error().diagnostic();
    EXPECT_TRUE(rec.has("info: Verifying file 1/2: " + base.string()));
    EXPECT_EQ(stats->unique_blocks, 2u);
}

TEST(Verification, NoFileAtAllIsNotFound) {
    TempDir dir;
    RecordingReporter rec;
    PauseLog pause;

    const auto stats = verify_test_files(dir / "testfile.dat", make_flag(), rec, pause.fn());

    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error(), Error::make(ErrorKind::NotFound, "No test files found to verify"));
    // The error is returned but not reported as a line: no "Found" line, no phase and no error
    // text reach the reporter.
    EXPECT_THAT(rec.lines(), ElementsAre("info: Clearing disk cache for accurate verification..."));
}

}  // namespace
}  // namespace brindlecap
