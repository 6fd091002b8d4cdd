// What is at a path and the volume that holds it, on Windows.

#include <windows.h>

#include <cerrno>
#include <system_error>

#include "platform/paths.hpp"
#include "platform/windows_support.hpp"

namespace brindlecap::platform {

using windows::last_error;
using windows::Links;
using windows::ScopedHandle;

using windows::is_directory_entry;
using windows::names_device_namespace;

// Answers the same questions through Win32 handles, most of them opened by the windows helpers,
// where the Links argument decides whether a link or its target is examined. ScopedHandle keeps
// each handle for the length of one call, and nothing is cached between calls. link_target and
// node_kind go through std::filesystem instead. Where a Result is returned, last_error is taken
// right at the failing call, before another system call can replace the thread's error code.
[[nodiscard]] Result<SpaceFigures> filesystem_space(const std::filesystem::path& dir) {
    ULARGE_INTEGER available{}, total{}, total_free{};
    // The call fills the caller's available bytes first, then the total, then all free bytes,
    // which is not the field order of SpaceFigures.
    if (!GetDiskFreeSpaceExW(dir.c_str(), &available, &total, &total_free)) return last_error();
    return SpaceFigures{
        .total = total.QuadPart, .total_free = total_free.QuadPart, .available = available.QuadPart};
}

std::string_view space_query_name() {
    return "GetDiskFreeSpaceExW";
}

std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) {
    std::error_code error;
    // is_symlink is also false when the path cannot be examined, so a missing path gives an empty
    // result here.
    if (!std::filesystem::is_symlink(path, error)) return std::nullopt;
    const std::filesystem::path named = std::filesystem::read_symlink(path, error);
    if (error) return std::nullopt;
    return named.is_absolute() ? named : path.parent_path() / named;
}

bool is_device_node(const std::filesystem::path& path) {
    // Such a name is decided by its spelling alone, without opening anything.
    if (names_device_namespace(path)) return true;
    // NUL, CON, COM1 and their kin open as character devices anywhere.
    const ScopedHandle handle = windows::open_for_query(path, Links::Follow);
    return handle.valid() && GetFileType(handle.get()) == FILE_TYPE_CHAR;
}

bool exists(const std::filesystem::path& path) {
    return windows::information_of(path, Links::Follow).has_value();
}

bool is_regular_file(const std::filesystem::path& path) {
    // Must come before the open: a raw disk or volume handle can also report FILE_TYPE_DISK.
    if (names_device_namespace(path)) return false;
    const ScopedHandle handle = windows::open_for_query(path, Links::Follow);
    BY_HANDLE_FILE_INFORMATION info{};
    // The order matters: info is read only once the call before it has filled it. Directories
    // report FILE_TYPE_DISK too, hence the last test.
    return handle.valid() && GetFileType(handle.get()) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle.get(), &info) && !is_directory_entry(info);
}

bool is_directory(const std::filesystem::path& path) {
    const auto info = windows::information_of(path, Links::Follow);
    return info && is_directory_entry(*info);
}

[[nodiscard]] Result<std::uint64_t> file_size(const std::filesystem::path& path) {
    const ScopedHandle handle = windows::open_for_query(path, Links::Follow);
    if (!handle.valid()) return last_error();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.get(), &size)) return last_error();
    return static_cast<std::uint64_t>(size.QuadPart);
}

[[nodiscard]] Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
    const ScopedHandle handle = windows::open_for_query(path, Links::Follow);
    if (!handle.valid()) return last_error();
    // The system's own name for the file, links resolved, with the extended-length prefix \\?\.
    std::wstring name(MAX_PATH, L'\0');
    // Normally runs once or twice; it repeats because the name can grow between two calls.
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle.get(), name.data(), static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return last_error();
        // On success the length excludes the closing NUL and is below the buffer size; when the
        // buffer is too small it is the size needed, NUL included. With a buffer of 260, a name of
        // 300 characters first returns 301, the buffer grows to 302, and the next call returns
        // 300, to which the string is trimmed.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(length + 1);
    }
}

std::optional<std::uint64_t> device_id(const std::filesystem::path& path) {
    const auto info = windows::information_of(path, Links::Follow);
    if (!info) return std::nullopt;
    // The same volume serial number that list_mounts stores as device_number on Windows, so the
    // two can be compared.
    return info->dwVolumeSerialNumber;
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
    // The link itself is examined, so a link and its target have different identities.
    const auto info = windows::information_of(path, Links::DoNotFollow);
    if (!info) return std::nullopt;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return FileIdentity{.device = info->dwVolumeSerialNumber,
                        .inode = (std::uint64_t{info->nFileIndexHigh} << 32) | info->nFileIndexLow};
}

// Windows names no FIFOs or sockets in its file systems; its devices (NUL, CON) are not files.
NodeKind node_kind(const std::filesystem::path& path) {
    std::error_code error;
    // With the error_code overload a failure comes back as a file type, not an exception. An entry
    // that exists but whose type cannot be determined is unknown, and so ends up as Other, not
    // Missing.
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
