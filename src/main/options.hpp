#pragma once
// The command line: the option table and its parse into Args.

#include <expected>
#include <ostream>
#include <string>
#include <vector>

#include "core/args.hpp"

namespace brindlecap {

// Parses the command line. Help and version are printed to `out` and give exit status 0 as the
// error value; a rejected command line prints the parser's message to `err` and gives 2.
[[nodiscard]] std::expected<Args, int> parse_command_line(int argc, const char* const* argv,
                                                          std::ostream& out, std::ostream& err);

// Warnings about settings that do less than they seem to: options that verify-only ignores, and
// a skipped verification whose files are deleted unread.
std::vector<std::string> setting_warnings(const Args& args);

}  // namespace brindlecap
