#include "lvcrop/Fallback.h"

#include "lvcrop/SideRebuild.h"
#include "lvcrop/StraightLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

/// Points along the sides of a w x h rectangle turned so that its sides run along constant
/// u and v at angle degrees: left and right sides in h, top and bottom in v.
void rectanglePoints(double angleDeg, double w, double h, EdgeList* hs, EdgeList* vs)
{
    const double a = angleDeg * 3.141592654 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    auto at = [&](double u, double v, int side) {
        return _POINTP{static_cast<int>(std::lround(400 + u * c + v * s)),
                       static_cast<int>(std::lround(400 - u * s + v * c)), side, 0};
    };
    for (double t = -h / 2; t <= h / 2; t += 6) {
        hs->push_back(at(-w / 2, t, kSideLeft));
        hs->push_back(at(w / 2, t, kSideRight));
    }
    for (double t = -w / 2; t <= w / 2; t += 6) {
        vs->push_back(at(t, -h / 2, kSideTop));
        vs->push_back(at(t, h / 2, kSideBottom));
    }
}

TEST(Fallback, RectangleAt30DegreesIsFoundCoarseThenRefined)
{
    EdgeList h;
    EdgeList v;
    rectanglePoints(30.0, 300, 200, &h, &v);
    _STRTLINE lines[4];
    double skew = 0;
    ASSERT_EQ(0, GetSkewAngle(nullptr, &h, &v, false, lines, &skew));
    EXPECT_NEAR(30.0, skew, 1.0);  // the 2-degree grid runs through 29 and 31
    ASSERT_EQ(0, GetSkewAngle(nullptr, &h, &v, true, lines, &skew));
    EXPECT_NEAR(30.0, skew, 0.2);
}

TEST(Fallback, EmptyListsAndTies)
{
    EdgeList h;
    EdgeList v;
    rectanglePoints(0.0, 100, 100, &h, &v);
    _STRTLINE lines[4];
    double skew = 0;
    const EdgeList none;
    EXPECT_EQ(-4, GetSkewAngle(nullptr, &h, &none, false, lines, &skew));
    EXPECT_EQ(-4, GetSkewAngle(nullptr, &none, &v, false, lines, &skew));

    // the first point in list order wins every tie
    const EdgeList tied = {{5, 10, 0, 0}, {5, 20, 0, 0}, {9, 10, 2, 0}, {9, 20, 2, 0}};
    tagPOINT extreme[4];
    tagPOINT turned[4];
    ASSERT_EQ(0, GetEdgePnt(&tied, extreme, turned, 0.0, 1.0));
    EXPECT_EQ(10, extreme[0].y);  // smallest u: x 5, first of rows 10 and 20
    EXPECT_EQ(5, extreme[1].x);   // largest v: row 20, first of x 5 and 9
    EXPECT_EQ(10, extreme[2].y);  // largest u: x 9, first
    EXPECT_EQ(5, extreme[3].x);   // smallest v: row 10, first
}

TEST(SideRebuild, DocumentCentreFromBothLists)
{
    const EdgeList h = {{0, 10, 0, 0}, {0, 21, 2, 0}};
    const EdgeList v = {{4, 0, 3, 0}, {9, 0, 1, 0}};
    tagPOINT c;
    ASSERT_EQ(0, GetDocCenter(&h, &v, &c));
    EXPECT_EQ(6, c.x);    // 13 / 2
    EXPECT_EQ(-15, c.y);  // -(31 / 2) toward zero
    const EdgeList none;
    EXPECT_EQ(-4, GetDocCenter(&h, &none, &c));
}

TEST(SideRebuild, MissingTopLineRunsThroughTheSensorPoint)
{
    _P2IIMG page;
    page.width = 400;
    page.height = 800;
    page.xRes = page.yRes = 100;
    _P2IGDPINFO info;
    info.sensorPosX = 101.6;  // 400 pixels
    info.sensorPosY = 6.35;   // 25 rows
    _STRTLINE lines[4] = {};
    lines[0].isVertical = 1;
    lines[0].xVertical = 20;
    lines[1].isVertical = 1;
    lines[1].xVertical = 380;
    lines[2].a = 0.01;
    lines[2].b = -700;  // the bottom side, row 700 at x 0
    const EdgeList none;
    const CropContext ctx;  // not the K6200: the sensor point places the top line
    ASSERT_EQ(0, AddTopLine(&page, &info, &none, &none, lines, ctx));
    EXPECT_DOUBLE_EQ(0.01, lines[kSideTop].a);
    EXPECT_NEAR(-25.0, lines[kSideTop].a * 400 + lines[kSideTop].b, 1e-9);
    EXPECT_EQ(-700, lines[kSideBottom].b);
    // a top line among the three (a side is missing instead): no top line to add
    _STRTLINE topFound[4] = {};
    topFound[0].isVertical = 1;
    topFound[0].xVertical = 20;
    topFound[1].b = -50;
    topFound[2].b = -700;
    EXPECT_EQ(-4, AddTopLine(&page, &info, &none, &none, topFound, ctx));
}

}  // namespace
