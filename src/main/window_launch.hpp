#pragma once
// Opening the window: the GPU renderer first, OpenGL when it fails.

namespace brindlecap {

// Runs the window until the user closes it; returns the process exit status
// (0 when closed, 1 when both renderers failed).
int launch_window();

}  // namespace brindlecap
