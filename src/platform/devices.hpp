#pragma once
// What a storage device is, as the system describes it, and its own buffer cache. Implemented in
// devices_linux.cpp (sysfs) and devices_windows.cpp (the volume's drive and storage descriptor).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace brindlecap::platform {

// Who made a storage device and what it is, as the system describes it.
struct DeviceIdentity {
    std::optional<std::string> vendor, model, serial;
    std::optional<std::uint64_t> size_bytes;
    std::optional<bool> removable;
    std::string bus;   // "usb", "mmc" or "other"
    std::string name;  // the system's name of the whole disk, such as "sdb" or "mmcblk0"
};
// Identity of the block device (the whole disk when it is a partition) behind a device number,
// read from sysfs (/sys/dev/block/MAJ:MIN ...) without root; each field empty when the system
// does not give it. Empty when there is no block device behind the number (tmpfs, FUSE).
std::optional<DeviceIdentity> block_device_identity(std::uint64_t device_number);

// Flushes and drops a block device's own buffer cache (BLKFLSBUF); needs root.
[[nodiscard]] Result<void> flush_block_device(const std::filesystem::path& device);

}  // namespace brindlecap::platform
