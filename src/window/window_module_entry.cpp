// The one symbol the window module exports; the program finds it with the dynamic loader.

#include "window/window_entry.hpp"

extern "C" __attribute__((visibility("default"))) int brindlecap_window_main(bool every_disk) {
    return brindlecap::window_main(every_disk);
}
