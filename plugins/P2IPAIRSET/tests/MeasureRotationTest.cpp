/*
 * Checks the plug-in's measuring helpers and its rotation functions on small images whose results
 * can be worked out by hand. For the helpers, plane() wraps a test's byte vector as an image, or a
 * CABitmap is filled directly. For the rotations, Source supplies pixels computed from their
 * position, so a pixel's value shows where it came from. Images returned by the rotations belong
 * to the test, which frees them through Handle or, for a page, with DisposeLVIMG.
 */
#include "CarrierSheetPage.h"

#include "lvimg/Skew.h"
#include "lvimg/abmp.h"
#include "lvp2i/MeasureHelpers.h"
#include "lvp2i/P2iErrors.h"
#include "lvp2i/PluginRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace lv::p2i;

// Disposes of the bitmap when the scope ends, also when a failing ASSERT leaves the test early. It
// must not be copied, as both copies would dispose of the same handle.
struct Handle
{
    ABMPHANDLE h = nullptr;
    ~Handle() { abmp_dispose(h); }
};

_P2IIMG plane(std::vector<std::uint8_t>& bytes, int width, int height, int depth, int rowBytes)
{
    // The resize comes before the data pointer is taken because it may move the bytes. It keeps
    // values already there and adds zeros. The image borrows the vector, which must outlive it and
    // keep its size.
    bytes.resize(static_cast<std::size_t>(rowBytes) * height);
    _P2IIMG p;
    p.data = bytes.data();
    p.depth = depth;
    p.width = width;
    p.height = height;
    p.rowBytes = rowBytes;
    p.size = static_cast<std::uint32_t>(bytes.size());
    p.xRes = p.yRes = 300;
    p.endX = width - 1;
    p.endY = height - 1;
    return p;
}

TEST(MeasureHelpers, SmoothingMeansEachPixelWithItsRowNeighbours)
{
    std::vector<std::uint8_t> gray = {10, 20, 60, 0};
    _P2IIMG source = plane(gray, 3, 1, 8, 4);
    _P2IIMG smooth;
    ASSERT_EQ(0, getSmoothImage(&source, &smooth, nullptr));
    // The ends have one neighbour only: (10 + 20) / 2 = 15, (10 + 20 + 60) / 3 = 30, (20 + 60) / 2
    // = 40. The fourth byte pads the row and does not enter the last mean.
    EXPECT_EQ(15, smooth.data[0]);
    EXPECT_EQ(30, smooth.data[1]);
    EXPECT_EQ(40, smooth.data[2]);
    EXPECT_EQ(4, smooth.rowBytes);
    freeSmoothImage(&smooth);
    EXPECT_EQ(nullptr, smooth.data);

    // colour: the x byte is copied, each colour byte smoothed; a frame picks columns 1 and 2
    std::vector<std::uint8_t> colour = {7, 10, 0, 0, 8, 20, 3, 0, 9, 60, 6, 0};
    _P2IIMG wide = plane(colour, 3, 1, 32, 12);
    // The order is first row, last row, first column, last column, ends included.
    const int frame[4] = {0, 0, 1, 2};
    ASSERT_EQ(0, getSmoothImage(&wide, &smooth, frame));
    EXPECT_EQ(2, smooth.width);
    // Pixels outside the frame do not enter the means: column 1 gives (20 + 60) / 2 = 40, where
    // column 0's 10 would have made it 30. Halves are cut, so (3 + 6) / 2 gives 4.
    const std::uint8_t expected[8] = {8, 40, 4, 0, 9, 40, 4, 0};
    EXPECT_EQ(0, std::memcmp(expected, smooth.data, 8));
    freeSmoothImage(&smooth);

    source.depth = 24;
    EXPECT_EQ(kP2iBadImage, getSmoothImage(&source, &smooth, nullptr));
    const int offPage[4] = {0, 1, 0, 2};  // a second row the page does not have
    EXPECT_EQ(kP2iBadImage, getSmoothImage(&wide, &smooth, offPage));
}

