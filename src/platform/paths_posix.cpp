// What is at a path and the file system that holds it, through stat and statvfs.

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

#include "platform/paths.hpp"

namespace brindlecap::platform {

// Answers questions about a path by asking the kernel anew each time and keeping nothing between
// calls, so two answers about one path can differ if the file changes in between. stat follows
// links, while lstat and readlink look at the link itself. Functions that return a Result pass on
// the system's error number; the others fold a failed call into false, an empty value or
// NodeKind::Missing.
[[nodiscard]] Result<SpaceFigures> filesystem_space(const std::filesystem::path& dir) {
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0) return fail_errno(errno);
    // The block counts are in units of f_frsize, with f_bsize standing in when that is zero: 1000
    // blocks of 4096 bytes make 4096000.
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return SpaceFigures{
        .total = static_cast<std::uint64_t>(info.f_blocks) * unit,
        .total_free = static_cast<std::uint64_t>(info.f_bfree) * unit,
        .available = static_cast<std::uint64_t>(info.f_bavail) * unit,
    };
}

std::string_view space_query_name() {
    return "statvfs";
}

NodeKind node_kind(const std::filesystem::path& path) {
    struct stat info {};
    // Every failure of stat lands here, so a dangling link or a folder that may not be searched
    // also reads as Missing.
    if (::stat(path.c_str(), &info) != 0) return NodeKind::Missing;
    if (S_ISREG(info.st_mode)) return NodeKind::Regular;
    if (S_ISDIR(info.st_mode)) return NodeKind::Directory;
    if (S_ISCHR(info.st_mode)) return NodeKind::CharacterDevice;
    if (S_ISBLK(info.st_mode)) return NodeKind::BlockDevice;
    if (S_ISFIFO(info.st_mode)) return NodeKind::Fifo;
    if (S_ISSOCK(info.st_mode)) return NodeKind::Socket;
    return NodeKind::Other;
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
    struct stat info {};
    // lstat gives a link its own identity, even when its target is gone; two hard links to one
    // file compare equal.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{.device = static_cast<std::uint64_t>(info.st_dev),
                        .inode = static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    // readlink cuts a long target short without an error and adds no NUL, so a completely filled
    // buffer counts as truncated and is refused.
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    const std::filesystem::path named(target);
    // A link /a/b/l to ../c gives /a/b/../c; the dots are left in place.
    return named.is_absolute() ? named : path.parent_path() / named;
}

bool is_device_node(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode));
}

bool exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool is_regular_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_directory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[nodiscard]] Result<std::uint64_t> file_size(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail_errno(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

[[nodiscard]] Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload reports a missing path through ec instead of throwing.
    auto result = std::filesystem::canonical(path, ec);
    if (ec) return fail_errno(ec.value());
    return result;
}

std::optional<std::uint64_t> device_id(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_dev);
}

}  // namespace brindlecap::platform
