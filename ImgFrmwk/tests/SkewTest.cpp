// Skew measurement: angles of synthetic text pages drawn at known slopes, the end ranges,
// vertical text, small and blank pages, the profile helpers, bad input, and the measurement
// against the same steps spelled out on the direct profile definitions.
#include "lvimg/Skew.h"

#include "lvimgtest/SyntheticPage.h"
#include "lvplat/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using lv::imgtest::MonoPage;
using lv::imgtest::PageSpec;

// Wraps the page without copying: the record points at p.bits, so the page must stay alive and
// keep its vector unresized while the record is in use.
ABITMAP record(MonoPage& p)
{
    ABITMAP r;
    r.data = p.bits.data();
    r.size = static_cast<std::uint32_t>(p.bits.size());
    r.depth = 1;
    r.width = p.width;
    r.height = p.height;
    r.bpl = p.bpl;
    return r;
}

// Fixes everything but the slope, so that differences between tests come from the angle or from
// the fields a test changes itself.
PageSpec textPage(double skew)
{
    PageSpec s;
    s.width = 1200;
    s.height = 1000;
    s.dpi = 300;
    s.margin = 80;
    s.seed = 7;
    s.skewDegrees = skew;
    s.ruleEvery = 6;
    return s;
}

// The measurement spelled out step by step on the direct definitions: the coarse profiles
// are katamuki_hist_1byte on make_hist_bmp's count image, the fine ones katamuki_hist_1bit on
// the padded edge image (each row XORed with the row below, the row above the page holding
// the page's first row). The routine under test must give the same return code and the same
// angle to the last bit.
int referenceSkew(const MonoPage& page, int maxAngle, double& angle)
{
    const int width = page.width;
    const int height = page.height;
    if (width < 25 || height < 25) {
        angle = 0.0;
        return 0;
    }
    constexpr double kDegree = std::numbers::pi / 180.0;
    const int bw = (width + 7) / 8;
    const double D = maxAngle;
    // Margin in rows: the furthest a line at the largest angle can drift across the byte-rounded
    // width, plus one. For 1200 pixels and 10 degrees, 1200 * 0.1763 + 1 gives 212. Without it,
    // slanted sampling would leave the image.
    const int m = static_cast<int>(8.0 * bw * std::tan(D * kDegree) + 1.0);
    CABitmap src;
    src.set(width, height, 1, page.bpl, page.bits.data());
    CABitmap counts;
    if (make_hist_bmp(counts, src, m, 8) != 0) return -1;
    CABitmap edges;
    if (edges.alloc(width, height + 2 * m, 1, page.bpl) != 0) return -1;
    // Outside the page a byte reads as white, so row m - 1 of the edge image holds the first page
    // row and row m + height - 1 the last one.
    auto pageByte = [&](int y, int b) -> unsigned char {
        return y >= 0 && y < height ? src.row(y)[b] : 0;
    };
    // The loop covers the whole stride, so stray bits in the row padding enter the edge image as
    // well.
    for (int r = 0; r < edges.m_height; ++r) {
        for (int b = 0; b < page.bpl; ++b)
            edges.row(r)[b] =
                static_cast<unsigned char>(pageByte(r - m, b) ^ pageByte(r - m + 1, b));
    }

    const std::size_t h = static_cast<std::size_t>(height);
    // Room for 21 profiles of one value per page row. The fine pass reuses it, which is possible
    // because the coarse scores have been taken by then.
    std::vector<unsigned short> hist(21 * h);
    auto H = [&](int i) { return hist.data() + static_cast<std::size_t>(i) * h; };
    std::vector<long> offsets(static_cast<std::size_t>(width));
    // Index 10 is level and the ends are -D and D: a range of 10 gives steps of 1 degree, a range
    // of 45 steps of 4.5.
    const double d = D / 10.0;
    for (int i = 0; i <= 20; ++i)
        katamuki_hist_1byte(counts, (i - 10) * d, m, H(i), offsets.data());
    // Looks at rows 1 to height - 2 of the level profile, leaving out the page's first and last
    // rows. It has to come before the median filter, which overwrites the profiles in place.
    if (std::all_of(H(10) + 1, H(10) + height - 1, [](unsigned short v) { return v == 0; })) {
        angle = 0.0;
        return 0;
    }
    auto firstBest = [](const double* s, int n) {
        int best = 0;
        for (int i = 1; i < n; ++i) {
            // The strict comparison keeps the first of equal scores, so a tie goes to the smallest
            // angle.
            if (s[i] > s[best]) best = i;
        }
        return best;
    };
    double scores[21];
    for (int i = 0; i <= 20; ++i) {
        median_filter3(H(i), height);
        // The median filter leaves the last two values 0, so the coarse variance stops short of
        // them.
        scores[i] = _cov(H(i), height - 2);
    }
    const int ib = firstBest(scores, 21);
    // An inner winner is searched one coarse step to either side: ib = 13 stands for step 3 and
    // gives 2 to 4. At the ends there is just the one step inwards, so the search stays within -D
    // to D.
    int lo = ib == 0 ? -10 : (ib == 20 ? 9 : ib - 11);
    int hi = ib == 0 ? -9 : (ib == 20 ? 10 : ib - 9);
    const double a0 = lo * d;
    const double span = (hi - lo) * d;
    for (int j = 0; j <= 20; ++j) {
        // Twenty fine steps over the span: with a range of 10 that is 0.1 degrees for an inner
        // winner and 0.05 at the ends.
        katamuki_hist_1bit(edges, a0 + j * span / 20, m, H(j), offsets.data());
        median_filter3(H(j), height);
    }
    std::vector<unsigned short> smooth(h);
    double smoothScores[19];
    for (int t = 0; t <= 18; ++t) {
        // Weights of 1, 2, 1 over three neighbouring angles, with both halvings dropping the
        // remainder: 3, 6, 4 gives (3 + 6) / 2 = 4. Another order of divisions would round
        // differently and break the bit-exact comparison.
        for (std::size_t y = 0; y < h; ++y)
            smooth[y] =
                static_cast<unsigned short>((((H(t)[y] + H(t + 2)[y]) / 2) + H(t + 1)[y]) / 2);
        // Unlike the coarse scores, this variance runs over the full height, including the two
        // zeros at the end.
        smoothScores[t] = _cov(smooth.data(), height);
    }
    // Smoothed profile t is centred on fine angle t + 1. With a0 = 2, a span of 2 and t = 9 the
    // result is 2 + 10 * 2 / 20 = 3 degrees. The two outermost fine angles can therefore not be
    // returned.
    angle = a0 + (firstBest(smoothScores, 19) + 1) * span / 20;
    return 0;
}

