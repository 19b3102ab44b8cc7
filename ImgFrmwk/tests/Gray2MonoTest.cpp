// Gray scaling and gray-to-mono binarisation: the global threshold over the sparse sample,
// the level, the adaptive pass on an unevenly lit page, rules left alone, and bad input.
#include "lvimg/Gray2Mono.h"

#include "lvimgtest/SyntheticPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Owns an 8-bit gray test page. Rows are padded to a multiple of 16 bytes, so a 61-pixel row takes
// 64 bytes; address pixels through at(), because bpl and width usually differ.
struct GrayImage
{
    int width;
    int height;
    int bpl;
    std::vector<unsigned char> px;

    GrayImage(int w, int h, unsigned char fill = 255)
        : width(w), height(h), bpl((w + 15) & ~15), px(static_cast<std::size_t>(bpl) * h, fill)
    {
    }
    unsigned char& at(int x, int y) { return px[static_cast<std::size_t>(y) * bpl + x]; }
    // The returned record borrows px instead of copying it, so the GrayImage must outlive each use
    // of the record. endX and endY are inclusive: a 20-pixel-wide image ends at 19.
    _P2IIMG record(int dpi)
    {
        _P2IIMG r;
        r.data = px.data();
        r.depth = 8;
        r.width = width;
        r.height = height;
        r.rowBytes = bpl;
        r.size = static_cast<std::uint32_t>(px.size());
        r.xRes = r.yRes = dpi;
        r.endX = width - 1;
        r.endY = height - 1;
        return r;
    }
};

// Output rows hold eight pixels per byte, leftmost pixel in the highest bit, and a set bit is
// black. For x = 10 this reads byte 1 with mask 0x80 >> 2 = 0x20.
bool black(const _P2IIMG& out, int x, int y)
{
    return (out.data[static_cast<std::size_t>(y) * out.rowBytes + (x >> 3)] & (0x80u >> (x & 7))) !=
           0;
}

// Counts of output pixels that disagree with the ink mask.
struct Errors
{
    long inkLost = 0;    // ink pixels that came out white
    long paperKept = 0;  // paper pixels that came out black
};

// Walks the mask's dimensions, so the output must be at least that large. It has to run before
// P2i_gray2mono_free, since it reads out.data.
Errors compare(const _P2IIMG& out, const lv::imgtest::InkMask& mask)
{
    Errors e;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            const bool ink = mask.at(x, y);
            const bool b = black(out, x, y);
            e.inkLost += ink && !b ? 1 : 0;
            e.paperKept += !ink && b ? 1 : 0;
        }
    }
    return e;
}

