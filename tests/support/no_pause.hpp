#pragma once
// For runs of the engine in a temporary folder: its pause for the device's cache, which only a
// real device needs, returns at once.

#include <chrono>

#include "core/clock.hpp"

namespace brindlecap::testing {

inline const SleepFn no_pause = [](std::chrono::milliseconds) {};

}  // namespace brindlecap::testing
