/*
 * Draws the line through the window's draw list, which takes no layout space, so a Dummy of the
 * same size moves the cursor on.
 */
#include "gui/separator.hpp"

#include <algorithm>

#include <imgui.h>

namespace brindlecap {

void draw_separator() {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::GetWindowDrawList()->AddRectFilled(start, ImVec2(start.x + width, start.y + 1.0f),
                                              ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(width, 1.0f));
}

}  // namespace brindlecap
