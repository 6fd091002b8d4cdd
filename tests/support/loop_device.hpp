#pragma once
// A disk image attached to a loop device, optionally formatted as ext4 and mounted on a fresh
// directory, for the life of the object: a real block device with a real filesystem. Needs
// root, losetup and mkfs.ext4.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brindlecap::testing {

class LoopDevice {
  public:
    struct Options {
        std::uint64_t size_bytes = 64ull << 20;
        bool one_partition = false;  // an MBR with one partition over the rest of the disk
        bool mount_ext4 = true;      // format (the partition or the whole disk) and mount it
    };
    // Returns nothing and sets `reason` when loop devices or mounts are not available here.
    static std::optional<LoopDevice> attach(const Options& options, std::string& reason);

    LoopDevice(LoopDevice&& other) noexcept;
    LoopDevice& operator=(LoopDevice&&) = delete;
    ~LoopDevice();

    // The whole disk, such as /dev/loop3.
    const std::string& device() const { return device_; }
    // The node that holds the filesystem: the disk, or its first partition (/dev/loop3p1).
    std::string filesystem_device() const { return partitioned_ ? device_ + "p1" : device_; }
    // The mount point (empty when not mounted).
    const std::filesystem::path& path() const { return mount_point_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return mount_point_ / name; }

  private:
    LoopDevice() = default;
    std::filesystem::path work_dir_, mount_point_;
    std::string device_;
    bool partitioned_ = false;
    bool mounted_ = false;
};

}  // namespace brindlecap::testing
