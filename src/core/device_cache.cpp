#include "core/device_cache.hpp"

#include <cstdint>
#include <set>

#include "platform/devices.hpp"
#include "platform/mounts.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

// The block devices under a FUSE file system: the mount's source for fuseblk (NTFS and exFAT
// drivers), the devices its process holds open for any other (fusefat names none as source).
[[nodiscard]] Result<std::vector<std::filesystem::path>> devices_under(const platform::MountEntry& mount) {
    if (mount.filesystem == "fuseblk") return std::vector<std::filesystem::path>{mount.source};
    if (mount.filesystem.starts_with("fuse.")) return platform::fuse_block_devices(mount.mount_point);
    return std::vector<std::filesystem::path>{};
}

}  // namespace

void flush_fuse_devices(const std::vector<std::filesystem::path>& files, const CacheKept& kept) {
    std::set<std::uint64_t> seen;
    for (const auto& path : files) {
        const auto device = platform::device_id(path);
        if (!device || !seen.insert(*device).second) continue;
        const auto mount = platform::mount_containing(path);
        if (!mount) continue;
        const auto devices = devices_under(*mount);
        if (!devices) {
            kept(mount->mount_point, mount->filesystem, devices.error());
            continue;
        }
        for (const auto& block_device : *devices) {
            if (auto flushed = platform::flush_block_device(block_device); !flushed)
                kept(block_device.string(), mount->filesystem, flushed.error());
        }
    }
}

bool served_through_fuse(const std::filesystem::path& path) {
    const auto mount = platform::mount_containing(path);
    return mount && (mount->filesystem == "fuseblk" || mount->filesystem.starts_with("fuse."));
}

}  // namespace brindlecap
