// Quarter turns, free rotation and fixed-point numbers.
#include "BitmapTestUtil.h"

#include "lvimg/CABitmap.h"
#include "lvimg/FixedPoint.h"
#include "lvimg/abmp.h"
#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

using lv::img::test::fillRandom;
using lv::img::test::makePicture;
using lv::img::test::picture;
using lv::img::test::px;
using lv::img::test::samePixels;
using Picture = std::vector<std::string>;

// The turned rectangle computed from the definition of each quarter turn.
void naiveQuarter(const CABitmap& src, ARECT2 r, int quarter, CABitmap& out)
{
    // r is passed by value, so clipping it here leaves the caller's rectangle as it was for the
    // turn under test.
    src.clip(r);
    const int w = r.x2 - r.x1 + 1;
    const int h = r.y2 - r.y1 + 1;
    // The first and third quarter exchange width and height, the half turn keeps them. A failed
    // ASSERT in this helper ends the helper alone, not the test that called it.
    ASSERT_EQ(0, quarter == 2 ? out.alloc(w, h, src.m_depth, 0) : out.alloc(h, w, src.m_depth, 0));
    for (int y = 0; y < out.m_height; ++y) {
        for (int x = 0; x < out.m_width; ++x) {
            unsigned long v = 0;
            if (quarter == 1) {
                // Works backwards from the target pixel. The first quarter is clockwise: the
                // source's top-left pixel is read for x = h - 1, y = 0, the top right of the
                // result. The third quarter is its counterpart, where the top left of the result
                // comes from the source's top right.
                src.pget(r.x1 + y, r.y2 - x, v);
            } else if (quarter == 2) {
                src.pget(r.x2 - x, r.y2 - y, v);
            } else {
                src.pget(r.x2 - y, r.y1 + x, v);
            }
            out.pset(x, y, v);
        }
    }
}

