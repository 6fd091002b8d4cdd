// The mount table on Linux (/proc/self/mountinfo), and the block devices that a FUSE file
// system's process reads. Reading these needs no privilege but for another user's process.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/mounts.hpp"

namespace brindlecap::platform {

namespace fs = std::filesystem;

namespace {

// Undoes the octal escapes of a mountinfo field ("\040" for a space).
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits(field.substr(i + 1, 3));
            char* end = nullptr;
            const long value = std::strtol(digits.c_str(), &end, 8);
            if (end == digits.c_str() + 3) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// "8:17" to the device number it names; empty when malformed.
std::optional<std::uint64_t> parse_device_number(const std::string& text) {
    unsigned int major_number = 0;
    unsigned int minor_number = 0;
    char colon = 0;
    std::istringstream in(text);
    if (!(in >> major_number >> colon >> minor_number) || colon != ':') return std::nullopt;
    return static_cast<std::uint64_t>(::makedev(major_number, minor_number));
}

// One line: id parent major:minor root mount-point options [optional fields...] - type source super-options
std::optional<MountEntry> parse_mount_line(const std::string& line) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, mount_point, word, filesystem, source;
    fields >> id >> parent >> devno >> root >> mount_point;
    while (fields >> word && word != "-") {
    }
    fields >> filesystem >> source;
    const auto number = parse_device_number(devno);
    if (!number || filesystem.empty()) return std::nullopt;
    return MountEntry{.mount_point = unescape_mount_field(mount_point),
                      .filesystem = unescape_mount_field(filesystem),
                      .source = unescape_mount_field(source),
                      .device_number = *number};
}

// True when `prefix` is `path` itself or one of its parent directories.
bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    auto [prefix_end, path_at] = std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
    if (prefix_end == prefix.end()) return true;
    // "/" ends in an empty element after the root in some spellings; nothing else may be left.
    return std::next(prefix_end) == prefix.end() && prefix_end->empty();
}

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

std::vector<MountEntry> list_mounts() {
    std::vector<MountEntry> mounts;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        if (auto entry = parse_mount_line(line)) mounts.push_back(std::move(*entry));
    }
    return mounts;
}

std::optional<MountEntry> mount_containing(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    const auto device = static_cast<std::uint64_t>(info.st_dev);
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    std::optional<MountEntry> best;
    bool best_holds_path = false;
    for (auto& mount : list_mounts()) {
        if (mount.device_number != device) continue;
        const bool holds_path = !ec && path_starts_with(resolved, mount.mount_point);
        // A mount of the device that holds the path beats one that does not; a longer mount
        // point beats a shorter one; a later entry (mounted on top) beats an earlier one.
        if (best && best_holds_path && !holds_path) continue;
        if (best && holds_path && best_holds_path && mount.mount_point.size() < best->mount_point.size())
            continue;
        best_holds_path = holds_path;
        best = std::move(mount);
    }
    return best;
}

std::optional<MountInfo> mount_of(const fs::path& path) {
    auto mount = mount_containing(path);
    if (!mount) return std::nullopt;
    return MountInfo{.fs_type = std::move(mount->filesystem), .source = std::move(mount->source)};
}

std::optional<fs::path> mount_point_of_device(const fs::path& device) {
    // By device number: the table may name the device otherwise (/dev/root, a /dev/disk/by-*
    // link, a name in another mount namespace), or name another device by the same path.
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
    for (const auto& mount : list_mounts()) {
        if (mount.device_number == static_cast<std::uint64_t>(info.st_rdev))
            return fs::path(mount.mount_point);
    }
    return std::nullopt;
}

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
