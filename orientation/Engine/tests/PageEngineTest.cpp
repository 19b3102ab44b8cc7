// Page initialisation and the geometry routines: lines of a rendered page, the turn into
// reading orientation, character boxes of a line, merging and the reading-order sort.
#include "EngineFixture.h"

#include "lvdudoru/BoxRoutines.h"
#include "lvdudoru/Dudoru.h"
#include "lvimg/abmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using lv::dudorutest::Canvas;

KTJMOJI box(int x1, int y1, int x2, int y2)
{
    KTJMOJI b;
    b.xmin = static_cast<std::uint16_t>(x1);
    b.ymin = static_cast<std::uint16_t>(y1);
    b.xmax = static_cast<std::uint16_t>(x2);
    b.ymax = static_cast<std::uint16_t>(y2);
    return b;
}

class PageEngine : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(0, dudoru_init(0)); }
    void TearDown() override { (void)dudoru_end(nullptr); }
    lv::test::TempHome m_home;
};

TEST_F(PageEngine, LineFinderReturnsEveryTextLineOfARenderedPage)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.lines = lv::dudorutest::englishLines(16);
    lv::orienttest::MonoPage page = lv::orienttest::toMono(lv::orienttest::renderTextPage(spec));
    KTJBITMAP pic;
    pic.width = static_cast<std::uint16_t>(page.width);
    pic.height = static_cast<std::uint16_t>(page.height);
    pic.bpl = static_cast<std::uint16_t>(page.bpl);
    pic.data = page.bits.data();
    pic.h_dpi = pic.v_dpi = 300;
    pic.depth = 1;
    KTJBLOCK lines;
    ASSERT_EQ(0, get_mojilines(&pic, 0, 0, page.width, page.height, 1, &lines));
    ASSERT_EQ(16, lines.e_num);
    EXPECT_EQ(24, lines.a_num);
    const int pitch = static_cast<int>(1.5 * 46);  // 11 points at 300 dpi, 1.5 lines apart
    for (int i = 0; i < lines.e_num; ++i) {
        const KTJLINE& l = lines.line[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(1, l.linedir);
        EXPECT_NEAR(300, l.xmin, 6);               // the left margin
        EXPECT_NEAR(300 + i * pitch, l.ymin, 16);  // ascenders of line i
        EXPECT_GT(l.xmax - l.xmin, 1200);
        EXPECT_LT(l.ymax - l.ymin, 70);
    }
    free_mojilines(&lines);
    EXPECT_EQ(nullptr, lines.line);
}

TEST_F(PageEngine, CharacterDirectionTurnsThePictureAndEveryRectangle)
{
    Canvas c(200, 100);
    c.fill(10, 20, 59, 39);  // one wide line of four boxes
    c.fill(70, 20, 89, 39);
    c.fill(100, 20, 119, 39);
    c.fill(130, 25, 149, 39);
    KTJBITMAP pic = c.picture();
    struct Case
    {
        int chardir;
        int o_dir;
        int linedir;
        bool turned;  // the engine made a turned picture
    };
    for (const Case k :
         {Case{1, 1, 1, false}, Case{3, 3, 1, true}, Case{2, 2, 2, true}, Case{4, 4, 2, true}}) {
        SCOPED_TRACE(k.chardir);
        KTJ_INF r{};
        r.linedir = 1;
        r.chardir = static_cast<std::uint8_t>(k.chardir);
        r.chcategory = kAllCategories;
        r.rcgarea = {0, 0, 199, 99};
        KTJBITMAP q;
        ASSERT_EQ(0, ktj_pginit(&r, &pic, &q));
        EXPECT_EQ(k.o_dir, r.o_dir);
        EXPECT_EQ(k.linedir, r.linedir);
        EXPECT_EQ(1, r.chardir);
        EXPECT_EQ(k.turned, q.hDATA != nullptr);
        ASSERT_EQ(1, r.blockmng.e_num);
        const KTJLINE& l = r.blockmng.block[0].line[0];
        ASSERT_EQ(4, l.e_num);
        if (k.chardir == 3) {
            // turned half round: the boxes read from the other end, the line inside out
            EXPECT_EQ(200 - 149 - 1, l.moji[0].xmin);
            EXPECT_EQ(100 - 39 - 1, l.ymin);
            EXPECT_EQ(200 - 10 - 1, l.xmax);
        }
        if (k.turned) {
            EXPECT_EQ(k.chardir == 3 ? 200 : 100, q.width);
        }
        abmp_dispose(q.hDATA);
        EXPECT_EQ(0, ktj_pgfree(&r));
        EXPECT_EQ(nullptr, r.blockmng.block);
    }
}

