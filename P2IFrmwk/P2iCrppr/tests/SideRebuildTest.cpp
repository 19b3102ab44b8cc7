// Completion and correction of the detected sides: the missing top side from the sheet
// sensor, the top side that is not believable, the missing side in page pixels, side lines
// that stop short of the bottom edge, and the outline check against the second edge set.
#include "lvcrop/SideRebuild.h"

#include "CropTestUtil.h"

#include "lvcrop/CropGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using lv::croptest::CropFixture;
using lv::croptest::OwnedImage;

// A 100-dpi page: the sensor point 101.6 mm across (x = 400) and 6.35 mm down (row 25).
constexpr double kSensorX = 101.6;
constexpr double kSensorY = 6.35;

_STRTLINE verticalAt(double x)
{
    _STRTLINE l;
    l.isVertical = 1;
    l.xVertical = x;
    return l;
}

// The shallow line through (x, row) with slope a in the upward frame.
_STRTLINE shallow(double a, double x, double row)
{
    _STRTLINE l;
    l.a = a;
    l.b = -row - a * x;
    return l;
}

double rowAt(const _STRTLINE& l, double x) { return -(l.a * x + l.b); }

_P2IGDPINFO sensorInfo()
{
    _P2IGDPINFO info;
    info.sensorPosX = kSensorX;
    info.sensorPosY = kSensorY;
    return info;
}

// Edge points along the sides of the rectangle [left, right] x [top, bottom], every 10 px.
void sidePoints(int left, int right, int top, int bottom, EdgeList* h, EdgeList* v)
{
    for (int y = top + 20; y < bottom - 20; y += 10) {
        h->push_back({left, y, kSideLeft, 0});
        h->push_back({right, y, kSideRight, 0});
    }
    for (int x = left + 5; x < right - 5; x += 10) {
        v->push_back({x, top, kSideTop, 0});
        v->push_back({x, bottom, kSideBottom, 0});
    }
}

class SideCompletion : public CropFixture
{
protected:
    OwnedImage m_page{1000, 1400, 8, 100};
    _P2IGDPINFO m_info = sensorInfo();
    CropContext m_ctx = [] {
        CropContext ctx;
        ctx.nDistTh = 8;  // 2 mm
        return ctx;
    }();
};