TEST(MeasureHelpers, BinarisationKeepsLuminanceAtTheThresholdDark)
{
    const std::uint8_t pixels[8] = {0, 128, 128, 128, 0, 129, 129, 129};
    std::uint8_t bits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    simple_RGBToMonoImg2(pixels, 2, 1, 8, 128, bits, 4);
    // The first pixel goes into the top bit, and a set bit means dark: 128 equals the threshold
    // and sets it, 129 does not.
    EXPECT_EQ(0x80, bits[0]);
    EXPECT_EQ(0, bits[1]) << "cleared first";
}

TEST(MeasureHelpers, ShadowSideFollowsModeAndSide)
{
    // Each row holds mode, side and expected position: mode 1 returns the side itself, mode 2
    // gives 1 for either side.
    const int cases[][3] = {{0, 1, 2}, {1, 1, 1}, {1, 2, 2}, {2, 2, 1}, {2, 1, 1}};
    for (const auto& c : cases) {
        int position = 0;
        ASSERT_EQ(0, getShadowPos(c[0], c[1], &position));
        EXPECT_EQ(c[2], position) << c[0] << "," << c[1];
    }
    EXPECT_EQ(kP2iBadImage, getShadowPos(1, 1, nullptr));
}

TEST(MeasureHelpers, CarrierSheetOffsetIsTheFirstRowWithAnEdge)
{
    for (const auto& [edgeRow, depth, expected] :
         {std::tuple{5, 8, 5}, {5, 32, 5}, {5, 24, 0}, {200, 8, 0}}) {
        SCOPED_TRACE(testing::Message() << edgeRow << " " << depth);
        CABitmap image;
        ASSERT_EQ(0, image.alloc(50, 300, depth, 0));
        image.m_xres = image.m_yres = 300;
        std::memset(image.m_data, 255, image.m_size);
        // a dark pixel: 15 mm at 300 dpi is 177 rows, so row 200 is not searched
        std::memset(image.row(edgeRow) + 20 * (depth / 8), 0, static_cast<std::size_t>(depth / 8));
        // Starting at -1 shows that the 0 for "no edge found" is really written; the call reports
        // success in that case too, as it does for the 24-bit image.
        int offset = -1;
        EXPECT_EQ(0, calcCarrierSheetOffset(&offset, &image));
        EXPECT_EQ(expected, offset);
    }
}

TEST(MeasureHelpers, BlackLineRowIsAveragedOverTheInnerColumnsOfTheWidestObject)
{
    CABitmap mono;
    ASSERT_EQ(0, mono.alloc(600, 400, 1, 0));
    mono.m_xres = mono.m_yres = 300;
    mono.FillRect(ARECT2{0, 100, 599, 110}, 1);  // the line
    mono.FillRect(ARECT2{300, 90, 305, 96}, 1);  // a speck above it, cleared as noise
    int lineY = 0;
    ASSERT_EQ(0, calcBlackHLineOffset(mono, 20, &lineY));
    // The answer is the line's top row. Had the speck stayed, its columns would have begun at row
    // 90 and could have pulled the mean above 100.
    EXPECT_EQ(100, lineY);

    CABitmap narrow;
    // 15 mm at 300 dpi are 177 columns, and two margins of 354 exceed the 300 here; the 600 above
    // leave 246.
    ASSERT_EQ(0, narrow.alloc(300, 100, 1, 0));  // 15 mm margins leave no column at 300 dpi
    narrow.m_xres = narrow.m_yres = 300;
    EXPECT_EQ(kP2iBadImage, calcBlackHLineOffset(narrow, 20, &lineY));
    CABitmap gray;
    ASSERT_EQ(0, gray.alloc(600, 100, 8, 0));
    EXPECT_EQ(kP2iBadImage, calcBlackHLineOffset(gray, 20, &lineY));
}