// Text-like noise: short horizontal dashes along lines of the given slope, plus scattered
// dots, from a small seeded generator.
MonoPage dashPage(int width, int height, double skew, std::uint32_t seed, int dotsPerMille)
{
    MonoPage p;
    p.width = width;
    p.height = height;
    p.dpi = 300;
    // Rows are padded to 16 bytes: a width of 25 gives 16, a width of 700 gives 96.
    p.bpl = ((width + 127) / 128) * 16;
    p.bits.assign(static_cast<std::size_t>(p.bpl) * static_cast<std::size_t>(height), 0);
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // callers take remainders.
        return state >> 8;
    };
    auto set = [&p](int x, int y) {
        // Clipping here lets the drawing code pass points outside the page.
        if (x >= 0 && x < p.width && y >= 0 && y < p.height)
            p.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.bpl) +
                   static_cast<std::size_t>(x >> 3)] |=
                static_cast<unsigned char>(0x80u >> (x & 7));
    };
    const double t = std::tan(skew * std::numbers::pi / 180.0);
    // Very low pages would get lines too close together: a height of 25 would give 2, so 3 is the
    // minimum.
    const int spacing = std::max(3, height / 12);
    for (int y0 = static_cast<int>(next() % static_cast<unsigned>(spacing)); y0 < height + width;
         y0 += spacing) {
        // Dashes are 2 to 10 pixels long, with gaps of 1 to 6 between them.
        for (int x = 0; x < width;) {
            const int len = 2 + static_cast<int>(next() % 9);
            const int base = y0 - width / 2 + static_cast<int>(x * t);
            for (int i = 0; i < len && x + i < width; ++i) {
                // The truncated x * t in base cancels out, so the row depends on the absolute
                // column and rounding does not build up from dash to dash.
                const int y = base + static_cast<int>((x + i) * t) - static_cast<int>(x * t);
                set(x + i, y);
                if (next() % 4 == 0) set(x + i, y + 1);
            }
            x += len + 1 + static_cast<int>(next() % 6);
        }
    }
    // An upper bound on the ink added, since dots may coincide: 260 x 90 at 400 per mille draws
    // 9360 times.
    const std::size_t dots =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * dotsPerMille / 1000;
    for (std::size_t i = 0; i < dots; ++i)
        set(static_cast<int>(next() % static_cast<unsigned>(width)),
            static_cast<int>(next() % static_cast<unsigned>(height)));
    // stray bits past the width, in the last byte and the row padding, count as the page's
    for (int y = 0; y < height; y += 7)
        p.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.bpl) +
               static_cast<std::size_t>(p.bpl - 1)] = 0x5A;
    return p;
}

