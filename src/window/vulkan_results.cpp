/*
 * Turns Vulkan result codes into error text and keeps the first failure reported by the ImGui
 * backend. That failure sits in one variable shared by the whole process: the callback writes it,
 * the renderer polls it, and a new renderer clears it.
 */
#include "window/vulkan_results.hpp"

#include <fmt/format.h>

namespace brindlecap::vulkan {

namespace {

// Only the window's thread draws, and one renderer lives at a time.
VkResult first_backend_failure = VK_SUCCESS;

// Codes without a wording here keep their number, so that they can still be looked up: -11 becomes
// "VkResult -11".
std::string result_name(VkResult result) {
    switch (result) {
        case VK_ERROR_OUT_OF_HOST_MEMORY:
            return "out of host memory";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return "out of device memory";
        case VK_ERROR_INITIALIZATION_FAILED:
            return "initialization failed";
        case VK_ERROR_DEVICE_LOST:
            return "device lost";
        case VK_ERROR_LAYER_NOT_PRESENT:
            return "layer not present";
        case VK_ERROR_EXTENSION_NOT_PRESENT:
            return "extension not present";
        case VK_ERROR_FEATURE_NOT_PRESENT:
            return "feature not present";
        case VK_ERROR_INCOMPATIBLE_DRIVER:
            return "incompatible driver";
        case VK_ERROR_SURFACE_LOST_KHR:
            return "surface lost";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
            return "native window in use";
        case VK_ERROR_OUT_OF_DATE_KHR:
            return "swap chain out of date";
        default:
            return fmt::format("VkResult {}", static_cast<int>(result));
    }
}

}  // namespace

std::unexpected<std::string> failed(const char* call, VkResult result) {
    return std::unexpected(fmt::format("{} failed: {}", call, result_name(result)));
}

void record_backend_result(VkResult result) {
    // Errors are negative in Vulkan; positive codes such as VK_SUBOPTIMAL_KHR are not failures and
    // are ignored. Later errors do not replace the first.
    if (result < 0 && first_backend_failure == VK_SUCCESS) first_backend_failure = result;
}

VkResult backend_failure() {
    return first_backend_failure;
}

void forget_backend_failure() {
    first_backend_failure = VK_SUCCESS;
}

}  // namespace brindlecap::vulkan
