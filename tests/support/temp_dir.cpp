#include "support/temp_dir.hpp"

#include <functional>
#include <span>

#include "core/fast_random.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "core/block_format.hpp"

namespace brindlecap::testing {

namespace {

std::filesystem::path make_unique_dir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(buffer.data());
}

void write_blocks(const std::filesystem::path& file, const std::vector<std::uint64_t>& numbers,
                  const std::function<void(std::span<std::byte>, std::uint64_t)>& fill) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<std::byte> block(kBlockSize);
    for (auto number : numbers) {
        fill(block, number);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

TempDir::TempDir() : path_(make_unique_dir("brindlecap-test-")) {}

TempDir::~TempDir() {
    std::error_code ec;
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
    if (!more_options.empty()) options += "," + more_options;
    unsigned long flags = read_only ? MS_RDONLY : 0;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        reason = std::string("mount tmpfs failed: ") + std::strerror(errno);
        std::filesystem::remove(dir);
        return std::nullopt;
    }
    return Tmpfs(dir);
}

Tmpfs::Tmpfs(Tmpfs&& other) noexcept : dir_(std::move(other.dir_)) { other.dir_.clear(); }

Tmpfs::~Tmpfs() {
    if (dir_.empty()) return;
    ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove(dir_, ec);
}

void write_test_blocks(const std::filesystem::path& file, std::uint64_t first, std::uint64_t blocks,
                       std::uint64_t key) {
    std::vector<std::uint64_t> numbers;
    numbers.reserve(blocks);
    for (std::uint64_t i = 0; i < blocks; ++i) numbers.push_back(first + i);
    write_numbered_blocks(file, numbers, key);
}

void write_numbered_blocks(const std::filesystem::path& file, const std::vector<std::uint64_t>& numbers,
                           std::uint64_t key) {
    write_blocks(file, numbers, [key](std::span<std::byte> block, std::uint64_t number) {
        fill_block(block, number, key);
    });
}

void write_unkeyed_blocks(const std::filesystem::path& file, const std::vector<std::uint64_t>& numbers) {
    write_blocks(file, numbers, [](std::span<std::byte> block, std::uint64_t number) {
        fill_seeded(block, number * 7919 + 1);  // random bytes, with the tag on top
        const std::uint64_t tag = number ^ kTagMask;
        for (std::size_t i = 0; i < kTagSize; ++i) block[i] = static_cast<std::byte>(tag >> (8 * i));
    });
}

void write_bytes(const std::filesystem::path& file, std::uint64_t bytes, char fill) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 16, fill);
    while (bytes > 0) {
        const auto n = std::min<std::uint64_t>(bytes, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        bytes -= n;
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace brindlecap::testing
