// Otsu threshold and simple binarisation: thresholds of known histograms, colour orders,
// pixels at the threshold, partial output bytes and the clamped variant.
#include "lvimg/Otsu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// 8-bit image of the given levels, `repeat` pixels each, laid out in one row.
std::vector<unsigned char> grayRow(const std::vector<std::pair<int, int>>& levels)
{
    std::vector<unsigned char> px;
    for (auto [value, count] : levels)
        px.insert(px.end(), static_cast<std::size_t>(count), static_cast<unsigned char>(value));
    return px;
}

TEST(OtsuThreshold, KnownHistograms)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> levels;
        int expected;
    };
    const Case cases[] = {
        {"one gray value", {{77, 20}}, 0},
        {"half black half white: ties keep the smallest level", {{0, 10}, {255, 10}}, 0},
        {"bimodal: split after the darker cluster", {{30, 5}, {40, 5}, {200, 10}}, 40},
        {"bimodal, heavy dark side", {{20, 30}, {120, 2}, {130, 2}, {220, 6}}, 20},
    };
    for (const Case& c : cases) {
        const auto px = grayRow(c.levels);
        const int w = static_cast<int>(px.size());
        EXPECT_EQ(c.expected, threshold_otsu(px.data(), w, 1, w, 8, 0)) << c.name;
        // the same pixels as a column: rows are bytes-per-line apart
        std::vector<unsigned char> col(px.size() * 3, 99);
        for (std::size_t i = 0; i < px.size(); ++i) col[i * 3] = px[i];
        EXPECT_EQ(c.expected, threshold_otsu(col.data(), 1, w, 3, 8, 0)) << c.name;
    }
}

TEST(OtsuThreshold, ColourPixelsCountWithTheirLuminanceInEitherOrder)
{
    // pure red has luminance 76; the split of {76 x 5, 200 x 5} is 76
    std::vector<unsigned char> xrgb;
    std::vector<unsigned char> bgrx;
    for (int i = 0; i < 10; ++i) {
        const bool red = i < 5;
        const unsigned char r = red ? 255 : 200;
        const unsigned char g = red ? 0 : 200;
        const unsigned char b = red ? 0 : 200;
        xrgb.insert(xrgb.end(), {0xEE, r, g, b});
        bgrx.insert(bgrx.end(), {b, g, r, 0xEE});
    }
    EXPECT_EQ(76, threshold_otsu(xrgb.data(), 10, 1, 40, 32, 0));
    EXPECT_EQ(76, threshold_otsu(bgrx.data(), 10, 1, 40, 32, 1));

    // binarising at 76 makes the red pixels black in both orders
    unsigned char out[2];
    simple_RGBToMonoImg(xrgb.data(), 10, 1, 40, 76, out, 2);
    EXPECT_EQ(0xF8, out[0]);
    EXPECT_EQ(0x00, out[1]);
    simple_BGRToMonoImg(bgrx.data(), 10, 1, 40, 76, out, 2);
    EXPECT_EQ(0xF8, out[0]);
    EXPECT_EQ(0x00, out[1]);
    simple_RGBToMonoImg(xrgb.data(), 10, 1, 40, 75, out, 2);
    EXPECT_EQ(0x00, out[0]);
}

TEST(SimpleBinarise, ThresholdPixelIsBlackAndPaddingStaysClear)
{
    // width 13: one whole output byte and five bits of the next; two rows, 4 bytes a row out
    std::vector<unsigned char> px(2 * 16, 255);
    const unsigned char row0[13] = {10, 50, 51, 255, 0, 50, 200, 49, 50, 60, 50, 0, 50};
    for (int x = 0; x < 13; ++x) px[static_cast<std::size_t>(x)] = row0[x];
    std::vector<unsigned char> out(8, 0xFF);
    simple_GrayToMonoImg(px.data(), 13, 2, 16, 50, out.data(), 4);
    EXPECT_EQ(0xCD, out[0]);  // 1100 1101
    EXPECT_EQ(0xB8, out[1]);  // 1011 1 and three clear padding bits
    EXPECT_EQ(0x00, out[2]);
    EXPECT_EQ(0x00, out[3]);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(0x00, out[static_cast<std::size_t>(i)]) << i;
}

TEST(SimpleBinarise, WideRowsOfEveryLevelGiveThePerPixelBits)
{
    // 3 rows of 261 pixels (32 whole bytes and 5 bits), every level on each row, thresholds
    // at and beyond both ends
    const int width = 261;
    const int bpl = 272;
    const int outBpl = 36;
    std::vector<unsigned char> px(3 * bpl, 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < width; ++x)
            px[static_cast<std::size_t>(y * bpl + x)] =
                static_cast<unsigned char>((x * 7 + y * 31) & 0xFF);
    }
    for (const int t : {-1, 0, 1, 100, 127, 128, 254, 255, 256}) {
        SCOPED_TRACE(t);
        std::vector<unsigned char> out(3 * outBpl, 0xA5);
        simple_GrayToMonoImg(px.data(), width, 3, bpl, t, out.data(), outBpl);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < outBpl * 8; ++x) {
                const bool black = (out[static_cast<std::size_t>(y * outBpl + (x >> 3))] &
                                    (0x80u >> (x & 7))) != 0;
                const bool want = x < width && px[static_cast<std::size_t>(y * bpl + x)] <= t;
                ASSERT_EQ(want, black) << x << "," << y;
            }
        }
    }
}

TEST(FilterOtsu, ClampedVariantHoldsTheThresholdAt55)
{
    const auto px = grayRow({{0, 4}, {50, 4}});
    unsigned char out = 0;
    EXPECT_EQ(0, filterOtsu(px.data(), 8, 1, 8, 8, 0, &out, 1));
    EXPECT_EQ(0xF0, out);  // Otsu 0: only the 0 pixels
    EXPECT_EQ(0, filterOtsu2(px.data(), 8, 1, 8, 8, 0, &out, 1));
    EXPECT_EQ(0xFF, out);  // held at 55: the 50 pixels too
}

}  // namespace
