// Colour image routines: row sizes, rounding and the YCC conversions of known colours.
#include "lvimg/ColorRoutines.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorRoutines, RowSizesAndRounding)
{
    int bpl = 0;
    long size = 0;
    img_colo_cal_imginf(5, 3, &bpl, &size);
    EXPECT_EQ(16, bpl);
    EXPECT_EQ(48, size);
    img_gray_cal_imginf(5, 3, &bpl, &size);
    EXPECT_EQ(8, bpl);
    EXPECT_EQ(3, img_tool_cut4up5(2.5));
    EXPECT_EQ(-3, img_tool_cut4up5(-2.5));
    EXPECT_EQ(2, img_tool_cut4up5(2.4));
}

TEST(ColorRoutines, YccOfKnownColours)
{
    struct Case
    {
        unsigned char b, g, r;
        int y, c1, c2;
    };
    const Case cases[] = {
        {0, 0, 255, 76, 178, -76}, {255, 255, 255, 255, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        int y = 0, c1 = 0, c2 = 0;
        img_colo_bgr2ycc(&c.b, &c.g, &c.r, &y, &c1, &c2);
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(c.c1, c1);
        EXPECT_EQ(c.c2, c2);
        unsigned char b = 0, g = 0, r = 0;
        img_colo_ycc2bgr(&y, &c1, &c2, &b, &g, &r);
        EXPECT_NEAR(c.b, b, 1);
        EXPECT_NEAR(c.g, g, 1);
        EXPECT_NEAR(c.r, r, 1);
    }
    unsigned char px[6] = {};
    img_colo_set_value(px, 6, 0, 1, 1, 2, 3);
    unsigned char b = 0, g = 0, r = 0;
    img_colo_get_value(px, 6, 0, 1, &b, &g, &r);
    EXPECT_EQ(1, b);
    EXPECT_EQ(3, px[5]);
}

}  // namespace
