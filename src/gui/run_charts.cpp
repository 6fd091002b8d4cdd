// The row of pictures under the global bar: the speed graph, and the device map beside it once
// the verification has handed it over. The console below keeps room for its last lines: when
// the window is too low for both pictures at a useful height, they share one area under tabs.

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gui/compact_layout.hpp"
#include "gui/device_map_view.hpp"
#include "gui/fonts.hpp"
#include "gui/item_probe.hpp"
#include "gui/run_views.hpp"
#include "gui/speed_graph.hpp"

namespace brindlecap {

namespace {

// Between these, the charts take a share of what is left, so the console keeps room too.
constexpr float kMinHeight = 90.0f;
constexpr float kMaxHeight = 220.0f;
constexpr float kShareOfRest = 0.4f;
// Below this a chart says nothing: the console gets the room instead.
constexpr float kLeastUsefulHeight = 40.0f;
// The console's rows that stay in view at any window height.
constexpr int kConsoleRowsKept = 4;

// The height the console needs below the charts for its separator, its heading and its last
// rows (and the blank row that ends it).
float console_reserve() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImFont* heading = heading_font(*ImGui::GetIO().Fonts);
    const float heading_height = heading != nullptr ? heading->FontSize : ImGui::GetTextLineHeight();
    const float rows = ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(kConsoleRowsKept + 1);
    return 1.0f + heading_height + rows + 4.0f * style.ItemSpacing.y + style.WindowPadding.y;
}

// The graph and the map in one area of `height` under two tabs, the map first: at the end of
// a run it is the answer, the graph the history.
void draw_shared_area(const RunPicture& picture, float width, float height) {
    if (!ImGui::BeginTabBar("charts")) return;
    const float tab_bar = ImGui::GetFrameHeightWithSpacing();
    const ImVec2 size(width, std::max(height - tab_bar, 1.0f));
    // Each tab is noted as it is submitted: after its content, the last item is the content's.
    // Without a map there is no map tab.
    const bool map_open = picture.map && ImGui::BeginTabItem("Device map");
    if (picture.map) note_item("tab:Device map");
    if (map_open) {
        draw_device_map(*picture.map, size);
        ImGui::EndTabItem();
    }
    const bool graph_open = ImGui::BeginTabItem("Speed");
    note_item("tab:Speed");
    if (graph_open) {
        draw_speed_graph(picture.figures, size);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

}  // namespace

void draw_run_charts(const GuiApp& app) {
    const ImVec2 room = ImGui::GetContentRegionAvail();
    const float spare = room.y - console_reserve();
    settle_layout(spare, kMinHeight);
    const RunPicture& picture = app.picture;
    if (!picture.figures.has_progress() && !picture.map) return;
    if (spare < kMinHeight && picture.map) {
        if (spare >= kLeastUsefulHeight + ImGui::GetFrameHeightWithSpacing())
            draw_shared_area(picture, room.x, spare);
        return;
    }
    if (spare < kLeastUsefulHeight) return;
    const float height = std::min(std::clamp(room.y * kShareOfRest, kMinHeight, kMaxHeight), spare);
    if (!picture.map) {
        draw_speed_graph(picture.figures, ImVec2(room.x, height));
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float half = std::floor((room.x - spacing) / 2);
    draw_speed_graph(picture.figures, ImVec2(half, height));
    ImGui::SameLine();
    draw_device_map(*picture.map, ImVec2(room.x - half - spacing, height));
}

}  // namespace brindlecap
