// Ruled-table analysis on drawn tables: cells and spans, a virtual border, rules that end
// short of the frame, areas without a grid, the full-grid form and the debug files.
#include "lvlayout/TableAnalysis.h"

#include "lvlayout/LayoutParams.h"
#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A 1-bit page at the parameters' own scale (factor 100).
struct Page
{
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 380;
    // 80 bytes hold 640 bits, while 520 pixels need 65 bytes. The 15 bytes left over make a row
    // longer than its pixels, so code that took the width for the row length would read wrong
    // rows.
    static constexpr int kBpl = 80;
    std::vector<unsigned char> bits = std::vector<unsigned char>(kBpl * kHeight, 0);

    // Corners are inclusive and unchecked, so a drawing has to stay inside the page. The high bit
    // of a byte is its leftmost pixel.
    void fill(int x1, int y1, int x2, int y2)
    {
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                bits[static_cast<std::size_t>(y) * kBpl + (x >> 3)] |=
                    static_cast<unsigned char>(0x80 >> (x & 7));
            }
        }
    }
    // Points into the page's own bytes, so the page has to stay alive and unmoved while the bitmap
    // is used.
    ABITMAP bitmap()
    {
        ABITMAP b;
        b.data = bits.data();
        b.size = static_cast<std::uint32_t>(bits.size());
        b.depth = 1;
        b.width = kWidth;
        b.height = kHeight;
        b.bpl = kBpl;
        return b;
    }
};

// Grid lines of the drawn tables: columns 150 pixels wide, rows 100 tall, rules 2 thick.
constexpr int kX[] = {20, 170, 320, 470};
// An entry is the first of the two pixels a rule covers. Rules at 20 and 120 therefore leave rows
// 22 to 119 free between them, which is where the + 2 and - 1 in the expected boxes come from.
constexpr int kY[] = {20, 120, 220, 320};

// By default the rule runs over the whole frame. The + 1 takes in the second pixel of the last
// vertical rule, so the corner is filled.
void hRule(Page& p, int row, int x1 = kX[0], int x2 = kX[3] + 1)
{
    p.fill(x1, kY[row], x2, kY[row] + 1);
}
void vRule(Page& p, int col, int y1 = kY[0], int y2 = kY[3] + 1)
{
    p.fill(kX[col], y1, kX[col] + 1, y2);
}

void fullGrid(Page& p)
{
    for (int i = 0; i < 4; ++i) {
        hRule(p, i);
        vRule(p, i);
    }
}

// Searches by the row and column stored in the cell, not by its place in the array: after a cell
// spanning two columns, the cell of column 2 stands at index 1. A position covered by a span gives
// null. The pointer is valid until the table is freed or converted.
const ACELL* cellAt(const ATABLE& t, int row, int col)
{
    for (int r = 0; r < t.rowCount; ++r) {
        for (int k = 0; k < t.rows[r].count; ++k) {
            const ACELL& c = t.rows[r].cells[k];
            if (c.row == row && c.col == col) {
                return &c;
            }
        }
    }
    return nullptr;
}

