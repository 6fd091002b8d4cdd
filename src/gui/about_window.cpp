/*
 * Draws the About window for as long as app.show_about is set, with the program's version and a
 * clickable web address. The window is rebuilt on each call, and closing it clears that flag, so
 * the next call draws nothing.
 */
#include <fmt/format.h>
#include <imgui.h>

#include <string>

#include "core/version.hpp"
#include "gui/item_probe.hpp"
#include "gui/theme.hpp"
#include "gui/views.hpp"

namespace brindlecap {

namespace {

constexpr const char* kWebAddress = "https://brindlecap.example";

// ImGui has no hyperlink: a label in the link colour, underlined under the pointer, that opens
// the address on a left or middle click.
void draw_hyperlink(GuiApp& app, const char* url) {
    ImGui::PushStyleColor(ImGuiCol_Text, link_colour());
    ImGui::TextUnformatted(url);
    ImGui::PopStyleColor();
    note_item("about:link");
    // The hover, rectangle and click queries refer to the last item submitted, here the text, so
    // no other widget may come between it and them.
    if (ImGui::IsItemHovered()) {
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, ImGui::GetColorU32(link_colour()));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // With no open_url set, a click does nothing.
    if ((ImGui::IsItemClicked(ImGuiMouseButton_Left) || ImGui::IsItemClicked(ImGuiMouseButton_Middle)) &&
        app.open_url) {
        app.open_url(url);
    }
}

}  // namespace

void draw_about_window(GuiApp& app) {
    if (!app.show_about) return;
    bool open = true;
    const bool expanded = ImGui::Begin("About", &open);
    note_item("about:window");
    if (expanded) {
        ImGui::TextUnformatted("Brindlecap");
        const std::string version = fmt::format("Version {}", kVersion);
        ImGui::TextUnformatted(version.c_str());
        ImGui::TextUnformatted("Brindlecap contributors");
        ImGui::TextUnformatted("2026");
        ImGui::TextUnformatted("Web : https://brindlecap.example");
        draw_hyperlink(app, kWebAddress);
    }
    // ImGui wants End() after Begin() even when Begin() returned false for a collapsed window, so
    // this stays outside the block.
    ImGui::End();
    if (!open) app.show_about = false;
}

}  // namespace brindlecap
