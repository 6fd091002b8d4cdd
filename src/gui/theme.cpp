/*
 * Fills an ImGui style with a light palette and hands out the colours that drawing code applies
 * itself. The palette is a set of file constants built from 0-255 channels; apply_light_theme
 * copies most of them into the style's colour table. Link, widget text and track colours never
 * enter that table, so they show only where a caller fetches and uses them.
 */
#include "gui/theme.hpp"

#include <imgui.h>

namespace brindlecap {

namespace {

// Dividing by a float keeps the fraction: 190 becomes about 0.745, where integer division would
// give 0. Alpha is 1, fully opaque.
ImVec4 rgb(int r, int g, int b) {
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

const ImVec4 kPanel = rgb(248, 248, 248);
const ImVec4 kOutline = rgb(190, 190, 190);
const ImVec4 kLabelText = rgb(80, 80, 80);
const ImVec4 kWidgetText = rgb(60, 60, 60);
const ImVec4 kIdle = rgb(230, 230, 230);
const ImVec4 kHovered = rgb(220, 220, 220);
const ImVec4 kHoveredOutline = rgb(105, 105, 105);
const ImVec4 kPressed = rgb(165, 165, 165);
const ImVec4 kTrack = rgb(255, 255, 255);
const ImVec4 kLink = rgb(0, 155, 255);
const ImVec4 kSelection = rgb(144, 209, 255);
const ImVec4 kSelectionOutline = rgb(0, 83, 125);

}  // namespace

void apply_light_theme(ImGuiStyle& style) {
    // Must come first: it writes the whole colour table, so it would undo the assignments below.
    // Entries not assigned here keep its values.
    ImGui::StyleColorsLight(&style);
    style.WindowRounding = 6.0f;
    style.WindowBorderSize = 1.0f;

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = kLabelText;
    c[ImGuiCol_WindowBg] = kPanel;
    c[ImGuiCol_ChildBg] = kPanel;
    c[ImGuiCol_PopupBg] = kPanel;
    c[ImGuiCol_MenuBarBg] = kPanel;
    c[ImGuiCol_Border] = kOutline;
    c[ImGuiCol_Separator] = kOutline;
    c[ImGuiCol_SeparatorHovered] = kHoveredOutline;
    c[ImGuiCol_SeparatorActive] = kSelectionOutline;

    // Buttons and menu titles.
    c[ImGuiCol_Button] = kIdle;
    c[ImGuiCol_ButtonHovered] = kHovered;
    c[ImGuiCol_ButtonActive] = kPressed;
    c[ImGuiCol_Header] = kSelection;
    c[ImGuiCol_HeaderHovered] = kHovered;
    c[ImGuiCol_HeaderActive] = kPressed;

    // Check boxes, radio entries and the slider; the text field and the progress bars draw
    // on the white track instead (track_colour).
    c[ImGuiCol_FrameBg] = kIdle;
    c[ImGuiCol_FrameBgHovered] = kHovered;
    c[ImGuiCol_FrameBgActive] = kPressed;
    c[ImGuiCol_SliderGrab] = kOutline;
    c[ImGuiCol_SliderGrabActive] = kPressed;
    c[ImGuiCol_CheckMark] = kSelectionOutline;
    c[ImGuiCol_PlotHistogram] = kSelection;
    // Same as the unhovered colour, so a progress bar does not change under the mouse.
    c[ImGuiCol_PlotHistogramHovered] = kSelection;
    c[ImGuiCol_TextSelectedBg] = kSelection;
    c[ImGuiCol_NavHighlight] = kSelectionOutline;

    c[ImGuiCol_TitleBg] = kIdle;
    c[ImGuiCol_TitleBgActive] = kHovered;
    c[ImGuiCol_TitleBgCollapsed] = kIdle;
    c[ImGuiCol_ScrollbarBg] = kPanel;
    c[ImGuiCol_ScrollbarGrab] = kOutline;
    c[ImGuiCol_ScrollbarGrabHovered] = kHoveredOutline;
    c[ImGuiCol_ScrollbarGrabActive] = kPressed;
}

ImVec4 link_colour() {
    return kLink;
}

ImVec4 widget_text_colour() {
    return kWidgetText;
}

ImVec4 track_colour() {
    return kTrack;
}

}  // namespace brindlecap
