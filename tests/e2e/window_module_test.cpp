/*
 * Copies the program alone into a temporary directory and runs it there, to show that a console
 * run works without the window module while a start without arguments ends in an error and status
 * 1.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap::testing {
namespace {

// A copy of the program without the window module beside it.
std::filesystem::path lone_program(const TempDir& dir) {
    const auto copy = dir.path() / "bin" / "brindlecap";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(program_path(), copy);
    return copy;
}

TEST(WindowModuleTest, ConsoleRunNeedsNoWindowModule) {
    TempDir dir;
    ProgramRun run;
    run.program = lone_program(dir);
    run.args = {"--console", (dir.path() / "t.dat").string(), "1M"};
    run.timeout = std::chrono::seconds(60);
    const auto r = run_program(run);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("Test completed successfully"), std::string::npos) << r.out;
    // The run numbers its file, so t.dat is written as t_1.dat, and that file must be gone
    // afterwards.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "t_1.dat"));
}

TEST(WindowModuleTest, MissingWindowModuleIsAnErrorWithStatusOne) {
    TempDir dir;
    ProgramRun run;
    run.program = lone_program(dir);
    run.timeout = std::chrono::seconds(60);
    const auto r = run_program(run);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    const auto module = (dir.path() / "bin" / "brindlecap-window.so").string();
    // With position 0, rfind can match only at the very start, so this is a prefix test; what
    // follows the module's path is left open.
    EXPECT_EQ(r.err.rfind("Error: other: \"cannot load the window module: " + module, 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

}  // namespace
}  // namespace brindlecap::testing
