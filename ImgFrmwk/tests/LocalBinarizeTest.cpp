// Local binarisation methods: thresholds of one-character boxes, the level adjustment, boxes
// at the area's edge, the window method's carried threshold, and the further facilities.
#include "lvimg/LocalBinarize.h"

#include "lvimg/Gray2Mono.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A gray area with a 1-bit output of the same size; the output starts all black so that
// untouched bits show.
struct Area
{
    std::vector<unsigned char> gray;
    std::vector<unsigned char> bits;
    GR2MO_IMG img;
    GR2MO_BITS out;

    Area(int w, int h, unsigned char fill)
    {
        gray.assign(static_cast<std::size_t>(w) * h, fill);
        // The packed row is rounded up to a multiple of 16 bytes: a width of 77 needs 10 bytes and
        // gets 16, a width of 129 needs 17 and gets 32.
        const int obpl = (((w + 7) / 8) + 15) & ~15;
        bits.assign(static_cast<std::size_t>(obpl) * h, 0xFF);
        // Both descriptors point into the two vectors, so these must not be resized afterwards. A
        // copied Area would still refer to the buffers of the one it was copied from.
        img = GR2MO_IMG{gray.data(), w, w, h, static_cast<std::uint32_t>(gray.size()), 300, 300};
        out = GR2MO_BITS{bits.data(), obpl, w, h, static_cast<std::uint32_t>(bits.size())};
    }
    unsigned char& at(int x, int y) { return gray[static_cast<std::size_t>(y) * img.width + x]; }
    // The leftmost pixel is the top bit and a set bit is black: x = 13 is read from byte 1 with
    // the mask 0x80 >> 5 = 0x04.
    bool black(int x, int y) const
    {
        return (bits[static_cast<std::size_t>(y) * out.bpl + (x >> 3)] & (0x80u >> (x & 7))) != 0;
    }
    // Tests that look for pixels turned black start from white with this, since the constructor
    // leaves every bit black.
    void clearBits() { std::fill(bits.begin(), bits.end(), 0); }
};

GR2MO_WORK workAtLevel(int level)
{
    GR2MO_WORK w;
    w.level = level;
    return w;
}

// A box with one gray level has no split to find, so the threshold is the fixed value 1. A pixel
// turns black when its value is at most the threshold, so boxes of 0 and 1 become black and boxes
// of 2 and 128 white. Corners are inclusive: 2 to 6 each way is 25 pixels.
TEST(OneCharOotu, SingleLevelBoxGetsThresholdOne)
{
    for (int value : {0, 1, 2, 128}) {
        Area a(10, 10, static_cast<unsigned char>(value));
        GR2MO_STAT s;
        EXPECT_EQ(0, img_gray2mono_onechar_ootu(a.img, GR2MO_STAT{}, a.out, GR2MO_BOX{2, 2, 6, 6},
                                                &s, workAtLevel(0)));
        EXPECT_EQ(1, s.threshold);
        EXPECT_EQ(25, s.count);
        EXPECT_EQ(value <= 1, a.black(4, 4)) << value;
        EXPECT_TRUE(a.black(7, 7)) << "outside the box nothing changes";
    }
}

TEST(OneCharOotu, LevelMovesTheThresholdBySixteenthsOfTheRange)
{
    // box of 10 (dark) and 200 (light): Otsu's split is 10, so t = 11 before adjustment
    struct Case
    {
        int level;
        int threshold;
    };
    // L > 0: t += (200 - 11) L / 16; L < 0: t += (11 - 10) L / 16 (truncating toward zero)
    const Case cases[] = {{0, 11}, {5, 11 + 189 * 5 / 16}, {-5, 11}, {1, 11 + 189 / 16}};
    // Level 5 adds 945 / 16 = 59 and gives 70, level 1 adds 11 and gives 22. Level -5 adds -5 /
    // 16, which is 0, so the threshold stays 11.
    for (const Case& c : cases) {
        Area a(8, 8, 200);
        // One dark row in a light box. Every threshold in the table lies between 10 and 199, so
        // the same pixels are black and white at each level while the threshold itself moves.
        for (int x = 0; x < 8; ++x) a.at(x, 3) = 10;
        GR2MO_STAT s;
        img_gray2mono_onechar_ootu(a.img, GR2MO_STAT{}, a.out, GR2MO_BOX{0, 0, 7, 7}, &s,
                                   workAtLevel(c.level));
        EXPECT_EQ(c.threshold, s.threshold) << c.level;
        EXPECT_EQ(10, s.lo);
        EXPECT_EQ(200, s.hi);
        EXPECT_TRUE(a.black(0, 3));
        EXPECT_FALSE(a.black(0, 0));
    }
}

