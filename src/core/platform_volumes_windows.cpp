// Windows implementation of the platform layer: volumes, the nearest thing to Linux's mounts,
// and replacing a file whole.

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

namespace {

// A text field of the storage descriptor, at `offset` from its start (0: none), trimmed.
std::optional<std::string> descriptor_text(const std::vector<std::uint8_t>& buffer, DWORD offset) {
    if (offset == 0 || offset >= buffer.size()) return std::nullopt;
    const char* start = reinterpret_cast<const char*>(buffer.data() + offset);
    std::string text(start, strnlen(start, buffer.size() - offset));
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What the storage driver says of the disk behind `letter` (IOCTL_STORAGE_QUERY_PROPERTY on a
// handle opened with no access, which needs no administrator rights): vendor, product, serial,
// bus and whether its media are removable.
bool read_storage_descriptor(wchar_t letter, DeviceIdentity& identity) {
    const std::wstring device = fmt::format(L"\\\\.\\{}:", letter);
    ScopedHandle handle(CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!handle.valid()) return false;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<std::uint8_t> buffer(4096);
    DWORD returned = 0;
    if (!DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr) ||
        returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
        return false;
    }
    buffer.resize(returned);
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    std::memcpy(&descriptor, buffer.data(), sizeof descriptor);
    identity.vendor = descriptor_text(buffer, descriptor.VendorIdOffset);
    identity.model = descriptor_text(buffer, descriptor.ProductIdOffset);
    identity.serial = descriptor_text(buffer, descriptor.SerialNumberOffset);
    identity.removable = descriptor.RemovableMedia != FALSE || identity.removable.value_or(false);
    identity.bus = descriptor.BusType == BusTypeUsb                                      ? "usb"
                   : descriptor.BusType == BusTypeSd || descriptor.BusType == BusTypeMmc ? "mmc"
                                                                                         : "other";
    return true;
}

}  // namespace

// The drive letter whose volume has the serial `device_number`: the system's drive type says
// whether it is removable, the storage driver its make, model and bus, the volume its size and
// label (the disk's name here). Empty for network, optical and RAM drives, and for a fixed drive
// the storage driver says nothing about.
std::optional<DeviceIdentity> block_device_identity(std::uint64_t device_number) {
    const DWORD drives = GetLogicalDrives();
    for (int index = 0; index < 26; ++index) {
        if ((drives & (DWORD{1} << index)) == 0) continue;
        const auto letter = static_cast<wchar_t>(L'A' + index);
        const std::wstring root = fmt::format(L"{}:\\", letter);
        const UINT type = GetDriveTypeW(root.c_str());
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) continue;
        std::array<wchar_t, MAX_PATH + 1> label{};
        DWORD serial = 0;
        if (!GetVolumeInformationW(root.c_str(), label.data(), static_cast<DWORD>(label.size()), &serial,
                                   nullptr, nullptr, nullptr, 0) ||
            serial != device_number) {
            continue;
        }
        DeviceIdentity identity;
        identity.bus = "other";
        if (type == DRIVE_REMOVABLE) identity.removable = true;
        if (!read_storage_descriptor(letter, identity) && type != DRIVE_REMOVABLE) return std::nullopt;
        ULARGE_INTEGER total{};
        if (GetDiskFreeSpaceExW(root.c_str(), nullptr, &total, nullptr)) identity.size_bytes = total.QuadPart;
        identity.name = windows::to_utf8(label.data()).value_or("");
        if (identity.name.empty()) identity.name = fmt::format("{}:", static_cast<char>('A' + index));
        return identity;
    }
    return std::nullopt;
}

[[nodiscard]] Result<void> replace_file_atomically(const std::filesystem::path& path,
                                                   std::string_view contents) {
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
    std::filesystem::path temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        // A short name of its own: one built from a long file name would be too long to create.
        temp = dir / fmt::format(L".brindlecap-{}-{}", GetCurrentProcessId(), attempt);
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

[[nodiscard]] Result<void> write_to_existing_node(const std::filesystem::path& path,
                                                  std::string_view contents) {
    ScopedHandle handle(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return last_error();
    if (GetFileType(handle.get()) == FILE_TYPE_DISK) return fail(ErrorKind::Other, "not a device or a FIFO");
    while (!contents.empty()) {
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(contents.size(), std::size_t{1} << 30));
        if (!WriteFile(handle.get(), contents.data(), wanted, &count, nullptr)) return last_error();
        if (count == 0) return fail_errno(ENOSPC);
        contents.remove_prefix(count);
    }
    return {};
}

// Windows has no FUSE.
[[nodiscard]] Result<std::vector<std::filesystem::path>> fuse_block_devices(const std::filesystem::path&) {
    return std::vector<std::filesystem::path>{};
}

// Windows names no FIFOs or sockets in its file systems; its devices (NUL, CON) are not files.
NodeKind node_kind(const std::filesystem::path& path) {
    std::error_code error;
    switch (std::filesystem::status(path, error).type()) {
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::none:
            return NodeKind::Missing;
        case std::filesystem::file_type::regular:
            return NodeKind::Regular;
        case std::filesystem::file_type::directory:
            return NodeKind::Directory;
        case std::filesystem::file_type::character:
            return NodeKind::CharacterDevice;
        case std::filesystem::file_type::block:
            return NodeKind::BlockDevice;
        case std::filesystem::file_type::fifo:
            return NodeKind::Fifo;
        case std::filesystem::file_type::socket:
            return NodeKind::Socket;
        default:
            return NodeKind::Other;
    }
}

}  // namespace brindlecap::platform
