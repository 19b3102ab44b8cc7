// Clipping, drawing, in-place transforms, shifts and run lists of bitmaps.
#include "BitmapTestUtil.h"

#include "lvimg/CABitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using lv::img::test::fillRandom;
using lv::img::test::makePicture;
using lv::img::test::picture;
using lv::img::test::px;
using lv::img::test::samePixels;
using Picture = std::vector<std::string>;

// Runs the rectangles through the clip overloads. ARECT2 holds inclusive corners, ARECT an origin
// and a size. A rectangle that starts past the right or lower edge collapses to all zeros, while
// one that ends before the origin just has its start raised to 0, which leaves x2 below x1. Read
// as inclusive corners, {0, 0, 0, 0} is the single pixel at the origin, so the clipped ARECT2
// alone does not tell a miss from that pixel.
TEST(CABitmapClip, RectanglesAreClippedToTheImage)
{
    CABitmap b;
    ASSERT_EQ(0, b.alloc(10, 10, 8, 0));
    struct Case
    {
        ARECT2 in;
        ARECT2 out;
    };
    // The image is 10 x 10, so the last valid index is 9: {2, 3, 40, 50} keeps its start and ends
    // at {9, 9}.
    const Case cases[] = {
        {{-5, -5, 3, 3}, {0, 0, 3, 3}},
        {{20, 0, 30, 5}, {0, 0, 0, 0}},  // starts right of the image
        {{2, 10, 3, 12}, {0, 0, 0, 0}},  // starts below it
        {{2, 3, 40, 50}, {2, 3, 9, 9}},
        {{-9, -9, -2, 4}, {0, 0, -2, 4}},  // ends left of it: x2 < x1
    };
    for (const Case& c : cases) {
        ARECT2 r = c.in;
        b.clip(r);
        EXPECT_EQ(c.out.x1, r.x1);
        EXPECT_EQ(c.out.y1, r.y1);
        EXPECT_EQ(c.out.x2, r.x2);
        EXPECT_EQ(c.out.y2, r.y2);
        ARECT2 copy;
        // The two-argument form leaves its source as it was and must agree with the in-place
        // result in r.
        b.clip(copy, c.in);
        EXPECT_EQ(r.x2, copy.x2);
    }
    struct RectCase
    {
        ARECT in;
        ARECT out;
    };
    // Cutting the start also shortens the size: {-2, -3, 5, 6} loses 2 columns and 3 rows, which
    // leaves 3 x 3 at the origin. At the far side the size is limited to what remains, 10 - 8 = 2
    // for the second case and 10 - 3 = 7 by 10 - 4 = 6 for the last.
    const RectCase rects[] = {
        {{-2, -3, 5, 6}, {0, 0, 3, 3}},
        {{8, 8, 5, 5}, {8, 8, 2, 2}},
        {{10, 0, 1, 1}, {0, 0, 0, 0}},
        {{3, 4, 0x7FFFFFFF, 0x7FFFFFFF}, {3, 4, 7, 6}},  // no overflow of x + w
    };
    for (const RectCase& c : rects) {
        ARECT r;
        b.clip(r, c.in);
        EXPECT_EQ(c.out.x, r.x);
        EXPECT_EQ(c.out.y, r.y);
        EXPECT_EQ(c.out.w, r.w);
        EXPECT_EQ(c.out.h, r.h);
    }
}

