#pragma once
// Which of the machine's Vulkan devices draws the window.

#include <cstdint>
#include <expected>
#include <string>

#include <vulkan/vulkan.h>

namespace brindlecap::vulkan {

struct PresentingDevice {
    VkPhysicalDevice device = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;  // a family with graphics that presents to the surface
};

// A device with a graphics queue that can present to `surface` and has swap chains: a discrete
// GPU is preferred, then an integrated one, then anything (such as a software device). Error:
// none of them can draw to it.
[[nodiscard]] std::expected<PresentingDevice, std::string> choose_presenting_device(VkInstance instance,
                                                                                    VkSurfaceKHR surface);

}  // namespace brindlecap::vulkan
