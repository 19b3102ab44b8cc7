// Ruled tables: found by the project's own table analysis on a black-and-white copy of the
// page, their cells given the text the page's reading read inside them.
#include "Tables.h"

#include "lvlayout/TableAnalysis.h"

#include <algorithm>
#include <leptonica/allheaders.h>

namespace lv::glyph {

namespace {

// Whether a cell holds ink away from its rules (a cell the page pass read nothing in, which is
// then read on its own).
bool inkInside(const Table& table, const IDR_CELL& cell)
{
    const Engine& e = engine();
    const int f = e.factor;
    const int inset = 4;  // reduced pixels kept clear of the rules
    const int left = (table.region.x + cell.x) / f + inset;
    const int top = (table.region.y + cell.y) / f + inset;
    const int right = (table.region.x + cell.x + cell.width) / f - inset;
    const int bottom = (table.region.y + cell.y + cell.height) / f - inset;
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    int dark = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, static_cast<int>(pixGetHeight(e.picture)));
         ++y) {
        const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        for (int x = std::max(left, 0);
             x < std::min(right, static_cast<int>(pixGetWidth(e.picture))); ++x) {
            dark += GET_DATA_BYTE(row, x) < 128 ? 1 : 0;
        }
    }
    return dark >= 20;  // more than a speck
}

}  // namespace

// The ruled table of the attached picture (the project's table analysis of a black-and-white
// copy, dark below the middle gray): its region in the caller's pixels and its full grid.
// False when there is none.
bool findTable(Table* out)
{
    Engine& e = engine();
    const int f = e.factor;
    const int w = static_cast<int>(pixGetWidth(e.picture));
    const int h = static_cast<int>(pixGetHeight(e.picture));
    const int bpl = (w + 31) / 32 * 4;
    std::vector<unsigned char> bits(static_cast<std::size_t>(bpl) * static_cast<std::size_t>(h));
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    for (int y = 0; y < h; ++y) {
        const l_uint32* in = data + static_cast<std::size_t>(y) * wpl;
        unsigned char* row = bits.data() + static_cast<std::size_t>(y) * bpl;
        for (int x = 0; x < w; ++x) {
            if (GET_DATA_BYTE(in, x) < 128) {
                row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
    ABITMAP picture;
    picture.data = bits.data();
    picture.depth = 1;
    picture.width = w;
    picture.height = h;
    picture.bpl = bpl;
    picture.size = static_cast<std::uint32_t>(bits.size());
    TABLE_C para;
    (void)table_set_para(&para, nullptr);
    const ARECT area{0, 0, w, h};
    ATABLE found;
    if (table_main(&picture, &area, static_cast<int>(pixGetXRes(e.picture)), &found, &para) != 0) {
        table_free(&found);
        return false;
    }
    ATABLE grid;
    const bool made = table_convert2(&grid, &found) == 0 && grid.rowCount > 0 && grid.colCount > 0;
    table_free(&found);
    if (!made) {
        table_free(&grid);
        return false;
    }
    int left = e.width;
    int top = e.height;
    int right = 0;
    int bottom = 0;
    for (int r = 0; r < grid.rowCount; ++r) {
        for (int c = 0; c < grid.colCount; ++c) {
            const ACELL& cell = grid.rows[r].cells[c];
            if (cell.right < cell.left || cell.bottom < cell.top) {
                continue;  // a place a spanning cell covers
            }
            left = std::min(left, cell.left * f);
            top = std::min(top, cell.top * f);
            right = std::max(right, std::min((cell.right + 1) * f, e.width) - 1);
            bottom = std::max(bottom, std::min((cell.bottom + 1) * f, e.height) - 1);
        }
    }
    if (right < left || bottom < top) {
        table_free(&grid);
        return false;
    }
    out->region = IDR_REGION{IDR_TABLE_REGION, left, top, right - left + 1, bottom - top + 1};
    out->rows = grid.rowCount;
    out->columns = grid.colCount;
    for (int r = 0; r < grid.rowCount; ++r) {
        for (int c = 0; c < grid.colCount; ++c) {
            const ACELL& cell = grid.rows[r].cells[c];
            IDR_CELL box{};
            if (cell.right >= cell.left && cell.bottom >= cell.top) {
                box.x = cell.left * f - left;
                box.y = cell.top * f - top;
                box.width = (cell.right - cell.left + 1) * f;
                box.height = (cell.bottom - cell.top + 1) * f;
            }
            out->cells.push_back(box);
        }
    }
    out->text.resize(out->cells.size());
    table_free(&grid);
    return true;
}

// Moves the characters read inside the table's cells from the regions' text into the cells,
// a line end closing each cell's lines. The index of the first region that gave text, where
// the table takes its place in the reading order; the region count when none did.
std::size_t moveIntoTable(Table* table, const std::vector<int>& kinds,
                          std::vector<std::vector<IDR_CHAR>>* text)
{
    std::size_t first = text->size();
    for (std::size_t i = 0; i < text->size(); ++i) {
        if (kinds[i] == IDR_PICTURE) {
            continue;
        }
        std::vector<IDR_CHAR> kept;
        int lastCell = -1;  // of the line being read
        for (const IDR_CHAR& c : (*text)[i]) {
            const bool lineEnd = c.candidates[0].code == 10 && c.width == 0;
            if (lineEnd) {
                if (lastCell >= 0) {
                    table->text[static_cast<std::size_t>(lastCell)].push_back(c);
                } else if (!kept.empty() && kept.back().candidates[0].code != 10) {
                    kept.push_back(c);
                }
                lastCell = -1;
                continue;
            }
            const int cx = c.x + c.width / 2 - table->region.x;
            const int cy = c.y + c.height / 2 - table->region.y;
            int cell = -1;
            for (std::size_t k = 0; k < table->cells.size() && cell < 0; ++k) {
                const IDR_CELL& b = table->cells[k];
                if (b.width > 0 && cx >= b.x && cx < b.x + b.width && cy >= b.y &&
                    cy < b.y + b.height) {
                    cell = static_cast<int>(k);
                }
            }
            if (cell != lastCell && lastCell >= 0) {
                // the line goes on in another cell: the one it leaves ends its line there
                IDR_CHAR end{};
                end.candidates[0] = IDR_CANDIDATE{10, 0};
                table->text[static_cast<std::size_t>(lastCell)].push_back(end);
            }
            if (cell >= 0) {
                table->text[static_cast<std::size_t>(cell)].push_back(c);
                first = std::min(first, i);
            } else {
                if (lastCell >= 0 && !kept.empty() && kept.back().candidates[0].code != 10) {
                    IDR_CHAR end{};
                    end.candidates[0] = IDR_CANDIDATE{10, 0};
                    kept.push_back(end);
                }
                kept.push_back(c);
            }
            lastCell = cell;
        }
        (*text)[i] = std::move(kept);
    }
    for (std::size_t k = 0; k < table->cells.size(); ++k) {
        IDR_CELL& cell = table->cells[k];
        cell.hasContent = !table->text[k].empty() || inkInside(*table, cell) ? 1 : 0;
    }
    return first;
}

// The table the layout pass found with its region at x, y (and of that size, unless the
// width is negative); null when there is none.
const Table* tableAt(int x, int y, int width, int height)
{
    for (const Table& t : engine().tables) {
        if (t.region.x == x && t.region.y == y &&
            (width < 0 || (t.region.width == width && t.region.height == height))) {
            return &t;
        }
    }
    return nullptr;
}

}  // namespace lv::glyph
