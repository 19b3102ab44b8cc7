// Text-line direction: horizontal and vertical text pages, blank pages, the box selection,
// the stretch counting and resolutions too low to judge.
#include "lvimg/LineDirection.h"

#include "lvimgtest/SyntheticPage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

int direction(const lv::imgtest::PageSpec& spec)
{
    lv::imgtest::MonoPage p = lv::imgtest::makeMonoPage(spec);
    ABITMAP r;
    r.data = p.bits.data();
    r.size = static_cast<std::uint32_t>(p.bits.size());
    r.depth = 1;
    r.width = p.width;
    r.height = p.height;
    r.bpl = p.bpl;
    const ARECT whole{0, 0, p.width, p.height};
    return mojiretu_no_muki(&r, &whole, spec.dpi);
}

TEST(LineDirection, HorizontalVerticalAndBlankPages)
{
    struct Case
    {
        const char* name;
        int dpi;
        bool vertical;
        bool blank;
        int expected;
    };
    const Case cases[] = {
        {"horizontal, 300 dpi", 300, false, false, 1}, {"vertical, 300 dpi", 300, true, false, 2},
        {"horizontal, 400 dpi", 400, false, false, 1}, {"vertical, 200 dpi", 200, true, false, 2},
        {"blank page", 300, false, true, 3},
    };
    for (const Case& c : cases) {
        lv::imgtest::PageSpec s;
        s.dpi = c.dpi;
        s.width = c.dpi * 8;
        s.height = c.dpi * 10;
        s.vertical = c.vertical;
        s.seed = 3;
        if (c.blank) s.margin = s.height;  // no room for a line
        EXPECT_EQ(c.expected, direction(s)) << c.name;
    }
}

TEST(LineDirection, ResolutionsTooLowForACharacterSizeFail)
{
    lv::imgtest::PageSpec s;
    s.width = 200;
    s.height = 200;
    s.dpi = 3;
    s.glyphSize = 8;
    s.margin = 10;
    EXPECT_EQ(-1, direction(s));
    EXPECT_EQ(-1, mojiretu_no_muki(nullptr, nullptr, 300));
}

KRECT box(int x1, int y1, int x2, int y2, int label)
{
    return KRECT{static_cast<std::uint16_t>(x1),
                 static_cast<std::uint16_t>(y1),
                 static_cast<std::uint16_t>(x2),
                 static_cast<std::uint16_t>(y2),
                 label,
                 {}};
}

TEST(LineDirection, SelectionKeepsCharacterSizedOutermostBoxes)
{
    // cs = 90 at 300 dpi: big side limit 117, any side at most 270
    std::vector<KRECT> r = {
        box(0, 0, 0, 0, 0),
        box(10, 10, 39, 39, 1),    // 30 x 30 character: kept
        box(0, 100, 299, 101, 2),  // rule as wide as a window (300 > 270): dropped
        box(50, 50, 199, 199, 3),  // 150 x 150: both sides above 117: dropped
        box(300, 0, 399, 50, 4),   // encloses the next one: kept
        box(310, 10, 320, 20, 5),  // inside entry 4: dropped
        box(500, 0, 520, 20, 6),   // two equal boxes: the first stays
        box(500, 0, 520, 20, 7),
        box(600, 0, 700, 90, 8),    // kept; its inner box lies far from its top-left corner
        box(680, 70, 695, 85, 9),   // dropped
        box(800, 40, 820, 60, 10),  // inside the next one, which is inside the one after:
        box(790, 30, 830, 70, 11),  // both dropped, however they come in turn
        box(780, 0, 880, 90, 12),
    };
    sentaku(r.data(), 12, 90);
    const int kept[13] = {0, 1, 0, 0, 4, 0, 6, 0, 8, 0, 0, 0, 12};
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(kept[i], r[static_cast<std::size_t>(i)].label) << i;

    // profiles of the kept boxes
    std::vector<unsigned short> cols(600, 0);
    std::vector<unsigned short> rows(200, 0);
    xr_hist(cols.data(), r.data(), 7);
    yr_hist(rows.data(), r.data(), 7);
    EXPECT_EQ(30, cols[10]);
    EXPECT_EQ(51, cols[300]);
    EXPECT_EQ(0, cols[310 - 200]);
    EXPECT_EQ(30 + 100 + 21, rows[15]);
    EXPECT_EQ(100, rows[45]);
}

TEST(LineDirection, StretchesWithAnEmptyColumnOrRowVote)
{
    // window 200 wide, L = 120: two column stretches (120 and 80), one row stretch
    std::vector<unsigned short> cols(200, 1);
    std::vector<unsigned short> rows(100, 1);
    const ARECT win{0, 0, 200, 100};
    EXPECT_EQ(0, yoko_or_tate(cols.data(), rows.data(), win, 60));
    rows[50] = 0;  // an empty row: a gap between horizontal lines
    EXPECT_EQ(1, yoko_or_tate(cols.data(), rows.data(), win, 60));
    cols[10] = 0;
    cols[150] = 0;  // one empty column in each stretch
    EXPECT_EQ(2, yoko_or_tate(cols.data(), rows.data(), win, 60));
    cols[150] = 1;
    EXPECT_EQ(0, yoko_or_tate(cols.data(), rows.data(), win, 60));
}

}  // namespace
