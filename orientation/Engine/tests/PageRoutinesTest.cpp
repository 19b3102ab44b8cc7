// Smaller routines of the page engine: the lines a segmentation hands to blocks and table
// cells (with the 1,024-entry copy rule), the single-character block, frames of a scaled
// picture, user-character records, voiced half-width katakana, 4-bit debug rectangles, and
// a ruled table whose cells receive their lines through the page initialisation.
#include "lvdudoru/PageRoutines.h"

#include "EngineFixture.h"

#include "lvdudoru/BoxRoutines.h"
#include "lvdudoru/Dudoru.h"
#include "lvimg/abmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

using lv::dudorutest::Canvas;

// Segmentation blocks holding lines with the given sub-line counts.
struct SegBlocks
{
    explicit SegBlocks(const std::vector<std::vector<int>>& subLines)
    {
        for (const std::vector<int>& block : subLines) {
            std::vector<SEG_LINE> lines;
            for (const int sub : block) {
                const auto i = static_cast<std::uint16_t>(m_total++);
                lines.push_back({i, static_cast<std::uint16_t>(10 * i),
                                 static_cast<std::uint16_t>(i + 5),
                                 static_cast<std::uint16_t>(10 * i + 8), 9, 0,
                                 static_cast<std::uint16_t>(sub)});
            }
            m_lines.push_back(std::move(lines));
        }
        for (std::vector<SEG_LINE>& lines : m_lines) {
            SEG_BLOCK b{};
            b.lines = lines.data();
            b.lineCount = static_cast<std::uint16_t>(lines.size());
            blocks.push_back(b);
        }
    }
    std::vector<SEG_BLOCK> blocks;

private:
    std::vector<std::vector<SEG_LINE>> m_lines;
    int m_total = 0;
};

TEST(PageRoutines, SubLineCopiesComeOnlyWhileAllEntriesStayWithin1024)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<int>> subLines;  // per block, per line
        int entries;                             // what the lines would make with copies
        bool copies;
    };
    const Case cases[] = {
        {"one_block_at_1024", {{255, 255, 255, 255}}, 1024, true},
        {"one_block_at_1025", {{255, 255, 255, 255, 0}}, 1025, false},
        {"two_blocks_at_1024_together", {{255, 255}, {255, 255}}, 1024, true},
        {"two_blocks_at_1025_together", {{255, 255}, {255, 255, 0}}, 1025, false},
        {"no_sub_lines", {{0, 0, 0}}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegBlocks seg(c.subLines);
        int entries = 0;
        std::vector<int> subs;
        for (const SEG_BLOCK& b : seg.blocks) {
            entries += cnt_tline(&b);
            for (int i = 0; i < b.lineCount; ++i) {
                subs.push_back(b.lines[i].subLines);
            }
        }
        EXPECT_EQ(c.entries, entries);
        KTJLINE* lines = nullptr;
        std::uint16_t n = 0;
        std::uint16_t alloc = 0;
        ASSERT_EQ(0, linesOfSegmentation(seg.blocks.data(), static_cast<int>(seg.blocks.size()),
                                         &lines, &n, &alloc));
        ASSERT_EQ(c.copies ? c.entries : static_cast<int>(subs.size()), n);
        EXPECT_EQ(n, alloc);
        // every line of every block in order, each followed by its copies (or alone)
        int k = 0;
        for (std::size_t line = 0; line < subs.size(); ++line) {
            const int times = c.copies ? subs[line] + 1 : 1;
            for (int t = 0; t < times; ++t, ++k) {
                ASSERT_LT(k, n);
                EXPECT_EQ(t == 0 ? 0 : 1, lines[k].adjust_f);
                EXPECT_EQ(10 * line, lines[k].ymin);
                EXPECT_EQ(line + 5, lines[k].xmax);
            }
        }
        EXPECT_EQ(n, k);
        std::free(lines);
    }

    KTJLINE* none = reinterpret_cast<KTJLINE*>(&none);
    std::uint16_t n = 9;
    std::uint16_t alloc = 9;
    EXPECT_EQ(0, linesOfSegmentation(nullptr, 0, &none, &n, &alloc));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(0, n + alloc);
}

