// The verdict at a glance: a coloured panel with the level, the real capacity against the
// claimed one, and what to do first.

#include <imgui.h>

#include <string>

#include "core/fraud_report.hpp"
#include "gui/item_probe.hpp"
#include "gui/run_colours.hpp"
#include "gui/run_views.hpp"

namespace brindlecap {

namespace {

constexpr float kPadding = 6.0f;
constexpr float kRounding = 4.0f;

}  // namespace

void draw_verdict_banner(const GuiApp& app) {
    if (!app.picture.verdict || app.running) return;
    const Verdict& verdict = *app.picture.verdict;
    const BannerColours colours = banner_colours(verdict.level);
    const auto advice = recommendations(verdict.level);
    const std::string lines[] = {std::string(level_headline(verdict.level)), capacity_line(verdict),
                                 advice.empty() ? std::string() : std::string(advice.front())};

    // The text goes on top of a background drawn once its height is known.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0.0f, kPadding - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Indent(kPadding);
    ImGui::PushStyleColor(ImGuiCol_Text, colours.text);
    for (const auto& line : lines) ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleColor();
    ImGui::Unindent(kPadding);
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + kPadding;
    const float right = top_left.x + ImGui::GetContentRegionAvail().x;
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(top_left, ImVec2(right, bottom), colours.background, kRounding);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(top_left);
    ImGui::Dummy(ImVec2(right - top_left.x, bottom - top_left.y));
    note_item("verdict_banner");
}

}  // namespace brindlecap
