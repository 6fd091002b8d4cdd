// Linux side of the block-device topic: sysfs for what a node is, the mount table and
// /proc/swaps for what holds it, and O_DIRECT | O_EXCL with the BLK* ioctls for raw access.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "platform/block_devices.hpp"
#include "platform/mounts.hpp"

namespace brindlecap::platform {

namespace fs = std::filesystem;

namespace {

// Reads only the first line of the file. A file that is absent or can't be opened leaves the text
// empty, and callers take that as "not given". Trailing spaces go too, so a padded "Flash   "
// compares and prints as "Flash".
std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

// The whole disks under a device number: the disk itself, the disk of a partition, or the disks
// under a device-mapper or md device (its "slaves"), followed down.
void disks_under(const fs::path& sys_dir, std::set<std::string>& out, int depth = 0) {
    // Ends the descent: the first call runs at depth 0, and one at depth 9 adds nothing.
    if (depth > 8) return;
    std::error_code ec;
    const fs::path dir = fs::canonical(sys_dir, ec);
    if (ec) return;
    // Only a partition's directory has a "partition" entry, and it sits inside the directory of
    // its disk.
    const fs::path disk = fs::exists(dir / "partition") ? dir.parent_path() : dir;
    bool has_slaves = false;
    for (const auto& slave : fs::directory_iterator(disk / "slaves", ec)) {
        has_slaves = true;
        disks_under(slave.path(), out, depth + 1);
    }
    // Only the bottom of a stack is recorded. For a dm-0 built on sda2, the call for dm-0 adds
    // nothing itself, and the call for its slave sda2 adds "sda". The set merges a disk reached by
    // two ways.
    if (!has_slaves) out.insert(disk.filename().string());
}

// For 8:2 this starts at /sys/dev/block/8:2, a link that disks_under resolves. A number without
// such an entry, as tmpfs has, adds no disk.
void disks_of_number(dev_t number, std::set<std::string>& out) {
    disks_under(fmt::format("/sys/dev/block/{}:{}", ::major(number), ::minor(number)), out);
}

// The disks that hold "/", swap, or another path the running system lives on, each with why.
std::vector<std::pair<std::string, std::string>> system_disks() {
    std::vector<std::pair<std::string, std::string>> found;
    // The order matters: examine_block_device reports the first reason found for a disk, so one
    // that holds both "/" and "/home" is said to hold "/". A disk may be listed several times.
    for (const char* path : {"/", "/boot", "/boot/efi", "/usr", "/var", "/home", "/opt", "/srv"}) {
        struct stat info {};
        if (::stat(path, &info) != 0) continue;
        std::set<std::string> disks;
        disks_of_number(info.st_dev, disks);
        for (const auto& d : disks) found.emplace_back(d, fmt::format("it holds {}", path));
    }
    std::ifstream swaps("/proc/swaps");
    std::string line;
    std::getline(swaps, line);  // the header
    while (std::getline(swaps, line)) {
        const std::string where = line.substr(0, line.find_first_of(" \t"));
        struct stat info {};
        if (::stat(where.c_str(), &info) != 0) continue;
        std::set<std::string> disks;
        // A swap partition is a device node, so its own number (st_rdev) counts. A swap file lies
        // on a file system, so the number of the device that holds it (st_dev) counts.
        disks_of_number(S_ISBLK(info.st_mode) ? info.st_rdev : info.st_dev, disks);
        for (const auto& d : disks) found.emplace_back(d, "it holds swap");
    }
    return found;
}

// The device numbers of a node and of every partition on it.
std::set<std::uint64_t> numbers_on(const fs::path& sys_dir) {
    std::set<std::uint64_t> numbers;
    auto add = [&](const fs::path& dir) {
        unsigned maj = 0, min = 0;
        // The "dev" file reads like "8:17". An entry that does not parse is left out rather than
        // added as 0:0.
        if (std::sscanf(read_text(dir / "dev").c_str(), "%u:%u", &maj, &min) == 2)
            numbers.insert(static_cast<std::uint64_t>(::makedev(maj, min)));
    };
    add(sys_dir);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sys_dir, ec)) {
        if (fs::exists(entry.path() / "partition")) add(entry.path());
    }
    return numbers;
}

// Climbs from the disk's real directory towards the root, looking for a USB device, which has an
// "idVendor" file. This comes before the name test, so an mmcblk disk behind a USB device counts
// as "usb".
std::string bus_of(const fs::path& disk_dir) {
    for (fs::path dir = fs::canonical(disk_dir).parent_path(); dir.has_relative_path();
         dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor")) return "usb";
    }
    if (disk_dir.filename().string().starts_with("mmcblk")) return "mmc";
    return "other";
}

// Each source is asked only while the ones before it gave nothing, so the order decides which name
// or serial wins.
void fill_identity(const fs::path& disk_dir, BlockDeviceFacts& facts) {
    facts.model = read_text(disk_dir / "device" / "model");
    if (facts.model.empty()) facts.model = read_text(disk_dir / "device" / "name");
    facts.serial = read_text(disk_dir / "device" / "serial");
    if (facts.serial.empty()) facts.serial = read_text(disk_dir / "serial");
    if (facts.serial.empty()) {
        for (fs::path dir = fs::canonical(disk_dir).parent_path(); dir.has_relative_path();
             dir = dir.parent_path()) {
            if (fs::exists(dir / "idVendor")) {
                facts.serial = read_text(dir / "serial");
                // Stops at the nearest USB device even if it has no serial; climbing on could take
                // the serial of the hub it is plugged into.
                break;
            }
        }
    }
    // A loop device is what it shows: its backing file names it.
    if (facts.serial.empty()) facts.serial = read_text(disk_dir / "loop" / "backing_file");
}

}  // namespace

