/*
 * Picks the verdict, the capacity estimate and the file count out of captured console text by
 * matching fixed wording. A change to those messages in the program must be repeated here, or the
 * helpers quietly find nothing.
 */
#include "support/verdict_lines.hpp"

#include <algorithm>
#include <regex>

namespace brindlecap::testing {

std::vector<std::string> verdict_lines(const ProgramResult& result) {
    std::vector<std::string> found;
    // Standard output comes first, then standard error, so the result need not follow the order of
    // printing.
    for (const auto& stream : {result.out, result.err}) {
        for (const auto& line : split_lines(stream)) {
            // One condition for all markers adds a line once even if several occur in it.
            if (line.find("FRAUD -") != std::string::npos || line.find("PATTERN") != std::string::npos ||
                line.find("GENUINE") != std::string::npos || line.find("SUSPICIOUS") != std::string::npos ||
                line.find("] DATA ") != std::string::npos) {
                found.push_back(line);
            }
        }
    }
    return found;
}

double estimate_gb(const ProgramResult& result) {
    static const std::regex estimate("\\[i\\] Estimated real capacity: ([0-9.]+) GB");
    for (const auto& line : split_lines(result.out)) {
        std::smatch m;
        // The whole line must match, and the first match wins: "[i] Estimated real capacity: 58.2
        // GB" gives 58.2.
        if (std::regex_match(line, m, estimate)) return std::stod(m[1]);
    }
    return -1.0;
}

// Expects lines already split, as split_lines returns them, since the prefix is tested at each
// line's start.
std::size_t files_created(const std::vector<std::string>& out) {
    return static_cast<std::size_t>(std::count_if(
        out.begin(), out.end(), [](const std::string& l) { return l.starts_with("[i] Creating file "); }));
}

}  // namespace brindlecap::testing