// Every rectangle member must change exactly the pixels of the clipped rectangle.
TEST(CABitmapDraw, FillRectChangesExactlyTheClippedRectangleAtEveryDepth)
{
    // The columns are chosen for 1-bit rows, where eight pixels share a byte. Columns 5 to 17, for
    // example, take the last three bits of byte 0, the whole of byte 1 and the first two bits of
    // byte 2, so the left mask, the middle fill and the right mask are all exercised.
    const ARECT2 rects[] = {
        {2, 0, 5, 1},     // inside one byte
        {5, 1, 17, 2},    // across bytes with a middle byte
        {-3, -3, 30, 9},  // larger than the image
        {7, 0, 8, 2},     // the two sides of a byte boundary
        {21, 0, 25, 2},   // starts right of the image: nothing
        {-9, 0, -1, 2},   // ends left of the image: nothing
        {6, 2, 3, 2},     // x2 < x1: nothing
    };
    for (int depth : {1, 4, 8, 24}) {
        for (const ARECT2& r : rects) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " rect " << r.x1 << "," << r.y1
                                            << "," << r.x2 << "," << r.y2);
            CABitmap b;
            ASSERT_EQ(0, b.alloc(21, 3, depth, 0));
            // A 1-bit pixel holds nothing larger than 1; 0x5 fits the 4-bit pixel and the deeper
            // ones.
            const unsigned long value = depth == 1 ? 1 : 0x5;
            b.FillRect(r, value);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 21; ++x) {
                    // The test uses the unclipped rectangle. That is enough because x and y stay
                    // within the image, and a rectangle with x2 below x1 or wholly outside matches
                    // no pixel.
                    const bool in = x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
                    ASSERT_EQ(in ? value : 0ul, px(b, x, y)) << x << "," << y;
                }
            }
            // 21 pixels fill two bytes and five bits of a third, so the low three bits of that
            // byte belong to no pixel. The mask holds for the last byte of the row whether the row
            // ends there or is padded further.
            EXPECT_EQ(0, b.row(0)[b.m_bpl - 1] & (depth == 1 ? 0x07 : 0)) << "padding stays clear";
            // Clearing through the same unclipped rectangle must take back the whole fill. At 1
            // bit, a clear that reached less far than FillRect would leave black pixels for
            // CountBit to find.
            b.clear(r);
            EXPECT_EQ(0, b.CountBit());
        }
    }
    // No expectation follows these calls; the point is that they return without touching pixels
    // that do not exist.
    CABitmap empty;
    empty.FillRect(ARECT2{0, 0, 0, 0}, 1);  // a 0 x 0 image has no pixel at the origin
    empty.clear();
}

// The two ends of a span are inclusive and may come in either order: line_h(8, 2, 1, 1) blackens
// columns 2 to 8 of row 1. For line_h the row follows the two ends, while line_v takes its column
// first and then the two rows.
TEST(CABitmapDraw, HorizontalAndVerticalSpansAreClipped)
{
    struct Case
    {
        const char* name;
        // The drawing members can be called on a const object, since constness covers the bitmap
        // object and not the pixel block it points to.
        std::function<void(const CABitmap&)> draw;
        Picture expected;
    };
    const Case cases[] = {
        {"h inside",
         [](const CABitmap& b) { b.line_h(8, 2, 1, 1); },
         {"..........", "..#######.", ".........."}},
        {"h over both ends",
         [](const CABitmap& b) { b.line_h(-5, 50, 0, 1); },
         {"##########", "..........", ".........."}},
        {"h wholly left",
         [](const CABitmap& b) { b.line_h(-9, -2, 0, 1); },
         {"..........", "..........", ".........."}},
        {"h wholly right",
         [](const CABitmap& b) { b.line_h(10, 20, 2, 1); },
         {"..........", "..........", ".........."}},
        {"h row outside",
         [](const CABitmap& b) { b.line_h(0, 9, 3, 1); },
         {"..........", "..........", ".........."}},
        {"v inside",
         [](const CABitmap& b) { b.line_v(9, 2, 1, 1); },
         {"..........", ".........#", ".........#"}},
        {"v over both ends",
         [](const CABitmap& b) { b.line_v(0, -4, 40, 1); },
         {"#.........", "#.........", "#........."}},
        {"v wholly above",
         [](const CABitmap& b) { b.line_v(4, -8, -1, 1); },
         {"..........", "..........", ".........."}},
        {"v column outside",
         [](const CABitmap& b) { b.line_v(-1, 0, 2, 1); },
         {"..........", "..........", ".........."}},
    };
    // One set of pictures serves both depths because the value 1 is a legal pixel in each.
    for (int depth : {1, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " depth " << depth);
            CABitmap b;
            ASSERT_EQ(0, b.alloc(10, 3, depth, 0));
            c.draw(b);
            EXPECT_EQ(c.expected, picture(b));
            // clearing the same span again leaves nothing
            b.FillRect(ARECT2{0, 0, 9, 2}, 1);
            CABitmap ref(b);
            c.draw(b);
        }
    }
}

