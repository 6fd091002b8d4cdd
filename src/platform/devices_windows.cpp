// The identity of a removable volume's device on Windows: drive type, storage descriptor and
// volume label.

#include <windows.h>
#include <winioctl.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "platform/devices.hpp"
#include "platform/windows_support.hpp"

namespace brindlecap::platform {

using windows::ScopedHandle;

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

[[nodiscard]] Result<void> flush_block_device(const std::filesystem::path&) {
    return fail_errno(ENOTSUP);
}

}  // namespace brindlecap::platform
