// The straight-line finder on generated edge points.
#include "lvcrop/StraightLine.h"

#include "CropTestUtil.h"

#include "lvcrop/CropGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using lv::croptest::CropFixture;

constexpr double kPi = 3.14159265358979;

// Corners (column, row) of a w x h rectangle centred at (cx, cy), turned counter-clockwise
// on screen by `degrees`: top-left, top-right, bottom-right, bottom-left.
void rectCorners(double cx, double cy, double w, double h, double degrees, double out[4][2])
{
    const double a = degrees * kPi / 180;
    const double local[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    for (int i = 0; i < 4; ++i) {
        out[i][0] = cx + local[i][0] * std::cos(a) + local[i][1] * std::sin(a);
        out[i][1] = cy - local[i][0] * std::sin(a) + local[i][1] * std::cos(a);
    }
}

// Edge points every `step` pixels along the sides, as the edge search makes them.
void sidePoints(const double c[4][2], int step, EdgeList* h, EdgeList* v)
{
    const int sides[4][3] = {
        {0, 1, kSideTop}, {1, 2, kSideRight}, {2, 3, kSideBottom}, {3, 0, kSideLeft}};
    for (const auto& s : sides) {
        const double* a = c[s[0]];
        const double* b = c[s[1]];
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        for (double t = step; t < len - step; t += step) {
            const _POINTP p{static_cast<int>(std::lround(a[0] + (b[0] - a[0]) * t / len)),
                            static_cast<int>(std::lround(a[1] + (b[1] - a[1]) * t / len)), s[2], 0};
            (s[2] == kSideLeft || s[2] == kSideRight ? h : v)->push_back(p);
        }
    }
}

class StraightLine : public CropFixture
{
protected:
    void SetUp() override
    {
        CropFixture::SetUp();
        ASSERT_EQ(0, MakeSinCosTbl());
    }
    void TearDown() override
    {
        FreeSinCosTbl();
        CropFixture::TearDown();
    }
};

TEST_F(StraightLine, SlantedRectangleGivesFourSidesAndItsSkew)
{
    struct Case
    {
        double degrees;
        bool fine;
        double tolerance;  // the fit's angular resolution
    };
    const Case cases[] = {
        {3.0, true, 0.2}, {-3.0, true, 0.2}, {0.6, true, 0.2},   {-7.5, true, 0.2},
        {0.0, true, 0.2}, {4.0, false, 1.0}, {-2.0, false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << (c.fine ? " fine" : " coarse"));
        double corners[4][2];
        rectCorners(250, 320, 380, 520, c.degrees, corners);
        EdgeList h;
        EdgeList v;
        sidePoints(corners, 8, &h, &v);
        CropContext ctx;
        ctx.nRhDiff = c.fine ? 50 : 25;  // half or a quarter of 100 dpi
        _STRTLINE lines[4];
        double skew = 99;
        ASSERT_EQ(4, GetStraightLine(650, &h, &v, 1.0, c.fine, lines, &skew, ctx));
        // the skew is the turn that makes the document straight
        EXPECT_NEAR(-c.degrees, skew, c.tolerance);
        if (c.fine) {
            EXPECT_EQ(1, ctx.bTopSLOK);  // top and bottom equally supported
        }
        ASSERT_EQ(0, SortStraightLine(lines));
        tagPOINT found[4];
        ASSERT_EQ(0, GetAllXPoints4(lines, found));
        ASSERT_EQ(0, CheckAllXPoints4(lines, found));
        for (const auto& want : corners) {
            double best = 1e9;
            for (const tagPOINT& p : found) {
                best = std::min(best, std::hypot(p.x - want[0], -p.y - want[1]));
            }
            EXPECT_LT(best, c.fine ? 4.0 : 10.0) << want[0] << "," << want[1];
        }
    }
}

TEST_F(StraightLine, ScaleMultipliesTheDistances)
{
    double corners[4][2];
    rectCorners(150, 200, 200, 300, 0.0, corners);
    EdgeList h;
    EdgeList v;
    sidePoints(corners, 8, &h, &v);
    CropContext ctx;
    ctx.nRhDiff = 50;
    _STRTLINE lines[4];
    double skew = 0;
    ASSERT_EQ(4, GetStraightLine(400, &h, &v, 3.0, true, lines, &skew, ctx));
    ASSERT_EQ(0, SortStraightLine(lines));
    ASSERT_TRUE(lines[0].isVertical);  // exactly 0 degrees: vertical, at its distance
    EXPECT_NEAR(3 * 50, lines[0].xVertical, 3);
    EXPECT_NEAR(3 * 250, lines[2].xVertical, 3);
}

TEST_F(StraightLine, TooFewVotesOrCloseParallelsGiveFewerLines)
{
    _STRTLINE lines[4];
    double skew = 42;
    EdgeList none;
    CropContext ctx;
    EXPECT_EQ(0, GetStraightLine(100, &none, &none, 1.0, true, lines, &skew, ctx));
    EXPECT_EQ(42, skew);  // not written

    // two vertical edges 10 pixels apart, closer than the tolerance: one line
    EdgeList h;
    for (int row = 10; row < 200; row += 4) {
        h.push_back({100, row, kSideLeft, 0});
        h.push_back({110, row, kSideRight, 0});
    }
    ctx.nRhDiff = 25;
    EXPECT_EQ(1, GetStraightLine(300, &h, nullptr, 1.0, false, lines, &skew, ctx));
    EXPECT_NEAR(0.0, skew, 1e-9);
    ctx.nRhDiff = 5;
    EXPECT_EQ(2, GetStraightLine(300, &h, nullptr, 1.0, false, lines, &skew, ctx));
}

TEST_F(StraightLine, CountersSaturateAt255)
{
    // 300 votes for one cell: a wrapped counter would fall to 44 and lose to the 200 of the
    // second line
    EdgeList h;
    for (int i = 0; i < 300; ++i) {
        h.push_back({50, 20 + (i % 150), kSideLeft, 0});
    }
    for (int i = 0; i < 200; ++i) {
        h.push_back({80 + i % 2, 20 + (i % 100), kSideRight, 0});
    }
    CropContext ctx;
    ctx.nRhDiff = 10;
    _STRTLINE lines[4];
    double skew = 0;
    ASSERT_GE(GetStraightLine(300, &h, nullptr, 1.0, false, lines, &skew, ctx), 1);
    ASSERT_TRUE(lines[0].isVertical);
    EXPECT_EQ(50, lines[0].xVertical);
}

TEST(UpdateRhTh, InsertsAndDropsTheLastEntry)
{
    int r[4] = {1, 2, 3, 4};
    int t[4] = {10, 20, 30, 40};
    int v[4] = {9, 7, 5, 3};
    UpdateRhTh(r, t, v, 1, 3, 8, 80, 8);
    const int wantR[4] = {1, 8, 2, 3};
    const int wantV[4] = {9, 8, 7, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wantR[i], r[i]);
        EXPECT_EQ(wantV[i], v[i]);
    }
    EXPECT_EQ(80, t[1]);
}

}  // namespace
