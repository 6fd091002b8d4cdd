#pragma once
// Removing the test file set.

#include <filesystem>

#include "core/error.hpp"
#include "core/reporter.hpp"

namespace brindlecap {

// Deletes every file of the set, reports how many, then one line per failure.
// Fails with kind other, "Failed to delete some files", when any deletion failed.
Result<void> cleanup_test_files(const std::filesystem::path& base, Reporter& reporter);

}  // namespace brindlecap
