// The probe is not available on Windows yet: the drop-down offers mounted volumes only.

#include "gui/device_list.hpp"

namespace brindlecap {

std::vector<platform::BlockDeviceFacts> read_whole_disks() {
    return {};
}

}  // namespace brindlecap
