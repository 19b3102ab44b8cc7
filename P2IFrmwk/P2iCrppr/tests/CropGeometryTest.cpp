// Line geometry, corner order, image statistics and the sine/cosine table of the crop engine.
#include "lvcrop/CropGeometry.h"

#include "CropTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using lv::croptest::CropFixture;
using lv::croptest::OwnedImage;

// Builds y = a * x + b in the upward frame, so a line on row 20 has b = -20.
_STRTLINE slanted(double a, double b) { return {a, b, 0, 0}; }
// A vertical line has no slope; isVertical is set and its column is kept in xVertical, with a and
// b left at 0.
_STRTLINE vertical(double x) { return {0, 0, 1, x}; }

TEST(CropGeometry, GetXPointCrossesOrReportsParallel)
{
    struct Case
    {
        const char* name;
        _STRTLINE l1;
        _STRTLINE l2;
        int result;
        tagPOINT at;
    };
    // Crossings come from equating the two lines. For the last case x = -x - 5 gives x = y = -2.5,
    // which is cut to -2 and not floored to -3. Parallel pairs must return 1 whatever their
    // distance.
    const Case cases[] = {
        {"parallel_slanted", slanted(0.5, 1), slanted(0.5, 9), 1, {}},
        {"two_vertical", vertical(3), vertical(8), 1, {}},
        {"two_horizontal", slanted(0, -4), slanted(0, -9), 1, {}},
        {"horizontal_and_vertical", slanted(0, -20), vertical(7), 0, {7, -20}},
        {"vertical_and_slanted", vertical(10), slanted(2, -5), 0, {10, 15}},
        {"slanted_pair_truncates_toward_zero", slanted(1, 0), slanted(-1, -5), 0, {-2, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Odd start values, so that a write to the point on the parallel path would show.
        tagPOINT out{123, 456};
        EXPECT_EQ(c.result, GetXPoint(c.l1, c.l2, &out));
        if (c.result == 0) {
            EXPECT_EQ(c.at.x, out.x);
            EXPECT_EQ(c.at.y, out.y);
        } else {
            EXPECT_EQ(123, out.x);  // untouched
        }
    }
}

TEST(CropGeometry, PerpendicularAndParallelLinesPassThroughThePoint)
{
    const tagPOINT p{10, -30};
    // Covers slopes of both signs plus the two special directions, where a perpendicular swaps
    // horizontal for vertical.
    for (const _STRTLINE& l : {slanted(0.5, -3), slanted(-2, 7), slanted(0, -8), vertical(4)}) {
        _STRTLINE perp;
        _STRTLINE par;
        GetOrthogonalLine(p, l, perp);
        GetParallelLine(p, l, par);
        for (const _STRTLINE& r : {perp, par}) {
            // A vertical result has no usable a and b, so only its column can be compared.
            if (r.isVertical) {
                EXPECT_EQ(p.x, r.xVertical);
            } else {
                EXPECT_NEAR(p.y, r.a * p.x + r.b, 1e-9);
            }
        }
        EXPECT_EQ(l.isVertical, par.isVertical);
        // The slope product is -1 only when both lines have a slope; a horizontal line or a
        // vertical partner would break the formula.
        if (!l.isVertical && l.a != 0 && !perp.isVertical) {
            EXPECT_NEAR(-1.0, perp.a * l.a, 1e-9);
        }
    }
}

TEST(CropGeometry, DistancesAreZeroOnTheLineAndSignedOutsideTheDocument)
{
    // a line moved onto a point (column, row) passes through it, for every side code
    for (_STRTLINE l : {slanted(0.25, -3), slanted(-3, 100), slanted(0, -8), vertical(4)}) {
        const tagPOINT p{40, 60};
        // The point is column and row here, not the upward frame. For slope 0.25 the line must
        // satisfy -60 = 0.25 * 40 + b, so b becomes -70.
        MoveLineOnPnt(p, &l);
        EXPECT_LE(GetDistance(p, l), 1.5);
        for (int side = 0; side < 5; ++side) {
            // The result is a whole number, so one unit of slack is allowed; the sign depends on
            // the side code, hence the absolute value.
            EXPECT_LE(std::abs(GetDistance2(p, l, side)), 1) << side;
        }
    }
    // a left side at x = 50: a point at x = 40 lies outside, one at x = 60 inside
    const _STRTLINE left = vertical(50);
    // Positive means outside. The same line gives opposite signs for opposite sides: column 60 is
    // 10 inside a left edge at 50 but 10 outside a right edge there.
    EXPECT_EQ(10, GetDistance2({40, 100}, left, kSideLeft));
    EXPECT_EQ(-10, GetDistance2({60, 100}, left, kSideLeft));
    EXPECT_EQ(10, GetDistance2({60, 100}, left, kSideRight));
    // a top line on row 20 (Y = -20): row 5 lies above it, outside
    const _STRTLINE top = slanted(0, -20);
    EXPECT_EQ(15, GetDistance2({7, 5}, top, kSideTop));
    EXPECT_EQ(-15, GetDistance2({7, 5}, top, kSideBottom));
    EXPECT_DOUBLE_EQ(15.0, GetDistance({7, 5}, top));
}

// A rectangle's four sides in the upward frame, in a scrambled order.
void rectangleSides(_STRTLINE lines[4])
{
    lines[0] = slanted(0.02, -20);      // top, near row 20
    lines[1] = slanted(-50, 50 * 300);  // right side, near x = 300
    lines[2] = slanted(0.02, -400);     // bottom
    lines[3] = slanted(-50, 50 * 30);   // left side, near x = 30
}

TEST(CropGeometry, SortStraightLineOrdersLeftBottomRightTop)
{
    _STRTLINE lines[4];
    rectangleSides(lines);
    ASSERT_EQ(0, SortStraightLine(lines));
    // Each line is recognised by its intercept alone, since the four values of b are all
    // different.
    EXPECT_DOUBLE_EQ(50 * 30, lines[0].b);
    EXPECT_DOUBLE_EQ(-400, lines[1].b);
    EXPECT_DOUBLE_EQ(50 * 300, lines[2].b);
    EXPECT_DOUBLE_EQ(-20, lines[3].b);

    // three steep lines: the first two are the sides, the other two are ordered by intercept
    _STRTLINE three[4] = {vertical(200), slanted(0, -300), vertical(10), vertical(90)};
    ASSERT_EQ(0, SortStraightLine(three));
    EXPECT_EQ(10, three[0].xVertical);
    EXPECT_EQ(200, three[2].xVertical);
    EXPECT_EQ(90, three[3].xVertical);  // a vertical line's b (0) is the higher one
    EXPECT_EQ(-300, three[1].b);

    // Only one line is steep here, so there is no second side and the sort must fail.
    _STRTLINE oneSteep[4] = {vertical(5), slanted(0, -1), slanted(0.1, -9), slanted(0, -50)};
    EXPECT_EQ(-4, SortStraightLine(oneSteep));
}

TEST(CropGeometry, CornersOfARectangleAndTheirOrder)
{
    _STRTLINE lines[4];
    rectangleSides(lines);
    // The corners are computed from lines already in left, bottom, right, top order.
    ASSERT_EQ(0, SortStraightLine(lines));
    tagPOINT corners[4];
    ASSERT_EQ(0, GetAllXPoints4(lines, corners));
    // The check has to run before SortXPoints, because it compares corners with lines in the order
    // GetAllXPoints4 gave them.
    EXPECT_EQ(0, CheckAllXPoints4(lines, corners));
    SortXPoints(corners);
    // upward frame: bottom-left, top-left, top-right, bottom-right
    EXPECT_LT(corners[0].y, corners[1].y);
    EXPECT_LT(corners[1].x, corners[2].x);
    EXPECT_GT(corners[2].y, corners[3].y);
    // The left and top lines cross at 50.02 * x = 1520, so x = 30.39 and y = -19.39. Whole-number
    // corners therefore miss 30 and -20 by up to one.
    EXPECT_NEAR(30, corners[1].x, 1);
    EXPECT_NEAR(-20, corners[1].y, 1);

    // crossed: swap two corners of a valid set
    std::swap(corners[1], corners[2]);
    // Computed afresh, because the other set has been reordered by SortXPoints and no longer
    // matches the lines index by index.
    tagPOINT crossed[4];
    ASSERT_EQ(0, GetAllXPoints4(lines, crossed));
    std::swap(crossed[0], crossed[1]);
    EXPECT_EQ(-4, CheckAllXPoints4(lines, crossed));
}

TEST(CropGeometry, GetAllXPoints4RefusesOppositeDiagonalsNear45Degrees)
{
    // line 0 and its partner (the next shallow line) against two steep lines
    _STRTLINE opposite[4] = {slanted(1.0, 0), slanted(-1.0, -300), slanted(-5, 100),
                             slanted(-5, 900)};
    tagPOINT corners[4];
    EXPECT_EQ(-4, GetAllXPoints4(opposite, corners));
    // Differs from the refused set only in the sign of the second slope, so that sign alone
    // decides the outcome.
    _STRTLINE same[4] = {slanted(1.0, 0), slanted(1.0, -300), slanted(-5, 100), slanted(-5, 900)};
    EXPECT_EQ(0, GetAllXPoints4(same, corners));
    _STRTLINE noPartner[4] = {slanted(0.1, 0), slanted(-5, 1), slanted(-5, 300), vertical(9)};
    EXPECT_EQ(-4, GetAllXPoints4(noPartner, corners));
}

// Sorting by x splits the points into a left and a right pair; the left pair then runs from low y
// to high, the right pair from high to low. Both pairs start out the wrong way round here, so both
// must be swapped.
TEST(CropGeometry, SortXPointsKeepsEqualXInOrderThenOrdersEachPairByY)
{
    tagPOINT p[4] = {{10, -5}, {10, -50}, {90, -50}, {90, -5}};
    SortXPoints(p);
    EXPECT_EQ(-50, p[0].y);  // pair swapped: lower y first
    EXPECT_EQ(-5, p[1].y);
    EXPECT_EQ(-5, p[2].y);
    EXPECT_EQ(-50, p[3].y);
}

TEST(CropGeometry, CheckBigSkewRefusesCornersOutsideThePage)
{
    _P2IIMG page;
    page.width = 100;
    page.height = 50;
    const tagPOINT inside[4] = {{0, 0}, {99, 0}, {99, -49}, {0, -49}};
    EXPECT_EQ(0, CheckBigSkew(&page, inside));
    // Each point is just one step past a border: the last valid column is 99, and the valid rows 0
    // to 49 are y = 0 to -49.
    for (const tagPOINT bad :
         {tagPOINT{100, -3}, tagPOINT{-1, -3}, tagPOINT{3, 1}, tagPOINT{3, -50}}) {
        tagPOINT c[4] = {inside[0], inside[1], bad, inside[3]};
        EXPECT_EQ(-9, CheckBigSkew(&page, c));
    }
}

TEST(CropImage, Rotation180TwiceRestoresAndKeepsTheCentre)
{
    for (int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        // Odd sizes give a true middle pixel, column 3 of row 2, which must map onto itself.
        OwnedImage img(7, 5, depth, 100);
        for (std::uint32_t i = 0; i < img.img.size; ++i) {
            img.img.data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        const std::vector<std::uint8_t> before(img.img.data, img.img.data + img.img.size);
        const int n = depth / 8;
        const std::uint8_t* centre = img.img.data + 2 * img.img.rowBytes + 3 * n;
        const std::vector<std::uint8_t> centreBefore(centre, centre + n);
        const std::uint8_t firstBefore = img.img.data[0];
        rotation180(&img.img);
        EXPECT_EQ(centreBefore, std::vector<std::uint8_t>(centre, centre + n));
        // The first pixel must land on the last one, column 6 of row 4, and not in the padding
        // behind it.
        EXPECT_EQ(firstBefore, img.img.data[4 * img.img.rowBytes + 6 * n]);
        rotation180(&img.img);
        EXPECT_EQ(before, std::vector<std::uint8_t>(img.img.data, img.img.data + img.img.size));
    }
    // Column 1 of 7 goes to 7 - 1 - 1 = 5. Row 2 is the middle of 5 rows, so y stays -2.
    tagPOINT p{1, -2};
    OwnedImage img(7, 5, 8, 100);
    rotation180_pt(p, &img.img);
    EXPECT_EQ(5, p.x);
    EXPECT_EQ(-2, p.y);
}

TEST(CropImage, GetMiniImgSubsamplesAtTheDestinationResolution)
{
    OwnedImage src(301, 10, 8, 300);
    // Filling the top row is enough, because row 0 is always the first row sampled.
    for (int x = 0; x < 301; ++x) {
        src.img.data[x] = static_cast<std::uint8_t>(x);
    }
    _P2IIMG dst;
    dst.depth = 8;
    ASSERT_EQ(0, GetMiniImg(&src.img, &dst));  // 0 dpi means 100 dpi
    EXPECT_EQ(101, dst.width);                 // columns 0, 3, ..., 300
    // Rows 0, 3, 6 and 9 of the 10 are taken.
    EXPECT_EQ(4, dst.height);
    EXPECT_EQ(100, dst.xRes);
    EXPECT_EQ(255 & 300, dst.data[100]);
    // GetMiniImg allocates the pixels with new[], and the caller has to free them.
    delete[] dst.data;

    // Subsampling can only drop pixels, so asking for 200 dpi from a 150 dpi source is refused.
    OwnedImage low(20, 20, 8, 150);
    _P2IIMG high;
    high.depth = 8;
    high.xRes = high.yRes = 200;
    EXPECT_EQ(-1, GetMiniImg(&low.img, &high));
}

TEST(CropImage, MeansGradientsAndPeaks)
{
    OwnedImage img(12, 12, 8, 100);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            img.img.data[y * img.img.rowBytes + x] = x < 6 ? 0 : 250;
        }
    }
    std::uint8_t row[12];
    // Means over a 5 x 5 window, where dividing by 25 is done as * 41 >> 10 (1024 / 25 = 40.96).
    // At column 5 the window covers columns 3 to 7, so the sum is 2500 and the mean 2500 * 41 >>
    // 10 = 100.
    GetStDevH(&img.img, 5, 0, row);
    EXPECT_EQ(0, row[0]);
    EXPECT_EQ(0, row[3]);
    EXPECT_EQ((250 * 5 * 2 * 41) >> 10, row[5]);  // two bright columns in the window
    // Column 9 is the last with a full window, 7 to 11; the columns after it repeat its value.
    EXPECT_EQ(row[9], row[11]);
    // clamp at 255: 25 x 255 x 41 / 1024 = 255.2
    std::fill(img.img.data, img.img.data + img.img.size, std::uint8_t{255});
    GetStDevV(&img.img, 5, 0, row);
    EXPECT_EQ(255, row[6]);

    const std::uint8_t p[4] = {10, 20, 30, 42};  // 2 x 2 window ending at p[3], bpl 2
    EXPECT_EQ(26, GetAve_Mono(p + 3, 2));        // 25.5 rounds up

    const std::uint8_t line[6] = {0, 0, 10, 50, 60, 60};
    std::int32_t fwd[6];
    std::int32_t bck[6];
    // Each gradient is the right neighbour minus the left one: at index 2 it is 50 - 0 = 50. The
    // two ends lack a neighbour and stay 0. The backward form has the same size with the opposite
    // sign.
    GetGradFwd(line, 6, false, fwd);
    GetGradBck(line, 6, false, bck);
    const std::int32_t expectFwd[6] = {0, 10, 50, 50, 10, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(expectFwd[i], fwd[i]);
        EXPECT_EQ(-expectFwd[i], bck[i]);
    }
    bool isMax = false;
    const std::int32_t g[5] = {1, 5, 3, 3, 3};
    EXPECT_EQ(1, IsPeek(g, 1, &isMax));
    EXPECT_TRUE(isMax);
    EXPECT_EQ(1, IsPeek(g, 2, &isMax));  // a plateau edge counts as a minimum
    EXPECT_FALSE(isMax);
    EXPECT_EQ(0, IsPeek(g, 3, &isMax));  // flat
}

TEST(CropImage, GammaTablesMapEveryByteOfEveryRow)
{
    OwnedImage img(3, 2, 8, 100);  // rows of 16 bytes: padding is mapped too
    for (std::uint32_t i = 0; i < img.img.size; ++i) {
        img.img.data[i] = static_cast<std::uint8_t>(i * 16);
    }
    DoInvGamma(&img.img);
    // Byte 15 is padding of the first row and held 15 * 16 = 240 before the call.
    EXPECT_EQ(gbyInvG18[16 * 15], img.img.data[15]);
    EXPECT_EQ(0, gbyInvG18[11]);
    EXPECT_EQ(74, gbyInvG18[128]);
    EXPECT_EQ(255, gbyInvG18[255]);
    // rows of an odd byte count: every byte, the last of each row too
    std::vector<std::uint8_t> bytes(7 * 40);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    }
    // The table is applied in place, so the input has to be kept to look up the expected values.
    const std::vector<std::uint8_t> plain = bytes;
    _P2IIMG odd{};
    odd.data = bytes.data();
    odd.depth = 8;
    odd.width = 7;
    odd.height = 40;
    odd.rowBytes = 7;
    odd.size = static_cast<std::uint32_t>(bytes.size());
    DoInvGamma(&odd);
    // Mismatches are counted, so a broken table gives one failure instead of up to 280.
    int wrong = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        wrong += bytes[i] != gbyInvG18[plain[i]] ? 1 : 0;
    }
    EXPECT_EQ(0, wrong);

    for (std::uint32_t i = 0; i < img.img.size; ++i) {
        img.img.data[i] = static_cast<std::uint8_t>(i * 8);
    }
    img.img.data[1] = 199;
    // The arguments are white point, black point and exponent; with 1.0 the values between the two
    // points form a straight ramp.
    DoGamma(&img.img, 200, 20, 1.0);
    EXPECT_EQ(0, img.img.data[2]);     // 16 <= black
    EXPECT_EQ(255, img.img.data[25]);  // 200 >= white
    EXPECT_EQ(245, img.img.data[24]);  // 192 = black + 172: 255 * 172 / 179, rounded
    EXPECT_EQ(255, img.img.data[1]);   // 199 = white - 1 reaches 255
}

