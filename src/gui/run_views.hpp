#pragma once
// The run's panels around the operation and global bars. Each draws nothing when its run has
// nothing to show yet; call them inside the main panel, between NewFrame and Render.

#include "gui/gui_app.hpp"

namespace brindlecap {

// The verdict banner, once a verification has given one.
void draw_verdict_banner(const GuiApp& app);
// Speed, amount done, elapsed time and time left, for the phase and the whole run.
void draw_run_figures(const GuiApp& app);
// The speed graph and, after the verification, the map of the device beside it.
void draw_run_charts(const GuiApp& app);

}  // namespace brindlecap
