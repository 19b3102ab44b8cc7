// Colour image routines: row sizes, rounding, colour-space conversions of known colours,
// copies, scaling and rotation about the centre, scaling into a new buffer, brightness and the
// rank filter.
#include "lvimg/ColorRoutines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bgr = std::array<unsigned char, 3>;

/// A 24-bit image in a plain buffer with img_colo_cal_imginf rows.
struct Colour
{
    int width = 0;
    int height = 0;
    // Bytes per row with padding; size is this times the height. Both are filled in by the
    // constructor's call below.
    int bpl = 0;
    long size = 0;
    std::vector<unsigned char> px;

    Colour(int w, int h, unsigned char fill = 255) : width(w), height(h)
    {
        // Has to run before the buffer is sized. The fill value then covers the padding bytes as
        // well as the pixels.
        img_colo_cal_imginf(w, h, &bpl, &size);
        px.assign(static_cast<std::size_t>(size), fill);
    }
    unsigned char* data() { return px.data(); }
    Bgr at(int x, int y) const
    {
        Bgr v{};
        // The routines take the row before the column, so y and x change places here and in put.
        img_colo_get_value(px.data(), bpl, y, x, &v[0], &v[1], &v[2]);
        return v;
    }
    void put(int x, int y, Bgr v) { img_colo_set_value(px.data(), bpl, y, x, v[0], v[1], v[2]); }
};

constexpr Bgr kWhite{255, 255, 255};

/// Random colours, seeded.
Colour randomColour(int w, int h, unsigned seed)
{
    Colour c(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Blue stays below 250, so no random pixel can equal kWhite and a copied pixel is
            // never mistaken for background. The braces also fix the order of the three rng()
            // calls from left to right, which keeps a seed's image the same across compilers.
            c.put(x, y,
                  Bgr{static_cast<unsigned char>(rng() % 250), static_cast<unsigned char>(rng()),
                      static_cast<unsigned char>(rng())});
        }
    }
    return c;
}

// Five pixels take 15 bytes in colour and 5 in gray, padded to 16 and 8. Rounding sends halves
// away from zero, so 2.5 gives 3 and -2.5 gives -3.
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

// Pure red has Y = 0.299 * 255 = 76.245. C1 is red minus Y, 178.755, and C2 is blue minus Y,
// -76.245; all three are cut toward zero, to 76, 178 and -76. Adding 76 and 178 gives 254 rather
// than 255, hence the tolerance of 1 on the way back.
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
    // Pixel 1 occupies bytes 3 to 5 in blue, green, red order. The row length of 6 is unpadded:
    // the accessors use whatever length they are given.
    img_colo_set_value(px, 6, 0, 1, 1, 2, 3);
    unsigned char b = 0, g = 0, r = 0;
    img_colo_get_value(px, 6, 0, 1, &b, &g, &r);
    EXPECT_EQ(1, b);
    EXPECT_EQ(3, px[5]);
}