// The double's bit pattern as a decimal number. Equal strings mean identical values to the last
// bit, and 0.0 and -0.0 count as different.
std::string bitsOf(double v)
{
    std::uint64_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    return std::to_string(u);
}

TEST(Skew, MeasurementEqualsTheDirectProfilesOnEveryPage)
{
    struct Case
    {
        const char* name;
        MonoPage page;
        int maxAngle;
    };
    auto text = [](int w, int h, double skew, std::uint32_t seed) {
        PageSpec s = textPage(skew);
        s.width = w;
        s.height = h;
        s.seed = seed;
        s.margin = 20;
        return lv::imgtest::makeMonoPage(s);
    };
    // ink in the first row alone leaves no edge inside the page: measured as level
    MonoPage firstRowOnly = dashPage(200, 60, 0.0, 1, 0);
    std::fill(firstRowOnly.bits.begin(), firstRowOnly.bits.end(), 0);
    // 25 bytes are 200 pixels, exactly the page's width.
    for (int b = 0; b < 25; ++b) firstRowOnly.bits[static_cast<std::size_t>(b)] = 0xFF;
    MonoPage firstRowAndOneDot = firstRowOnly;
    // One dot at x = 59 in row 30 gives the level profile an inner edge, so this page gets past
    // the early return that the first one takes.
    firstRowAndOneDot.bits[30 * static_cast<std::size_t>(firstRowAndOneDot.bpl) + 7] = 0x10;
    // Width 25 and height 25 are the smallest sizes that are measured. With range 0 all 21 angles
    // coincide and the scores tie, which tests the choice of the first.
    std::vector<Case> cases = {
        {"text 1.3", text(1200, 900, 1.3, 3), 10},
        {"text -4.3", text(1001, 700, -4.3, 5), 10},
        {"text 9.95", text(999, 800, 9.95, 8), 10},
        {"text -9.98", text(1203, 640, -9.98, 9), 10},
        {"text 12 past the range", text(800, 600, 12.0, 11), 10},
        {"text -0.04", text(1600, 500, -0.04, 12), 10},
        {"text 3 within 5", text(777, 650, 3.0, 13), 5},
        {"dashes 0.7 odd width", dashPage(1337, 333, 0.7, 21, 2), 10},
        {"dashes -2.2 dense dots", dashPage(515, 401, -2.2, 22, 120), 10},
        {"dashes 7 narrow", dashPage(25, 300, 7.0, 23, 30), 10},
        {"dashes tiny height", dashPage(900, 25, 1.0, 24, 5), 10},
        {"dashes height 26", dashPage(333, 26, -6.0, 25, 50), 10},
        {"dashes width 33", dashPage(33, 41, 4.0, 26, 200), 10},
        {"dashes -10", dashPage(640, 480, -10.0, 27, 1), 10},
        {"dashes 10", dashPage(641, 480, 10.0, 28, 1), 10},
        {"dashes 30 of 45", dashPage(97, 120, 30.0, 29, 10), 45},
        {"dashes -40 of 45", dashPage(64, 80, -40.0, 30, 10), 45},
        {"dashes range 0", dashPage(300, 200, 2.0, 31, 10), 0},
        {"dashes range 1", dashPage(301, 200, -0.6, 32, 10), 1},
        {"noise only", dashPage(260, 90, 0.0, 33, 400), 10},
        {"first row only", firstRowOnly, 10},
        {"first row and one dot", firstRowAndOneDot, 10},
    };
    // Widths 25 to 40 go through each possible fill of the last byte, for rows of 4 and of 5 used
    // bytes.
    for (int w = 25; w <= 40; ++w)
        cases.push_back(
            {"narrow",
             dashPage(w, 27 + w % 5, 5.0 - w / 4.0, 40u + static_cast<std::uint32_t>(w), 60), 10});
    // small noisy pages, where the rows at the page's top and bottom edges weigh in the scores
    for (std::uint32_t seed = 0; seed < 48; ++seed)
        cases.push_back(
            {"small noise",
             dashPage(40 + static_cast<int>(seed * 7 % 61), 25 + static_cast<int>(seed % 6),
                      -8.0 + seed % 17, 100 + seed, 150 + static_cast<int>(seed % 5) * 60),
             seed % 3 == 0 ? 10 : (seed % 3 == 1 ? 30 : 45)});
    // random bytes: the 21 coarse scores lie close together, so any cell counted wrongly
    // moves the choice
    for (std::uint32_t seed = 0; seed < 24; ++seed) {
        MonoPage p = dashPage(64 + static_cast<int>(seed * 13 % 200),
                              70 + static_cast<int>(seed * 29 % 180), 0.0, 300 + seed, 0);
        std::uint32_t state = seed + 1;
        // Overwrites the whole buffer, row padding included.
        for (auto& byte : p.bits) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<unsigned char>(state >> 24);
        }
        cases.push_back({"random bytes", p, seed % 2 == 0 ? 10 : 20});
    }
    // with 128-bit vectors, 256-bit ones and the processor's widest
    using lv::plat::VectorWidth;
    for (const VectorWidth vectors :
         {VectorWidth::Narrow, VectorWidth::Wide, VectorWidth::Widest}) {
        lv::plat::setVectorWidthForTesting(vectors);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.page.width) + "x" +
                         std::to_string(c.page.height) + ", up to " +
                         std::to_string(128 << static_cast<int>(vectors)) + " bits");
            // A working copy, because record needs a page it may modify; the reference reads the
            // untouched original.
            MonoPage page = c.page;
            const ABITMAP rec = record(page);
            // Both angles start at the same impossible value, so a routine that returns without
            // writing its result is noticed.
            double angle = 99.0;
            const int rc = abmp_skew(&rec, 300, &angle, 0, nullptr, c.maxAngle);
            double expected = 99.0;
            const int expectedRc = referenceSkew(c.page, c.maxAngle, expected);
            ASSERT_EQ(expectedRc, rc);
            EXPECT_EQ(bitsOf(expected), bitsOf(angle)) << expected << " against " << angle;
        }
    }
    // The setting would otherwise stay at whatever the loop chose last for the tests that follow.
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);
}

