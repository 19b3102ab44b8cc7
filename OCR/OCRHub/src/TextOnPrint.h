// Readings that are not text: an engine reads the edges of a sheet, rules and the texture of a
// photograph as characters ("|", "』 3"), which would make a text layer of noise; and text that
// an engine could not read, told from a photograph's shades.
#pragma once

#include "lvimg/P2IIMG.h"

#include <vector>

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

/// Leaves out of the list every line (the nodes up to its line end) that stands on no print of
/// the page, as the page looks at about 150 dpi with its strokes thickened by a pixel: a line is
/// kept where its box meets a line of print (lvimg/PrintLines.h), or where the shapes around it
/// are mostly as thick as print and little of the ink under its box belongs to shapes reaching
/// well beyond it (a page number, a word standing alone or in a table's ruled cell). A list left
/// with no character is released (*list null): the page has no text. `page` is the picture
/// the engine read (1, 8, 24 or 32 bits; node boxes in points, y up from its bottom edge), its
/// rows from the bottom up when `bottomUp` (as the device-independent bitmap of the
/// Japanese-side engines leaves them). A list is left untouched when the picture cannot be
/// examined. Returns the number of lines left out.
int dropReadingsOffPrint(const _P2IIMG& page, bool bottomUp, tagPAGEOCRWORDRESULT** list);

/// How many of the areas (boxes of the picture's pixels, rows from the top of the page)
/// show print: a line of print of the page, as it looks above, has its middle inside the area.
/// The blocks an engine left out because it could not read them surely are text that could
/// not be read where they show print, and a photograph's shades read as characters where they
/// show none. 0 when the picture cannot be examined.
int areasOnPrint(const _P2IIMG& page, bool bottomUp, const std::vector<XITLOCR_AREA>& areas);

}  // namespace lv::ocr
