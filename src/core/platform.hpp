#pragma once
// Every operating-system call the engine makes. The POSIX build implements it in
// platform_posix.cpp; a Windows port adds a sibling source and touches nothing else.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace brindlecap::platform {

// Sizes of the filesystem that holds a directory, in bytes.
struct SpaceFigures {
    std::uint64_t total = 0;
    std::uint64_t total_free = 0;
    std::uint64_t available = 0;  // free space usable by this user
};

// Which file an open descriptor or a path is: its device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// statvfs on `dir`. Fails with the system error when the call fails.
[[nodiscard]] Result<SpaceFigures> filesystem_space(const std::filesystem::path& dir);

// The name of the call behind filesystem_space, for the messages that report its failure.
std::string_view space_query_name();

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

    // Creates for writing or truncates; never follows a symbolic link at `path`.
    [[nodiscard]] static Result<File> create_truncate(const std::filesystem::path& path);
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
// What kind of thing is at `path`, links followed.
enum class NodeKind { Missing, Regular, Directory, CharacterDevice, BlockDevice, Fifo, Socket, Other };
NodeKind node_kind(const std::filesystem::path& path);
// The identity of what is at `path` itself (a link is not followed); empty when nothing is.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);
// True when `path` names a block or character device, following links.
bool is_device_node(const std::filesystem::path& path);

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

// True when something exists at `path` (links followed).
bool exists(const std::filesystem::path& path);
// True when `path` names a regular file, following links.
bool is_regular_file(const std::filesystem::path& path);
// True when `path` names a directory, following links.
bool is_directory(const std::filesystem::path& path);
// Size of a file without opening it.
[[nodiscard]] Result<std::uint64_t> file_size(const std::filesystem::path& path);
// Absolute path with every link resolved; fails when the path does not exist.
[[nodiscard]] Result<std::filesystem::path> canonical(const std::filesystem::path& path);
// Identifies the filesystem that holds `path` (st_dev); empty when the path cannot be examined.
std::optional<std::uint64_t> device_id(const std::filesystem::path& path);

// The mount that holds a path, from /proc/self/mountinfo.
struct MountEntry {
    std::string mount_point;
    std::string filesystem;           // such as "ext4", "vfat", "fuseblk", "tmpfs"
    std::string source;               // such as "/dev/sdb1"; what the filesystem names it otherwise
    std::uint64_t device_number = 0;  // the st_dev of the files on it
};
// Every mount this process sees, in the table's order (a later entry covers an earlier one at the
// same place); empty when the table cannot be read.
std::vector<MountEntry> list_mounts();
// The mount that holds `path` (links followed): among the mounts of its device, the one whose
// mount point is the longest leading part of the resolved path. Empty when `path` cannot be
// examined or no mount of its device is listed.
std::optional<MountEntry> mount_containing(const std::filesystem::path& path);

// Who made a storage device and what it is, as the system describes it.
struct DeviceIdentity {
    std::optional<std::string> vendor, model, serial;
    std::optional<std::uint64_t> size_bytes;
    std::optional<bool> removable;
    std::string bus;   // "usb", "mmc" or "other"
    std::string name;  // the system's name of the whole disk, such as "sdb" or "mmcblk0"
};
// Identity of the block device (the whole disk when it is a partition) behind a device number,
// read from sysfs (/sys/dev/block/MAJ:MIN ...) without root; each field empty when the system
// does not give it. Empty when there is no block device behind the number (tmpfs, FUSE).
std::optional<DeviceIdentity> block_device_identity(std::uint64_t device_number);

// The mount that holds `path`: its filesystem type (such as "fuseblk") and its source device.
struct MountInfo {
    std::string fs_type;
    std::string source;
};
std::optional<MountInfo> mount_of(const std::filesystem::path& path);
// Where the device at `device` (such as /dev/sdb1) is mounted, when it is.
std::optional<std::filesystem::path> mount_point_of_device(const std::filesystem::path& device);
// The block devices that the process serving the FUSE mount at `mount_point` holds open: what a
// FUSE file system such as fusefat reads, through those devices' own page cache. Empty when it
// holds none (or where there is no FUSE); fails with permission denied when the process could
// not be examined (another user's, without root).
[[nodiscard]] Result<std::vector<std::filesystem::path>> fuse_block_devices(
    const std::filesystem::path& mount_point);
// Flushes and drops a block device's own buffer cache (BLKFLSBUF); needs root.
[[nodiscard]] Result<void> flush_block_device(const std::filesystem::path& device);

// The running program's own file, resolved (/proc/self/exe).
[[nodiscard]] Result<std::filesystem::path> executable_path();
// Loads a shared library for the rest of the process's life and returns the address of one of
// its symbols. Libraries are never unloaded: toolkits such as GTK cannot be.
[[nodiscard]] Result<void*> load_library_symbol(const std::filesystem::path& library, const char* symbol);

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later takes the place of a standard stream (and receives its output).
void ensure_standard_streams();

// The program's arguments as UTF-8 texts, the program's name first: argv as given on Linux;
// on Windows the UTF-16 command line (CommandLineToArgvW), since argv holds it in the ANSI code
// page, which cannot carry every name.
std::vector<std::string> command_line(int argc, const char* const* argv);

// The program's folder for state kept between runs: $XDG_STATE_HOME/brindlecap, else
// ~/.local/state/brindlecap (on Windows %LOCALAPPDATA%\brindlecap). Empty when the environment
// names no home. The folder may not exist yet.
std::optional<std::filesystem::path> local_state_directory();

// Whether standard output is a terminal.
bool stdout_is_terminal();
// An environment variable, or nothing when unset.
std::optional<std::string> environment(const char* name);

}  // namespace brindlecap::platform
