// Open files on Linux: the run's own files, written and read with the page cache steered
// (sync_file_range, posix_fadvise), and the report written whole or not at all.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"

namespace brindlecap::platform {

// The source gives up its descriptor; otherwise both destructors would close the same number.
File::File(File&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Without this test a self-move would close the descriptor and leave the object empty.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    // An error from this close is lost. A caller that must know calls close() first, which leaves
    // -1 here.
    if (fd_ >= 0) ::close(fd_);
}

[[nodiscard]] Result<File> File::create_new(const std::filesystem::path& path) {
    // O_CREAT with O_EXCL checks and creates in one step, so no other process can slip a file in
    // between. The descriptor is write-only, and the umask may narrow the 0644.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail_errno(errno);
    return File(fd);
}

[[nodiscard]] Result<File> File::open_existing(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO planted at the name must not hang the open; it fails the checks after.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode is wanted for the open alone; later reads and writes should wait as usual.
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return File(fd);
}

[[nodiscard]] Result<File> File::open_read(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    return File(fd);
}

[[nodiscard]] Result<void> File::write_all(std::span<const std::byte> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        // No errno comes with a zero count, and without this branch the loop would repeat forever.
        if (n == 0) return fail_errno(ENOSPC);
        // After a short write only the rest is offered again: 1000 of 4096 bytes accepted leaves
        // 3096.
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

[[nodiscard]] Result<std::size_t> File::read_full(std::span<std::byte> buffer) {
    std::size_t done = 0;
    // With 5000 bytes left in the file, a 4096-byte buffer gets 4096, then 904 on the next call,
    // then 0.
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

[[nodiscard]] Result<std::uint64_t> File::length() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return fail_errno(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

[[nodiscard]] Result<File::Status> File::status() const {
    struct stat info {};
    // Asks the descriptor, not the path, so the answer describes the file that is open even if its
    // name now leads elsewhere.
    if (::fstat(fd_, &info) != 0) return fail_errno(errno);
    return Status{
        .regular = S_ISREG(info.st_mode),
        .links = static_cast<std::uint64_t>(info.st_nlink),
        .size = static_cast<std::uint64_t>(info.st_size),
        .identity = {.device = static_cast<std::uint64_t>(info.st_dev),
                     .inode = static_cast<std::uint64_t>(info.st_ino)},
    };
}

[[nodiscard]] Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // pread does not advance the position, so each round computes its own: offset 8192 with
        // 1000 bytes done continues at 9192. An offset at or past the end returns 0.
        const ssize_t n =
            ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

[[nodiscard]] Result<void> File::truncate(std::uint64_t length) {
    // Extending adds bytes that read as zero, and the file position stays where it was.
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return fail_errno(errno);
    return {};
}

void File::start_writeback(std::uint64_t offset, std::uint64_t length) {
    (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
}

// The range is waited for before its pages are dropped, because POSIX_FADV_DONTNEED leaves dirty
// pages in the cache. The file's metadata is not covered, so sync_data is still needed for
// durability.
[[nodiscard]] Result<void> File::finish_writeback(std::uint64_t offset, std::uint64_t length) {
    constexpr unsigned kWriteAndWait =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    // The wait consumes a write error of the range: it must reach the caller, as fdatasync's would.
    if (::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), kWriteAndWait) != 0) {
        return fail_errno(errno);
    }
    (void)::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
    return {};
}

[[nodiscard]] Result<void> File::sync_data() {
    if (::fdatasync(fd_) != 0) return fail_errno(errno);
    return {};
}

void File::advise_sequential() {
    // Only a hint: a failure changes nothing the caller could act on.
    (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void File::advise_random() {
    (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

// Waits for nothing, unlike finish_writeback: pages not yet written back stay cached.
void File::drop_read_range(std::uint64_t offset, std::uint64_t length) {
    (void)::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

[[nodiscard]] Result<void> File::evict_from_cache() {
    const int rc = ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    // posix_fadvise returns its error number and does not set errno, so rc is what gets passed on.
    // The failure is reported because pages left in the cache could answer later reads in place of
    // the device.
    if (rc != 0) return fail_errno(rc);
    return {};
}

[[nodiscard]] Result<void> File::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    // Cleared before the call, so that the destructor cannot close the number again after another
    // open has been given it.
    fd_ = -1;
    // Linux has already released the descriptor when close reports EINTR, so this counts as closed
    // and must not be retried.
    if (::close(fd) != 0 && errno != EINTR) return fail_errno(errno);
    return {};
}

[[nodiscard]] Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return fail_errno(errno);
    return {};
}

namespace {

// Writes all of `contents` to `fd`, then flushes it to the device.
[[nodiscard]] Result<void> write_and_sync(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t wrote = ::write(fd, contents.data(), contents.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return fail_errno(errno);
        if (wrote == 0) return fail_errno(ENOSPC);
        contents.remove_prefix(static_cast<std::size_t>(wrote));
    }
    // Must come before the caller's rename, or a power cut could leave the final name on
    // incomplete contents. Empty contents skip the loop but are still flushed.
    if (::fsync(fd) != 0) return fail_errno(errno);
    return {};
}

}  // namespace

[[nodiscard]] Result<void> replace_file_atomically(const std::filesystem::path& path,
                                                   std::string_view contents) {
    // The temporary file shares the target's directory because rename cannot cross filesystems. A
    // bare name such as report.txt gives ".".
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    // A short name of its own: one built from a long file name would be too long to create.
    std::string temp = (dir / ".brindlecap-XXXXXX").string();
    // Replaces the X's inside temp itself, so the rename and unlink below use the name really
    // created.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    // From here on, written holds the first failure, and later steps run only while it is a
    // success.
    auto written = write_and_sync(fd, contents);
    // mkstemp makes the file private; a report is as readable as any file the user saves.
    if (written && ::fchmod(fd, 0644) != 0) written = fail_errno(errno);
    // Closes in every case, but its error never replaces an earlier one.
    if (::close(fd) != 0 && written) written = fail_errno(errno);
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail_errno(errno);
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // The new name is durable only once the directory that holds it is; the contents already
    // are, so a failure here does not undo the report.
    (void)sync_directory(dir);
    return {};
}

[[nodiscard]] Result<void> write_to_existing_node(const std::filesystem::path& path,
                                                  std::string_view contents) {
    // Links are followed here, so a name such as /dev/stdout reaches what it points to.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    struct stat info {};
    Result<void> written;
    // Checked on the descriptor: a regular file swapped in since is never written over in place.
    if (::fstat(fd, &info) != 0) {
        written = fail_errno(errno);
    } else if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        written = fail(ErrorKind::Other, "not a device or a FIFO");
    } else {
        // Does not use write_and_sync, whose fsync fails with EINVAL on a FIFO. The loop stops at
        // the first failure, and empty contents succeed without a write.
        for (std::size_t done = 0; written && done < contents.size();) {
            const ssize_t count = ::write(fd, contents.data() + done, contents.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                written = fail_errno(errno);
            } else if (count == 0) {
                written = fail_errno(ENOSPC);
            } else {
                done += static_cast<std::size_t>(count);
            }
        }
    }
    if (::close(fd) != 0 && written) written = fail_errno(errno);
    return written;
}

[[nodiscard]] Result<void> sync_directory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    Result<void> synced;
    // The error is taken before the close below, which could overwrite errno.
    if (::fsync(fd) != 0) synced = fail_errno(errno);
    ::close(fd);
    return synced;
}

[[nodiscard]] Result<DirectoryLock> lock_directory(const std::filesystem::path& dir) {
    // Handing the descriptor to a File at once means every return below closes it. O_CLOEXEC keeps
    // a program started by this one from holding the lock on.
    File directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.is_open()) return fail_errno(errno);
    // flock ties the lock to this particular open, so a second attempt from the same process is
    // refused too.
    if (::flock(directory.fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail(ErrorKind::AlreadyExists, "locked by another process");
        return fail_errno(errno);
    }
    // The move passes the descriptor on without closing it, so the lock is held without a gap.
    return DirectoryLock(std::move(directory));
}

}  // namespace brindlecap::platform