TEST(ColorRoutines, LabConversionsOfKnownColours)
{
    struct Case
    {
        Bgr bgr;
        std::array<int, 3> hunter;  // img_colo_bgr2LAB
        std::array<int, 3> cube;    // conv_bgr2LAB_3
        std::array<int, 3> cie;     // img_colo_bgr2L0A0B0
    };
    // The expected integers are exact, with no tolerance, so a change in a constant or in the
    // rounding is likely to show. Black is not zero in the first two forms, and gray keeps small
    // colour components in the second; in the third, black, gray and white have both colour
    // components at 0.
    const Case cases[] = {
        {{0, 0, 0}, {3, -5, 2}, {-6, -27, 12}, {0, 0, 0}},
        {{255, 255, 255}, {99, -4, 5}, {97, -2, 4}, {100, 0, 0}},
        {{0, 0, 255}, {}, {55, 85, 68}, {49, 113, 85}},
        {{255, 0, 0}, {}, {31, -10, -91}, {10, 181, -155}},
        {{0, 255, 0}, {}, {82, -74, 63}, {92, -128, 143}},
        {{128, 128, 128}, {}, {73, -2, 3}, {76, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<int, 3> v{};
        // An all-zero triple marks a colour with no expected value for this conversion, so a
        // genuine result of 0, 0, 0 could not be listed in that column.
        if (c.hunter != std::array<int, 3>{}) {
            img_colo_bgr2LAB(&c.bgr[0], &c.bgr[1], &c.bgr[2], &v[0], &v[1], &v[2]);
            EXPECT_EQ(c.hunter, v);
        }
        conv_bgr2LAB_3(&c.bgr[0], &c.bgr[1], &c.bgr[2], &v[0], &v[1], &v[2]);
        EXPECT_EQ(c.cube, v);
        img_colo_bgr2L0A0B0(&c.bgr[0], &c.bgr[1], &c.bgr[2], &v[0], &v[1], &v[2]);
        EXPECT_EQ(c.cie, v);
    }
}

TEST(ColorRoutines, LabToColour)
{
    struct Case
    {
        bool cie;  // img_colo_L0A0B02bgr, else img_colo_LAB2bgr
        std::array<int, 3> lab;
        Bgr bgr;
    };
    // The reverse matrices are not exact inverses of the forward ones: white comes back as
    // 229, 242, 255 in the CIE form.
    const Case cases[] = {
        {true, {100, 0, 0}, {229, 242, 255}},  {true, {0, 0, 0}, {0, 0, 0}},
        {true, {50, 20, -30}, {94, 36, 65}},   {true, {70, -40, 10}, {71, 127, 40}},
        {true, {30, 60, 40}, {0, 0, 84}},      {false, {99, -4, 5}, {252, 252, 253}},
        {false, {3, -5, 2}, {0, 0, 0}},        {false, {50, 20, -10}, {96, 48, 96}},
        {false, {70, -30, 20}, {67, 154, 73}}, {false, {40, 30, 30}, {0, 19, 111}},
    };
    for (const Case& c : cases) {
        Bgr v{};
        if (c.cie) {
            img_colo_L0A0B02bgr(&c.lab[0], &c.lab[1], &c.lab[2], &v[0], &v[1], &v[2]);
        } else {
            // Two of these inputs, (3, -5, 2) and (99, -4, 5), are what the forward conversion
            // gives for black and white. Black returns exactly; white comes back as 252, 252, 253.
            img_colo_LAB2bgr(&c.lab[0], &c.lab[1], &c.lab[2], &v[0], &v[1], &v[2]);
        }
        EXPECT_EQ(c.bgr, v) << c.cie << ' ' << c.lab[0] << ',' << c.lab[1] << ',' << c.lab[2];
    }
    // The distance is the square root of the summed squares, cut to an integer: 9 + 16 + 0 gives
    // 5, while 1 + 1 + 1 gives 1.73 and so 1.
    EXPECT_EQ(5, img_colo_clu_dis_euc_Lab(1, 2, 3, 4, 6, 3));
    EXPECT_EQ(1, img_colo_clu_dis_euc_Lab(0, 0, 0, 1, 1, 1));
}

TEST(ColorRoutines, GammaAndBrightness)
{
    const unsigned char b = 0, g = 64, r = 255;
    Bgr out{};
    // Gamma 2 takes the square root of the level scaled to 0..1: 64 / 255 gives 0.501, times 255
    // is 127.75, cut to 127. The ends 0 and 255 stay fixed.
    img_colo_chg_bright_bgr2bgr(&b, &g, &r, 2.0, 0, &out[0], &out[1], &out[2]);
    EXPECT_EQ((Bgr{0, 127, 255}), out);
    img_colo_chg_bright_bgr2bgr(&b, &g, &r, 1.0, 0, &out[0], &out[1], &out[2]);
    EXPECT_EQ((Bgr{0, 64, 255}), out);

    // Pure red is Y 76, C1 178, C2 -76: factor 0 keeps only C1 in red, factor 2 saturates red.
    struct Case
    {
        double factor;
        Bgr expected;
    };
    // The factor scales Y and leaves C1 and C2 alone. Factor 2 gives Y 152, so blue is 152 - 76 =
    // 76 and red, 152 + 178, is limited to 255. With 1e300 Y stops at 255 and blue is 255 - 76 =
    // 179; the limit must be applied before the conversion to int, which is undefined for so large
    // a double.
    const Case cases[] = {{0.0, {0, 0, 178}}, {2.0, {76, 76, 255}}, {1e300, {179, 179, 255}}};
    for (const Case& c : cases) {
        Colour img(3, 2, 0);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                img.put(x, y, Bgr{0, 0, 255});
            }
        }
        // The area is given by inclusive corners, (1, 0) to (2, 0). The pixels at (0, 0) and (1,
        // 1) lie just outside it and must keep their red.
        EXPECT_EQ(0, img_colo_chg_bright(img.data(), img.bpl, 1, 0, 2, 0, c.factor));
        EXPECT_EQ(c.expected, img.at(1, 0)) << c.factor;
        EXPECT_EQ(c.expected, img.at(2, 0)) << c.factor;
        EXPECT_EQ((Bgr{0, 0, 255}), img.at(0, 0));
        EXPECT_EQ((Bgr{0, 0, 255}), img.at(1, 1));
    }
}

