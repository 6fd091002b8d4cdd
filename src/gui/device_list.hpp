#pragma once
// Which mounted filesystems the window offers as devices to test, and how it names them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/block_devices.hpp"
#include "platform/devices.hpp"
#include "platform/mounts.hpp"

namespace brindlecap {

// What the system says about one mounted filesystem.
struct MountedVolume {
    platform::MountEntry mount;
    std::optional<platform::DeviceIdentity> identity;  // empty when no block device is behind it
    std::optional<std::uint64_t> free_bytes;           // usable free space, when it was read
};

// A device the user can pick: where it is mounted (empty for a disk with nothing mounted), the
// block device the probe takes (the whole disk), and the line the drop-down shows for it.
struct RemovableDevice {
    std::filesystem::path mount_point;
    std::string label;
    std::filesystem::path node;
    bool operator==(const RemovableDevice&) const = default;
};

// True for a device a user plugs in: marked removable, or on a USB or memory-card bus (USB
// disks and built-in card readers are often not marked removable).
bool counts_as_removable(const platform::DeviceIdentity& identity);

// "Vendor Model 64.0 GB, 58.2 GB free, /media/usb": the names trimmed (the disk's system name
// when it gives none), sizes in GB, each part left out when unknown.
std::string device_label(const MountedVolume& volume);

// The volumes to offer, sorted by mount point: removable block devices only, a place covered by
// a later mount only as that mount, each device once (at its first mount point), and never
// the root filesystem.
std::vector<RemovableDevice> removable_devices(const std::vector<MountedVolume>& volumes);

// The whole disks with nothing mounted to offer for a probe, after the mounted `listed` ones:
// those that count as removable (any disk with `every_disk`), never the system's own, never an
// empty one (a loop device with no file), never one already listed; sorted by node.
std::vector<RemovableDevice> unmounted_disks(const std::vector<platform::BlockDeviceFacts>& disks,
                                             const std::vector<RemovableDevice>& listed, bool every_disk);

// What the system says of each whole disk (device_disks_linux.cpp; none on Windows, where the
// probe is not available). Blocks on sysfs and the mount table.
std::vector<platform::BlockDeviceFacts> read_whole_disks();

// Everything the drop-down offers: the mounted removable volumes, then the unmounted disks.
std::vector<RemovableDevice> offered_devices(bool every_disk);

// Reads the mount table and, for each mount, the identity of the block device behind it; the
// free space only of those that count as removable (a network mount may hang). Blocks on file
// system calls: never call it from the window's thread.
std::vector<MountedVolume> read_mounted_volumes();

}  // namespace brindlecap