TEST_F(PageEngine, CharacterBoxesOfALine)
{
    KTJLINE line;
    line.xmin = 0;
    line.ymin = 0;
    line.xmax = 99;
    line.ymax = 19;
    struct Case
    {
        const char* name;
        std::vector<KTJMOJI> boxes;
        int faint;
        int condition;
        int expected;  // character boxes of the line
    };
    const std::vector<KTJMOJI> touching = {box(10, 5, 14, 15), box(15, 5, 19, 15),
                                           box(20, 5, 24, 15)};
    const std::vector<KTJMOJI> apart = {box(10, 5, 14, 15), box(16, 5, 20, 15), box(22, 5, 26, 15)};
    const Case cases[] = {
        {"three touching boxes stay three", touching, 0, 0, 3},
        {"faint print joins touching boxes", touching, 1, 0, 1},
        {"picture condition 1 joins them too", touching, 0, 1, 1},
        {"one empty column keeps them apart", apart, 1, 0, 3},
        {"only dust leaves the line as one box", {box(5, 5, 6, 6), box(40, 2, 41, 3)}, 0, 0, 1},
        {"no box at all: the line itself", {}, 0, 0, 1},
        {"overlapping columns merge", {box(10, 2, 20, 8), box(15, 10, 25, 18)}, 0, 0, 1},
        {"a box mostly outside the line is not its own", {box(10, 15, 20, 40)}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KTJLINE l = line;
        ASSERT_EQ(0, linechar(&l, 1, c.boxes.data(), static_cast<int>(c.boxes.size()), c.faint, 0,
                              c.condition, 300));
        EXPECT_EQ(c.expected, l.e_num);
        if (c.boxes.size() == 2 && c.boxes[0].xmax == 6) {
            EXPECT_EQ(99, l.moji[0].xmax);  // the line's own rectangle
        }
        std::free(l.moji);
    }
}

TEST_F(PageEngine, ReadingOrderSortsRowsAcrossColumnsAndToleratesCycles)
{
    // two columns of three lines: row by row, left before right
    std::vector<KTJLINE> lines;
    const auto add = [&lines](int x1, int y1, int x2, int y2) {
        KTJLINE l;
        l.xmin = static_cast<std::uint16_t>(x1);
        l.ymin = static_cast<std::uint16_t>(y1);
        l.xmax = static_cast<std::uint16_t>(x2);
        l.ymax = static_cast<std::uint16_t>(y2);
        lines.push_back(l);
    };
    add(600, 200, 900, 220);
    add(100, 100, 400, 120);
    add(600, 100, 900, 120);
    add(100, 200, 400, 220);
    ktjln_sort(lines.data(), 4, 0);
    EXPECT_EQ(100, lines[0].xmin);
    EXPECT_EQ(100, lines[0].ymin);
    EXPECT_EQ(600, lines[1].xmin);
    EXPECT_EQ(100, lines[1].ymin);
    EXPECT_EQ(200, lines[2].ymin);
    EXPECT_EQ(100, lines[2].xmin);

    // a: left, high; b: right, low; c: bridges b's rows only. a<b by top (no bridge for the
    // pair), b<c by left... the comparison is not transitive, and the sort must still end
    // with each line once
    std::vector<KTJLINE> cyc;
    lines.clear();
    add(0, 0, 10, 10);
    add(50, 30, 60, 40);
    add(20, 35, 70, 38);
    add(5, 45, 8, 60);
    cyc = lines;
    ktjln_sort(cyc.data(), static_cast<int>(cyc.size()), 0);
    for (const KTJLINE& l : lines) {
        EXPECT_EQ(1, std::count_if(cyc.begin(), cyc.end(), [&l](const KTJLINE& m) {
                      return m.xmin == l.xmin && m.ymin == l.ymin;
                  }));
    }
    std::vector<KTJLINE> again = lines;
    ktjln_sort(again.data(), static_cast<int>(again.size()), 0);
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(cyc[i].xmin, again[i].xmin);
    }
    // a nonzero second argument keeps the order
    std::vector<KTJLINE> kept = lines;
    ktjln_sort(kept.data(), static_cast<int>(kept.size()), 1);
    EXPECT_EQ(lines[1].xmin, kept[1].xmin);
}

TEST_F(PageEngine, MergingAndRemovalRoutines)
{
    {
        // union at most limit / 100: 30 x 30 stays apart at 2,500, joins at 3,000
        KTJMOJI b[] = {box(0, 0, 19, 19), box(10, 10, 29, 29)};
        EXPECT_EQ(2, reduce_box_with_max(b, 2, 2500));
        EXPECT_EQ(1, reduce_box_with_max(b, 2, 3000));
        EXPECT_EQ(29, b[0].xmax);
    }
    {
        // near merge of small boxes only (r = 300: below 100, at least 37 pixels)
        KTJMOJI b[] = {box(0, 0, 39, 39), box(42, 0, 81, 39), box(86, 0, 285, 39)};
        EXPECT_EQ(2, reduce_near_near(b, 3, 300));
        EXPECT_EQ(0, b[0].xmin);
        EXPECT_EQ(81, b[0].xmax);
    }
    {
        KTJMOJI b[] = {box(0, 0, 99, 9), box(0, 0, 19, 19), box(0, 0, 9, 99)};
        EXPECT_EQ(1, remove_vp(b, 3, 10, 10));  // long and thin, beyond 5 x the reference
        EXPECT_EQ(19, b[0].xmax);
    }
    {
        dudoru_state().DUSTSQ = 5;
        KTJMOJI b[] = {box(0, 0, 4, 0), box(0, 0, 5, 0), box(0, 0, 1, 1)};
        EXPECT_EQ(1, ktjremove_dust_sq(b, 3));  // 5 pixels and fewer are dust
        EXPECT_EQ(5, b[0].xmax);
    }
}

TEST_F(PageEngine, RectangleTurnsComeBackWhereTheyStarted)
{
    const KTJMOJI start = box(3, 5, 20, 9);
    KTJMOJI b = start;
    mrect_rot270(&b, 100);  // in a picture 100 wide
    EXPECT_EQ(5, b.xmin);
    EXPECT_EQ(100 - 20 - 1, b.ymin);
    mrect_rot90(&b, 100);  // the turned picture is 100 high
    EXPECT_EQ(start.xmin, b.xmin);
    EXPECT_EQ(start.ymin, b.ymin);
    EXPECT_EQ(start.xmax, b.xmax);
    EXPECT_EQ(start.ymax, b.ymax);
}

}  // namespace
