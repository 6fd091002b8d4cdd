#pragma once
// Refusing targets where test files must never go.

#include <filesystem>
#include <optional>

#include "core/reporter.hpp"
#include "platform/error.hpp"

namespace brindlecap {

// A base path that names a device node, or whose target directory is on a pseudo filesystem
// (devtmpfs, proc, sysfs, cgroup, ...), would have the test fill RAM or kernel tables and call
// that a device. Reports "{} is a device, not a folder on it: ..." as an error, followed by where
// the device is mounted when it is, and returns that error; returns nothing for a usable path.
std::optional<Error> refuse_device_target(const std::filesystem::path& base, Reporter& reporter);

}  // namespace brindlecap