BlockDeviceFacts examine_block_device(const fs::path& path) {
    BlockDeviceFacts facts;
    struct stat info {};
    // stat follows links, so a symbolic link to a device node is examined as the node itself.
    if (::stat(path.c_str(), &info) != 0) return facts;
    facts.exists = true;
    facts.is_directory = S_ISDIR(info.st_mode);
    facts.is_block_device = S_ISBLK(info.st_mode);
    if (!facts.is_block_device) return facts;
    facts.device_number = static_cast<std::uint64_t>(info.st_rdev);
    std::error_code ec;
    // Resolving the link gives the real directory, where a partition lies inside its disk: 8:17
    // leads to .../sdb/sdb1, hence the name "sdb1" and the disk name "sdb".
    const fs::path node =
        fs::canonical(fmt::format("/sys/dev/block/{}:{}", ::major(info.st_rdev), ::minor(info.st_rdev)), ec);
    if (ec) return facts;
    const bool partition = fs::exists(node / "partition");
    const fs::path disk = partition ? node.parent_path() : node;
    facts.name = node.filename().string();
    facts.disk_name = disk.filename().string();
    // Mounts are matched against the node and what lies on it, so a partition does not report a
    // sibling's mount. The system use below is matched by whole disk, so it does apply to every
    // partition of that disk.
    const auto mine = numbers_on(node);
    for (const auto& mount : list_mounts()) {
        if (mine.contains(mount.device_number)) facts.mount_points.push_back(mount.mount_point);
    }
    for (const auto& [name, why] : system_disks()) {
        if (name == facts.disk_name) {
            facts.system_use = why;
            break;
        }
    }
    facts.removable = read_text(disk / "removable") == "1";
    facts.bus = bus_of(disk);
    fill_identity(disk, facts);
    // Sysfs counts in units of 512 bytes whatever the device's logical block size: "2048" gives
    // 1048576 bytes. The size is the node's own, so a partition gives its own and not the disk's.
    // Unreadable text gives 0.
    facts.size_bytes = std::strtoull(read_text(node / "size").c_str(), nullptr, 10) * 512;
    return facts;
}

std::vector<fs::path> list_block_devices() {
    std::vector<fs::path> devices;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/block", ec)) {
        devices.push_back(fs::path("/dev") / entry.path().filename());
    }
    // Directory order is unspecified. The sort is by text, so sdb10 comes before sdb2.
    std::sort(devices.begin(), devices.end());
    return devices;
}

RawDevice::RawDevice(RawDevice&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), block_size_(other.block_size_) {}

// The descriptor held so far is closed before the other's is taken over. The source is left with
// -1, so its destructor closes nothing.
RawDevice& RawDevice::operator=(RawDevice&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        block_size_ = other.block_size_;
    }
    return *this;
}

RawDevice::~RawDevice() {
    if (fd_ >= 0) ::close(fd_);
}

[[nodiscard]] Result<RawDevice> RawDevice::open_exclusive(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_DIRECT | O_EXCL | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    RawDevice device;
    // Handed to the object before the ioctls, so that its destructor closes the descriptor when
    // one of them fails.
    device.fd_ = fd;
    int block_size = 0;
    if (::ioctl(fd, BLKGETSIZE64, &device.size_) != 0 || ::ioctl(fd, BLKSSZGET, &block_size) != 0) {
        return fail_errno(errno);
    }
    device.block_size_ = static_cast<std::uint32_t>(block_size);
    return device;
}

// A transfer may stop short, so the loop goes on from `done`, which moves the buffer position and
// the device offset together.
[[nodiscard]] Result<void> RawDevice::read_at(std::uint64_t offset, std::span<std::byte> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n =
            ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno(errno);
        if (n == 0)
            return fail(ErrorKind::UnexpectedEof, fmt::format("the device ended at {}", offset + done));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

[[nodiscard]] Result<void> RawDevice::write_at(std::uint64_t offset, std::span<const std::byte> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n =
            ::pwrite(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno(errno);
        if (n == 0)
            return fail(ErrorKind::StorageFull, fmt::format("the device took nothing at {}", offset + done));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

[[nodiscard]] Result<void> RawDevice::sync() {
    // O_DIRECT goes past the system's page cache but not the device's own, so a finished write_at
    // alone does not mean the data is on the medium.
    if (::fdatasync(fd_) != 0) return fail_errno(errno);
    return {};
}

// aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 5000
// allocates 8192. bytes() still spans the 5000 asked for.
AlignedBuffer::AlignedBuffer(std::size_t size)
    : data_(static_cast<std::byte*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096))), size_(size) {
    if (data_ == nullptr) throw std::bad_alloc();
}

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

AlignedBuffer::~AlignedBuffer() {
    std::free(data_);
}

}  // namespace brindlecap::platform
