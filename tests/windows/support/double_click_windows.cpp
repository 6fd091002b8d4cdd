// Starts a program as Explorer does on a double click, for the window tests: a window program
// with no console creates the process with nothing to inherit and no standard handles (given as
// none outright: Wine would otherwise pass on this program's own), and waits for it. Exits with its status,
// or 255 when it cannot start.
//
// Usage: brindlecap_double_click.exe PROGRAM [ARGUMENT...]

#include <windows.h>

#include <string>

namespace {

// The command line after this program's own name, which may be quoted.
std::wstring command_after_own_name() {
    const std::wstring line = GetCommandLineW();
    std::size_t end = 0;
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t");
        if (end == std::wstring::npos) end = line.size();
    }
    const std::size_t start = line.find_first_not_of(L" \t", end);
    return start == std::wstring::npos ? std::wstring() : line.substr(start);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::wstring command = command_after_own_name();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
    PROCESS_INFORMATION process{};
    if (command.empty() || !CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                           nullptr, &startup, &process))
        return 255;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 255;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
