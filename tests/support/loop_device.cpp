/*
 * Builds a disk image in a temporary directory, attaches it as a loop device and, on request,
 * gives it a partition table and a mounted ext4 filesystem. attach() records each resource in a
 * local LoopDevice as soon as it has it, so every later early return or exception is undone by the
 * destructor. That teardown runs in reverse: unmount, detach, delete the directory. The work is
 * done by command-line tools, with a reason handed back when the environment cannot provide them.
 */
#include "support/loop_device.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace brindlecap::testing {

namespace fs = std::filesystem;

namespace {

// Sets `reason` only when the tool is absent, so the caller can chain checks with || and report
// the first one that fails.
bool tool_missing(const char* tool, std::string& reason) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0) return false;
    reason = std::string(tool) + " is not installed";
    return true;
}

void put_le32(std::array<unsigned char, 512>& sector, std::size_t at, std::uint32_t value) {
    // Lowest byte first: 2048 is 0x800 and is stored as 00 08 00 00.
    for (int i = 0; i < 4; ++i) sector[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A DOS partition table with one Linux partition from sector 2048 to the end.
void write_partition_table(const fs::path& image, std::uint64_t size_bytes) {
    std::array<unsigned char, 512> sector{};
    constexpr std::size_t entry = 446;
    sector[entry + 4] = 0x83;  // Linux
    put_le32(sector, entry + 8, 2048);
    // The entry holds a length in 512-byte sectors, not an end position. An image of 64 MiB has
    // 131072 sectors, which leaves 129024 for the partition. The image must be larger than 1 MiB,
    // the space before sector 2048.
    put_le32(sector, entry + 12, static_cast<std::uint32_t>(size_bytes / 512 - 2048));
    sector[510] = 0x55;
    sector[511] = 0xAA;
    // Opening for both reading and writing keeps the image at its full size; output mode alone
    // would truncate it.
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(sector.data()), sector.size());
    if (!out) throw std::runtime_error("cannot write the partition table of " + image.string());
}

}  // namespace

std::optional<LoopDevice> LoopDevice::attach(const Options& options, std::string& reason) {
    if (::geteuid() != 0) {
        reason = "loop devices and mounts need root";
        return std::nullopt;
    }
    if (tool_missing("losetup", reason) || (options.mount_ext4 && tool_missing("mkfs.ext4", reason))) {
        return std::nullopt;
    }
    std::string pattern = (fs::temp_directory_path() / "brindlecap-loop-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    LoopDevice loop;
    loop.work_dir_ = pattern;
    loop.partitioned_ = options.one_partition;
    const fs::path image = loop.work_dir_ / "disk.img";
    const fs::path name_file = loop.work_dir_ / "device.txt";
    std::ofstream(image).close();
    fs::resize_file(image, options.size_bytes);
    if (options.one_partition) write_partition_table(image, options.size_bytes);
    // std::system returns only a status, so the device name printed by --show is sent to a file
    // and read back from there.
    const std::string attach = "losetup -f --show " + std::string(options.one_partition ? "-P " : "") +
                               image.string() + " >" + name_file.string();
    if (std::system(attach.c_str()) != 0) {
        reason = "losetup could not attach a loop device";
        return std::nullopt;
    }
    std::ifstream(name_file) >> loop.device_;
    if (!options.mount_ext4) return loop;
    // Some kernels leave the table unread at attach time: partx asks for it (both are util-linux).
    if (options.one_partition && !fs::exists(loop.filesystem_device())) {
        (void)std::system(("partx -a " + loop.device_ + " >/dev/null 2>&1").c_str());
    }
    // Device nodes can appear a little after the attach, so this waits up to 50 times 20 ms, one
    // second in all. If the node is still absent, the mkfs.ext4 call fails and gives the reason.
    for (int i = 0; i < 50 && !fs::exists(loop.filesystem_device()); ++i) ::usleep(20'000);
    if (std::system(("mkfs.ext4 -q -F " + loop.filesystem_device() + " >/dev/null 2>&1").c_str()) != 0) {
        reason = "mkfs.ext4 failed on " + loop.filesystem_device();
        return std::nullopt;
    }
    loop.mount_point_ = loop.work_dir_ / "mnt";
    fs::create_directory(loop.mount_point_);
    if (::mount(loop.filesystem_device().c_str(), loop.mount_point_.c_str(), "ext4", 0, nullptr) != 0) {
        reason = "mounting " + loop.filesystem_device() + " failed: " + std::strerror(errno);
        loop.mount_point_.clear();
        return std::nullopt;
    }
    // Set only after mount succeeded, since the destructor unmounts on the strength of this flag.
    loop.mounted_ = true;
    return loop;
}

LoopDevice::LoopDevice(LoopDevice&& other) noexcept
    : work_dir_(std::move(other.work_dir_)),
      mount_point_(std::move(other.mount_point_)),
      device_(std::move(other.device_)),
      partitioned_(other.partitioned_),
      mounted_(other.mounted_) {
    // A moved-from string or path has no guaranteed content, so both are cleared explicitly;
    // otherwise the source's destructor could detach the device or delete the directory now owned
    // by the new object.
    other.work_dir_.clear();
    other.device_.clear();
    other.mounted_ = false;
}

LoopDevice::~LoopDevice() {
    // The unmount must come first: the mount point lies inside the work directory, and remove_all
    // would otherwise descend into the mounted filesystem. MNT_DETACH takes it out of the tree
    // even while files are open.
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
    if (!device_.empty()) (void)std::system(("losetup -d " + device_).c_str());
    std::error_code ec;
    if (!work_dir_.empty()) fs::remove_all(work_dir_, ec);
}

}  // namespace brindlecap::testing
