#include "main/options.hpp"

namespace brindlecap {

// Skeleton: replaced by the option table.
std::expected<Args, int> parse_command_line(int, const char* const*, std::ostream&, std::ostream& err) {
    err << "command line not implemented yet\n";
    return std::unexpected(2);
}

}  // namespace brindlecap
