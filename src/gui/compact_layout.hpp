#pragma once
// Whether the window is too low for its rows at their ease: the main panel then packs them
// tighter (Quick mode beside Start, the two bars on one row, the figures on one row when they
// fit) so that the graph and the map keep an area of their own above the console's last rows.
// Each frame lays out as the one before decided; call both between NewFrame and Render, inside
// the main panel.

namespace brindlecap {

// Whether this frame packs the rows.
bool compact_layout();

// Where the charts begin: `room` is the height left for them above the console's rows in this
// frame's layout, `wanted` the height they need side by side. Decides the next frame's layout.
void settle_layout(float room, float wanted);

}  // namespace brindlecap
