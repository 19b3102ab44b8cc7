// A page's layout and text: the readings of the page in their order, the choice among them,
// and the regions, tables and characters handed to the caller.
#pragma once

#include "PageReading.h"

#include <vector>

namespace lv::glyph {

/// The page's readings in their order, each later one read only where the one before may have
/// gone wrong and kept only where it reads better; every choice goes to the console log.
PageReading readingsInOrder(int x, int y, int width, int height);

/// The layout of the rectangle (caller's pixels) of the attached page: its regions in reading
/// order, a ruled table among them; their text is kept for the caller's later reads. 0 or an
/// IDR code.
int readLayout(int x, int y, int width, int height, std::vector<IDR_REGION>* regions);

/// The characters of a text region: the layout pass's text where it read that region (handed
/// out once), else the region read alone. 0 or an IDR code.
int regionCharacters(int x, int y, int width, int height, bool vertical,
                     std::vector<IDR_CHAR>* out);

/// The characters of a cell of the table the layout pass found (the cell read alone, clear of
/// its rules, where the pass read nothing in it). 0, an IDR code, or -1 when the table is not
/// the pass's.
int cellCharacters(const IDR_TABLE& table, const IDR_CELL& cell, bool vertical,
                   std::vector<IDR_CHAR>* out);

/// Up to ten candidates for the character in the rectangle. 0 or an IDR code.
int readOneCharacter(int x, int y, int width, int height, IDR_CHAR* out);

}  // namespace lv::glyph
