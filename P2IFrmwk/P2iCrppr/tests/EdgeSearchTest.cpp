// Edge point search on generated reduced pages: streak judgement, scan rows, refinement.
#include "lvcrop/EdgeSearch.h"

#include "CropTestUtil.h"

#include "lvcrop/CropGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

using lv::croptest::CropFixture;
using lv::croptest::fillAll;
using lv::croptest::fillPixel;
using lv::croptest::OwnedImage;
using lv::croptest::paintDocument;

constexpr std::uint8_t kBackground = 40;
constexpr std::uint8_t kPaper = 220;

// A 75-dpi reduced page with an upright document from column 60 to 240, rows 50 to 350.
OwnedImage page(int depth, bool streak)
{
    OwnedImage o(300, 400, depth, 75);
    fillAll(o, kBackground);
    paintDocument(o, 60, 50, 240, 350, 0.0, kPaper);
    if (streak) {
        // a bright streak of the scanner left of the document, from row 5 down
        for (int y = 5; y < 400; ++y) {
            fillPixel(o, 20, y, 200);
            fillPixel(o, 21, y, 200);
        }
    }
    return o;
}

std::vector<std::uint8_t> reference(const OwnedImage& o)
{
    std::vector<std::uint8_t> ref(static_cast<std::size_t>(o.img.width) * 3);
    MakeStdData(&o.img, ref.data());
    return ref;
}

using EdgeSearch = CropFixture;

TEST_F(EdgeSearch, StreakIsRejectedWithStreakJudgementAndTakenWithout)
{
    for (int depth : {8, 32}) {
        for (std::uint8_t judge : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " judge " << int(judge));
            OwnedImage o = page(depth, true);
            const std::vector<std::uint8_t> ref = reference(o);
            CropContext ctx;
            ctx.bTatesujiJudge = judge;
            EdgeList h;
            ASSERT_EQ(0, GetEdgeH1(&o.img, ref.data(), false, &h, ctx));
            int onDocument = 0;
            for (const _POINTP& p : h) {
                if (p.nSide != kSideLeft || p.y < 55 || p.y > 345) {
                    continue;
                }
                ++onDocument;
                if (judge) {
                    EXPECT_NEAR(59, p.x, 2) << "row " << p.y;
                } else {
                    EXPECT_NEAR(19, p.x, 2) << "row " << p.y;
                }
            }
            EXPECT_GT(onDocument, 30);
        }
    }
}

TEST_F(EdgeSearch, SidesTopAndBottomOfAPlainPage)
{
    OwnedImage o = page(8, false);
    const std::vector<std::uint8_t> ref = reference(o);
    const CropContext ctx;
    EdgeList h;
    EdgeList v;
    ASSERT_EQ(0, GetEdgeH1(&o.img, ref.data(), true, &h, ctx));
    ASSERT_EQ(0, GetEdgeV1(&o.img, ref.data(), true, &v, ctx));
    // wide search at 75 dpi: rows trunc(4 k 75 / 25.4) = 11, 23, 35, ...; the first rows
    // with the document are 59, 70, ...
    std::set<int> rows;
    for (const _POINTP& p : h) {
        rows.insert(p.y);
        EXPECT_NEAR(p.nSide == kSideLeft ? 59 : 240, p.x, 2);
    }
    EXPECT_EQ(59, *rows.begin());
    EXPECT_TRUE(rows.count(70) == 1 && rows.count(342) == 1);
    int tops = 0;
    for (const _POINTP& p : v) {
        tops += p.nSide == kSideTop ? 1 : 0;
        EXPECT_NEAR(p.nSide == kSideTop ? 49 : 350, p.y, 2);
    }
    EXPECT_EQ(tops * 2, static_cast<int>(v.size()));
}

