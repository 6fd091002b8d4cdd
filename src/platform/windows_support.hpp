#pragma once
// What the Windows sources of the platform layer share: texts between UTF-8 and UTF-16, Win32
// errors as the engine's errors, and handles that close themselves. Included only by *_windows.cpp.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace brindlecap::platform::windows {

// UTF-16 to UTF-8. Empty when `text` holds an unpaired surrogate, which no UTF-8 text can carry.
std::optional<std::string> to_utf8(std::wstring_view text);
// UTF-8 to UTF-16; an ill-formed sequence becomes U+FFFD.
std::wstring to_utf16(std::string_view text);

// A Win32 error code as the engine's error: the errno value of the same meaning, so that callers
// tell a full disk, a missing file or an unreadable block apart exactly as on Linux.
Error error_from_win32(DWORD code);
// The calling thread's last Win32 error, as above.
std::unexpected<Error> last_error();

// A handle closed when it goes out of scope.
class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() {
        if (valid()) CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    // Hands the handle over to the caller, who closes it.
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

  private:
    HANDLE handle_;
};

enum class Links { Follow, DoNotFollow };

inline bool starts_with(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
// "\\.\X:" and "\\.\PhysicalDrive1" name devices, not files on them.
inline bool names_device_namespace(const std::filesystem::path& path) {
    const std::wstring_view text = path.native();
    return starts_with(text, L"\\\\.\\") || starts_with(text, L"//./");
}
inline bool is_directory_entry(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens what is at `path` only to ask about it (no read or write access, so no sharing conflict
// with anyone), directories included.
ScopedHandle open_for_query(const std::filesystem::path& path, Links links);
// What GetFileInformationByHandle says of `path`; empty when it cannot be opened or asked.
std::optional<BY_HANDLE_FILE_INFORMATION> information_of(const std::filesystem::path& path, Links links);

}  // namespace brindlecap::platform::windows
