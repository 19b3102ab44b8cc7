// Table results: the stand-in for the ruled-grid analysis, the full-grid conversion and
// the release.
#include "lvlayout/TableAnalysis.h"

#include <cstdlib>
#include <cstring>

int table_main(const ABITMAP* /*page*/, const ARECT* /*area*/, int /*factor*/, ATABLE* out,
               TABLE_C* /*para*/)
{
    // Stand-in: the ruled-grid analysis is not built yet, so no grid is ever found. A table
    // box then stays a block without cells and its text takes no part in the lines.
    if (out != nullptr) {
        *out = ATABLE{};
    }
    return -2;
}

void table_free(ATABLE* table)
{
    if (table == nullptr) {
        return;
    }
    if (table->rows != nullptr) {
        for (int r = 0; r < table->rowCount; ++r) {
            std::free(table->rows[r].cells);
        }
        std::free(table->rows);
    }
    std::free(table->hsegs);
    std::free(table->vsegs);
    *table = ATABLE{};
}

int table_convert2(ATABLE* out, const ATABLE* in)
{
    if (out == nullptr) {
        return -1;
    }
    *out = ATABLE{};
    if (in == nullptr) {
        return -1;
    }
    const int rows = in->rowCount;
    const int cols = in->colCount;
    if (rows == 0 || cols == 0) {
        return 0;
    }
    out->rows = static_cast<AROW*>(std::calloc(static_cast<std::size_t>(rows), sizeof(AROW)));
    if (out->rows == nullptr) {
        return -1;
    }
    out->rowCount = static_cast<std::uint16_t>(rows);
    out->colCount = static_cast<std::uint16_t>(cols);
    for (int r = 0; r < rows; ++r) {
        auto* cells =
            static_cast<ACELL*>(std::calloc(static_cast<std::size_t>(cols), sizeof(ACELL)));
        if (cells == nullptr) {
            table_free(out);
            return -1;
        }
        out->rows[r].cells = cells;
        out->rows[r].count = cols;
        for (int c = 0; c < cols; ++c) {
            cells[c].colspan = 1;
            cells[c].rowspan = 1;
            cells[c].row = static_cast<std::int16_t>(r);
            cells[c].col = static_cast<std::int16_t>(c);
        }
    }
    for (int r = 0; r < rows && in->rows != nullptr; ++r) {
        const AROW& row = in->rows[r];
        for (int k = 0; k < row.count; ++k) {
            const ACELL& cell = row.cells[k];
            if (cell.row < 0 || cell.row >= rows || cell.col < 0 || cell.col >= cols) {
                continue;
            }
            ACELL& to = out->rows[cell.row].cells[cell.col];
            to.left = cell.left;
            to.top = cell.top;
            to.right = cell.right;
            to.bottom = cell.bottom;
        }
    }
    return 0;
}
