#pragma once
// Removing the test file set.

#include <filesystem>
#include <vector>

#include "core/reporter.hpp"
#include "core/run_outcome.hpp"
#include "platform/error.hpp"

namespace brindlecap {

// Deletes every file of the set, reports how many, then one line per failure.
// Fails with kind other, "Failed to delete some files", when any deletion failed.
// Removes nothing that is not a test file: a user's file in the set is named and left alone.
[[nodiscard]] Result<void> cleanup_test_files(const std::filesystem::path& base, Reporter& reporter);

// Deletes the files a run wrote, reporting as cleanup_test_files does. A file is deleted only
// while it is still the one the run created (same device and inode), whatever it holds: a
// counterfeit may hand back zeros for a file the run wrote. One gone from its folder is passed
// over, one whose name another file took is named and left alone. One out of reach (the file
// system went away from under its folder) and one that could not be deleted are named in "Test files left on
// the device: {}", handed back in `left`, and fail the cleanup like a failed deletion.
[[nodiscard]] Result<void> remove_owned_files(const OwnedFiles& files, Reporter& reporter,
                                              std::vector<std::filesystem::path>* left = nullptr);

}  // namespace brindlecap
