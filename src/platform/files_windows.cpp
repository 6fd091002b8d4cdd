// Windows implementation of the platform layer: open files and the report written whole.
//
// A File holds a C runtime descriptor that wraps the Win32 handle (_open_osfhandle), so that the
// class is the same on both systems; every operation works on the handle itself. Paths reach
// Win32 as UTF-16 (std::filesystem::path is UTF-16 on Windows).

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "platform/files.hpp"
#include "platform/windows_support.hpp"

namespace brindlecap::platform {

using windows::is_directory_entry;
using windows::last_error;
using windows::Links;
using windows::ScopedHandle;

namespace {

// Unbuffered reads need offsets, lengths and buffer addresses that are multiples of the device's
// sector size: 4096 covers the 512-byte and 4 KiB sectors of USB sticks and memory cards.
constexpr std::uint64_t kSectorAlignment = 4096;
// WriteFile and ReadFile take a 32-bit length.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// Wraps the handle CreateFileW returned in a C runtime descriptor, which owns it from then on.
[[nodiscard]] Result<int> adopt(HANDLE created) {
    ScopedHandle handle(created);
    if (!handle.valid()) return last_error();
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), 0);
    if (descriptor < 0) return fail_errno(EMFILE);
    (void)handle.release();
    return descriptor;
}

bool is_aligned(std::uint64_t value) {
    return value % kSectorAlignment == 0;
}

// One ReadFile at `offset` (through OVERLAPPED, which a synchronous handle accepts as a position).
// Returns the count read, 0 at the end of the file.
[[nodiscard]] Result<std::size_t> read_once(HANDLE handle, std::uint64_t offset, std::byte* data,
                                            std::size_t size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(size, kLargestTransfer));
    if (!ReadFile(handle, data, wanted, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
        return last_error();
    }
    return std::size_t{got};
}

// Reads until `size` bytes or the end of the file.
[[nodiscard]] Result<std::size_t> read_span(HANDLE handle, std::uint64_t offset, std::byte* data,
                                            std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const auto got = read_once(handle, offset + done, data + done, size - done);
        if (!got) return got;
        if (*got == 0) break;
        done += *got;
    }
    return done;
}

struct AlignedFree {
    void operator()(std::byte* p) const { ::operator delete[](p, std::align_val_t{kSectorAlignment}); }
};

// A read the unbuffered handle cannot take as it is (a buffer, offset or length off the sector
// grid): read the whole sectors around it into an aligned buffer and copy the part asked for.
[[nodiscard]] Result<std::size_t> read_through_aligned_copy(HANDLE handle, std::uint64_t offset,
                                                            std::span<std::byte> buffer) {
    const std::uint64_t first = offset / kSectorAlignment * kSectorAlignment;
    const std::uint64_t end =
        (offset + buffer.size() + kSectorAlignment - 1) / kSectorAlignment * kSectorAlignment;
    const auto span = static_cast<std::size_t>(end - first);
    std::unique_ptr<std::byte[], AlignedFree> aligned(new (std::align_val_t{kSectorAlignment})
                                                          std::byte[span]);
    const auto got = read_span(handle, first, aligned.get(), span);
    if (!got) return got;
    const auto skip = static_cast<std::size_t>(offset - first);
    if (*got <= skip) return std::size_t{0};
    const std::size_t count = std::min(buffer.size(), *got - skip);
    std::memcpy(buffer.data(), aligned.get() + skip, count);
    return count;
}

// The directory for the lock files: the user's temporary folder.
std::filesystem::path lock_folder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L".");
    return std::filesystem::path(std::wstring(buffer, length));
}

}  // namespace

File::File(File&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) _close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) _close(fd_);
}

[[nodiscard]] Result<File> File::create_new(const std::filesystem::path& path) {
    // CREATE_NEW fails at any name already taken, a reparse point (a link) included, so nothing
    // is ever followed or truncated. Readers may open the file while it is written; the cleanup
    // may delete it while it is open, as unlink can.
    const auto descriptor =
        adopt(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!descriptor) return std::unexpected(descriptor.error());
    return File(*descriptor);
}

[[nodiscard]] Result<File> File::open_existing(const std::filesystem::path& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of what it points to; it is then
    // refused, as O_NOFOLLOW refuses a symbolic link.
    ScopedHandle handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        const DWORD code = GetLastError();
        const auto info = windows::information_of(path, Links::DoNotFollow);
        if (code == ERROR_ACCESS_DENIED && info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return fail_errno(EISDIR);
        }
        return std::unexpected(windows::error_from_win32(code));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return last_error();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail_errno(ELOOP);
    const auto descriptor = adopt(handle.release());
    if (!descriptor) return std::unexpected(descriptor.error());
    return File(*descriptor);
}

