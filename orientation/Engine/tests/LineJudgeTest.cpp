// Up/down judgement of Latin-script lines: the letter dictionary, the strip's vote, the gap
// method, the letter method and the line checks on drawn lines.
#include "lvdudoru/LineJudge.h"

#include "EngineFixture.h"

#include "lvplat/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using lv::dudorutest::Canvas;

// ASCII letter of a table entry's full-width label (UTF-8, three bytes).
std::uint32_t asciiOf(const NINSIKI_DIC& e)
{
    const auto* b = reinterpret_cast<const unsigned char*>(e.label);
    // Joins the 4, 6 and 6 payload bits of the three bytes. A full-width A is EF BC A1, which
    // gives 0xFF21, and taking off 0xFEE0 leaves 0x41, the ASCII A. The bytes are read as unsigned
    // because plain char may be signed.
    const std::uint32_t cp = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    return cp - 0xFEE0u;
}

TEST(LineJudge, LetterTableMatchesItsChecksum)
{
    // Fatal on purpose: the loop and the look at entry 61 below rely on this count.
    ASSERT_EQ(62, ninsiki_dic_num);
    // FNV-1a over each letter's ASCII code, class and 25 values, in table order
    std::uint32_t h = 2166136261u;
    // Takes in a whole 32-bit value per step, not one byte at a time, and wraps modulo 2^32. The
    // result depends on the order of the calls, so swapping two table entries changes it as surely
    // as editing one.
    const auto mix = [&h](std::uint32_t v) {
        h ^= v;
        h *= 16777619u;
    };
    int classOne = 0;
    for (int i = 0; i < ninsiki_dic_num; ++i) {
        const NINSIKI_DIC& e = ninsiki_dic[i];
        mix(asciiOf(e));
        mix(static_cast<std::uint32_t>(e.flag));
        int norm = 0;
        for (std::uint8_t v : e.pattern) {
            mix(v);
            norm += v * v;
        }
        // The stored norm must be the sum of the squares of the 25 values; whoever edits a pattern
        // has to update its norm as well as the checksum.
        EXPECT_EQ(norm, e.norm) << i;
        classOne += e.flag;
    }
    EXPECT_EQ(0x85d8bd12u, h);
    EXPECT_EQ(40, classOne);
    EXPECT_EQ(static_cast<std::uint32_t>('0'), asciiOf(ninsiki_dic[0]));
    EXPECT_EQ(static_cast<std::uint32_t>('Z'), asciiOf(ninsiki_dic[61]));
}

TEST(LineJudge, StripNeedsAClearMajorityOfLines)
{
    struct Case
    {
        int up;
        int down;
        int result;
    };
    // Two votes to none are too few, and a lead of two is not enough at 5 to 3 or 10 to 8. A lead
    // of three wins at 10 to 7 but not at 100 to 97, so the lead needed grows with the number of
    // lines.
    const Case cases[] = {
        {0, 0, 0},  {2, 0, 0},  {3, 0, 1}, {0, 3, 2}, {10, 7, 1},
        {10, 8, 0}, {7, 10, 2}, {5, 3, 0}, {6, 3, 1}, {100, 97, 0},
    };
    for (const Case& c : cases) {
        JUG_CONTEXT ctx;
        ctx.up = c.up;
        ctx.down = c.down;
        EXPECT_EQ(c.result, jug_direct_jug(&ctx)) << c.up << " up, " << c.down << " down";
    }
}

