#pragma once
// Keeps the window's list of removable devices current without blocking a frame: the system is
// read on a thread of its own every two seconds, and a frame only picks up a finished reading.

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "gui/device_list.hpp"

namespace brindlecap {

class DeviceWatch {
  public:
    using Clock = std::chrono::steady_clock;
    using Reader = std::function<std::vector<RemovableDevice>()>;
    static constexpr std::chrono::milliseconds kInterval{2000};

    // Reads the real system (mount table, sysfs, free space); with `every_disk`, also the
    // disks that are neither removable nor on USB or MMC (device_list.hpp).
    explicit DeviceWatch(bool every_disk = false);
    // Reads with `reader` instead, for tests.
    explicit DeviceWatch(Reader reader);
    DeviceWatch(DeviceWatch&&) = default;
    DeviceWatch& operator=(DeviceWatch&&) = default;
    // Waits for a reading still going on (one pass over the mount table).
    ~DeviceWatch() = default;

    // Called once a frame: takes a finished reading, and starts the next one when the last
    // began `kInterval` or more before `now` (the first one at once). Returns true when the
    // list changed.
    bool poll(Clock::time_point now);

    const std::vector<RemovableDevice>& devices() const { return devices_; }
    // True while a reading started by poll has not been taken yet.
    bool reading() const { return reading_.valid(); }

  private:
    Reader reader_;
    std::future<std::vector<RemovableDevice>> reading_;
    std::optional<Clock::time_point> last_start_;
    std::vector<RemovableDevice> devices_;
};

}  // namespace brindlecap
