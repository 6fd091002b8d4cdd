#pragma once
// The engine's clocks: a steady one for durations and speeds, the wall clock for dates.

#include <chrono>
#include <functional>
#include <thread>

namespace brindlecap {

using SteadyClock = std::chrono::steady_clock;
// Where a phase reads the time; tests hand in a clock they move themselves.
using ClockFn = std::function<SteadyClock::time_point()>;

using WallClock = std::chrono::system_clock;

// How the engine waits a pause (the verification's, for the device's cache); tests hand in one
// that returns at once.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
inline void sleep_for(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

inline double seconds_between(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace brindlecap
