#include "gui/compact_layout.hpp"

#include <imgui.h>

namespace brindlecap {

namespace {

ImGuiID layout_key() {
    return ImGui::GetID("compact_layout");
}

// What the packed rows give back: the Quick mode row, one bar and the two titles over the bars.
// The figures' own row, when they fit on one, is not counted: the margin below covers it.
float packed_saving() {
    return 2.0f * ImGui::GetFrameHeightWithSpacing() + 2.0f * ImGui::GetTextLineHeightWithSpacing();
}

}  // namespace

bool compact_layout() {
    return ImGui::GetStateStorage()->GetBool(layout_key(), false);
}

void settle_layout(float room, float wanted) {
    const bool compact = compact_layout();
    // Unpacked, the charts would get the room less what packing gave back. The way back to the
    // roomy layout asks one row more than the way in, so that a window at the edge keeps one
    // layout instead of switching every frame.
    const float roomy = compact ? room - packed_saving() : room;
    const float margin = compact ? ImGui::GetTextLineHeightWithSpacing() + 1.0f : 0.0f;
    ImGui::GetStateStorage()->SetBool(layout_key(), roomy < wanted + margin);
}

}  // namespace brindlecap
