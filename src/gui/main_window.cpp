#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/size_parser.hpp"
#include "gui/banner_text.hpp"
#include "gui/compact_layout.hpp"
#include "gui/console_view.hpp"
#include "gui/fonts.hpp"
#include "gui/icons.hpp"
#include "gui/item_probe.hpp"
#include "gui/probe_worker.hpp"
#include "gui/run_colours.hpp"
#include "gui/run_views.hpp"
#include "gui/separator.hpp"
#include "gui/text_fit.hpp"
#include "gui/theme.hpp"
#include "gui/views.hpp"
#include "gui/worker.hpp"

namespace brindlecap {

namespace {

// Text on buttons, fields and boxes is a shade darker than the labels.
struct WidgetText {
    WidgetText() { ImGui::PushStyleColor(ImGuiCol_Text, widget_text_colour()); }
    ~WidgetText() { ImGui::PopStyleColor(); }
    WidgetText(const WidgetText&) = delete;
    WidgetText& operator=(const WidgetText&) = delete;
};

// The text field and the progress bars sit on a white track.
struct OnTrack {
    OnTrack() {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, track_colour());
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, track_colour());
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, track_colour());
    }
    ~OnTrack() { ImGui::PopStyleColor(3); }
    OnTrack(const OnTrack&) = delete;
    OnTrack& operator=(const OnTrack&) = delete;
};

// The folder the dialog starts in: the one that holds the current target (none yet: the
// dialog chooses).
std::filesystem::path dialog_start(const std::filesystem::path& file_path) {
    if (file_path.empty()) return {};
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file_path, ec);
    if (ec) return {};
    return absolute.parent_path();
}

void draw_destination_row(GuiApp& app) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Destination folder :");
    ImGui::SameLine();
    bool clicked = false;
    {
        WidgetText text;
        clicked = ImGui::Button(icons::kFolder);
    }
    note_item("folder");
    ImGui::SameLine();
    draw_device_picker(app);
    ImGui::SameLine();
    if (has_destination(app)) {
        // A long path is shortened in its middle to the room left; the whole of it on hover.
        const std::string path = app.file_path.string();
        ImGui::TextUnformatted(fit_middle(path, ImGui::GetContentRegionAvail().x).c_str());
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", path.c_str());
    } else {
        ImGui::TextDisabled("%s", "No destination chosen");
    }
    note_item("file_path");
    if (clicked && app.pick_folder) {
        if (auto folder = app.pick_folder(dialog_start(app.file_path))) {
            app.file_path = *folder / "testfile.dat";
            app.probe_device.clear();  // a folder is not a disk the probe could take
        }
    }
}

void draw_size_row(GuiApp& app) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Size :");
    ImGui::SameLine();
    // A text the engine would refuse is marked as it is typed: a red outline, the forms in red.
    const bool valid = parse_size(app.size).has_value();
    {
        WidgetText text;
        OnTrack track;
        if (!valid) {
            ImGui::PushStyleColor(ImGuiCol_Border, kInvalidColour);
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
        }
        ImGui::InputText("##size", &app.size);
        if (!valid) {
            ImGui::PopStyleVar();
            ImGui::PopStyleColor();
        }
    }
    note_item(valid ? "size" : "size:invalid");
    if (!valid && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kSizeForms);
    ImGui::SameLine();
    if (valid) {
        ImGui::TextUnformatted("(MAX ou ex: 4G, 2M)");
    } else {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kInvalidColour), "%s", "(MAX ou ex: 4G, 2M)");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kSizeForms);
    }
}

void draw_margin_row(GuiApp& app) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Security margin :");
    ImGui::SameLine();
    {
        WidgetText text;
        // Ctrl+click types a value; typed and dragged values are both held to the range.
        ImGui::SliderScalar("##margin", ImGuiDataType_Double, &app.safety_margin, &kMinSafetyMargin,
                            &kMaxSafetyMargin, "%.1f%%",
                            ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    }
    note_item("margin");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s",
                          "With MAX, the share of the free space the test fills: the rest stays free for the "
                          "filesystem. Ctrl+click to type a value.");
    app.safety_margin = std::clamp(app.safety_margin, kMinSafetyMargin, kMaxSafetyMargin);
}

void draw_quick_row(GuiApp& app) {
    WidgetText text;
    ImGui::Checkbox("Quick mode", &app.quick);
    note_item("quick");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s",
                          "Stops soon after a fake is proven; a genuine device still takes a full test.");
}

