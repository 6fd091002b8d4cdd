// Texts, errors and queries shared by the Windows platform sources.

#include <cerrno>

#include "platform/windows_support.hpp"

namespace brindlecap::platform::windows {

// Converts in two passes: the first call has no output buffer and returns the byte count, the
// second fills a string of just that size. A lone U+00E9, for instance, is one unit and gives two
// bytes. WC_ERR_INVALID_CHARS makes the first call return 0 for an unpaired surrogate, which
// becomes nullopt.
std::optional<std::string> to_utf8(std::wstring_view text) {
    // The API rejects a length of 0, so without this line an empty text would be taken for an
    // ill-formed one.
    if (text.empty()) return std::string();
    const int units = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, out.data(), bytes, nullptr,
                        nullptr);
    return out;
}

std::wstring to_utf16(std::string_view text) {
    if (text.empty()) return std::wstring();
    const int bytes = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, out.data(), units);
    return out;
}

namespace {

// Several Win32 codes fold into one errno value, so the original code cannot be recovered from the
// result: a sharing violation and a missing privilege both come out as EACCES.
int errno_from_win32(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_OPERATION_ABORTED:
            return EINTR;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOTSUP;
        // The device failed the request: the verification counts the block as unreadable.
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_DEVICE_NOT_CONNECTED:
            return EIO;
        // A code not listed counts as an I/O error; one that callers must tell apart needs its own
        // case.
        default:
            return EIO;
    }
}

}  // namespace

Error error_from_win32(DWORD code) {
    return Error::from_errno(errno_from_win32(code));
}

std::unexpected<Error> last_error() {
    // Call this straight after the failing function, since a later API call on the thread may
    // overwrite the code.
    return std::unexpected(error_from_win32(GetLastError()));
}

ScopedHandle open_for_query(const std::filesystem::path& path, Links links) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    // With this flag a symbolic link is opened itself; without it the query reaches the link's
    // target.
    if (links == Links::DoNotFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return ScopedHandle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, flags, nullptr));
}

std::optional<BY_HANDLE_FILE_INFORMATION> information_of(const std::filesystem::path& path, Links links) {
    const ScopedHandle handle = open_for_query(path, links);
    // A failed open arrives as an invalid handle, not as an error, so it is tested before use. The
    // handle closes itself on each return below.
    if (!handle.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
    return info;
}

}  // namespace brindlecap::platform::windows
