#include "main/console_mode.hpp"

namespace brindlecap {

// Skeleton: replaced by the console entry.
int run_console_mode(const Args&) { return 1; }

}  // namespace brindlecap