TEST(Gray2Mono, GlobalStepMatchesAPlainSampledOtsu)
{
    // blank paper of one level with strokes and noisy patches, at widths that end inside and
    // outside the sample's 16-sample runs: the sample's statistics and every bit against the
    // sample counted one by one
    struct Case
    {
        int width;
        int height;
        int dpi;
        int level;
    };
    const Case cases[] = {
        {301, 47, 300, 0}, {96, 30, 300, -3}, {515, 21, 600, 2}, {70, 70, 200, 0}};
    std::uint32_t seed = 7;
    // A fixed seed keeps the noise identical from run to run. The shift drops the low bits of the
    // generator, which repeat after short periods. The state carries on from one case to the next,
    // so reordering the cases changes their images.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        GrayImage img(c.width, c.height, 247);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if ((x / 40 + y / 9) % 5 == 1) img.at(x, y) = static_cast<unsigned char>(next());
                // Written after the noise so that the three-pixel strokes stay at 20 even where
                // they cross a patch.
                if (x % 97 < 3) img.at(x, y) = 20;
            }
        }
        // Recomputes the sample step independently: 200 and 300 dpi give 8 / 8 + 1 and 12 / 8 + 1,
        // both 2 and raised to 3; 600 dpi gives 24 / 8 + 1 = 4, raised to 5.
        int g = c.dpi / 25 / 8 + 1;
        if (g % 2 == 0) ++g;
        std::int64_t hist[256] = {};
        std::int64_t n = 0;
        std::int64_t sum = 0;
        for (int y = 0; y < c.height; y += g) {
            for (int x = 0; x < c.width; x += g) {
                ++hist[img.at(x, y)];
                ++n;
                sum += img.at(x, y);
            }
        }
        // Both scans for the occupied range end without a bounds check, because pixel (0, 0) is
        // sampled for any image size and leaves at least one non-zero bin.
        int lo = 0;
        while (hist[lo] == 0) ++lo;
        int hi = 255;
        while (hist[hi] == 0) --hi;
        const float mean = static_cast<float>(sum) / static_cast<float>(n);
        // The level shifts the Otsu result by 8 per step plus a fixed 8, so level -3 subtracts 16
        // and level 2 adds 24. The clamp to 55..225 comes after the shift. The same offset must go
        // into w.globalOffset below, or the two thresholds cannot agree.
        const int t =
            std::clamp(getThreshold_OFJ(hist, 256, n, hi, lo, mean) + 8 * c.level + 8, 55, 225);

        // Calls the global step directly, without P2i_gray2mono, so the test has to fill in the
        // work record itself. Both buffers belong to vectors here, and there is no output to free.
        GR2MO_WORK w;
        w.u = c.dpi / 25;
        w.globalOffset = 8 * c.level + 8;
        w.area = GR2MO_IMG{
            img.px.data(), img.bpl, c.width, c.height, static_cast<std::uint32_t>(img.px.size()),
            c.dpi,         c.dpi};
        // Packed row length: whole bytes first, then rounded up to 16. Width 301 needs 38 bytes
        // and gets 48; width 515 needs 65 and gets 80.
        const int obpl = ((c.width + 7) / 8 + 15) & ~15;
        std::vector<unsigned char> bits(static_cast<std::size_t>(obpl) * c.height, 0);
        w.output = GR2MO_BITS{bits.data(), obpl, c.width, c.height,
                              static_cast<std::uint32_t>(bits.size())};
        img_gray2mono_imgall_ootu(&w);
        EXPECT_EQ(n, w.global.count);
        EXPECT_EQ(hi, w.global.hi);
        EXPECT_EQ(lo, w.global.lo);
        EXPECT_FLOAT_EQ(mean, w.global.mean);
        EXPECT_EQ(t, w.global.threshold);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool set =
                    (bits[static_cast<std::size_t>(y) * obpl + (x >> 3)] & (0x80u >> (x & 7))) != 0;
                // A pixel equal to the threshold counts as black. Checking each bit exactly,
                // including the last columns, catches errors where a row does not fill a whole
                // byte.
                ASSERT_EQ(img.at(x, y) <= t, set) << x << "," << y;
            }
        }
    }
}

