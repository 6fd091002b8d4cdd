// Windows implementation of the platform layer: volumes, the nearest thing to Linux's mounts,
// and replacing a file whole.

#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "core/platform.hpp"
#include "core/windows_support.hpp"

namespace brindlecap::platform {

using windows::last_error;
using windows::ScopedHandle;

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

// The make, model and serial of a disk come from IOCTL_STORAGE_QUERY_PROPERTY on the disk,
// which is not read yet: no identity is given on Windows.
std::optional<DeviceIdentity> block_device_identity(std::uint64_t) {
    return std::nullopt;
}

Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
    std::filesystem::path temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir / fmt::format(L".{}.{}-{}", path.filename().wstring(), GetCurrentProcessId(), attempt);
        created =
            CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return last_error();
    }
    ScopedHandle handle(created);
    if (!handle.valid()) return last_error();
    Result<void> written;
    while (written && !contents.empty()) {
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(contents.size(), std::size_t{1} << 30));
        if (!WriteFile(handle.get(), contents.data(), wanted, &count, nullptr)) {
            written = last_error();
        } else if (count == 0) {
            written = fail_errno(ENOSPC);
        }
        contents.remove_prefix(count);
    }
    if (written && !FlushFileBuffers(handle.get())) written = last_error();
    CloseHandle(handle.release());
    // MOVEFILE_WRITE_THROUGH returns once the new name is on the device.
    if (written &&
        !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        written = last_error();
    }
    if (!written) DeleteFileW(temp.c_str());
    return written;
}

}  // namespace brindlecap::platform
