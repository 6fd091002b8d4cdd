// The row of pictures under the global bar: the speed graph, and the device map beside it once
// the verification has handed it over.

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gui/device_map_view.hpp"
#include "gui/run_views.hpp"
#include "gui/speed_graph.hpp"

namespace brindlecap {

namespace {

// Between these, the charts take a share of what is left, so the console keeps room too.
constexpr float kMinHeight = 90.0f;
constexpr float kMaxHeight = 220.0f;
constexpr float kShareOfRest = 0.4f;

}  // namespace

void draw_run_charts(const GuiApp& app) {
    const RunPicture& picture = app.picture;
    if (!picture.figures.has_progress() && !picture.map) return;
    const ImVec2 room = ImGui::GetContentRegionAvail();
    const float height = std::clamp(room.y * kShareOfRest, kMinHeight, kMaxHeight);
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
