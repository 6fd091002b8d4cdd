#pragma once
// Loading a library at run time: the window module, loaded only when the window is asked for.
// Implemented in module_loading_posix.cpp and module_loading_windows.cpp.

#include <filesystem>

#include "platform/error.hpp"

namespace brindlecap::platform {

// Loads a shared library for the rest of the process's life and returns the address of one of
// its symbols. Libraries are never unloaded: toolkits such as GTK cannot be.
[[nodiscard]] Result<void*> load_library_symbol(const std::filesystem::path& library, const char* symbol);

}  // namespace brindlecap::platform