TEST(Gray2Mono, GlobalModeThresholdsTheSampledOtsuPlusLevelOffset)
{
    // 600 dpi: u = 24, sample step 24 / 8 + 1 = 4, made odd: 5. The sample sees only 30 and 200
    // (Otsu between the occupied levels: 30); every other pixel carries a probe value 0..255.
    GrayImage img(61, 41);
    // The probe values skip the sampled positions, so they cannot influence the threshold. The
    // 2384 unsampled pixels run through 0..255 more than nine times, which puts values directly on
    // both sides of each expected threshold.
    int probe = 0;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            if (x % 5 == 0 && y % 5 == 0)
                img.at(x, y) = (x / 5 + y / 5) % 2 == 0 ? 30 : 200;
            else
                img.at(x, y) = static_cast<unsigned char>(probe++ % 256);
        }
    }
    struct Case
    {
        int level;
        int threshold;
    };
    // Thresholds are 30 + 8 * level + 8 within limits. Level 0 gives 38, raised to 55; level 3
    // gives 62; level 5 gives 78. Level 9 also expects 78, so levels above 5 act as 5, and -7 ends
    // at the lower limit of 55.
    const Case cases[] = {{0, 55}, {3, 62}, {5, 78}, {9, 78}, {-7, 55}};
    for (const Case& c : cases) {
        _P2IIMG in = img.record(600);
        const IN_PARA_GR2MO para{-1, c.level, 0, 0};
        _P2IIMG out;
        ASSERT_EQ(0, P2i_gray2mono(&in, &para, &out)) << c.level;
        EXPECT_EQ(1, out.depth);
        EXPECT_EQ(600, out.xRes);
        EXPECT_EQ(61, out.width);
        // 61 pixels need 8 bytes, padded to 16, and the size covers 41 such rows.
        EXPECT_EQ(16, out.rowBytes);
        EXPECT_EQ(16u * 41, out.size);
        EXPECT_EQ(60, out.endX);
        EXPECT_EQ(40, out.endY);
        // Mismatches are counted instead of asserted one by one, so a failure gives one message
        // per level and the output is still freed.
        int wrong = 0;
        for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x)
                wrong += black(out, x, y) != (img.at(x, y) <= c.threshold) ? 1 : 0;
        }
        EXPECT_EQ(0, wrong) << "level " << c.level;
        P2i_gray2mono_free(nullptr, nullptr, &out);
        EXPECT_EQ(nullptr, out.data);
    }
}

TEST(Gray2Mono, AdaptiveModesKeepTextAndDropUnevenLight)
{
    lv::imgtest::PageSpec spec;
    spec.width = 900;
    spec.height = 600;
    spec.dpi = 300;
    spec.margin = 60;
    spec.paper = 235;
    spec.ink = 40;
    spec.lightFalloff = 150;  // the right edge's paper is darker than the left edge's ink side
    const lv::imgtest::GrayPage page = lv::imgtest::makeGrayPage(spec);
    _P2IIMG in;
    in.data = const_cast<std::uint8_t*>(page.pixels.data());
    in.depth = 8;
    in.width = page.width;
    in.height = page.height;
    in.rowBytes = page.bpl;
    in.size = static_cast<std::uint32_t>(page.pixels.size());
    in.xRes = in.yRes = page.dpi;
    in.endX = page.width - 1;
    in.endY = page.height - 1;
    const long pixels = static_cast<long>(page.width) * page.height;

    Errors global;
    // Mode -1, the global threshold alone, must come first: the adaptive modes are measured
    // against the errors it stores in global.
    for (int mode : {-1, 0, 1}) {
        const IN_PARA_GR2MO para{mode, 0, 0, 0};
        _P2IIMG out;
        ASSERT_EQ(0, P2i_gray2mono(&in, &para, &out)) << mode;
        const Errors e = compare(out, page.mask);
        P2i_gray2mono_free(nullptr, nullptr, &out);
        if (mode == -1) {
            global = e;
            // the global threshold turns the dim side of the paper black
            EXPECT_GT(global.paperKept, pixels / 10);
            continue;
        }
        // Of 540000 pixels the global pass must blacken more than 54000 paper pixels, while an
        // adaptive mode must stay below 2700 and also below a twentieth of the global count.
        EXPECT_LT(e.paperKept, pixels / 200) << "mode " << mode;
        EXPECT_LT(e.paperKept * 20, global.paperKept) << "mode " << mode;
        long ink = 0;
        for (auto v : page.mask.ink) ink += v;
        // Guards the other direction: a mode that turned the whole page white would pass the paper
        // checks but lose more than 5 % of the ink.
        EXPECT_LT(e.inkLost, ink / 20) << "mode " << mode;
    }
}