TEST(Skew, TwoThreadsMeasureAtOnceAsOneDoesAlone)
{
    // each thread keeps its own working buffers; pages of two sizes make them differ
    std::vector<MonoPage> pages;
    for (std::uint32_t i = 0; i < 6; ++i)
        pages.push_back(
            dashPage(i % 2 == 0 ? 700 : 333, i % 2 == 0 ? 500 : 260, -3.0 + 1.3 * i, 60 + i, 20));
    // The single-threaded results come first and serve as the expected values.
    std::vector<double> alone(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const ABITMAP rec = record(pages[i]);
        ASSERT_EQ(0, abmp_skew(&rec, 300, &alone[i], 0, nullptr, 10));
    }
    std::vector<double> together[2];
    // One thread walks the pages backwards. Sizes alternate over six pages, so at the same
    // position one thread has a large page and the other a small one.
    auto run = [&pages](std::vector<double>& out, bool reversed) {
        for (std::size_t n = 0; n < pages.size(); ++n) {
            const std::size_t i = reversed ? pages.size() - 1 - n : n;
            ABITMAP rec = record(pages[i]);
            double angle = 99.0;
            // A failed call is stored as 99, outside the 10-degree range, so it surfaces in the
            // comparison after the threads have joined.
            out.push_back(abmp_skew(&rec, 300, &angle, 0, nullptr, 10) == 0 ? angle : 99.0);
        }
    };
    // std::thread copies its arguments; std::ref makes the results land in together.
    std::thread first(run, std::ref(together[0]), false);
    std::thread second(run, std::ref(together[1]), true);
    first.join();
    second.join();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(bitsOf(alone[i]), bitsOf(together[0][i])) << i;
        // The second thread's list is in reverse page order, hence the mirrored index.
        EXPECT_EQ(bitsOf(alone[i]), bitsOf(together[1][pages.size() - 1 - i])) << i;
    }
}

