#include <imgui.h>

#include <string>

#include "gui/app_frame.hpp"
#include "gui/item_probe.hpp"
#include "gui/views.hpp"
#include "gui/worker.hpp"

namespace brindlecap {

namespace {

struct ModeEntry {
    TestMode mode;
    const char* label;
};

constexpr ModeEntry kModes[] = {
    {TestMode::WriteAndVerify, "Write & Verify"},
    {TestMode::WriteOnly, "Write Only"},
    {TestMode::VerifyOnly, "Verify Only"},
};

void draw_mode_menu(GuiApp& app) {
    const bool open = ImGui::BeginMenu("Mode");
    note_item("menu:Mode");
    if (!open) return;
    // Radio entries leave the menu open, so the new mark shows at once.
    for (const auto& entry : kModes) {
        if (ImGui::RadioButton(entry.label, app.mode == entry.mode)) app.mode = entry.mode;
        note_item(std::string("mode:") + entry.label);
    }
    ImGui::EndMenu();
}

void draw_file_menu(GuiApp& app) {
    const bool open = ImGui::BeginMenu("File");
    note_item("menu:File");
    if (!open) return;
    // Disabled during a run: its files would be pulled from under it.
    if (ImGui::MenuItem("Remove test files", nullptr, false, !app.running)) start_removal(app);
    note_item("file:Remove test files");
    if (ImGui::MenuItem("Exit")) request_close(app);
    note_item("file:Exit");
    ImGui::EndMenu();
}

void draw_about_menu(GuiApp& app) {
    const bool open = ImGui::BeginMenu("About");
    note_item("menu:About");
    if (!open) return;
    if (ImGui::MenuItem("\xC3\x80 propos")) app.show_about = true;  // "À propos"
    note_item("about:open");
    ImGui::EndMenu();
}

}  // namespace

void draw_menu_bar(GuiApp& app) {
    draw_mode_menu(app);
    draw_file_menu(app);
    draw_about_menu(app);
}

}  // namespace brindlecap