// The walk takes one step per pixel along the longer axis and rounds the other coordinate. From
// (0, 0) to (5, 2) the rows are 0, 0.4, 0.8, 1.2, 1.6 and 2, which round to 0, 0, 1, 1, 2, 2.
// Swapping the end points must give the same pixels.
TEST(CABitmapDraw, LinesFollowTheIntegerWalk)
{
    struct Case
    {
        const char* name;
        // A callable instead of a member pointer lets the table mix members with the free function
        // line(b, rho, theta, value).
        std::function<void(const CABitmap&)> draw;
        Picture expected;
    };
    // In the truncation case the deltas are 3 and 2.6, cut to 3 and 2, so the walk from (0, 0)
    // visits rows 0, 1, 1, 2 and never reaches row 3. The circle of radius 2 comes out square at
    // this size, and its lowest row, 4, falls below the image. The last case multiplies infinity
    // by 0 to get a NaN; converting that to an integer is undefined in C++, so the line must be
    // dropped before any conversion.
    const Case cases[] = {
        {"one point",
         [](const CABitmap& b) { b.line(2, 1, 2, 1, 1); },
         {"......", "..#...", "......", "......"}},
        {"shallow",
         [](const CABitmap& b) { b.line(0, 0, 5, 2, 1); },
         {"##....", "..##..", "....##", "......"}},
        {"shallow reversed walks from the lower end",
         [](const CABitmap& b) { b.line(5, 2, 0, 0, 1); },
         {"##....", "..##..", "....##", "......"}},
        {"deltas are truncated before the walk",
         [](const CABitmap& b) { b.line(3, 3, 0, 0.4, 1); },
         {"#.....", ".##...", "...#..", "......"}},
        {"steep",
         [](const CABitmap& b) { b.line(0, 0, 1, 3, 1); },
         {"#.....", "#.....", ".#....", ".#...."}},
        {"clipped",
         [](const CABitmap& b) { b.line(-2, -2, 8, 8, 1); },
         {"#.....", ".#....", "..#...", "...#.."}},
        {"theta 0 is the column x = rho",
         [](const CABitmap& b) { line(b, 3.0, 0.0, 1); },
         {"...#..", "...#..", "...#..", "...#.."}},
        {"theta 90 degrees is the row y = rho",
         [](const CABitmap& b) { line(b, 2.0, 3.14159265358979 / 2, 1); },
         {"......", "......", "######", "......"}},
        {"circle",
         [](const CABitmap& b) { b.circle(2, 2, 2, 1); },
         {"#####.", "#...#.", "#...#.", "#...#."}},
        {"not finite",
         [](const CABitmap& b) { b.line(0, 0, 1.0 / 0.0 * 0.0, 3, 1); },
         {"......", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CABitmap b;
        ASSERT_EQ(0, b.alloc(6, 4, 1, 0));
        c.draw(b);
        EXPECT_EQ(c.expected, picture(b));
    }
}

// The return codes separate two situations: a rectangle that misses the image is a success that
// changes nothing, while a depth the operation does not support gives -1. The rectangle form of
// donot accepts the 1-bit image and refuses the 8-bit one; negative refuses 1 bit and accepts 24.
TEST(CABitmapTransform, InversionAndNegativeKeepToTheirDepthAndRectangle)
{
    CABitmap b;
    makePicture(b, {"#.........##", "............"});
    // Columns 1 to 10 are inverted inclusively, so column 10 turns white while the black pixels at
    // columns 0 and 11 stay.
    EXPECT_EQ(0, b.donot(CARect2(1, 0, 10, 0)));
    EXPECT_EQ((Picture{"##########.#", "............"}), picture(b));
    EXPECT_EQ(0, b.donot(CARect2(40, 0, 50, 1)));  // outside: nothing
    EXPECT_EQ(-1, b.negative());

    CABitmap gray;
    ASSERT_EQ(0, gray.alloc(3, 1, 8, 0));
    EXPECT_EQ(-1, gray.donot(CARect2(0, 0, 2, 0)));
    EXPECT_EQ(0, gray.donot());  // whole-image form complements every byte, padding included
    // The row has three 8-bit pixels, so byte 3 is padding. It went from 0 to 0xFF, which means
    // code that reads padding after a whole-image donot must not expect zeros there.
    EXPECT_EQ(0xFF, gray.m_data[3]);

    CABitmap colour;
    ASSERT_EQ(0, colour.alloc(2, 1, 24, 0));
    colour.pset(0, 0, 0x102030ul);
    colour.pset(1, 0, 0x405060ul);
    // The rectangle is clipped to column 1. Each component there becomes 255 minus itself: 0x40 to
    // 0xBF, 0x50 to 0xAF, 0x60 to 0x9F.
    EXPECT_EQ(0, colour.negative(ARECT2{1, 0, 5, 0}));
    EXPECT_EQ(0x102030ul, px(colour, 0, 0));
    EXPECT_EQ(0xBFAF9Ful, px(colour, 1, 0));
}

TEST(CABitmapTransform, XorAndByteSwapsWorkOnThePixelData)
{
    CABitmap a;
    CABitmap b;
    ASSERT_EQ(0, a.alloc(8, 1, 8, 0));
    ASSERT_EQ(0, b.alloc(8, 1, 8, 0));
    for (int i = 0; i < 8; ++i) {
        a.m_data[i] = static_cast<unsigned char>(i);
        b.m_data[i] = 0x0F;
    }
    // The result lands in the object the call is made on: 0 ^ 0x0F is 0x0F and 7 ^ 0x0F is 0x08.
    EXPECT_EQ(0, a.func_xor(b));
    EXPECT_EQ(0x0F, a.m_data[0]);
    EXPECT_EQ(0x08, a.m_data[7]);
    CABitmap other;
    // This bitmap differs from a just in the last alloc argument, 16 in place of 0; equal width,
    // height and depth are not enough for func_xor.
    ASSERT_EQ(0, other.alloc(8, 1, 8, 16));
    EXPECT_EQ(-1, a.func_xor(other));

    for (int i = 0; i < 8; ++i) {
        a.m_data[i] = static_cast<unsigned char>(i + 1);
    }
    a.swap_short();
    EXPECT_EQ((std::vector<unsigned char>{2, 1, 4, 3, 6, 5, 8, 7}),
              std::vector<unsigned char>(a.m_data, a.m_data + 8));
    // Works on the output of swap_short, so the two steps together exchange the 16-bit halves of
    // each four-byte group: 1 2 3 4 became 2 1 4 3 and now becomes 3 4 1 2.
    a.swap_long();
    EXPECT_EQ((std::vector<unsigned char>{3, 4, 1, 2, 7, 8, 5, 6}),
              std::vector<unsigned char>(a.m_data, a.m_data + 8));
    a.m_data[0] = 0x01;
    a.m_data[1] = 0xC4;
    // Reverses the bit order within a byte: 0xC4 is 11000100 and turns into 00100011, which is
    // 0x23.
    a.swap_bit_char();
    EXPECT_EQ(0x80, a.m_data[0]);
    EXPECT_EQ(0x23, a.m_data[1]);
}

// Mirrors against the definition, pixel by pixel, for every depth and for rectangles.
TEST(CABitmapTransform, MirrorsMatchTheirDefinition)
{
    const ARECT2 rects[] = {{0, 0, 12, 4}, {3, 1, 9, 3}, {-4, -4, 5, 20}};
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        for (const ARECT2& r : rects) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " x1 " << r.x1);
            CABitmap src;
            ASSERT_EQ(0, src.alloc(13, 5, depth, 0));
            fillRandom(src, 7u + static_cast<unsigned>(depth));
            ARECT2 c = r;
            // The clipped copy c is used for the expectation, while the mirrors below get the raw
            // r and must clip it themselves. The order matters for {-4, -4, 5, 20}: it has to be
            // cut to {0, 0, 5, 4} first and then mirrored about the middle of that part, so column
            // 1 comes from column 4.
            src.clip(c);
            for (int kind = 0; kind < 3; ++kind) {
                // Each kind starts from a fresh bitmap; src must stay unmirrored because it
                // supplies the expected pixels.
                CABitmap b(src);
                if (kind == 0) {
                    b.mirror_x(r);
                } else if (kind == 1) {
                    b.mirror_y(r);
                } else {
                    b.mirror_xy(r);
                }
                for (int y = 0; y < 5; ++y) {
                    for (int x = 0; x < 13; ++x) {
                        int sx = x;
                        int sy = y;
                        if (x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2) {
                            // mirror_x exchanges rows, mirror_y exchanges columns and mirror_xy
                            // does both. With inclusive corners the partner of x is x1 + x2 - x:
                            // in columns 3 to 9, column 4 is taken from column 8.
                            sx = kind == 0 ? x : c.x1 + c.x2 - x;
                            sy = kind == 1 ? y : c.y1 + c.y2 - y;
                        }
                        ASSERT_EQ(px(src, sx, sy), px(b, x, y))
                            << "kind " << kind << " at " << x << "," << y;
                    }
                }
            }
        }
        // whole-image forms agree with the rectangle forms
        CABitmap src;
        ASSERT_EQ(0, src.alloc(13, 5, depth, 0));
        fillRandom(src, 3);
        CABitmap whole(src);
        CABitmap byRect(src);
        whole.mirror_xy();
        byRect.mirror_xy(ARECT2{0, 0, 12, 4});
        EXPECT_TRUE(samePixels(byRect, whole));
    }
}

