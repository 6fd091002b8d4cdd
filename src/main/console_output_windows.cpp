#include <windows.h>

#include <cstdlib>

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

}  // namespace brindlecap
