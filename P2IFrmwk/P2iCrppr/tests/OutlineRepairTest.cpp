// Outline and skew-line repair against edge points.
#include "lvcrop/OutlineRepair.h"

#include "CropTestUtil.h"

#include <gtest/gtest.h>

namespace {

using lv::croptest::OwnedImage;

// At 100 dpi: band = 19 pixels (5 mm), far = 100 (25.4 mm), near = 8 (2 mm).
constexpr int kDpi = 100;

TEST(OutlineRepair, RmvBadEdge2KeepsSidePointsBackedByTopAndBottomPoints)
{
    struct Case
    {
        const char* name;
        int goodLeft;
        int badLeft;  // only the first band holds v points
        std::int32_t result;
    };
    const Case cases[] = {
        {"five_good_each", 5, 0, 0},
        {"four_good_left", 4, 0, -4},
        {"more_removed_than_kept", 5, 6, -4},
        {"some_removed", 6, 3, 0},
    };
    OwnedImage img(10, 10, 8, kDpi);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeList h;
        EdgeList v;
        // v points at x = 110 and 130 back left points at 100 and right points at 140
        for (int x : {110, 130}) {
            v.push_back({x, 10, kSideTop, 0});
        }
        for (int i = 0; i < c.goodLeft; ++i) {
            h.push_back({100, 20 + i, kSideLeft, 0});
            h.push_back({140, 20 + i, kSideRight, 0});
        }
        for (int i = 0; i < c.badLeft; ++i) {
            h.push_back({92, 60 + i, kSideLeft, 0});  // x = 110 lies in its first band only
        }
        h.push_back({0, 0, 7, 0});  // other sides are left alone
        EXPECT_EQ(c.result, RmvBadEdge2(&img.img, &h, &v));
        EXPECT_EQ(static_cast<std::size_t>(2 * c.goodLeft + 1), h.size());
        EXPECT_EQ(130, v.front().x);  // sorted by x, largest first
        EXPECT_EQ(110, v.back().x);
    }
}

TEST(OutlineRepair, ModOutLine1MovesTheLineOntoTheOutermostPoint)
{
    OwnedImage img(10, 10, 8, kDpi);
    for (int vOutside : {5, 4}) {
        SCOPED_TRACE(vOutside);
        _STRTLINE left;
        left.isVertical = 1;
        left.xVertical = 300;
        EdgeList h = {{270, 10, kSideLeft, 0}};  // beyond by 30, not far
        for (int i = 0; i < 5; ++i) {
            h.push_back({150 - i, 20 + i, kSideLeft, 0});  // beyond by 150 .. 154
        }
        EdgeList v;
        for (int i = 0; i < vOutside; ++i) {
            v.push_back({250, 30 + i, kSideTop, 0});
        }
        const int moved = ModOutLine1(&img.img, &h, &v, &left, kSideLeft);
        EXPECT_EQ(vOutside == 5 ? 1 : 0, moved);
        EXPECT_EQ(vOutside == 5 ? 146 : 300, left.xVertical);
        EXPECT_EQ(30, h[0].nDist);
    }
}

TEST(OutlineRepair, ModSkewLine1SettlesOnTheCommonestNearDistance)
{
    OwnedImage img(10, 10, 8, kDpi);
    struct Case
    {
        const char* name;
        std::vector<int> xs;  // points on rows 0, 1, ...; the line is X = 100
        double expected;
    };
    const Case cases[] = {
        {"distances_0_1_1_3", {100, 101, 99, 103}, 101},
        {"equal_counts_take_the_smaller", {103, 102, 98, 97}, 102},
        {"nothing_near", {150, 10}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _STRTLINE line;
        line.isVertical = 1;
        line.xVertical = 100;
        EdgeList points;
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            points.push_back({c.xs[i], static_cast<int>(i), kSideLeft, 0});
        }
        ASSERT_EQ(0, ModSkewLine1(&img.img, &points, &line));
        EXPECT_EQ(c.expected, line.xVertical);
    }
}

}  // namespace
