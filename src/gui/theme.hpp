#pragma once
// The window's light theme.

struct ImGuiStyle;
struct ImVec4;

namespace brindlecap {

// Switches `style` to the light theme with our colours and 6-point window corners; sizes,
// spacings and fonts stay the toolkit's defaults.
void apply_light_theme(ImGuiStyle& style);

// Colours the drawing code uses on top of the style.
ImVec4 link_colour();         // hyperlinks
ImVec4 widget_text_colour();  // text on buttons, fields and boxes
ImVec4 track_colour();        // behind the text field and the progress bars

}  // namespace brindlecap