TEST(CABitmapRotate, QuarterTurnsOfEveryDepthMatchTheirDefinition)
{
    // The image is 21 x 11, so the clipped rectangle must give the same result as the whole image.
    // The single row and the single column turn into a result one pixel wide or one pixel high.
    const ARECT2 rects[] = {
        {0, 0, 20, 10},    // whole image
        {3, 2, 12, 9},     // unaligned 1-bit edges
        {9, 1, 14, 1},     // one row, inside one byte... and across
        {-5, -5, 40, 40},  // clipped
        {5, 4, 5, 8},      // one column
    };
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        CABitmap src;
        ASSERT_EQ(0, src.alloc(21, 11, depth, depth == 8 ? 32 : 0));
        fillRandom(src, 100u + static_cast<unsigned>(depth), 50, true);
        for (const ARECT2& r : rects) {
            for (int quarter = 1; quarter <= 3; ++quarter) {
                SCOPED_TRACE(testing::Message()
                             << "depth " << depth << " quarter " << quarter << " rect " << r.x1
                             << "," << r.y1 << "," << r.x2 << "," << r.y2);
                CABitmap expected;
                naiveQuarter(src, r, quarter, expected);
                CABitmap turned;
                // The raw rectangle is passed on, so each turn has to clip it in the same way as
                // naiveQuarter.
                const int rc = quarter == 1   ? turned.rotate90(src, r)
                               : quarter == 2 ? turned.rotate180(src, r)
                                              : turned.rotate270(src, r);
                ASSERT_EQ(0, rc);
                EXPECT_EQ(1, turned.m_ownData);
                // The result gets the default row length for its own width. The 8-bit source,
                // allocated with 32 as its last argument, checks that the source's row length is
                // not carried over.
                EXPECT_EQ(CABitmap::defaultBpl(turned.m_width, depth), turned.m_bpl);
                EXPECT_TRUE(samePixels(expected, turned));
                if (depth == 1) {
                    // padding bits of the result stay white
                    for (int y = 0; y < turned.m_height; ++y) {
                        // Runs from the first column after the image to the last bit of the row,
                        // so whole padding bytes are checked as well as the unused bits of the
                        // last pixel byte.
                        for (int x = turned.m_width; x < turned.m_bpl * 8; ++x) {
                            ASSERT_FALSE(turned.row(y)[x >> 3] & (0x80 >> (x & 7)))
                                << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(CABitmapRotate, QuarterTurnOfAThreeByTwoImage)
{
    // This picture looks the same after a half turn, so both quarter turns give the same result
    // and it cannot show which way they go. The asymmetric picture below settles that.
    CABitmap src;
    makePicture(src, {"#..", "..#"});
    CABitmap t;
    ASSERT_EQ(0, t.rotate90(src));
    EXPECT_EQ((Picture{".#", "..", "#."}), picture(t));  // top-left becomes top-right
    ASSERT_EQ(0, t.rotate270(src));
    EXPECT_EQ((Picture{".#", "..", "#."}), picture(t));
    ASSERT_EQ(0, t.rotate180(src));
    EXPECT_EQ((Picture{"#..", "..#"}), picture(t));
    // turning an object into itself works on its own pixels
    CABitmap self;
    makePicture(self, {"##.", "..."});
    // Black pixels at columns 0 and 1 of the top row must end in the right column, rows 0 and 1; a
    // turn the other way would put them in the left column, rows 2 and 1. The source is also the
    // target, so its pixels must be read before the object takes the new block.
    ASSERT_EQ(0, self.rotate90(self));
    EXPECT_EQ((Picture{".#", ".#", ".."}), picture(self));
}

TEST(CABitmapRotate, QuarterTurnsRefuseWhatTheyCannotTurn)
{
    CABitmap src;
    ASSERT_EQ(0, src.alloc(8, 8, 8, 0));
    CABitmap t;
    // t gets an image first so that the null check after the refused turn means something: a
    // failed turn leaves the target empty instead of keeping its old picture.
    ASSERT_EQ(0, t.alloc(2, 2, 8, 0));
    EXPECT_EQ(-1, t.rotate90(src, ARECT2{9, 0, 12, 3}));  // wholly outside
    EXPECT_EQ(nullptr, t.m_data);
    const CABitmap empty;
    EXPECT_EQ(-1, t.rotate180(empty));

    ABITMAP out;
    // The output record comes first and the source second; a null pointer in either place gives a
    // null handle.
    EXPECT_EQ(nullptr, abmp_rotate90(&out, nullptr));
    EXPECT_EQ(nullptr, abmp_rotate270(nullptr, &out));
}

TEST(CABitmapRotate, PlainRecordTurnsHandOverTheirBlock)
{
    CABitmap src;
    ASSERT_EQ(0, src.alloc(13, 6, 1, 16));
    fillRandom(src, 5);
    ABITMAP in;
    src.getABITMAP(in);
    for (int quarter = 1; quarter <= 3; ++quarter) {
        ABITMAP out;
        ABMPHANDLE h = quarter == 1   ? abmp_rotate90(&out, &in)
                       : quarter == 2 ? abmp_rotate180(&out, &in)
                                      : abmp_rotate270(&out, &in);
        ASSERT_NE(nullptr, h);
        // out.data points at the block behind the handle, so the handle must live as long as the
        // record is read. That is why abmp_dispose comes after the comparison in each round.
        EXPECT_EQ(abmp_handle_data(h), out.data);
        CABitmap view;
        view.set(out);
        CABitmap expected;
        naiveQuarter(src, ARECT2{0, 0, 12, 5}, quarter, expected);
        EXPECT_TRUE(samePixels(expected, view)) << quarter;
        abmp_dispose(h);
    }
}

// A clock that jumps forward by a fixed step at every reading.
class SteppingClock final : public lv::Clock
{
public:
    // The step is given in milliseconds and converts to nanoseconds without loss. It must not be
    // zero, because readings() divides by it.
    explicit SteppingClock(std::chrono::milliseconds step) : m_step(step) {}
    WallTime wallNow() const override { return WallTime{}; }
    std::chrono::nanoseconds monotonicNow() const override
    {
        // fetch_add returns the value from before the addition, so the first reading is 0, the
        // second one step, the third two steps. The atomic keeps the count right if readings come
        // from several threads.
        return std::chrono::nanoseconds(m_now.fetch_add(m_step.count()));
    }
    void sleepFor(std::chrono::nanoseconds) override {}
    // The stored time is the step times the number of readings, so the division gives that number
    // without a second counter.
    int readings() const { return static_cast<int>(m_now.load() / m_step.count()); }

private:
    std::chrono::nanoseconds m_step;
    mutable std::atomic<std::int64_t> m_now{0};
};

TEST(CABitmapRotate, DeepQuarterTurnsGiveUpAfterAMinuteOnlyWhenTheSwitchIsOn)
{
    struct Case
    {
        unsigned char checkMemory;
        int depth;
        std::chrono::milliseconds step;
        int rc;
        int readings;  // before the first row and after rows 100 and 200
    };
    // The second case shows what the minute is measured from. Its readings are 0, 60000 and 120000
    // ms; counted from the start, the third would be over the limit, yet the turn succeeds. The
    // time therefore counts from the previous reading, and a gap of exactly 60000 ms is still
    // allowed. One millisecond more fails at the second reading, after 100 rows.
    const Case cases[] = {
        {1, 32, std::chrono::milliseconds(60001), -41, 2},
        {1, 32, std::chrono::milliseconds(60000), 0, 3},
        {0, 32, std::chrono::milliseconds(60001), 0, 0},
        {1, 1, std::chrono::milliseconds(60001), 0, 0},  // 1-bit turns never time out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "switch " << int(c.checkMemory) << " depth " << c.depth);
        // The clock is declared before the scope object that refers to it, so it is destroyed
        // after it.
        SteppingClock clock(c.step);
        lv::test::ScopedClock scoped(clock);
        g_bCheckMemory = c.checkMemory;
        CABitmap src;
        // 250 rows reach the checks after rows 100 and 200 and stop short of a third one.
        ASSERT_EQ(0, src.alloc(3, 250, c.depth, 0));
        CABitmap t;
        EXPECT_EQ(c.rc, t.rotate270(src));
        // A turn that times out must leave no partly filled image behind.
        EXPECT_EQ(c.rc == 0, t.m_data != nullptr);
        EXPECT_EQ(c.readings, clock.readings());
        // The switch is a global, so it is turned off again before the next case and before other
        // tests run.
        g_bCheckMemory = 0;
    }
}

TEST(FixedPoint, ArithmeticFollowsSixteenDotSixteenRules)
{
    // The constructor takes the raw 16.16 value, where 0x10000 is 1.0. Assigning a double further
    // down takes the real value instead, so the same number means different things in the two
    // forms.
    auto fp = [](std::int32_t raw) { return CFixedPointNumber(raw); };
    // 0.75 x 0.75 is 0.5625, and 0.5625 x 65536 is 0x9000.
    EXPECT_EQ(0x9000, (fp(0xC000) * fp(0xC000)).raw());  // 0.75 x 0.75
    EXPECT_EQ(-0x9000, (fp(-0xC000) * fp(0xC000)).raw());
    EXPECT_EQ(-1, (fp(-1) * fp(1)).raw());  // floor, not truncation
    EXPECT_EQ(0x60000, (fp(0x20000) * fp(0x30000)).raw());
    EXPECT_EQ(0x8000, (fp(0x10000) / fp(0x20000)).raw());
    // Division rounds differently from multiplication: -1/3 is -21845.33 raw steps and becomes
    // -21845, where a floor would give -21846. The product of raw -1 and 1 above is a tiny
    // negative fraction of a step and does go down to -1.
    EXPECT_EQ(-0x5555, (fp(-0x10000) / fp(0x30000)).raw());  // toward zero
    EXPECT_EQ(-1.0 / 65536, fp(-1).to_float());
    // Addition wraps around at 32 bits. Division by zero, by contrast, gives the largest value for
    // a positive dividend, the smallest for a negative one, and 0 for 0 / 0.
    EXPECT_EQ(static_cast<std::int32_t>(0x80000000u), (fp(0x7FFFFFFF) + fp(1)).raw());
    CFixedPointNumber a;
    a = -1.5;
    EXPECT_EQ(-0x18000, a.raw());
    a = 1.0 / 131072 * 0.999;  // below one raw step: truncated to 0
    EXPECT_EQ(0, a.raw());
    a.set(0x12345);
    EXPECT_EQ(0x12345, a.raw());
    // division by zero never traps
    EXPECT_EQ(0x7FFFFFFF, (fp(5) / fp(0)).raw());
    EXPECT_EQ(static_cast<std::int32_t>(0x80000000u), (fp(-5) / fp(0)).raw());
    EXPECT_EQ(0, (fp(0) / fp(0)).raw());
}

// The points are in 16.16, hence the shifts by 16, while the third argument and the result are
// whole pixels. On the line from (0, 0) to (8, 4), x_kara_y gives y = 2 at x = 4 and y_kara_x
// gives x = 8 at y = 4.
TEST(FixedPoint, LineHelpersGiveTheCrossingAndTheEndPointOfADegenerateLine)
{
    const _PNT a{0, 0};
    const _PNT b{8 << 16, 4 << 16};
    EXPECT_EQ(2, x_kara_y(a, b, 4));
    EXPECT_EQ(8, y_kara_x(a, b, 4));
    // the ratio is truncated to 16 fraction bits first: 2/10 of 5 comes out just below 1
    const _PNT c10{10 << 16, 5 << 16};
    // 2/10 is 13107.2 / 65536 and is cut to 13107; times 5 that is 65535, one raw step short of
    // 1.0, so the whole part is 0.
    EXPECT_EQ(0, x_kara_y(a, c10, 2));
    EXPECT_EQ(4, x_kara_y(a, c10, 9));
    // -3/10 is cut to -19660, and times 5 that is -98300 raw, about -1.49994. Dropping the
    // fraction gives -1; a floor would give -2.
    EXPECT_EQ(-1, x_kara_y(a, c10, -3));  // extrapolated, toward zero
    const _PNT c{3 << 16, 7 << 16};
    const _PNT d{3 << 16, -2 << 16};
    // Both points have x = 3, so the slope would need a division by zero. The helper returns the
    // first point's coordinate for any x, whether it lies on the line or not.
    EXPECT_EQ(7, x_kara_y(c, d, 3));  // same x: the first point
    EXPECT_EQ(7, x_kara_y(c, d, 100));
    EXPECT_EQ(3, y_kara_x(c, c, 9));
}

// Fixed-point rotation by a quarter turn lands every pixel where the quarter turn does.
TEST(AbmpRotateF, QuarterAnglesAgreeWithTheQuarterTurns)
{
    CABitmap src;
    ASSERT_EQ(0, src.alloc(19, 7, 1, 0));
    fillRandom(src, 11, 40, true);
    ABITMAP in;
    src.getABITMAP(in);
    // Angles are in degrees and positive ones turn clockwise, the same way as quarter 1. -90 and
    // 270 describe the same turn and must give the same picture.
    const struct
    {
        double angle;
        int quarter;
    } cases[] = {{90, 1}, {180, 2}, {-90, 3}, {270, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        ABITMAP out;
        ABMPHANDLE h = abmp_rotate_f(&out, &in, c.angle, 0);
        ASSERT_NE(nullptr, h);
        CABitmap got;
        got.set(out);
        CABitmap expected;
        naiveQuarter(src, ARECT2{0, 0, 18, 6}, c.quarter, expected);
        EXPECT_TRUE(samePixels(expected, got));
        abmp_dispose(h);
    }
}

TEST(AbmpRotateF, ZeroAngleCopiesWithoutBorderAndNinetyKeepsASpareRow)
{
    CABitmap src;
    ASSERT_EQ(0, src.alloc(100, 50, 1, 0));
    fillRandom(src, 2, 30);
    ABITMAP in;
    src.getABITMAP(in);
    ABITMAP out;
    // The border flag is on, yet a zero angle must give a plain copy of the source.
    ABMPHANDLE h = abmp_rotate_f(&out, &in, 0.0, 1);
    ASSERT_NE(nullptr, h);
    CABitmap copy;
    copy.set(out);
    EXPECT_TRUE(samePixels(src, copy));
    abmp_dispose(h);

    CABitmap white;
    ASSERT_EQ(0, white.alloc(100, 50, 1, 0));
    white.getABITMAP(in);
    h = abmp_rotate_f(&out, &in, 90.0, 0);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(50, out.width);
    EXPECT_EQ(100, out.height);
    // The size covers 101 rows although the height is 100, so it must not be computed as bpl times
    // height.
    EXPECT_EQ(static_cast<std::uint32_t>(out.bpl * 101), out.size);  // one spare row below
    abmp_dispose(h);

    CABitmap t;
    // Returning 0 does not mean there is an image here: t has no pixels after the call.
    EXPECT_EQ(0, t.rotate_f(src, ARECT2{0, 0, 5, 5}, 10.0, 1));  // the rectangle form does nothing
    EXPECT_EQ(nullptr, t.m_data);
    EXPECT_EQ(0, t.rotate_f(src, 0.0, 0));
    EXPECT_TRUE(samePixels(src, t));
    EXPECT_EQ(1, t.m_ownData);
    EXPECT_EQ(0, t.rotate_f(t, 180.0, 0));  // into itself
    // After the half turn the top-left pixel of the 100 x 50 image is at the bottom right, (99,
    // 49).
    EXPECT_EQ(px(src, 0, 0), px(t, 99, 49));
}

TEST(AbmpRotateF, BorderBlackensOnlyWhatLiesOutsideTheTurnedPage)
{
    CABitmap white;
    ASSERT_EQ(0, white.alloc(60, 40, 1, 0));
    ABITMAP in;
    white.getABITMAP(in);
    for (double angle : {10.0, -10.0}) {
        SCOPED_TRACE(angle);
        ABITMAP out;
        // The source is entirely white, so any black pixel in the result comes from the border.
        // Both signs of the angle are tried because the page then leans the other way within its
        // canvas.
        ABMPHANDLE h = abmp_rotate_f(&out, &in, angle, 1);
        ASSERT_NE(nullptr, h);
        CABitmap r;
        r.set(out);
        // the canvas corners lie outside the turned page, its centre inside
        EXPECT_EQ(1ul, px(r, 0, 0));
        EXPECT_EQ(1ul, px(r, r.m_width - 1, 0));
        EXPECT_EQ(1ul, px(r, 0, r.m_height - 1));
        EXPECT_EQ(1ul, px(r, r.m_width - 1, r.m_height - 1));
        EXPECT_EQ(0ul, px(r, r.m_width / 2, r.m_height / 2));
        // the page keeps its area: 60 x 40 pixels, give or take its edges
        const long whitePixels = static_cast<long>(r.m_width) * r.m_height - r.CountBit();
        EXPECT_GT(whitePixels, 60 * 40 - 2 * (60 + 40));
        EXPECT_LT(whitePixels, 60 * 40 + 2 * (60 + 40));
        abmp_dispose(h);
    }
    ABITMAP out;
    EXPECT_EQ(nullptr, abmp_rotate_f(&out, nullptr, 5.0, 0));
    CABitmap gray;
    ASSERT_EQ(0, gray.alloc(4, 4, 8, 0));
    gray.getABITMAP(in);
    // Free rotation of plain records refuses an 8-bit source with a null handle.
    EXPECT_EQ(nullptr, abmp_rotate_f(&out, &in, 5.0, 0));
}

TEST(AbmpRotateF, BorderIsRefusedBeyondTheSixteenBitCoordinateRange)
{
    // a column of 32768 pixels turned into a row wider than 16.16 coordinates can trace
    CABitmap tall;
    // Turned by 90 degrees this becomes 32768 pixels wide, while a signed 16.16 number holds whole
    // values up to 32767.
    ASSERT_EQ(0, tall.alloc(1, 32768, 1, 0));
    tall.pset(0, 0, 1ul);
    ABITMAP in;
    tall.getABITMAP(in);
    ABITMAP out;
    // A non-zero width beforehand shows that the refused call resets the record instead of leaving
    // old values in it.
    out.width = 5;
    EXPECT_EQ(nullptr, abmp_rotate_f(&out, &in, 90.0, 1));
    EXPECT_EQ(0, out.width);
    ABMPHANDLE h = abmp_rotate_f(&out, &in, 90.0, 0);  // no border: nothing to trace
    ASSERT_NE(nullptr, h);
    CABitmap r;
    r.set(out);
    EXPECT_EQ(32768, r.m_width);
    EXPECT_EQ(1, r.CountBit());
    EXPECT_EQ(1ul, px(r, 32767, 0));  // the top pixel ends at the right end
    abmp_dispose(h);
}

TEST(AbmpRotateF, TurnedSolidBlockHasNoHoles)
{
    CABitmap black;
    ASSERT_EQ(0, black.alloc(40, 30, 1, 0));
    black.FillRect(ARECT2{0, 0, 39, 29}, 1);
    ABITMAP in;
    black.getABITMAP(in);
    // Angles of both signs, small and large, so that the edges of the block cross the pixel rows
    // at different slopes.
    for (double angle : {7.0, -7.0, 33.0, -33.0}) {
        SCOPED_TRACE(angle);
        ABITMAP out;
        ABMPHANDLE h = abmp_rotate_f(&out, &in, angle, 0);
        ASSERT_NE(nullptr, h);
        CABitmap r;
        r.set(out);
        // every white pixel inside the black area would be a hole: look along each row
        // between its first and last black pixel
        for (int y = 0; y < r.m_height; ++y) {
            // A turned rectangle is convex, so the black pixels of a row must form one unbroken
            // run. -1 marks a row without black pixels, and the test of first in the second loop
            // skips such rows.
            int first = -1;
            int last = -1;
            for (int x = 0; x < r.m_width; ++x) {
                if (px(r, x, y) != 0) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
            for (int x = first + 1; first >= 0 && x < last; ++x) {
                ASSERT_EQ(1ul, px(r, x, y)) << "hole at " << x << "," << y;
            }
        }
        abmp_dispose(h);
    }
}

TEST(CABitmapRotate, FreeRotationByZeroAddsOneBlankColumnAndRow)
{
    for (int depth : {1, 8, 24, 32}) {
        SCOPED_TRACE(depth);
        CABitmap src;
        ASSERT_EQ(0, src.alloc(5, 4, depth, 0));
        fillRandom(src, 21);
        for (bool wholeSource : {true, false}) {
            CABitmap t;
            // The inner rectangle {1, 1, 3, 2} is 3 x 2 pixels and must give a 4 x 3 canvas with
            // its content moved to the origin; ox and oy undo that shift in the comparison.
            const int rc =
                wholeSource ? t.rotate(src, 0.0, 0) : t.rotate(src, ARECT2{1, 1, 3, 2}, 0.0, 0);
            ASSERT_EQ(0, rc);
            const int w = wholeSource ? 5 : 3;
            const int h = wholeSource ? 4 : 2;
            const int ox = wholeSource ? 0 : 1;
            const int oy = wholeSource ? 0 : 1;
            // the canvas runs from the near corner to one past the far corner
            ASSERT_EQ(w + 1, t.m_width);
            ASSERT_EQ(h + 1, t.m_height);
            for (int y = 0; y < t.m_height; ++y) {
                for (int x = 0; x < t.m_width; ++x) {
                    const bool in = x < w && y < h;
                    ASSERT_EQ(in ? px(src, x + ox, y + oy) : 0ul, px(t, x, y)) << x << "," << y;
                }
            }
        }
    }
}

TEST(CABitmapRotate, OneBitFreeRotationByNinetyResamplesWithRounding)
{
    // canvas 3 x 4 for a 3 x 2 source; the quarter-turned image sits one column in
    CABitmap src;
    makePicture(src, {"##.", "..#"});
    CABitmap t;
    // The canvas has the turned size plus one each way, 2 + 1 by 3 + 1. At angle 0 the blank
    // column is on the right; here it is on the left, and the blank row is again at the bottom.
    ASSERT_EQ(0, t.rotate(src, 90.0, 0));
    EXPECT_EQ((Picture{"..#", "..#", ".#.", "..."}), picture(t));
    CABitmap q;
    ASSERT_EQ(0, q.rotate90(src));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            // Compares the 2 x 3 area that holds the image, which ties the free rotation to the
            // exact quarter turn apart from the offset of one column.
            EXPECT_EQ(px(q, x, y), px(t, x + 1, y));
        }
    }
}

}  // namespace
