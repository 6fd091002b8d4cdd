// The one symbol the window module exports; the program finds it with the dynamic loader.

#include "main/window_launch.hpp"
#include "main/window_module.hpp"

extern "C" __attribute__((visibility("default"))) int brindlecap_window_main() {
    return brindlecap::launch_window();
}
