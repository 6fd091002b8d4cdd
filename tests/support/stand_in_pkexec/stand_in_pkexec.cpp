// A stand-in for pkexec in the window tests, for a user taken as authorized: the test installs it
// setuid root, runnable by one group only, in place of /usr/bin/pkexec inside a mount namespace
// of its own. It runs nothing but the program's console probe (PROGRAM --console --probe ...),
// as root, with a clean environment as pkexec gives, keeping only the test's journal folder.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 5 || argv[1][0] != '/' || std::string(argv[2]) != "--console" ||
        std::string(argv[3]) != "--probe") {
        std::fputs("stand-in pkexec: only PROGRAM --console --probe DEVICE ... is run\n", stderr);
        return 127;
    }
    const char* journals = std::getenv("BRINDLECAP_PROBE_JOURNAL_DIR");
    const std::string kept = journals != nullptr ? journals : "";
    if (::setgid(0) != 0 || ::setuid(0) != 0) {
        std::fputs("stand-in pkexec: not installed setuid root\n", stderr);
        return 127;
    }
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    if (!kept.empty()) ::setenv("BRINDLECAP_PROBE_JOURNAL_DIR", kept.c_str(), 1);
    ::execv(argv[1], argv + 1);
    std::perror("stand-in pkexec");
    return 127;
}