TEST_F(EdgeSearch, RefinementPlacesPointsOnTheEdgeAndErasesBottomsWithoutBrightening)
{
    struct Case
    {
        const char* name;
        std::uint8_t background;
        std::uint8_t paper;
        bool erase;
        bool bottomsKept;
    };
    const Case cases[] = {
        {"dark_paper_on_bright_background", 220, 40, true, true},
        {"bright_paper_erased", 40, 220, true, false},
        {"bright_paper_kept_without_erase", 40, 220, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedImage o(300, 400, 8, 75);
        fillAll(o, c.background);
        paintDocument(o, 60, 50, 240, 350, 0.0, c.paper);
        // where the first search puts them, a pixel or two outside the document
        EdgeList h = {{57, 100, kSideLeft, 0}, {242, 100, kSideRight, 0}};
        EdgeList v = {{100, 48, kSideTop, 0}, {100, 352, kSideBottom, 0}};
        CropContext ctx;
        ASSERT_EQ(0, GetEdgeH2(&o.img, &h, false));
        ASSERT_EQ(0, GetEdgeV2(&o.img, &v, c.erase, ctx));
        EXPECT_NEAR(60, h[0].x, 1);
        EXPECT_NEAR(240, h[1].x, 1);
        EXPECT_NEAR(50, v[0].y, 1);
        ASSERT_EQ(c.bottomsKept ? 2u : 1u, v.size());
        if (c.bottomsKept) {
            EXPECT_NEAR(350, v[1].y, 2);
        }
    }
}

TEST_F(EdgeSearch, APointWhoseWindowHoldsNoEdgeIsDroppedNotPlacedBesideIt)
{
    // a flat backing has no gradient peak at all; a grained one has peaks of a level or two
    for (const bool grained : {false, true}) {
        SCOPED_TRACE(grained ? "grained backing" : "flat backing");
        OwnedImage o(300, 400, 8, 75);
        fillAll(o, 40);
        if (grained) {
            for (int y = 0; y < 400; ++y) {
                for (int x = 0; x < 300; ++x) {
                    fillPixel(o, x, y, static_cast<std::uint8_t>(40 + (x * 7 + y * 3) % 3));
                }
            }
        }
        paintDocument(o, 60, 50, 240, 350, 0.0, 220);
        // stray points on a row above the sheet and on columns beside it (one a single
        // transition taken at the bottom corner): only backing in their windows
        EdgeList h = {{57, 20, kSideLeft, 0}, {57, 100, kSideLeft, 0}, {242, 20, kSideRight, 0}};
        EdgeList v = {{20, 48, kSideTop, 0}, {100, 48, kSideTop, 0}, {244, 348, kSideTop, 0}};
        CropContext ctx;
        ASSERT_EQ(0, GetEdgeH2(&o.img, &h, false));
        ASSERT_EQ(0, GetEdgeV2(&o.img, &v, false, ctx));
        ASSERT_EQ(1u, h.size());
        EXPECT_NEAR(60, h[0].x, 1);
        EXPECT_EQ(100, h[0].y);
        ASSERT_EQ(1u, v.size());
        EXPECT_NEAR(50, v[0].y, 1);
        EXPECT_EQ(100, v[0].x);
    }
}

// Distance of a pixel from the outline of the document paintDocument draws.
double fromOutline(double x, double y, double left, double top, double right, double bottom,
                   double degrees)
{
    const double cx = (left + right) / 2;
    const double cy = (top + bottom) / 2;
    const double a = degrees * 3.14159265358979 / 180;
    const double ux = cx + (x - cx) * std::cos(a) - (y - cy) * std::sin(a);
    const double uy = cy + (x - cx) * std::sin(a) + (y - cy) * std::cos(a);
    const double ox = std::max({left - ux, 0.0, ux - right});
    const double oy = std::max({top - uy, 0.0, uy - bottom});
    if (ox > 0 || oy > 0) {
        return std::hypot(ox, oy);
    }
    return std::min({ux - left, right - ux, uy - top, bottom - uy});
}

TEST_F(EdgeSearch, AScanLineThatOnlyGrazesACornerOfTheSheetGivesOnePointOnTheOutline)
{
    // turned sheets on which one scan line of the 2 mm search meets only the ramp of a side
    // near a corner: its first and last transitions lie a few pixels apart. The line gives
    // one point, on the ramp it met, and no second point for a side it is not on.
    struct Case
    {
        const char* name;
        double left;  // of the upright sheet, 180 pixels wide and 300 high from row 50
        double degrees;
        bool column;  // the grazing line is a column (top and bottom points), else a row
        int line;
    };
    const Case cases[] = {
        {"column_at_the_bottom_right_corner", 62, 1.55, true, 248},
        {"column_at_the_top_left_corner", 60, 1.95, true, 53},
        {"row_at_the_top_left_corner", 60, -0.65, false, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedImage o(300, 400, 8, 75);
        fillAll(o, kBackground);
        paintDocument(o, c.left, 50, c.left + 180, 350, c.degrees, kPaper);
        const std::vector<std::uint8_t> ref = reference(o);
        const CropContext ctx;
        EdgeList h;
        EdgeList v;
        ASSERT_EQ(0, GetEdgeH1(&o.img, ref.data(), false, &h, ctx));
        ASSERT_EQ(0, GetEdgeV1(&o.img, ref.data(), false, &v, ctx));
        EXPECT_GT(h.size(), 80u);
        EXPECT_GT(v.size(), 50u);
        int onLine = 0;
        for (const _POINTP& p : c.column ? v : h) {
            if ((c.column ? p.x : p.y) != c.line) {
                continue;
            }
            ++onLine;
            EXPECT_EQ(c.column ? kSideTop : kSideLeft, p.nSide);
            // the 5 x 5 means spread the ramp over a few pixels
            EXPECT_LE(fromOutline(p.x, p.y, c.left, 50, c.left + 180, 350, c.degrees), 3.0)
                << "a point at " << p.x << ", " << p.y;
        }
        EXPECT_LE(onLine, 1);
    }
}

TEST_F(EdgeSearch, YokoSujiNeedsASteeperSlopeNearTheTop)
{
    // column means with a transition 2 mm below the top (row 5 at 75 dpi)
    OwnedImage o(10, 60, 8, 75);
    for (int slope : {8, 11}) {
        for (std::uint8_t yoko : {0, 1}) {
            std::vector<std::uint8_t> m(60, 100);
            m[4] = 100;
            m[5] = 100 + slope / 2 + 4;  // beyond the reference by more than 6
            m[6] = static_cast<std::uint8_t>(100 + slope);
            for (int y = 7; y < 60; ++y) {
                m[y] = m[6];
            }
            CropContext ctx;
            ctx.bYokoSuji = yoko;
            std::vector<int> hits;
            GetEdgeVSub(&o.img, m.data(), 100, hits, ctx);
            const bool taken = !hits.empty() && hits[0] == 5;
            EXPECT_EQ(yoko == 0 || slope > 10, taken) << "slope " << slope << " yoko " << int(yoko);
        }
    }
}

TEST(EdgePeaks, ForwardTakesTheStrongestAndBackwardNeedsABrightening)
{
    // forward: equal magnitudes, the later position wins
    const std::int32_t fwd[9] = {0, 0, 0, 30, 0, -30, 0, 0, 0};
    int pos = 0;
    EXPECT_EQ(1, GetEdgeFwd(fwd, 9, false, false, &pos));
    EXPECT_EQ(5, pos);
    const std::int32_t flat[9] = {};
    EXPECT_EQ(1, GetEdgeFwd(flat, 9, false, false, &pos));
    EXPECT_EQ(-1, pos);

    // backward, bottom point: the first brightening from the end, then the next maximum
    CropContext ctx;
    ctx.n1500um = 4;
    const std::int32_t bck[10] = {0, 0, 10, 0, 50, 0, -40, 0, 0, 0};
    EXPECT_EQ(1, GetEdgeBck(bck, 10, false, false, &pos, ctx));
    EXPECT_EQ(4, pos);
    const std::int32_t noMax[10] = {0, 0, -40, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(1, GetEdgeBck(noMax, 10, false, false, &pos, ctx));
    EXPECT_EQ(2 - 4, pos);  // no maximum below it: 1.5 mm before the brightening
    const std::int32_t darkening[10] = {0, 0, 0, 0, 60, 0, -20, 0, 0, 0};
    EXPECT_EQ(0, GetEdgeBck(darkening, 10, false, false, &pos, ctx));
    EXPECT_EQ(1, GetEdgeBck(darkening, 10, false, true, &pos, ctx));
    EXPECT_EQ(4, pos);
}

}  // namespace
