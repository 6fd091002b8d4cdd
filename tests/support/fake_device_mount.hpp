#pragma once
// A simulated USB stick: the fake_device FUSE program mounted on a fresh directory for the
// life of the object. It announces `advertised` bytes and can hold less, lose, alter or refuse
// data, or vanish as if unplugged (see tests/support/fake_device/fake_device.cpp).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindlecap::testing {

class FakeDevice {
  public:
    enum class Mode {
        Genuine,  // holds everything it announces
        Wrap,     // device address a lands at a mod real: later data overwrites earlier data
        Drop,     // writes from device address `real` on are lost (yet succeed); reads there give zeros
        Flip,     // like Genuine, but every flip_every-th 64 KiB block reads back with one bit flipped
    };

    struct Options {
        Mode mode = Mode::Genuine;
        std::uint64_t advertised = 256ull << 20;  // the total statvfs reports
        std::uint64_t real = 0;                   // bytes the flash holds; 0: `advertised`
        std::uint64_t flip_every = 100;           // Flip only
        std::uint64_t fail_creates = 0;           // the first N file creations fail with EIO
        std::optional<std::uint64_t>
            fail_reads_after;                       // reads reaching device addresses >= this fail with EIO
        std::optional<std::uint64_t> bad_block_at;  // reads touching the 64 KiB at this address fail with EIO
        std::optional<std::uint64_t>
            fail_writes_after;  // writes reaching device addresses >= this fail with EIO
        std::optional<std::uint64_t>
            refuse_writes_after;  // writes reaching device addresses >= this fail with ENOSPC,
                                  // while statvfs still shows the free space
        std::optional<std::uint64_t>
            read_only_after;  // once a write reaches this address, every write fails with EROFS
        std::optional<std::uint64_t>
            vanish_after;        // once this many bytes are written, everything fails with EIO
        std::uint64_t rate = 0;  // bytes a second read or written at most; 0: as fast as memory
    };

    // Mounts a device. Returns nothing and sets `skip_reason` when FUSE is not usable here (not
    // root, no /dev/fuse, the program not built, mounting not permitted); throws
    // std::runtime_error when the device program fails otherwise.
    static std::optional<FakeDevice> mount(const Options& options, std::string& skip_reason);

    FakeDevice(FakeDevice&& other) noexcept;
    FakeDevice& operator=(FakeDevice&&) = delete;
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;
    ~FakeDevice();

    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_ / name; }

    // The command line the device program was started with (after its name).
    const std::vector<std::string>& arguments() const { return args_; }
    // What the device program printed so far (standard output and error).
    std::string log() const;
    // Whether the device program is still running (it ends when unmounted or on a crash).
    bool running();
    // Unmounts and waits for the program; the destructor does it too. Returns false when the
    // program ended with a failure status or had to be killed.
    bool unmount();

  private:
    FakeDevice(std::filesystem::path dir, std::filesystem::path log_file, pid_t pid,
               std::vector<std::string> args)
        : dir_(std::move(dir)), log_file_(std::move(log_file)), pid_(pid), args_(std::move(args)) {}

    // Records the program's end when it has ended (waits up to `wait_ms`); true when it has.
    bool reap(int wait_ms);

    std::filesystem::path dir_;
    std::filesystem::path log_file_;
    pid_t pid_ = -1;  // -1 once unmounted (or moved from)
    bool reaped_ = false;
    int status_ = 0;  // waitpid status once reaped
    std::vector<std::string> args_;
};

// A device of `mode` announcing `advertised` bytes and holding `real`, with no fault set; as
// FakeDevice::mount otherwise.
std::optional<FakeDevice> mount_fake_device(FakeDevice::Mode mode, std::uint64_t advertised,
                                            std::uint64_t real, std::string& skip_reason);

// The path of the built fake_device program; empty when it was not built (no libfuse3).
std::filesystem::path fake_device_program_path();

}  // namespace brindlecap::testing
