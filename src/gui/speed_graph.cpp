/*
 * Draws the speed of both passes against the position on the device, on one pair of axes.
 * draw_speed_graph() reserves its area, fits a Plot to the largest pass and the fastest point,
 * then draws the frame, labels and legend, and last the traces. Plot turns each point into pixels,
 * so its corners and ranges must be set before a trace is drawn. Nothing is kept between frames:
 * the scale follows the figures each time.
 */
#include "gui/speed_graph.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui/item_probe.hpp"
#include "gui/run_colours.hpp"
#include "gui/theme.hpp"

namespace brindlecap {

namespace {

constexpr float kInset = 6.0f;
constexpr float kLineWidth = 2.0f;
constexpr float kLegendLine = 14.0f;

// Both ranges are divisors and must stay above zero; draw_speed_graph() sees to it with a floor
// under each.
struct Plot {
    ImVec2 min, max;  // the plotting area inside the axes
    double range_gb = 1.0;
    double top_mb_s = 1.0;

    // Screen y grows downwards, so speed is subtracted from the bottom edge. With a range of 4 GB
    // and a top of 50 MB/s, a point at 1 GB and 25 MB/s lands a quarter across and halfway up.
    // Points out of range stick to the edge.
    ImVec2 at(const SpeedPoint& point) const {
        const double x = std::clamp(point.position_gb / range_gb, 0.0, 1.0);
        const double y = std::clamp(point.mb_per_s / top_mb_s, 0.0, 1.0);
        return ImVec2(min.x + static_cast<float>(x) * (max.x - min.x),
                      max.y - static_cast<float>(y) * (max.y - min.y));
    }
};

void draw_trace(ImDrawList& draw, const Plot& plot, const std::vector<SpeedPoint>& trace, ImU32 colour) {
    if (trace.empty()) return;
    std::vector<ImVec2> points;
    points.reserve(trace.size());
    for (const auto& point : trace) points.push_back(plot.at(point));
    // One point makes no line, so it is shown as a dot.
    if (points.size() == 1) {
        draw.AddCircleFilled(points.front(), kLineWidth, colour);
        return;
    }
    draw.AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, kLineWidth);
}

// Moves `at` past the entry, so the next call with the same position draws to the right of this
// one.
void draw_legend_entry(ImDrawList& draw, ImVec2& at, const char* label, ImU32 colour, ImU32 text) {
    const float mid = at.y + ImGui::GetTextLineHeight() / 2;
    draw.AddLine(ImVec2(at.x, mid), ImVec2(at.x + kLegendLine, mid), colour, kLineWidth + 1.0f);
    at.x += kLegendLine + 4.0f;
    draw.AddText(at, text, label);
    at.x += ImGui::CalcTextSize(label).x + 12.0f;
}

double max_speed(const RunFigures& figures) {
    double top = 0.0;
    for (const auto* trace : {&figures.write_trace(), &figures.read_trace()}) {
        for (const auto& point : *trace) top = std::max(top, point.mb_per_s);
    }
    return top;
}

}  // namespace

double axis_top(double value) {
    // Written as a negation so that NaN ends here too, along with the zero and negative values
    // that have no usable logarithm.
    if (!(value > 1.0)) return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    // Rounds up to 1, 2, 5 or 10 times the power of ten: 33 has power 10, passes 10 and 20, and
    // gives 50. The small tolerance keeps a value that rounding put just over a step from jumping
    // to the next.
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (value <= step * power * (1.0 + 1e-9)) return step * power;
    }
    return 10.0 * power;
}

void draw_speed_graph(const RunFigures& figures, ImVec2 size) {
    // Read before the Dummy, which moves the cursor below the graph.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    note_item("speed_graph");
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const float line = ImGui::GetTextLineHeight();
    const ImVec2 corner(origin.x + size.x, origin.y + size.y);
    draw.AddRectFilled(origin, corner, kTrackColour);
    draw.AddRect(origin, corner, kOutlineColour);

    Plot plot;
    // With no total known yet the range is zero, and Plot divides by it.
    plot.range_gb = std::max(figures.range_gb(), 1e-9);
    // A tenth of headroom keeps the peak off the top edge: 45 MB/s becomes 49.5 and an axis of 50,
    // while 46 becomes 50.6 and an axis of 100.
    plot.top_mb_s = axis_top(max_speed(figures) * 1.1);
    const std::string top_label = fmt::format("{:g}", plot.top_mb_s);
    const float label_width =
        std::max(ImGui::CalcTextSize(top_label.c_str()).x, ImGui::CalcTextSize("MB/s").x);
    // The margins hold the text: speed labels on the left, the unit and legend above, the
    // positions below.
    plot.min = ImVec2(origin.x + kInset + label_width + 4.0f, origin.y + kInset + line + 4.0f);
    plot.max = ImVec2(corner.x - kInset, corner.y - kInset - line - 2.0f);
    // Too small for axes: the empty frame stays, and the layout has already been given the full
    // size.
    if (plot.max.x - plot.min.x < 20.0f || plot.max.y - plot.min.y < 10.0f) return;

    // Axes, their labels and a grid line at half speed.
    const float half = (plot.min.y + plot.max.y) / 2;
    draw.AddLine(ImVec2(plot.min.x, half), ImVec2(plot.max.x, half), kGraphGridColour);
    draw.AddLine(ImVec2(plot.min.x, plot.min.y), ImVec2(plot.min.x, plot.max.y), kOutlineColour);
    draw.AddLine(ImVec2(plot.min.x, plot.max.y), ImVec2(plot.max.x, plot.max.y), kOutlineColour);
    draw.AddText(ImVec2(origin.x + kInset, origin.y + kInset), text, "MB/s");
    draw.AddText(ImVec2(plot.min.x - 4.0f - ImGui::CalcTextSize(top_label.c_str()).x, plot.min.y - line / 2),
                 text, top_label.c_str());
    draw.AddText(ImVec2(plot.min.x - 4.0f - ImGui::CalcTextSize("0").x, plot.max.y - line / 2), text, "0");
    const std::string range = fmt::format("{:.2f} GB", plot.range_gb);
    draw.AddText(ImVec2(plot.max.x - ImGui::CalcTextSize(range.c_str()).x, plot.max.y + 2.0f), text,
                 range.c_str());
    draw.AddText(ImVec2(plot.min.x, plot.max.y + 2.0f), text, "0 GB");
    const char* axis = "position on the device";
    draw.AddText(ImVec2((plot.min.x + plot.max.x - ImGui::CalcTextSize(axis).x) / 2, plot.max.y + 2.0f), text,
                 axis);

    ImVec2 legend(plot.min.x + 8.0f, origin.y + kInset);
    draw_legend_entry(draw, legend, "write", kWriteTraceColour, text);
    draw_legend_entry(draw, legend, "read", kReadTraceColour, text);

    // Widened by a line's width at the top and right, so that a trace running along those edges
    // keeps its full thickness.
    draw.PushClipRect(ImVec2(plot.min.x, plot.min.y - kLineWidth),
                      ImVec2(plot.max.x + kLineWidth, plot.max.y), true);
    draw_trace(draw, plot, figures.write_trace(), kWriteTraceColour);
    // Drawn second, so the read trace lies over the write trace where they cross.
    draw_trace(draw, plot, figures.read_trace(), kReadTraceColour);
    draw.PopClipRect();
}

}  // namespace brindlecap