TEST(Gray2Mono, RulesKeepTheirGlobalResultWhileDarkAreasAreRethresholded)
{
    // 300 dpi: u = 12. A rule 2 mm x 100 mm (24 x 1181 px, aspect above 15) and a square of
    // 1.5 inch, each half at gray 40 and half at 110; the global threshold makes both black.
    GrayImage img(1300, 700, 235);
    // Corners are inclusive, so 50 to 50 + 1180 is 1181 columns. The left half gets 40 and the
    // right half 110, splitting at x = 640 for the rule and x = 524 for the square.
    auto paint = [&](int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) img.at(x, y) = x < (x1 + x2) / 2 ? 40 : 110;
        }
    };
    paint(50, 50, 50 + 1180, 50 + 23);
    paint(300, 200, 300 + 449, 200 + 449);
    _P2IIMG in = img.record(300);
    const IN_PARA_GR2MO global{-1, 0, 0, 0};
    const IN_PARA_GR2MO adaptive{0, 0, 0, 0};
    _P2IIMG g;
    _P2IIMG a;
    ASSERT_EQ(0, P2i_gray2mono(&in, &global, &g));
    ASSERT_EQ(0, P2i_gray2mono(&in, &adaptive, &a));
    // Both probes lie in the gray 110 halves, the first in the rule and the second in the square.
    // They establish that the global pass blackens both, so the difference in the adaptive result
    // below comes from the adaptive step.
    EXPECT_TRUE(black(g, 1000, 60));
    EXPECT_TRUE(black(g, 700, 400));
    EXPECT_TRUE(black(a, 1000, 60)) << "the rule keeps its global result";
    EXPECT_TRUE(black(a, 100, 60));
    EXPECT_TRUE(black(a, 350, 400)) << "the square's dark half stays";
    EXPECT_FALSE(black(a, 700, 400)) << "the square's light half is above its own threshold";
    P2i_gray2mono_free(nullptr, nullptr, &g);
    P2i_gray2mono_free(nullptr, nullptr, &a);
}

TEST(Gray2Mono, BadInputIsRefusedAndLeavesNoOutput)
{
    GrayImage img(20, 20, 128);
    const IN_PARA_GR2MO para{0, 0, 0, 0};
    struct Case
    {
        const char* name;
        void (*spoil)(_P2IIMG&);
    };
    // Each entry breaks one field of an otherwise valid 20 x 20 record whose rows are 32 bytes. An
    // endX of 20 is one past the last column, and a size of 100 is less than the 640 bytes the
    // rows take.
    const Case cases[] = {
        {"depth 32", [](_P2IIMG& r) { r.depth = 32; }},
        {"negative resolution", [](_P2IIMG& r) { r.xRes = -300; }},
        {"valid area beyond the image", [](_P2IIMG& r) { r.endX = 20; }},
        {"valid area before the image", [](_P2IIMG& r) { r.startY = -1; }},
        {"rows shorter than the width", [](_P2IIMG& r) { r.rowBytes = 10; }},
        {"size smaller than the rows", [](_P2IIMG& r) { r.size = 100; }},
        {"no pixels", [](_P2IIMG& r) { r.data = nullptr; }},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps one spoiled field from causing the next refusal.
        _P2IIMG in = img.record(300);
        c.spoil(in);
        _P2IIMG out;
        EXPECT_EQ(-3, P2i_gray2mono(&in, &para, &out)) << c.name;
        EXPECT_EQ(nullptr, out.data) << c.name;
        EXPECT_EQ(1, out.depth) << c.name;
    }
    _P2IIMG in = img.record(300);
    _P2IIMG out;
    EXPECT_EQ(-3, P2i_gray2mono(&in, nullptr, &out));
    EXPECT_EQ(-3, P2i_gray2mono(nullptr, &para, &out));
}

TEST(Gray2Mono, LowResolutionsBinariseWithoutTheSizeUnit)
{
    // below 25 dpi the 1/25-inch unit is 0: still a result, nothing divides by it
    GrayImage img(40, 30, 220);
    for (int y = 10; y < 20; ++y) {
        for (int x = 5; x < 12; ++x) img.at(x, y) = 20;
    }
    // Each of these gives dpi / 25 = 0 in integer division; 25 would be the first to give 1. Zero
    // resolution is accepted here, whereas a negative one is refused.
    for (int dpi : {0, 10, 24}) {
        _P2IIMG in = img.record(dpi);
        const IN_PARA_GR2MO para{1, 0, 0, 0};
        _P2IIMG out;
        ASSERT_EQ(0, P2i_gray2mono(&in, &para, &out)) << dpi;
        EXPECT_TRUE(black(out, 8, 15)) << dpi;
        EXPECT_FALSE(black(out, 30, 5)) << dpi;
        P2i_gray2mono_free(nullptr, nullptr, &out);
    }
}

