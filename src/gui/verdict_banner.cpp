// The verdict at a glance: a coloured panel with the headline, what was tested against what
// the device claims, and what to do first.

#include <imgui.h>

#include <optional>
#include <string>

#include "gui/banner_text.hpp"
#include "gui/item_probe.hpp"
#include "gui/run_colours.hpp"
#include "gui/run_views.hpp"

namespace brindlecap {

namespace {

constexpr float kPadding = 6.0f;
constexpr float kRounding = 4.0f;

// The verdict, or else why the run failed: nothing while a run goes on, before the first
// run, or after a run that completed without a verdict or was stopped.
std::optional<BannerText> banner_text(const RunPicture& picture) {
    if (picture.verdict) return verdict_banner_text(*picture.verdict);
    if (picture.end) return failure_banner_text(*picture.end, picture.error);
    return std::nullopt;
}

}  // namespace

void draw_verdict_banner(const GuiApp& app) {
    if (app.running) return;
    const auto banner = banner_text(app.picture);
    if (!banner) return;
    const BannerText& text = *banner;
    const BannerColours colours = banner_colours(text.tone);

    // The text goes on top of a background drawn once its height is known.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0.0f, kPadding - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Indent(kPadding);
    ImGui::PushStyleColor(ImGuiCol_Text, colours.text);
    ImGui::TextUnformatted(text.headline.c_str());
    for (const auto& line : text.lines) ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleColor();
    ImGui::Unindent(kPadding);
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + kPadding;
    const float right = top_left.x + ImGui::GetContentRegionAvail().x;
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(top_left, ImVec2(right, bottom), colours.background, kRounding);
    if (text.tone == BannerTone::Failure)
        draw->AddRect(top_left, ImVec2(right, bottom), colours.text, kRounding);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(top_left);
    ImGui::Dummy(ImVec2(right - top_left.x, bottom - top_left.y));
    note_item(text.tone == BannerTone::Failure ? "failure_banner" : "verdict_banner");
}

}  // namespace brindlecap
