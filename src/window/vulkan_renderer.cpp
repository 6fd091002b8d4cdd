/*
 * Draws the ImGui window through Vulkan. A chain of setup steps fills the handles in order, as
 * each step reads what the earlier ones stored, and the destructor releases whatever part of the
 * chain was reached. After that each frame is drawn into a swap chain image and then presented,
 * with the swap chain rebuilt first when its size or state calls for it. Failures travel up as
 * error strings; those inside the ImGui backend are recorded by a callback and picked up through
 * backend_status.
 */
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <SDL_vulkan.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include "window/renderer.hpp"
#include "window/vulkan_device_choice.hpp"
#include "window/vulkan_results.hpp"

namespace brindlecap {

namespace {

using Status = std::expected<void, std::string>;
using vulkan::enumerate;
using vulkan::failed;

// Owns the Vulkan objects from instance to swap chain, and not copyable because two owners would
// destroy the same handles. Handles stay null until their step succeeds, which is how the
// destructor knows what to release.
class VulkanRenderer final : public Renderer {
  public:
    // The recorded backend failure outlives a renderer, so it is cleared here; otherwise an
    // earlier renderer's failure would make this one's first backend_status call fail.
    explicit VulkanRenderer(SDL_Window& window) : window_(window) { vulkan::forget_backend_failure(); }
    ~VulkanRenderer() override;
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;

    // Must succeed before new_frame or render is called: both rely on the two backends it starts.
    Status start();
    void new_frame() override;
    Status render(ImDrawData& data) override;

  private:
    Status create_instance();
    Status choose_device();
    Status create_device();
    Status check_surface();
    Status create_swapchain();
    Status start_backends();
    Status upload_fonts();
    Status draw(ImDrawData& data);
    Status present();
    Status backend_status() const;

