/*
 * Builds the list of devices the user can pick, in two stages: reading what the system says, then
 * filtering and naming it. offered_devices drives both: the mount table is read and reduced to
 * removable volumes, and that result is handed to the search for unmounted disks so that no disk
 * appears twice. The filtering functions work only on their arguments, while the reading ones
 * block on the system. The order of the mount table matters until the final sort.
 */
#include "gui/device_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "core/units.hpp"
#include "platform/devices.hpp"
#include "platform/mounts.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

// The result points into the caller's text, which must outlive it. "  Blade " has its first letter
// at 2 and its last at 6, so 5 characters are kept; text of blanks alone gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

std::string device_name(const platform::DeviceIdentity& identity) {
    std::string name;
    for (const auto& part : {identity.vendor, identity.model}) {
        if (!part) continue;
        const std::string_view text = trimmed(*part);
        if (text.empty()) continue;
        if (!name.empty()) name += ' ';
        name += text;
    }
    return name.empty() ? identity.name : name;
}

}  // namespace

// An unknown removable flag counts as not removable, which leaves the decision to the bus.
bool counts_as_removable(const platform::DeviceIdentity& identity) {
    return identity.removable.value_or(false) || identity.bus == "usb" || identity.bus == "mmc";
}

// Each part brings its own separator only when something precedes it, so a volume without identity
// or free space is labelled by its mount point alone.
std::string device_label(const MountedVolume& volume) {
    std::string label = volume.identity ? device_name(*volume.identity) : std::string();
    if (volume.identity && volume.identity->size_bytes)
        label += fmt::format("{}{:.1f} GB", label.empty() ? "" : " ", to_gb(*volume.identity->size_bytes));
    if (volume.free_bytes)
        label += fmt::format("{}{:.1f} GB free", label.empty() ? "" : ", ", to_gb(*volume.free_bytes));
    label += fmt::format("{}{}", label.empty() ? "" : ", ", volume.mount.mount_point);
    return label;
}

std::vector<RemovableDevice> removable_devices(const std::vector<MountedVolume>& volumes) {
    std::vector<RemovableDevice> devices;
    std::set<std::uint64_t> listed;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const MountedVolume& volume = volumes[i];
        // A later entry with the same mount point hides this one, so a path would lead to the
        // other filesystem. This relies on the volumes being in mount order.
        const bool covered = std::any_of(
            volumes.begin() + static_cast<std::ptrdiff_t>(i) + 1, volumes.end(),
            [&](const MountedVolume& later) { return later.mount.mount_point == volume.mount.mount_point; });
        if (covered || volume.mount.mount_point == "/") continue;
        if (!volume.identity || !counts_as_removable(*volume.identity)) continue;
        // Tested last, so that a mount rejected above does not use up its device number. Two
        // volumes of one disk with different numbers both stay.
        if (!listed.insert(volume.mount.device_number).second) continue;
        const std::string& disk = volume.identity->name;
        devices.push_back({volume.mount.mount_point, device_label(volume),
                           disk.empty() ? std::filesystem::path() : std::filesystem::path("/dev") / disk});
    }
    std::sort(devices.begin(), devices.end(), [](const RemovableDevice& a, const RemovableDevice& b) {
        return a.mount_point < b.mount_point;
    });
    return devices;
}

std::vector<RemovableDevice> unmounted_disks(const std::vector<platform::BlockDeviceFacts>& disks,
                                             const std::vector<RemovableDevice>& listed, bool every_disk) {
    std::vector<RemovableDevice> offered;
    for (const platform::BlockDeviceFacts& disk : disks) {
        const std::filesystem::path node = std::filesystem::path("/dev") / disk.name;
        const bool whole = !disk.name.empty() && disk.name == disk.disk_name;
        const bool removable = disk.removable || disk.bus == "usb" || disk.bus == "mmc";
        // every_disk lifts only the removable test below: a disk that is empty, in use by the
        // system or mounted is refused either way.
        if (!whole || disk.size_bytes == 0 || !disk.system_use.empty() || !disk.mount_points.empty())
            continue;
        if (!removable && !every_disk) continue;
        // Both lists build the node as /dev plus the disk's name, which is what makes this
        // comparison match.
        if (std::any_of(listed.begin(), listed.end(),
                        [&](const RemovableDevice& d) { return d.node == node; }))
            continue;
        const std::string name = disk.model.empty() ? disk.name : std::string(trimmed(disk.model));
        offered.push_back(
            {{}, fmt::format("{} {:.1f} GB, {}", name, to_gb(disk.size_bytes), node.string()), node});
    }
    std::sort(offered.begin(), offered.end(),
              [](const RemovableDevice& a, const RemovableDevice& b) { return a.node < b.node; });
    return offered;
}

// Blocks like the two readers it calls, so it must also stay off the window's thread.
std::vector<RemovableDevice> offered_devices(bool every_disk) {
    std::vector<RemovableDevice> devices = removable_devices(read_mounted_volumes());
    std::vector<RemovableDevice> disks = unmounted_disks(read_whole_disks(), devices, every_disk);
    devices.insert(devices.end(), disks.begin(), disks.end());
    return devices;
}

std::vector<MountedVolume> read_mounted_volumes() {
    std::vector<MountedVolume> volumes;
    for (platform::MountEntry& mount : platform::list_mounts()) {
        MountedVolume volume{.mount = std::move(mount), .identity = std::nullopt, .free_bytes = std::nullopt};
        // Read through volume.mount, because the loop's own entry has just been moved from.
        volume.identity = platform::block_device_identity(volume.mount.device_number);
        if (volume.identity && counts_as_removable(*volume.identity)) {
            if (auto space = platform::filesystem_space(volume.mount.mount_point))
                volume.free_bytes = space->available;
        }
        // Kept even without an identity: removable_devices needs such mounts too, to see that one
        // of them covers a removable volume.
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

}  // namespace brindlecap
