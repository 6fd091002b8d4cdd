#include <imgui.h>

#include <string>

#include "gui/app_frame.hpp"
#include "gui/console_view.hpp"
#include "gui/item_probe.hpp"
#include "gui/report_saver.hpp"
#include "gui/views.hpp"
#include "gui/worker.hpp"

namespace brindlecap {

namespace {

constexpr RunMode kModes[] = {RunMode::WriteAndVerify, RunMode::WriteOnly, RunMode::VerifyOnly};

void draw_mode_menu(GuiApp& app) {
    const bool open = ImGui::BeginMenu("Mode");
    note_item("menu:Mode");
    if (!open) return;
    // The mode is a setting of the next run: it cannot change while one goes on. A choice
    // closes the menu, so that the next click reaches what it is aimed at (such as Start).
    ImGui::BeginDisabled(app.running);
    for (const RunMode mode : kModes) {
        const char* label = mode_label(mode);
        if (ImGui::RadioButton(label, app.mode == mode)) {
            app.mode = mode;
            ImGui::CloseCurrentPopup();
        }
        note_item(std::string("mode:") + label);
    }
    ImGui::EndDisabled();
    ImGui::EndMenu();
}

void draw_file_menu(GuiApp& app) {
    const bool open = ImGui::BeginMenu("File");
    note_item("menu:File");
    if (!open) return;
    // Disabled during a run: its files would be pulled from under it.
    // Without a destination there is no set to look for.
    if (ImGui::MenuItem("Remove test files", nullptr, false, !app.running && has_destination(app)))
        start_removal(app);
    note_item("file:Remove test files");
    if (ImGui::MenuItem("Copy log", nullptr, false, !app.console_lines.empty())) copy_log(app);
    note_item("file:Copy log");
    if (ImGui::MenuItem("Save report\xE2\x80\xA6", nullptr, false, can_save_report(app)))
        save_report(app);  // "…"
    note_item("file:Save report");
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