    // Borrowed, so the window must outlive the renderer.
    SDL_Window& window_;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    // The ImGui helper's record of the swap chain: its size, render pass, per-image frames and
    // semaphore pairs, and the indices of the frame and pair in use.
    ImGui_ImplVulkanH_Window frames_;
    // Replaced in check_surface by the count the helper gives for FIFO, before create_swapchain
    // uses it.
    std::uint32_t min_image_count_ = 2;
    // These two flags are set only after the matching Init succeeds, so that the destructor shuts
    // down just what was started.
    bool sdl_backend_ = false;
    bool vulkan_backend_ = false;
    // Set when acquiring or presenting reports that the swap chain no longer fits the surface;
    // cleared by create_swapchain once it has called the helper.
    bool rebuild_swapchain_ = false;
    bool drawn_ = false;  // an image was acquired and drawn, and waits to be presented
};

// Runs after a failed start too, so each step checks what exists. The order is the reverse of
// creation: the GPU must be idle before anything it may be using goes, and the backends need the
// device while they shut down.
VulkanRenderer::~VulkanRenderer() {
    if (device_ != VK_NULL_HANDLE) vkDeviceWaitIdle(device_);
    if (vulkan_backend_) ImGui_ImplVulkan_Shutdown();
    if (sdl_backend_) ImGui_ImplSDL2_Shutdown();
    if (device_ != VK_NULL_HANDLE) {
        // Set again here because a start that failed in check_surface may not have reached the
        // assignment there, and the helper destroys the surface it finds in frames_.
        frames_.Surface = surface_;  // destroyed with the swap chain and its frames
        ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &frames_, nullptr);
        // Cleared so that the surface is not destroyed a second time below.
        surface_ = VK_NULL_HANDLE;
        vkDestroyDescriptorPool(device_, descriptor_pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
    }
    // Reached with a live surface only when no device was created, since the branch above has
    // otherwise released it.
    if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

// Calls the steps through member pointers and stops at the first error. Nothing is undone here;
// what the earlier steps created is left to the destructor.
Status VulkanRenderer::start() {
    for (auto step :
         {&VulkanRenderer::create_instance, &VulkanRenderer::choose_device, &VulkanRenderer::create_device,
          &VulkanRenderer::check_surface, &VulkanRenderer::create_swapchain, &VulkanRenderer::start_backends,
          &VulkanRenderer::upload_fonts}) {
        if (auto status = (this->*step)(); !status) return status;
    }
    return {};
}

// Creates the surface as well as the instance, because choose_device can only judge a device by
// whether it presents to that surface.
Status VulkanRenderer::create_instance() {
    // SDL is asked twice: with a null array it gives the number of extensions this window needs,
    // then it fills an array of that size. The names belong to SDL.
    unsigned int count = 0;
    if (SDL_Vulkan_GetInstanceExtensions(&window_, &count, nullptr) == SDL_FALSE)
        return std::unexpected(std::string(SDL_GetError()));
    std::vector<const char*> extensions(count);
    if (SDL_Vulkan_GetInstanceExtensions(&window_, &count, extensions.data()) == SDL_FALSE)
        return std::unexpected(std::string(SDL_GetError()));

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Brindlecap";
    application.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    info.enabledExtensionCount = count;
    info.ppEnabledExtensionNames = extensions.data();
    if (VkResult r = vkCreateInstance(&info, nullptr, &instance_); r != VK_SUCCESS) {
        // Vulkan does not promise a usable value in the handle after a failure, so it is put back
        // to null for the destructor's test. The device and the descriptor pool are treated alike.
        instance_ = VK_NULL_HANDLE;
        return failed("vkCreateInstance", r);
    }
    if (SDL_Vulkan_CreateSurface(&window_, instance_, &surface_) == SDL_FALSE) {
        return std::unexpected(fmt::format("cannot create a Vulkan surface: {}", SDL_GetError()));
    }
    return {};
}

Status VulkanRenderer::choose_device() {
    auto chosen = vulkan::choose_presenting_device(instance_, surface_);
    if (!chosen) return std::unexpected(chosen.error());
    physical_device_ = chosen->device;
    // Kept with the device because a family index has meaning only for the device it was read
    // from.
    queue_family_ = chosen->queue_family;
    return {};
}

// One queue is enough: the chosen family both draws and presents, so images never change hands
// between queue families.
Status VulkanRenderer::create_device() {
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = queue_family_;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    const char* extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &extension;
    if (VkResult r = vkCreateDevice(physical_device_, &info, nullptr, &device_); r != VK_SUCCESS) {
        device_ = VK_NULL_HANDLE;
        return failed("vkCreateDevice", r);
    }
    // Index 0 is the only queue requested from the family above.
    vkGetDeviceQueue(device_, queue_family_, 0, &queue_);

    // Room for 16 sets of one sampled texture each. The flag allows sets to be freed singly rather
    // than only by resetting the whole pool.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = 16;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (VkResult r = vkCreateDescriptorPool(device_, &pool, nullptr, &descriptor_pool_); r != VK_SUCCESS) {
        descriptor_pool_ = VK_NULL_HANDLE;
        return failed("vkCreateDescriptorPool", r);
    }
    return {};
}

// The toolkit's swap-chain helpers assert instead of failing, so everything they take for
// granted is checked here first: a format, the FIFO present mode, enough images, and the
// usage, transform and alpha mode they ask for.
Status VulkanRenderer::check_surface() {
    auto formats = enumerate<VkSurfaceFormatKHR>([&](std::uint32_t* n, VkSurfaceFormatKHR* f) {
        vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device_, surface_, n, f);
    });
    if (formats.empty()) return std::unexpected(std::string("the window surface offers no pixel format"));
    auto modes = enumerate<VkPresentModeKHR>([&](std::uint32_t* n, VkPresentModeKHR* m) {
        vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device_, surface_, n, m);
    });
    bool has_fifo = false;
    for (VkPresentModeKHR mode : modes) has_fifo |= mode == VK_PRESENT_MODE_FIFO_KHR;
    if (!has_fifo) return std::unexpected(std::string("the window surface offers no FIFO present mode"));

