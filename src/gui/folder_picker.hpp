#pragma once
// The native folder dialog.

#include <filesystem>
#include <optional>

namespace brindlecap {

// Shows a folder chooser starting in `start` and returns the chosen folder, or nothing when
// the user cancelled. Blocks the calling (window) thread while the dialog is open.
std::optional<std::filesystem::path> pick_folder(const std::filesystem::path& start);

}  // namespace brindlecap