// A 40 x 20 bitmap whose pixel bytes tell their position.
struct Source
{
    std::vector<std::uint8_t> bytes;
    ABITMAP bitmap;
    explicit Source(int depth, int width = 40, int height = 20)
    {
        const int bpp = depth / 8;
        // Rows are rounded up to a multiple of 4 bytes: 41 pixels at 8 bits take 44.
        const int bpl = (width * bpp + 3) & ~3;
        bytes.assign(static_cast<std::size_t>(bpl) * height, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < bpp; ++c) {
                    // At the default size the largest value is 39 * 5 + 19 * 3 + 3 = 255, so
                    // nothing wraps at any depth used. Larger sources do wrap near their far
                    // corner.
                    bytes[y * bpl + x * bpp + c] = static_cast<std::uint8_t>(x * 5 + y * 3 + c);
                }
            }
        }
        // The bitmap points into this object's own vector, so a copied Source would still refer to
        // the bytes of the first.
        bitmap = ABITMAP{bytes.data(),
                         static_cast<std::uint32_t>(bytes.size()),
                         static_cast<std::uint8_t>(depth),
                         width,
                         height,
                         bpl};
    }
    const std::uint8_t* at(int x, int y) const
    {
        return bitmap.data + y * bitmap.bpl + x * (bitmap.depth / 8);
    }
};

TEST(PluginRotation, QuarterTurnsMoveWholePixelsAndOtherAnglesAreRefused)
{
    for (const int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        const Source src(depth);
        ABITMAP dst;
        Handle turned{pv_integrot(&dst, &src.bitmap, 90)};
        ASSERT_NE(nullptr, turned.h);
        ASSERT_EQ(20, dst.width);
        ASSERT_EQ(40, dst.height);
        EXPECT_EQ(0, dst.bpl % 4);
        for (int x = 0; x < 20; ++x) {  // the first row: the first column, bottom to top
            ASSERT_EQ(0, std::memcmp(src.at(0, 19 - x), dst.data + x * (depth / 8), depth / 8));
        }
        ABITMAP counter;
        ABITMAP minus;
        Handle a{abmp_color_rotate_f(&counter, &src.bitmap, nullptr, 270, 0)};
        Handle b{abmp_color_rotate_f(&minus, &src.bitmap, nullptr, -90, 0)};
        ASSERT_TRUE(a.h && b.h);
        // -90 and 270 are the same turn and must give the same bytes.
        EXPECT_EQ(0, std::memcmp(counter.data, minus.data, counter.size));
        EXPECT_EQ(0, std::memcmp(src.at(39, 0), counter.data, depth / 8))
            << "a quarter turn counter-clockwise puts the last column on top";
        ABITMAP none;
        EXPECT_EQ(nullptr, pv_integrot(&none, &src.bitmap, 45));
    }
}

TEST(PluginRotation, AZeroTurnOfABitmapIsACopyAtEveryDepth)
{
    std::vector<std::uint8_t> bits = {0xA5, 0x3C, 0, 0, 0x0F, 0xF0, 0, 0};
    const ABITMAP src{bits.data(), 8, 1, 16, 2, 4};
    ABITMAP dst;
    Handle copy{abmp_color_rotate_f(&dst, &src, nullptr, 360.0, 0)};
    ASSERT_NE(nullptr, copy.h);
    EXPECT_EQ(16, dst.width);
    // Sixteen pixels at one bit fill two of the four bytes in a row; the other two are padding and
    // are not compared.
    EXPECT_EQ(0, std::memcmp(bits.data(), dst.data, 2));
    EXPECT_EQ(0, std::memcmp(bits.data() + 4, dst.data + dst.bpl, 2));
}

