#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/size_parser.hpp"
#include "gui/banner_text.hpp"
#include "gui/console_view.hpp"
#include "gui/fonts.hpp"
#include "gui/icons.hpp"
#include "gui/item_probe.hpp"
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
        if (auto folder = app.pick_folder(dialog_start(app.file_path)))
            app.file_path = *folder / "testfile.dat";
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
    if (!app.running && !has_destination(app)) {
        ImGui::SameLine();
        ImGui::TextUnformatted("Choose the device first");
        note_item("start_hint");
    }
    ImGui::SameLine();
    ImGui::TextDisabled("Mode: %s", mode_label(app.mode));
    note_item("mode_shown");
}

void draw_operation(const GuiApp& app) {
    if (!app.operation) {
        ImGui::TextUnformatted("No operation");
        note_item("no_operation");
        return;
    }
    ImGui::TextUnformatted(app.operation->title.c_str());
    note_item("operation_title");
    OnTrack track;
    ImGui::ProgressBar(operation_fraction(*app.operation), ImVec2(-FLT_MIN, 0.0f),
                       app.operation->detail.c_str());
    note_item("operation_bar");
}

void draw_global_progress(const GuiApp& app) {
    ImGui::TextUnformatted("Global progression");
    const std::string text = global_bar_text(app);
    OnTrack track;
    ImGui::ProgressBar(global_fraction(app.global_percent), ImVec2(-FLT_MIN, 0.0f), text.c_str());
    note_item("global_bar");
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
    ImGui::BeginDisabled(app.running);
    draw_destination_row(app);
    draw_size_row(app);
    draw_margin_row(app);
    draw_quick_row(app);
    ImGui::EndDisabled();
    draw_run_control(app);
    draw_run_notes(app);
    draw_closing_notice(app);
    draw_verdict_banner(app);
    draw_operation(app);
    draw_global_progress(app);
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
