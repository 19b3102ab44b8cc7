// K6200 edge images: reduction, clamped gradients, stripe damping and the side search.
#include "lvcrop/K6200Edge.h"

#include "CropTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using lv::croptest::CropFixture;
using lv::croptest::fillAll;
using lv::croptest::fillPixel;
using lv::croptest::OwnedImage;
using lv::croptest::paintDocument;

// Owns the pixels an engine routine put into a record.
struct Made
{
    _P2IIMG img;
    ~Made() { delete[] img.data; }
};

TEST(K6200Edge, MiniImgTakesOnly150DpiPagesAndKeepsTwoOfThree)
{
    OwnedImage page(1500, 2100, 32, 150);
    *page.px(1499, 2099) = 9;  // byte 0 carries no channel
    page.px(1499, 2099)[1] = 77;
    Made mini{};
    mini.img.depth = 32;
    ASSERT_EQ(0, K6200_GetMiniImg(&page.img, &mini.img));
    EXPECT_EQ(1000, mini.img.width);
    EXPECT_EQ(1400, mini.img.height);
    EXPECT_EQ(100, mini.img.xRes);
    EXPECT_EQ(4000, mini.img.rowBytes);
    // row 1399 comes from row floor(3 * 1399 / 2) = 2098, not 2099
    EXPECT_EQ(0, mini.img.data[1399 * 4000 + 999 * 4 + 1]);

    OwnedImage odd(30, 30, 8, 300);
    Made other{};
    other.img.depth = 8;
    EXPECT_EQ(-1, K6200_GetMiniImg(&odd.img, &other.img));
    EXPECT_EQ(nullptr, other.img.data);
}

TEST(K6200Edge, GradientsAreStoredAsDifferencePlus128AndClamp)
{
    // avg(x - 1) - avg(x + 1) at the odd columns: 128, -127, 127, -128, 255 (clamped)
    const std::uint8_t row[11] = {128, 50, 0, 50, 127, 50, 0, 50, 128, 50, 0};
    const std::uint8_t want[5] = {255, 1, 255, 0, 255};
    OwnedImage ave(11, 3, 8, 100);
    for (int y = 0; y < 3; ++y) {
        std::copy_n(row, 11, ave.px(0, y));
    }
    ave.px(8, 2)[0] = 0;  // a lone bright-to-dark step for the vertical image
    ave.px(8, 0)[0] = 255;
    Made gradH{};
    Made gradV{};
    ASSERT_EQ(0, K6200_GetEdgeHImg(&ave.img, &gradH.img));
    ASSERT_EQ(0, K6200_GetEdgeVImg(&ave.img, &gradV.img));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(want[i], gradH.img.data[gradH.img.rowBytes + 1 + 2 * i]) << i;
    }
    EXPECT_EQ(gradH.img.data[1], gradH.img.data[0]);         // column 0 copies column 1
    EXPECT_EQ(255, gradV.img.data[gradV.img.rowBytes + 8]);  // 255 - 0
    EXPECT_EQ(255, gradV.img.data[8]);                       // row 0 copies row 1
    EXPECT_EQ(128, gradV.img.data[gradV.img.rowBytes + 3]);
}

TEST(K6200Edge, AverageImageIsTheClampedBoxMeanWithCopiedBorders)
{
    OwnedImage mini(12, 12, 8, 100);
    fillAll(mini, 255);
    fillPixel(mini, 8, 8, 5);
    Made ave{};
    ASSERT_EQ(0, K6200_GetAveImg(&mini.img, &ave.img));
    auto at = [&](int x, int y) { return ave.img.data[y * ave.img.rowBytes + x]; };
    EXPECT_EQ(255, at(2, 2));  // 25 x 255 x 41 >> 10
    EXPECT_EQ(((24 * 255 + 5) * 41) >> 10, at(8, 8));
    EXPECT_EQ(((24 * 255 + 5) * 41) >> 10, at(6, 6));
    EXPECT_EQ(at(8, 2), at(8, 0));   // rows 0 and 1 copy row 2
    EXPECT_EQ(at(9, 8), at(11, 8));  // the last two columns copy width - 3
    EXPECT_EQ(at(9, 9), at(9, 11));
}

TEST(K6200Edge, StripeDampingNearTheBordersAndByRow)
{
    // horizontal gradient image at 100 dpi: 5 mm = 19 columns at each border
    OwnedImage gradH(60, 10, 8, 100);
    fillAll(gradH, 128 + 20);  // a stripe from top to bottom in every column
    gradH.px(3, 5)[0] = 128 + 5;
    gradH.px(3, 6)[0] = 128 - 30;
    K6200_RmvEdgeHImg(&gradH.img, 8);
    EXPECT_EQ(128 + 20 - 8 / 2, gradH.px(0, 4)[0]);  // e >= ref: e - ref * 50%
    EXPECT_EQ(128 + 2, gradH.px(3, 5)[0]);           // e < ref: e * 50%
    EXPECT_EQ(128 - 30, gradH.px(3, 6)[0]);          // opposite sign: unchanged
    EXPECT_EQ(128 + 20, gradH.px(30, 4)[0]);         // inner columns untouched
    EXPECT_EQ(128 + 16, gradH.px(59, 4)[0]);

    // vertical gradient image: the top 3.6 mm (14 rows) carry no gradient; then the row's
    // first and last values are its references, with 50 % down to 10 mm, 20 % after,
    // 40 % in the last 10 mm and 0 % in the last 3 mm
    OwnedImage gradV(8, 100, 8, 100);
    fillAll(gradV, 128 + 40);
    K6200_RmvEdgeVImg(&gradV.img, 20);
    struct Row
    {
        int y;
        int value;
    };
    const Row rows[] = {{0, 128},
                        {13, 128},
                        {14, 128 + 40 - 10},
                        {39, 128 + 40 - 16},
                        {61, 128 + 40 - 12},
                        {88, 128 + 40 - 12},
                        {89, 128 + 40 - 20},
                        {99, 128 + 40 - 20}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.value, gradV.px(4, r.y)[0]) << "row " << r.y;
    }
}