TEST(LineJudge, GapMethodVotesForTheSteadyEdge)
{
    struct Case
    {
        const char* name;
        // One gap per segment. Both lists must be equally long, because the call passes the length
        // of tops for the two of them.
        std::vector<std::uint16_t> tops;
        std::vector<std::uint16_t> bottoms;
        int vote;
    };
    // An upright line has its letters standing on one level while their tops differ, so even
    // bottoms vote 1 and even tops vote 2. In the askew cases a plain comparison of values would
    // fail: bottoms of 20 down to 11 are steady only once the drift of one per segment is taken
    // out.
    const Case cases[] = {
        {"steady baseline, varied tops",
         {1, 11, 1, 12, 11, 2, 11},
         {11, 11, 11, 11, 11, 11, 11},
         1},
        {"one descender is set aside", {1, 11, 1, 12, 11, 2, 11}, {11, 1, 11, 11, 11, 11, 11}, 1},
        {"steady top edge: upside down",
         {11, 11, 11, 11, 11, 11, 11},
         {1, 11, 1, 12, 11, 2, 11},
         2},
        {"both edges vary", {1, 11, 1, 11, 1, 11, 1}, {11, 1, 11, 1, 11, 11, 1}, 0},
        {"nothing varies", {5, 5, 5, 5, 5}, {5, 5, 5, 5, 5}, 0},
        // a line left askew: both gaps drift by a pixel a segment, the baseline still steady
        {"steady baseline on a line left askew",
         {1, 12, 3, 15, 14, 6, 16, 8, 19, 10},
         {20, 19, 18, 17, 16, 15, 14, 13, 12, 11},
         1},
        {"steady top edge on a line left askew",
         {11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         {20, 8, 18, 6, 5, 15, 3, 13, 1, 1},
         2},
        {"both edges vary on a line left askew",
         {1, 12, 3, 14, 5, 16, 7, 18, 9, 20},
         {20, 8, 18, 6, 16, 4, 14, 2, 12, 0},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.vote, saikin_bunseki_1(c.tops.data(), c.bottoms.data(),
                                           static_cast<int>(c.tops.size())));
    }
}

TEST(LineJudge, LetterMatchesUprightOrTurnedTableShapes)
{
    // Returns a copy of the entry. A letter that is not in the table gives entry 0, so the cases
    // may name only letters the table holds.
    const auto find = [](char letter) {
        for (int i = 0; i < ninsiki_dic_num; ++i) {
            if (asciiOf(ninsiki_dic[i]) == static_cast<std::uint32_t>(letter)) {
                return ninsiki_dic[i];
            }
        }
        return ninsiki_dic[0];
    };
    struct Case
    {
        char letter;
        bool turned;
        int vote;
    };
    // O and s look much the same after half a turn, so they are expected to give no vote,
    // whichever way they are seen.
    for (const Case c : {Case{'A', false, 1}, Case{'A', true, 2}, Case{'k', true, 2},
                         Case{'O', false, 0}, Case{'s', true, 0}}) {
        SCOPED_TRACE(c.letter);
        const NINSIKI_DIC e = find(c.letter);
        LETTER_PATTERN seen;
        // Reversing the values does not change the sum of their squares, so one norm serves both
        // arrays.
        seen.norm = e.norm;
        for (int i = 0; i < 25; ++i) {
            // a letter seen upside down has the table's values in reverse order
            seen.upright[c.turned ? 24 - i : i] = e.pattern[i];
            // Half a turn of the 5 x 5 mesh moves cell i to 24 - i, so this array is always the
            // reverse of upright. For a turned letter it equals the table's own pattern, which is
            // what earns the vote 2.
            seen.turned[c.turned ? i : 24 - i] = e.pattern[i];
        }
        EXPECT_EQ(c.vote, jug_one_yama(&seen));
    }
}

TEST(LineJudge, MeshCountsInkButNotSpecks)
{
    Canvas c(40, 40);
    c.fill(0, 0, 9, 9);      // the top-left cell of a 50 x 50 box, full
    c.fill(20, 0, 21, 9);    // a cell half full
    c.fill(35, 35, 35, 35);  // a lone pixel counts for nothing
    std::uint8_t pattern[25];
    std::uint8_t turned[25];
    // Both corners are inclusive: 0 to 39 is 40 pixels, which split evenly into five cells of 8.
    const LINE_BOX32 letter{0, 0, 39, 39};  // 8 x 8 cells
    const int norm = make_pat_mesh(c.bits.data(), c.bpl, letter, pattern, turned);
    EXPECT_EQ(21, pattern[0]);  // 64 of 64 pixels
    EXPECT_EQ(5, pattern[1]);   // x 8-9 of the cell 8-15: 16 of 64 pixels, 25 % -> 5
    EXPECT_EQ(5, pattern[2]);   // x 20-21 of 16-23: 16 of 64, 25 % -> 5
    // The last cell covers 32 to 39 both ways and holds only the lone pixel at 35, 35.
    EXPECT_EQ(0, pattern[24]);
    EXPECT_EQ(pattern[0], turned[24]);
    // The sum runs over all 25 cells, including those with ink that are not checked one by one,
    // such as the cell below the first, which rows 8 and 9 of the square reach into.
    int sum = 0;
    for (std::uint8_t v : pattern) {
        sum += v * v;
    }
    EXPECT_EQ(sum, norm);
}

// The ink extent of a box and the per-column ink counts, tops and bottoms of a line, against
// ok_kuro pixel by pixel: random specks, strokes and blocks, boxes at every bit offset, wider
// than 64 columns and at the canvas edges.
void inkExtentAndColumnValues()
{
    // The fixed seed makes every call draw the same sequence, so each vector width is tested on
    // the same lines. One more or one fewer call of next shifts all the values that follow.
    std::uint32_t seed = 5;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The shift drops the low bits, which repeat after short periods in such a generator, and
        // leaves 24 bits, so the int is never negative.
        return static_cast<int>(seed >> 8);
    };
    int measured = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Canvas c(300, 48);
        for (int i = 0; i < 60; ++i) {
            const int x = next() % 300;
            const int y = next() % 48;
            const int kind = next() % 3;  // a speck, a stroke, a block
            // The ends passed to fill are inclusive, so w = 0 and h = 0 draw one pixel. Strokes
            // are 1 or 2 columns wide and up to 20 rows high, blocks up to 12 x 8.
            const int w = kind == 0 ? 0 : kind == 1 ? next() % 2 : next() % 12;
            const int h = kind == 0 ? 0 : kind == 1 ? next() % 20 : next() % 8;
            c.fill(x, y, std::min(x + w, 299), std::min(y + h, 47));
        }
        const int x1 = round % 4 == 0 ? 0 : next() % 80;
        // With x1 at most 79 and at least 160 added, each box is at least 161 columns wide. Every
        // fourth round starts at column 0, and the round after it ends at column 299; the rows
        // below do the same in steps of five.
        const int x2 = round % 4 == 1 ? 299 : std::min(299, x1 + 160 + next() % 140);
        const int y1 = round % 5 == 0 ? 0 : next() % 6;
        const int y2 = round % 5 == 1 ? 47 : 41 + next() % 7;
        const LINE_BOX32 line{x1, y1, x2, y2};
        // the reference extent
        int top = -1;
        int bottom = -1;
        // Left and right start just outside the box on the opposite sides, so the first ink pixel
        // replaces both.
        int left = x2 + 1;
        int right = x1 - 1;
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                if (ok_kuro(c.bits.data(), c.bpl, x1, y1, x2, y2, x, y) != 0) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        LINE_BOX32 got = line;
        const bool found = yuko_ara(c.bits.data(), c.bpl, &got);
        // A box without ink and a box with a single ink pixel both count as empty. In that case
        // got is not compared.
        ASSERT_EQ(top >= 0 && !(top == bottom && left == right), found);
        if (!found) {
            continue;
        }
        EXPECT_EQ(left, got.x1);
        EXPECT_EQ(top, got.y1);
        EXPECT_EQ(right, got.x2);
        EXPECT_EQ(bottom, got.y2);

        JUG_CONTEXT ctx;
        ASSERT_EQ(0, jug_direct_start(&ctx, c.bits.data(), c.bpl));
        jug_direct_bunseki2(&ctx, 300, line);
        // The analysis is given the whole line box but must shrink it to the ink itself, so its W
        // and H have to match the extent found above.
        ASSERT_EQ(got.x2 - got.x1 + 1, ctx.W);
        ASSERT_EQ(got.y2 - got.y1 + 1, ctx.H);
        if (ctx.W > 3 * ctx.H && ctx.H > 12) {  // the column values are taken
            ++measured;
            for (int col = 0; col < ctx.W; ++col) {
                int count = 0;
                int first = -1;
                int last = -1;
                for (int row = 0; row < ctx.H; ++row) {
                    if (ok_kuro(c.bits.data(), c.bpl, got.x1, got.y1, got.x2, got.y2, got.x1 + col,
                                got.y1 + row) != 0) {
                        ++count;
                        first = first < 0 ? row : first;
                        last = row;
                    }
                }
                const auto at = static_cast<std::size_t>(col);
                ASSERT_EQ(count, ctx.ink[at]) << col;
                // Gaps count from 1: with H = 20, ink in rows 10 to 19 gives a top of 11 and a
                // bottom of 1. An empty column gets H for both. Ink in the last row alone also
                // gives a top of H, so only the ink count tells the two apart.
                ASSERT_EQ(count == 0 ? ctx.H : first + 1, ctx.top[at]) << col;
                ASSERT_EQ(count == 0 ? ctx.H : ctx.H - last, ctx.bottom[at]) << col;
            }
        }
        jug_direct_end(&ctx);
    }
    // Rounds whose extent is too low or too narrow skip the column checks, so at least half of the
    // 40 must have reached them for the test to mean anything.
    EXPECT_GE(measured, 20);
}

