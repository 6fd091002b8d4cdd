// The console on Windows: a console, a terminal emulator's pipe, or neither; its code page; and
// the console a window program attaches to when it is started from one.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The standard streams, as C runtime descriptors and streams and as the process's standard
// handles.
struct StandardStream {
    int descriptor;
    DWORD id;
    const wchar_t* device;
    int flags;
};
constexpr std::array<StandardStream, 3> standard_streams{{
    {0, STD_INPUT_HANDLE, L"CONIN$", _O_RDONLY},
    {1, STD_OUTPUT_HANDLE, L"CONOUT$", _O_WRONLY},
    {2, STD_ERROR_HANDLE, L"CONOUT$", _O_WRONLY},
}};

FILE* stream_of(int descriptor) {
    return descriptor == 0 ? stdin : descriptor == 1 ? stdout : stderr;
}

// What the process was started with, noted by attach_parent_console on the main thread before
// any other thread exists, and only read after.
struct StartingStreams {
    std::array<bool, 3> missing{};  // a window program started without the stream
    bool console = false;           // attached to its parent's console
};
StartingStreams starting;

bool descriptor_missing(int descriptor) {
    // -1: no handle; -2: the C runtime's mark for a standard stream started without one.
    const std::intptr_t handle = _get_osfhandle(descriptor);
    return handle == -1 || handle == -2;
}

// Points each standard stream the process was started without at the console, in text mode as
// a console program's own descriptors are, so that the lines are the same bytes. A stream that
// went to a pipe or a file keeps going there.
void connect_missing_streams() {
    for (const auto& stream : standard_streams) {
        if (!starting.missing[static_cast<std::size_t>(stream.descriptor)]) continue;
        // Read access too: GetConsoleMode, which tells a console, needs it.
        const HANDLE device =
            CreateFileW(stream.device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) continue;
        const int opened = _open_osfhandle(reinterpret_cast<std::intptr_t>(device), stream.flags | _O_TEXT);
        if (opened < 0) {
            CloseHandle(device);
            continue;
        }
        const bool moved = opened == stream.descriptor || _dup2(opened, stream.descriptor) == 0;
        if (opened != stream.descriptor) _close(opened);
        if (!moved) continue;
        // msvcrt gives a standard stream it found no handle for the descriptor -2, and Wine's
        // freopen refuses to reopen such a stream: it is pointed at its own descriptor again.
        FILE* file = stream_of(stream.descriptor);
        file->_file = stream.descriptor;
        std::clearerr(file);
        SetStdHandle(stream.id, reinterpret_cast<HANDLE>(_get_osfhandle(stream.descriptor)));
    }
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

void attach_parent_console() {
    for (const auto& stream : standard_streams)
        starting.missing[static_cast<std::size_t>(stream.descriptor)] = descriptor_missing(stream.descriptor);
    // ERROR_ACCESS_DENIED: a console is attached already, as Wine gives one to a program it
    // starts from a terminal.
    starting.console = AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED;
    if (starting.console) connect_missing_streams();
}

void ensure_console() {
    if (starting.console || !starting.missing[1]) return;
    // AllocConsole points all three standard handles at the new console: the ones that were
    // redirected get theirs back.
    std::array<HANDLE, 3> given{};
    for (const auto& stream : standard_streams)
        given[static_cast<std::size_t>(stream.descriptor)] = GetStdHandle(stream.id);
    if (!AllocConsole()) return;
    for (const auto& stream : standard_streams) {
        const auto index = static_cast<std::size_t>(stream.descriptor);
        if (!starting.missing[index]) SetStdHandle(stream.id, given[index]);
    }
    connect_missing_streams();
}

}  // namespace brindlecap::platform
