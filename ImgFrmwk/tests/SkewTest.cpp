// Skew measurement: angles of synthetic text pages drawn at known slopes, the end ranges,
// vertical text, small and blank pages, the profile helpers and bad input.
#include "lvimg/Skew.h"

#include "lvimgtest/SyntheticPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using lv::imgtest::MonoPage;
using lv::imgtest::PageSpec;

ABITMAP record(MonoPage& p)
{
    ABITMAP r;
    r.data = p.bits.data();
    r.size = static_cast<std::uint32_t>(p.bits.size());
    r.depth = 1;
    r.width = p.width;
    r.height = p.height;
    r.bpl = p.bpl;
    return r;
}

PageSpec textPage(double skew)
{
    PageSpec s;
    s.width = 1200;
    s.height = 1000;
    s.dpi = 300;
    s.margin = 80;
    s.seed = 7;
    s.skewDegrees = skew;
    s.ruleEvery = 6;
    return s;
}

TEST(Skew, TextLinesAtKnownSlopesMeasureWithinOneStep)
{
    for (double skew : {0.0, 2.0, -2.0, 0.7, -4.3, 6.5}) {
        MonoPage page = lv::imgtest::makeMonoPage(textPage(skew));
        const ABITMAP rec = record(page);
        double angle = 99.0;
        ASSERT_EQ(0, abmp_skew(&rec, 300, &angle, 0, nullptr, 10)) << skew;
        EXPECT_NEAR(skew, angle, 0.1 + 1e-9) << skew;
    }
}

TEST(Skew, EndRangesUseHalfSteps)
{
    MonoPage page = lv::imgtest::makeMonoPage(textPage(-9.7));
    const ABITMAP rec = record(page);
    double angle = 0.0;
    ASSERT_EQ(0, abmp_skew(&rec, 300, &angle, 0, nullptr, 10));
    EXPECT_GT(angle, -10.0);
    EXPECT_LT(angle, -9.0);
    EXPECT_NEAR(-9.7, angle, 0.1);
    const double steps = angle / 0.05;
    EXPECT_NEAR(std::round(steps), steps, 1e-6);
}

TEST(Skew, VerticalTextIsMeasuredOnThePageTurnedCounterClockwise)
{
    PageSpec s = textPage(1.5);
    s.vertical = true;
    MonoPage page = lv::imgtest::makeMonoPage(s);
    const ABITMAP rec = record(page);
    double angle = 0.0;
    ASSERT_EQ(0, abmp_skew(&rec, 300, &angle, 1, nullptr, 10));
    EXPECT_NEAR(1.5, angle, 0.1);
}

TEST(Skew, SmallAndBlankPagesGiveZero)
{
    MonoPage small = lv::imgtest::makeMonoPage(textPage(3.0));
    ABITMAP rec = record(small);
    rec.width = 24;
    double angle = 5.0;
    EXPECT_EQ(0, abmp_skew(&rec, 300, &angle, 1, nullptr, 10));
    EXPECT_EQ(0.0, angle);

    std::vector<unsigned char> blank(128 * 1000, 0);
    ABITMAP b;
    b.data = blank.data();
    b.size = static_cast<std::uint32_t>(blank.size());
    b.depth = 1;
    b.width = 1000;
    b.height = 1000;
    b.bpl = 128;
    angle = 5.0;
    EXPECT_EQ(0, abmp_skew(&b, 300, &angle, 0, nullptr, 10));
    EXPECT_EQ(0.0, angle);
    // with the direction check a blank page is undecided and the angle is left alone
    angle = 5.0;
    EXPECT_EQ(3, abmp_skew(&b, 300, &angle, 1, nullptr, 10));
    EXPECT_EQ(5.0, angle);
}

TEST(Skew, BadArgumentsFail)
{
    MonoPage page = lv::imgtest::makeMonoPage(textPage(1.0));
    const ABITMAP rec = record(page);
    double angle = 5.0;
    EXPECT_EQ(-1, abmp_skew(&rec, 300, &angle, 0, nullptr, 90));
    EXPECT_EQ(-1, abmp_skew(&rec, 300, &angle, 0, nullptr, -1));
    EXPECT_EQ(-1, abmp_skew(&rec, 3, &angle, 1, nullptr, 10)) << "no direction below 4 dpi";
    EXPECT_EQ(5.0, angle);
    EXPECT_EQ(-1, abmp_skew(nullptr, 300, &angle, 0, nullptr, 10));
}