TEST(Skew, TextLinesAtKnownSlopesMeasureWithinOneStep)
{
    for (double skew : {0.0, 2.0, -2.0, 0.7, -4.3, 6.5}) {
        MonoPage page = lv::imgtest::makeMonoPage(textPage(skew));
        const ABITMAP rec = record(page);
        double angle = 99.0;
        ASSERT_EQ(0, abmp_skew(&rec, 300, &angle, 0, nullptr, 10)) << skew;
        // The tolerance is one fine step, 2 degrees / 20, plus a little for rounding.
        EXPECT_NEAR(skew, angle, 0.1 + 1e-9) << skew;
    }
}

TEST(Skew, EndRangesUseHalfSteps)
{
    // The nearest coarse angle to -9.7 is -10, the end of the range, so the fine search covers -10
    // to -9 in steps of 0.05.
    MonoPage page = lv::imgtest::makeMonoPage(textPage(-9.7));
    const ABITMAP rec = record(page);
    double angle = 0.0;
    ASSERT_EQ(0, abmp_skew(&rec, 300, &angle, 0, nullptr, 10));
    EXPECT_GT(angle, -10.0);
    EXPECT_LT(angle, -9.0);
    EXPECT_NEAR(-9.7, angle, 0.1);
    // The result must be a whole multiple of the half step; the tolerance absorbs the error of
    // dividing by 0.05.
    const double steps = angle / 0.05;
    EXPECT_NEAR(std::round(steps), steps, 1e-6);
}

TEST(Skew, VerticalTextIsMeasuredOnThePageTurnedCounterClockwise)
{
    PageSpec s = textPage(1.5);
    s.vertical = true;
    MonoPage page = lv::imgtest::makeMonoPage(s);
    const ABITMAP rec = record(page);
    double angle = 0.0;
    // The fourth argument switches on the direction check. The angle is expected with the same
    // sign and size as for horizontal text drawn at 1.5 degrees.
    ASSERT_EQ(0, abmp_skew(&rec, 300, &angle, 1, nullptr, 10));
    EXPECT_NEAR(1.5, angle, 0.1);
}

TEST(Skew, SmallAndBlankPagesGiveZero)
{
    MonoPage small = lv::imgtest::makeMonoPage(textPage(3.0));
    ABITMAP rec = record(small);
    // One pixel below the minimum. Even with the direction check on, such a page reports success
    // and 0, not the undecided code 3.
    rec.width = 24;
    double angle = 5.0;
    EXPECT_EQ(0, abmp_skew(&rec, 300, &angle, 1, nullptr, 10));
    EXPECT_EQ(0.0, angle);

    std::vector<unsigned char> blank(128 * 1000, 0);
    ABITMAP b;
    b.data = blank.data();
    b.size = static_cast<std::uint32_t>(blank.size());
    b.depth = 1;
    b.width = 1000;
    b.height = 1000;
    b.bpl = 128;
    angle = 5.0;
    EXPECT_EQ(0, abmp_skew(&b, 300, &angle, 0, nullptr, 10));
    EXPECT_EQ(0.0, angle);
    // with the direction check a blank page is undecided and the angle is left alone
    angle = 5.0;
    EXPECT_EQ(3, abmp_skew(&b, 300, &angle, 1, nullptr, 10));
    EXPECT_EQ(5.0, angle);
}

