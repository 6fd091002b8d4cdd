/*
 * Holds one pointer to the caller's log and copies ImGui's last item rectangle into it; a repeated
 * name replaces its earlier rectangle.
 */
#include "gui/item_probe.hpp"

#include <imgui.h>

namespace brindlecap {

namespace {
ItemLog* g_log = nullptr;  // window thread only
}

void set_item_log(ItemLog* log) {
    g_log = log;
}

void note_item(std::string_view name) {
    if (g_log == nullptr) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    g_log->insert_or_assign(std::string(name), ItemRect{min.x, min.y, max.x, max.y});
}

}  // namespace brindlecap
