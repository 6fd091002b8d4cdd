#pragma once
// The native folder and save dialogs, and the folder a saved report starts in.

#include <filesystem>
#include <optional>
#include <string>

namespace brindlecap {

// The dialog's title: what the user is choosing.
inline constexpr const char* kFolderDialogTitle = "Choose the folder on the device to test";
inline constexpr const char* kReportDialogTitle = "Save the test report";

// The user's documents folder (XDG's on Linux, the shell's Documents on Windows), or else the
// home folder; empty when neither is known.
std::filesystem::path documents_folder();

// Shows a folder chooser starting in `start` (when empty: where removable devices are mounted,
// such as /media/USER, or else the working directory) and returns the chosen folder, or nothing when
// the user cancelled. Blocks the calling (window) thread while the dialog is open.
std::optional<std::filesystem::path> pick_folder(const std::filesystem::path& start);

// Shows a save dialog in `folder` with `name` filled in, which asks before replacing a file, and
// returns the chosen path, or nothing when the user cancelled. Blocks like pick_folder.
std::optional<std::filesystem::path> pick_save_path(const std::filesystem::path& folder,
                                                    const std::string& name);

}  // namespace brindlecap
