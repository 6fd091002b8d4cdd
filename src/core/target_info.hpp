#pragma once
// What the run's report says of the target: its folder, mount, space and device.

#include <filesystem>

#include "core/run_outcome.hpp"

namespace brindlecap {

// Describes the folder that will hold the test files, as it is now. Each part the system cannot
// give stays empty; the device also when the filesystem has no block device (tmpfs, FUSE).
TargetInfo describe_target(const std::filesystem::path& directory);

}  // namespace brindlecap
