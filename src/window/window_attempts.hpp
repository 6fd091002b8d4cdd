#pragma once
// The ways this system's window can be opened, in the order they are tried.

#include <array>
#include <expected>
#include <functional>
#include <string>

namespace brindlecap {

// One way of opening the window: the renderer's name, for the message when it fails, and the
// window's whole life drawn with it (an error saying what failed, when it could not start or
// failed while running).
struct WindowAttempt {
    const char* renderer;
    std::function<std::expected<void, std::string>()> open;
};

// The GPU renderer first, OpenGL when it fails: Vulkan on Linux, Direct3D 11 on Windows. Each
// attempt opens a fresh window with a fresh application: nothing of an earlier one is kept.
// `every_disk`: the program was started with --force (window_entry.hpp).
std::array<WindowAttempt, 2> window_attempts(bool every_disk);

}  // namespace brindlecap