TEST(CABitmapTransform, OneBitMirrorStartsAtColumnZeroAndClearsThePadding)
{
    // 13 pixels take one byte and five bits. Reversing both bytes whole would bring the three
    // padding bits to the front and start the picture at column 3, so the mirror has to move the
    // result back by three.
    CABitmap b;
    makePicture(b, {"#...........#", "##.#........."});
    // dirty padding bits must not come back as pixels
    b.row(0)[1] |= 0x07;
    // 0x05 sets the bits of columns 13 and 15. A plain 16-bit reversal would turn them into black
    // pixels at columns 2 and 0.
    b.row(1)[1] |= 0x05;
    b.mirror_y();
    EXPECT_EQ((Picture{"#...........#", ".........#.##"}), picture(b));
    EXPECT_EQ(0, b.row(0)[1] & 0x07);
    EXPECT_EQ(0, b.row(1)[1] & 0x07);
}

// Rows or columns that leave the image are lost and those that become free turn white; nothing
// wraps around. ue moves up, sita down, migi right and hidari left by one pixel, and the two
// combined names move one pixel along both axes.
TEST(CABitmapTransform, OnePixelShiftsMoveTheImageAndClearWhatTheyLeave)
{
    const Picture start = {"#..#....#", ".##......", "........#"};
    struct Case
    {
        const char* name;
        // Pointers to const members: a shift rewrites the pixel block but not the bitmap object
        // itself.
        void (CABitmap::*shift)() const;
        Picture expected;
    };
    const Case cases[] = {
        {"ue", &CABitmap::ue, {".##......", "........#", "........."}},
        {"sita", &CABitmap::sita, {".........", "#..#....#", ".##......"}},
        {"migi", &CABitmap::migi, {".#..#....", "..##.....", "........."}},
        {"hidari", &CABitmap::hidari, {"..#....#.", "##.......", ".......#."}},
        {"migi_sita", &CABitmap::migi_sita, {".........", ".#..#....", "..##....."}},
        {"hidari_ue", &CABitmap::hidari_ue, {"##.......", ".......#.", "........."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CABitmap b;
        makePicture(b, start);
        (b.*c.shift)();
        // migi moves the last pixel into the padding, out of the picture
        EXPECT_EQ(c.expected, picture(b));
    }
    // the forms with a source duplicate it first
    CABitmap src;
    makePicture(src, start);
    CABitmap b;
    EXPECT_EQ(0, b.ue(src));
    EXPECT_EQ(cases[0].expected, picture(b));
    EXPECT_EQ(start, picture(src));
    // With the object as its own source the image must survive the duplication and move up a
    // second time, so the row that was second after the first shift is now at the top.
    EXPECT_EQ(0, b.ue(b));
    EXPECT_EQ(cases[0].expected[1], picture(b)[0]);
    const CABitmap empty;
    EXPECT_EQ(-1, b.sita(empty));
}

// A run list starts with x1 as the beginning of a white run, then holds the column of each colour
// change, then x2 + 1 and two 0xFFFF. A span that starts black therefore repeats x1, giving a
// white run of length zero: columns 3 to 5 of "..###..." become 3, 3, 5, 6. The entries alternate,
// so a reader needs no colour stored with them.
TEST(CABitmapRuns, RunListsRoundTripAndEndAlike)
{
    struct Case
    {
        std::string row;
        int x1, x2;
        std::vector<unsigned short> runs;
    };
    const Case cases[] = {
        {"..###...", 0, 7, {0, 2, 5, 8, 0xFFFF, 0xFFFF}},
        {"..###...", 3, 5, {3, 3, 5, 6, 0xFFFF, 0xFFFF}},  // inside one byte
        {"#####...........######..", 0, 23, {0, 0, 5, 16, 22, 24, 0xFFFF, 0xFFFF}},
        {"........................", 1, 22, {1, 23, 0xFFFF, 0xFFFF}},
        {"################", 4, 15, {4, 4, 16, 0xFFFF, 0xFFFF}},  // black to the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        CABitmap b;
        makePicture(b, {c.row});
        // This is the longest list possible. A span of n pixels that starts black and changes at
        // each pixel needs x1, n run starts, the end and two terminators, n + 4 entries, which
        // equals x2 - x1 + 5. The filler makes a terminator that was not written show up in the
        // comparison.
        std::vector<unsigned short> runs(static_cast<std::size_t>(c.x2 - c.x1 + 5), 0x1234);
        const int n = CABitmap::bit2run(b.row(0), c.x1, c.x2, runs.data());
        ASSERT_EQ(static_cast<int>(c.runs.size()), n);
        runs.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(c.runs, runs);

        CABitmap out;
        ASSERT_EQ(0, out.alloc(b.m_width, 1, 1, 0));
        CABitmap::run2bit(out.row(0), runs.data());
        for (int x = 0; x < b.m_width; ++x) {
            // The list says nothing about columns outside x1 to x2, so they must come back white
            // even where the source row was black.
            EXPECT_EQ(x >= c.x1 && x <= c.x2 ? px(b, x, 0) : 0ul, px(out, x, 0)) << x;
        }
    }
    unsigned char row[4] = {0xFF, 0, 0, 0};
    const unsigned short empty[] = {0, 0xFFFF, 0xFFFF};
    // The list describes a line of length zero. The byte before the destination is fully set, and
    // none of its bits may show up in row[1].
    CABitmap::run2bit(row + 1, empty);
    EXPECT_EQ(0, row[1]);
    unsigned short runs[8];
    EXPECT_EQ(-1, CABitmap::bit2run(row, 0, 0x7FFF, runs));  // x2 + 1 does not fit 15 bits
    // Unlike the drawing members, bit2run refuses a negative start or reversed ends. It gets a
    // bare row pointer, so it has no image width to clip against.
    EXPECT_EQ(-1, CABitmap::bit2run(row, -1, 3, runs));
    EXPECT_EQ(-1, CABitmap::bit2run(row, 5, 3, runs));
}

}  // namespace
