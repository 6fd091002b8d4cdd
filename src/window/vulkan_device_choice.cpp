/*
 * Picks the Vulkan device and queue family that will draw to the window's surface. Devices without
 * the swapchain extension are dropped; in the others the first queue family that can both draw and
 * present is looked for, and the device's type then decides between the candidates.
 */
#include "window/vulkan_device_choice.hpp"

#include <string_view>

#include <fmt/format.h>

#include "window/vulkan_results.hpp"

namespace brindlecap::vulkan {

[[nodiscard]] std::expected<PresentingDevice, std::string> choose_presenting_device(VkInstance instance,
                                                                                    VkSurfaceKHR surface) {
    auto devices = enumerate<VkPhysicalDevice>(
        [&](std::uint32_t* n, VkPhysicalDevice* d) { vkEnumeratePhysicalDevices(instance, n, d); });
    // Below the lowest rank, so a device of rank 0, such as a software one, is still taken when
    // nothing better qualifies.
    int best_rank = -1;
    PresentingDevice best;
    for (VkPhysicalDevice device : devices) {
        auto extensions = enumerate<VkExtensionProperties>([&](std::uint32_t* n, VkExtensionProperties* e) {
            vkEnumerateDeviceExtensionProperties(device, nullptr, n, e);
        });
        bool has_swapchain = false;
        for (const auto& e : extensions)
            has_swapchain |= std::string_view(e.extensionName) == VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        if (!has_swapchain) continue;
        auto families = enumerate<VkQueueFamilyProperties>([&](std::uint32_t* n, VkQueueFamilyProperties* f) {
            vkGetPhysicalDeviceQueueFamilyProperties(device, n, f);
        });
        for (std::uint32_t family = 0; family < families.size(); ++family) {
            VkBool32 presents = VK_FALSE;
            if ((families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) continue;
            // One family must do both jobs, so a device that splits them between families is
            // passed over. A failed query counts as unable to present.
            if (vkGetPhysicalDeviceSurfaceSupportKHR(device, family, surface, &presents) != VK_SUCCESS ||
                presents == VK_FALSE)
                continue;
            VkPhysicalDeviceProperties properties;
            vkGetPhysicalDeviceProperties(device, &properties);
            const int rank = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 2
                             : properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 1
                                                                                               : 0;
            // Strictly greater, so the device listed first wins a tie: with ranks 1, 2, 2 the
            // second is chosen.
            if (rank > best_rank) {
                best_rank = rank;
                best = {device, family};
            }
            // The rank depends on the device alone, so its further families could not improve the
            // choice.
            break;
        }
    }
    if (best.device == VK_NULL_HANDLE) {
        return std::unexpected(
            fmt::format("none of the {} Vulkan device(s) can draw to this window", devices.size()));
    }
    return best;
}

}  // namespace brindlecap::vulkan