TEST(ColorRoutines, FortyEightBitPixels)
{
    std::vector<std::uint16_t> img(3 * 2 * 2, 0);
    // The row length is in bytes, not in 16-bit elements: 2 pixels of 6 bytes make 12. Pixel (1,
    // 1) therefore starts at byte 12 + 6 = 18, which is element 9.
    img_colo_set_value_2(img.data(), 12, 1, 1, 0x1234, 0xBEEF, 0xFFFF);
    EXPECT_EQ(0x1234, img[9]);
    EXPECT_EQ(0xBEEF, img[10]);
    EXPECT_EQ(0xFFFF, img[11]);
    std::uint16_t b = 0, g = 0, r = 0;
    img_colo_get_value_2(img.data(), 12, 1, 1, &b, &g, &r);
    EXPECT_EQ(0x1234, b);
    EXPECT_EQ(0xBEEF, g);
    EXPECT_EQ(0xFFFF, r);
}

TEST(ColorRoutines, Copies)
{
    const Colour src = randomColour(6, 4, 1);
    // Area (1, 1)-(3, 2) centred on 7 x 5: top-left (3 - 1, 2 - 0).
    Colour canvas(7, 5, 0);
    EXPECT_EQ(0, img_colo_data_copy(src.px.data(), src.bpl, 1, 1, 3, 2, 0, 0, canvas.data(),
                                    canvas.bpl, canvas.width, canvas.height, canvas.size));
    // The canvas was filled with 0, so the white around the area has to come from the copy routine
    // itself.
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool inside = x >= 2 && x <= 4 && y >= 2 && y <= 3;
            EXPECT_EQ(inside ? src.at(x - 1, y - 1) : kWhite, canvas.at(x, y)) << x << ',' << y;
        }
    }
    // An area wider than the canvas keeps its centre part: top-left (1 - 2, 0).
    Colour narrow(3, 1, 0);
    EXPECT_EQ(0, img_colo_data_copy(src.px.data(), src.bpl, 0, 3, 5, 3, 0, 0, narrow.data(),
                                    narrow.bpl, narrow.width, narrow.height, narrow.size));
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(src.at(x + 1, 3), narrow.at(x, 0));
    }
    // A canvas whose rows or height do not fit its size.
    EXPECT_EQ(-1, img_colo_data_copy(src.px.data(), src.bpl, 0, 0, 1, 1, 0, 0, narrow.data(),
                                     narrow.bpl, 6, 1, narrow.size));
    // The width fits this time, but two rows of 12 bytes need 24 and the stated size is 12. The
    // check must come before the canvas is painted white, or the painting would run past the
    // buffer.
    EXPECT_EQ(-1, img_colo_data_copy(src.px.data(), src.bpl, 0, 0, 1, 1, 0, 0, narrow.data(),
                                     narrow.bpl, 3, 2, narrow.size));

    Colour dst(5, 5, 7);
    // Unlike the centred copy, this one places the area's top-left at a given point, (1, 3), and
    // leaves the rest of the target alone. Source (4, 1) is 2 right and 1 down from the area's
    // corner, so it lands on (3, 4).
    EXPECT_EQ(0, img_colo_data_copy_1(src.px.data(), src.bpl, 2, 0, 4, 1, 0, 0, dst.data(), dst.bpl,
                                      0, 0, 0, 1, 3));
    EXPECT_EQ(src.at(2, 0), dst.at(1, 3));
    EXPECT_EQ(src.at(4, 1), dst.at(3, 4));
    EXPECT_EQ((Bgr{7, 7, 7}), dst.at(0, 3));
    EXPECT_EQ((Bgr{7, 7, 7}), dst.at(4, 4));
}

