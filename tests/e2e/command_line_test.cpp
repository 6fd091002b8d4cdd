/*
 * Runs the program with various command lines and checks the exit status and the text left on
 * standard output and standard error. Help and version requests must end with status 0, rejected
 * command lines with status 2 and a pointer to --help. The last test makes real console runs on
 * temporary directories, since its warnings come from settings that are accepted but have no
 * effect.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap::testing {
namespace {

// Passes the arguments through unchanged, so a case that wants console mode has to give --console
// itself.
ProgramResult run_with(std::vector<std::string> args) {
    ProgramRun run;
    run.args = std::move(args);
    run.timeout = std::chrono::seconds(30);
    return run_program(run);
}

TEST(CommandLineTest, HelpListsEveryOptionWithItsHelpText) {
    const auto r = run_with({"--help"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // Option names and help texts are separate entries because each is searched for on its own:
    // column widths and order may change, but a text broken over two lines would no longer be
    // found.
    const char* expected[] = {
        "Cross-platform USB storage tester with fraud detection",
        "FILE_PATH",
        "Output file path",
        "SIZE",
        "Size to test (e.g., 4G, 2M, 1T) or MAX to fill all available space",
        "-s,--skip-verify",
        "Skip verification after writing",
        "-k,--keep-files",
        "Keep test files after execution",
        "-v,--verify-only",
        "Verification only mode (don't write new files)",
        "--no-color",
        "Disable colors in output",
        "-a,--ascii-only",
        "Force ASCII-only output (useful for Windows cmd)",
        "-q,--quick",
        "Quick test mode (less detailed analysis)",
        "-f,--force",
        "Force writing even if disk space is low",
        "-m,--safety-margin SAFETY_MARGIN",
        "Safety margin percentage for MAX mode (1-100%, default: 98%)",
        "--console",
        "Force console mode even if GUI is available",
        "--probe DEVICE",
        "--probe-restore JOURNAL",
        "--destructive",
        "-h,--help",
        "-V,--version",
        "2026 Brindlecap contributors - https://brindlecap.example",
    };
    for (const char* text : expected) EXPECT_NE(r.out.find(text), std::string::npos) << "missing: " << text;
}

TEST(CommandLineTest, ShortHelpNeedsNoWindowEither) {
    // Without --console the program would open a window; help must end before that.
    const auto r = run_with({"-h", "/nonexistent/dir/file.dat"});
    // Status 0 although the path's directory does not exist: help wins over the positional
    // arguments.
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("Usage: Brindlecap"), std::string::npos);
}

TEST(CommandLineTest, VersionPrintsNameAndVersion) {
    for (const char* flag : {"-V", "--version"}) {
        const auto r = run_with({flag});
        EXPECT_EQ(r.exit_status, 0) << flag;
        // The whole output is compared, so a new version number has to be changed here as well as
        // in the banner texts of console_test.cpp.
        EXPECT_EQ(r.out, "Brindlecap 1.21\n") << flag;
        EXPECT_EQ(r.err, "") << flag;
    }
}

TEST(CommandLineTest, RejectedCommandLinesEndWithStatusTwo) {
    // Only errors in the command line itself belong here. A malformed size such as "abc" is
    // accepted at this stage and ends with status 1 after the banner, while "4\xFF" is refused
    // because 0xFF cannot occur in UTF-8.
    const std::vector<std::string> cases[] = {
        {"--no-such-option"},
        {"--console", "--keep-files=yes"},
        {"--console", "-m", "abc"},
        {"--console", "-m"},
        {"--console", "-k", "-k"},
        {"--probe", "/dev/null", "--destructive=yes"},
        {"--probe", ""},
        {"--console", "a", "b", "c"},
        {"--console", "/tmp/x.dat", "4\xFF"},
        {"-v", "--bogus"},  // without --console too: checked before the mode is chosen
        {"--console", "-q", "-s", "/tmp/x.dat", "1M"},  // quick mode needs the verification
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + ' ';
        const auto r = run_with(args);
        EXPECT_EQ(r.exit_status, 2) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_NE(r.err.find("Run with --help for more information."), std::string::npos) << line << r.err;
    }
}

// Settings that do less than they seem to are named before the run.
TEST(CommandLineTest, IgnoredAndUnjudgedSettingsAreNamed) {
    TempDir dir;
    // The base path testfile.dat stands for numbered files, so the set to verify starts at
    // testfile_1.dat.
    write_test_blocks(dir / "testfile_1.dat", 0, 16);
    const auto base = (dir / "testfile.dat").string();
    const auto verify = run_program(console_run({"-v", "-k", "-q", base, "4M"}));
    EXPECT_EQ(verify.exit_status, 0) << verify.err;
    // The warning must be the very first line, ahead of the banner. It names the flags and the
    // size but not the base path, which verify-only does use.
    EXPECT_EQ(split_lines(verify.out).front(),
              "[!] Verify-only writes nothing and ignores: -k, -q, the size 4M");
    const auto plain_verify = run_program(console_run({"-v", base}));
    EXPECT_EQ(plain_verify.out.find("ignores"), std::string::npos);

    TempDir empty;
    const auto unjudged = run_program(console_run({"-s", (empty / "testfile.dat").string(), "1M"}));
    EXPECT_EQ(unjudged.exit_status, 0) << unjudged.err;
    // Status 0 here means only that the writing went well.
    EXPECT_EQ(split_lines(unjudged.out).front(),
              "[!] -s without -k: the files are deleted without being read back, so nothing will be judged");
}

}  // namespace
}  // namespace brindlecap::testing
