/*
 * Lists Vulkan, then OpenGL, as deferred calls to run_window; no window opens until a caller
 * invokes open.
 */
#include "window/window_attempts.hpp"

#include "window/frame_loop.hpp"

namespace brindlecap {

std::array<WindowAttempt, 2> window_attempts(bool every_disk) {
    return {WindowAttempt{"Vulkan", [every_disk] { return run_window(RendererKind::Vulkan, every_disk); }},
            WindowAttempt{"OpenGL", [every_disk] { return run_window(RendererKind::OpenGL, every_disk); }}};
}

}  // namespace brindlecap
