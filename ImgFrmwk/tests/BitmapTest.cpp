// Bitmap object: row rule, allocation limits, ownership, copies and packed pixel access.
#include "BitmapTestUtil.h"

#include "lvimg/CABitmap.h"
#include "lvimg/abmp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Passing 0 as the row length asks alloc for the default: the row's bits rounded up to a multiple
// of 32, then counted in bytes. For 5 pixels at depth 24 that is 120 bits, rounded up to 128, so
// 16 bytes.
TEST(CABitmap, DefaultBytesPerLineRoundsRowsUpToFourBytes)
{
    struct Case
    {
        int width;
        int depth;
        int bpl;
    };
    // The widths sit on both sides of a boundary: 32 one-bit pixels fill 4 bytes exactly, and the
    // 33rd takes the row to 8. Width 0 is accepted with rows of 0 bytes, and even then the object
    // must own a non-null handle.
    const Case cases[] = {
        {1, 1, 4},  {1, 4, 4},   {1, 8, 4},  {1, 16, 4}, {1, 24, 4},   {1, 32, 4},
        {33, 1, 8}, {5, 24, 16}, {3, 4, 4},  {9, 4, 8},  {5, 8, 8},    {3, 16, 8},
        {32, 1, 4}, {4, 24, 12}, {2, 32, 8}, {0, 8, 0},  {100, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px at depth " << c.depth);
        CABitmap b;
        ASSERT_EQ(0, b.alloc(c.width, 2, c.depth, 0));
        EXPECT_EQ(c.bpl, b.m_bpl);
        EXPECT_EQ(static_cast<std::uint32_t>(2 * c.bpl), b.m_size);
        EXPECT_EQ(1, b.m_ownData);
        EXPECT_NE(nullptr, b.m_handle);
    }
}

// Each case starts from a good 4 x 4 image with a resolution set, so the nulls and zeros after the
// refused call show that alloc also drops the old image instead of leaving it in place.
TEST(CABitmap, AllocRefusesBadGeometryAndLeavesTheObjectEmpty)
{
    struct Case
    {
        const char* name;
        int width, height, depth, bpl;
    };
    // 65536 pixels of 4 bytes make rows of 262144 bytes, and 16384 such rows come to 4294967296,
    // one more than the 32-bit m_size can hold; computed in 32 bits the product would wrap to 0. A
    // row length of 64 is refused because 100 pixels at depth 8 need 100 bytes.
    const Case cases[] = {
        {"depth 2", 10, 10, 2, 0},
        {"depth 0", 10, 10, 0, 0},
        {"depth 12", 10, 10, 12, 0},
        {"negative width", -1, 10, 8, 0},
        {"negative height", 10, -1, 8, 0},
        {"negative bytes per line", 10, 10, 8, -4},
        {"rows shorter than the width", 100, 10, 8, 64},
        {"4 GiB exactly", 65536, 16384, 32, 0},
        {"more than 32 bits of size", 40000, 40000, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CABitmap b;
        ASSERT_EQ(0, b.alloc(4, 4, 8, 0));
        b.m_xres = 300;
        EXPECT_EQ(-1, b.alloc(c.width, c.height, c.depth, c.bpl));
        EXPECT_EQ(nullptr, b.m_data);
        EXPECT_EQ(0, b.m_ownData);
        EXPECT_EQ(nullptr, b.m_handle);
        EXPECT_EQ(0, b.m_width);
        EXPECT_EQ(0, b.m_xres);

        ABITMAP rec;
        // A non-zero start value lets the later 0 prove that a failed abmp_alloc resets the
        // caller's record.
        rec.width = 7;
        EXPECT_EQ(nullptr, abmp_alloc(&rec, c.width, c.height, c.depth, c.bpl));
        EXPECT_EQ(0, rec.width);
    }
    EXPECT_EQ(nullptr, abmp_alloc(nullptr, 4, 4, 8, 0));
}

// Five pixels at depth 24 would get 16-byte rows by default; the 32 passed in is kept, giving 3 *
// 32 = 96 bytes. The record describes the block, but the handle is what has to be disposed of.
TEST(CABitmap, AllocatedPixelsAreZeroAndKeepAGivenRowLength)
{
    ABITMAP rec;
    ABMPHANDLE h = abmp_alloc(&rec, 5, 3, 24, 32);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(rec.data, abmp_handle_data(h));
    EXPECT_EQ(32, rec.bpl);
    EXPECT_EQ(96u, rec.size);
    EXPECT_EQ(24, rec.depth);
    for (std::uint32_t i = 0; i < rec.size; ++i) {
        ASSERT_EQ(0, rec.data[i]) << i;
    }
    abmp_dispose(h);
    abmp_dispose(nullptr);
}

// Detach moves the duty to dispose of the block to the caller, while m_data keeps pointing into
// it. A second call returns null because the object has no owned handle left to give.
TEST(CABitmap, DetachHandsOverTheBlockAndLeavesTheObjectBorrowing)
{
    CABitmap b;
    ASSERT_EQ(0, b.alloc(16, 2, 8, 0));
    b.pset(3, 1, 77ul);
    ABMPHANDLE h = b.Detach();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(nullptr, b.Detach());
    EXPECT_EQ(0, b.m_ownData);
    EXPECT_EQ(77ul, lv::img::test::px(b, 3, 1));  // still readable until the handle goes
    b.Free();                                     // borrowing: leaves the block alone
    // Width 16 at depth 8 gives 16-byte rows, so pixel (3, 1) is byte 16 + 3.
    EXPECT_EQ(77, abmp_handle_data(h)[16 + 3]);
    abmp_dispose(h);
}

// An owning object is first emptied through Free, which also zeroes the resolution. A borrowing
// one has nothing to release, so its geometry and pointer are replaced and m_xres and m_yppm
// survive.
TEST(CABitmap, SetReleasesOwnedPixelsButKeepsTheResolutionOfABorrowingObject)
{
    unsigned char pixels[32] = {};
    CABitmap b;
    ASSERT_EQ(0, b.alloc(8, 8, 8, 0));
    b.m_xres = 300;
    b.set(8, 2, 8, 16, pixels);
    EXPECT_EQ(0, b.m_ownData);
    EXPECT_EQ(nullptr, b.m_handle);
    EXPECT_EQ(0, b.m_xres);  // released through Free
    EXPECT_EQ(32u, b.m_size);

    b.m_xres = 200;
    b.m_yppm = 11811;
    // The size of 999 is false on purpose: 4 rows of 4 bytes must give 16. Twenty 1-bit pixels
    // need 3 bytes, so a row length of 4 is enough.
    ABITMAP rec{pixels, 999, 1, 20, 4, 4};
    b.set(rec);
    EXPECT_EQ(200, b.m_xres);
    EXPECT_EQ(11811, b.m_yppm);
    EXPECT_EQ(16u, b.m_size);  // recomputed, not taken from the record
    EXPECT_EQ(pixels, b.m_data);

    ABITMAP back;
    b.getABITMAP(back);
    EXPECT_EQ(pixels, back.data);
    EXPECT_EQ(16u, back.size);
    EXPECT_EQ(1, back.depth);
    EXPECT_EQ(20, back.width);
    EXPECT_EQ(4, back.height);
    EXPECT_EQ(4, back.bpl);
}

// The map is held by address, not copied, so whoever calls setColorMap has to keep it alive while
// the bitmap uses it. Neither alloc nor Free touches the pointer.
TEST(CABitmap, FreeKeepsTheColourMap)
{
    const AColorEntry map[16] = {};
    CABitmap b;
    b.setColorMap(map);
    ASSERT_EQ(0, b.alloc(4, 4, 4, 0));
    b.Free();
    EXPECT_EQ(map, b.m_colorMap);
    b.setDefaultColorMap16();
    b.Free();
    EXPECT_EQ(CABitmap::m_default_color_map_16, b.m_colorMap);
    EXPECT_EQ(255, b.m_colorMap[4].red);
    EXPECT_EQ(0, b.m_colorMap[4].blue);
}

TEST(CABitmap, CopiesOwnTheirPixelsAndKeepTheSourceRowLength)
{
    CABitmap src;
    ASSERT_EQ(0, src.alloc(5, 3, 8, 16));
    lv::img::test::fillRandom(src, 1);
    src.m_xres = 300;

    CABitmap dup;
    ASSERT_EQ(0, dup.duplicate(src));
    EXPECT_EQ(16, dup.m_bpl);
    EXPECT_EQ(0, dup.m_xres);  // resolutions are not copied
    EXPECT_EQ(1, dup.m_ownData);
    EXPECT_NE(src.m_data, dup.m_data);
    EXPECT_EQ(0, std::memcmp(src.m_data, dup.m_data, src.m_size));

    CABitmap constructed(src);
    EXPECT_TRUE(lv::img::test::samePixels(src, constructed));
    CABitmap assigned;
    assigned = src;
    EXPECT_TRUE(lv::img::test::samePixels(src, assigned));

    // assigning an object to itself keeps its pixels
    assigned = *&assigned;
    EXPECT_TRUE(lv::img::test::samePixels(src, assigned));
    // Source and target are one object here, so the pixels must not be released before they have
    // been copied.
    ASSERT_EQ(0, assigned.duplicate(assigned));
    EXPECT_TRUE(lv::img::test::samePixels(src, assigned));

    // a borrowing object duplicated onto itself becomes an owning copy
    CABitmap view;
    view.set(src.m_width, src.m_height, src.m_depth, src.m_bpl, src.m_data);
    ASSERT_EQ(0, view.duplicate(view));
    EXPECT_EQ(1, view.m_ownData);
    EXPECT_NE(src.m_data, view.m_data);
    EXPECT_TRUE(lv::img::test::samePixels(src, view));
}

TEST(CABitmap, CopyingAnEmptyBitmapGivesAnEmptyOne)
{
    const CABitmap empty;
    CABitmap target;
    ASSERT_EQ(0, target.alloc(4, 4, 8, 0));
    // The copy fails with -1, yet the target's 4 x 4 image is gone afterwards: a failed duplicate
    // does not preserve what was there.
    EXPECT_EQ(-1, target.duplicate(empty));
    EXPECT_EQ(nullptr, target.m_data);
    EXPECT_EQ(0, target.m_ownData);
    CABitmap constructed(empty);
    EXPECT_EQ(nullptr, constructed.m_data);
    ASSERT_EQ(0, target.alloc(4, 4, 8, 0));
    target = empty;
    EXPECT_EQ(nullptr, target.m_data);
}

TEST(CABitmap, PackedPixelValuesFollowTheLayoutOfEachDepth)
{
    struct Case
    {
        int depth;
        int x;
        unsigned long written;
        std::vector<unsigned char> bytes;  // the row bytes from the pixel's first byte
        int firstByte;
        unsigned long read;
    };
    // At depth 1 the mask is 0x80 shifted right by x % 8, so x = 9 is 0x40 in byte 1, and a
    // non-zero value such as 0x55 just sets the bit. Depths 24 and 32 store the high byte first,
    // unlike the native word of depth 16.
    const Case cases[] = {
        {1, 3, 1, {0x10}, 0, 0x10},  // a read gives the bit mask, not 1
        {1, 9, 0x55, {0x40}, 1, 0x40},
        {4, 0, 0x1A, {0xA0}, 0, 0x0A},  // even pixel: high nibble, low 4 bits of the value
        {4, 3, 0x7, {0x07}, 1, 0x7},
        {8, 2, 0x1FE, {0xFE}, 2, 0xFE},
        {16, 1, 0x12345, {0x45, 0x23}, 2, 0x2345},  // native (little-endian) word
        {24, 1, 0x112233, {0x11, 0x22, 0x33}, 3, 0x112233},
        {32, 1, 0x11223344, {0x11, 0x22, 0x33, 0x44}, 4, 0x11223344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " x " << c.x);
        CABitmap b;
        ASSERT_EQ(0, b.alloc(12, 2, c.depth, 0));
        b.pset(c.x, 1, c.written);
        const unsigned char* row = b.row(1);
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(c.bytes[i], row[static_cast<std::size_t>(c.firstByte) + i]) << "byte " << i;
        }
        unsigned long v = 0xDEAD;
        EXPECT_EQ(0, b.pget(c.x, 1, v));
        EXPECT_EQ(c.read, v);
        EXPECT_EQ(0, std::memcmp(b.row(0), std::vector<unsigned char>(b.m_bpl).data(), b.m_bpl))
            << "row 0 untouched";
        // Writing 0 has to clear the bit again, which an implementation that merely ORs the mask
        // in would miss.
        if (c.depth == 1) {
            b.pset(c.x, 1, 0ul);
            EXPECT_EQ(0, b.pget(c.x, 1, v));
            EXPECT_EQ(0ul, v);
        }
    }
}

TEST(CABitmap, PixelAccessOutsideTheImageReadsMinusOneAndWritesNothing)
{
    CABitmap b;
    ASSERT_EQ(0, b.alloc(4, 3, 8, 0));
    // Rows are exactly 4 bytes here, so without a check on x the point (4, 0) would land on byte
    // 4, which is pixel (0, 1), and (-1, 0) would fall before the block.
    const int points[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-100000, 5}};
    for (const auto& p : points) {
        unsigned long v = 9;
        EXPECT_EQ(-1, b.pget(p[0], p[1], v));
        EXPECT_EQ(9ul, v);
        b.pset(p[0], p[1], 0xFFul);
    }
    b.pset(-0.4, 2.4, 0x33ul);  // rounds to (0, 2)
    b.pset(3.6, 0.0, 0x44ul);   // rounds to column 4: outside
    // Pixel (0, 2) is byte 2 * 4 = 8. The other eleven bytes must still be 0, which also covers
    // the earlier refused writes.
    for (std::uint32_t i = 0; i < b.m_size; ++i) {
        EXPECT_EQ(i == 2u * 4u ? 0x33 : 0, b.m_data[i]) << i;
    }
    CABitmap empty;
    unsigned long v = 0;
    EXPECT_EQ(-1, empty.pget(0, 0, v));
    empty.pset(0, 0, 1ul);
}

