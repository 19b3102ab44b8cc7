// Copying, resizing, reduction, conversions and measurement of bitmaps.
#include "BitmapTestUtil.h"

#include "lvimg/CABitmap.h"
#include "lvimg/abmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using lv::img::test::fillRandom;
using lv::img::test::makePicture;
using lv::img::test::picture;
using lv::img::test::px;
using lv::img::test::samePixels;
using Picture = std::vector<std::string>;

// copy2, the carrier-sheet plug-in's copy, keeps the same contract.
TEST(CABitmapCopy, CopyTakesTheClippedRectangleAtEveryDepth)
{
    // Both copies have the same signature, so one pointer to member runs identical checks on each,
    // and the trace says which of the two was running.
    for (auto copy : {&CABitmap::copy, &CABitmap::copy2}) {
        // In the 21 x 6 source these are a span that starts and ends inside a byte at depth 1, the
        // whole image, a single pixel, and a rectangle past the left, top and bottom edges.
        const ARECT2 rects[] = {{3, 1, 12, 4}, {0, 0, 20, 5}, {9, 2, 9, 2}, {-3, -3, 4, 40}};
        for (int depth : {1, 4, 8, 16, 24, 32}) {
            CABitmap src;
            ASSERT_EQ(0, src.alloc(21, 6, depth, 0));
            fillRandom(src, static_cast<unsigned>(depth), 50, true);
            for (const ARECT2& r : rects) {
                SCOPED_TRACE(testing::Message()
                             << (copy == &CABitmap::copy ? "copy" : "copy2") << " depth " << depth
                             << " x1 " << r.x1 << " x2 " << r.x2);
                // The copy gets r unclipped, while the expected size and offsets come from
                // clipping a separate rectangle. {-3, -3, 4, 40} clips to columns 0..4 and rows
                // 0..5, so the result must be 5 x 6.
                ARECT2 c = r;
                src.clip(c);
                CABitmap out;
                ASSERT_EQ(0, (out.*copy)(src, r));
                ASSERT_EQ(c.x2 - c.x1 + 1, out.m_width);
                ASSERT_EQ(c.y2 - c.y1 + 1, out.m_height);
                EXPECT_EQ(CABitmap::defaultBpl(out.m_width, depth), out.m_bpl);
                for (int y = 0; y < out.m_height; ++y) {
                    for (int x = 0; x < out.m_width; ++x) {
                        ASSERT_EQ(px(src, c.x1 + x, c.y1 + y), px(out, x, y)) << x << "," << y;
                    }
                    if (depth == 1) {  // the rest of the last byte, and the row, stay white
                        // Runs to the end of the stored row, not just of the last used byte. For
                        // columns 3..12 the result is 10 pixels wide, and a copy that only shifted
                        // whole bytes would leave source pixels from column 13 on in bits 10 and
                        // up.
                        for (int x = out.m_width; x < out.m_bpl * 8; ++x) {
                            ASSERT_FALSE(out.row(y)[x >> 3] & (0x80 >> (x & 7))) << x;
                        }
                    }
                }
            }
            CABitmap out;
            EXPECT_EQ(-1, (out.*copy)(src, ARECT2{30, 0, 40, 3}));  // wholly outside
            EXPECT_EQ(nullptr, out.m_data);
        }
    }
}