TEST(ColorSkew, GrayPageIsBinarisedAndMeasured)
{
    PageSpec s = textPage(-1.2);
    const lv::imgtest::GrayPage gray = lv::imgtest::makeGrayPage(s);
    _P2IIMG in;
    in.data = const_cast<std::uint8_t*>(gray.pixels.data());
    in.depth = 8;
    in.width = gray.width;
    in.height = gray.height;
    in.rowBytes = gray.bpl;
    in.size = static_cast<std::uint32_t>(gray.pixels.size());
    in.xRes = in.yRes = 300;
    double angle = 0.0;
    ASSERT_EQ(0, color_skew_degree(&in, &angle, nullptr));
    EXPECT_NEAR(-1.2, angle, 0.1);

    std::vector<std::uint8_t> white(gray.pixels.size(), 240);
    in.data = white.data();
    angle = 4.0;
    EXPECT_EQ(3, color_skew_degree(&in, &angle, nullptr));
    EXPECT_EQ(0.0, angle);

    in.depth = 1;
    EXPECT_EQ(-1, color_skew_degree(&in, &angle, nullptr));
}

TEST(SkewProfiles, MedianOfThreeAndVariance)
{
    unsigned short h[5] = {5, 1, 9, 7, 3};
    median_filter3(h, 5);
    const unsigned short expected[5] = {5, 7, 7, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], h[i]) << i;
    unsigned short one[1] = {4};
    median_filter3(one, 1);
    EXPECT_EQ(0, one[0]);

    const unsigned short v[8] = {2, 4, 4, 4, 5, 5, 7, 9};
    EXPECT_DOUBLE_EQ(4.0, _cov(v, 8));
    EXPECT_DOUBLE_EQ(0.0, _cov(v, 0));
}

TEST(SkewProfiles, CountImageHoldsEdgesPerByteCell)
{
    // rows: 0 all white, 1 and 2 black in the first byte, 3 black in both bytes
    CABitmap src;
    ASSERT_EQ(0, src.alloc(16, 4, 1, 0));
    src.row(1)[0] = 0xFF;
    src.row(2)[0] = 0xFF;
    src.row(3)[0] = 0xFF;
    src.row(3)[1] = 0x0F;
    CABitmap counts;
    ASSERT_EQ(0, make_hist_bmp(counts, src, 2, 8));
    ASSERT_EQ(8, counts.m_height);
    const unsigned char expected[8][2] = {{0, 0}, {0, 0}, {8, 0}, {0, 0},
                                          {0, 4}, {8, 4}, {0, 0}, {0, 0}};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(expected[r][0], counts.row(r)[0]) << r;
        EXPECT_EQ(expected[r][1], counts.row(r)[1]) << r;
    }
    EXPECT_EQ(-1, make_hist_bmp(counts, src, 2, 3));

    // the byte profile along angle 0 sums each row's cells; 45 degrees follows a diagonal
    unsigned short hist[4];
    long offsets[16];
    katamuki_hist_1byte(counts, 0.0, 2, hist, offsets);
    EXPECT_EQ(8, hist[0]);
    EXPECT_EQ(0, hist[1]);
    EXPECT_EQ(4, hist[2]);
    EXPECT_EQ(12, hist[3]);

    CABitmap edges;
    ASSERT_EQ(0, edges.alloc(8, 24, 1, 0));  // a margin of 8 holds the offsets
    for (int x = 0; x < 8; ++x)
        edges.pset(x, 8 + x, 1);  // a 45-degree line from row 0 after the margin
    unsigned short h[8];
    // just above 45 degrees: tan 45 itself is a hair below 1 in doubles and would truncate
    katamuki_hist_1bit(edges, 45.0001, 8, h, offsets);
    EXPECT_EQ(4, h[0]) << "even columns 0, 2, 4, 6 of the line";
    EXPECT_EQ(0, h[1]);
}

TEST(RecordConverters, ShareThePixels)
{
    unsigned char px[64];
    _P2IIMG p;
    p.data = px;
    p.depth = 8;
    p.width = 7;
    p.height = 4;
    p.rowBytes = 16;
    ABITMAP a;
    a.size = 1;
    pv_copystruct_P2I2abmp(&p, &a, 0);
    EXPECT_EQ(px, a.data);
    EXPECT_EQ(64u, a.size);
    EXPECT_EQ(8, a.depth);
    EXPECT_EQ(16, a.bpl);

    _P2IIMG back;
    back.endX = 9;
    pv_copystruct_abmp2P2I(&a, &back, 1, 200, 300, 0);
    EXPECT_EQ(px, back.data);
    EXPECT_EQ(0, back.endX);
    EXPECT_EQ(1, back.colorOrder);
    EXPECT_EQ(300, back.yRes);
    EXPECT_EQ(64u, back.size);
}

}  // namespace
