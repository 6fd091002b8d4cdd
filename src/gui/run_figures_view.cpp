// The live figures under the operation bar.

#include <imgui.h>

#include <string>
#include <vector>

#include "gui/compact_layout.hpp"
#include "gui/item_probe.hpp"
#include "gui/run_views.hpp"

namespace brindlecap {

namespace {

// The figures one per row; on one row when the window is low and they fit in its width.
std::vector<std::string> rows_of(std::vector<std::string> lines) {
    if (!compact_layout() || lines.size() < 2) return lines;
    std::string row;
    for (const auto& line : lines) row += (row.empty() ? "" : "   ") + line;
    if (ImGui::CalcTextSize(row.c_str()).x > ImGui::GetContentRegionAvail().x) return lines;
    return {row};
}

}  // namespace

void draw_run_figures(const GuiApp& app) {
    const RunFigures& figures = app.picture.figures;
    if (!figures.has_progress()) return;
    const FigureSnapshot shot = figures.snapshot(app.clock ? app.clock() : FigureClock::now());
    ImGui::BeginGroup();
    for (const auto& row : rows_of(figure_lines(shot))) ImGui::TextUnformatted(row.c_str());
    ImGui::EndGroup();
    note_item("run_figures");
}

}  // namespace brindlecap
