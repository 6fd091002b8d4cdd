// The whole disks of the system, for the drop-down's unmounted entries.

#include "gui/device_list.hpp"

namespace brindlecap {

std::vector<platform::BlockDeviceFacts> read_whole_disks() {
    std::vector<platform::BlockDeviceFacts> disks;
    for (const auto& node : platform::list_block_devices()) {
        platform::BlockDeviceFacts facts = platform::examine_block_device(node);
        if (facts.is_block_device && facts.name == facts.disk_name) disks.push_back(std::move(facts));
    }
    return disks;
}

}  // namespace brindlecap
