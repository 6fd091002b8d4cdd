#pragma once
// The speed graph: MB/s against the position on the device in GB, the write pass and the read
// pass in two colours, growing while the run goes.

#include <imgui.h>

#include "gui/run_figures.hpp"

namespace brindlecap {

// Draws the graph of `figures` in a box of `size` at the cursor and moves the cursor past it.
void draw_speed_graph(const RunFigures& figures, ImVec2 size);

// The top of a graph's speed axis: the next of 1, 2 or 5 times a power of ten at or above
// `value` (at least 1).
double axis_top(double value);

}  // namespace brindlecap
