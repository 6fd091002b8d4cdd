// Linux: the block devices a FUSE file system's own process reads, found in /proc.

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include "core/platform.hpp"

namespace brindlecap::platform {

namespace fs = std::filesystem;

namespace {

// The process's arguments, as /proc/PID/cmdline lists them (each ends with a NUL).
std::vector<std::string> arguments_of(const fs::path& process) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    for (auto end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// Whether one of the arguments names `mount_point` (compared once resolved).
bool names_mount_point(const std::vector<std::string>& arguments, const fs::path& mount_point) {
    for (const auto& argument : arguments) {
        if (argument.empty() || argument.front() == '-') continue;
        std::error_code error;
        const auto resolved = fs::canonical(argument, error);
        if (!error && resolved == mount_point) return true;
    }
    return false;
}

}  // namespace

[[nodiscard]] Result<std::vector<fs::path>> fuse_block_devices(const fs::path& mount_point) {
    std::error_code error;
    const auto wanted = fs::canonical(mount_point, error);
    if (error) return fail_errno(error.value());
    std::set<fs::path> devices;
    bool refused = false;
    // The serving process was started with the mount point among its arguments (fusefat, FUSE
    // NTFS and exFAT drivers, ...); what it holds open as block devices is what it reads.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!names_mount_point(arguments_of(entry.path()), wanted)) continue;
        std::error_code listing;
        for (const auto& fd : fs::directory_iterator(entry.path() / "fd", listing)) {
            struct stat info {};
            if (::stat(fd.path().c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
                std::error_code unresolved;
                const auto device = fs::read_symlink(fd.path(), unresolved);
                devices.insert(unresolved ? fd.path() : device);
            }
        }
        if (listing == std::errc::permission_denied) refused = true;
    }
    if (devices.empty() && refused) return fail_errno(EACCES);
    return std::vector<fs::path>(devices.begin(), devices.end());
}

}  // namespace brindlecap::platform
