// Clean-up, enlargement and features of character boxes drawn pixel by pixel.
#include "Features.h"

#include "OneCharTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using lv::onechar::Box;
using lv::onechar::MOJI_PATTERN;
using lv::onechar::NoiseTest;
using lv::onechar::Profiles;

/// A 1-bit canvas to draw test characters on.
class Canvas
{
public:
    // The row stride rounds up to whole bytes: a width of 40 takes 5 bytes and a width of 2 takes
    // 1. The buffer starts all zero, so a new canvas is blank.
    Canvas(int w, int h) : m_w(w), m_h(h), m_bpr((w + 7) / 8), m_bits(m_bpr * h, 0) {}
    // Sets the pixels of a rectangle whose corners are inclusive. Nothing is clipped, so callers
    // must keep coordinates on the canvas. Pixels are OR-ed in, so fills may overlap and ink is
    // never erased.
    void fill(int x1, int y1, int x2, int y2)
    {
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                // The leftmost pixel of a byte is its highest bit: x = 10 sets 0x20 in the second
                // byte of the row.
                m_bits[y * m_bpr + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    const std::uint8_t* bits() const { return m_bits.data(); }
    int bytesPerRow() const { return m_bpr; }
    Box box() const { return {0, 0, m_w - 1, m_h - 1}; }

private:
    int m_w;
    int m_h;
    // Must stay declared before m_bits: members are initialized in declaration order, and the
    // buffer size is computed from this stride.
    int m_bpr;
    std::vector<std::uint8_t> m_bits;
};

TEST(TrueExtent, IgnoresSpecksButKeepsAnyPixelWithANeighbour)
{
    struct Case
    {
        const char* name;
        std::vector<Box> ink;
        int expected;
        Box extent;
    };
    // Two touching pixels already count as a character, while the lone pixel at (30, 15) must not
    // stretch the block's extent from x = 19 to x = 30. With isolated dots only, the call fails
    // and the extent is not compared.
    const Case cases[] = {
        {"domino", {{5, 5, 6, 5}}, 0, {5, 5, 6, 5}},
        {"block_with_speck_beside", {{10, 10, 19, 19}, {30, 15, 30, 15}}, 0, {10, 10, 19, 19}},
        {"only_isolated_dots", {{3, 3, 3, 3}, {8, 12, 8, 12}, {20, 4, 20, 4}}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(40, 30);
        for (const Box& b : c.ink) {
            canvas.fill(b.x1, b.y1, b.x2, b.y2);
        }
        Box got{};
        ASSERT_EQ(c.expected,
                  lv::onechar::yuko_ara(canvas.bits(), canvas.bytesPerRow(), canvas.box(), &got));
        if (c.expected == 0) {
            EXPECT_EQ(c.extent.x1, got.x1);
            EXPECT_EQ(c.extent.y1, got.y1);
            EXPECT_EQ(c.extent.x2, got.x2);
            EXPECT_EQ(c.extent.y2, got.y2);
        }
    }
}

TEST(Profiles, NoiseTestDecidesWhichPixelsCount)
{
    // Both pixels fail a test asking for two neighbours, so the first pass counts nothing.
    Canvas canvas(2, 1);
    canvas.fill(0, 0, 1, 0);  // a domino: each pixel has one neighbour
    auto prof = std::make_unique<Profiles>();
    lv::onechar::make_hist(canvas.bits(), canvas.bytesPerRow(), canvas.box(),
                           NoiseTest::TwoNeighbours, *prof);
    EXPECT_EQ(0, prof->colBlack[0] + prof->colBlack[1]);
    EXPECT_EQ(0, prof->diagSumLength);  // nothing counted, nothing to cut into windows
    // Reuses the buffers of the pass before, so the counts expected below hold only if make_hist
    // starts afresh on each call. The two touching pixels form a single run in their row.
    lv::onechar::make_hist(canvas.bits(), canvas.bytesPerRow(), canvas.box(), NoiseTest::Kuro,
                           *prof);
    EXPECT_EQ(2, prof->colBlack[0] + prof->colBlack[1]);
    EXPECT_EQ(1, prof->rowRuns[0]);
}

TEST(Profiles, WordMasksAgreeWithThePixelTests)
{
    // Random ink at several densities in boxes of many widths and offsets, one box wider than
    // the word masks: the true extent and the pixels each noise test lets count must be those
    // of the pixel-by-pixel tests.
    std::uint32_t seed = 12345;
    // A fixed seed makes every run draw the same boxes. All draws come from one sequence, so
    // adding or reordering a call changes every later round. The shift drops the low bits, which
    // repeat after short periods in such a generator, and keeps the value below 2^24, so the casts
    // to int stay non-negative.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto prof = std::make_unique<Profiles>();
    const struct
    {
        NoiseTest test;
        int (*reference)(const std::uint8_t*, int, const Box&, int, int);
    } tests[] = {
        {NoiseTest::Kuro, lv::onechar::ok_kuro},
        {NoiseTest::TwoNeighbours, lv::onechar::ok_kuro_2kin},
        {NoiseTest::Smooth, lv::onechar::ok_kuro_smth},
    };
    for (int round = 0; round < 60; ++round) {
        const int w = round == 0 ? 1100 : 1 + static_cast<int>(next() % 300);
        const int h = 1 + static_cast<int>(next() % 60);
        const int x1 = static_cast<int>(next() % 70);
        const int density = 5 + static_cast<int>(next() % 60);  // percent
        // Leaves a blank row above and below the box and nine blank columns to its right; on the
        // left there are x1 blank columns, possibly none.
        Canvas canvas(x1 + w + 9, h + 2);
        for (int y = 1; y <= h; ++y) {
            for (int x = x1; x < x1 + w; ++x) {
                if (static_cast<int>(next() % 100) < density) {
                    canvas.fill(x, y, x, y);
                }
            }
        }
        const Box box{x1, 1, x1 + w - 1, h};
        SCOPED_TRACE("round " + std::to_string(round));
        // Reads a pixel back with the same bit order that fill uses, in canvas coordinates.
        auto blackAt = [&](int x, int y) {
            return ((canvas.bits()[y * canvas.bytesPerRow() + x / 8] >> (7 - x % 8)) & 1) != 0;
        };

        // Starts inside out, so that the first accepted pixel replaces both x limits. A y1 of -1
        // means none found yet, which cannot clash with a real row because the box starts at row
        // 1.
        Box want{box.x2 + 1, -1, box.x1 - 1, -1};
        for (int y = box.y1; y <= box.y2; ++y) {
            for (int x = box.x1; x <= box.x2; ++x) {
                if (blackAt(x, y) &&
                    lv::onechar::ok_kuro(canvas.bits(), canvas.bytesPerRow(), box, x, y)) {
                    want.x1 = std::min(want.x1, x);
                    want.x2 = std::max(want.x2, x);
                    // Rows are visited from top to bottom, so the first hit fixes the top and the
                    // latest hit is the bottom.
                    want.y1 = want.y1 < 0 ? y : want.y1;
                    want.y2 = y;
                }
            }
        }
        Box got{};
        const int rc = lv::onechar::yuko_ara(canvas.bits(), canvas.bytesPerRow(), box, &got);
        if (want.y1 < 0) {
            EXPECT_EQ(-1, rc);
        } else {
            // An extent of a single pixel is expected to be refused as well, yet its coordinates
            // are still compared.
            EXPECT_EQ((want.x2 > want.x1 || want.y2 > want.y1) ? 0 : -1, rc);
            EXPECT_EQ(want.x1, got.x1);
            EXPECT_EQ(want.y1, got.y1);
            EXPECT_EQ(want.x2, got.x2);
            EXPECT_EQ(want.y2, got.y2);
        }

        // The profile arrays hold kMaxSide columns, so the 1100-pixel box of round 0 can only have
        // its extent checked.
        if (w >= lv::onechar::kMaxSide) {
            continue;
        }
        for (const auto& t : tests) {
            lv::onechar::make_hist(canvas.bits(), canvas.bytesPerRow(), box, t.test, *prof);
            for (int x = 0; x < w; ++x) {
                int count = 0;
                for (int y = box.y1; y <= box.y2; ++y) {
                    // The reference test takes canvas coordinates, while colBlack is indexed from
                    // the left edge of the box. The && adds at most 1 per pixel, whatever non-zero
                    // value the reference returns.
                    count += blackAt(box.x1 + x, y) &&
                             t.reference(canvas.bits(), canvas.bytesPerRow(), box, box.x1 + x, y);
                }
                ASSERT_EQ(count, prof->colBlack[x]) << "column " << x;
            }
        }
    }
}

TEST(Profiles, WindowsShareTheirBorderEntries)
{
    struct Case
    {
        int length;
        int windows;
        std::vector<std::pair<int, int>> expected;
    };
    // Ten entries span nine steps. Six windows get one step each and the first three take the
    // leftover ones; four windows get two each and the first takes the extra one, giving 0-3, 3-5,
    // 5-7 and 7-9.
    const Case cases[] = {
        {10, 6, {{0, 2}, {2, 4}, {4, 6}, {6, 7}, {7, 8}, {8, 9}}},
        {10, 4, {{0, 3}, {3, 5}, {5, 7}, {7, 9}}},
    };
    for (const Case& c : cases) {
        int first[6];
        int last[6];
        lv::onechar::profileWindows(c.length, c.windows, first, last);
        for (int k = 0; k < c.windows; ++k) {
            EXPECT_EQ(c.expected[k], std::make_pair(first[k], last[k])) << c.windows << " " << k;
        }
    }
}

TEST(Features, MeshPeaksAndGapsOfDrawnShapes)
{
    auto prof = std::make_unique<Profiles>();
    MOJI_PATTERN p{};
    {
        // 40 x 40 box: one quarter black, the next half black, the rest empty
        Canvas canvas(40, 40);
        canvas.fill(0, 0, 9, 9);
        canvas.fill(10, 0, 19, 4);
        lv::onechar::make_hist(canvas.bits(), canvas.bytesPerRow(), canvas.box(), NoiseTest::Kuro,
                               *prof);
        lv::onechar::make_pat_mesh(*prof, p);
        lv::onechar::make_pat_peek(*prof, p);
        // A fully black cell gives 21 and a half-black one 10, the half of 21 rounded down. Cells
        // run row by row, four to a row, so index 4 is the empty cell below the first.
        EXPECT_EQ(21, p.mesh[0]);
        EXPECT_EQ(10, p.mesh[1]);
        EXPECT_EQ(0, p.mesh[4]);
        EXPECT_EQ(5, p.colPeakLo);   // 10 of 40 rows
        EXPECT_EQ(10, p.rowPeakLo);  // 20 of 40 columns
    }
    for (const int gap : {2, 3}) {
        SCOPED_TRACE(gap);
        Canvas canvas(100, 20);  // w = 100: three empty columns make a gap
        canvas.fill(0, 0, 47, 19);
        // Columns 48 to 47 + gap stay empty, so the loop tries two and then three blank columns,
        // one on each side of the limit. Every row still holds ink, hence no row gap.
        canvas.fill(48 + gap, 0, 99, 19);
        lv::onechar::make_hist(canvas.bits(), canvas.bytesPerRow(), canvas.box(), NoiseTest::Kuro,
                               *prof);
        lv::onechar::make_pat_peek(*prof, p);
        EXPECT_EQ(gap == 3 ? 1 : 0, p.colGap);
        EXPECT_EQ(0, p.rowGap);
    }
}

TEST(Features, OutlineDirectionFollowsTheEdges)
{
    auto prof = std::make_unique<Profiles>();
    auto diagonalShare = [&](const Canvas& canvas) {
        MOJI_PATTERN p{};
        lv::onechar::make_hist(canvas.bits(), canvas.bytesPerRow(), canvas.box(), NoiseTest::Kuro,
                               *prof);
        lv::onechar::make_pat_otld(*prof, p);
        int straight = 0;
        int diagonal = 0;
        // In each group of four bytes the first two are summed as straight directions and the last
        // two as diagonal ones.
        for (int i = 0; i < lv::onechar::kOtldBytes; ++i) {
            (i % 4 < 2 ? straight : diagonal) += p.otld[i];
        }
        EXPECT_GT(straight + diagonal, 0);
        // Integer division drops the fraction, so the 0 expected for the rectangle also admits a
        // diagonal share below one percent.
        return diagonal * 100 / (straight + diagonal);
    };
    Canvas rectangle(40, 40);
    rectangle.fill(0, 0, 39, 39);
    EXPECT_EQ(0, diagonalShare(rectangle));

    Canvas slant(60, 60);
    for (int i = 0; i < 60; ++i) {
        // Draws a band up to nine pixels tall along the falling diagonal. The limits are needed
        // because fill does not clip: column 0 would otherwise start at row -4.
        slant.fill(i, std::max(0, i - 4), i, std::min(59, i + 4));
    }
    EXPECT_GT(diagonalShare(slant), 50);
}

TEST(Features, SpecialMarksBySizeAndProportion)
{
    struct Case
    {
        int w;
        int h;
        int kind;
    };
    // Small size wins over proportion: 10x30 is three times as tall as wide but still gets kind 1,
    // whereas 10x50 gets 4. The 50x50 box gets 0, which also shows that the old flag bit is gone.
    const Case cases[] = {{30, 30, 1}, {10, 50, 4}, {60, 20, 2}, {10, 30, 1}, {50, 50, 0}};
    for (const Case& c : cases) {
        MOJI_PATTERN p{};
        p.flag = 0x40;  // cleared first
        const int special = lv::onechar::spmoji_jug_mem(100, c.w, c.h, p);
        EXPECT_EQ(c.kind, p.flag) << c.w << "x" << c.h;
        EXPECT_EQ(c.kind != 0 ? 1 : 0, special);
    }
}

TEST(Features, SmallCharactersAreEnlargedOnBothAxes)
{
    struct Case
    {
        int w;
        int h;
        bool enlarged;
        int featureWidth;
        int featureHeight;
    };
    // One short side is enough: 200x35 is enlarged because of its height, and its width then
    // shrinks to 54. A shorter side of 36 is already left alone.
    const Case cases[] = {{200, 35, true, 54, 54}, {20, 20, true, 54, 54}, {36, 40, false, 36, 40}};
    auto prof = std::make_unique<Profiles>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Canvas canvas(c.w + 10, c.h + 10);
        // The ink is exactly w x h with a five-pixel blank margin, so takeFeatures has to find the
        // extent within the canvas box it is given.
        canvas.fill(5, 5, 4 + c.w, 4 + c.h);
        MOJI_PATTERN p{};
        lv::onechar::CharacterShape shape;
        ASSERT_EQ(0, lv::onechar::takeFeatures(canvas.bits(), canvas.bytesPerRow(), canvas.box(),
                                               *prof, p, &shape));
        EXPECT_EQ(c.enlarged, shape.enlarged);
        EXPECT_EQ(c.featureWidth, shape.featureWidth);
        EXPECT_EQ(c.featureHeight, shape.featureHeight);
        // The extent keeps the size in image pixels even when the features come from the enlarged
        // copy.
        EXPECT_EQ(c.w, shape.extent.width());
        EXPECT_EQ(21, p.mesh[5]);  // a solid block stays solid
    }
}

TEST(Features, ByteArraySumsAndExtremes)
{
    const std::uint8_t v[] = {3, 250, 0, 7};
    // The total exceeds 255, so the sum must not be kept in a byte.
    EXPECT_EQ(260, lv::onechar::pat_sum_uch(v, 4));
    EXPECT_EQ(253, lv::onechar::pat_sum_uch(v, 2));
    EXPECT_EQ(250, lv::onechar::pat_max_uch(v, 4));
    EXPECT_EQ(0, lv::onechar::pat_max_uch(v, 0));  // nothing to look at
    const int dims[] = {0, 3};
    // Only the listed positions are looked at: the zero at index 2 is passed over and the smaller
    // of 3 and 7 is returned.
    EXPECT_EQ(3, lv::onechar::pat_min_uch_spj(v, dims, 2));
    const int zeroAt[] = {2};
    EXPECT_EQ(0, lv::onechar::pat_min_uch_spj(v, zeroAt, 1));
    // With no positions listed the result is 999, which is above any byte value, so callers can
    // tell it from a real minimum.
    EXPECT_EQ(999, lv::onechar::pat_min_uch_spj(v, dims, 0));

    // one byte of the file record, added over a list of records
    MOJI_PATTERN a{};
    MOJI_PATTERN b{};
    MOJI_PATTERN c{};
    a.sdf[2] = 200;
    b.sdf[2] = 100;
    c.sdf[2] = 1;
    c.colPeakLo = 9;
    const MOJI_PATTERN* list[] = {&a, &b, &c};
    EXPECT_EQ(301, lv::onechar::pat_sum_uch_spj(list, 3, 6));  // sdf[2] sits at byte 6
    // Only c has this byte set; the other two records are zero-initialized and add nothing.
    EXPECT_EQ(9, lv::onechar::pat_sum_uch_spj(list, 3, 317));  // the column peak's lower value
    EXPECT_EQ(0, lv::onechar::pat_sum_uch_spj(list, 3, 336));  // past the file record
}

}  // namespace