[[nodiscard]] Result<File> File::open_read(const std::filesystem::path& path) {
    // Unbuffered: every read goes to the device, never to the system cache. Without this a
    // counterfeit smaller than the memory reads back whole from the cache and passes.
    const auto descriptor = adopt(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_NO_BUFFERING, nullptr));
    if (!descriptor) return std::unexpected(descriptor.error());
    return File(*descriptor);
}

[[nodiscard]] Result<void> File::write_all(std::span<const std::byte> data) {
    const HANDLE handle = handle_of(fd_);
    while (!data.empty()) {
        DWORD written = 0;
        const auto wanted = static_cast<DWORD>(std::min(data.size(), kLargestTransfer));
        if (!WriteFile(handle, data.data(), wanted, &written, nullptr)) return last_error();
        if (written == 0) return fail_errno(ENOSPC);
        data = data.subspan(written);
    }
    return {};
}

[[nodiscard]] Result<std::size_t> File::read_full(std::span<std::byte> buffer) {
    const HANDLE handle = handle_of(fd_);
    std::size_t done = 0;
    while (done < buffer.size()) {
        DWORD got = 0;
        const auto wanted = static_cast<DWORD>(std::min(buffer.size() - done, kLargestTransfer));
        if (!ReadFile(handle, buffer.data() + done, wanted, &got, nullptr)) return last_error();
        if (got == 0) break;
        done += got;
    }
    return done;
}

[[nodiscard]] Result<std::uint64_t> File::length() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(fd_), &size)) return last_error();
    return static_cast<std::uint64_t>(size.QuadPart);
}

[[nodiscard]] Result<File::Status> File::status() const {
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE handle = handle_of(fd_);
    if (!GetFileInformationByHandle(handle, &info)) return last_error();
    const bool plain =
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    return Status{
        .regular = plain && GetFileType(handle) == FILE_TYPE_DISK,
        .links = info.nNumberOfLinks,
        .size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
        .identity = {.device = info.dwVolumeSerialNumber,
                     .inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
    };
}

[[nodiscard]] Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) const {
    const HANDLE handle = handle_of(fd_);
    // A positioned ReadFile moves the handle's file pointer; put it back, as pread leaves it.
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return last_error();
    const bool aligned = is_aligned(offset) && is_aligned(buffer.size()) &&
                         is_aligned(reinterpret_cast<std::uintptr_t>(buffer.data()));
    auto got = aligned ? read_span(handle, offset, buffer.data(), buffer.size())
                       : read_through_aligned_copy(handle, offset, buffer);
    (void)SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    return got;
}

[[nodiscard]] Result<void> File::truncate(std::uint64_t length) {
    // Unlike SetEndOfFile, this leaves the file pointer where it is, as ftruncate does.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(handle_of(fd_), FileEndOfFileInfo, &end, sizeof end)) return last_error();
    return {};
}

// Windows has no call to push out or wait for one range of a file. The system writes the cache
// back on its own, and FlushFileBuffers at the end of each file waits for all of it and reports
// a write error the device gave.
void File::start_writeback(std::uint64_t, std::uint64_t) {}

[[nodiscard]] Result<void> File::finish_writeback(std::uint64_t, std::uint64_t) {
    return {};
}

[[nodiscard]] Result<void> File::sync_data() {
    if (FlushFileBuffers(handle_of(fd_))) return {};
    // A handle opened only for reading has written nothing to flush; Windows refuses it the call.
    if (GetLastError() == ERROR_ACCESS_DENIED) return {};
    return last_error();
}

// Reads are unbuffered (open_read), so there is no read-ahead to steer and no cached page to
// drop: these hints have nothing to do.
void File::advise_sequential() {}

void File::advise_random() {}

void File::drop_read_range(std::uint64_t, std::uint64_t) {}

// The verification's handles read past the system cache (FILE_FLAG_NO_BUFFERING): whatever the
// cache holds of the file is never what they return, so nothing has to be dropped.
[[nodiscard]] Result<void> File::evict_from_cache() {
    return {};
}

[[nodiscard]] Result<void> File::close() {
    if (fd_ < 0) return {};
    const int descriptor = fd_;
    fd_ = -1;
    if (_close(descriptor) != 0) return fail_errno(errno);
    return {};
}

[[nodiscard]] Result<void> remove_file(const std::filesystem::path& path) {
    if (!DeleteFileW(path.c_str())) return last_error();
    return {};
}

[[nodiscard]] Result<void> sync_directory(const std::filesystem::path&) {
    return {};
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

}  // namespace brindlecap::platform