TEST(OtsuBetweenLevels, PicksTheLevelAPlainLevelByLevelSearchPicks)
{
    // histograms with one, a few (not a multiple of four) and most levels occupied, counts
    // past float's exact integers, and levels near the top whose class weight stays under the
    // limit; each threshold against the search one level at a time
    const auto plain = [](const std::vector<std::int64_t>& hist, std::int64_t n, int hi, int lo,
                          float mean, double limit) {
        // omega is the share of pixels up to level k and mu their part of the mean. For half the
        // pixels at 10 and half at 200, k = 10 gives omega 0.5, mu 5 and mean 105, so diff is 47.5
        // and sigma is 2256.25 / 0.25 = 9025.
        float omega = 0.0f;
        float mu = 0.0f;
        float best = 0.0f;
        int threshold = 0;
        // The top level is left out because with it all pixels are in the lower class and there is
        // nothing to separate.
        for (int k = lo; k < hi; ++k) {
            // An empty level changes neither sum, so its sigma would equal the one before it and
            // could not win the strict comparison below.
            if (hist[static_cast<std::size_t>(k)] == 0) continue;
            const float p =
                static_cast<float>(hist[static_cast<std::size_t>(k)]) / static_cast<float>(n);
            omega += p;
            mu += p * static_cast<float>(k);
            const double od = omega;
            const auto d = static_cast<float>(od * (1.0 - od));
            // The limit also guards the division: near the top, rounding can bring omega to 1 or
            // slightly above, which makes d zero or negative.
            if (static_cast<double>(d) > limit) {
                const float diff = omega * mean - mu;
                const float sigma = diff * diff / d;
                // The strict comparison keeps the lowest level on a tie. If no level passes the
                // limit, the result is 0.
                if (sigma > best) {
                    best = sigma;
                    threshold = k;
                }
            }
        }
        return threshold;
    };
    std::uint32_t seed = 3;
    const auto next = [&seed] {
        // The product wraps modulo 2^32, which is defined for unsigned values. The low 8 bits are
        // dropped because they repeat after short periods in a generator of this kind.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::int64_t> hist(256, 0);
        // This is the number of draws, not of distinct levels, since draws may hit the same level
        // twice. Rounds divisible by four use 1 to 10 draws, the next ones 3, the rest 200.
        const int occupied = round % 4 == 0 ? 1 + round / 4 : round % 4 == 1 ? 3 : 200;
        for (int i = 0; i < occupied; ++i) {
            const std::int64_t big = round % 5 == 0 ? std::int64_t{1} << 30 : 1;
            hist[next() % 256] += big * static_cast<std::int64_t>(1 + next() % 500);
        }
        if (round % 7 == 0) hist[255] += std::int64_t{1} << 26;  // a heavy top: omega near 1
        if (round == 39) {
            // the best split's level counts, the level after it is under the limit
            hist.assign(256, 0);
            // The total is 2000000. At level 10 omega is 0.5 and the weight 0.25. At level 20
            // omega is 0.9999985 and the weight about 0.0000015, below both limits, so level 10
            // must be chosen.
            hist[10] = 1000000;
            hist[20] = 999997;
            hist[30] = hist[31] = hist[32] = 1;
        }
        std::int64_t n = 0;
        std::int64_t sum = 0;
        for (int v = 0; v < 256; ++v) {
            n += hist[static_cast<std::size_t>(v)];
            sum += v * hist[static_cast<std::size_t>(v)];
        }
        // Both searches for the ends run without a bound and rely on at least one occupied level,
        // which every round provides.
        int lo = 0;
        while (hist[static_cast<std::size_t>(lo)] == 0) ++lo;
        int hi = 255;
        while (hist[static_cast<std::size_t>(hi)] == 0) --hi;
        const float mean = static_cast<float>(sum) / static_cast<float>(n);
        for (const double limit : {0.0001, 0.00001}) {
            EXPECT_EQ(plain(hist, n, hi, lo, mean, limit),
                      otsu_between_levels(hist.data(), n, hi, lo, mean, limit));
        }
    }
}