    VkSurfaceCapabilitiesKHR caps;
    if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device_, surface_, &caps);
        r != VK_SUCCESS) {
        return failed("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r);
    }
    min_image_count_ = static_cast<std::uint32_t>(
        ImGui_ImplVulkanH_GetMinImageCountFromPresentMode(VK_PRESENT_MODE_FIFO_KHR));
    // A maxImageCount of 0 means no upper limit in Vulkan, so only a nonzero maximum can be too
    // small: when FIFO needs 2 images, a maximum of 1 is refused and 0 is accepted.
    if ((caps.maxImageCount != 0 && caps.maxImageCount < min_image_count_) || caps.minImageCount >= 16) {
        return std::unexpected(
            fmt::format("the window surface allows {} to {} images", caps.minImageCount, caps.maxImageCount));
    }
    if ((caps.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) == 0 ||
        (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) == 0 ||
        (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) == 0) {
        return std::unexpected(std::string("the window surface cannot be drawn as an opaque colour target"));
    }

    // In order of preference. UNORM formats store the colour values as ImGui gives them, with no
    // sRGB conversion on writing. The helper falls back to the surface's first format when none of
    // these is offered, which is why an empty list was refused above.
    const std::array<VkFormat, 4> wanted = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM,
                                            VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_R8G8B8_UNORM};
    frames_.Surface = surface_;
    frames_.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(physical_device_, surface_, wanted.data(),
                                                                  static_cast<int>(wanted.size()),
                                                                  VK_COLORSPACE_SRGB_NONLINEAR_KHR);
    frames_.PresentMode = VK_PRESENT_MODE_FIFO_KHR;
    // Makes the render pass clear the image as it begins, so nothing of an earlier frame shows
    // where ImGui draws nothing.
    frames_.ClearEnable = true;
    for (int i = 0; i < 3; ++i) frames_.ClearValue.color.float32[i] = 248.0f / 255.0f;  // the panel colour
    frames_.ClearValue.color.float32[3] = 1.0f;
    return {};
}

// Used by start for the first swap chain and by render for later ones, where the helper replaces
// the old chain and its frames.
Status VulkanRenderer::create_swapchain() {
    int width = 0;
    int height = 0;
    SDL_Vulkan_GetDrawableSize(&window_, &width, &height);
    if (width <= 0 || height <= 0) return {};  // minimised: wait until the window has a size
    // The backend must be running to take this call. On the first pass it is not, and
    // start_backends hands it the same count at Init.
    if (vulkan_backend_) ImGui_ImplVulkan_SetMinImageCount(min_image_count_);
    ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_device_, device_, &frames_, queue_family_,
                                           nullptr, width, height, min_image_count_);
    // The frames and semaphores are new, so old indices may not fit: after going from 3 images to
    // 2, an index of 2 would lie past the end.
    frames_.FrameIndex = 0;
    frames_.SemaphoreIndex = 0;
    rebuild_swapchain_ = false;
    // The helper returns nothing, so its outcome is read from what it left behind. During start
    // this matters most, as the callback that records failures is not registered until
    // start_backends.
    if (frames_.Swapchain == VK_NULL_HANDLE || frames_.ImageCount < min_image_count_) {
        return std::unexpected(std::string("cannot create the Vulkan swap chain"));
    }
    return backend_status();
}

// Follows create_swapchain because the Vulkan backend builds its pipeline for the render pass made
// there and needs the real image count.
Status VulkanRenderer::start_backends() {
    if (!ImGui_ImplSDL2_InitForVulkan(&window_))
        return std::unexpected(std::string("cannot start the SDL input backend"));
    sdl_backend_ = true;
    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = instance_;
    info.PhysicalDevice = physical_device_;
    info.Device = device_;
    info.QueueFamily = queue_family_;
    info.Queue = queue_;
    info.DescriptorPool = descriptor_pool_;
    info.MinImageCount = min_image_count_;
    info.ImageCount = frames_.ImageCount;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    // Sends the results of the backend's own calls to the record that backend_status reads.
    info.CheckVkResultFn = vulkan::record_backend_result;
    if (!ImGui_ImplVulkan_Init(&info, frames_.RenderPass))
        return std::unexpected(std::string("cannot start the Vulkan drawing backend"));
    vulkan_backend_ = true;
    return backend_status();
}