TEST_F(CropFixture, SinCosTableComesFromTheResourceOrIsComputed)
{
    struct Case
    {
        const char* name;
        std::filesystem::path resource;
    };
    const std::filesystem::path shortFile = tempDir() / "short.bin";
    std::ofstream(shortFile, std::ios::binary) << "not a table";
    // A missing or wrongly sized resource is no error: the table is then computed and must hold
    // the same values.
    const Case cases[] = {
        {"built_resource", LV_SINCOS_BIN},
        {"missing", tempDir() / "none.bin"},
        {"wrong_size", shortFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host().resource = c.resource;
        ASSERT_EQ(0, MakeSinCosTbl());
        ASSERT_NE(nullptr, gpSinCos);
        EXPECT_DOUBLE_EQ(0.0, gpSinCos[0].dSin);
        // Entries are a tenth of a degree apart, so index 900 is 90 degrees and 1799 is 179.9.
        EXPECT_DOUBLE_EQ(1.0, gpSinCos[900].dSin);
        EXPECT_NEAR(0.0, gpSinCos[900].dCos, 1e-9);
        // Uses the same shortened pi as the table. A more exact pi would move this sine by about
        // 4e-10, far beyond the tolerance.
        EXPECT_NEAR(std::sin(1799 * 3.141592654 / 1800), gpSinCos[1799].dSin, 1e-15);
        // Freeing sets the global back to null, so the non-null check of the next case proves that
        // case's own load.
        FreeSinCosTbl();
        EXPECT_EQ(nullptr, gpSinCos);
    }
    // 1800 entries of two 8-byte doubles.
    EXPECT_EQ(28800u, std::filesystem::file_size(LV_SINCOS_BIN));
    // A non-null start value, so that null afterwards proves the failing read cleared the pointer.
    SINCOS* table = reinterpret_cast<SINCOS*>(1);
    std::uint32_t size = 7;
    EXPECT_EQ(-4960, ReadSinCosTbl((tempDir() / "none.bin").c_str(), &table, &size));
    EXPECT_EQ(nullptr, table);
    EXPECT_EQ(-4960, ReadSinCosTbl(nullptr, &table, &size));
    EXPECT_DOUBLE_EQ(1.0, SwapDoubleEndian(SwapDoubleEndian(1.0)));
}

}  // namespace