TEST(OneCharMaxMin, MidpointOfTheGrownBoxAndNothingAtTheEdge)
{
    // The 2 x 2 box grows by one pixel on each side to columns and rows 4 to 7. The values 119 and
    // 121 stand on either side of the expected threshold 120, so an error of a single level in the
    // wrong direction shows.
    Area a(12, 12, 200);
    a.at(5, 5) = 40;
    a.at(6, 5) = 119;
    a.at(4, 4) = 121;  // in the grown box only
    GR2MO_STAT s;
    ASSERT_EQ(0, img_gray2mono_onechar_maxmin(a.img, GR2MO_STAT{}, a.out, GR2MO_BOX{5, 5, 6, 6}, &s,
                                              workAtLevel(0)));
    EXPECT_EQ(120, s.threshold);  // (200 + 40) / 2
    EXPECT_TRUE(a.black(5, 5));
    EXPECT_TRUE(a.black(6, 5));
    EXPECT_FALSE(a.black(4, 4));
    EXPECT_FALSE(a.black(7, 7));
    EXPECT_TRUE(a.black(8, 8)) << "outside the grown box nothing changes";

    // This box starts at column 0 and would grow to column -1. The method then returns 0, like a
    // success, and writes nothing, so the whole output keeps its initial black.
    Area edge(12, 12, 200);
    edge.at(0, 5) = 40;
    ASSERT_EQ(0, img_gray2mono_onechar_maxmin(edge.img, GR2MO_STAT{}, edge.out,
                                              GR2MO_BOX{0, 5, 1, 6}, &s, workAtLevel(0)));
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x)
            ASSERT_TRUE(edge.black(x, y)) << "a box at the edge is left alone";
    }
}

TEST(LocalBinarize, EveryBoxPixelMeetsItsThresholdWithTheBoxStatistics)
{
    // noisy pages with dark blocks (every fourth with even paper, whose runs of one level are
    // counted together), boxes at every bit offset and width (whole bytes, parts of one byte,
    // page edges); output bits start random, so a bit set or cleared wrongly shows
    std::uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const int w = 77;
    const int h = 21;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        Area a(w, h, 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Blocks of 9 x 5 pixels, one in three dark. Dark values stay below 90 and paper
                // is at least 140, so the two groups never overlap.
                const bool dark = ((x / 9) + (y / 5) + round) % 3 == 0;
                const unsigned paper = round % 4 == 3 ? 250 : 140 + next() % 116;
                a.at(x, y) = static_cast<unsigned char>(dark ? next() % 90 : paper);
            }
        }
        // Random starting bits reveal both kinds of stray write outside the box; the copy taken
        // next is what they are compared with.
        for (unsigned char& b : a.bits) b = static_cast<unsigned char>(next());
        const std::vector<unsigned char> before = a.bits;
        const int x1 = static_cast<int>(next() % w);
        // Even rounds keep the box at most 9 pixels wide, so it often lies within one or two
        // bytes. Odd rounds may reach across the page, and the result is cut at the last column,
        // 76.
        const int x2 = std::min(w - 1, x1 + static_cast<int>(next() % (round % 2 == 0 ? 9 : w)));
        const int y1 = static_cast<int>(next() % h);
        const int y2 = std::min(h - 1, y1 + static_cast<int>(next() % 6));
        GR2MO_STAT s;
        GR2MO_BOX box{x1, y1, x2, y2};
        const bool ootu = round % 3 != 0;
        if (ootu) {
            ASSERT_EQ(0, img_gray2mono_onechar_ootu(a.img, GR2MO_STAT{}, a.out, box, &s,
                                                    workAtLevel(round % 5 - 2)));
        } else {
            ASSERT_EQ(0, img_gray2mono_onechar_maxmin(a.img, GR2MO_STAT{}, a.out, box, &s,
                                                      workAtLevel(0)));
            // From here the box is the grown one, because the maximum and minimum method takes its
            // statistics from it and also writes all of it. The edge test still uses the corners
            // from before the growth.
            box = GR2MO_BOX{x1 - 1, y1 - 1, x2 + 1, y2 + 1};
            if (x1 == 0 || y1 == 0 || x2 == w - 1 || y2 == h - 1) {
                EXPECT_EQ(before, a.bits) << "a grown box past the edge is left alone";
                continue;
            }
        }
        // The extremes start at the opposite ends of the range, so the first pixel sets both.
        int hi = 0;
        int lo = 255;
        std::int64_t sum = 0;
        for (int y = box.y1; y <= box.y2; ++y) {
            for (int x = box.x1; x <= box.x2; ++x) {
                hi = std::max<int>(hi, a.at(x, y));
                lo = std::min<int>(lo, a.at(x, y));
                sum += a.at(x, y);
            }
        }
        const std::int64_t n = std::int64_t{box.x2 - box.x1 + 1} * (box.y2 - box.y1 + 1);
        EXPECT_EQ(n, s.count);
        EXPECT_EQ(hi, s.hi);
        EXPECT_EQ(lo, s.lo);
        // The mean is compared for the Otsu method alone; the count and the extremes are checked
        // for both methods.
        if (ootu) {
            EXPECT_FLOAT_EQ(static_cast<float>(sum) / static_cast<float>(n), s.mean);
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= box.x1 && x <= box.x2 && y >= box.y1 && y <= box.y2;
                const bool was = (before[static_cast<std::size_t>(y) * a.out.bpl + (x >> 3)] &
                                  (0x80u >> (x & 7))) != 0;
                // Inside the box a pixel is black exactly when its gray value is at most the
                // reported threshold. Outside, the bit must equal the earlier copy, including the
                // neighbouring bits in bytes the box shares.
                ASSERT_EQ(inside ? a.at(x, y) <= s.threshold : was, a.black(x, y)) << x << "," << y;
            }
        }
    }
}