// Borrows the current frame's command buffer to copy the font image to the GPU, before any frame
// has been drawn with it.
Status VulkanRenderer::upload_fonts() {
    const ImGui_ImplVulkanH_Frame& frame = frames_.Frames[frames_.FrameIndex];
    if (VkResult r = vkResetCommandPool(device_, frame.CommandPool, 0); r != VK_SUCCESS)
        return failed("vkResetCommandPool", r);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (VkResult r = vkBeginCommandBuffer(frame.CommandBuffer, &begin); r != VK_SUCCESS)
        return failed("vkBeginCommandBuffer", r);
    if (!ImGui_ImplVulkan_CreateFontsTexture(frame.CommandBuffer))
        return std::unexpected(std::string("cannot create the font texture"));
    if (VkResult r = vkEndCommandBuffer(frame.CommandBuffer); r != VK_SUCCESS)
        return failed("vkEndCommandBuffer", r);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &frame.CommandBuffer;
    // Submitted without the frame's fence, which therefore stays signalled for draw's first wait
    // on it.
    if (VkResult r = vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE); r != VK_SUCCESS)
        return failed("vkQueueSubmit", r);
    // With no fence to wait on, idling the device is what shows that the copy has finished; the
    // upload buffer freed next must not be in use by then.
    if (VkResult r = vkDeviceWaitIdle(device_); r != VK_SUCCESS) return failed("vkDeviceWaitIdle", r);
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    return backend_status();
}

// The recorded failure is not cleared by reading it, so once the backend has failed, every later
// check in this renderer fails too.
Status VulkanRenderer::backend_status() const {
    if (VkResult r = vulkan::backend_failure(); r != VK_SUCCESS)
        return failed("the Vulkan drawing backend", r);
    return {};
}

// To be called before ImGui::NewFrame, which reads the display size and input that the SDL backend
// sets here.
void VulkanRenderer::new_frame() {
    ImGui_ImplVulkan_NewFrame();
    ImGui_ImplSDL2_NewFrame();
}

Status VulkanRenderer::render(ImDrawData& data) {
    int width = 0;
    int height = 0;
    SDL_Vulkan_GetDrawableSize(&window_, &width, &height);
    // Nothing can be shown at zero size, and a swap chain cannot be made for it, so the frame is
    // dropped and counts as success.
    if (width <= 0 || height <= 0 || data.DisplaySize.x <= 0.0f || data.DisplaySize.y <= 0.0f)
        return {};  // minimised
    // A swap chain found out of date is rebuilt and the frame drawn again at once: the window
    // does not redraw an unchanged frame, so this one must reach the screen.
    for (int attempt = 0; attempt < 2 && !drawn_; ++attempt) {
        // The size is compared as well, since not every driver reports a resized window as out of
        // date.
        if (rebuild_swapchain_ || frames_.Swapchain == VK_NULL_HANDLE || width != frames_.Width ||
            height != frames_.Height) {
            if (auto status = create_swapchain(); !status) return status;
        }
        if (auto status = draw(data); !status) return status;
    }
    // If both attempts found the swap chain out of date, drawn_ is still false and present does
    // nothing; rebuild_swapchain_ stays set for the next call.
    if (auto status = present(); !status) return status;
    return backend_status();
}

