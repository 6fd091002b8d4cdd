#pragma once
// What the probe refuses before it touches anything, and the exclusive open of the device.

#include "core/probe/probe_journal.hpp"
#include "core/probe/probe_types.hpp"
#include "platform/block_devices.hpp"

namespace brindlecap::probe {

struct OpenedDevice {
    platform::RawDevice device;
    DeviceIdentity identity;
    std::uint64_t device_number = 0;  // the node's, for what sysfs says of the disk
};

// Refuses a path that is not a block device, a device with a mounted file system on it or its
// partitions, the system's own disk, and (without `force`) a disk that is neither removable nor
// on USB or MMC; then opens it exclusively. The error's message is the one to show.
[[nodiscard]] Result<OpenedDevice> open_for_probe(const ProbeSettings& settings);

// Opens a device for restoring a journal: the same exclusive open, refusing a mounted device.
[[nodiscard]] Result<OpenedDevice> open_for_restore(const std::filesystem::path& device);

}  // namespace brindlecap::probe
