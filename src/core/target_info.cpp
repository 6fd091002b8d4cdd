/*
 * Looks up the mount and space by the resolved folder, or by the path as given when it cannot be
 * resolved, and the device by the mount's number, so no mount means no device.
 */
#include "core/target_info.hpp"

#include "platform/devices.hpp"
#include "platform/mounts.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

TargetInfo describe_target(const std::filesystem::path& directory) {
    TargetInfo info;
    const auto resolved = platform::canonical(directory);
    info.directory = resolved ? *resolved : directory;
    info.mount = platform::mount_containing(info.directory);
    if (auto space = platform::filesystem_space(info.directory)) info.space = *space;
    if (info.mount) info.device = platform::block_device_identity(info.mount->device_number);
    return info;
}

}  // namespace brindlecap
