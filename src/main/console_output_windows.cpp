#include <windows.h>

#include <io.h>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "main/console_output.hpp"

namespace brindlecap {

namespace {

// The console's code page before the run: the console outlives the process and goes back to
// the shell that started it.
UINT previous_code_page = 0;

void restore_code_page() {
    SetConsoleOutputCP(previous_code_page);
}

}  // namespace

void prepare_console_output() {
    // Without a console (output to a file or a pipe) there is nothing to set: the bytes are UTF-8.
    previous_code_page = GetConsoleOutputCP();
    if (previous_code_page == 0 || previous_code_page == CP_UTF8) return;
    if (SetConsoleOutputCP(CP_UTF8)) std::atexit(restore_code_page);
}

void attach_starting_console() {
    if (GetConsoleWindow() != nullptr) return;          // a console of its own already
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started by Explorer or without one
    // Redirected streams stay as they are; the others go to the console.
    struct Stream {
        FILE* file;
        int descriptor;
        DWORD handle;
        const char* device;
        const char* mode;
    };
    for (const Stream& stream : {Stream{stdin, 0, STD_INPUT_HANDLE, "CONIN$", "r"},
                                 Stream{stdout, 1, STD_OUTPUT_HANDLE, "CONOUT$", "w"},
                                 Stream{stderr, 2, STD_ERROR_HANDLE, "CONOUT$", "w"}}) {
        if (_get_osfhandle(stream.descriptor) >= 0) continue;
        if (std::freopen(stream.device, stream.mode, stream.file) != nullptr)
            SetStdHandle(stream.handle, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream.file))));
    }
}

}  // namespace brindlecap
