#pragma once
// The parts of the window drawn each frame. They read the application record and turn clicks
// into changes of it; they call ImGui between NewFrame and Render.

#include "gui/gui_app.hpp"

namespace brindlecap {

// The whole main window: one panel filling the display with the menu bar, the settings, the
// Start/Stop button, the two progress areas and the console.
void draw_main_window(GuiApp& app);

// The Start/Stop button, acting on a click in the same frame; Start is disabled until a
// destination was chosen.
void draw_run_control(GuiApp& app);

// The drop-down of the mounted removable devices; choosing one sets the destination to a test
// file inside its mount point. Says so when there is none.
void draw_device_picker(GuiApp& app);

// The menus "Mode", "File" and "About"; call inside the panel's menu bar.
void draw_menu_bar(GuiApp& app);

// The About window, while `show_about` is set; its close button clears it.
void draw_about_window(GuiApp& app);

// While a close waits for a run to stop: the notice in the run area.
void draw_closing_notice(const GuiApp& app);

// The question asked when the user closes again during that stop (`confirm_quit`): "Wait"
// clears it, "Quit anyway" sets `quit_anyway`.
void draw_quit_confirmation(GuiApp& app);

}  // namespace brindlecap