using K6200Search = CropFixture;

TEST_F(K6200Search, SideSearchSkipsABackgroundStreakAndFindsTheDocument)
{
    for (bool damp : {false, true}) {
        SCOPED_TRACE(damp);
        OwnedImage mini(300, 400, 32, 100);
        fillAll(mini, 40);
        paintDocument(mini, 80, 60, 230, 360, 0.0, 220);
        for (int y = 5; y < 400; ++y) {
            fillPixel(mini, 30, y, 200);  // a streak of the background
        }
        Made ave{};
        Made gradH{};
        Made gradV{};
        ASSERT_EQ(0, K6200_GetAveImg(&mini.img, &ave.img));
        ASSERT_EQ(0, K6200_GetEdgeHImg(&ave.img, &gradH.img));
        ASSERT_EQ(0, K6200_GetEdgeVImg(&ave.img, &gradV.img));
        if (damp) {
            K6200_RmvEdgeHImg(&gradH.img, 8);
            K6200_RmvEdgeVImg(&gradV.img, 20);
        }
        EdgeList h;
        EdgeList v;
        ASSERT_EQ(0, K6200_GetEdgeH(&ave.img, &gradH.img, &gradV.img, false, &h));
        ASSERT_EQ(0, K6200_GetEdgeV(&ave.img, &gradV.img, false, &v));
        ASSERT_EQ(0, K6200_RmvEdgeV(&ave.img, &gradV.img, false, &v, &h));
        int left = 0;
        for (const _POINTP& p : h) {
            if (p.y > 65 && p.y < 355) {
                EXPECT_NEAR(p.nSide == kSideLeft ? 78 : 231, p.x, 2) << p.y;
                left += p.nSide == kSideLeft ? 1 : 0;
            }
        }
        EXPECT_GT(left, 30);
        ASSERT_FALSE(v.empty());
        for (const _POINTP& p : v) {
            EXPECT_EQ(0, p.nDist);
            EXPECT_GT(p.x, 70);  // nothing of the streak
            EXPECT_NEAR(p.nSide == kSideTop ? 59 : 360, p.y, 2);
        }
    }
}

TEST_F(K6200Search, AStreakColumnIsRememberedAfterItsFirstTest)
{
    OwnedImage mini(100, 120, 8, 100);
    fillAll(mini, 40);
    for (int y = 5; y < 120; ++y) {
        fillPixel(mini, 30, y, 200);
    }
    Made ave{};
    Made gradV{};
    ASSERT_EQ(0, K6200_GetAveImg(&mini.img, &ave.img));
    ASSERT_EQ(0, K6200_GetEdgeVImg(&ave.img, &gradV.img));
    std::vector<int> stripes;
    EXPECT_EQ(1, K6200_IsPointEdge(&ave.img, &gradV.img, 28, stripes, 2, 0));  // not tested
    EXPECT_EQ(2, K6200_IsPointEdge(&ave.img, &gradV.img, 28, stripes, 1, 0));
    ASSERT_EQ(1u, stripes.size());
    EXPECT_EQ(2, K6200_IsPointEdge(&ave.img, &gradV.img, 28, stripes, 2, 0));  // known
}

TEST_F(K6200Search, AColumnThatMeetsOneEdgeNearACornerGivesNoBottomPoint)
{
    // turned sheets at sub-pixel steps across one period of the 2 mm scan columns: some column
    // meets only the ramp of a side near a corner, its two edge rows a few rows apart
    int pairs = 0;
    for (const double degrees : {-1.0, 3.0, -3.0}) {
        for (int step = 0; step < 14; ++step) {
            SCOPED_TRACE(testing::Message() << degrees << " degrees, step " << step);
            const double left = 80 + step * 0.5;
            OwnedImage mini(300, 400, 8, 100);
            fillAll(mini, 40);
            paintDocument(mini, left, 60, left + 150, 360, degrees, 220);
            Made ave{};
            Made gradV{};
            ASSERT_EQ(0, K6200_GetAveImg(&mini.img, &ave.img));
            ASSERT_EQ(0, K6200_GetEdgeVImg(&ave.img, &gradV.img));
            EdgeList v;
            ASSERT_EQ(0, K6200_GetEdgeV(&ave.img, &gradV.img, false, &v));
            // a column's top and bottom points lie at least 2 mm (7 rows) apart
            for (std::size_t i = 0; i + 1 < v.size(); ++i) {
                if (v[i].nSide == kSideTop && v[i + 1].nSide == kSideBottom) {
                    EXPECT_GT(v[i + 1].y - v[i].y, 7) << "points at column " << v[i].x;
                    ++pairs;
                }
            }
        }
    }
    EXPECT_GT(pairs, 42 * 18);
}

}  // namespace