// Read in binary mode so that no byte is translated. A missing file gives an empty vector, which
// the callers' size checks catch.
std::vector<unsigned char> bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string textOf(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Least significant byte first. The top byte is widened to unsigned before the shift, because
// shifting a value of 128 or more by 24 would not fit a signed int. The caller makes sure that
// four bytes are there.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Two rows of three cells whose first two cells of the top row are one: spans show in the
// structure, not in the full grid.
void mergedTopRow(Page& p)
{
    hRule(p, 0);
    hRule(p, 1);
    hRule(p, 2);
    vRule(p, 0, kY[0], kY[2] + 1);
    // This rule starts at 120 instead of 20, which leaves the first two cells of the top row open
    // to each other.
    vRule(p, 1, kY[1], kY[2] + 1);
    vRule(p, 2, kY[0], kY[2] + 1);
    vRule(p, 3, kY[0], kY[2] + 1);
}

// A spanning cell counts once, so in an unconverted table the sum falls below rows times columns
// as soon as cells are merged.
int cellCount(const ATABLE& t)
{
    int n = 0;
    for (int r = 0; r < t.rowCount; ++r) {
        n += t.rows[r].count;
    }
    return n;
}

class TableAnalysis : public ::testing::Test
{
protected:
    // Loads the parameters anew on each call and sets LOG afterwards, since loading would
    // overwrite it. m_para keeps what the analysis noted in it, such as addedLeft, for the test to
    // read.
    int analyse(Page& page, ATABLE* out, int log = 0)
    {
        (void)table_set_para(&m_para, nullptr);
        m_para.LOG = log;
        const ABITMAP b = page.bitmap();
        // The last two values are width and height: the area runs to 514 and 374 and holds all the
        // drawn rules. The cells still come back in page coordinates, not relative to the area's
        // corner.
        const ARECT area{5, 5, Page::kWidth - 10, Page::kHeight - 10};
        return table_main(&b, &area, 100, out, &m_para);
    }
    lv::test::TempHome m_home;
    TABLE_C m_para{};
};

TEST_F(TableAnalysis, RuledGridsGiveTheirCellsAndSegments)
{
    struct Case
    {
        const char* name;
        std::function<void(Page&)> draw;
        int rows;
        int cols;
        int cells;
        int leftOfFirstCell;  // inner box of cell (0, 0)
    };
    const Case cases[] = {
        {"three_by_three", fullGrid, 3, 3, 9, kX[0] + 2},
        {"inner_rule_short_of_the_frame",
         [](Page& p) {
             for (int i = 0; i < 4; ++i) {
                 vRule(p, i);
             }
             hRule(p, 0);
             hRule(p, 3);
             // The rule runs from 45 to 445 and touches neither side of the frame, yet the table
             // must still have three full rows.
             hRule(p, 1, kX[0] + 25, kX[3] - 25);  // 25 pixels short at both ends
             hRule(p, 2);
         },
         3, 3, 9, kX[0] + 2},
        {"missing_left_border",
         [](Page& p) {
             for (int i = 0; i < 4; ++i) {
                 hRule(p, i);
             }
             // Starting at 1 leaves column 0 without a rule. The analysis supplies that border
             // itself, and the first cell then begins at 21 rather than 22, one pixel after the
             // border's position.
             for (int i = 1; i < 4; ++i) {
                 vRule(p, i);
             }
         },
         3, 3, 9, kX[0] + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        c.draw(page);
        ATABLE t;
        ASSERT_EQ(0, analyse(page, &t));
        EXPECT_EQ(c.rows, t.rowCount);
        EXPECT_EQ(c.cols, t.colCount);
        EXPECT_EQ(c.cells, cellCount(t));
        // Cell (0, 0) is expected at 22, 22 to 169, 119, the free area between the rules. With the
        // added border only its left edge differs.
        const ACELL* first = cellAt(t, 0, 0);
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(c.leftOfFirstCell, first->left);
        EXPECT_EQ(kY[0] + 2, first->top);
        EXPECT_EQ(kX[1] - 1, first->right);
        EXPECT_EQ(kY[1] - 1, first->bottom);
        const ACELL* last = cellAt(t, 2, 2);
        ASSERT_NE(nullptr, last);
        EXPECT_EQ(1, last->colspan);
        EXPECT_EQ(1, last->rowspan);
        EXPECT_EQ(kX[3] - 1, last->right);
        EXPECT_EQ(4, t.hsegCount);
        // The added border counts as a segment too: the last case draws three vertical rules and
        // still gives four.
        EXPECT_EQ(4, t.vsegCount);
        table_free(&t);
        // Freeing also resets the pointer, so the record holds no dangling rows.
        EXPECT_EQ(nullptr, t.rows);
    }
}

TEST_F(TableAnalysis, MergedCellsSpanAndTheFullGridFillsTheRest)
{
    Page page;
    for (int i = 0; i < 4; ++i) {
        hRule(page, i);
    }
    vRule(page, 0);
    vRule(page, 1, kY[1], kY[3] + 1);  // no rule between the first two cells of row 0
    vRule(page, 2, kY[0], kY[2] + 1);  // none between the last two cells of row 2
    vRule(page, 3);
    ATABLE t;
    ASSERT_EQ(0, analyse(page, &t));
    ASSERT_EQ(3, t.rowCount);
    ASSERT_EQ(3, t.colCount);
    // Nine positions less the two that are covered by spans.
    EXPECT_EQ(7, cellCount(t));
    const ACELL* wide = cellAt(t, 0, 0);
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(2, wide->colspan);
    EXPECT_EQ(1, wide->rowspan);
    // The box of the merged cell reaches to the rule at 320, past the place where the missing one
    // would stand.
    EXPECT_EQ(kX[2] - 1, wide->right);
    EXPECT_EQ(nullptr, cellAt(t, 0, 1));
    ASSERT_NE(nullptr, cellAt(t, 2, 1));
    EXPECT_EQ(2, cellAt(t, 2, 1)->colspan);

    ATABLE grid;
    // Builds the full grid in a second table and leaves t as it was, so both forms can be compared
    // below.
    ASSERT_EQ(0, table_convert2(&grid, &t));
    ASSERT_EQ(3, grid.rows[0].count);
    const ACELL& covered = grid.rows[0].cells[1];
    // A position covered by a span becomes a cell of its own with spans of 1 and an empty box,
    // while the spanning cell keeps its full width.
    EXPECT_EQ(1, covered.colspan);
    EXPECT_EQ(1, covered.rowspan);
    EXPECT_EQ(0, covered.left + covered.top + covered.right + covered.bottom);
    EXPECT_EQ(kX[2] - 1, grid.rows[0].cells[0].right);
    // The new table carries no ruled segments; those remain with the source.
    EXPECT_EQ(nullptr, grid.hsegs);

    // in place: the same grid replaces the rows, the ruled segments stay
    const int hsegs = t.hsegCount;
    // A copy rather than a pointer, so that the comparison after the conversion does not depend on
    // the array staying where it is.
    const ASEGMENT firstSegment = t.hsegs[0];
    ASSERT_EQ(0, table_convert(&t));
    ASSERT_EQ(grid.rowCount, t.rowCount);
    ASSERT_EQ(grid.colCount, t.colCount);
    for (int r = 0; r < grid.rowCount; ++r) {
        ASSERT_EQ(grid.rows[r].count, t.rows[r].count);
        for (int c = 0; c < grid.rows[r].count; ++c) {
            SCOPED_TRACE(r * 10 + c);
            const ACELL& a = grid.rows[r].cells[c];
            const ACELL& b = t.rows[r].cells[c];
            // Compares the whole records, so a difference in any field shows.
            EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
        }
    }
    EXPECT_EQ(hsegs, t.hsegCount);
    EXPECT_EQ(firstSegment.right, t.hsegs[0].right);
    EXPECT_EQ(-1, table_convert(nullptr));
    EXPECT_EQ(0, table_main2());
    // The two tables own separate rows, so each one is freed.
    table_free(&grid);
    table_free(&t);
}

TEST_F(TableAnalysis, AreasWithoutAGridAreNoTable)
{
    struct Case
    {
        const char* name;
        std::function<void(Page&)> draw;
    };
    const Case cases[] = {
        {"blank", [](Page&) {}},
        {"only_horizontal_rules",
         [](Page& p) {
             for (int i = 0; i < 4; ++i) {
                 hRule(p, i);
             }
         }},
        {"one_vertical_rule",
         [](Page& p) {
             for (int i = 0; i < 4; ++i) {
                 hRule(p, i);
             }
             vRule(p, 0);
             // Rows 20 to 50, 31 pixels: too short to count, so one vertical rule is left and no
             // column can be closed.
             vRule(p, 3, kY[0], kY[0] + 30);  // shorter than a rule
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        c.draw(page);
        ATABLE t;
        // A leftover value, so that the zero below proves the call clears the result even when it
        // finds no table.
        t.rowCount = 99;
        EXPECT_EQ(-2, analyse(page, &t));
        EXPECT_EQ(0, t.rowCount);
        EXPECT_EQ(nullptr, t.rows);
    }
}

TEST_F(TableAnalysis, LogSwitchWritesTheRectangleFilesAndMarksTheVirtualBorder)
{
    Page page;
    for (int i = 0; i < 4; ++i) {
        hRule(page, i);
    }
    for (int i = 1; i < 4; ++i) {
        vRule(page, i);
    }
    ATABLE t;
    ASSERT_EQ(0, analyse(page, &t, 1));
    table_free(&t);
    // Read after the table is freed: the flag lives in the parameters, not in the table.
    EXPECT_EQ(1, m_para.addedLeft);
    EXPECT_EQ(0, m_para.addedRight);
    // the added border as the info lines tell it
    const std::filesystem::path info = m_home.root() / "info.txt";
    std::FILE* f = std::fopen(info.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fprint_info(f, &m_para);
    // Closing writes out the buffered text, so it has to come before the file is read back.
    std::fclose(f);
    EXPECT_EQ("rule line added on the left\n", textOf(info));
    std::ifstream cells(lv::paths::logsDir() / "cell.rct");
    std::vector<std::string> lines;
    for (std::string l; std::getline(cells, l);) {
        lines.push_back(l);
    }
    ASSERT_EQ(9u, lines.size());
    // The inner box of cell (0, 0) as four fields of five characters. The left edge is 21 because
    // the border was added; the rest equals a fully ruled cell.
    EXPECT_EQ("   21   22  169  119", lines[0]);
    for (const char* name :
         {"keisen_y.rct", "keisen_t.rct", "kouten.rct", "setuzoku.rct", "sen_y.rct", "sen_t.rct"}) {
        EXPECT_TRUE(std::filesystem::exists(lv::paths::logsDir() / name)) << name;
    }
}

TEST_F(TableAnalysis, LogSwitchWritesTheAreaAsBmpAndTheTableAsHtmlUnderThePrefix)
{
    const std::filesystem::path folder = m_home.root() / "dbg";
    std::filesystem::create_directories(folder);
    struct Case
    {
        const char* name;
        std::string logPath;  // "" keeps the profile's default, which names no folder here
        int log;
        std::filesystem::path bmp;
        std::filesystem::path html;
    };
    const Case cases[] = {
        // the folder's text is the prefix, without a separator: the files lie beside it
        {"folder", folder.string(), 1, m_home.root() / "dbgv1.bmp", m_home.root() / "dbghtml.htm"},
        {"folder with separator", folder.string() + "/", 1, folder / "v1.bmp", folder / "html.htm"},
        {"default", "", 1, lv::paths::logsDir() / "v1.bmp", lv::paths::logsDir() / "html.htm"},
        {"log off", folder.string() + "/", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        // Emptied for each case, since the second one writes into this folder and the last one
        // expects to find nothing there.
        std::filesystem::create_directories(folder);
        Page page;
        mergedTopRow(page);
        (void)table_set_para(&m_para, nullptr);
        m_para.LOG = c.log;
        // The override has to come after the parameters are loaded, which sets LOGPATH to its
        // default.
        if (!c.logPath.empty()) {
            std::snprintf(m_para.LOGPATH, sizeof m_para.LOGPATH, "%s", c.logPath.c_str());
        }
        const ABITMAP b = page.bitmap();
        const ARECT area{5, 5, Page::kWidth - 10, Page::kHeight - 10};
        ATABLE t;
        ASSERT_EQ(0, table_main(&b, &area, 100, &t, &m_para));
        table_free(&t);
        if (c.log == 0) {
            EXPECT_TRUE(std::filesystem::is_empty(folder));
            continue;
        }

        // the area, 1 bit, bottom row first, black stored as 0 under a black-first palette
        const std::vector<unsigned char> bmp = bytesOf(c.bmp);
        // 62 bytes come before the pixels: 14 of file header, 40 of info header and a palette of
        // two entries with 4 bytes each.
        ASSERT_GE(bmp.size(), 62u);
        EXPECT_EQ('B', bmp[0]);
        // Offsets 18 and 22 hold width and height, offset 28 the bits per pixel.
        EXPECT_EQ(static_cast<std::uint32_t>(area.w), le32(bmp, 18));
        EXPECT_EQ(static_cast<std::uint32_t>(area.h), le32(bmp, 22));
        EXPECT_EQ(1, bmp[28]);
        // Rows are padded to whole 32-bit units: 510 pixels give 541 / 32 = 16 units, or 64 bytes.
        const std::uint32_t rowBytes = (static_cast<std::uint32_t>(area.w) + 31) / 32 * 4;
        ASSERT_EQ(62 + rowBytes * area.h, bmp.size());
        // Turns a page position into a bit of the file. For (20, 120) the column is 15 and the
        // file row 370 - 1 - 115 = 254, so byte 1 of that row is tested with mask 0x01.
        const auto black = [&](int x, int y) {
            const int fileRow = area.h - 1 - (y - area.y);
            const int col = x - area.x;
            return (bmp[62 + fileRow * rowBytes + col / 8] & (0x80 >> (col % 8))) == 0;
        };
        EXPECT_TRUE(black(kX[0], kY[1]));       // the left border
        EXPECT_TRUE(black(kX[2] + 40, kY[0]));  // the top rule
        EXPECT_FALSE(black(kX[0] + 40, kY[0] + 40));
        EXPECT_FALSE(black(kX[1], kY[0] + 40));  // the merged cell has no rule between

        // the table as found, then its full grid
        const std::string html = textOf(c.html);
        // A cell's label is its stored row and column, so the one after the span reads 0 2
        // although it stands second in its row.
        const std::string structure =
            "<table border>\n<caption>structure</caption>\n"
            "<th colspan=2>0 0</th><th>0 2</th>\n<tr>\n"
            "<th>1 0</th><th>1 1</th><th>1 2</th>\n<tr>\n"
            "</table>\n";
        const std::string grid =
            "<table border>\n<caption>grid</caption>\n"
            "<th>0 0</th><th>0 1</th><th>0 2</th>\n<tr>\n"
            "<th>1 0</th><th>1 1</th><th>1 2</th>\n<tr>\n"
            "</table>\n";
        EXPECT_EQ(structure + grid, html);
    }
}

TEST_F(TableAnalysis, OneBitDumpWritesTheRowsBottomUpPaddedToFourBytes)
{
    // 10 pixels wide: two bytes a row in memory (six with padding), four in the file
    std::vector<unsigned char> bits = {0xC0, 0x40, 0xEE, 0xEE, 0xEE, 0xEE,  //
                                       0x00, 0x80, 0xEE, 0xEE, 0xEE, 0xEE,  //
                                       0xFF, 0xC0, 0xEE, 0xEE, 0xEE, 0xEE};
    ABITMAP b;
    b.data = bits.data();
    b.size = static_cast<std::uint32_t>(bits.size());
    b.depth = 1;
    b.width = 10;
    b.height = 3;
    // The 0xEE bytes lie beyond the 10 pixels of each row. Any of them in the file would mean that
    // the memory row length had been used for output.
    b.bpl = 6;
    const std::filesystem::path file = m_home.root() / "dib.bmp";
    ASSERT_EQ(0, putDIB8(&b, file.c_str()));
    const std::vector<unsigned char> bmp = bytesOf(file);
    ASSERT_EQ(62u + 3 * 4, bmp.size());
    EXPECT_EQ(bmp.size(), le32(bmp, 2));
    // Offset 10 tells where the pixels start, directly after the palette.
    EXPECT_EQ(62u, le32(bmp, 10));
    EXPECT_EQ(10u, le32(bmp, 18));
    EXPECT_EQ(3u, le32(bmp, 22));
    EXPECT_EQ(1, bmp[28]);
    // The palette starts at 14 + 40 = 54, and its second entry at 58.
    EXPECT_EQ(0xFFu, bmp[54]);  // entry 0 white, entry 1 black: the bits go out as they are
    EXPECT_EQ(0u, bmp[58]);
    const std::vector<unsigned char> rows(bmp.begin() + 62, bmp.end());
    // The last row in memory comes first. Ten pixels take one byte and the top two bits of the
    // next; two zero bytes fill the row up to four.
    EXPECT_EQ((std::vector<unsigned char>{0xFF, 0xC0, 0, 0, 0x00, 0x80, 0, 0, 0xC0, 0x40, 0, 0}),
              rows);
    // The call accepts one bit per pixel and refuses other depths such as 8 with -1.
    b.depth = 8;
    EXPECT_EQ(-1, putDIB8(&b, (m_home.root() / "gray.bmp").c_str()));
    // Set back to 1 so that the next failure comes from the path, whose folder does not exist, and
    // not from the depth.
    b.depth = 1;
    EXPECT_EQ(-1, putDIB8(&b, (m_home.root() / "none" / "dib.bmp").c_str()));
}

}  // namespace
