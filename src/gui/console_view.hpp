#pragma once
// The console area: the run's lines, wrapped to the area's width, drawn row by row.

#include <string>
#include <vector>

#include "gui/gui_app.hpp"

struct ImFont;

namespace brindlecap {

// Brings `rows` up to date with `lines` for text in `font` at `font_size` wrapped at `width`
// pixels: cuts only the lines added since the last call, or everything when the width, the font
// or the lines were replaced. A row never holds a line feed; blanks at a break are dropped.
void update_console_rows(ConsoleRows& rows, const std::vector<std::string>& lines, const ImFont* font,
                         float font_size, float width);

// The scroll area "console_scroll": at most 300 points high and the full width, the lines, one
// empty label, and one scroll to the end when `scroll_to_bottom` is set (which it clears).
void draw_console(GuiApp& app);

}  // namespace brindlecap
