/*
 * Each poll first takes a finished reading, then starts another if none is pending and the
 * interval has passed, so readings never overlap and the list changes only on the polling thread.
 */
#include "gui/device_watch.hpp"

#include <exception>
#include <utility>

namespace brindlecap {

DeviceWatch::DeviceWatch(bool every_disk)
    : DeviceWatch([every_disk] { return offered_devices(every_disk); }) {}

DeviceWatch::DeviceWatch(Reader reader) : reader_(std::move(reader)) {}

bool DeviceWatch::poll(Clock::time_point now) {
    bool changed = false;
    if (reading_.valid() && reading_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        try {
            std::vector<RemovableDevice> fresh = reading_.get();
            changed = fresh != devices_;
            devices_ = std::move(fresh);
        } catch (const std::exception&) {
            // A reading that failed leaves the list as it was; the next one may succeed.
        }
    }
    // get() leaves reading_ invalid even when it throws, so a new reading can start in this same
    // call.
    if (!reading_.valid() && (!last_start_ || now - *last_start_ >= kInterval)) {
        last_start_ = now;
        reading_ = std::async(std::launch::async, reader_);
    }
    return changed;
}

}  // namespace brindlecap
