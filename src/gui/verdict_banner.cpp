// The verdict at a glance: a coloured panel with the headline, what was tested against what
// the device claims, and what to do first.

#include <fmt/format.h>
#include <imgui.h>

#include <optional>
#include <string>

#include "gui/banner_text.hpp"
#include "gui/item_probe.hpp"
#include "gui/run_colours.hpp"
#include "gui/run_views.hpp"
#include "gui/text_fit.hpp"

namespace brindlecap {

namespace {

constexpr float kPadding = 6.0f;
constexpr float kRounding = 4.0f;

// The verdict, or else why the run failed: nothing while a run goes on, before the first
// run, or after a run that completed without a verdict or was stopped.
std::optional<BannerText> banner_text(const RunPicture& picture) {
    std::optional<BannerText> text;
    if (picture.probe_banner) {
        text = picture.probe_banner;
    } else if (picture.verdict) {
        text = verdict_banner_text(*picture.verdict);
    } else if (picture.end) {
        text = failure_banner_text(*picture.end, picture.error);
    }
    return text;
}

// A result kept on screen after another destination was chosen belongs to the old one: it
// is drawn faded, and says whose it is.
ImU32 faded(ImU32 colour) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(110) << IM_COL32_A_SHIFT);
}

// The device tested and when the run ended ("Earlier result:" first once another destination
// is chosen), or nothing for a run that did not say.
std::optional<std::string> device_note(const RunPicture& picture, bool stale) {
    if (picture.device.empty() || !picture.finished_at) return std::nullopt;
    std::string note = tested_line(picture.device, *picture.finished_at);
    if (stale) note = fmt::format("Earlier result: {}", note);
    return note;
}

// The note on the row of the text drawn last, at its right end, when it fits there without
// meeting that text; returns whether it was drawn.
bool draw_note_beside(const std::string& note, float right) {
    const float text_end = ImGui::GetItemRectMax().x;
    const float width = ImGui::CalcTextSize(note.c_str()).x;
    const float x = right - kPadding * 2 - width;
    if (x < text_end + 2 * kPadding) return false;
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetItemRectMin().y));
    ImGui::TextUnformatted(note.c_str());
    note_item("banner_device");
    return true;
}

}  // namespace

void draw_verdict_banner(const GuiApp& app) {
    if (app.running) return;
    const auto banner = banner_text(app.picture);
    if (!banner) return;
    BannerText text = *banner;
    BannerColours colours = banner_colours(text.tone);
    const bool stale = app.picture.destination != app.file_path;
    if (stale) {
        colours = {faded(colours.background), faded(colours.text)};
    }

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
    const float text_right = top_left.x + ImGui::GetContentRegionAvail().x;
    const auto note = device_note(app.picture, stale);
    // Beside the headline, else beside the last line; only where neither has room does it take
    // a row of its own (shortened to the banner's width), which the console below pays for.
    bool placed = note && draw_note_beside(*note, text_right);
    for (const auto& line : text.lines) ImGui::TextUnformatted(line.c_str());
    if (note && !placed && !text.lines.empty()) placed = draw_note_beside(*note, text_right);
    if (note && !placed) {
        ImGui::TextUnformatted(
            fit_middle(*note, text_right - ImGui::GetCursorScreenPos().x - kPadding).c_str());
        note_item("banner_device");
    }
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
    if (!app.picture.banner_id.empty()) note_item(app.picture.banner_id);
    if (stale) note_item("banner_faded");
}

}  // namespace brindlecap
