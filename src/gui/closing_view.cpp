/*
 * Draws what the window shows while a requested close waits for a run to end: a one-line notice,
 * and a modal question that offers to quit at once. Both functions work from the shared GuiApp
 * state and show nothing unless a close was requested and the run is still active. The question
 * only records the answer in confirm_quit and quit_anyway; nothing here stops the run or closes
 * the window.
 */
#include <imgui.h>

#include "gui/item_probe.hpp"
#include "gui/theme.hpp"
#include "gui/views.hpp"

namespace brindlecap {

namespace {

// ImGui derives the popup's identity from ### onwards, so the visible title can change without
// losing the open popup.
constexpr const char* kQuitTitle = "Quit?###quit_confirmation";
constexpr float kQuestionWidth = 360.0f;

bool closing_during_run(const GuiApp& app) {
    return app.close_requests > 0 && app.running;
}

}  // namespace

void draw_closing_notice(const GuiApp& app) {
    if (!closing_during_run(app)) return;
    ImGui::TextUnformatted(app.probing ? "Stopping: writing back the blocks the probe changed\xE2\x80\xA6"
                                       : "Stopping: removing test files\xE2\x80\xA6");  // "…"
    note_item("closing_notice");
}

void draw_quit_confirmation(GuiApp& app) {
    // The run may have ended while the question was up: the window then simply closes.
    if (!app.confirm_quit || !closing_during_run(app)) {
        app.confirm_quit = false;
        return;
    }
    if (!ImGui::IsPopupOpen(kQuitTitle)) ImGui::OpenPopup(kQuitTitle);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup is owed only when this returns true, so the early return must stay ahead of the
    // pushes below.
    if (!ImGui::BeginPopupModal(kQuitTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    note_item("quit:window");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kQuestionWidth);
    ImGui::TextUnformatted("Test files are still being removed. Quit anyway and leave them on the device?");
    ImGui::PopTextWrapPos();
    ImGui::PushStyleColor(ImGuiCol_Text, widget_text_colour());
    const bool wait = ImGui::Button("Wait");
    note_item("quit:wait");
    ImGui::SameLine();
    const bool quit = ImGui::Button("Quit anyway");
    note_item("quit:anyway");
    ImGui::PopStyleColor();
    if (wait) app.confirm_quit = false;
    if (quit) app.quit_anyway = true;
    if (wait || quit) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace brindlecap
