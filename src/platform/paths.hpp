#pragma once
// What is at a path, which file it is, and the file system that holds it, found without opening
// anything for writing. Implemented in paths_posix.cpp and paths_windows.cpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/error.hpp"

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

// What kind of thing is at `path`, links followed.
enum class NodeKind { Missing, Regular, Directory, CharacterDevice, BlockDevice, Fifo, Socket, Other };
NodeKind node_kind(const std::filesystem::path& path);
// The identity of what is at `path` itself (a link is not followed); empty when nothing is.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);
// What the symbolic link at `path` points to, made absolute against the link's folder when it is
// relative; empty when `path` is not a link. The target need not exist.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path);
// True when `path` names a block or character device, following links.
bool is_device_node(const std::filesystem::path& path);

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

}  // namespace brindlecap::platform
