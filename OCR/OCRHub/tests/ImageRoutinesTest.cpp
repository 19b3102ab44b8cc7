// Reduction and conversion routines of the recognition path.
#include "ImageRoutines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace lv::ocr;

// Each row is padded to 4 bytes, so the bits used sit at the top of bytes 0 and 4: 0xC0 gives two
// set pixels and 0x80 one. The expected levels do not fall in proportion to the black count: three
// black of four give 128, one gives 192.
TEST(ImageRoutines, BitBlocksBecomeGrayLevelsByTheirBlackCount)
{
    // 2 x 2: three black pixels; 3 x 3: all black (one is black)
    const std::uint8_t two[] = {0xC0, 0, 0, 0, 0x80, 0, 0, 0};  // rows of 4 bytes
    std::uint8_t* out = nullptr;
    long w = 0;
    long h = 0;
    ASSERT_EQ(1, GrayImg22Ex(two, 2, 2, 4, 1, 0, &out, &w, &h));
    EXPECT_EQ(1, w);
    EXPECT_EQ(1, h);
    EXPECT_EQ(128, out[0]);
    // The caller owns the returned buffer and must free it before the next call overwrites the
    // pointer.
    std::free(out);
    ASSERT_EQ(1, GrayImg22Ex(two, 2, 2, 4, 0, 0, &out, &w, &h));
    EXPECT_EQ(192, out[0]);  // the other convention counts white
    std::free(out);

    const std::uint8_t three[] = {0xE0, 0, 0, 0, 0xE0, 0, 0, 0, 0xE0, 0, 0, 0};
    ASSERT_EQ(1, GrayImg33Ex(three, 3, 3, 4, 1, 0, &out, &w, &h));
    EXPECT_EQ(0, out[0]);
    std::free(out);
}

// Odd sizes drop the last column and row: 2551 becomes 1275 and 3301 becomes 1650. A row then
// needs 1275 x 3 = 3825 bytes, padded to 3828.
TEST(ImageRoutines, HalvingKeepsRowsAlignedAndAveragesBlocks)
{
    _P2IIMG colour{};
    colour.depth = 24;
    colour.width = 2551;
    colour.height = 3301;
    colour.rowBytes = rows24(2551);
    colour.xRes = colour.yRes = 600;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(colour.rowBytes) * 3301, 0);
    pixels[0] = 100;  // one block of 100, 0, 0, 0
    colour.data = pixels.data();
    _P2IIMG half{};
    ASSERT_EQ(1, P2iResizeMain(&colour, &half));
    EXPECT_EQ(1275, half.width);
    EXPECT_EQ(1650, half.height);
    EXPECT_EQ(3828, half.rowBytes);
    EXPECT_EQ(300, half.xRes);
    EXPECT_EQ(25, half.data[0]);
    std::free(half.data);

    _P2IIMG other = colour;
    other.depth = 32;
    EXPECT_EQ(-1, P2iResizeMain(&other, &half));
}

TEST(ImageRoutines, BitmapsAreBottomUpOnlyWhenAskedAndColourLosesItsAlpha)
{
    std::vector<std::uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8};  // two 4-byte gray rows
    auto* data = static_cast<std::uint8_t*>(std::malloc(rows.size()));
    std::copy(rows.begin(), rows.end(), data);
    _P2IIMG gray{data, 8, 0, 4, 2, 4, 8, 300, 300, 0, 0, 3, 1};
    BITMAPINFOHEADER* dib = nullptr;
    ASSERT_EQ(0, get_daisi_to_dib(&gray, &dib));
    EXPECT_EQ(5, gray.data[0]);  // the record's own rows were flipped
    EXPECT_EQ(256u, dib->biClrUsed);
    // 300 dots per inch / 0.0254 m = 11811 per metre.
    EXPECT_EQ(11811, dib->biXPelsPerMeter);
    // The pixels follow the 40-byte header and 256 palette entries of 4 bytes.
    const auto* bits = reinterpret_cast<const std::uint8_t*>(dib) + 40 + 1024;
    EXPECT_EQ(5, bits[0]);
    std::free(dib);
    ASSERT_EQ(0, get_daisi_to_dib2(&gray, &dib));
    // Still 5 only because the first conversion had already flipped the rows; this check depends
    // on that order.
    EXPECT_EQ(5, gray.data[0]);  // left as it was
    std::free(dib);
    std::free(gray.data);

    // x,R,G,B -> B,G,R in rows of whole words
    auto* xrgb = static_cast<std::uint8_t*>(std::malloc(16));
    const std::uint8_t pixel[16] = {0, 10, 20, 30, 0, 40, 50, 60, 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(pixel, pixel + 16, xrgb);
    _P2IIMG colour{xrgb, 32, 0, 2, 1, 16, 16, 300, 300, 0, 0, 1, 0};
    ASSERT_EQ(0, get_daisi_to_dib2(&colour, &dib));
    EXPECT_EQ(24, colour.depth);
    // Two pixels of 3 bytes make 6, padded to 8; the comparison below skips the padding.
    EXPECT_EQ(8, colour.rowBytes);
    EXPECT_EQ(24, dib->biBitCount);
    const std::uint8_t bgr[6] = {30, 20, 10, 60, 50, 40};
    EXPECT_TRUE(std::equal(bgr, bgr + 6, colour.data));
    std::free(dib);
    // Released through the record, whose pointer the conversion may have changed, not through
    // xrgb.
    std::free(colour.data);
}

}  // namespace