TEST(CABitmap, ColourAccessIsForTwentyFourBitImagesOnly)
{
    CABitmap b;
    ASSERT_EQ(0, b.alloc(3, 1, 24, 0));
    b.pset(2, 0, static_cast<unsigned char>(10), static_cast<unsigned char>(20),
           static_cast<unsigned char>(30));
    EXPECT_EQ(30, b.m_data[6]);  // blue first in memory
    EXPECT_EQ(20, b.m_data[7]);
    EXPECT_EQ(10, b.m_data[8]);
    unsigned char r = 0, g = 0, bl = 0;
    EXPECT_EQ(0, b.pget(2, 0, r, g, bl));
    EXPECT_EQ(10, r);
    EXPECT_EQ(20, g);
    EXPECT_EQ(30, bl);
    // Bytes 9 to 11 exist as padding of the 12-byte row, so this is refused by the width, not by
    // the row length.
    EXPECT_EQ(-1, b.pget(3, 0, r, g, bl));

    // on a shallower image three bytes at 3 x would run past the row
    CABitmap gray;
    ASSERT_EQ(0, gray.alloc(4, 1, 8, 0));
    EXPECT_EQ(-1, gray.pget(3, 0, r, g, bl));
    gray.pset(3, 0, static_cast<unsigned char>(1), static_cast<unsigned char>(2),
              static_cast<unsigned char>(3));
    EXPECT_EQ(0, gray.m_data[3]);
}

}  // namespace