TEST(PageRoutines, SingleCharacterBlockCoversTheArea)
{
    const KTJAREA area{12, 30, 99, 140};
    KTJBLOCK b;
    ASSERT_EQ(0, seg_onechar(&area, &b));
    EXPECT_EQ(kBlockText, b.kind);
    EXPECT_EQ(1, b.id);
    ASSERT_EQ(1, b.e_num);
    const KTJLINE& l = b.line[0];
    ASSERT_EQ(1, l.e_num);
    for (const auto& [x1, y1, x2, y2] :
         {std::tuple{b.xmin, b.ymin, b.xmax, b.ymax}, std::tuple{l.xmin, l.ymin, l.xmax, l.ymax},
          std::tuple{l.moji[0].xmin, l.moji[0].ymin, l.moji[0].xmax, l.moji[0].ymax}}) {
        EXPECT_EQ(12, x1);
        EXPECT_EQ(30, y1);
        EXPECT_EQ(99, x2);
        EXPECT_EQ(140, y2);
    }
    seg_onechar_free(&b);  // the sanitizer reports the line or box left behind
    EXPECT_EQ(nullptr, b.line);
    EXPECT_EQ(0, b.e_num);
    seg_onechar_free(&b);
    EXPECT_EQ(-1, seg_onechar(nullptr, &b));
}

TEST(PageRoutines, FramesOfAScaledCopyComeBackOnThePage)
{
    const KTJAREA area{100, 200, 399, 499};
    struct Case
    {
        const char* name;
        int r;
        KTJMOJI frame;  // on the scaled copy, whose origin is (10, 20)
        KTJMOJI page;
    };
    const Case cases[] = {
        // below 150 dpi the copy is not scaled
        {"unscaled", 100, {0, 10, 20, 59, 79}, {0, 100, 200, 149, 259}},
        // at 200 dpi every length halves: 100 x 50 / 200 = 25
        {"scaled", 200, {0, 60, 70, 110, 120}, {0, 125, 225, 150, 250}},
        {"held_inside_the_area", 100, {0, 0, 0, 900, 900}, {0, 100, 200, 399, 499}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KTJMOJI f = c.frame;
        ASSERT_EQ(0, mojiwaku_rwrt(&f, 1, &area, 10, 20, c.r));
        EXPECT_EQ(c.page.xmin, f.xmin);
        EXPECT_EQ(c.page.ymin, f.ymin);
        EXPECT_EQ(c.page.xmax, f.xmax);
        EXPECT_EQ(c.page.ymax, f.ymax);
    }
    KTJMOJI f{};
    EXPECT_EQ(-1, mojiwaku_rwrt(&f, 1, &area, 0, 0, 0));
}

TEST(PageRoutines, UserCharacterRecordsAreAddedAndFoundByCode)
{
    std::vector<USERCD> table(3 + kUserCodeCount, USERCD{0, 0});
    table[0] = {0x20, 0x8140};  // records below the half-width letters stay in front
    table[1] = {0x41, 0x8260};
    table[2] = {0x61, 0x8281};
    EXPECT_EQ(-1, usercd_add(table.data(), 4, static_cast<int>(table.size())));  // one short
    EXPECT_EQ(0, table.back().code);                                             // nothing copied
    ASSERT_EQ(3 + kUserCodeCount, usercd_add(table.data(), 3, static_cast<int>(table.size())));
    const int n = static_cast<int>(table.size());
    struct Case
    {
        std::uint16_t code;
        int index;
        std::uint16_t sjis;
    };
    for (const Case c : {Case{0x20, 0, 0x8140}, Case{0x61, 2, 0x8281}, Case{0xA6, 3, 0x8392} /*ｦ*/,
                         Case{0xB1, 13, 0x8341} /*ｱ*/, Case{0xDD, 57, 0x8393} /*ﾝ*/,
                         Case{0xB0, -1, 0} /*ｰ is no letter*/, Case{0xDE, -1, 0}}) {
        SCOPED_TRACE(c.code);
        const int i = ktj_stgchk(c.code, table.data(), n);
        EXPECT_EQ(c.index, i);
        if (i >= 0) {
            EXPECT_EQ(c.sjis, table[static_cast<std::size_t>(i)].sjis);
        }
    }
    EXPECT_EQ(-1, ktj_stgchk(0x20, table.data(), 0));
}

TEST(PageRoutines, HalfWidthLetterWithItsVoicingMarkBecomesTheVoicedLetter)
{
    struct Case
    {
        std::uint8_t bytes[2];
        std::uint16_t sjis;
    };
    const Case cases[] = {
        {{0xB6, 0xDE}, 0x834B},  // ｶﾞ ガ
        {{0xC4, 0xDE}, 0x8368},  // ﾄﾞ ド
        {{0xB3, 0xDE}, 0x8394},  // ｳﾞ ヴ
        {{0xCA, 0xDF}, 0x8370},  // ﾊﾟ パ
        {{0xCE, 0xDE}, 0x837B},  // ﾎﾞ ボ
        {{0xB6, 0xDF}, 0},       // ｶﾟ is none
        {{0xB1, 0xDE}, 0},       // ｱﾞ is none
        {{0xDE, 0xB6}, 0},       // the mark before the letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes[0] * 256 + c.bytes[1]);
        EXPECT_EQ(c.sjis, tohopobo(c.bytes));
    }
}

TEST(PageRoutines, RectanglesOnAFourBitPicture)
{
    // 7 x 5 pixels, 4 bytes a row, every pixel colour 1
    std::vector<unsigned char> bits(20, 0x11);  // 4 bytes a row, 5 rows
    ABITMAP pic;
    pic.data = bits.data();
    pic.depth = 4;
    pic.width = 7;
    pic.height = 5;
    pic.bpl = 4;
    pic.size = 20;
    const auto at = [&](int x, int y) {
        const unsigned char b = bits[static_cast<std::size_t>(y) * 4 + x / 2];
        return (x % 2) == 0 ? b >> 4 : b & 0x0F;
    };
    const auto picture = [&]() {
        std::string s;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                s += "0123456789ABCDEF"[at(x, y)];
            }
            s += '\n';
        }
        return s;
    };
    ASSERT_EQ(0, putpixel(&pic, 1, 1, 4, 3, 9));
    EXPECT_EQ(
        "1111111\n"
        "1999911\n"
        "1911911\n"
        "1999911\n"
        "1111111\n",
        picture());
    ASSERT_EQ(0, xorpixel(&pic, 1, 1, 4, 3));  // 9 ^ 15 = 6
    EXPECT_EQ(
        "1111111\n"
        "1666611\n"
        "1611611\n"
        "1666611\n"
        "1111111\n",
        picture());
    ASSERT_EQ(0, paintpixel(&pic, 3, 2, 40, 40));  // clipped at the right and bottom
    EXPECT_EQ(
        "1111111\n"
        "1666611\n"
        "161E9EE\n"
        "16699EE\n"
        "111EEEE\n",
        picture());
    // an outline partly outside the picture draws only its sides inside it
    ASSERT_EQ(0, putpixel(&pic, -3, -3, 1, 1, 0));
    EXPECT_EQ(
        "1011111\n"
        "0066611\n",
        picture().substr(0, 16));
    pic.depth = 1;
    EXPECT_EQ(-1, putpixel(&pic, 0, 0, 1, 1, 3));
    EXPECT_EQ(-1, paintpixel(nullptr, 0, 0, 1, 1));
}

