#pragma once
// The command line: the option table and its parse into Args.

#include <expected>
#include <ostream>
#include <string>
#include <vector>

#include "core/args.hpp"

namespace brindlecap {

// The command line as parsed: the settings, and warnings about settings that do less than they
// seem to (options that verify-only ignores, a skipped verification whose files are deleted unread).
struct CommandLine {
    Args args;
    std::vector<std::string> warnings;
};

// Parses the command line. Help and version are printed to `out` and give exit status 0 as the
// error value; a rejected command line prints the parser's message to `err` and gives 2.
[[nodiscard]] std::expected<CommandLine, int> parse_command_line(int argc, const char* const* argv,
                                                                 std::ostream& out, std::ostream& err);

}  // namespace brindlecap
