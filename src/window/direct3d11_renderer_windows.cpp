// Direct3D 11 through the toolkit's backend. d3d11.dll and the shader compiler are loaded from the
// system folder when the renderer starts, not imported: without either the program still starts
// and falls back to OpenGL.

#include <d3d11.h>
#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_dx11.h>

#include "window/shader_compiler_windows.hpp"
#include "window/window_shell_windows.hpp"

namespace brindlecap {

namespace {

using Status = std::expected<void, std::string>;

// Takes the pointer by reference and leaves it null, so releasing it a second time does nothing.
template <typename T>
void release(T*& pointer) {
    if (pointer != nullptr) pointer->Release();
    pointer = nullptr;
}

// Owns the Direct3D objects of one window and draws the toolkit's frames into its swap chain.
// start has to succeed before the frame methods are used. The members begin empty, so the
// destructor can clean up after a start that stopped at any step.
class Direct3D11Renderer final : public WindowRenderer {
  public:
    explicit Direct3D11Renderer(HWND window) : window_(window) {}
    ~Direct3D11Renderer() override;
    Direct3D11Renderer(const Direct3D11Renderer&) = delete;
    Direct3D11Renderer& operator=(const Direct3D11Renderer&) = delete;

    Status start();
    void new_frame() override { ImGui_ImplDX11_NewFrame(); }
    Status render(ImDrawData& data, int width, int height) override;
    Status fonts_changed() override;

  private:
    Status create_device();
    Status create_target();

    HWND window_;
    ShaderCompiler compiler_;  // outlives the backend, which compiles its shaders with it
    HMODULE library_ = nullptr;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    IDXGISwapChain* swap_chain_ = nullptr;
    ID3D11RenderTargetView* target_ = nullptr;
    // The buffer size last set by render. It begins at 0, so the first frame with a visible size
    // goes through the resize path.
    int width_ = 0;
    int height_ = 0;
    bool backend_ = false;
};

// The order matters: the backend goes first because it uses the device, and the library last
// because the objects' own code lives in it. compiler_ is destroyed after this body, so it is
// still there for the backend's shutdown.
Direct3D11Renderer::~Direct3D11Renderer() {
    if (backend_) ImGui_ImplDX11_Shutdown();
    release(target_);
    release(swap_chain_);
    release(context_);
    release(device_);
    if (library_ != nullptr) FreeLibrary(library_);
}

Status Direct3D11Renderer::create_device() {
    library_ = LoadLibraryExW(L"d3d11.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library_ == nullptr)
        return std::unexpected(fmt::format("cannot load d3d11.dll (error {})", GetLastError()));
    auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE_AND_SWAP_CHAIN>(
        reinterpret_cast<void*>(GetProcAddress(library_, "D3D11CreateDeviceAndSwapChain")));
    if (create == nullptr)
        return std::unexpected(std::string("d3d11.dll has no D3D11CreateDeviceAndSwapChain"));

    // Width and height stay 0, which makes the swap chain take its size from the window.
    DXGI_SWAP_CHAIN_DESC description{};
    description.BufferCount = 2;
    description.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    description.OutputWindow = window_;
    description.SampleDesc.Count = 1;
    description.Windowed = TRUE;
    description.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    // In order of preference: level 10.0 is used only where 11.0 is not to be had.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    HRESULT result = E_FAIL;
    // The graphics card first, then Windows's software rasteriser (WARP), which every Windows
    // since 8 has: a machine without a usable driver still gets Direct3D.
    for (const D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
        result = create(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &description, &swap_chain_,
                        &device_, nullptr, &context_);
        if (SUCCEEDED(result)) return {};
    }
    // The code reported is that of the last attempt, WARP, and not that of the graphics card.
    return std::unexpected(fmt::format("cannot create a Direct3D 11 device (HRESULT 0x{:08X})",
                                       static_cast<unsigned long>(result)));
}

Status Direct3D11Renderer::create_target() {
    ID3D11Texture2D* back_buffer = nullptr;
    if (FAILED(swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back_buffer))))
        return std::unexpected(std::string("cannot get the swap chain's buffer"));
    const HRESULT result = device_->CreateRenderTargetView(back_buffer, nullptr, &target_);
    // The view keeps its own reference to the buffer. This one is dropped whether or not the view
    // was made, since a reference left over would make a later ResizeBuffers fail.
    back_buffer->Release();
    if (FAILED(result)) return std::unexpected(std::string("cannot create the render target"));
    return {};
}

Status Direct3D11Renderer::start() {
    // The compiler comes first because ImGui_ImplDX11_CreateDeviceObjects, further down, compiles
    // the shaders with it.
    if (auto compiler = compiler_.load(); !compiler) return compiler;
    if (auto created = create_device(); !created) return created;
    if (auto target = create_target(); !target) return target;
    if (!ImGui_ImplDX11_Init(device_, context_))
        return std::unexpected(std::string("cannot start the Direct3D 11 drawing backend"));
    // Set before the device objects are made, so that the destructor shuts the backend down even
    // when that next step fails.
    backend_ = true;
    if (!ImGui_ImplDX11_CreateDeviceObjects())
        return std::unexpected(std::string("cannot create the Direct3D 11 shaders and font texture"));
    return {};
}

Status Direct3D11Renderer::render(ImDrawData& data, int width, int height) {
    if (width <= 0 || height <= 0) return {};  // minimised
    if (width != width_ || height != height_) {
        // ResizeBuffers fails while a view still refers to the old buffers, so the target goes
        // first and is made again afterwards. The 0 and DXGI_FORMAT_UNKNOWN passed below keep the
        // present buffer count and format.
        release(target_);
        if (FAILED(swap_chain_->ResizeBuffers(0, static_cast<UINT>(width), static_cast<UINT>(height),
                                              DXGI_FORMAT_UNKNOWN, 0)))
            return std::unexpected(std::string("cannot resize the swap chain"));
        if (auto target = create_target(); !target) return target;
        width_ = width;
        height_ = height;
    }
    const float clear[4] = {kPanelGrey, kPanelGrey, kPanelGrey, 1.0f};
    // The backend draws into whichever target is bound, so the binding has to come before
    // RenderDrawData.
    context_->OMSetRenderTargets(1, &target_, nullptr);
    context_->ClearRenderTargetView(target_, clear);
    ImGui_ImplDX11_RenderDrawData(&data);
    const HRESULT presented = swap_chain_->Present(1, 0);  // waits for the display's refresh
    // After either result the device and everything made from it are unusable, so the caller gets
    // an error.
    if (presented == DXGI_ERROR_DEVICE_REMOVED || presented == DXGI_ERROR_DEVICE_RESET)
        return std::unexpected(std::string("the Direct3D 11 device was lost"));
    return {};
}

// The backend keeps its font texture with its shaders: both are made again.
Status Direct3D11Renderer::fonts_changed() {
    // The new texture is uploaded from the font atlas as it stands, so the atlas must be rebuilt
    // before this method is called.
    ImGui_ImplDX11_InvalidateDeviceObjects();
    if (!ImGui_ImplDX11_CreateDeviceObjects())
        return std::unexpected(std::string("cannot create the Direct3D 11 font texture again"));
    return {};
}

}  // namespace

[[nodiscard]] std::expected<std::unique_ptr<WindowRenderer>, std::string> create_direct3d11_renderer(
    HWND window) {
    auto renderer = std::make_unique<Direct3D11Renderer>(window);
    // On failure the half-started renderer is destroyed on return, and its destructor releases
    // what start had made.
    if (auto status = renderer->start(); !status) return std::unexpected(status.error());
    return renderer;
}

}  // namespace brindlecap
