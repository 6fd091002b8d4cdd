#pragma once
// The map of the device after the verification: one cell per region of the written range,
// coloured by what its blocks were, with a legend and a tooltip per cell.

#include <cstddef>
#include <cstdint>
#include <string>

#include <imgui.h>

#include "core/region_map.hpp"

namespace brindlecap {

// Draws `map` in a box of `size` at the cursor and moves the cursor past it.
void draw_device_map(const RegionMap& map, ImVec2 size);

// The fate a cell shows: the worst its region holds (damaged, overwritten, foreign, not
// written, then intact), so that a single lost block is not hidden by its neighbours.
BlockFate cell_fate(const RegionCounts& region);

// The legend's name of a fate: "intact", "overwritten", "not written by this test",
// "damaged", "not written".
const char* fate_label(BlockFate fate);

// The legend's entry of a fate with `blocks` blocks on the map: "damaged: 3 blocks" for the
// fates that lose or change data when there are any, the plain name otherwise.
std::string legend_entry(BlockFate fate, std::uint64_t blocks);

// The tooltip of region `index`: its range in GB, then one line per fate it holds.
std::string region_tooltip(const RegionMap& map, std::size_t index);

// The grid that fits `cells` square cells in a box: cell side and columns.
struct CellGrid {
    float side = 1.0f;
    int columns = 1;
};
CellGrid fit_cells(std::size_t cells, ImVec2 box);

}  // namespace brindlecap
