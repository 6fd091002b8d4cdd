#pragma once
// A horizontal separator line that stays within the content area.

namespace brindlecap {

// Draws a one-pixel line in the separator colour across the available content width and
// takes its height in the layout. Unlike the toolkit's own separator it neither reaches the
// window's edges nor runs under a scroll bar.
void draw_separator();

}  // namespace brindlecap
