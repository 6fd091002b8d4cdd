// The console program as a user runs it: real files, real terminals and pipes, real signals.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

namespace fs = std::filesystem;
using testing::console_run;
using ::testing::ElementsAreArray;
using testing::entries;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::split_lines;
using testing::TempDir;
using testing::Tmpfs;
using Lines = std::vector<std::string>;

// The last entry is a bare prefix with its trailing space, which has to stay for the exact
// comparisons. The closed-pipe test relies on the order too, as it expects the first three
// entries.
const Lines kBanner = {
    "[i] Brindlecap v1.21",
    "[i] Cross-platform USB storage tester with fraud detection",
    "[i] MAX mode uses configurable safety margin (default: 98%)",
    "[i] 2026 Brindlecap contributors - https://brindlecap.example",
    "[i] ",
};
// Kept without prefix or line breaks: notices_in adds the breaks it searches for, and the
// double-interrupt test uses the bare text as the trigger for its second signal.
const std::string kNotice = "Interrupt signal received, stopping...";

// Lets a transcript be put together from named blocks and braced lists, so a block that the
// program prints twice is written once.
Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// For runs that need nothing beyond arguments. Tests that send signals fill in a ProgramRun
// themselves before starting it.
ProgramResult run_console(Lines args) {
    return testing::run_program(console_run(std::move(args)));
}

// Lines whose figures depend on the machine (free space, timings) get '#' for each number.
Lines without_machine_figures(Lines lines) {
    // regex_match has to cover the whole line, so the label must be followed directly by its
    // colon: "[i] Total: 7.45 GB" is masked, while "[i] Total written: 0.01 GB" keeps its figure
    // and is compared exactly.
    static const std::regex varying(
        "\\[i\\] (Total|Used|Available|Remaining space|Created in|Total time|Average speed): .*");
    // The optional fraction belongs to the match, so 7.45 becomes one "#" and not "#.#".
    static const std::regex number("[0-9]+(\\.[0-9]+)?");
    for (auto& line : lines) {
        if (std::regex_match(line, varying)) line = std::regex_replace(line, number, "#");
    }
    return lines;
}

// The lines from the first one equal to `first` to the end (empty when there is none).
Lines from_line(const Lines& lines, const std::string& first) {
    auto it = std::find(lines.begin(), lines.end(), first);
    return {it, lines.end()};
}

