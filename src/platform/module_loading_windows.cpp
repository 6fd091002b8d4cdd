// Loading a library on Windows: only the file named, never one found along PATH.

#include <windows.h>

#include "platform/module_loading.hpp"
#include "platform/windows_support.hpp"

namespace brindlecap::platform {

using windows::last_error;

[[nodiscard]] Result<void*> load_library_symbol(const std::filesystem::path& library, const char* symbol) {
    // Only the file named, never a search along PATH.
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return last_error();
    FARPROC address = GetProcAddress(module, symbol);
    if (address == nullptr) return last_error();
    return reinterpret_cast<void*>(address);
}

}  // namespace brindlecap::platform
