// The identity of a block device on Linux, read from sysfs without privilege, and the flush of
// its own buffer cache.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "platform/devices.hpp"

namespace brindlecap::platform {

namespace fs = std::filesystem;

namespace {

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

[[nodiscard]] Result<void> flush_block_device(const std::filesystem::path& device) {
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    const int rc = ::ioctl(fd, BLKFLSBUF, 0);
    const int saved = errno;
    ::close(fd);
    if (rc != 0) return fail_errno(saved);
    return {};
}

}  // namespace brindlecap::platform