TEST(PageRoutines, SignedRectangleTurnAndPictureRecordCopy)
{
    ARECT2 r{3, 5, 20, 9};
    pv_rect_rot90(&r, 100);  // in a picture 100 high: (S - y2 - 1, x1, S - y1 - 1, x2)
    EXPECT_EQ(90, r.x1);
    EXPECT_EQ(3, r.y1);
    EXPECT_EQ(94, r.x2);
    EXPECT_EQ(20, r.y2);
    ARECT2 off{-4, -2, 6, 1};  // signed: a rectangle reaching past the picture stays exact
    pv_rect_rot90(&off, 10);
    EXPECT_EQ(8, off.x1);
    EXPECT_EQ(-4, off.y1);
    EXPECT_EQ(11, off.x2);
    EXPECT_EQ(6, off.y2);

    Canvas c(33, 7);
    const KTJBITMAP k = c.picture();
    ABITMAP a;
    bmpKTJtoA(&k, &a);
    EXPECT_EQ(k.data, a.data);
    EXPECT_EQ(33, a.width);
    EXPECT_EQ(7, a.height);
    EXPECT_EQ(k.bpl, a.bpl);
    EXPECT_EQ(1, a.depth);
    EXPECT_EQ(static_cast<std::uint32_t>(7 * k.bpl), a.size);
}

