// Off a terminal the log keeps a progress line only when its whole percentage changes; on a
// terminal every progress line stays. Every other line is the same either way.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace brindlecap {
namespace {

using testing::split_lines;
using testing::TempDir;
using Lines = std::vector<std::string>;

bool is_progress(const std::string& line) {
    return line.starts_with("Global progress: ") || (line.starts_with("[") && line.find("%] ") == 4);
}

Lines run_lines(bool on_terminal) {
    TempDir dir;
    auto run = testing::console_run({(dir / "testfile.dat").string(), "64M"});
    run.stdout_is_pty = on_terminal;
    const auto result = testing::run_program(run);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return split_lines(result.out);
}

TEST(LogVolume, OffATerminalAProgressLineOnlyWhenItsPercentageChanges) {
    const Lines logged = run_lines(/*on_terminal=*/false);
    const Lines shown = run_lines(/*on_terminal=*/true);
    const auto global = [](const Lines& lines) {
        return std::ranges::count_if(lines, [](const auto& l) { return l.starts_with("Global progress: "); });
    };
    // 1,024 blocks read: a terminal shows one global line for each, a log one per percentage.
    EXPECT_GE(global(shown), 1024);
    EXPECT_LE(global(logged), 101);
    Lines previous_global;
    for (std::size_t i = 1; i < logged.size(); ++i) {
        if (logged[i].starts_with("Global progress: ")) {
            EXPECT_TRUE(previous_global.empty() || previous_global.back() != logged[i]) << logged[i];
            previous_global.push_back(logged[i]);
        }
    }
    // Every other line is kept, in order (figures and folder names aside).
    auto others = [](const Lines& lines) {
        const std::regex figures("[0-9]+|/tmp/[^ ]*");
        Lines kept;
        for (const auto& line : lines) {
            if (!is_progress(line)) kept.push_back(std::regex_replace(line, figures, "#"));
        }
        return kept;
    };
    EXPECT_EQ(others(logged), others(shown));
}

}  // namespace
}  // namespace brindlecap
