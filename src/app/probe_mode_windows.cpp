/*
 * Rejects a probe request with a message and exit status 2.
 */
#include <iostream>

#include "app/probe_mode.hpp"

namespace brindlecap {

int run_probe_mode(const Args& /*args*/) {
    std::cerr << "--probe is not available on Windows yet\n" << std::flush;
    return 2;
}

}  // namespace brindlecap
