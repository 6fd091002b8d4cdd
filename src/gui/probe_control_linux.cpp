// The Probe (fast) button beside Start.

#include <imgui.h>

#include "gui/item_probe.hpp"
#include "gui/probe_worker.hpp"
#include "gui/theme.hpp"

namespace brindlecap {

// Continues the row of the item drawn before it, so the call order in the window places the
// button. The text colour is pushed before the disabled block and popped after it, keeping ImGui's
// stacks balanced.
void draw_probe_control(GuiApp& app) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, widget_text_colour());
    ImGui::BeginDisabled(app.running || app.probe_device.empty());
    const bool clicked = ImGui::Button("Probe (fast)");
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
    note_item("probe");
    // ImGui reports no hover on a disabled item without this flag, and the hint to choose a device
    // is needed just then.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s",
                          app.probe_device.empty()
                              ? "Choose a device in the list first"
                              : "Finds the real capacity of the whole disk in minutes: writes a few MB at "
                                "chosen places, reads them back, then writes back what was there");
    }
    if (clicked) start_probe(app);
}

}  // namespace brindlecap