TEST(ColorRoutines, RotationByZeroReproducesTheInterior)
{
    const Colour src = randomColour(7, 5, 2);
    Colour canvas(7, 5, 0);
    EXPECT_EQ(0, img_colo_rotation(src.px.data(), src.bpl, 0, 0, 6, 4, 0.0, 0, canvas.data(),
                                   canvas.bpl, 7, 5, canvas.size));
    Colour scaled(7, 5, 0);
    EXPECT_EQ(0, img_colo_scale(src.px.data(), src.bpl, 0, 0, 6, 4, 1.0f, 1.0f, scaled.data(),
                                scaled.bpl, 7, 5, scaled.size));
    // cx = 3, cy = 2: rows 1..3 and columns 1..5 come through; row 0, column 0 (a whole
    // non-positive position taken one lower) and rows from 4, columns from 6 stay white.
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 3;
            EXPECT_EQ(inside ? src.at(x, y) : kWhite, canvas.at(x, y)) << x << ',' << y;
        }
    }
    // Compares the whole buffers, padding included: an angle of 0 and factors of 1 must agree byte
    // for byte, border pixels too.
    EXPECT_EQ(canvas.px, scaled.px);
}

TEST(ColorRoutines, ScaleAboutTheCentre)
{
    // A 4 x 4 block centred on a 16 x 16 canvas (cx = cy = 7) sits at 6..9. Doubled, the pure
    // colour covers 5..11; columns and rows 4 and 12 blend half with white; the rest is white.
    Colour src(4, 4, 0);
    const Bgr c{10, 100, 200};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            src.put(x, y, c);
        }
    }
    Colour canvas(16, 16, 0);
    EXPECT_EQ(0, img_colo_scale(src.data(), src.bpl, 0, 0, 3, 3, 2.0f, 2.0f, canvas.data(),
                                canvas.bpl, 16, 16, canvas.size));
    // Blends are cut, not rounded: blue (10 + 255) / 2 = 132.5 gives 132, and at a corner, where
    // three of four parts are white, (10 + 3 * 255) / 4 = 193.75 gives 193.
    const Bgr half{132, 177, 227};
    const Bgr quarter{193, 216, 241};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Grades each axis as 2 for pure, 1 for half blended and 0 for white. The product then
            // picks the colour: 4 is the inside, 2 an edge, 1 a corner, and 0 is white whatever
            // the other axis says.
            const int ex = (x >= 5 && x <= 11) ? 2 : (x == 4 || x == 12) ? 1 : 0;
            const int ey = (y >= 5 && y <= 11) ? 2 : (y == 4 || y == 12) ? 1 : 0;
            Bgr expected = kWhite;
            if (ex == 2 && ey == 2) {
                expected = c;
            } else if (ex * ey == 2) {
                expected = half;
            } else if (ex * ey == 1) {
                expected = quarter;
            }
            EXPECT_EQ(expected, canvas.at(x, y)) << x << ',' << y;
        }
    }
    // One non-positive factor is enough for a refusal, even with a valid one on the other axis.
    EXPECT_EQ(-1, img_colo_scale(src.data(), src.bpl, 0, 0, 3, 3, 2.0f, -1.0f, canvas.data(),
                                 canvas.bpl, 16, 16, canvas.size));
}

