#pragma once
// Block devices, for the probe: what a device node is and what holds it, and raw access to it
// that goes past every cache of the system (O_DIRECT) and keeps anyone else from mounting or
// opening it meanwhile (O_EXCL). Linux implements it in block_devices_linux.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace brindlecap::platform {

// What the system says of a device node, read without opening it.
struct BlockDeviceFacts {
    bool exists = false;
    bool is_directory = false;
    bool is_block_device = false;
    std::uint64_t device_number = 0;  // the node's (st_rdev), as the system's other tables give it
    std::string name;                 // the node's own name in sysfs, such as "sdb1" or "loop3"
    std::string disk_name;            // the whole disk, such as "sdb"
    // Where the device or one of its partitions is mounted.
    std::vector<std::string> mount_points;
    // Why the disk is the system's own (it holds "/", swap or another system path); empty if not.
    std::string system_use;
    bool removable = false;
    std::string bus;  // "usb", "mmc" or "other"
    // What tells this device from another: the serial (or, for a loop device, its backing
    // file), the model and the size.
    std::string serial, model;
    std::uint64_t size_bytes = 0;
};
BlockDeviceFacts examine_block_device(const std::filesystem::path& path);

// The block devices the system lists now (/dev/NAME for every entry of /sys/class/block).
std::vector<std::filesystem::path> list_block_devices();

// A block device opened for reading and writing with direct I/O, exclusively.
class RawDevice {
  public:
    RawDevice() = default;
    RawDevice(RawDevice&& other) noexcept;
    RawDevice& operator=(RawDevice&& other) noexcept;
    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;
    ~RawDevice();

    // Fails with PermissionDenied when the user may not open it, and with the system's error
    // (EBUSY: mounted or held) otherwise.
    [[nodiscard]] static Result<RawDevice> open_exclusive(const std::filesystem::path& path);

    std::uint64_t size() const { return size_; }
    std::uint32_t logical_block_size() const { return block_size_; }

    // Whole reads and writes at offsets and of lengths in logical blocks, from buffers aligned
    // to the page size. A short transfer counts as a failure (UnexpectedEof / StorageFull).
    [[nodiscard]] Result<void> read_at(std::uint64_t offset, std::span<std::byte> buffer) const;
    [[nodiscard]] Result<void> write_at(std::uint64_t offset, std::span<const std::byte> buffer);
    // Asks the device to put what it holds in its cache on the medium (fdatasync).
    [[nodiscard]] Result<void> sync();

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint32_t block_size_ = 512;
};

// A page-aligned buffer for direct I/O.
class AlignedBuffer {
  public:
    explicit AlignedBuffer(std::size_t size);
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&&) = delete;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    ~AlignedBuffer();
    std::span<std::byte> bytes() { return {data_, size_}; }
    std::span<const std::byte> bytes() const { return {data_, size_}; }

  private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace brindlecap::platform