TEST(Skew, BadArgumentsFail)
{
    MonoPage page = lv::imgtest::makeMonoPage(textPage(1.0));
    const ABITMAP rec = record(page);
    double angle = 5.0;
    // 90 degrees has no usable tangent for the margin, and a negative range is meaningless; both
    // are refused before the angle is written.
    EXPECT_EQ(-1, abmp_skew(&rec, 300, &angle, 0, nullptr, 90));
    EXPECT_EQ(-1, abmp_skew(&rec, 300, &angle, 0, nullptr, -1));
    EXPECT_EQ(-1, abmp_skew(&rec, 3, &angle, 1, nullptr, 10)) << "no direction below 4 dpi";
    EXPECT_EQ(5.0, angle);
    EXPECT_EQ(-1, abmp_skew(nullptr, 300, &angle, 0, nullptr, 10));
}

TEST(ColorSkew, GrayPageIsBinarisedAndMeasured)
{
    PageSpec s = textPage(-1.2);
    const lv::imgtest::GrayPage gray = lv::imgtest::makeGrayPage(s);
    _P2IIMG in;
    // The view shares the gray page's pixels, so gray has to outlive the calls.
    in.data = const_cast<std::uint8_t*>(gray.pixels.data());
    in.depth = 8;
    in.width = gray.width;
    in.height = gray.height;
    in.rowBytes = gray.bpl;
    in.size = static_cast<std::uint32_t>(gray.pixels.size());
    in.xRes = in.yRes = 300;
    double angle = 0.0;
    ASSERT_EQ(0, color_skew_degree(&in, &angle, nullptr));
    EXPECT_NEAR(-1.2, angle, 0.1);

    // A uniform page is undecided here too, but the angle is set to 0, whereas abmp_skew leaves it
    // alone.
    std::vector<std::uint8_t> white(gray.pixels.size(), 240);
    in.data = white.data();
    angle = 4.0;
    EXPECT_EQ(3, color_skew_degree(&in, &angle, nullptr));
    EXPECT_EQ(0.0, angle);

    in.depth = 1;
    EXPECT_EQ(-1, color_skew_degree(&in, &angle, nullptr));
}

TEST(SkewProfiles, MedianOfThreeAndVariance)
{
    unsigned short h[5] = {5, 1, 9, 7, 3};
    median_filter3(h, 5);
    // Value i becomes the median of i, i + 1 and i + 2: (5, 1, 9) gives 5, (1, 9, 7) gives 7. The
    // last two have no full triple and become 0.
    const unsigned short expected[5] = {5, 7, 7, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], h[i]) << i;
    // a long profile goes through in blocks: each value the median of the original three
    std::vector<unsigned short> longer(101);
    std::uint32_t state = 5;
    for (auto& v : longer) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<unsigned short>(state >> 20);
    }
    // These lengths leave 99, 65, 32 and 33 full triples, so the count falls on a multiple of 32,
    // just past one, and in between.
    for (const int n : {101, 67, 34, 35}) {
        std::vector<unsigned short> got(longer.begin(), longer.begin() + n);
        median_filter3(got.data(), n);
        for (int i = 0; i < n; ++i) {
            const unsigned short a = longer[static_cast<std::size_t>(i)];
            const unsigned short b = i + 1 < n ? longer[static_cast<std::size_t>(i) + 1] : 0;
            const unsigned short c = i + 2 < n ? longer[static_cast<std::size_t>(i) + 2] : 0;
            // Median without sorting: for 5, 1, 9 it is max(1, min(5, 9)) = 5.
            const unsigned short med = std::max(std::min(a, b), std::min(std::max(a, b), c));
            EXPECT_EQ(i + 2 < n ? med : 0, got[static_cast<std::size_t>(i)]) << n << " " << i;
        }
    }
    unsigned short one[1] = {4};
    median_filter3(one, 1);
    EXPECT_EQ(0, one[0]);

    const unsigned short v[8] = {2, 4, 4, 4, 5, 5, 7, 9};
    // The mean is 5 and the squared deviations add up to 32; dividing by all 8 values gives 4. An
    // empty profile yields 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(4.0, _cov(v, 8));
    EXPECT_DOUBLE_EQ(0.0, _cov(v, 0));
}

