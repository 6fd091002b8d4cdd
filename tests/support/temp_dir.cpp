/*
 * Makes uniquely named directories and cleans them up from destructors. TempDir deletes a whole
 * tree, while Tmpfs mounts a filesystem on its directory and later unmounts it. An empty dir_
 * marks a Tmpfs that owns nothing.
 */
#include "support/temp_dir.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace brindlecap::testing {

namespace {

std::filesystem::path make_unique_dir(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(buffer.data());
}

}  // namespace

TempDir::TempDir() : path_(make_unique_dir("brindlecap-test-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which would end the process in a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

std::optional<Tmpfs> Tmpfs::mount(std::uint64_t size_bytes, std::string& reason, bool read_only,
                                  const std::string& more_options) {
    if (::geteuid() != 0) {
        reason = "mounting a tmpfs needs root";
        return std::nullopt;
    }
    auto dir = make_unique_dir("brindlecap-tmpfs-");
    std::string options = "size=" + std::to_string(size_bytes);
    // Gives, for example, "size=1048576,nr_inodes=1".
    if (!more_options.empty()) options += "," + more_options;
    unsigned long flags = read_only ? MS_RDONLY : 0;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        // The error text is taken before remove, which may change errno.
        reason = std::string("mount tmpfs failed: ") + std::strerror(errno);
        std::filesystem::remove(dir);
        return std::nullopt;
    }
    // The temporary is moved into the optional and then destroyed, so the move must leave it
    // without a mount to undo.
    return Tmpfs(dir);
}

Tmpfs::Tmpfs(Tmpfs&& other) noexcept : dir_(std::move(other.dir_)) {
    // A moved-from path has no guaranteed value; without clear, the old object could unmount the
    // new one's directory.
    other.dir_.clear();
}

Tmpfs::~Tmpfs() {
    if (dir_.empty()) return;
    ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ec;
    // Detaching works even with files still open. remove takes only an empty directory, so nothing
    // is deleted recursively if the unmount failed.
    std::filesystem::remove(dir_, ec);
}

}  // namespace brindlecap::testing