// std::count returns a signed number; the cast lets callers compare with 1u without a signedness
// warning.
std::size_t count_of(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The interrupt notice is a line of its own with an empty line before it.
std::size_t notices_in(const std::string& out) {
    std::size_t count = 0;
    // The search resumes one character further, not behind the match, because two notices in a row
    // share a line break: the one that ends the first also begins the empty line before the
    // second.
    for (auto at = out.find("\n\n" + kNotice + "\n"); at != std::string::npos;
         at = out.find("\n\n" + kNotice + "\n", at + 1)) {
        ++count;
    }
    return count;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pins the complete output of a successful run, in order. 8M is the smallest round figure to
// follow through it: one file, 128 blocks of 64 KiB, eight progress steps of 1 MB.
TEST(ConsoleTest, FullRunTranscript) {
    TempDir dir;
    const auto base = dir / "testfile.dat";
    const std::string file1 = (dir / "testfile_1.dat").string();
    auto result = run_console({base.string(), "8M"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    // The program prints the measured folder with symbolic links resolved but the file names as
    // they were given, so only the target goes through canonical and file1 does not.
    const std::string target = fs::canonical(dir.path()).string();
    // Used twice below: the space is reported before the writing and again after it.
    const Lines space = {"[i] Checking space on filesystem containing: " + target, "[i] Total: # GB",
                         "[i] Used: # GB", "[i] Available: # GB"};
    const std::string rule60 = "[i] " + std::string(60, '=');
    const std::string rule70 = "[i] " + std::string(70, '=');
    // Integer division gives the percentages: 1 MB of 8 is 100 / 8 = 12, printed as "[ 12%] 1.0
    // MB", and the eighth step is "[100%] 8.0 MB".
    Lines writing_progress;
    for (int mb = 1; mb <= 8; ++mb)
        writing_progress.push_back(fmt::format("[{:>3}%] {}.0 MB", mb * 100 / 8, mb));
    // Reading reports the run's progress after every block, and the file's at block 1; off a
    // terminal a progress line is printed only when its whole percentage changes (the write
    // phase ended at 50 %).
    Lines reading_progress;
    // Starts at 50 because the write phase has already printed that percentage. Blocks 1 and 2
    // still give 50 + 0, so the "Unique: 1" line comes first; block 3 gives 50 + 150 / 128 = 51
    // and prints the first new line, and block 128 reaches 100.
    int last_global = 50;
    for (int block = 1; block <= 128; ++block) {
        const int global = 50 + block * 50 / 128;
        if (global != last_global) reading_progress.push_back(fmt::format("Global progress: {}%", global));
        last_global = global;
        if (block == 1) reading_progress.push_back("[  0%] Unique: 1 | Dup: 0");
    }
    // Sizes in GB look coarse because 8 MB is 0.0078 GB, shown as 0.01. The first ">>> PHASE:
    // WRITING" precedes the space check and the second the writing itself, so the repetition is
    // intended, as it is for ">>> PHASE: VERIFYING".
    const Lines expected = concat({
        kBanner,
        {"[i] Press Ctrl+C at any time to interrupt...", "[i] ", ">>> PHASE: WRITING",
         "[i] Target filesystem: " + target},
        space,
        {"[i] Space check:", "[i] Required: 0.01 GB", "[i] Available: # GB",
         "[OK] Sufficient space available!", ">>> PHASE: WRITING", "[i] Total size to write: 0.01 GB",
         "[i] Creating file 1: " + file1, "[i] File size: 8.00 MB (0.01 GB)", ">>> Writing..."},
        writing_progress,
        {"[100%] Written: 8.0 MB", "[i] Created in: # seconds (# MB/s)", "Global progress: 50%", rule60,
         "[OK] 1 file(s) created/partially written", "[i] Total written: 0.01 GB",
         "[i] Total time: # seconds", "[i] Average speed: # MB/s"},
        space,
        {"[i] Remaining space: # GB", "[OK] All files generated successfully", "[OK] Write phase completed",
         ">>> PHASE: VERIFYING", "[i] Starting verification and fraud analysis...", rule60,
         "[i] Clearing disk cache for accurate verification...", "[i] Found 1 file(s) to verify",
         ">>> PHASE: VERIFYING", "[i] Verifying file 1/1: " + file1, "[i] Size: 8.0 MB (128 blocks)",
         ">>> Reading..."},
        reading_progress,
        {"[100%] Verified: 128 blocks",
         rule70,
         "[i]   FRAUD ANALYSIS REPORT",
         rule70,
         "[i] STATISTICS:",
         "[i] Blocks written: 128",
         "[i] Unique blocks found: 128",
         "[i] Duplicate blocks: 0",
         "[i] Survival rate: 100.0000%",
         "[i] CAPACITIES:",
         "[i] Total written: 0.01 GB",
         "[i] Unique capacity: 0.01 GB",
         "[i] FRAUD LEVEL:",
         "[OK] GENUINE - Storage device appears authentic",
         "[OK] All blocks are unique, no duplication detected.",
         "[i] RECOMMENDATIONS:",
         "[OK] Storage device appears authentic and functional.",
         "[OK] Device can be trusted for data storage.",
         rule70,
         "[i] Cleaning up test files...",
         "[OK] 1 file(s) deleted",
         ">>> PHASE: DONE",
         "[OK] Test completed successfully"},
    });
    // ElementsAreArray compares order and number as well, so an additional line in the output
    // fails the test just as a missing one does.
    EXPECT_THAT(without_machine_figures(split_lines(result.out)), ElementsAreArray(expected));
    // Without -k the run removes what it wrote.
    EXPECT_TRUE(entries(dir.path()).empty());
}

// One combination of options, terminal and environment, with the prefix style expected from it:
// emoji when true, ASCII marks in brackets when false.
struct PrefixCase {
    const char* name;
    bool pty;
    Lines options;
    std::vector<std::pair<std::string, std::string>> env;
    bool emoji;
};

TEST(ConsoleTest, PrefixStyleFollowsOptionsTerminalAndEnvironment) {
    // Emoji need standard output on a terminal plus one hint: a suitable TERM, a non-empty
    // WT_SESSION, or ConEmuANSI spelled exactly "ON". The hints are alternatives, so TERM=dumb
    // with WT_SESSION=1 still gives emoji, while --ascii-only and --no-color switch them off in
    // spite of a good TERM.
    const PrefixCase cases[] = {
        {"xterm-256color in a terminal", true, {}, {{"TERM", "xterm-256color"}}, true},
        {"vt100 in a terminal", true, {}, {{"TERM", "vt100"}}, true},
        {"--ascii-only", true, {"--ascii-only"}, {{"TERM", "xterm-256color"}}, false},
        {"--no-color", true, {"--no-color"}, {{"TERM", "xterm-256color"}}, false},
        {"standard output on a pipe", false, {}, {{"TERM", "xterm-256color"}}, false},
        {"TERM is matched case-sensitively", true, {}, {{"TERM", "XTERM"}}, false},
        {"TERM that is not UTF-8 counts as unset", true, {}, {{"TERM", "xterm\xff"}}, false},
        {"WT_SESSION set", true, {}, {{"TERM", "dumb"}, {"WT_SESSION", "1"}}, true},
        {"WT_SESSION empty", true, {}, {{"TERM", "dumb"}, {"WT_SESSION", ""}}, false},
        {"ConEmuANSI=ON", true, {}, {{"ConEmuANSI", "ON"}}, true},
        {"ConEmuANSI=on", true, {}, {{"ConEmuANSI", "on"}}, false},
        {"no hint at all", true, {}, {}, false},
    };
    for (const auto& c : cases) {
        // An invalid size prints the banner on standard output and two errors on standard error.
        ProgramRun run;
        run.args = {"--console"};
        run.args.insert(run.args.end(), c.options.begin(), c.options.end());
        run.args.insert(run.args.end(), {"testfile.dat", "abc"});
        run.stdout_is_pty = c.pty;
        run.set_env = c.env;
        // Variables that a case does not mention are removed, otherwise the terminal in which the
        // tests are started would decide the result of cases such as "no hint at all".
        for (const char* name : {"TERM", "WT_SESSION", "ConEmuANSI"}) {
            bool set = std::any_of(c.env.begin(), c.env.end(), [&](auto& kv) { return kv.first == name; });
            if (!set) run.unset_env.push_back(name);
        }
        auto result = testing::run_program(run);
        EXPECT_EQ(result.exit_status, 1) << c.name;
        // The information sign is followed by U+FE0F, the selector for its emoji form, and the
        // cross mark is not; the comparison is by bytes, so both must match exactly.
        const std::string info = c.emoji ? "\u2139\uFE0F " : "[i] ";
        const std::string error = c.emoji ? "\u274C " : "[X] ";
        EXPECT_EQ(result.out, info + "Brindlecap v1.21\n" + info +
                                  "Cross-platform USB storage tester with fraud detection\n" + info +
                                  "MAX mode uses configurable safety margin (default: 98%)\n" + info +
                                  "2026 Brindlecap contributors - https://brindlecap.example\n" + info + "\n")
            << c.name;
        // Errors use the style chosen for standard output, although they arrive on a stream of
        // their own.
        EXPECT_EQ(result.err,
                  error + "Invalid size format: abc\n" + error + "Valid formats: 4G, 2M, 1T or MAX\n")
            << c.name;
    }
}

// 0 is a well-formed number, so this is not a rejected command line with status 2, as "-m abc" is,
// but a range error with status 1. The range is checked even though a fixed size of 1M makes no
// use of the margin.
TEST(ConsoleTest, MarginOutOfRangeEndsBeforeTheBanner) {
    TempDir dir;
    auto result = run_console({"-m", "0", (dir / "testfile.dat").string(), "1M"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "[X] Safety margin must be between 1 and 100%\n");
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(ConsoleTest, VerifyOnlyWithoutFilesFails) {
    TempDir dir;
    auto result = run_console({"--verify-only", (dir / "testfile.dat").string()});
    EXPECT_EQ(result.exit_status, 1);
    // A failure is told twice on standard error: first as a prefixed line from the phase that
    // failed, then as the closing "Error:" line with the kind of error.
    EXPECT_EQ(result.err,
              "[X] Verification failed: No test files found to verify\n"
              "Error: not found: \"No test files found to verify\"\n");
    // The closing phase line is printed after a failure too.
    EXPECT_THAT(
        from_line(split_lines(result.out), ">>> PHASE: VERIFYING"),
        ElementsAreArray(Lines{">>> PHASE: VERIFYING", "[i] Clearing disk cache for accurate verification...",
                               ">>> PHASE: DONE"}));
}

TEST(ConsoleTest, VerifyOnlyDetectsAWrappedDevice) {
    // What a counterfeit gives back: the second half of the set repeats the first.
    TempDir dir;
    // Both files hold the same 64 blocks, numbered from 0, as if a device with room for 64 had
    // wrapped once. Of 128 blocks read 64 are unique, which gives the 50.0% survival rate and the
    // factor 128 / 64 = 2.0 expected below.
    testing::write_test_blocks(dir / "testfile_1.dat", 0, 64);
    testing::write_test_blocks(dir / "testfile_2.dat", 0, 64);
    auto result = run_console({"--verify-only", (dir / "testfile.dat").string()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "[X] MODERATE FRAUD - Capacity likely exaggerated\n"
              "[X] Survival rate 50.0% - Capacity may be 2.0x less than advertised\n"
              "[X] DO NOT USE for important data!\n"
              "[X] Return the product if possible.\n"
              "[X] Format and use only for non-critical temporary storage.\n"
              "[X] The file system on this device was overwritten by the test: reformat it before any use\n"
              "[X] FRAUD DETECTED - Device is not authentic\n"
              "Error: invalid data: \"USB fraud detected\"\n");
    auto out = split_lines(result.out);
    // The verdict and its advice go to standard error only; warnings marked "[!]" remain on
    // standard output.
    EXPECT_THAT(out, ::testing::Not(::testing::Contains(::testing::StartsWith("[X]"))));
    // The first repeated block is block 0, found again 64 blocks or 4 MiB into the set. That is
    // 0.004 GB, so both positions are shown as 0.00.
    EXPECT_THAT(from_line(out, "[!] LOOP DETECTED!"),
                ::testing::IsSupersetOf(Lines{"[!] Block #0 duplicated", "[!] First written at: 0.00 GB",
                                              "[!] Duplicated at: 0.00 GB", "[!] CUSTOM LOOP PATTERN"}));
    EXPECT_EQ(out.back(), ">>> PHASE: DONE");
    EXPECT_EQ(entries(dir.path()).size(), 2u);  // verify-only leaves the files alone
}

TEST(ConsoleTest, EverySignalStopsTheVerificationAndTheRunEndsWithoutAVerdict) {
    // The signal lands in the pause of the cache step, before the first block is read.
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
        // A new directory for each signal keeps files from one round out of the next.
        TempDir dir;
        auto run = console_run({(dir / "testfile.dat").string(), "8M"});
        // Waiting for this text instead of a fixed time means the files are already written, so
        // there is something to clean up when the signal arrives.
        run.signal_when_output = {{"Clearing disk cache for accurate verification...", signal}};
        auto result = testing::run_program(run);
        // 0 means that the process ended by itself: the signal was handled and did not kill it.
        EXPECT_EQ(result.signal, 0) << signal;
        // The status is 130 for all four signals, not 128 plus the signal's number, which would be
        // 143 for SIGTERM.
        EXPECT_EQ(result.exit_status, 130) << signal;
        // An interruption is not an error, so its messages are warnings on standard output and
        // standard error stays empty.
        EXPECT_EQ(result.err, "") << signal;
        EXPECT_EQ(notices_in(result.out), 1u) << signal;
        EXPECT_THAT(from_line(split_lines(result.out), "[!] Verification interrupted by user."),
                    ElementsAreArray(Lines{"[!] Verification interrupted by user.",
                                           "[!] Verification failed: Verification interrupted",
                                           "[i] Cleaning up test files...", "[OK] 1 file(s) deleted",
                                           ">>> PHASE: DONE", "[!] Test interrupted: no verdict"}))
            << signal;
        EXPECT_TRUE(entries(dir.path()).empty()) << signal;
    }
}

TEST(ConsoleTest, TwoInterruptsWhileWritingStopTheRunOnceAndSkipTheVerification) {
    std::string reason;
    // 2560 MiB leaves room for the 2 GiB set, which has to be large enough to need a second file.
    // Where the tmpfs cannot be mounted the test is skipped with the reason.
    auto tmpfs = Tmpfs::mount(2560ull << 20, reason);
    if (!tmpfs) GTEST_SKIP() << reason;
    auto run = console_run({(*tmpfs / "testfile.dat").string(), "2G"});
    // The first signal waits for file 2, so the cleanup has two files to delete. The second is
    // sent once the notice for the first appears, which puts it into a run that is already
    // stopping.
    run.signal_when_output = {{"Creating file 2", SIGINT}, {kNotice, SIGINT}};
    auto result = testing::run_program(run);
    ASSERT_EQ(result.exit_status, 130) << result.err;
    EXPECT_EQ(result.err, "");
    // Each signal gets its own notice, but the counts below show that the stop itself is reported
    // once.
    EXPECT_EQ(notices_in(result.out), 2u);
    auto out = split_lines(result.out);
    EXPECT_EQ(count_of(out, "[!] Operation interrupted by user."), 1u);
    EXPECT_EQ(count_of(out, "[!] Operation interrupted - test may be incomplete"), 1u);
    EXPECT_EQ(count_of(out, "[OK] Write phase completed"), 0u);
    EXPECT_EQ(count_of(out, "[i] Clearing disk cache for accurate verification..."), 0u);
    // The second notice may land anywhere up to the end: the stop skips the verification, so
    // the run can reach its cleanup before the second signal does.
    std::erase_if(out, [](const std::string& line) { return line.empty() || line == kNotice; });
    EXPECT_THAT(from_line(out, "[i] Cleaning up test files..."),
                ElementsAreArray(Lines{"[i] Cleaning up test files...", "[OK] 2 file(s) deleted",
                                       ">>> PHASE: DONE", "[!] Test interrupted: no verdict"}));
    EXPECT_TRUE(entries(tmpfs->path()).empty());
}

TEST(ConsoleTest, ClosedPipeDoesNotStopTheRunBeforeItsCleanup) {
    TempDir dir, outputs;
    // head leaves after three lines, so the program goes on writing to a pipe without a reader,
    // which by default would kill it with SIGPIPE. The status is saved inside the braces because
    // the pipeline itself reports that of head. Doubled braces are fmt's way to write single ones.
    const std::string command =
        fmt::format("{{ '{}' --console '{}' 8M 2>'{}'; echo $? >'{}'; }} | head -n 3 >'{}'",
                    testing::program_path().string(), (dir / "testfile.dat").string(),
                    (outputs / "err").string(), (outputs / "status").string(), (outputs / "out").string());
    // This is the status of head; the program's own is read from the file below.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(outputs / "status"), "0\n");
    EXPECT_EQ(read_file(outputs / "err"), "");
    EXPECT_THAT(split_lines(read_file(outputs / "out")),
                ElementsAreArray(Lines(kBanner.begin(), kBanner.begin() + 3)));
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(ConsoleTest, NoTestStartsWithoutTheSignalThread) {
    // A stack limit larger than the address space limit leaves no room for the signal thread.
    TempDir dir, outputs;
    // ulimit counts in KiB: 4 GiB of stack against 2 GiB of address space. glibc takes the default
    // stack size of a new thread from the stack limit, so creating one fails. "ulimit -c 0"
    // prevents a core file from the abort, and exec puts the program in the shell's place, so that
    // the wait status shows the signal directly.
    const std::string command = fmt::format(
        "ulimit -c 0 && ulimit -s 4194304 && ulimit -v 2097152 && exec '{}' --console '{}' 1M >'{}' 2>'{}'",
        testing::program_path().string(), (dir / "testfile.dat").string(), (outputs / "out").string(),
        (outputs / "err").string());
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    // Not even the banner appears, so the signal handling has to be set up before the first
    // output.
    EXPECT_EQ(read_file(outputs / "out"), "");
    EXPECT_EQ(read_file(outputs / "err"), "Error setting Ctrl-C handler: Resource temporarily unavailable\n");
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(ConsoleTest, MaxRunFillsASmallFilesystemAndEmptiesItAgain) {
    std::string reason;
    auto tmpfs = Tmpfs::mount(16ull << 20, reason);
    if (!tmpfs) GTEST_SKIP() << reason;
    // Without a size argument the run uses MAX mode. The 250 blocks come to 15.625 MB, shown as
    // 15.6, and to 0.015 GB, shown as 0.02.
    auto result = run_console({(*tmpfs / "testfile.dat").string()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    auto out = split_lines(result.out);
    // 98 % of 16 MiB, rounded down to whole 64 KiB blocks: 250 blocks.
    EXPECT_THAT(out, ::testing::IsSupersetOf(
                         Lines{"[i] MAX mode: using 98% of available space (0.02 GB)",
                               "[i] Safety margin: 2% reserved for filesystem overhead",
                               "[i] Total size to write: 0.02 GB", "[i] Size: 15.6 MB (250 blocks)",
                               "[OK] GENUINE - Storage device appears authentic", "[OK] 1 file(s) deleted"}));
    EXPECT_EQ(out.back(), "[OK] Test completed successfully");
    EXPECT_TRUE(entries(tmpfs->path()).empty());
}

TEST(ConsoleTest, ReadOnlyTargetFailsTheRun) {
    std::string reason;
    // The last argument mounts the tmpfs read-only, so not even the first file can be created. A
    // device that turns read-only midway is another case: failing_device_test.cpp expects that run
    // to verify what was written and to end with status 0.
    auto tmpfs = Tmpfs::mount(4ull << 20, reason, true);
    if (!tmpfs) GTEST_SKIP() << reason;
    auto result = run_console({(*tmpfs / "testfile.dat").string(), "1M"});
    EXPECT_EQ(result.exit_status, 1);
    auto err = split_lines(result.err);
    ASSERT_FALSE(err.empty());
    EXPECT_THAT(err, ::testing::Contains("[X] Write phase failed: Read-only file system"));
    EXPECT_EQ(err.back(), "Error: os error 30 (read-only filesystem): Read-only file system");
    // The cleanup runs after a failed write as well, and finding nothing to delete is information,
    // not a second error.
    EXPECT_THAT(
        from_line(split_lines(result.out), "[i] Attempting to clean up partial files..."),
        ElementsAreArray(Lines{"[i] Attempting to clean up partial files...", "[i] Cleaning up test files...",
                               "[i] No test files found to delete", ">>> PHASE: DONE"}));
}

TEST(ConsoleTest, BasePathInAMissingDirectoryFailsWithTheCauseAndCreatesNothing) {
    TempDir dir;
    auto result = run_console({(dir / "missing" / "sub" / "testfile.dat").string(), "1M"});
    EXPECT_EQ(result.exit_status, 1);
    // The message names the parent folder, not the base path, because the run already fails when
    // it measures the free space there. It does not fall back to an existing folder further up,
    // nor create the missing ones.
    const std::string failed =
        "statvfs failed: " + (dir / "missing" / "sub").string() + ": No such file or directory";
    auto err = split_lines(result.err);
    EXPECT_THAT(err, ::testing::Contains("[X] Write phase failed: " + failed));
    EXPECT_EQ(err.back(), "Error: other: \"" + failed + "\"");
    EXPECT_EQ(split_lines(result.out).back(), ">>> PHASE: DONE");
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(ConsoleTest, BasePathWithoutExtensionInAnExistingFolderMeasuresThatFolder) {
    TempDir dir;
    // "testfile" does not exist and has no extension. It must be taken as a file name, so the
    // space is measured in its parent folder and the number goes at the end, as testfile_1.
    auto result = run_console({(dir / "testfile").string(), "1M"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto out = split_lines(result.out);
    EXPECT_THAT(out, ::testing::Contains("[i] Checking space on filesystem containing: " +
                                         fs::canonical(dir.path()).string()));
    EXPECT_THAT(out, ::testing::Contains("[i] Creating file 1: " + (dir / "testfile_1").string()));
    EXPECT_EQ(out.back(), "[OK] Test completed successfully");
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(ConsoleTest, MountPointAsBasePathReceivesTheFilesInsideIt) {
    // A folder given as the base path holds the test files: for a mount point that is the
    // device under test, never the filesystem beside it.
    std::string reason;
    auto tmpfs = Tmpfs::mount(4ull << 20, reason);
    if (!tmpfs) GTEST_SKIP() << reason;
    // Resolved first so that the paths built from it match the printed ones and the check for a
    // file beside the mount point looks in the right folder.
    const fs::path mount = fs::canonical(tmpfs->path());
    auto result = run_console({mount.string(), "1M"});
    // If the mount point were taken as a file name, the first file would be the mount's own path
    // with "_1" added, on the filesystem next to it. It is looked for and removed before the first
    // ASSERT, which would leave the test at once and the file behind; the result is judged further
    // down.
    const bool beside = fs::exists(mount.string() + "_1");
    if (beside) fs::remove(mount.string() + "_1");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto out = split_lines(result.out);
    // A folder carries no file name to number, so testfile and .dat are used inside it.
    EXPECT_THAT(out, ::testing::Contains("[i] Creating file 1: " + (mount / "testfile_1.dat").string()));
    EXPECT_EQ(out.back(), "[OK] Test completed successfully");
    EXPECT_FALSE(beside);
    EXPECT_TRUE(entries(mount).empty());
}

TEST(ConsoleTest, NamesWithSpacesAndNonAsciiCharacters) {
    TempDir dir;
    // Spaces test that the path stays one argument, the other two characters that multi-byte names
    // survive writing, verifying, deleting and printing.
    const fs::path folder = dir / "my t\u00EBst \u2603";
    fs::create_directory(folder);
    auto result = run_console({(folder / "file name.dat").string(), "1M"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    auto out = split_lines(result.out);
    // The number goes between stem and extension even when the stem contains a space, and the
    // paths are printed without quotes or escapes.
    EXPECT_THAT(
        out, ::testing::IsSupersetOf(Lines{"[i] Creating file 1: " + (folder / "file name_1.dat").string(),
                                           "[i] Verifying file 1/1: " + (folder / "file name_1.dat").string(),
                                           "[OK] 1 file(s) deleted"}));
    EXPECT_EQ(out.back(), "[OK] Test completed successfully");
    EXPECT_TRUE(entries(folder).empty());
}

}  // namespace
}  // namespace brindlecap
