// Volumes, the nearest thing Windows has to Linux's mounts.

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "platform/mounts.hpp"
#include "platform/windows_support.hpp"

namespace brindlecap::platform {

using windows::last_error;

namespace {

// The volume whose root is `root` (such as "E:\"): its filesystem ("FAT32", "exFAT", "NTFS"),
// its GUID name as the source, and its serial number, which is what device_id gives its files.
std::optional<MountEntry> volume_at(const std::wstring& root) {
    std::array<wchar_t, MAX_PATH + 1> filesystem{};
    DWORD serial = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, filesystem.data(),
                               static_cast<DWORD>(filesystem.size()))) {
        return std::nullopt;
    }
    MountEntry entry;
    entry.mount_point = windows::to_utf8(root).value_or("");
    entry.filesystem = windows::to_utf8(filesystem.data()).value_or("");
    std::array<wchar_t, MAX_PATH + 1> guid{};
    if (GetVolumeNameForVolumeMountPointW(root.c_str(), guid.data(), static_cast<DWORD>(guid.size()))) {
        entry.source = windows::to_utf8(guid.data()).value_or("");
    }
    entry.device_number = serial;
    return entry;
}

}  // namespace

// The drive letters' volumes, in letter order. Volumes mounted on folders only are not listed.
std::vector<MountEntry> list_mounts() {
    std::vector<MountEntry> mounts;
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if ((drives & (DWORD{1} << letter)) == 0) continue;
        if (auto entry = volume_at(fmt::format(L"{}:\\", static_cast<wchar_t>(L'A' + letter)))) {
            mounts.push_back(std::move(*entry));
        }
    }
    return mounts;
}

std::optional<MountEntry> mount_containing(const std::filesystem::path& path) {
    std::array<wchar_t, MAX_PATH + 1> root{};
    if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return std::nullopt;
    return volume_at(root.data());
}

// Mounts, their filesystem types and block devices are Linux's notions: a Windows volume is
// reached by its drive letter, and the block device's own cache is no concern of a reader that
// bypasses the system cache.
std::optional<MountInfo> mount_of(const std::filesystem::path&) {
    return std::nullopt;
}

std::optional<std::filesystem::path> mount_point_of_device(const std::filesystem::path&) {
    return std::nullopt;
}

// Windows has no FUSE.
[[nodiscard]] Result<std::vector<std::filesystem::path>> fuse_block_devices(const std::filesystem::path&) {
    return std::vector<std::filesystem::path>{};
}

}  // namespace brindlecap::platform
