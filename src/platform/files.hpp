#pragma once
// Open files: the run's own files and the report, and the lock on the folder under test.
// Implemented in files_linux.cpp and files_windows.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/paths.hpp"

namespace brindlecap::platform {

class DirectoryLock;
[[nodiscard]] Result<DirectoryLock> lock_directory(const std::filesystem::path& dir);

// An open file descriptor that closes itself.
class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Creates a file that must not exist yet (fails with ErrorKind::AlreadyExists when it does);
    // never follows a symbolic link.
    [[nodiscard]] static Result<File> create_new(const std::filesystem::path& path);
    // Opens an existing file for reading and writing without truncating it and without
    // following a symbolic link, so that it can be examined before it is overwritten.
    [[nodiscard]] static Result<File> open_existing(const std::filesystem::path& path);
    // Opens for reading (links are followed).
    [[nodiscard]] static Result<File> open_read(const std::filesystem::path& path);

    // Writes every byte, retrying short and interrupted writes. A write that
    // accepts nothing fails with ErrorKind::StorageFull.
    [[nodiscard]] Result<void> write_all(std::span<const std::byte> data);
    // Reads up to buffer.size() bytes, retrying short and interrupted reads; returns the count,
    // smaller than the buffer only at end of file.
    [[nodiscard]] Result<std::size_t> read_full(std::span<std::byte> buffer);
    // Length as the filesystem reports it.
    [[nodiscard]] Result<std::uint64_t> length() const;
    // What fstat says of the open file.
    struct Status {
        bool regular = false;
        std::uint64_t links = 0;
        std::uint64_t size = 0;
        FileIdentity identity;
    };
    [[nodiscard]] Result<Status> status() const;
    // Reads up to buffer.size() bytes at `offset` without moving the file position.
    [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer) const;
    // Cuts or extends the file to `length` bytes.
    [[nodiscard]] Result<void> truncate(std::uint64_t length);
    // Asks the system to start writing a range to the device now, without waiting; only a hint.
    void start_writeback(std::uint64_t offset, std::uint64_t length);
    // Waits until a range is on the device, then drops its pages from the page cache. Fails with
    // the error the device reported for it.
    [[nodiscard]] Result<void> finish_writeback(std::uint64_t offset, std::uint64_t length);
    // Flushes the file's data to the device (fdatasync).
    [[nodiscard]] Result<void> sync_data();
    // Hints that the file will be read from start to end.
    void advise_sequential();
    // Hints that the file will be read at scattered places: no read-ahead.
    void advise_random();
    // Drops the file's pages from the page cache. The data must be synced first.
    [[nodiscard]] Result<void> evict_from_cache();
    // Drops the pages of a range already read (length 0: up to the end); only a hint.
    void drop_read_range(std::uint64_t offset, std::uint64_t length);
    // Closes now; reports the error that close returns.
    [[nodiscard]] Result<void> close();

    bool is_open() const { return fd_ >= 0; }

  private:
    friend Result<DirectoryLock> lock_directory(const std::filesystem::path& dir);
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// unlink
[[nodiscard]] Result<void> remove_file(const std::filesystem::path& path);
// Makes the names in `dir` durable (fsync of the directory), so that a file just created or
// renamed there is found after a power cut. Windows' file systems journal their names: there
// it does nothing.
[[nodiscard]] Result<void> sync_directory(const std::filesystem::path& dir);
// Puts `contents` at `path` whole or not at all: written to a temporary file beside it,
// flushed to the device, then renamed over `path`. On failure nothing is left behind and
// whatever was at `path` before stays. Fails with the system error of the step that failed.
[[nodiscard]] Result<void> replace_file_atomically(const std::filesystem::path& path,
                                                   std::string_view contents);
// Writes `contents` to something that already exists at `path` and is not a regular file (a
// character device such as /dev/null or a terminal, or a FIFO): opened for writing without
// creating or truncating anything, then written whole. Fails with the system error.
[[nodiscard]] Result<void> write_to_existing_node(const std::filesystem::path& path,
                                                  std::string_view contents);
// An exclusive advisory lock (flock) on a directory, held until the object goes: closing the
// descriptor releases it.
class DirectoryLock {
  private:
    friend Result<DirectoryLock> lock_directory(const std::filesystem::path& dir);
    explicit DirectoryLock(File directory) : directory_(std::move(directory)) {}
    File directory_;
};
// Takes the lock without waiting. Fails with ErrorKind::AlreadyExists when another process
// holds it, and with the system error when the directory cannot be opened or the filesystem
// offers no locks.
[[nodiscard]] Result<DirectoryLock> lock_directory(const std::filesystem::path& dir);

}  // namespace brindlecap::platform