TEST(ColorRoutines, ScaleIntoANewBuffer)
{
    // Every row runs 0, 100, 200 (blue) and the rows 0, 1, 2 (red): doubled, the columns read
    // 0, 50, 100, 150 and then the last column is copied twice; on the rows from the area's
    // last row the pixels are copied, not blended.
    Colour src(3, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            const auto v = static_cast<unsigned char>(100 * x);
            src.put(x, y, Bgr{v, v, static_cast<unsigned char>(y)});
        }
    }
    unsigned char* out = nullptr;
    int bpl = 0, w = 0, h = 0, x1 = -1, y1 = -1, x2 = 0, y2 = 0;
    long size = 0;
    // The routine allocates the result and hands it over through out, so the caller must release
    // it with img_colo_scale_1_free. Six pixels take 18 bytes, padded to 20, and the returned
    // corners 0 to 5 are inclusive.
    ASSERT_EQ(0, img_colo_scale_1(src.data(), src.bpl, 0, 0, 0, 0, 0, 2, 2, 2.0f, 2.0f, &out, &bpl,
                                  &w, &h, &size, &x1, &y1, &x2, &y2));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(6, w);
    EXPECT_EQ(6, h);
    EXPECT_EQ(20, bpl);
    EXPECT_EQ(120, size);
    EXPECT_EQ(0, x1);
    EXPECT_EQ(0, y1);
    EXPECT_EQ(5, x2);
    EXPECT_EQ(5, y2);
    const unsigned char cols[] = {0, 50, 100, 150, 200, 200};
    const unsigned char copied[] = {0, 0, 100, 100, 200, 200};
    const unsigned char rows[] = {0, 0, 1, 1, 2, 2};  // red: 0, 0.5, 1, 1.5 truncated, then copied
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 6; ++i) {
            unsigned char b = 0, g = 0, r = 0;
            img_colo_get_value(out, bpl, j, i, &b, &g, &r);
            // Output rows 4 and 5 map to source row 2, which has no row below to blend with. There
            // each column takes source pixel i / 2 unchanged, so column 1 reads 0 instead of 50.
            EXPECT_EQ(j >= 4 ? copied[i] : cols[i], b) << i << ',' << j;
            EXPECT_EQ(rows[j], r) << i << ',' << j;
        }
    }
    // Takes the address of the pointer so that it can also set it to null.
    EXPECT_EQ(0, img_colo_scale_1_free(&out));
    EXPECT_EQ(nullptr, out);

    // Sizes from single-precision products; under three pixels, or no positive factor: -1.
    struct Case
    {
        float fx;
        int result;
        int width;
    };
    // The nearest float to 0.7 lies slightly below it: times 10 in double precision it would be
    // cut to 6, while the single-precision product rounds to 7. Factor 0.25 gives 2.5, cut to 2
    // and refused. The height of 3 is the smallest that passes.
    const Case cases[] = {{0.7f, 0, 7}, {0.25f, -1, 2}, {0.0f, -1, 0}, {-1.0f, -1, 0}};
    Colour wide(10, 3);
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, img_colo_scale_1(wide.data(), wide.bpl, 0, 0, 0, 0, 0, 9, 2, c.fx, 1.0f,
                                             &out, &bpl, &w, &h, &size, &x1, &y1, &x2, &y2))
            << c.fx;
        if (c.result == 0) {
            EXPECT_EQ(c.width, w);
            img_colo_scale_1_free(&out);
        } else {
            EXPECT_EQ(nullptr, out);
        }
    }
}