TEST(CABitmapCopy, PasteOrsBlackPixelsAndDropsWhatFallsOutside)
{
    CABitmap dst;
    makePicture(dst, {"#.........", "..........", ".........."});
    CABitmap src;
    makePicture(src, {".##", "#.#"});
    const struct
    {
        // Where the source's top left pixel lands in the destination; it may be negative or past
        // the far edges.
        int x, y;
        Picture expected;
    } cases[] = {
        {2, 1, {"#.........", "...##.....", "..#.#....."}},
        {8, 0, {"#........#", "........#.", ".........."}},   // right edge
        {-1, 2, {"#.........", "..........", "##........"}},  // left and bottom edges
        {0, 0, {"###.......", "#.#.......", ".........."}},   // OR keeps black
        {20, 20, {"#.........", "..........", ".........."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // paste changes its target in place, so each case starts from its own copy of dst.
        CABitmap d(dst);
        d.paste(c.x, c.y, src);
        EXPECT_EQ(c.expected, picture(d));
    }
    CABitmap gray;
    ASSERT_EQ(0, gray.alloc(3, 2, 8, 0));
    CABitmap g2;
    ASSERT_EQ(0, g2.alloc(2, 2, 8, 0));
    g2.pset(1, 1, 9ul);
    // Column 1 of g2 would land in column 3 of a 3-pixel row, so the 9 is dropped and (2, 1) takes
    // the 0 of g2's column 0. Pasted one column further left, the 9 lands on (2, 1).
    gray.paste(2, 0, g2, ARECT2{0, 0, 1, 1});
    EXPECT_EQ(0ul, px(gray, 2, 1));
    gray.paste(1, 0, g2);
    EXPECT_EQ(9ul, px(gray, 2, 1));
}

TEST(CABitmapCopy, SwapExchangesEqualRectanglesOfEqualDepth)
{
    CABitmap a;
    CABitmap b;
    makePicture(a, {"##..", "...."});
    makePicture(b, {"....", "..#."});
    // The rectangles match in size, not in position: "##" from row 0 of a changes places with "#."
    // from row 1 of b. The later calls are refused because the widths differ (2 against 3) or the
    // depths do.
    EXPECT_EQ(0, abmp_swap(a, ARECT2{0, 0, 1, 0}, b, ARECT2{2, 1, 3, 1}));
    EXPECT_EQ((Picture{"#...", "...."}), picture(a));
    EXPECT_EQ((Picture{"....", "..##"}), picture(b));
    EXPECT_EQ(-1, abmp_swap(a, ARECT2{0, 0, 1, 0}, b, ARECT2{0, 0, 2, 0}));
    CABitmap g;
    ASSERT_EQ(0, g.alloc(4, 2, 8, 0));
    EXPECT_EQ(-1, abmp_swap(a, ARECT2{0, 0, 1, 0}, g, ARECT2{0, 0, 1, 0}));
}

TEST(CABitmapResize, MissingSidesFollowTheProportionsAndPixelsAreSampled)
{
    CABitmap src;
    ASSERT_EQ(0, src.alloc(200, 50, 8, 0));
    fillRandom(src, 4);
    CABitmap out;
    // A side given as 0 is worked out from the other: 100 x 200 / 50 = 400. Pixels are picked, not
    // blended: output (3, 1) reads source column 3 x 200 / 400 = 1 and row 1 x 50 / 100 = 0.
    ASSERT_EQ(0, out.resize(0, 100, src));
    EXPECT_EQ(400, out.m_width);
    EXPECT_EQ(100, out.m_height);
    EXPECT_EQ(px(src, 199, 49), px(out, 399, 99));
    EXPECT_EQ(px(src, 1, 0), px(out, 3, 1));
    // The missing height follows the proportions of the whole source, not of the 7 x 11 rectangle,
    // which would give 11. The 1.75 is cut to 1, and the one output row samples the rectangle's
    // first row.
    ASSERT_EQ(0, out.resize(7, 0, src, ARECT2{10, 10, 16, 20}));
    EXPECT_EQ(7, out.m_width);
    EXPECT_EQ(1, out.m_height);  // 7 x 50 / 200
    EXPECT_EQ(px(src, 16, 10), px(out, 6, 0));
    EXPECT_EQ(-1, out.resize(0, 0, src));
    EXPECT_EQ(nullptr, out.m_data);
    int w = 0, h = 5;
    const CABitmap empty;
    EXPECT_EQ(-1, empty.ookisa(w, h));  // no proportions to follow
}

// Reduction against its definition on random pages, for every factor and mode.
TEST(AbmpNSmall, ReductionMatchesTheBlockRules)
{
    for (int factor : {2, 4, 8}) {
        for (int mode : {1, 2, 3, 4}) {
            for (int width : {3, 17, 40}) {
                SCOPED_TRACE(testing::Message()
                             << "factor " << factor << " mode " << mode << " width " << width);
                CABitmap src;
                ASSERT_EQ(0, src.alloc(width, 19, 1, 0));
                // The all-black rule needs a dense page to give both outcomes: with 95 pixels in
                // 100 black, a 4 x 4 block is all black about 44 times in 100, with 20 in 100
                // practically never.
                fillRandom(src, static_cast<unsigned>(factor * 10 + mode), mode == 2 ? 95 : 20);
                CABitmap out;
                ASSERT_EQ(0, out.n_small(src, factor, mode));
                // A partial block at the right or bottom still gets an output pixel: 17 columns at
                // factor 4 give 5, and so do the 19 rows.
                ASSERT_EQ((width + factor - 1) / factor, out.m_width);
                ASSERT_EQ((19 + factor - 1) / factor, out.m_height);
                // Mode 2 asks for an all-black block only at factors 2 and 4; at 8 one black pixel
                // is enough, as in mode 1.
                const bool all = mode == 2 && factor != 8;
                for (int y = 0; y < out.m_height; ++y) {
                    for (int x = 0; x < out.m_width; ++x) {
                        bool any = false;
                        bool every = true;
                        // Rows below the page are left out of the block, whereas columns past the
                        // width count as white. At factor 2 the last output row is therefore
                        // decided by row 18 alone, and can be black even under the all-black rule.
                        for (int by = y * factor; by < std::min(y * factor + factor, 19); ++by) {
                            for (int bx = x * factor; bx < x * factor + factor; ++bx) {
                                // padding bits of the row count as (white) pixels
                                const bool black = bx < width && px(src, bx, by) != 0;
                                any = any || black;
                                every = every && black;
                            }
                        }
                        // Mode 3 samples the block's top left pixel and mode 4 gives a white page.
                        const bool expected = mode == 3   ? px(src, x * factor, y * factor) != 0
                                              : mode == 4 ? false
                                              : all       ? every
                                                          : any;
                        ASSERT_EQ(expected, px(out, x, y) != 0) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(AbmpNSmall, ThreeByThreeBlackWithWhitePaddingAndBadFactors)
{
    CABitmap src;
    makePicture(src, {"###", "###", "###"});
    CABitmap out;
    ASSERT_EQ(0, out.n_small(src, 2, 1));
    EXPECT_EQ((Picture{"##", "##"}), picture(out));
    // The right-hand blocks take in the white padding column 3 and turn white; the lower left
    // block has only row 2, which is black, so it stays black.
    ASSERT_EQ(0, out.n_small(src, 2, 2));
    EXPECT_EQ((Picture{"#.", "#."}), picture(out));

    ABITMAP in;
    src.getABITMAP(in);
    ABITMAP res;
    // The record function reports a refused factor with a null pointer, the member function with
    // -1; the member also drops the picture that out held from the call before.
    for (int factor : {0, 1, 3, 16, -2}) {
        EXPECT_EQ(nullptr, abmp_n_small(&res, &in, factor, 1)) << factor;
    }
    EXPECT_EQ(-1, out.n_small(src, 3, 1));
    EXPECT_EQ(nullptr, out.m_data);
    EXPECT_EQ(nullptr, abmp_n_small(&res, nullptr, 2, 1));
    CABitmap gray;
    ASSERT_EQ(0, gray.alloc(4, 4, 8, 0));
    gray.getABITMAP(in);
    EXPECT_EQ(nullptr, abmp_n_small(&res, &in, 2, 1));
}

TEST(CABitmapConvert, GrayAndDepthConversionsGiveTheirValues)
{
    CABitmap half;
    makePicture(half, {"##", ".."});
    CABitmap g;
    ASSERT_EQ(0, g.bin2gray(half, 1, 1, 0));
    EXPECT_EQ(128ul, px(g, 0, 0));  // 255 - floor(255 / 2)
    // A width of 0 follows the proportions, giving 2 x 2 cells of one pixel each, so black becomes
    // 0 and white 255.
    ASSERT_EQ(0, g.bin2gray(half, 0, 2, 0));
    EXPECT_EQ(2, g.m_width);
    EXPECT_EQ(0ul, px(g, 1, 0));
    EXPECT_EQ(255ul, px(g, 1, 1));
    CABitmap gray;
    ASSERT_EQ(0, gray.alloc(2, 2, 8, 0));
    EXPECT_EQ(-1, g.bin2gray(gray, 1, 1, 0));
    EXPECT_EQ(-1, g.bin2gray(half, 0, 0, 0));

    CABitmap colour;
    ASSERT_EQ(0, colour.alloc(3, 1, 24, 0));
    colour.pset(0, 0, static_cast<unsigned char>(255), static_cast<unsigned char>(0),
                static_cast<unsigned char>(0));
    colour.pset(1, 0, static_cast<unsigned char>(255), static_cast<unsigned char>(255),
                static_cast<unsigned char>(255));
    colour.pset(2, 0, static_cast<unsigned char>(0), static_cast<unsigned char>(0),
                static_cast<unsigned char>(255));
    ASSERT_EQ(0, g.full2gray(colour));
    // The three values fit weights of 0.299, 0.587 and 0.114 with each product cut to a whole
    // number, which is why white gives 76 + 149 + 29 = 254 and not 255.
    EXPECT_EQ(76ul, px(g, 0, 0));
    EXPECT_EQ(254ul, px(g, 1, 0));
    EXPECT_EQ(29ul, px(g, 2, 0));
    EXPECT_EQ(0, g.full2gray(gray));  // not 24 bits: empty result, no error
    EXPECT_EQ(nullptr, g.m_data);

    ASSERT_EQ(0, gray.alloc(3, 1, 8, 0));
    gray.pset(0, 0, 10ul);
    gray.pset(1, 0, 128ul);
    gray.pset(2, 0, 200ul);
    CABitmap mono;
    // The level 128 itself comes out white: here a pixel is black only below the limit, unlike
    // packAtOrBelow, where an equal pixel is black.
    ASSERT_EQ(0, mono.depth_8to1(gray, 128));
    EXPECT_EQ((Picture{"#.."}), picture(mono));
    EXPECT_EQ(-1, mono.depth_8to1(half, 128));  // 1-bit rows are too short to read as bytes

    CABitmap b;
    makePicture(b, {"#..#", ".#.."});
    CABitmap e;
    // Output coordinates count from the rectangle's corner: source (3, 0) becomes (2, 0) and
    // source (1, 1) becomes (0, 1). Black takes the given level and white takes 0.
    ASSERT_EQ(0, e.depth_1to8(b, ARECT2{1, 0, 3, 1}, 200));
    EXPECT_EQ(3, e.m_width);
    EXPECT_EQ(200ul, px(e, 2, 0));
    EXPECT_EQ(200ul, px(e, 0, 1));
    EXPECT_EQ(0ul, px(e, 1, 1));
    // A 4-bit pixel holds only the low half of the value, so 0xAB is stored as 0xB.
    ASSERT_EQ(0, e.depth_1to4(b, 0xAB));
    EXPECT_EQ(0xBul, px(e, 0, 0));
    EXPECT_EQ(0ul, px(e, 1, 0));
}

TEST(CABitmapConvert, ColourSpaceHelpersRoundTrip)
{
    const int colours[][3] = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 200, 99}, {255, 255, 255}};
    for (const auto& c : colours) {
        int y = 0, c1 = 0, c2 = 0, r = 0, g = 0, b = 0;
        CABitmap::rgb2ycc(c[0], c[1], c[2], y, c1, c2);
        CABitmap::ycc2rgb(y, c1, c2, r, g, b);
        EXPECT_LE(std::abs(r - c[0]), 1);
        EXPECT_LE(std::abs(g - c[1]), 1);
        EXPECT_LE(std::abs(b - c[2]), 1);
        int s = 0, h = 0, d1 = 0, d2 = 0;
        CABitmap::c2sh(c1, c2, s, h);
        EXPECT_GE(h, 0);
        EXPECT_LT(h, 360);
        CABitmap::sh2c(s, h, d1, d2);
        // The wider tolerance allows for s and h both being whole numbers, which loses more on the
        // way back than the RGB round trip does.
        EXPECT_LE(std::abs(d1 - c1), 3);
        EXPECT_LE(std::abs(d2 - c2), 3);
    }
    // The values start at 5 so that the zeros prove both outputs are written even for a colourless
    // pixel, which has no angle.
    int s = 5, h = 5;
    CABitmap::c2sh(0, 0, s, h);
    EXPECT_EQ(0, s);
    EXPECT_EQ(0, h);
    // The hue is zero along the c2 axis, so a negative c1 alone lies at -90 degrees, brought into
    // 0..359 as 270.
    CABitmap::c2sh(-10, 0, s, h);
    EXPECT_EQ(270, h);
}

TEST(CABitmapConvert, AveragesMosaicsAndColourCounts)
{
    CABitmap c;
    ASSERT_EQ(0, c.alloc(4, 2, 24, 0));
    c.pset(0, 0, static_cast<unsigned char>(10), static_cast<unsigned char>(20),
           static_cast<unsigned char>(30));
    c.pset(1, 0, static_cast<unsigned char>(20), static_cast<unsigned char>(40),
           static_cast<unsigned char>(61));
    // Red is in the low byte of the packed result, and each mean is cut: (30 + 61) / 2 gives 45.
    EXPECT_EQ(15ul | (30ul << 8) | (45ul << 16), c.average_color(CARect2(0, 0, 1, 0)));
    EXPECT_EQ(3, c.countColor());  // two colours and black
    CABitmap m(c);
    // mosaic takes the size of a cell in pixels: columns 0..1 of both rows form one cell, whose
    // sums 30, 60 and 91 divided by 4 give 7, 15 and 22.
    ASSERT_EQ(0, m.mosaic(2, 2));
    unsigned char r = 0, g = 0, b = 0;
    ASSERT_EQ(0, m.pget(1, 1, r, g, b));
    EXPECT_EQ(7, r);  // (10 + 20) / 4
    EXPECT_EQ(15, g);
    EXPECT_EQ(22, b);
    ASSERT_EQ(0, m.pget(3, 0, r, g, b));
    EXPECT_EQ(0, r);
    CABitmap m2(c);
    // mosaic2 takes the number of cells instead, so 1 x 1 averages all eight pixels.
    ASSERT_EQ(0, m2.mosaic2(1, 1));
    ASSERT_EQ(0, m2.pget(2, 1, r, g, b));
    EXPECT_EQ(3, r);                   // 30 / 8
    EXPECT_EQ(0, m2.mosaic2(10, 10));  // more cells than pixels
    EXPECT_EQ(-1, m.mosaic(0, 2));
    CABitmap gray;
    ASSERT_EQ(0, gray.alloc(4, 2, 8, 0));
    EXPECT_EQ(-1, gray.mosaic(2, 2));
    EXPECT_EQ(0ul, gray.average_color(CARect2(0, 0, 3, 1)));
    EXPECT_EQ(0, gray.countColor());
}

// Counts, profiles, crossings and the bounding box against plain pixel loops.
TEST(CABitmapMeasure, CountsAndProfilesMatchPixelLoops)
{
    CABitmap b;
    ASSERT_EQ(0, b.alloc(37, 9, 1, 0));
    fillRandom(b, 77, 35, true);  // dirty padding must never be counted
    const ARECT2 rects[] = {{0, 0, 36, 8}, {3, 2, 12, 6}, {9, 0, 14, 8}, {-4, 5, 50, 20}};
    for (const ARECT2& r : rects) {
        SCOPED_TRACE(testing::Message() << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2);
        ARECT2 c = r;
        b.clip(c);
        long total = 0;
        // 0xBEEF marks entries that must stay untouched. The profiles are indexed by the bitmap's
        // own column or row, not from the rectangle's corner, and only entries inside the clipped
        // span are written.
        std::vector<unsigned short> cols(37, 0xBEEF), rows(9, 0xBEEF), cols2(37, 0xBEEF),
            rows2(9, 0xBEEF);
        ASSERT_EQ(0, b.proj_x(cols.data(), r));
        ASSERT_EQ(0, b.proj_y(rows.data(), r));
        ASSERT_EQ(0, b.proj(cols2.data(), rows2.data(), r));
        for (int x = 0; x < 37; ++x) {
            int n = 0;
            for (int y = c.y1; y <= c.y2; ++y) {
                n += static_cast<int>(px(b, x, y));
            }
            const bool in = x >= c.x1 && x <= c.x2;
            EXPECT_EQ(in ? n : 0xBEEF, cols[static_cast<std::size_t>(x)]) << "column " << x;
            EXPECT_EQ(cols[static_cast<std::size_t>(x)], cols2[static_cast<std::size_t>(x)]);
            if (in) {
                total += n;
                int runs = 0;
                for (int y = c.y1; y <= c.y2; ++y) {
                    // A run is counted at its first black pixel, and a run already under way at
                    // the edge of the span counts as starting there.
                    runs += px(b, x, y) != 0 && (y == c.y1 || px(b, x, y - 1) == 0);
                }
                EXPECT_EQ(runs, b.cross_y(c.y1, c.y2, x)) << "column " << x;
            }
        }
        for (int y = 0; y < 9; ++y) {
            int n = 0;
            int runs = 0;
            for (int x = c.x1; x <= c.x2; ++x) {
                n += static_cast<int>(px(b, x, y));
                runs += px(b, x, y) != 0 && (x == c.x1 || px(b, x - 1, y) == 0);
            }
            const bool in = y >= c.y1 && y <= c.y2;
            EXPECT_EQ(in ? n : 0xBEEF, rows[static_cast<std::size_t>(y)]) << "row " << y;
            EXPECT_EQ(rows[static_cast<std::size_t>(y)], rows2[static_cast<std::size_t>(y)]);
            if (in) {
                EXPECT_EQ(runs, b.cross_x(c.x1, c.x2, y)) << "row " << y;
            }
        }
        EXPECT_EQ(total, b.CountBit(r));
    }
    ABITMAP rec;
    b.getABITMAP(rec);
    std::vector<unsigned short> rows(9), cols(37);
    ASSERT_EQ(0, hist_yoko(&rec, rows.data()));
    ASSERT_EQ(0, hist_tate(&rec, cols.data()));
    long sum = 0;
    for (unsigned short v : rows) {
        sum += v;
    }
    EXPECT_EQ(b.CountBit(), sum);
    EXPECT_EQ(-1, hist_yoko(nullptr, rows.data()));
    EXPECT_EQ(0, b.CountBit(ARECT2{40, 0, 50, 8}));  // outside: nothing, not the origin
}

TEST(CABitmapMeasure, CrossingsBoundingBoxAndBarChartStayInsideTheImage)
{
    CABitmap b;
    makePicture(b, {"##..#..", "......#", "..##..."});
    EXPECT_EQ(2, b.cross_x(-50, 50, 0));  // clipped span
    EXPECT_EQ(1, b.cross_x(1, 3, 0));     // a run already black at x1 counts
    EXPECT_EQ(0, b.cross_x(0, 6, 9));
    EXPECT_EQ(1, b.cross_y(-9, 9, 6));
    EXPECT_EQ(0, b.cross_y(0, 2, 70));

    ARECT2 box;
    EXPECT_EQ(1, b.gaisetu(box));
    EXPECT_EQ(0, box.x1);
    EXPECT_EQ(0, box.y1);
    EXPECT_EQ(6, box.x2);
    EXPECT_EQ(2, box.y2);
    // The black pixel at (6, 1) lies outside this area, so only the pair in row 2 shapes the box.
    EXPECT_EQ(1, b.gaisetu(box, ARECT2{2, 1, 5, 2}));
    EXPECT_EQ(2, box.x1);
    EXPECT_EQ(2, box.y1);
    EXPECT_EQ(3, box.x2);
    EXPECT_EQ(2, box.y2);
    CABitmap white;
    ASSERT_EQ(0, white.alloc(5, 5, 1, 0));
    // With no black pixel the result is 0 and the box is the clipped area.
    EXPECT_EQ(0, white.gaisetu(box, ARECT2{-1, 1, 9, 3}));
    EXPECT_EQ(0, box.x1);
    EXPECT_EQ(1, box.y1);
    EXPECT_EQ(4, box.x2);
    EXPECT_EQ(3, box.y2);

    CABitmap rows(b);
    // Mode 1 replaces each row by a bar from the left as long as its black count (3, 1, 2); mode 0
    // below stacks each column's count up from the bottom.
    EXPECT_EQ(0, abmp_hist(rows, ARECT2{0, 0, 6, 2}, 1));
    EXPECT_EQ((Picture{"###....", "#......", "##....."}), picture(rows));
    CABitmap cols(b);
    EXPECT_EQ(0, abmp_hist(cols, ARECT2{-3, 0, 40, 40}, 0));  // clipped, never written outside
    EXPECT_EQ((Picture{".......", ".......", "#####.#"}), picture(cols));
    EXPECT_EQ(-1, abmp_hist(cols, ARECT2{9, 9, 12, 12}, 0));
}

TEST(CABitmapMeasure, ProfilesRefuseCountsBeyondSixteenBits)
{
    CABitmap tall;
    ASSERT_EQ(0, tall.alloc(1, 65536, 1, 0));
    tall.FillRect(ARECT2{0, 0, 0, 65535}, 1);
    std::vector<unsigned short> cols(1, 7), rows(65536);
    // A column of 65536 black pixels would wrap to 0 in 16 bits, so the call fails before writing
    // and the 7 survives. Starting at row 1 leaves 65535, the largest count that fits.
    EXPECT_EQ(-1, tall.proj_x(cols.data()));
    EXPECT_EQ(7, cols[0]);
    EXPECT_EQ(0, tall.proj_x(cols.data(), ARECT2{0, 1, 0, 65535}));
    EXPECT_EQ(65535, cols[0]);
    EXPECT_EQ(0, tall.proj_y(rows.data()));
    // proj fills both profiles, so the column count that is too large makes it fail although
    // proj_y alone succeeds.
    EXPECT_EQ(-1, tall.proj(cols.data(), rows.data()));
}

}  // namespace
