#pragma once
// A simulated flash drive at the block level, for the life of the object: a real /dev/loopN that
// announces `advertised` bytes and holds `real`, made of our own nbdkit plugin
// (tests/support/fake_block_device/fake_disk_plugin.cpp) served on a Unix socket, nbdfuse
// showing it as a file, and a loop device with direct I/O on that file. The flash behind it
// is a sparse file on /dev/shm: it takes memory only for what is written, never disk space.
//
// Use:
//   std::string reason;
//   auto fake = FakeBlockDevice::start({.mode = FakeBlockDevice::Mode::Wrap,
//                                       .advertised = 64ull << 20, .real = 12ull << 20}, reason);
//   if (!fake) GTEST_SKIP() << reason;   // not root, or nbdkit / nbdfuse / losetup missing
//   run the program on fake->device() ...
//   const auto before = fake->checksum();   // reads the whole device (keep it small)
//
// With a file system on it (the device then behaves like a formatted counterfeit stick):
//   std::system(("mkfs.ext4 -q -F " + fake->device()).c_str());     // or mkfs.exfat
//   ::mount(fake->device().c_str(), dir, "ext4", 0, nullptr);  ...  ::umount2(dir, 0);
// (unmount before the object goes: the destructor detaches the loop device and stops the
// daemons, but does not unmount what a test mounted.)
//
// pull() stops the plugin as if the stick were pulled: every read and write fails with EIO.
// plug_back() brings the same flash back (a new loop device, the same number when it is free).
// Everything is torn down in the destructor, also when the test fails.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brindlecap::testing {

class FakeBlockDevice {
  public:
    enum class Mode {
        Genuine,  // holds all it announces
        Wrap,     // address a lands at a mod real (any real, not only a power of two)
        Zeros,    // past real: writes are lost, reads give zeros
        Eio,      // past real: reads and writes fail with EIO
        Enospc,   // past real: writes fail with ENOSPC, reads give zeros
    };

    struct Options {
        Mode mode = Mode::Genuine;
        std::uint64_t advertised = 64ull << 20;
        std::uint64_t real = 0;       // 0: advertised
        std::uint64_t cache_mib = 0;  // a write cache of this many MiB in front of the flash
        unsigned sector_size = 512;   // the loop device's logical block size
        std::uint64_t fill_seed = 0;  // not 0: the flash starts full of pseudo-random bytes
    };

    // Returns nothing and sets `skip_reason` when it cannot run here (not root, a tool missing,
    // the plugin not built); throws std::runtime_error when a step fails otherwise.
    static std::optional<FakeBlockDevice> start(const Options& options, std::string& skip_reason);

    FakeBlockDevice(FakeBlockDevice&& other) noexcept;
    FakeBlockDevice& operator=(FakeBlockDevice&&) = delete;
    FakeBlockDevice(const FakeBlockDevice&) = delete;
    FakeBlockDevice& operator=(const FakeBlockDevice&) = delete;
    ~FakeBlockDevice();

    // The loop device, such as /dev/loop3.
    const std::string& device() const { return device_; }
    // The file nbdfuse shows (the loop device's backing file).
    std::filesystem::path backing_file() const { return work_dir_ / "nbd" / "disk"; }

    // A 64-bit hash of every byte of the device, read with direct I/O; a MiB that fails to read
    // (EIO past the real capacity) counts by its place.
    std::uint64_t checksum() const;
    // Bytes written to the loop device since it was attached (the kernel's own count).
    std::uint64_t bytes_written() const;

    void pull();
    void plug_back();

  private:
    FakeBlockDevice() = default;
    void start_server();
    void start_fuse();
    void attach_loop(const std::string& wanted);
    void stop_all();

    Options options_;
    std::filesystem::path work_dir_;
    std::filesystem::path flash_;  // the sparse file on /dev/shm
    std::string device_;
    pid_t server_pid_ = -1;
    pid_t fuse_pid_ = -1;
};

// The nbdkit plugin's path; empty when it was not built.
std::filesystem::path fake_disk_plugin_path();

}  // namespace brindlecap::testing
