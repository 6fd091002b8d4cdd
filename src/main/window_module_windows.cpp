// The Windows build is the console program alone: the window's toolkit is built for Linux only.

#include <iostream>

#include "main/window_module.hpp"

namespace brindlecap {

int run_window_module() {
    std::cerr << "Error: the window is not available in the Windows build yet: run with --console\n"
              << std::flush;
    return 1;
}

}  // namespace brindlecap
