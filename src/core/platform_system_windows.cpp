// Windows implementation of the platform layer: names, locks, the process and its console.

#include <windows.h>  // before shellapi.h, which needs its types

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "core/platform.hpp"
#include "core/windows_support.hpp"

namespace brindlecap::platform {

using windows::last_error;
using windows::Links;
using windows::ScopedHandle;

namespace {

bool is_directory_entry(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool starts_with(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "\\.\X:" and "\\.\PhysicalDrive1" name devices, not files on them.
bool names_device_namespace(const std::filesystem::path& path) {
    const std::wstring_view text = path.native();
    return starts_with(text, L"\\\\.\\") || starts_with(text, L"//./");
}

// The directory for the lock files: the user's temporary folder.
std::filesystem::path lock_folder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L".");
    return std::filesystem::path(std::wstring(buffer, length));
}

}  // namespace

bool is_device_node(const std::filesystem::path& path) {
    if (names_device_namespace(path)) return true;
    // NUL, CON, COM1 and their kin open as character devices anywhere.
    const ScopedHandle handle = windows::open_for_query(path, Links::Follow);
    return handle.valid() && GetFileType(handle.get()) == FILE_TYPE_CHAR;
}

// Windows cannot lock a directory. The lock is a file in the temporary folder named after the
// directory's identity (volume serial and file index), held open without sharing and deleted
// by the system when the handle closes, however the process ends. It locks out the tests of
// this user on this machine, which is what a stick plugged into it can see.
[[nodiscard]] Result<DirectoryLock> lock_directory(const std::filesystem::path& dir) {
    const auto info = windows::information_of(dir, Links::Follow);
    if (!info) return last_error();
    if (!is_directory_entry(*info)) return fail_errno(ENOTDIR);
    const std::wstring name = fmt::format(L"brindlecap-{:08x}-{:08x}{:08x}.lock", info->dwVolumeSerialNumber,
                                          info->nFileIndexHigh, info->nFileIndexLow);
    const std::filesystem::path lock = lock_folder() / name;
    ScopedHandle handle(
        CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!handle.valid()) {
        if (GetLastError() == ERROR_SHARING_VIOLATION)
            return fail(ErrorKind::AlreadyExists, "locked by another process");
        return last_error();
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), 0);
    if (descriptor < 0) return fail_errno(EMFILE);
    (void)handle.release();
    return DirectoryLock(File(descriptor));
}

bool exists(const std::filesystem::path& path) {
    return windows::information_of(path, Links::Follow).has_value();
}

bool is_regular_file(const std::filesystem::path& path) {
    if (names_device_namespace(path)) return false;
    const ScopedHandle handle = windows::open_for_query(path, Links::Follow);
    BY_HANDLE_FILE_INFORMATION info{};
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
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle.get(), name.data(), static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return last_error();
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
    return info->dwVolumeSerialNumber;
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

[[nodiscard]] Result<void> flush_block_device(const std::filesystem::path&) {
    return fail_errno(ENOTSUP);
}

[[nodiscard]] Result<std::filesystem::path> executable_path() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return last_error();
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);
    }
}

[[nodiscard]] Result<void*> load_library_symbol(const std::filesystem::path& library, const char* symbol) {
    // Only the file named, never a search along PATH.
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return last_error();
    FARPROC address = GetProcAddress(module, symbol);
    if (address == nullptr) return last_error();
    return reinterpret_cast<void*>(address);
}

void ensure_standard_streams() {
    // Test files are C runtime descriptors too: one of them must never become descriptor 1.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (_get_osfhandle(descriptor) != -1) continue;
        const int opened = _open("NUL", _O_RDWR | _O_BINARY);
        if (opened >= 0 && opened != descriptor) {
            _dup2(opened, descriptor);
            _close(opened);
        }
    }
}

std::vector<std::string> command_line(int argc, const char* const* argv) {
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                       &LocalFree);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const std::wstring_view argument = wide.get()[i];
        // An unpaired surrogate has no UTF-8 form: U+FFFD stands for it, as a lossy reading would.
        auto text = windows::to_utf8(argument);
        if (!text) {
            text = std::string();
            for (const wchar_t unit : argument) {
                const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
                text->append(
                    windows::to_utf8(surrogate ? std::wstring_view(L"\uFFFD") : std::wstring_view(&unit, 1))
                        .value_or(""));
            }
        }
        arguments.push_back(std::move(*text));
    }
    return arguments;
}

std::optional<std::filesystem::path> local_state_directory() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || local[0] == L'\0') return std::nullopt;
    return std::filesystem::path(local) / L"brindlecap";
}

bool stdout_is_terminal() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || output == nullptr) return false;
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) return true;
    if (GetFileType(output) != FILE_TYPE_PIPE) return false;
    // The terminal of Cygwin and MSYS (mintty) is a pipe named like
    // \msys-1888ae32e00d56aa-pty0-to-master.
    alignas(FILE_NAME_INFO) std::byte buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)]{};
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    if (!GetFileInformationByHandleEx(output, FileNameInfo, info, sizeof buffer - sizeof(wchar_t)))
        return false;
    const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    const bool emulator = starts_with(name, L"\\msys-") || starts_with(name, L"\\cygwin-");
    return emulator && name.find(L"-pty") != std::wstring_view::npos && name.ends_with(L"-master");
}

std::optional<std::string> environment(const char* name) {
    const std::wstring wide_name = windows::to_utf16(name);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    // A value that is not valid UTF-16 has no text form: it counts as unset.
    return windows::to_utf8(value);
}

}  // namespace brindlecap::platform
