#include "main/window_launch.hpp"

namespace brindlecap {

// Skeleton: replaced by the window shell.
int launch_window() { return 1; }

}  // namespace brindlecap
