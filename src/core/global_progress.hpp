#pragma once
// The whole run's share done, as the console's "Global progress" lines and the window's global
// bar show it: writing fills 0 to 50 %, verifying 50 to 100 %.

#include <cstdint>

#include "core/reporter.hpp"

namespace brindlecap {

// The whole run's percentage when `phase` has handled `done` of its `total` bytes. The phase's
// share is truncated before 50 is added (adding first could round up to the next whole), and a
// phase that handled more than it counted (a file grew since) stops at its whole. With nothing
// to handle the phase counts as not begun.
std::uint8_t global_percent_of(Phase phase, std::uint64_t done, std::uint64_t total);

}  // namespace brindlecap