TEST(PluginRotation, FreeTurnsHoldTheWholeTurnedSourceAndNormaliseTheAngle)
{
    const Source src(32);
    ABITMAP a;
    ABITMAP b;
    // Two whole turns are taken off, 720.5 - 720 = 0.5, so both calls must give identical pixels.
    Handle ha{abmp_color_rotate_f(&a, &src.bitmap, nullptr, 720.5, 0)};
    Handle hb{abmp_color_rotate_f(&b, &src.bitmap, nullptr, 0.5, 0)};
    ASSERT_TRUE(ha.h && hb.h);
    ASSERT_EQ(a.size, b.size);
    EXPECT_EQ(0, std::memcmp(a.data, b.data, a.size));
    // with option 4 the result holds the whole turned source: |cos 30| 40 + |sin 30| 20
    // wide, |cos 30| 20 + |sin 30| 40 high; without it, the source's size
    const IN_PARA_BSKEW whole{30.0f, 4};
    ABITMAP c;
    Handle hc{abmp_color_rotate_f(&c, &src.bitmap, &whole, 30, 0)};
    ASSERT_NE(nullptr, hc.h);
    // 34.64 + 10 = 44.64 and 17.32 + 20 = 37.32, both cut to whole pixels.
    EXPECT_EQ(44, c.width);
    EXPECT_EQ(37, c.height);
    EXPECT_EQ(32, c.depth);
    ABITMAP same;
    Handle hs{abmp_color_rotate_f(&same, &src.bitmap, nullptr, 30, 0)};
    ASSERT_NE(nullptr, hs.h);
    EXPECT_EQ(40, same.width);
    EXPECT_EQ(20, same.height);

    // A source one pixel wide is refused for a free turn, with a null handle as the answer.
    const Source thin(32, 1, 100);
    ABITMAP d;
    EXPECT_EQ(nullptr, abmp_color_rotate_f(&d, &thin.bitmap, nullptr, 10, 0));
    _P2IIMG in;
    pv_copystruct_abmp2P2I(&src.bitmap, &in, 0, 300, 200, 0);
    _P2IIMG out;
    OUT_PARA_BSKEW result;
    ASSERT_EQ(0, pvin_abmp_color_rotate_f(&out, &result, &in, &whole, 30, 0));
    // The pixels come back as a handle in the result record, and the test has to dispose of it.
    Handle hr{result.pixels};
    EXPECT_EQ(44, out.width);
    EXPECT_EQ(300, out.xRes);
    EXPECT_EQ(200, out.yRes);
}

TEST(PluginRotation, KeptSizeCentresTheTurnedSource)
{
    const Source src(8, 41, 21);
    // The target is described in advance without pixels: 21 x 41, the source's sides exchanged,
    // with 21 bytes rounded up to 24 per row. The call fills in data that belongs to the page, so
    // dst is usable only until the page is disposed of.
    ABITMAP dst{nullptr, 0, 8, 21, 41, 24};
    LVIMG* page = nullptr;
    ASSERT_EQ(0, iplRotateImage(&dst, &src.bitmap, 90, true, &page));
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(21, dst.width);
    EXPECT_EQ(41, dst.height);
    EXPECT_EQ(page->data, dst.data);
    // the source's centre lands within a pixel of the target's centre (a pixel is 5 across
    // and 3 down in this source)
    EXPECT_NEAR(*src.at(20, 10), dst.data[20 * dst.bpl + 10], 8);
    // Here 90 turns to the left, unlike pv_integrot, where it turns clockwise. One step right in
    // the target is then one step down in the source, which adds 3; a turn to the right would take
    // 3 off.
    EXPECT_GT(dst.data[20 * dst.bpl + 11], dst.data[20 * dst.bpl + 10]) << "turned to the left";
    DisposeLVIMG(page);
}

TEST(PluginRotation, PointsTurnBackWhereTheyCameFrom)
{
    int x = 0;
    int y = 0;
    rotatePoint(&x, &y, 100, 0, 90, 0, 0);
    EXPECT_EQ(0, x);
    EXPECT_EQ(-100, y) << "to the right becomes up";
    // With an angle of 0 the point comes back as given, whatever the base point and the two
    // offsets are.
    const Coor same = correctBaseCoor(Coor{30, 40}, 0.0, Coor{10, 10}, 5, 7);
    EXPECT_EQ(30, same.x);
    EXPECT_EQ(40, same.y);
    // With sin 30 = 0.5 the positive angle takes 10 * 0.5 = 5 off y and leaves x alone, while the
    // negative one below takes 20 * 0.5 = 10 off x and leaves y alone.
    const Coor up = calcRelativeValue(Coor{50, 50}, 30.0, 10, 20);
    EXPECT_EQ(50, up.x);
    EXPECT_EQ(45, up.y);
    const Coor left = calcRelativeValue(Coor{50, 50}, -30.0, 10, 20);
    EXPECT_EQ(40, left.x);
    EXPECT_EQ(50, left.y);
}

}  // namespace
