// Ruled tables of a recognised page.
//
// Contents
//   gatherTables()  entry point: the table analysis of the page and the move of the text
//   blackAndWhite() the reduced page as the 1-bit picture the analysis reads
//   Gatherer        the characters of the blocks sorted into the cells and what is left
//
// Method
//   The project's table analysis finds the grid of rule lines on a black-and-white copy of
//   the page (dark below the middle gray) and gives each cell's inner box. The text was read
//   with the page; its characters go to the cell that holds their centre, line by line, so a
//   cell keeps the lines it was read in and the cells come row by row, left to right: the
//   table keeps its rows in the text layer's reading order however the page's blocks cut it.
//
// Notes
//   (1) A page without a grid of rules (the analysis's -2) is left as it was.
//   (2) Spaces at the start of a cell's line are dropped; a line that keeps no character is
//       dropped, and so is a block that keeps none.
#include "Tables.h"

#include "lvlayout/TableAnalysis.h"

#include <algorithm>
#include <leptonica/allheaders.h>
#include <new>

namespace fre {

namespace {

constexpr int kDarkBelow = 128;  // gray levels below it are black to the analysis

// The reduced page as 1-bit rows (set bit black, most significant first): a 1-bit page as it
// is, a gray one dark below the middle gray.
bool blackAndWhite(Pix* page, std::vector<unsigned char>* bits, ABITMAP* out)
{
    const int w = static_cast<int>(pixGetWidth(page));
    const int h = static_cast<int>(pixGetHeight(page));
    const int bpl = (w + 31) / 32 * 4;
    try {
        bits->assign(static_cast<std::size_t>(bpl) * static_cast<std::size_t>(h), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const l_uint32* data = pixGetData(page);
    const int wpl = pixGetWpl(page);
    const bool oneBit = pixGetDepth(page) == 1;
    for (int y = 0; y < h; ++y) {
        const l_uint32* in = data + static_cast<std::size_t>(y) * wpl;
        unsigned char* row = bits->data() + static_cast<std::size_t>(y) * bpl;
        if (oneBit) {
            // the rows are as long (whole words); the padding after the last pixel is white
            for (int i = 0; i < bpl; ++i) {
                row[i] = static_cast<unsigned char>(GET_DATA_BYTE(in, i));
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            if (static_cast<int>(GET_DATA_BYTE(in, x)) < kDarkBelow) {
                row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
    out->data = bits->data();
    out->depth = 1;
    out->width = w;
    out->height = h;
    out->bpl = bpl;
    out->size = static_cast<std::uint32_t>(bpl) * static_cast<std::uint32_t>(h);
    return true;
}

struct CellBox
{
    int left;  // the caller's pixels, inclusive
    int top;
    int right;
    int bottom;
};

// One paragraph being rebuilt from some of another's characters.
struct Builder
{
    std::shared_ptr<ParagraphData> paragraph = std::make_shared<ParagraphData>();
    const FreLine* source = nullptr;  // the line the last character came from

    void add(char32_t c, const FreCharParams& params, const FreLine& from)
    {
        ParagraphData& p = *paragraph;
        if (source != &from || p.lines.empty()) {
            if (c == U' ') {
                return;  // a line does not start with a space
            }
            FreLine line = from;
            line.rect = params.rect;
            line.firstChar = static_cast<int>(p.text.size());
            line.charCount = 0;
            p.lines.push_back(line);
            source = &from;
        }
        FreLine& line = p.lines.back();
        line.rect.left = std::min(line.rect.left, params.rect.left);
        line.rect.top = std::min(line.rect.top, params.rect.top);
        line.rect.right = std::max(line.rect.right, params.rect.right);
        line.rect.bottom = std::max(line.rect.bottom, params.rect.bottom);
        p.text.push_back(c);
        p.chars.push_back(params);
        ++line.charCount;
    }
};

// The cell holding a point, or -1.
int cellAt(const std::vector<CellBox>& cells, int x, int y)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellBox& c = cells[i];
        if (x >= c.left && x <= c.right && y >= c.top && y <= c.bottom) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

bool gatherTables(Pix* page, int factor, std::vector<std::shared_ptr<BlockData>>* blocks)
{
    if (page == nullptr || blocks == nullptr || blocks->empty()) {
        return true;
    }
    std::vector<unsigned char> bits;
    ABITMAP picture;
    if (!blackAndWhite(page, &bits, &picture)) {
        return false;
    }
    TABLE_C para;
    (void)table_set_para(&para, nullptr);
    const ARECT area{0, 0, picture.width, picture.height};
    ATABLE found;
    const int rc = table_main(&picture, &area, static_cast<int>(pixGetXRes(page)), &found, &para);
    if (rc == -1) {
        return false;
    }
    std::vector<CellBox> cells;
    for (int r = 0; rc == 0 && r < found.rowCount; ++r) {
        for (int c = 0; c < found.rows[r].count; ++c) {
            const ACELL& cell = found.rows[r].cells[c];
            cells.push_back(CellBox{cell.left * factor, cell.top * factor,
                                    (cell.right + 1) * factor - 1, (cell.bottom + 1) * factor - 1});
        }
    }
    table_free(&found);
    if (cells.empty()) {
        return true;
    }
    std::vector<Builder> cellText(cells.size());
    std::vector<std::shared_ptr<BlockData>> kept;
    std::size_t tableAt = blocks->size();  // where the table goes: the first block it takes from
    for (const std::shared_ptr<BlockData>& block : *blocks) {
        if (block->type != FRE_BT_TEXT || !block->text) {
            kept.push_back(block);
            continue;
        }
        auto rest = std::make_shared<TextData>();
        rest->orientation = block->text->orientation;
        bool took = false;
        for (const std::shared_ptr<ParagraphData>& paragraph : block->text->paragraphs) {
            Builder left;
            for (const FreLine& line : paragraph->lines) {
                for (int i = line.firstChar; i < line.firstChar + line.charCount; ++i) {
                    const auto k = static_cast<std::size_t>(i);
                    const FreRect& r = paragraph->chars[k].rect;
                    const int cell = cellAt(cells, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                    if (cell >= 0) {
                        cellText[static_cast<std::size_t>(cell)].add(paragraph->text[k],
                                                                     paragraph->chars[k], line);
                        took = true;
                    } else {
                        left.add(paragraph->text[k], paragraph->chars[k], line);
                    }
                }
            }
            if (!left.paragraph->text.empty()) {
                rest->paragraphs.push_back(left.paragraph);
            }
        }
        if (took && tableAt == blocks->size()) {
            tableAt = kept.size();
        }
        if (!took) {
            kept.push_back(block);
        } else if (!rest->paragraphs.empty()) {
            auto remaining = std::make_shared<BlockData>(*block);
            remaining->text = rest;
            kept.push_back(remaining);
        }
    }
    if (tableAt == blocks->size()) {
        return true;  // a grid without text: nothing moves
    }
    auto table = std::make_shared<BlockData>();
    table->type = FRE_BT_TABLE;
    table->region =
        FreRect{cells.front().left, cells.front().top, cells.front().right, cells.front().bottom};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellBox& c = cells[i];
        table->region.left = std::min(table->region.left, c.left);
        table->region.top = std::min(table->region.top, c.top);
        table->region.right = std::max(table->region.right, c.right);
        table->region.bottom = std::max(table->region.bottom, c.bottom);
        auto text = std::make_shared<TextData>();
        if (!cellText[i].paragraph->text.empty()) {
            text->paragraphs.push_back(cellText[i].paragraph);
        }
        table->cells.push_back(std::move(text));
    }
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(tableAt), std::move(table));
    *blocks = std::move(kept);
    return true;
}

}  // namespace fre
