/*
 * Two checks can refuse a path: the base being a device node, or its target directory sitting on a
 * listed filesystem type. The second is skipped when the first holds, and both report and return
 * the same message.
 */
#include "core/target_check.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/free_space.hpp"
#include "platform/mounts.hpp"
#include "platform/paths.hpp"

namespace brindlecap {

namespace {

// Filesystems that hold no storage of their own: files written there live in memory or are
// refused by the kernel, whatever device the user meant.
constexpr std::array<std::string_view, 21> kPseudoFilesystems = {
    "devtmpfs", "proc",     "sysfs",       "cgroup", "cgroup2",    "devpts", "securityfs",
    "debugfs",  "tracefs",  "configfs",    "pstore", "bpf",        "mqueue", "hugetlbfs",
    "fusectl",  "efivarfs", "binfmt_misc", "autofs", "rpc_pipefs", "nsfs",   "selinuxfs",
};

// A mount that cannot be found counts as an ordinary one, so a failed lookup refuses nothing. The
// type must equal an entry in full, which is why cgroup and cgroup2 are both listed.
bool on_pseudo_filesystem(const std::filesystem::path& base) {
    const auto mount = platform::mount_of(target_directory_of_base(base));
    return mount && std::find(kPseudoFilesystems.begin(), kPseudoFilesystems.end(), mount->fs_type) !=
                        kPseudoFilesystems.end();
}

}  // namespace

std::optional<Error> refuse_device_target(const std::filesystem::path& base, Reporter& reporter) {
    const bool device = platform::is_device_node(base);
    if (!device && !on_pseudo_filesystem(base)) return std::nullopt;
    const auto message = fmt::format(
        "{} is a device, not a folder on it: mount it and give a file path inside its mount point",
        base.string());
    reporter.error(message);
    // Only a device node can have a mount point to suggest; a path refused for its filesystem type
    // gets the error alone.
    if (device) {
        if (const auto mounted = platform::mount_point_of_device(base)) {
            reporter.info(fmt::format("It is mounted at {}: try {}", mounted->string(),
                                      (*mounted / "testfile.dat").string()));
        }
    }
    return Error::make(ErrorKind::InvalidInput, message);
}

}  // namespace brindlecap
