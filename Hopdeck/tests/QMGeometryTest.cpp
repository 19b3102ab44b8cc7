// The Zarer Aror window's layout arithmetic: rows, edges, heights, growth, folding and tips.
#include "lvhopdeck/QMGeometry.h"

#include <gtest/gtest.h>

namespace {

using namespace lv::hopdeck::geo;

TEST(QMGeometry, RowsOfAtMostEightTheFullestOnTop)
{
    const struct
    {
        int n;
        std::vector<int> sizes;
    } cases[] = {{0, {}},      {1, {1}},        {8, {8}},          {9, {5, 4}},
                 {16, {8, 8}}, {17, {6, 6, 5}}, {25, {7, 6, 6, 6}}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.sizes, rowSizes(c.n)) << c.n;
        EXPECT_EQ(int(c.sizes.size()), rowCount(c.n)) << c.n;
    }
}

TEST(QMGeometry, RowsShareTheTopRowsLeftEdgeAndStackFromTheBottom)
{
    // Area 600 wide, cells 60 wide, gap int(600 / 9 - 60) = 6, rows 100 (bottom) and 90 high.
    const NibFrames& nib = nibFrames();
    ASSERT_EQ(6, cellGap(nib));
    const struct
    {
        int n;
        int left;
        std::vector<Rect> rows;
    } cases[] = {
        {1, 254, {{254, 0, 92, 100}}},
        {8, 23, {{23, 0, 554, 100}}},
        {9, 122, {{122, 100, 356, 90}, {122, 0, 290, 100}}},
        {17, 89, {{89, 190, 422, 90}, {89, 100, 422, 90}, {89, 0, 356, 100}}},
    };
    for (const auto& c : cases) {
        const AreaLayout a = layoutArea(nib, c.n);
        EXPECT_EQ(c.left, a.leftEdge) << c.n;
        EXPECT_EQ(c.rows, a.rows) << c.n;
        ASSERT_EQ(c.rows.size(), a.cells.size());
        for (std::size_t r = 0; r < a.cells.size(); ++r) {
            const bool bottom = r + 1 == a.cells.size();
            for (std::size_t p = 0; p < a.cells[r].size(); ++p) {
                EXPECT_EQ((Rect{16.0 + p * 66, 24, 60, bottom ? 72.0 : 62.0}), a.cells[r][p])
                    << c.n << " row " << r << " cell " << p;
            }
        }
        EXPECT_EQ((Rect{4, areaHeight(nib, rowCount(c.n)) - 23.0, 18, 19}), a.quitButton);
    }
    // An empty list: no rows, the close button still in the top-left corner.
    const AreaLayout none = layoutArea(nib, 0);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ((Rect{4, 107, 18, 19}), none.quitButton);
}

TEST(QMGeometry, HeightsGrowthFoldingAndTips)
{
    // Further rows 40, top gap 20, row 50 give H(2) = 110 against a nib area of 70.
    NibFrames nib = nibFrames();
    nib.area.h = 70;
    nib.row.h = 50;
    ASSERT_EQ(40, otherRowFrames(nib).row.h);
    EXPECT_EQ(70, areaHeight(nib, 1));
    EXPECT_EQ(110, areaHeight(nib, 2));
    EXPECT_EQ((Rect{10, 160, 300, 240}), growWindow({10, 200, 300, 200}, nib, 2).frame);
    // Growing by 40 from y = 30 stops at the bottom of the screen.
    const Grown low = growWindow({10, 30, 300, 200}, nib, 2);
    EXPECT_TRUE(low.stoppedAtBottom);
    EXPECT_EQ((Rect{10, 0, 300, 240}), low.frame);
    EXPECT_FALSE(growWindow({10, 30, 300, 200}, nib, 1).stoppedAtBottom);

    // Folding keeps the top edge.
    EXPECT_EQ((Rect{5, 410, 720, 390}), foldWindow({5, 300, 720, 500}, true));
    EXPECT_EQ((Rect{5, 300, 720, 500}), foldWindow({5, 410, 720, 390}, false));

    // The window's content: folded the area sits on the button bar, 110 shorter.
    const ContentLayout open = layoutContent(nibFrames(), 3, false);
    const ContentLayout folded = layoutContent(nibFrames(), 3, true);
    EXPECT_EQ((Size{720, 288 + 180}), open.window);
    EXPECT_EQ((Size{720, 288 + 180 - 110}), folded.window);
    EXPECT_EQ((Rect{60, 130, 600, 310}), open.area);
    EXPECT_EQ((Rect{60, 20, 600, 310}), folded.area);
    EXPECT_EQ((Rect{0, 330, 720, 28}), folded.tipStrip);
    EXPECT_EQ((std::vector<Rect>{{0, 120, 720, 0}, {0, 210, 720, 0}}), folded.furtherTips);

    // Dragging stops at the top of the screen only.
    EXPECT_EQ((Rect{-40, 700, 720, 300}),
              dragWindow({0, 0, 720, 300}, 10, 1200, 50, 20, {0, 0, 1920, 1000}));
    EXPECT_EQ((Rect{-40, -20, 720, 300}),
              dragWindow({0, 0, 720, 300}, 10, 0, 50, 20, {0, 0, 1920, 1000}));

    // Tips: ceil(T) + 16 by 28.
    EXPECT_EQ((Size{67, 28}), tipSize(50.2));
    EXPECT_EQ((Size{66, 28}), tipSize(50.0));
    EXPECT_EQ(126, tipPictureX(100, 67));  // int(100 + 60 - 33.5)

    // Centring halves toward zero; the icon picture is the smaller side less 5.
    EXPECT_EQ((Offset{6, 2}), centredOffset({48, 40}, {35, 35}));
    EXPECT_EQ((Offset{6, 1}), centredOffset({48, 38}, {35, 35}));
    EXPECT_EQ((Offset{0, 0}), centredOffset({35, 35}, {36, 36}));
    EXPECT_EQ(35, iconSide({48, 40}));
    EXPECT_EQ((Rect{0, 2, 60, 60}), iconButtonFrame(bottomRowFrames(nibFrames())));
    EXPECT_EQ((Rect{-2, 10, 64.5, 14}), settingButtonFrame({0, 24, 60, 72}, {0, 10, 60, 14}, 46.5));
}

}  // namespace
