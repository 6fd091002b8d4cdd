#pragma once
// The running process: its own file, its standard streams, its arguments, its environment, its
// rights and its folder for state. Implemented in process_linux.cpp and process_windows.cpp.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace brindlecap::platform {

// The running program's own file, resolved (/proc/self/exe).
[[nodiscard]] Result<std::filesystem::path> executable_path();
// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later takes the place of a standard stream (and receives its output).
void ensure_standard_streams();

// The program's arguments as UTF-8 texts, the program's name first: argv as given on Linux;
// on Windows the UTF-16 command line (CommandLineToArgvW), since argv holds it in the ANSI code
// page, which cannot carry every name.
std::vector<std::string> command_line(int argc, const char* const* argv);

// The program's folder for state kept between runs: $XDG_STATE_HOME/brindlecap, else
// ~/.local/state/brindlecap (on Windows %LOCALAPPDATA%\brindlecap). Empty when the environment
// names no home. The folder may not exist yet.
std::optional<std::filesystem::path> local_state_directory();

// An environment variable, or nothing when unset.
std::optional<std::string> environment(const char* name);

// Whether the process runs with the administrator's rights (root on Linux).
bool is_administrator();

}  // namespace brindlecap::platform
