// Ruled tables of the attached page: the project's table analysis finds their grid, and the
// cells take the text the page's reading read inside them.
#pragma once

#include "Engine.h"

#include <cstddef>
#include <vector>

namespace lv::glyph {

/// The ruled table of the attached picture (the table analysis of a black-and-white copy,
/// dark below the middle gray): its region in the caller's pixels and its full grid. False
/// when there is none.
bool findTable(Table* out);

/// Moves the characters read inside the table's cells from the regions' text into the cells,
/// a line end closing each cell's lines. The index of the first region that gave text, where
/// the table takes its place in the reading order; the region count when none did.
std::size_t moveIntoTable(Table* table, const std::vector<int>& kinds,
                          std::vector<std::vector<IDR_CHAR>>* text);

/// The table the layout pass found with its region at x, y (and of that size, unless the
/// width is negative); null when there is none.
const Table* tableAt(int x, int y, int width, int height);

}  // namespace lv::glyph
