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

// The scroll area "console_scroll", taking the rest of the window's height and its full width:
// the lines, one empty label. While `console_following` holds the view keeps the last line in
// sight, whatever the layout does; the user's own scrolling (wheel, scroll bar, Page Up/Down,
// arrows, Home/End) away from the end clears it, and back to the end sets it again. A right
// click offers "Copy log".
void draw_console(GuiApp& app);

// The whole console as text, one line per console line.
std::string console_text(const std::vector<std::string>& lines);

// Puts the whole console on the clipboard.
void copy_log(const GuiApp& app);

}  // namespace brindlecap
