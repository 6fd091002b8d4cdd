#pragma once
// What the window shell (src/main) needs from the application: create it, run one frame's
// update, and the two-step close. Everything else of the window lives behind these calls.

#include <memory>
#include <string>

namespace brindlecap {

struct GuiApp;

// The creation callback: a fresh application with its defaults. Called once per window opened.
// `every_disk`: the program was started with --force (GuiApp).
std::unique_ptr<GuiApp> create_gui_app(bool every_disk = false);

// One frame's update, called between ImGui::NewFrame() and ImGui::Render(): applies every
// queued event, takes the latest list of removable devices, then draws the whole window.
// Returns true when events were applied or the device list changed, so the shell draws again
// soon (capped at about 60 frames a second) instead of waiting up to 500 ms.
bool update_frame(GuiApp& app);

// The window's title: "Brindlecap", and during a run the phase and the whole run's share
// first, such as "42% Writing - Brindlecap", for a run of hours left in the background.
std::string window_title(const GuiApp& app);

// The user asked to close the window (its close button, SIGINT or SIGTERM; File > Exit asks
// the same from inside update_frame). A run in progress is stopped first; a further request
// during that stop asks whether to quit anyway and leave the test files on the device.
void request_close(GuiApp& app);

// True when the window may close now: a close was requested and no run is in progress (the
// finished worker has been joined), or the user chose "Quit anyway".
bool should_close(GuiApp& app);

// Ends the application (joins a worker that has finished); the shell then destroys the window.
void destroy_gui_app(std::unique_ptr<GuiApp> app);

}  // namespace brindlecap
