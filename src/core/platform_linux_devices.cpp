// Linux side of the platform layer that names things: the mount table (/proc/self/mountinfo)
// and the identity of block devices (sysfs). Reading these needs no privilege.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "core/platform.hpp"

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

// A sysfs attribute as text without its padding; empty when absent, unreadable or blank.
std::optional<std::string> read_attribute(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<std::uint64_t> read_number_attribute(const fs::path& file) {
    const auto text = read_attribute(file);
    if (!text) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
    if (end != text->c_str() + text->size()) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// The USB device a disk hangs from: the nearest parent directory with a USB vendor id
// (a USB interface, the level below it, has none).
std::optional<fs::path> usb_device_above(const fs::path& disk) {
    for (fs::path dir = disk.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor")) return dir;
    }
    return std::nullopt;
}

bool is_mmc_disk(const fs::path& disk) {
    if (disk.filename().string().starts_with("mmcblk")) return true;
    const auto type = read_attribute(disk / "device" / "type");
    return type == "SD" || type == "MMC";
}

// Vendor, model and serial: the SCSI inquiry strings of a USB stick or disk, an SD card's
// register fields, or the USB descriptor strings when the disk itself gives none.
void fill_names(const fs::path& disk, DeviceIdentity& id) {
    const fs::path device = disk / "device";
    id.vendor = read_attribute(device / "vendor");
    id.model = read_attribute(device / "model");
    if (!id.model) id.model = read_attribute(device / "name");  // SD and MMC cards
    if (!id.vendor) id.vendor = read_attribute(device / "manfid");
    id.serial = read_attribute(device / "serial");
    if (!id.serial) id.serial = read_attribute(disk / "serial");  // virtio
    if (const auto usb = usb_device_above(disk)) {
        if (const auto serial = read_attribute(*usb / "serial")) id.serial = serial;
        if (!id.vendor) id.vendor = read_attribute(*usb / "manufacturer");
        if (!id.model) id.model = read_attribute(*usb / "product");
    }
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

std::optional<DeviceIdentity> block_device_identity(std::uint64_t device_number) {
    const auto dev = static_cast<dev_t>(device_number);
    const fs::path node = fmt::format("/sys/dev/block/{}:{}", ::major(dev), ::minor(dev));
    std::error_code ec;
    const fs::path resolved = fs::canonical(node, ec);
    if (ec) return std::nullopt;
    // A partition's directory sits inside its disk's and has a "partition" attribute.
    const fs::path disk = fs::exists(resolved / "partition") ? resolved.parent_path() : resolved;
    DeviceIdentity id;
    id.name = disk.filename().string();
    // The kernel counts a disk's size in 512-byte sectors, whatever the device's own sector size.
    if (const auto sectors = read_number_attribute(disk / "size")) id.size_bytes = *sectors * 512;
    if (const auto removable = read_number_attribute(disk / "removable")) id.removable = *removable != 0;
    fill_names(disk, id);
    id.bus = usb_device_above(disk) ? "usb" : is_mmc_disk(disk) ? "mmc" : "other";
    return id;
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

}  // namespace brindlecap::platform