TEST(GrayScale, DoublesTheAreaByLinearInterpolation)
{
    // The 3 x 3 source area sits off the origin within a zero border, so ignoring startX or startY
    // would pull zeros into the result.
    GrayImage img(5, 5, 0);
    const unsigned char v[3][3] = {{0, 100, 200}, {50, 150, 250}, {10, 20, 30}};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) img.at(x + 1, y + 2) = v[y][x];
    }
    _P2IIMG in = img.record(200);
    in.startX = 1;
    in.startY = 2;
    in.endX = 3;
    in.endY = 4;
    // Unlike P2i_gray2mono, the scaler writes into a buffer and row length supplied by the caller.
    // The filler 0xEE appears nowhere in the expected values, so a pixel left unwritten shows up.
    std::vector<unsigned char> buf(8 * 6, 0xEE);
    _P2IIMG out;
    out.data = buf.data();
    out.rowBytes = 8;
    const std::int32_t scale[4] = {20, 0, 0, 0};
    ASSERT_EQ(0, P2i_gray_scale(&in, scale, &out));
    EXPECT_EQ(6, out.width);
    EXPECT_EQ(6, out.height);
    EXPECT_EQ(48u, out.size);
    EXPECT_EQ(400, out.xRes);
    EXPECT_EQ(8, out.depth);
    EXPECT_EQ(5, out.endX);
    // Even positions copy the source and odd ones average their neighbours, rounding down: (50 +
    // 150 + 10 + 20) / 4 = 57. The last source column and row have no further neighbour and are
    // repeated. That is why row 1 ends in 200, not the vertical mean 225, and row 4 reads 10, 10,
    // 20, 20.
    const unsigned char expected[6][6] = {
        {0, 50, 100, 150, 200, 200}, {25, 75, 125, 175, 200, 200}, {50, 100, 150, 200, 250, 250},
        {30, 57, 85, 112, 250, 250}, {10, 10, 20, 20, 30, 30},     {10, 10, 20, 20, 30, 30},
    };
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(expected[y][x], buf[static_cast<std::size_t>(y) * 8 + x]) << x << "," << y;
    }
}

TEST(GrayScale, RefusesOtherDepthsFactorsAndTinyAreas)
{
    GrayImage img(5, 5, 0);
    std::vector<unsigned char> buf(16 * 10);
    const std::int32_t twice[4] = {20, 0, 0, 0};
    const std::int32_t other[4] = {10, 0, 0, 0};
    _P2IIMG out;
    out.data = buf.data();
    out.rowBytes = 16;

    _P2IIMG in = img.record(100);
    // An unsupported factor or depth returns -3, while an area or row length that does not fit
    // returns -1; callers can tell the two apart.
    EXPECT_EQ(-3, P2i_gray_scale(&in, other, &out));
    in.depth = 1;
    EXPECT_EQ(-3, P2i_gray_scale(&in, twice, &out));

    in = img.record(100);
    in.endX = 1;  // two columns
    EXPECT_EQ(-1, P2i_gray_scale(&in, twice, &out));
    EXPECT_EQ(200, out.xRes) << "resolution and depth are written after the depth check";
    EXPECT_EQ(8, out.depth);

    in = img.record(100);
    // Five source columns become ten output bytes, so a row of 9 is one byte short.
    out.rowBytes = 9;  // shorter than twice the width
    EXPECT_EQ(-1, P2i_gray_scale(&in, twice, &out));
}

}  // namespace
