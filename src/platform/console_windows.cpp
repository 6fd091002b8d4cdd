// The console on Windows: a console, a terminal emulator's pipe, or neither; and its code page.

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "platform/console.hpp"
#include "platform/windows_support.hpp"

namespace brindlecap::platform {

namespace {

// The console's code page before the run: the console outlives the process and goes back to
// the shell that started it.
UINT previous_code_page = 0;

void restore_code_page() {
    SetConsoleOutputCP(previous_code_page);
}

}  // namespace

bool stdout_is_terminal() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || output == nullptr) return false;
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) return true;
    if (GetFileType(output) != FILE_TYPE_PIPE) return false;
    // The terminal of Cygwin and MSYS (mintty) is a pipe named like
    // \msys-1888ae32e00d56aa-pty0-to-master.
    alignas(FILE_NAME_INFO) std::byte buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)]{};
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    if (!GetFileInformationByHandleEx(output, FileNameInfo, info, sizeof buffer - sizeof(wchar_t)))
        return false;
    const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    const bool emulator = windows::starts_with(name, L"\\msys-") || windows::starts_with(name, L"\\cygwin-");
    return emulator && name.find(L"-pty") != std::wstring_view::npos && name.ends_with(L"-master");
}

void prepare_console_output() {
    // Without a console (output to a file or a pipe) there is nothing to set: the bytes are UTF-8.
    previous_code_page = GetConsoleOutputCP();
    if (previous_code_page == 0 || previous_code_page == CP_UTF8) return;
    if (SetConsoleOutputCP(CP_UTF8)) std::atexit(restore_code_page);
}

}  // namespace brindlecap::platform
