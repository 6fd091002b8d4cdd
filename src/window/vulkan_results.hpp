#pragma once
// What the Vulkan renderer makes of Vulkan's results: their names in errors, the failures the
// toolkit's backend reports on its own, and the two-call enumerations.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace brindlecap::vulkan {

// "vkCreateDevice failed: out of device memory".
std::unexpected<std::string> failed(const char* call, VkResult result);

// The toolkit's Vulkan backend reports the results of its own calls through a plain function
// pointer (this one); the first failure is kept until forgotten.
void record_backend_result(VkResult result);
// The first failure recorded, or VK_SUCCESS.
VkResult backend_failure();
// For a new renderer: nothing recorded.
void forget_backend_failure();

// The items of a Vulkan query that is called once for the count and once for the items.
template <typename T, typename Query>
std::vector<T> enumerate(Query query) {
    std::uint32_t count = 0;
    query(&count, nullptr);
    std::vector<T> items(count);
    if (count > 0) query(&count, items.data());
    items.resize(count);
    return items;
}

}  // namespace brindlecap::vulkan
