#pragma once
// The file systems mounted and what they are mounted from. Implemented in mounts_linux.cpp and
// mounts_windows.cpp (volumes and their drive letters).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace brindlecap::platform {

// The mount that holds a path, from /proc/self/mountinfo.
struct MountEntry {
    std::string mount_point;
    std::string filesystem;           // such as "ext4", "vfat", "fuseblk", "tmpfs"
    std::string source;               // such as "/dev/sdb1"; what the filesystem names it otherwise
    std::uint64_t device_number = 0;  // the st_dev of the files on it
};
// Every mount this process sees, in the table's order (a later entry covers an earlier one at the
// same place); empty when the table cannot be read.
std::vector<MountEntry> list_mounts();
// The mount that holds `path` (links followed): among the mounts of its device, the one whose
// mount point is the longest leading part of the resolved path. Empty when `path` cannot be
// examined or no mount of its device is listed.
std::optional<MountEntry> mount_containing(const std::filesystem::path& path);

// The mount that holds `path`: its filesystem type (such as "fuseblk") and its source device.
struct MountInfo {
    std::string fs_type;
    std::string source;
};
std::optional<MountInfo> mount_of(const std::filesystem::path& path);
// Where the device at `device` (such as /dev/sdb1) is mounted, when it is.
std::optional<std::filesystem::path> mount_point_of_device(const std::filesystem::path& device);
// The block devices that the process serving the FUSE mount at `mount_point` holds open: what a
// FUSE file system such as fusefat reads, through those devices' own page cache. Empty when it
// holds none (or where there is no FUSE); fails with permission denied when the process could
// not be examined (another user's, without root).
[[nodiscard]] Result<std::vector<std::filesystem::path>> fuse_block_devices(
    const std::filesystem::path& mount_point);
}  // namespace brindlecap::platform