TEST(LineJudge, InkExtentAndColumnValuesFollowTheInkTest)
{
    // the column values in the 128-bit form, the 256-bit one and the processor's widest, on
    // the same lines
    using lv::plat::VectorWidth;
    for (const VectorWidth vectors :
         {VectorWidth::Narrow, VectorWidth::Wide, VectorWidth::Widest}) {
        SCOPED_TRACE(testing::Message()
                     << "up to " << (128 << static_cast<int>(vectors)) << " bits");
        // This setting outlasts the test, so the widest form is put back after the loop. A fatal
        // failure in the helper returns only from the helper, so that reset is still reached.
        lv::plat::setVectorWidthForTesting(vectors);
        inkExtentAndColumnValues();
    }
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);
}

// A line of blobs on one baseline: tall ones reach the top, short ones half way.
void drawLine(Canvas& c, int top, int height, const std::vector<bool>& tall)
{
    int x = 10;
    for (bool t : tall) {
        // Blobs are 8 columns wide with 6 empty columns between them. At a top of 10 and a height
        // of 20, tall ones fill rows 10 to 29 and short ones rows 20 to 29.
        c.fill(x, t ? top : top + height / 2, x + 7, top + height - 1);
        x += 14;
    }
}

TEST(LineJudge, LinesNeedFiveSegmentsAndEnoughHeight)
{
    struct Case
    {
        const char* name;
        int dpi;
        int height;
        std::vector<bool> tall;
        int up;
        int unusable;
    };
    // Five blobs cover columns 10 to 73. These 64 columns are just over three times the greatest
    // height used, 20 rows, so a taller line would need more blobs to keep W above 3 H.
    const std::vector<bool> five = {true, false, false, true, false};
    const Case cases[] = {
        {"five segments vote", 300, 20, five, 1, 0},
        {"four segments are unusable", 300, 20, {true, false, false, true}, 0, 1},
        {"twelve rows are too low at 300 dpi", 300, 12, five, 0, 1},
        {"seven rows are enough below 240 dpi", 200, 7, five, 1, 0},
        {"six rows are not", 200, 6, five, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(200, 60, k.dpi);
        drawLine(c, 10, k.height, k.tall);
        JUG_CONTEXT ctx;
        ASSERT_EQ(0, jug_direct_start(&ctx, c.bits.data(), c.bpl));
        // The box is the whole canvas. Since the analysis trims it to the ink, the height judged
        // is that of the drawn blobs, not 60.
        jug_direct_bunseki2(&ctx, k.dpi, LINE_BOX32{0, 0, 199, 59});
        EXPECT_EQ(k.up, ctx.up);
        EXPECT_EQ(0, ctx.down);
        EXPECT_EQ(k.unusable, ctx.unusable);
        jug_direct_end(&ctx);
    }
}

}  // namespace

