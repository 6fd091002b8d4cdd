// On Windows the window is linked into the program: brindlecap.exe is one file, and the window's
// system libraries (Direct3D, OpenGL, the shell's dialogs) are Windows's own.

#include <windows.h>

#include "app/window_mode.hpp"
#include "window/window_entry.hpp"

namespace brindlecap {

int run_window_mode() {
    // Started by a double click, the program got a console window of its own: it goes, so that
    // only the window stays. A console shared with the shell that started the program stays,
    // and so do redirected streams.
    DWORD processes[2] = {};
    if (GetConsoleProcessList(processes, 2) == 1 &&
        GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR)
        FreeConsole();
    return window_main();
}

}  // namespace brindlecap
