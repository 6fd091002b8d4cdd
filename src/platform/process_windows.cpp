// The process on Windows: its own file, its standard streams, its UTF-16 command line, its
// environment and its folder for state (%LOCALAPPDATA%).

#include <windows.h>  // before shellapi.h, which needs its types

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>

#include "platform/process.hpp"
#include "platform/windows_support.hpp"

namespace brindlecap::platform {

using windows::last_error;

[[nodiscard]] Result<std::filesystem::path> executable_path() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return last_error();
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);
    }
}

void ensure_standard_streams() {
    // Test files are C runtime descriptors too: one of them must never become descriptor 1.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (_get_osfhandle(descriptor) != -1) continue;
        const int opened = _open("NUL", _O_RDWR | _O_BINARY);
        if (opened >= 0 && opened != descriptor) {
            _dup2(opened, descriptor);
            _close(opened);
        }
    }
}

std::vector<std::string> command_line(int argc, const char* const* argv) {
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                       &LocalFree);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const std::wstring_view argument = wide.get()[i];
        // An unpaired surrogate has no UTF-8 form: U+FFFD stands for it, as a lossy reading would.
        auto text = windows::to_utf8(argument);
        if (!text) {
            text = std::string();
            for (const wchar_t unit : argument) {
                const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
                text->append(
                    windows::to_utf8(surrogate ? std::wstring_view(L"\uFFFD") : std::wstring_view(&unit, 1))
                        .value_or(""));
            }
        }
        arguments.push_back(std::move(*text));
    }
    return arguments;
}

std::optional<std::filesystem::path> local_state_directory() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || local[0] == L'\0') return std::nullopt;
    return std::filesystem::path(local) / L"brindlecap";
}

std::optional<std::string> environment(const char* name) {
    const std::wstring wide_name = windows::to_utf16(name);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    // A value that is not valid UTF-16 has no text form: it counts as unset.
    return windows::to_utf8(value);
}

}  // namespace brindlecap::platform
