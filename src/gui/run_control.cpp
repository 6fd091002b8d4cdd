// The Start/Stop button of the main panel.

#include <fmt/format.h>
#include <imgui.h>

#include <string>

#include "gui/icons.hpp"
#include "gui/item_probe.hpp"
#include "gui/theme.hpp"
#include "gui/views.hpp"
#include "gui/worker.hpp"

namespace brindlecap {

void draw_run_control(GuiApp& app) {
    // Once Stop was pressed the engine has yet to wind the run down: say so at once, and offer
    // nothing to press meanwhile.
    const bool stopping = app.running && app.stop_flag.stop_requested();
    // One identity for every label: the button keeps its place and its keyboard focus.
    const std::string label = stopping      ? std::string("Stopping\u2026###run")
                              : app.running ? fmt::format("{} STOP###run", icons::kStop)
                                            : fmt::format("{} S T A R T###run", icons::kPlay);
    ImGui::PushStyleColor(ImGuiCol_Text, widget_text_colour());
    ImGui::BeginDisabled(stopping || (!app.running && !has_destination(app)));
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
    note_item("run");
    if (!clicked) return;
    if (app.running) {
        stop_run(app);
    } else {
        start_run(app);
    }
}

}  // namespace brindlecap