/// One row of gray pixels.
Colour grayRow(const std::vector<unsigned char>& v)
{
    Colour img(static_cast<int>(v.size()), 1);
    for (int x = 0; x < img.width; ++x) {
        img.put(x, 0, Bgr{v[x], v[x], v[x]});
    }
    return img;
}

TEST(ColorRoutines, RankFilter)
{
    struct Case
    {
        const char* name;
        int mode;
        int radius;
        int passes;
        double percent;
        std::vector<unsigned char> expected;
    };
    const std::vector<unsigned char> row{10, 200, 50, 255, 255};
    // The window is clipped at the ends of the row, and the rank is the percentage of its pixel
    // count, cut to an integer. For the median, position 0 sees 10 and 200, so rank 1 picks 200;
    // position 1 sees 10, 50, 200 and picks 50. A rank equal to the count is held at the last
    // entry.
    const Case cases[] = {
        {"darkest", 1, 1, 1, 0, {10, 10, 50, 50, 255}},
        {"brightest (complemented)", 0, 1, 1, 0, {200, 200, 255, 255, 255}},
        {"rank past the end takes the last", 1, 1, 1, 100, {200, 200, 255, 255, 255}},
        {"median", 1, 1, 1, 50, {200, 50, 200, 255, 255}},
        {"second pass reads the first's result", 1, 1, 2, 0, {10, 10, 10, 50, 50}},
        {"radius 0 changes nothing", 1, 0, 1, 0, row},
    };
    for (const Case& c : cases) {
        // The filter works in place, so every case needs a new image. Within a pass it must still
        // read the values from before that pass: darkest at position 2 is 50, but it would be 10
        // if the new value at position 1 were used.
        Colour img = grayRow(row);
        EXPECT_EQ(0, img_colo_median(img.data(), img.bpl, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, c.mode,
                                     c.radius, c.passes, c.percent))
            << c.name;
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(c.expected[x], img.at(x, 0)[1]) << c.name << " at " << x;
        }
    }

    // Gray levels weigh the first byte 0.299 and the last 0.114, so pure blue (76) counts as
    // brighter than pure red (29); the chosen pixel's three bytes move together.
    Colour img(3, 2);
    img.put(0, 0, Bgr{255, 0, 0});
    img.put(1, 0, Bgr{0, 0, 255});
    img.put(2, 0, Bgr{255, 0, 0});
    Colour before = img;
    // Each of the three windows contains column 1, whose level of 29 is the lowest, so its red
    // spreads over the whole row.
    EXPECT_EQ(0, img_colo_median(img.data(), img.bpl, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 1, 1, 0));
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ((Bgr{0, 0, 255}), img.at(x, 0)) << x;
    }
    EXPECT_EQ(before.at(1, 1), img.at(1, 1));  // outside the area
    EXPECT_EQ(-1, img_colo_median(img.data(), img.bpl, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, -1, 1, 0));
}

TEST(ColorRoutines, RankOfAWindow)
{
    const unsigned char gray[2][4] = {{9, 3, 7, 1}, {4, 8, 2, 6}};
    // Working space supplied by the caller; the window used below has six pixels, so nine entries
    // are enough.
    MEDIAN_ENTRY table[9];
    struct Case
    {
        double fraction;
        int row;
        int col;
    };
    // Window columns 1..3 of both rows: levels 3, 7, 1, 8, 2, 6 sorted 1, 2, 3, 6, 7, 8.
    const Case cases[] = {{0.0, 0, 3}, {0.5, 1, 3}, {0.99, 1, 1}, {1.0, 1, 1}, {-0.5, 0, 3}};
    for (const Case& c : cases) {
        int row = -1, col = -1;
        EXPECT_EQ(0,
                  jug_median_loc(&gray[0][0], 4, 4, 2, 1, 0, 3, 1, &row, &col, c.fraction, table));
        // Positions count from the image's corner, not the window's: level 1 is reported at column
        // 3, although it is the window's third column.
        EXPECT_EQ(c.row, row) << c.fraction;
        EXPECT_EQ(c.col, col) << c.fraction;
    }
}

}  // namespace