// Beside Start: why it is disabled, and the mode the next run takes.
void draw_run_notes(const GuiApp& app) {
    if (!app.running && !has_destination(app) && app.probe_device.empty()) {
        ImGui::SameLine();
        ImGui::TextUnformatted("Choose the device first");
        note_item("start_hint");
    }
    ImGui::SameLine();
    ImGui::TextDisabled("Mode: %s", mode_label(app.mode));
    note_item("mode_shown");
}

// A title and its bar: the title over a bar as wide as the row, or, given a `width`, the title
// beside its bar, the two within that width.
struct TitledBar {
    std::string title;
    const char* title_item = nullptr;
    float fraction = 0.0f;
    const char* overlay = nullptr;
    const char* bar_item = nullptr;
};

void draw_titled_bar(const TitledBar& bar, std::optional<float> width) {
    if (width) {
        ImGui::AlignTextToFramePadding();
        // A long title leaves the bar most of the room.
        ImGui::TextUnformatted(fit_middle(bar.title, *width * 0.4f).c_str());
    } else {
        ImGui::TextUnformatted(bar.title.c_str());
    }
    if (bar.title_item != nullptr) note_item(bar.title_item);
    float bar_width = -FLT_MIN;
    if (width) {
        ImGui::SameLine();
        bar_width = *width - ImGui::GetItemRectSize().x - ImGui::GetStyle().ItemSpacing.x;
    }
    OnTrack track;
    ImGui::ProgressBar(bar.fraction, ImVec2(bar_width, 0.0f), bar.overlay);
    note_item(bar.bar_item);
}

void draw_operation(const GuiApp& app, std::optional<float> width) {
    if (!app.operation) {
        if (width) ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("No operation");
        note_item("no_operation");
        return;
    }
    draw_titled_bar({app.operation->title, "operation_title", operation_fraction(*app.operation),
                     app.operation->detail.c_str(), "operation_bar"},
                    width);
}

void draw_global_progress(const GuiApp& app, std::optional<float> width) {
    const std::string text = global_bar_text(app);
    draw_titled_bar(
        {"Global progression", nullptr, global_fraction(app.global_percent), text.c_str(), "global_bar"},
        width);
}

// The operation and the whole run: one above the other, or, when the window is low, side by side
// on one row, each title beside its bar.
void draw_progress(const GuiApp& app, bool compact) {
    if (!compact) {
        draw_operation(app, std::nullopt);
        draw_global_progress(app, std::nullopt);
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float start = ImGui::GetCursorPosX();
    const float half = std::floor((ImGui::GetContentRegionAvail().x - spacing) / 2);
    draw_operation(app, half);
    ImGui::SameLine(start + half + spacing);
    draw_global_progress(app, ImGui::GetContentRegionAvail().x);
}

// A heading in the heading font, rasterised at its size (the text font when there is none).
void draw_heading(const char* text) {
    ImFont* font = heading_font(*ImGui::GetIO().Fonts);
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::TextUnformatted(text);
    if (font != nullptr) ImGui::PopFont();
}

}  // namespace

void draw_main_window(GuiApp& app) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    // The panel is the window's background: square, no outline, beneath the About window.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_MenuBar;
    ImGui::Begin("Brindlecap##panel", nullptr, flags);
    ImGui::PopStyleVar(2);

    if (ImGui::BeginMenuBar()) {
        draw_menu_bar(app);
        ImGui::EndMenuBar();
    }
    // The settings belong to the next run: they stay as they are while one goes on (a folder
    // dialog opened meanwhile would also stop the window drawing).
    // A low window packs its rows: Quick mode beside Start, the two bars on one row.
    const bool compact = compact_layout();
    ImGui::BeginDisabled(app.running);
    draw_destination_row(app);
    draw_size_row(app);
    draw_margin_row(app);
    if (!compact) draw_quick_row(app);
    ImGui::EndDisabled();
    draw_run_control(app);
    draw_run_notes(app);
    if (compact) {
        ImGui::SameLine();
        ImGui::BeginDisabled(app.running);
        draw_quick_row(app);
        ImGui::EndDisabled();
    }
    draw_probe_control(app);
    draw_closing_notice(app);
    draw_verdict_banner(app);
    draw_progress(app, compact);
    draw_run_figures(app);
    draw_run_charts(app);
    draw_separator();
    note_item("separator");
    draw_heading("Console");
    note_item("console_heading");
    draw_console(app);

    ImGui::End();
}

}  // namespace brindlecap