// Success does not mean that something was drawn: an out-of-date swap chain also returns without
// error, and render tells the two apart by drawn_.
Status VulkanRenderer::draw(ImDrawData& data) {
    // Semaphores are picked by an index of their own because the image index is known only after
    // the acquire, which already needs a semaphore to signal.
    const ImGui_ImplVulkanH_FrameSemaphores& semaphores = frames_.FrameSemaphores[frames_.SemaphoreIndex];
    VkResult r =
        vkAcquireNextImageKHR(device_, frames_.Swapchain, UINT64_MAX, semaphores.ImageAcquiredSemaphore,
                              VK_NULL_HANDLE, &frames_.FrameIndex);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
        rebuild_swapchain_ = true;  // drawn again on the next frame, after the rebuild
        // Out of date gives no image, so there is nothing to draw into. Suboptimal does give one,
        // and its semaphore will be signalled, so that image is still drawn and presented before
        // the rebuild.
        if (r == VK_ERROR_OUT_OF_DATE_KHR) return {};
    }
    if (r < 0) return failed("vkAcquireNextImageKHR", r);

    const ImGui_ImplVulkanH_Frame& frame = frames_.Frames[frames_.FrameIndex];
    // The image's previous commands must have finished before its command pool is reset. The fence
    // is reset only after this wait, and the submit below signals it again.
    if ((r = vkWaitForFences(device_, 1, &frame.Fence, VK_TRUE, UINT64_MAX)) != VK_SUCCESS)
        return failed("vkWaitForFences", r);
    if ((r = vkResetFences(device_, 1, &frame.Fence)) != VK_SUCCESS) return failed("vkResetFences", r);
    if ((r = vkResetCommandPool(device_, frame.CommandPool, 0)) != VK_SUCCESS)
        return failed("vkResetCommandPool", r);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if ((r = vkBeginCommandBuffer(frame.CommandBuffer, &begin)) != VK_SUCCESS)
        return failed("vkBeginCommandBuffer", r);

    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = frames_.RenderPass;
    pass.framebuffer = frame.Framebuffer;
    pass.renderArea.extent.width = static_cast<std::uint32_t>(frames_.Width);
    pass.renderArea.extent.height = static_cast<std::uint32_t>(frames_.Height);
    pass.clearValueCount = 1;
    pass.pClearValues = &frames_.ClearValue;
    vkCmdBeginRenderPass(frame.CommandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    ImGui_ImplVulkan_RenderDrawData(&data, frame.CommandBuffer);
    vkCmdEndRenderPass(frame.CommandBuffer);
    if ((r = vkEndCommandBuffer(frame.CommandBuffer)) != VK_SUCCESS) return failed("vkEndCommandBuffer", r);

    // Only writing colour has to wait for the image to be acquired; earlier stages such as vertex
    // work may start before.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &semaphores.ImageAcquiredSemaphore;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &frame.CommandBuffer;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &semaphores.RenderCompleteSemaphore;
    if ((r = vkQueueSubmit(queue_, 1, &submit, frame.Fence)) != VK_SUCCESS) return failed("vkQueueSubmit", r);
    drawn_ = true;
    return {};
}

Status VulkanRenderer::present() {
    if (!drawn_) return {};
    // Cleared before the result is known, so a failed present is not repeated with the same image.
    drawn_ = false;
    const ImGui_ImplVulkanH_FrameSemaphores& semaphores = frames_.FrameSemaphores[frames_.SemaphoreIndex];
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    // Holds the image back until the commands submitted by draw have finished writing it.
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &semaphores.RenderCompleteSemaphore;
    info.swapchainCount = 1;
    info.pSwapchains = &frames_.Swapchain;
    info.pImageIndices = &frames_.FrameIndex;
    VkResult r = vkQueuePresentKHR(queue_, &info);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
        rebuild_swapchain_ = true;
    else if (r != VK_SUCCESS)
        return failed("vkQueuePresentKHR", r);
    // Moves on only after presenting, because draw and present must use the same pair for one
    // frame. With 3 images the index runs 0, 1, 2, 0.
    frames_.SemaphoreIndex = (frames_.SemaphoreIndex + 1) % frames_.ImageCount;
    return {};
}

}  // namespace

[[nodiscard]] std::expected<std::unique_ptr<Renderer>, std::string> create_vulkan_renderer(
    SDL_Window& window) {
    auto renderer = std::make_unique<VulkanRenderer>(window);
    // Returning here destroys the half-started renderer, which releases whatever its steps had
    // created.
    if (auto status = renderer->start(); !status) return std::unexpected(status.error());
    return renderer;
}

}  // namespace brindlecap
