#include "gui/app_frame.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <chrono>

#include "gui/gui_app.hpp"
#include "gui/theme.hpp"
#include "gui/views.hpp"
#include "gui/worker.hpp"

namespace brindlecap {

std::unique_ptr<GuiApp> create_gui_app(bool every_disk) {
    return std::make_unique<GuiApp>(every_disk);
}

bool update_frame(GuiApp& app) {
    if (!app.theme_applied) {
        apply_light_theme(ImGui::GetStyle());
        app.theme_applied = true;
    }

    // Everything that arrived since the last frame is applied before anything is drawn.
    auto events = app.event_rx.drain();
    for (auto& event : events) apply_event(app, std::move(event));

    const bool devices_changed = app.device_watch.poll(std::chrono::steady_clock::now());

    draw_main_window(app);
    draw_about_window(app);
    draw_quit_confirmation(app);
    return !events.empty() || devices_changed;
}

std::string window_title(const GuiApp& app) {
    if (!app.running || app.removing) return "Brindlecap";
    const char* phase = app.probing ? "Probing" : app.phase == Phase::Verifying ? "Verifying" : "Writing";
    return fmt::format("{}% {} - Brindlecap", app.global_percent, phase);
}

void request_close(GuiApp& app) {
    ++app.close_requests;
    if (!app.running) return;
    // A run in progress is stopped first, so that its files are removed; the window closes
    // when its Done report arrives. Asking again never abandons that cleanup silently: the
    // user is asked whether to leave the files on the device.
    // A probe is never left: the device would keep the blocks it wrote until a later probe
    // restores them. Its restore takes seconds; every request waits for it.
    if (app.close_requests == 1 || app.probing) {
        stop_run(app);
    } else {
        app.confirm_quit = true;
    }
}

bool should_close(GuiApp& app) {
    if (app.quit_anyway) return true;
    if (app.close_requests == 0 || app.running) return false;
    // Done has arrived: the worker only has to return.
    if (app.worker.joinable()) app.worker.join();
    return true;
}

void destroy_gui_app(std::unique_ptr<GuiApp> app) {
    app.reset();
}

}  // namespace brindlecap
