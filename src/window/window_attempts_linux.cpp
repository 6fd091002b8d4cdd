#include "window/window_attempts.hpp"

#include "window/frame_loop.hpp"

namespace brindlecap {

std::array<WindowAttempt, 2> window_attempts() {
    return {WindowAttempt{"Vulkan", [] { return run_window(RendererKind::Vulkan); }},
            WindowAttempt{"OpenGL", [] { return run_window(RendererKind::OpenGL); }}};
}

}  // namespace brindlecap
