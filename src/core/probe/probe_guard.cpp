/*
 * Decides whether a device may be opened at all, and opens it exclusively if so. Both entry points
 * gather facts about the path, turn away unsuitable ones with a message meant for the user, and
 * end in the same open, which also fills in the identity that goes with the handle. Nothing is
 * opened through RawDevice until the refusals have passed.
 */
#include "core/probe/probe_guard.hpp"
#include "platform/block_devices.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace brindlecap::probe {

namespace fs = std::filesystem;

namespace {

// Expects the caller to have done its refusals already, as it judges only the outcome of the open
// itself. The commonest system errors get their own advice; other failures keep their kind and
// message.
[[nodiscard]] Result<OpenedDevice> open_checked(const fs::path& path,
                                                const platform::BlockDeviceFacts& facts) {
    auto device = platform::RawDevice::open_exclusive(path);
    if (!device) {
        const int code = device.error().os_code();
        if (code == EACCES || code == EPERM) {
            return fail(ErrorKind::PermissionDenied,
                        fmt::format("Probing {0} needs administrator rights: run sudo brindlecap --probe {0}",
                                    path.string()));
        }
        // Can still happen after the mount check passed, because a disk may be held by something
        // other than a mounted file system, or be taken in between.
        if (code == EBUSY) {
            return fail(ErrorKind::Other,
                        fmt::format("{} is in use by another program or the system", path.string()));
        }
        return fail(device.error().kind(),
                    fmt::format("Cannot open {}: {}", path.string(), device.error().message()));
    }
    OpenedDevice opened{.device = std::move(*device),
                        .identity = {.device = path.string(),
                                     .serial = facts.serial,
                                     .model = facts.model,
                                     .size = 0,
                                     .block_size = 0}};
    opened.device_number = facts.device_number;
    // Size and block size are asked of the opened handle, and through opened.device, because the
    // local device was moved from above.
    opened.identity.size = opened.device.size();
    opened.identity.block_size = opened.device.logical_block_size();
    return opened;
}

// Shared by probe and restore: both replace blocks underneath, which a mounted file system would
// not expect. An empty list of mount points means success.
[[nodiscard]] Result<void> refuse_mounted(const fs::path& path, const platform::BlockDeviceFacts& facts) {
    if (facts.mount_points.empty()) return {};
    return fail(ErrorKind::InvalidInput, fmt::format("{} has mounted file systems ({}): unmount it first",
                                                     path.string(), fmt::join(facts.mount_points, ", ")));
}

}  // namespace

[[nodiscard]] Result<OpenedDevice> open_for_probe(const ProbeSettings& settings) {
    const fs::path& path = settings.device;
    const auto facts = platform::examine_block_device(path);
    if (!facts.exists) return fail(ErrorKind::NotFound, fmt::format("{} does not exist", path.string()));
    // Comes before the block device test so that a folder gets the more helpful message.
    if (facts.is_directory) {
        return fail(
            ErrorKind::InvalidInput,
            fmt::format("{} is a folder, not a block device: to test a folder, give a file path inside it "
                        "without --probe",
                        path.string()));
    }
    if (!facts.is_block_device) {
        return fail(ErrorKind::InvalidInput, fmt::format("{} is not a block device", path.string()));
    }
    if (!facts.system_use.empty()) {
        return fail(ErrorKind::InvalidInput,
                    fmt::format("{} is the system's own disk ({}): it is never probed", path.string(),
                                facts.system_use));
    }
    if (auto mounted = refuse_mounted(path, facts); !mounted) return std::unexpected(mounted.error());
    // The only refusal that force lifts; the system disk and mounted devices are turned away above
    // regardless. The bus is consulted as well because USB hard disks often report themselves as
    // not removable.
    if (!settings.force && !facts.removable && facts.bus != "usb" && facts.bus != "mmc") {
        return fail(
            ErrorKind::InvalidInput,
            fmt::format("{} is neither removable nor on a USB or MMC bus: give --force to probe it anyway",
                        path.string()));
    }
    return open_checked(path, facts);
}

// Takes no force setting, so a fixed disk that was probed with force can be restored without
// repeating it.
[[nodiscard]] Result<OpenedDevice> open_for_restore(const fs::path& path) {
    const auto facts = platform::examine_block_device(path);
    if (!facts.is_block_device)
        return fail(ErrorKind::NotFound, fmt::format("{} is not a block device", path.string()));
    if (auto mounted = refuse_mounted(path, facts); !mounted) return std::unexpected(mounted.error());
    return open_checked(path, facts);
}

}  // namespace brindlecap::probe