class PageTables : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(0, dudoru_init(0)); }
    void TearDown() override { (void)dudoru_end(nullptr); }
    lv::test::TempHome m_home;
};

// A ruled 2 x 2 table at 100 dpi (the layout parameters' own scale): cells 150 x 100,
// rules 2 thick; the top-left cell holds two lines of eight characters, the bottom-right
// one line of five.
struct TablePage
{
    static constexpr int kX[] = {20, 170, 320};
    static constexpr int kY[] = {20, 120, 220};
    TablePage() : canvas(360, 260, 100)
    {
        for (const int x : kX) {
            canvas.fill(x, kY[0], x + 1, kY[2] + 1);
        }
        for (const int y : kY) {
            canvas.fill(kX[0], y, kX[2] + 1, y + 1);
        }
        writeLine(32, 40, 8);
        writeLine(32, 70, 8);
        writeLine(182, 150, 5);
    }
    void writeLine(int x, int y, int characters)
    {
        for (int i = 0; i < characters; ++i) {
            canvas.fill(x + 14 * i, y, x + 14 * i + 9, y + 13);
        }
    }
    Canvas canvas;
};

TEST_F(PageTables, EveryCellReceivesTheLinesItsSegmentationFinds)
{
    TablePage page;
    KTJBITMAP pic = page.canvas.picture();
    KTJ_INF r{};
    r.linedir = 1;
    r.chardir = 1;
    r.chcategory = kAllCategories;
    r.layoutlvl = 1;  // the table blocks are kept
    r.rcgarea = {0, 0, 359, 259};
    KTJBITMAP q;
    ASSERT_EQ(0, ktj_pginit(&r, &pic, &q));
    const KTJBLOCK* table = nullptr;
    for (int b = 0; b < r.blockmng.e_num; ++b) {
        if (r.blockmng.block[b].kind == kBlockTable) {
            table = &r.blockmng.block[b];
        }
    }
    ASSERT_NE(nullptr, table);
    ASSERT_NE(nullptr, table->table);
    ASSERT_EQ(2, table->table->rows);
    ASSERT_EQ(2, table->table->cols);
    const KTJCELL* cells = table->table->cell;
    const int expected[4] = {2, 0, 0, 1};  // lines per cell, row by row
    const int characters[4] = {8, 0, 0, 5};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, cells[i].empty);
        ASSERT_EQ(expected[i], cells[i].e_num);
        for (int l = 0; l < cells[i].e_num; ++l) {
            EXPECT_EQ(characters[i], cells[i].line[l].e_num);
        }
    }
    EXPECT_EQ(40, cells[0].line[0].ymin);
    EXPECT_EQ(70, cells[0].line[1].ymin);
    EXPECT_EQ(182, cells[3].line[0].xmin);
    EXPECT_EQ(0, ktj_pgfree(&r));

    // the line finder lists the cells' lines with the rest
    KTJBLOCK lines;
    ASSERT_EQ(0, get_mojilines(&pic, 0, 0, 360, 260, 1, &lines));
    EXPECT_EQ(3, lines.e_num);
    free_mojilines(&lines);
}

TEST_F(PageTables, BusinessCardRequestReleasesItsBlocksThroughTheCardRelease)
{
    // a card page's blocks as they would stand at page end: the sanitizer reports anything
    // left behind
    for (const std::uint8_t country : {kCountryJapanese, kCountryLatin}) {
        SCOPED_TRACE(static_cast<int>(country));
        KTJ_INF r{};
        r.namecardf = 1;
        r.country = country;
        KTJBLOCK b;
        ASSERT_EQ(0, seg_onechar(&r.rcgarea, &b));
        auto* blocks = static_cast<KTJBLOCK*>(std::calloc(2, sizeof(KTJBLOCK)));
        ASSERT_NE(nullptr, blocks);
        blocks[0] = b;
        r.blockmng.block = blocks;
        r.blockmng.e_num = 1;
        r.blockmng.a_num = 2;
        EXPECT_EQ(0, ktj_pgfree(&r));
        EXPECT_EQ(nullptr, r.blockmng.block);
        EXPECT_EQ(0, r.blockmng.e_num);
        EXPECT_EQ(0, r.blockmng.a_num);
    }
}

}  // namespace
