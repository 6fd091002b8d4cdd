#pragma once
// Per-test directories: a temporary directory on the local disk, and a tmpfs of a given size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindlecap::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A tmpfs mounted on a fresh directory for the life of the object. Needs root: use
// `Tmpfs::mount_or_skip_reason` and GTEST_SKIP() with the reason when it is empty.
class Tmpfs {
  public:
    // Mounts a tmpfs of `size_bytes` (read-only when `read_only`; `more_options` such as
    // "nr_inodes=1" are added to the mount options). Returns nothing and sets `reason` when the
    // mount is not possible here (not root, no mount permission).
    static std::optional<Tmpfs> mount(std::uint64_t size_bytes, std::string& reason, bool read_only = false,
                                      const std::string& more_options = "");
    Tmpfs(Tmpfs&& other) noexcept;
    Tmpfs& operator=(Tmpfs&&) = delete;
    ~Tmpfs();
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_ / name; }

  private:
    explicit Tmpfs(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::filesystem::path dir_;
};

// The run key of the test files the fixtures below write, unless told otherwise.
inline constexpr std::uint64_t kFixtureKey = 0xF1C7'0E5E'ED00'0001ULL;

// Writes a file of `blocks` test blocks numbered first, first + 1, ..., exactly as a run keyed
// `key` writes them.
void write_test_blocks(const std::filesystem::path& file, std::uint64_t first, std::uint64_t blocks,
                       std::uint64_t key = kFixtureKey);
// Writes a file of test blocks carrying exactly the given numbers, in order.
void write_numbered_blocks(const std::filesystem::path& file, const std::vector<std::uint64_t>& numbers,
                           std::uint64_t key = kFixtureKey);
// Writes blocks as older versions did: the tag, then random bytes with no key.
void write_unkeyed_blocks(const std::filesystem::path& file, const std::vector<std::uint64_t>& numbers);
// Writes `bytes` bytes of `fill` to `file`.
void write_bytes(const std::filesystem::path& file, std::uint64_t bytes, char fill);

}  // namespace brindlecap::testing
