/*
 * Draws the map of a run: a framed box with a legend on top and a grid of square cells below, one
 * cell for each region of the device. The legend is laid out first, because its wrapped height
 * decides the room left for the grid. Each region with counted blocks takes the colour of its
 * worst fate. When cells are tiny, the damaged and foreign ones are painted again, larger, in a
 * second pass. The cell under the mouse is found during the first pass and explained in a tooltip
 * at the end.
 */
#include "gui/device_map_view.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/units.hpp"
#include "gui/item_probe.hpp"
#include "gui/run_colours.hpp"

namespace brindlecap {

namespace {

constexpr float kInset = 6.0f;
constexpr float kSwatch = 10.0f;
// The least side a damaged or foreign cell is drawn at, and its outline.
constexpr float kGraveSide = 6.0f;
constexpr ImU32 kGraveOutline = IM_COL32(33, 33, 33, 255);
// Worst first: the order in which a fate present in a region decides its cell.
constexpr BlockFate kSeverity[] = {BlockFate::Damaged, BlockFate::Overwritten, BlockFate::Foreign,
                                   BlockFate::NotWritten, BlockFate::Intact};
// The legend's order: what a genuine device shows first.
constexpr BlockFate kLegendOrder[] = {BlockFate::Intact, BlockFate::Overwritten, BlockFate::Foreign,
                                      BlockFate::Damaged, BlockFate::NotWritten};

// The fate's numeric value is the index, so kFateColours must follow the order of the enum.
ImU32 colour_of(BlockFate fate) {
    return kFateColours[static_cast<std::size_t>(fate)];
}

// Fates a single block of which must be seen on the map: they lose or change data.
bool is_grave(BlockFate fate) {
    return fate == BlockFate::Damaged || fate == BlockFate::Foreign || fate == BlockFate::Overwritten;
}

// The legend, wrapped to the box's width. Returns where the cells may start.
float draw_legend(ImDrawList& draw, ImVec2 origin, float right, const RegionCounts& totals) {
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const float line = ImGui::GetTextLineHeight();
    ImVec2 at(origin.x + kInset, origin.y + kInset);
    for (const BlockFate fate : kLegendOrder) {
        const std::string entry = legend_entry(fate, totals.of(fate));
        const char* label = entry.c_str();
        const float width = kSwatch + 4.0f + ImGui::CalcTextSize(label).x;
        // The second condition keeps the first entry of a row where it is: an entry wider than the
        // box would otherwise move down and leave an empty row.
        if (at.x + width > right - kInset && at.x > origin.x + kInset) {
            at = ImVec2(origin.x + kInset, at.y + line + 2.0f);
        }
        const float swatch_top = at.y + (line - kSwatch) / 2;
        draw.AddRectFilled(ImVec2(at.x, swatch_top), ImVec2(at.x + kSwatch, swatch_top + kSwatch),
                           colour_of(fate));
        draw.AddText(ImVec2(at.x + kSwatch + 4.0f, at.y), text, label);
        at.x += width + 10.0f;
    }
    return at.y + line + 4.0f;
}

}  // namespace

// Only a grave fate that occurred gets a count, such as "damaged: 1 block" or "damaged: 3 blocks";
// the others serve as a plain colour key.
std::string legend_entry(BlockFate fate, std::uint64_t blocks) {
    if (!is_grave(fate) || blocks == 0) return fate_label(fate);
    return fmt::format("{}: {} block{}", fate_label(fate), blocks, blocks == 1 ? "" : "s");
}

// Severity wins over quantity: a region with 1 damaged block and 1000 intact ones is Damaged. A
// region with no blocks would come out Intact, so draw_device_map skips those before asking.
BlockFate cell_fate(const RegionCounts& region) {
    for (const BlockFate fate : kSeverity) {
        if (region.of(fate) > 0) return fate;
    }
    return BlockFate::Intact;
}

const char* fate_label(BlockFate fate) {
    switch (fate) {
        case BlockFate::Intact:
            return "intact";
        case BlockFate::Overwritten:
            return "overwritten";
        case BlockFate::Foreign:
            return "not written by this test";
        case BlockFate::Damaged:
            return "damaged";
        // Leaves the switch for the shared return below, which also answers for a value outside
        // the enum.
        case BlockFate::NotWritten:
            break;
    }
    return "not written";
}

// The upper bound is where the next region starts, so neighbouring tooltips share that figure.
// Unlike the legend, this counts every fate present, intact blocks included.
std::string region_tooltip(const RegionMap& map, std::size_t index) {
    const std::uint64_t first = map.first_block(index);
    std::string text =
        fmt::format("{:.3f} to {:.3f} GB", blocks_to_gb(first), blocks_to_gb(first + map.block_count(index)));
    for (const BlockFate fate : kLegendOrder) {
        const std::uint64_t blocks = map.region(index).of(fate);
        if (blocks > 0)
            text += fmt::format("\n{}: {} block{}", fate_label(fate), blocks, blocks == 1 ? "" : "s");
    }
    return text;
}

// Finds the largest whole-pixel side at which all cells fit. It starts from the side that would
// fill the box's area exactly, since nothing larger can fit, and shrinks by one pixel until the
// rows fit. For 10 cells in 100 x 30 it starts at 17: 5 columns need 2 rows, 34 high; 16 needs 32;
// 15 gives 6 columns and 2 rows, exactly 30.
CellGrid fit_cells(std::size_t cells, ImVec2 box) {
    if (cells == 0 || box.x < 1.0f || box.y < 1.0f) return {};
    const double n = static_cast<double>(cells);
    for (float side = std::floor(static_cast<float>(std::sqrt(box.x * box.y / n))); side > 1.0f;
         side -= 1.0f) {
        const int columns = static_cast<int>(box.x / side);
        // In a box narrower than the starting side not even one column fits yet, and the division
        // below needs at least one.
        if (columns < 1) continue;
        const double rows = std::ceil(n / columns);
        if (rows * side <= box.y) return {side, columns};
    }
    // At one pixel a side the rows may still be taller than the box; the drawing loop cuts off
    // what falls below it.
    return {1.0f, std::max(1, static_cast<int>(box.x))};
}

void draw_device_map(const RegionMap& map, ImVec2 size) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Reserves the box in the layout and gives the hover test an item to refer to. The drawing
    // below goes straight to the draw list and creates no items.
    ImGui::Dummy(size);
    note_item("device_map");
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 corner(origin.x + size.x, origin.y + size.y);
    draw.AddRectFilled(origin, corner, kTrackColour);
    draw.AddRect(origin, corner, kOutlineColour);