TEST(SkewProfiles, CountImageHoldsEdgesPerByteCell)
{
    // rows: 0 all white, 1 and 2 black in the first byte, 3 black in both bytes
    CABitmap src;
    ASSERT_EQ(0, src.alloc(16, 4, 1, 0));
    src.row(1)[0] = 0xFF;
    src.row(2)[0] = 0xFF;
    src.row(3)[0] = 0xFF;
    src.row(3)[1] = 0x0F;
    CABitmap counts;
    ASSERT_EQ(0, make_hist_bmp(counts, src, 2, 8));
    ASSERT_EQ(8, counts.m_height);
    // With a margin of 2, row r counts the pixels that differ between page rows r - 2 and r - 1.
    // Row 4 compares page rows 2 and 3: nothing in the first byte, 4 in the second. Row 5 compares
    // the last page row with white.
    const unsigned char expected[8][2] = {{0, 0}, {0, 0}, {8, 0}, {0, 0},
                                          {0, 4}, {8, 4}, {0, 0}, {0, 0}};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(expected[r][0], counts.row(r)[0]) << r;
        EXPECT_EQ(expected[r][1], counts.row(r)[1]) << r;
    }
    EXPECT_EQ(-1, make_hist_bmp(counts, src, 2, 3));

    // the byte profile along angle 0 sums each row's cells; 45 degrees follows a diagonal
    unsigned short hist[4];
    long offsets[16];
    // Profile entry 0 belongs to the first row after the margin, so the four sums are those of
    // count rows 2 to 5; the last is 8 + 4 = 12.
    katamuki_hist_1byte(counts, 0.0, 2, hist, offsets);
    EXPECT_EQ(8, hist[0]);
    EXPECT_EQ(0, hist[1]);
    EXPECT_EQ(4, hist[2]);
    EXPECT_EQ(12, hist[3]);

    CABitmap edges;
    ASSERT_EQ(0, edges.alloc(8, 24, 1, 0));  // a margin of 8 holds the offsets
    // Column x has its pixel x rows below the margin, so offsets growing by one per column follow
    // the line from profile row 0. Starting one row lower misses it, hence h[1] is 0.
    for (int x = 0; x < 8; ++x)
        edges.pset(x, 8 + x, 1);  // a 45-degree line from row 0 after the margin
    unsigned short h[8];
    // just above 45 degrees: tan 45 itself is a hair below 1 in doubles and would truncate
    katamuki_hist_1bit(edges, 45.0001, 8, h, offsets);
    EXPECT_EQ(4, h[0]) << "even columns 0, 2, 4, 6 of the line";
    EXPECT_EQ(0, h[1]);
}

TEST(RecordConverters, ShareThePixels)
{
    unsigned char px[64];
    _P2IIMG p;
    p.data = px;
    p.depth = 8;
    p.width = 7;
    p.height = 4;
    p.rowBytes = 16;
    ABITMAP a;
    // A wrong size beforehand shows that the converter computes it itself: 16 bytes * 4 rows = 64.
    a.size = 1;
    pv_copystruct_P2I2abmp(&p, &a, 0);
    EXPECT_EQ(px, a.data);
    EXPECT_EQ(64u, a.size);
    EXPECT_EQ(8, a.depth);
    EXPECT_EQ(16, a.bpl);

    _P2IIMG back;
    // Set to a non-zero value to show that the converter clears it; the result is 0, not width - 1
    // = 6.
    back.endX = 9;
    pv_copystruct_abmp2P2I(&a, &back, 1, 200, 300, 0);
    EXPECT_EQ(px, back.data);
    EXPECT_EQ(0, back.endX);
    EXPECT_EQ(1, back.colorOrder);
    EXPECT_EQ(300, back.yRes);
    EXPECT_EQ(64u, back.size);
}

}  // namespace
