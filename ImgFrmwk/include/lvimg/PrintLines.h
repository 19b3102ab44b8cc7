// Lines of print on a 1-bit picture: rows or columns of character-sized shapes standing clear
// of other shapes. They tell a page of text (a few lines, or one short word) from a photograph,
// a grey area or the grain of paper made black and white, whose specks crowd every row they
// form.
//
// Threads: no shared state; a call only reads its picture.
#pragma once

#include "lvimg/ABitmap.h"

#include <cstddef>
#include <vector>

/// A line of print: the box of its shapes, corners inclusive, in picture pixels; `vertical`
/// for a column.
struct PrintLine
{
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    bool vertical = false;
};

/// Appends the lines of print of the picture's area (x, y, width, height) at `dpi` to *lines,
/// rows first, then columns, at most `most` of them (0: every one); a shape may stand in a row
/// and in a column. A line is three or more shapes of a character's size (at most an inch, at
/// least a fortieth of one) in a row, each beside the next (overlapping it by half the smaller
/// across the row, no wider a gap than the larger one, no more than three times as large
/// across); the row at least a fifteenth of an inch across (6-point print, ascenders to
/// descenders) and twice as long as that, with no more of the picture's other shapes inside
/// its box than its own. 0, or -1 when the area cannot be labelled or the arguments are
/// unusable (*lines unchanged).
int findPrintLines(const ABITMAP* picture, const ARECT* area, int dpi, std::size_t most,
                   std::vector<PrintLine>* lines);