TEST_F(SideCompletion, AMissingTopSideRunsParallelToTheBottomThroughItsReferencePoint)
{
    EdgeList h;
    EdgeList v;
    sidePoints(100, 800, 25, 1200, &h, &v);  // the top points' mean x is 445
    struct Case
    {
        const char* name;
        bool freeSet;     // around the centre of the edge points instead of the sensor point
        double slope;     // of the bottom side
        double throughX;  // where the added top side meets the sensor row; 0: refused
    };
    const Case cases[] = {
        {"sensor_point", false, 0.01, 400},
        {"centre_of_the_points", true, 0.01, 445},
        {"steep_bottom_around_the_points", true, 0.2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _STRTLINE lines[4] = {verticalAt(100), shallow(c.slope, 450, 1200), verticalAt(800)};
        m_ctx.bFreeSet = c.freeSet ? 1 : 0;
        const std::int32_t r = AddTopLine(&m_page.img, &m_info, &h, &v, lines, m_ctx);
        if (c.throughX == 0) {
            EXPECT_EQ(kCropFewEdges, r);
            continue;
        }
        ASSERT_EQ(0, r);
        EXPECT_DOUBLE_EQ(c.slope, lines[kSideTop].a);
        EXPECT_NEAR(25.0, rowAt(lines[kSideTop], c.throughX), 1e-9);
    }
}

TEST_F(SideCompletion, ATopSideFarFromTheSensorRowMovesOntoIt)
{
    struct Case
    {
        const char* name;
        double topRow;       // of the fitted top side
        bool topSLOK;        // the fine fit trusted its top side
        double sensorX;      // mm
        double expectedRow;  // of the top side at x = 400
    };
    const Case cases[] = {
        {"far_below_the_sensor_row", 80, false, kSensorX, 25},
        {"far_even_when_trusted", 80, true, kSensorX, 25},
        {"trusted_within_a_millimetre", 27, true, kSensorX, 27},
        {"sensor_beside_the_document", 80, false, 5.0, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the bottom side slants: the moved top side keeps its slope
        _STRTLINE lines[4] = {verticalAt(100), shallow(0.01, 0, 1200), verticalAt(800),
                              shallow(0.0, 0, c.topRow)};
        m_info.sensorPosX = c.sensorX;
        m_ctx.bTopSLOK = c.topSLOK ? 1 : 0;
        EdgeList h;
        EdgeList v;
        ASSERT_EQ(0, ModifyTopLine(&m_page.img, &m_info, &h, &v, lines, m_ctx));
        EXPECT_NEAR(c.expectedRow, rowAt(lines[kSideTop], 400), 1e-6);
    }
}

TEST_F(SideCompletion, OneSideLineInPagePixelsGetsTheOppositeSide)
{
    EdgeList h;
    EdgeList v;
    sidePoints(100, 800, 25, 1200, &h, &v);
    struct Case
    {
        const char* name;
        _STRTLINE steep;
        int expectedX;  // of the added side
    };
    const Case cases[] = {
        {"left_found", verticalAt(100), 785},   // the rightmost point
        {"right_found", verticalAt(800), 105},  // the leftmost point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _STRTLINE lines[4] = {c.steep, shallow(0.0, 0, 1200), shallow(0.0, 0, 25)};
        std::int32_t n = 3;
        ASSERT_EQ(0, AddSideLinePage(&m_page.img, &m_info, &h, &v, lines, &n, m_ctx));
        ASSERT_EQ(4, n);
        ASSERT_TRUE(lines[3].isVertical);
        EXPECT_NEAR(c.expectedX, lines[3].xVertical, 1);
    }
    // two side lines already: nothing is added
    _STRTLINE both[4] = {verticalAt(100), shallow(0.0, 0, 1200), verticalAt(800)};
    std::int32_t n = 3;
    ASSERT_EQ(0, AddSideLinePage(&m_page.img, &m_info, &h, &v, both, &n, m_ctx));
    EXPECT_EQ(3, n);
}

TEST_F(SideCompletion, ASideLineShortOfTheBottomEdgeIsReplacedAtTheEdgesEnd)
{
    lv::croptest::fillAll(m_page, 40);
    lv::croptest::paintDocument(m_page, 100, 25, 800, 1200, 0.0, 230);
    EdgeList h;
    EdgeList v;
    sidePoints(250, 800, 25, 1199, &h, &v);  // the bottom points seen inside the wrong side
    struct Case
    {
        const char* name;
        double left;  // where the left side line was fitted
        double expectedLeft;
    };
    const Case cases[] = {
        {"left_side_on_a_streak_inside", 250, 100},
        {"left_side_right", 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _STRTLINE lines[4] = {verticalAt(c.left), shallow(0.0, 0, 1199), verticalAt(799),
                              shallow(0.0, 0, 25)};
        tagPOINT corners[4];
        ASSERT_EQ(0, GetAllXPoints4(lines, corners));
        ASSERT_EQ(0, CheckVertSLs(&m_page.img, &v, lines, corners, m_ctx));
        ASSERT_TRUE(lines[kSideLeft].isVertical);
        EXPECT_NEAR(c.expectedLeft, lines[kSideLeft].xVertical, 2);
        EXPECT_NEAR(799, lines[kSideRight].xVertical, 1e-9);  // its end is where the edge ends
        int smallestX = corners[0].x;
        for (const tagPOINT& p : corners) {
            smallestX = std::min(smallestX, p.x);
        }
        EXPECT_NEAR(c.expectedLeft, smallestX, 2);  // the corners follow the new side
    }
}

TEST_F(SideCompletion, TheOutlineCheckMovesOnlyASideWithManyPointsBeyondItAndSaysSo)
{
    lv::croptest::fillAll(m_page, 40);
    lv::croptest::paintDocument(m_page, 100, 25, 800, 1200, 0.0, 230);
    struct Case
    {
        const char* name;
        double left;  // where the left side line was fitted
        bool moved;
    };
    const Case cases[] = {
        {"sides_on_their_points", 100, false},
        {"left_side_far_inside", 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeList h2;
        EdgeList v2;
        sidePoints(100, 800, 25, 1200, &h2, &v2);
        _STRTLINE lines[4] = {verticalAt(c.left), shallow(0.0, 0, 1200), verticalAt(800),
                              shallow(0.0, 0, 25)};
        CropContext ctx;
        ASSERT_EQ(0, ModOutLine4(&m_page.img, &h2, &v2, lines, ctx));
        EXPECT_EQ(c.moved, (ctx.GdpInfo & kGdpSideReplaced) != 0);
        ASSERT_TRUE(lines[kSideLeft].isVertical);
        EXPECT_NEAR(100, lines[kSideLeft].xVertical, 2);
        EXPECT_NEAR(800, lines[kSideRight].xVertical, 1e-9);
        EXPECT_NEAR(25, rowAt(lines[kSideTop], 400), 1e-9);
        EXPECT_NEAR(1200, rowAt(lines[kSideBottom], 400), 1e-9);
    }
}

// On the reduced copy, one side line with a top and a bottom line gets the missing side parallel
// to it through the outermost edge point on the other side, for a vertical and for a slanted
// side line alike; without a side line, a top line or a bottom line nothing is added.
TEST_F(SideCompletion, OneSideLineOnTheReducedCopyGetsTheParallelSideThroughTheFarthestPoint)
{
    EdgeList h;
    EdgeList v;
    sidePoints(100, 800, 25, 1200, &h, &v);  // the top and bottom points run x = 105 ... 785
    // a steep line through (x, row) in the upward frame
    const auto steep = [](double a, double x, double row) {
        _STRTLINE l;
        l.a = a;
        l.b = -row - a * x;
        return l;
    };
    struct Case
    {
        const char* name;
        _STRTLINE side;
        int throughX;  // the point the added side runs through: the farthest on the other side
    };
    const Case cases[] = {
        {"left_found", verticalAt(100), 785},
        {"right_found", verticalAt(800), 105},
        {"slanted_left_found", steep(50.0, 100, 700), 785},
        {"slanted_right_found", steep(-50.0, 800, 700), 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _STRTLINE lines[4] = {shallow(0.0, 0, 1200), c.side, shallow(0.0, 0, 25)};
        std::int32_t n = 3;
        ASSERT_EQ(0, AddSideLineMini(&m_page.img, &m_info, &h, &v, lines, &n, m_ctx));
        ASSERT_EQ(4, n);
        const _STRTLINE& added = lines[3];
        EXPECT_EQ(c.side.isVertical, added.isVertical);
        if (c.side.isVertical != 0) {
            EXPECT_DOUBLE_EQ(c.throughX, added.xVertical);
        } else {
            EXPECT_DOUBLE_EQ(c.side.a, added.a);
            // through the first point of that column in the list: its top point, row 25
            EXPECT_NEAR(-25.0, added.a * c.throughX + added.b, 1e-6);
        }
    }
    struct Missing
    {
        const char* name;
        _STRTLINE lines[3];
    };
    const Missing missing[] = {
        {"no_side_line", {shallow(0.0, 0, 1200), shallow(0.0, 0, 25), shallow(0.01, 0, 1180)}},
        {"no_top_line", {shallow(0.0, 0, 1200), verticalAt(100), shallow(0.0, 0, 1180)}},
        {"no_bottom_line", {shallow(0.0, 0, 25), verticalAt(100), shallow(0.0, 0, 40)}},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.name);
        _STRTLINE lines[4] = {m.lines[0], m.lines[1], m.lines[2]};
        std::int32_t n = 3;
        EXPECT_EQ(kCropFewEdges, AddSideLineMini(&m_page.img, &m_info, &h, &v, lines, &n, m_ctx));
        EXPECT_EQ(3, n);
    }
}

}  // namespace
