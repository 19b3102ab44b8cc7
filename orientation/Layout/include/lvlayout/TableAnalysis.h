// Ruled-table analysis of a rectangle of a 1-bit page: the grid's cells with their row and
// column spans, and the conversion of a result into a full grid.
//
// Codes: 0 a table; -2 no table; -1 no memory. Results are released with table_free.
#pragma once

#include "lvimg/ABitmap.h"
#include "lvlayout/LayoutParams.h"

#include <cstdint>
#include <cstdio>

/// One cell: spans, grid position and the inner box (inclusive page pixels).
struct ACELL
{
    std::uint16_t colspan;
    std::uint16_t rowspan;
    std::int16_t row;
    std::int16_t col;
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t right;
    std::uint16_t bottom;
};
static_assert(sizeof(ACELL) == 16);

struct AROW
{
    std::int32_t count;  // cells in this row
    ACELL* cells;
};

/// A ruled segment, inclusive page pixels.
struct ASEGMENT
{
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
};

struct ATABLE
{
    AROW* rows = nullptr;
    std::uint16_t rowCount = 0;
    std::uint16_t colCount = 0;
    ASEGMENT* hsegs = nullptr;
    std::int32_t hsegCount = 0;
    ASEGMENT* vsegs = nullptr;
    std::int32_t vsegCount = 0;
};

/// Ruled-table analysis of the area (x, y, width, height; clipped to the page) of a 1-bit
/// page with the parameters of table_set_para, scaled by factor / 100. 0 with the cells that
/// start in each row (spans, grid position, inner box) and the ruled segments; -2 when there
/// is no grid (too few rules, no closed cell, a page of 32767 pixels or more); -1 out of
/// memory. `out` is cleared first and left empty on failure. LOG, LOGPATH and the
/// virtual-border marks go back into `para`. With LOG = 1 the debug files are written: the
/// rectangle files into LOGPATH (an existing absolute folder) or the log folder, the area as
/// a BMP file "v1.bmp" and the result as "html.htm" with LOGPATH as their prefix, without a
/// separator (the log folder's with one).
int table_main(const ABITMAP* page, const ARECT* area, int factor, ATABLE* out, TABLE_C* para);
/// The full grid of `in`: rows x columns cells of span 1, each cell of `in` copying its inner
/// box into the cell at its starting row and column; no segments. 0, or -1 (out left empty).
int table_convert2(ATABLE* out, const ATABLE* in);
/// The same in place: the full grid replaces the rows, the segments stay. 0, or -1 (the
/// table left as it was).
int table_convert(ATABLE* table);
/// A facility that does nothing; 0.
int table_main2();
/// Frees the rows (cells first) and the segments and clears the record.
void table_free(ATABLE* table);

/// Debug form of a result: the table as found (cells where they start) and then its full
/// grid, each as an HTML table whose cells show their row and column. 0, or -1 when the file
/// cannot be written or the grid cannot be made.
int write_table_html(const char* path, const ATABLE* table);
/// A 1-bit bitmap as a BMP file: fixed 62-byte header (0 white, 1 black, so the rows go out
/// as they are), rows from the last to the first, each padded with zeros to 4 bytes. 0, or
/// -1 when the file cannot be written or the bitmap is not 1 bit.
int putDIB8(const ABITMAP* bitmap, const char* path);
/// One line for each virtual border the last analysis added (left, right), as table_main
/// reports them in `para` with LOG = 1.
void fprint_info(std::FILE* out, const TABLE_C* para);
