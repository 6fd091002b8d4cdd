// Running another program to its end with its output read line by line (the window's probe
// through pkexec), on real programs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/child_process.hpp"

namespace brindlecap {
namespace {

std::vector<std::string> lines_of(const std::vector<std::string>& argv, platform::ChildEnd& end) {
    std::vector<std::string> lines;
    auto ran = platform::run_child(argv, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_TRUE(ran.has_value()) << (ran ? "" : ran.error().message());
    if (ran) end = *ran;
    return lines;
}

// Lines end at a newline or a carriage return (the console's progress); a last line without
// either still comes through; both standard streams are read.
TEST(RunChild, GivesEveryLineOfBothStreamsAndTheExitStatus) {
    platform::ChildEnd end;
    EXPECT_EQ(lines_of({"/usr/bin/printf", "one\ntwo\r[ 50%%] three\n\nlast"}, end),
              (std::vector<std::string>{"one", "two", "[ 50%] three", "last"}));
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(lines_of({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, end),
              (std::vector<std::string>{"out", "err"}));
    EXPECT_EQ(end.exit_status, 3);
}

// An argument is one argument, whatever it holds: no shell reads it.
TEST(RunChild, PassesArgumentsAsTheyAre) {
    platform::ChildEnd end;
    EXPECT_EQ(lines_of({"/usr/bin/printf", "%s\n", "/dev/sdb; rm -rf / $(id)"}, end),
              (std::vector<std::string>{"/dev/sdb; rm -rf / $(id)"}));
}

TEST(RunChild, RefusesAProgramNotGivenByItsAbsolutePathAndReportsOneThatCannotStart) {
    auto relative = platform::run_child({"printf", "x"}, [](std::string_view) {});
    EXPECT_FALSE(relative.has_value());
    auto missing = platform::run_child({"/nonexistent/program"}, [](std::string_view) {});
    EXPECT_FALSE(missing.has_value());
}

}  // namespace
}  // namespace brindlecap