    const float top = draw_legend(draw, origin, corner.x, map.totals());
    // A legend wrapped over many rows can leave no height here, or a negative one; fit_cells
    // checks for that.
    const ImVec2 box(size.x - 2 * kInset, corner.y - kInset - top);
    const CellGrid grid = fit_cells(map.size(), box);
    // A gap between cells once they are big enough to spare it.
    const float gap = grid.side >= 5.0f ? 1.0f : 0.0f;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    std::optional<std::size_t> under_mouse;
    std::vector<std::size_t> grave_cells;
    for (std::size_t i = 0; i < map.size(); ++i) {
        const auto column = static_cast<float>(i % static_cast<std::size_t>(grid.columns));
        const auto row = static_cast<float>(i / static_cast<std::size_t>(grid.columns));
        const ImVec2 cell_min(origin.x + kInset + column * grid.side, top + row * grid.side);
        const ImVec2 cell_max(cell_min.x + grid.side - gap, cell_min.y + grid.side - gap);
        // Rows only go down as i grows, so no later cell can be visible either.
        if (cell_min.y >= corner.y) break;
        // A probe's map counts only the places it probed: the others stay blank.
        if (map.region(i).total() == 0) continue;
        const BlockFate fate = cell_fate(map.region(i));
        draw.AddRectFilled(cell_min, cell_max, colour_of(fate));
        // Overwritten cells keep their normal size, although is_grave includes them for the
        // legend's counts.
        if (fate != BlockFate::Overwritten && is_grave(fate)) grave_cells.push_back(i);
        // Tested against the full side, not cell_max, so the gap belongs to the cell before it.
        // The half-open ranges give a shared edge to one cell only.
        if (hovered && mouse.x >= cell_min.x && mouse.x < cell_min.x + grid.side && mouse.y >= cell_min.y &&
            mouse.y < cell_min.y + grid.side) {
            under_mouse = i;
        }
    }
    // A damaged or foreign cell among thousands would be a dot: drawn again over its neighbours
    // at a visible size, with a dark outline.
    if (grid.side < kGraveSide) {
        // Runs after all cells are drawn, or later neighbours would paint over the enlarged ones.
        for (const std::size_t i : grave_cells) {
            const auto column = static_cast<float>(i % static_cast<std::size_t>(grid.columns));
            const auto row = static_cast<float>(i / static_cast<std::size_t>(grid.columns));
            const ImVec2 centre(origin.x + kInset + (column + 0.5f) * grid.side,
                                top + (row + 0.5f) * grid.side);
            // Keeps an enlarged cell from reaching past the left inset or up into the legend. With
            // a side of 2, the centre of column 0 lies 1 pixel inside the inset, so the cell would
            // start 2 pixels outside it and is moved back.
            const ImVec2 min(std::max(centre.x - kGraveSide / 2, origin.x + kInset),
                             std::max(centre.y - kGraveSide / 2, top));
            const ImVec2 max(min.x + kGraveSide, min.y + kGraveSide);
            draw.AddRectFilled(min, max, colour_of(cell_fate(map.region(i))));
            draw.AddRect(ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1), kGraveOutline);
        }
    }
    if (under_mouse) {
        const std::string tip = region_tooltip(map, *under_mouse);
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(tip.c_str());
        ImGui::EndTooltip();
    }
}

}  // namespace brindlecap