namespace {

TEST(LineJudge, EarlierJudgementKeepsTwelvePixelSizesAtEveryResolution)
{
    const std::vector<bool> five = {true, false, false, true, false};
    Canvas c(200, 60, 200);
    drawLine(c, 10, 10, five);  // ten rows high at 200 dpi
    // Each context gathers its own votes over the same bits, so any difference comes from the size
    // limits of the two analyses.
    JUG_CONTEXT tuned;
    JUG_CONTEXT fixed;
    ASSERT_EQ(0, jug_direct_start(&tuned, c.bits.data(), c.bpl));
    ASSERT_EQ(0, jug_direct_start(&fixed, c.bits.data(), c.bpl));
    jug_direct_bunseki2(&tuned, 200, LINE_BOX32{0, 0, 199, 59});
    jug_direct_bunseki(&fixed, 200, LINE_BOX32{0, 0, 199, 59});
    EXPECT_EQ(1, tuned.up);
    EXPECT_EQ(0, fixed.up);
    EXPECT_EQ(1, fixed.unusable);
    jug_direct_end(&tuned);
    jug_direct_end(&fixed);

    KTJBLOCK none;
    // With no lines to judge, the first two calls answer 3 and the last one answers 1, so the
    // three cannot be exchanged without checking what the caller does with the result.
    EXPECT_EQ(3, is_updown_e3(c.bits.data(), c.bpl, &none, 200));
    EXPECT_EQ(3, is_updown_e2(c.bits.data(), c.bpl, &none, 200));
    EXPECT_EQ(1, is_updown_e(c.bits.data(), c.bpl, &none, 200));
}

TEST(LineJudge, ShortBoxHeightsVoteByWhereTheyStand)
{
    struct Case
    {
        const char* name;
        std::vector<int> marks;  // per box: 0 full height, 1 low, 2 high
        int result;
    };
    // Marks need not all stand at one end. In the first case they are boxes 0 and 5, on average
    // 2.5, before the middle box 3; in the second they are 3 and 6, on average 4.5. One low and
    // one high mark cancel out although both stand early.
    const Case cases[] = {
        {"low marks first in the line", {1, 0, 0, 0, 0, 1, 0}, 2},
        {"low marks last in the line", {0, 0, 0, 1, 0, 0, 1}, 1},
        {"high marks last", {0, 0, 2, 0, 0, 0, 2}, 4},
        {"high marks first", {2, 0, 0, 2, 0, 0, 0}, 3},
        {"as many high as low", {1, 0, 2, 0, 0, 0, 0}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(400, 60);
        int x = 10;
        for (int m : k.marks) {
            if (m == 0) {
                c.fill(x, 10, x + 9, 39);  // a full-height letter
            } else if (m == 1) {
                c.fill(x, 33, x + 9, 39);  // a low mark, a comma or a full stop
            } else {
                c.fill(x, 10, x + 9, 16);  // a high mark
            }
            // Boxes are 10 columns wide with 10 empty columns between them, so neighbours never
            // touch and each mark stays a box of its own.
            x += 20;
        }
        KTJLINE line;
        line.xmin = 0;
        line.ymin = 10;
        line.xmax = 399;
        line.ymax = 39;
        KTJBLOCK lines;
        // The block points at the local line, which must therefore outlive the call below.
        lines.line = &line;
        lines.e_num = 1;
        KTJBITMAP pic = c.picture();
        EXPECT_EQ(k.result, is_updown_EnJ(&pic, &lines));
    }
}

}  // namespace
