/*
 * Feeds hand-made mounts, disks and clock times to the code behind the device drop-down, with one
 * test on a real mounted loop device. Mounted volumes go through removable_devices, which filters
 * them, drops repeats and sorts, while device_label writes their text. unmounted_disks then finds
 * whole disks without a mount, and takes the list made so far so that no disk shows twice.
 * DeviceWatch calls its reader on another thread, and a caller sees the result only through poll,
 * so the watch test polls until no reading is left.
 */
#include "gui/device_list.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "gui/device_watch.hpp"
#include "platform/devices.hpp"
#include "platform/mounts.hpp"
#include "support/loop_device.hpp"

namespace brindlecap {
namespace {

using platform::DeviceIdentity;
using platform::MountEntry;
using testing::LoopDevice;

constexpr std::uint64_t kGb = 1000000000;

// The default vendor and model end in spaces on purpose: the labels expected further down have
// single spaces, so they hold only if the padding is trimmed. A removable of nullopt means that
// the flag is not known.
DeviceIdentity identity(std::string bus, std::optional<bool> removable,
                        std::optional<std::string> vendor = "SanDisk ",
                        std::optional<std::string> model = "Cruzer Blade    ") {
    DeviceIdentity id;
    id.vendor = std::move(vendor);
    id.model = std::move(model);
    id.size_bytes = 64 * kGb;
    id.removable = removable;
    id.bus = std::move(bus);
    id.name = "sdb";
    return id;
}

// The device number is what marks two mounts as the same filesystem, so cases with separate
// devices must pass different ones. An id of nullopt stands for a mount with no block device
// behind it. The default free space is 58.2 GB.
MountedVolume volume(std::string mount_point, std::uint64_t device, std::optional<DeviceIdentity> id,
                     std::optional<std::uint64_t> free = 58 * kGb + 200000000) {
    return MountedVolume{.mount = MountEntry{.mount_point = std::move(mount_point),
                                             .filesystem = "vfat",
                                             .source = "/dev/sdb1",
                                             .device_number = device},
                         .identity = std::move(id),
                         .free_bytes = free};
}

std::vector<std::string> mount_points(const std::vector<RemovableDevice>& devices) {
    std::vector<std::string> points;
    for (const auto& d : devices) points.push_back(d.mount_point.string());
    return points;
}

// Which mounted filesystems the drop-down offers.
TEST(DeviceListTest, OnlyRemovableBlockDevicesAreOffered) {
    struct Case {
        const char* name;
        std::vector<MountedVolume> volumes;
        std::vector<std::string> offered;
    };
    // The order of the volumes matters, as it stands for the order of mounting. With device 7
    // mounted twice, /media/b is kept because it comes first, although /media/a sorts before it.
    // With two mounts on /media/usb, the later one hides the stick, and having no block device it
    // is not offered either.
    const Case cases[] = {
        {"a USB stick marked removable", {volume("/media/usb", 1, identity("usb", true))}, {"/media/usb"}},
        {"a USB disk not marked removable",
         {volume("/media/disk", 1, identity("usb", false))},
         {"/media/disk"}},
        {"an SD card in a built-in reader",
         {volume("/media/card", 1, identity("mmc", false))},
         {"/media/card"}},
        {"a removable disk on another bus",
         {volume("/media/zip", 1, identity("other", true))},
         {"/media/zip"}},
        {"a fixed disk, a loop image",
         {volume("/home", 1, identity("other", false)),
          volume("/mnt/img", 2, identity("other", std::nullopt))},
         {}},
        {"tmpfs and FUSE: no block device",
         {volume("/tmp", 1, std::nullopt), volume("/mnt/fuse", 2, std::nullopt)},
         {}},
        {"the root filesystem, even on a stick", {volume("/", 1, identity("usb", true))}, {}},
        {"one device mounted twice: its first place",
         {volume("/media/b", 7, identity("usb", true)), volume("/media/a", 7, identity("usb", true))},
         {"/media/b"}},
        {"a place covered by a later mount",
         {volume("/media/usb", 1, identity("usb", true)), volume("/media/usb", 2, std::nullopt)},
         {}},
        {"sorted by mount point",
         {volume("/media/z", 1, identity("usb", true)), volume("/media/a", 2, identity("mmc", false))},
         {"/media/a", "/media/z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mount_points(removable_devices(c.volumes)), c.offered);
    }
}

TEST(DeviceListTest, LabelsNameTheDeviceItsSizeFreeSpaceAndMountPoint) {
    struct Case {
        const char* name;
        MountedVolume volume;
        std::string label;
    };
    // The vendor is missing and the model is only spaces, which must count as no name once
    // trimmed; the label then falls back to mmcblk0.
    DeviceIdentity unnamed = identity("mmc", false, std::nullopt, "  ");
    unnamed.name = "mmcblk0";
    DeviceIdentity no_size = identity("usb", true);
    // A missing size or free space takes its comma and unit with it, so the label shows no gap or
    // zero.
    no_size.size_bytes.reset();
    const Case cases[] = {
        {"everything known", volume("/media/usb", 1, identity("usb", true)),
         "SanDisk Cruzer Blade 64.0 GB, 58.2 GB free, /media/usb"},
        {"no names: the system's", volume("/media/card", 1, unnamed),
         "mmcblk0 64.0 GB, 58.2 GB free, /media/card"},
        {"no size, no free space", volume("/media/usb", 1, no_size, std::nullopt),
         "SanDisk Cruzer Blade, /media/usb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device_label(c.volume), c.label);
    }
}

// The real system: a mounted disk image is read from the mount table with the identity of its
// loop device, a block device that is neither removable nor on a USB or card bus, so the list
// does not offer it (and its free space is not even asked for).
TEST(DeviceListTest, AMountedLoopDeviceIsReadButNotOffered) {
    std::string reason;
    const auto loop = LoopDevice::attach({.size_bytes = 32ull << 20}, reason);
    if (!loop) GTEST_SKIP() << reason;
    const std::vector<MountedVolume> volumes = read_mounted_volumes();
    const auto found = std::find_if(volumes.begin(), volumes.end(), [&](const MountedVolume& v) {
        return std::filesystem::path(v.mount.mount_point) == loop->path();
    });
    ASSERT_NE(found, volumes.end()) << "the mount of " << loop->device() << " is not read";
    ASSERT_TRUE(found->identity.has_value());
    // The identity holds the bare kernel name, so /dev/ is put in front to compare it with the
    // loop device's path.
    EXPECT_EQ("/dev/" + found->identity->name, loop->device());
    EXPECT_FALSE(counts_as_removable(*found->identity));
    EXPECT_FALSE(found->free_bytes.has_value());
    for (const RemovableDevice& device : removable_devices(volumes))
        EXPECT_NE(device.mount_point, loop->path());
}

// The list is read on another thread every two seconds; a frame only takes a finished reading.
TEST(DeviceWatchTest, ReadsEveryIntervalAndReportsChanges) {
    // The reader below runs on another thread, so it holds these through shared pointers copied
    // into the lambda and stays valid whatever goes first at the end of the test. The count is
    // atomic; the vector needs the mutex.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto answer = std::make_shared<std::vector<RemovableDevice>>();
    auto mutex = std::make_shared<std::mutex>();
    DeviceWatch watch([calls, answer, mutex] {
        ++*calls;
        std::lock_guard lock(*mutex);
        return *answer;
    });
    // poll takes the time as an argument, so the two-second steps are made-up times and cost no
    // waiting.
    const auto t0 = DeviceWatch::Clock::time_point{} + std::chrono::hours(1);
    // Polls at `now` until no reading is going on; true when one of the polls saw a change.
    auto settle = [&](DeviceWatch::Clock::time_point now) {
        bool changed = watch.poll(now);
        // This limit is in real time, unlike `now`: a reader that never finishes fails the checks
        // after a minute instead of hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (watch.reading() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The poll has to stand on the left of ||. On the right it would be skipped once a
            // change was seen, and the loop would wait without collecting the reading.
            changed = watch.poll(now) || changed;
        }
        return changed;
    };

    EXPECT_FALSE(settle(t0));  // first reading: still no device
    EXPECT_EQ(calls->load(), 1);
    {
        // The braces release the lock before the next settle; held any longer, it would block the
        // reader and settle would run to its time limit.
        std::lock_guard lock(*mutex);
        *answer = {{"/media/usb", "SanDisk 64.0 GB, /media/usb", "/dev/sdb"}};
    }
    // One millisecond short of the interval, poll must not start a reading, so the count stays at
    // 1.
    EXPECT_FALSE(settle(t0 + std::chrono::milliseconds(1999)));  // not due yet
    EXPECT_EQ(calls->load(), 1);
    EXPECT_TRUE(settle(t0 + std::chrono::seconds(2)));
    EXPECT_EQ(calls->load(), 2);
    EXPECT_EQ(watch.devices(), *answer);
    EXPECT_FALSE(settle(t0 + std::chrono::seconds(4)));  // the same list again: no change
    EXPECT_EQ(calls->load(), 3);
}

}  // namespace
}  // namespace brindlecap

namespace brindlecap {
namespace {

// A whole disk has the same name and disk_name; the partition case below changes disk_name to its
// parent's. The disk starts with 64 GB and no mount, so each case alters only the fact that should
// keep it out.
platform::BlockDeviceFacts disk(std::string name, std::string bus, bool removable) {
    platform::BlockDeviceFacts facts;
    facts.exists = facts.is_block_device = true;
    facts.name = facts.disk_name = std::move(name);
    facts.bus = std::move(bus);
    facts.removable = removable;
    facts.model = "Flash Disk  ";
    facts.size_bytes = 64 * kGb;
    return facts;
}

// Compares by device node, since an unmounted disk has no mount point to tell it by.
std::vector<std::filesystem::path> nodes(const std::vector<RemovableDevice>& devices) {
    std::vector<std::filesystem::path> out;
    for (const auto& d : devices) out.push_back(d.node);
    return out;
}

// For the probe, the drop-down adds the whole disks with nothing mounted: removable ones, or any
// but the system's with --force; never a partition, an empty device, or a disk already listed
// through one of its mounted volumes.
TEST(UnmountedDisks, OffersWholeRemovableDisksOnly) {
    auto partition = disk("sdc1", "usb", true);
    partition.disk_name = "sdc";
    auto mounted = disk("sdd", "usb", true);
    mounted.mount_points = {"/media/x"};
    auto system = disk("vda", "other", false);
    system.system_use = "/";
    auto empty = disk("loop7", "other", false);
    empty.size_bytes = 0;
    // The input is out of order, so the sorting shows too. Without force, sdc and mmcblk0 get in
    // through their bus although neither is marked removable, and sdb is left out only because
    // `listed` already has its node.
    const std::vector<platform::BlockDeviceFacts> disks{disk("sdc", "usb", false),
                                                        partition,
                                                        mounted,
                                                        system,
                                                        empty,
                                                        disk("sdb", "usb", true),
                                                        disk("loop3", "other", false),
                                                        disk("mmcblk0", "mmc", false)};
    const std::vector<RemovableDevice> listed{{"/media/usb", "SanDisk, /media/usb", "/dev/sdb"}};
    using Nodes = std::vector<std::filesystem::path>;
    EXPECT_EQ(nodes(unmounted_disks(disks, listed, false)), (Nodes{"/dev/mmcblk0", "/dev/sdc"}));
    // Force adds loop3, a fixed disk on another bus, and nothing else: the partition sdc1, the
    // mounted sdd, the system's vda and the empty loop7 still stay out.
    EXPECT_EQ(nodes(unmounted_disks(disks, listed, true)), (Nodes{"/dev/loop3", "/dev/mmcblk0", "/dev/sdc"}));
    // With nothing listed yet, sdb is offered as well, which makes three, and sdc sorts last. Its
    // label ends in the node where a mounted volume's ends in the mount point, and the empty
    // mount_point tells the two kinds apart.
    const auto offered = unmounted_disks(disks, {}, false);
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered.back().label, "Flash Disk 64.0 GB, /dev/sdc");
    EXPECT_TRUE(offered.back().mount_point.empty());
}

}  // namespace
}  // namespace brindlecap
