// The live figures under the operation bar.

#include <imgui.h>

#include "gui/item_probe.hpp"
#include "gui/run_views.hpp"

namespace brindlecap {

void draw_run_figures(const GuiApp& app) {
    const RunFigures& figures = app.picture.figures;
    if (!figures.has_progress()) return;
    const FigureSnapshot shot = figures.snapshot(app.clock ? app.clock() : FigureClock::now());
    ImGui::BeginGroup();
    for (const auto& line : figure_lines(shot)) ImGui::TextUnformatted(line.c_str());
    ImGui::EndGroup();
    note_item("run_figures");
}

}  // namespace brindlecap