TEST(OnePixelNb, FlatWindowsKeepTheStartingThreshold)
{
    // a flat box: the first pixels compare against T0 = 0, so only pixels of value 0 turn black
    Area a(30, 30, 90);
    // At a threshold of 0 this pixel still meets the condition of being at most the threshold,
    // while the surrounding 90 does not.
    a.at(10, 10) = 0;
    a.clearBits();
    const GR2MO_STAT global{100, 250, 0, 120.0f, 100};
    ASSERT_EQ(0, img_gray2mono_onepixel_nb(a.img, global, a.out, GR2MO_BOX{5, 5, 20, 20}, 0,
                                           workAtLevel(0)));
    EXPECT_TRUE(a.black(10, 10));
    EXPECT_FALSE(a.black(6, 6));
    EXPECT_FALSE(a.black(19, 6)) << "rows above the dark pixel's windows stay flat";
}

TEST(OnePixelNb, DarkStrokeOnLightBoxTurnsBlackAndBoxAtEdgeIsDeclined)
{
    Area a(40, 40, 220);
    // The stroke is two columns wide and covers rows 12 to 27, so row 11 of the box is reached
    // before any stroke pixel has been.
    for (int y = 12; y < 28; ++y) {
        a.at(19, y) = 30;
        a.at(20, y) = 30;
    }
    a.clearBits();
    const GR2MO_STAT global{100, 250, 10, 150.0f, 120};
    ASSERT_EQ(0, img_gray2mono_onepixel_nb(a.img, global, a.out, GR2MO_BOX{10, 10, 30, 30}, 0,
                                           workAtLevel(0)));
    EXPECT_TRUE(a.black(19, 20));
    EXPECT_TRUE(a.black(20, 15));
    EXPECT_FALSE(a.black(12, 11)) << "before the stroke the flat box keeps T0 = 0";
    EXPECT_FALSE(a.black(5, 5)) << "outside the box nothing changes";

    // Here the box touches the corner of the area. The call returns 0 and writes nothing, so even
    // the dark pixel keeps the white set by clearBits.
    Area edge(40, 40, 220);
    edge.at(1, 5) = 30;
    edge.clearBits();
    ASSERT_EQ(0, img_gray2mono_onepixel_nb(edge.img, global, edge.out, GR2MO_BOX{0, 0, 8, 8}, 0,
                                           workAtLevel(0)));
    EXPECT_FALSE(edge.black(1, 5)) << "windows would leave the area";
}

TEST(EdgeDifference, MarksPixelsDarkerThanANeighbourTwoAwayByMoreThanTheLimit)
{
    Area a(9, 9, 200);
    // The two differences bracket the default limit: 29 is above it and 27 is not. As the output
    // starts black, the call also has to write white everywhere else, including the border and the
    // lighter neighbours of the marked pixel.
    a.at(4, 4) = 171;  // 29 below its neighbours: an edge
    a.at(1, 7) = 173;  // 27 below: not
    GR2MO_WORK w;
    ASSERT_EQ(0, img_gray2mono_imgall_bibun(a.img, a.out, w));
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) EXPECT_EQ(x == 4 && y == 4, a.black(x, y)) << x << "," << y;
    }
}

