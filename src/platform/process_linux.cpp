// The process on Linux: its own file, its standard streams, its arguments and environment,
// and its folder for state (the XDG rules).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/process.hpp"

namespace brindlecap::platform {

[[nodiscard]] Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto result = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return fail_errno(ec.value());
    return result;
}

void ensure_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open returns the lowest free descriptor: this one.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

std::vector<std::string> command_line(int argc, const char* const* argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::filesystem::path> local_state_directory() {
    // A relative XDG_STATE_HOME is invalid and ignored, as the XDG base directory rules say.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::filesystem::path(state) / "brindlecap";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "state" / "brindlecap";
    return std::nullopt;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool is_administrator() {
    return ::geteuid() == 0;
}

}  // namespace brindlecap::platform
