#pragma once
// One opening of the window with one renderer: create it, run its frames until the
// application may close, tear everything down.

#include <expected>
#include <string>

namespace brindlecap {

enum class RendererKind { Vulkan, OpenGL };

// Opens the "Brindlecap" window (800 x 600, resizable) drawn with `kind`, with a fresh
// application, and runs it until the user has closed it. Error: the window or the renderer
// could not start or failed while running, with a text saying what failed.
[[nodiscard]] std::expected<void, std::string> run_window(RendererKind kind, bool every_disk);

}  // namespace brindlecap