TEST(DynamicThreshold, NeedsALineBufferAndSettlesAtTheRestingLevel)
{
    Area a(8, 6, 100);
    a.clearBits();
    GR2MO_WORK w;
    // The levels are set before the first call, so its -1 can be put down to the absent line
    // buffer.
    w.contrastLimit = 40;
    w.restLevel = 120;
    w.stepUp = 200;
    w.stepDown = 1;
    EXPECT_EQ(-1, img_gray2mono_imgall_sdtc(a.img, a.out, w));
    // The buffer holds one 32-bit value for each column. The work record only points to it, so it
    // has to live until the call is done.
    std::vector<std::int32_t> line(8);
    w.lineBuffer = line.data();
    w.lineBufferLength = 8;
    ASSERT_EQ(0, img_gray2mono_imgall_sdtc(a.img, a.out, w));
    // a flat area jumps to the resting level at once (step up 200); 120 >= 100: black inside,
    // the first and last rows and columns skipped
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inner = x >= 1 && x <= 6 && y >= 1 && y <= 4;
            EXPECT_EQ(inner, a.black(x, y)) << x << "," << y;
        }
    }
}

TEST(Facilities, EntropyAndRectangleContainment)
{
    // Two levels with half of the 10 pixels each give -2 * 0.5 * ln 0.5 = ln 2, and the empty
    // levels add nothing. A single level with all pixels has entropy 0.
    const std::int64_t hist[4] = {5, 0, 5, 0};
    EXPECT_NEAR(std::log(2.0), anahist_entropy(hist, 4, 10), 1e-6);
    EXPECT_EQ(0.0f, anahist_entropy(hist, 1, 5));

    const std::uint16_t r1[4] = {10, 10, 50, 50};
    const std::uint16_t r2[4] = {60, 0, 70, 5};
    const std::uint16_t* list[2] = {r1, r2};
    // This rectangle shares its left and right edges with the first one, so edges count as inside.
    // The next one runs to column 61, past the first rectangle's 50, and does not fit in the
    // second either. An empty list contains nothing.
    const std::uint16_t inside[4] = {10, 20, 50, 30};
    const std::uint16_t across[4] = {40, 40, 61, 45};
    EXPECT_EQ(1, check_fin_rect(list, 2, inside));
    EXPECT_EQ(0, check_fin_rect(list, 2, across));
    EXPECT_EQ(0, check_fin_rect(list, 0, inside));
}

TEST(Facilities, BufferDumpIsABottomUpBmp)
{
    lv::test::TempHome home;
    const std::filesystem::path path = std::filesystem::path(home.root()) / "dump.bmp";
    // 2 x 2 at 24 bits, 8 bytes a row
    const unsigned char px[16] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0};
    ASSERT_EQ(0, img_mem2file(px, 8, 2, 2, 16, 24, 100, 100, path.c_str()));
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(54u + 16u, bytes.size());
    EXPECT_EQ('B', bytes[0]);
    EXPECT_EQ(70, bytes[2]);
    EXPECT_EQ(54, bytes[10]);
    EXPECT_EQ(24, bytes[28]);
    // 3936 & 0xFF is 96; a value rounded to 3937 would give 97 here.
    EXPECT_EQ(3936 & 0xFF, bytes[38]);  // trunc(100 x 39.37) pixels per metre
    // first stored row is the bottom row with its first and third bytes swapped
    EXPECT_EQ(0, bytes[54]);
    // The bottom row's first pixel is 0, 255, 0 and reads the same after the swap. The top row's
    // 255, 0, 0 becomes 0, 0, 255 and is the one that shows it.
    EXPECT_EQ(255, bytes[55]);
    EXPECT_EQ(0, bytes[56]);
    EXPECT_EQ(0, bytes[62]);  // then the top row, its pixel 0 with bytes 0 and 2 swapped
    EXPECT_EQ(0, bytes[63]);
    EXPECT_EQ(255, bytes[64]);

    EXPECT_EQ(-1, img_mem2file(px, 8, 2, 2, 16, 4, 100, 100, path.c_str()));
    // Two rows of 8 bytes need 16, so a buffer size of 15 is refused. The call before fails on a
    // depth of 4 bits, the one after on a folder that does not exist.
    EXPECT_EQ(-1, img_mem2file(px, 8, 2, 2, 15, 24, 100, 100, path.c_str()));
    EXPECT_EQ(-1, img_mem2file(px, 8, 2, 2, 16, 24, 100, 100,
                               (std::filesystem::path(home.root()) / "no/such/dir.bmp").c_str()));
}

}  // namespace
