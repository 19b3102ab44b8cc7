// The distortion correction's running output positions give exactly the lines of the
// former form, which divided for every pixel; it is kept here as the reference.
#include "lvpageproc/DistortionCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// Checks the distortion correction line by line against a slow reference and, separately, against
// arithmetic worked out from the lens polynomial. The reference takes its geometry, source
// indices, weights and coefficients from the corrector under test, so it checks only how lines are
// built from them and must run after the corrector's setup calls. The second test covers that gap
// by recomputing the tables independently. Both tests set the factors first, then the image width,
// then correct lines.
void referenceLines(const CDistorCorrect& corr, const std::uint8_t* src, std::uint8_t* dst,
                    unsigned long lines, int channels, int kind)
{
    std::vector<std::uint8_t> work[3];
    for (auto& w : work) {
        w.assign(corr.m_tblLength + 4, 0);  // zeroed, as long as the object's own work lines
    }
    std::uint8_t* const planes[3] = {work[0].data(), work[1].data(), work[2].data()};
    const auto m_widthMode = corr.m_widthMode;
    const auto m_inRes = corr.m_inRes;
    const auto m_outRes = corr.m_outRes;
    const auto m_inWidth = corr.m_inWidth;
    const auto m_outWidth = corr.m_outWidth;
    const auto m_correctedWidth = corr.m_correctedWidth;
    const auto* m_pSrcIndex = corr.m_pSrcIndex;
    const auto* m_pWeight = corr.m_pWeight;
    const auto* m_pCoef = corr.m_pCoef;
    const auto GetStartPos = [&corr] { return corr.GetStartPos(); };
    const bool rgb = channels == 3;
    const int bpp = rgb ? 4 : 1;
    // In mode 1 the step equals the divisor, so each position gets its own output pixel; otherwise
    // positions are thinned by outRes / inRes.
    const long step = m_widthMode == 1 ? m_inRes : m_outRes;
    long lead = 0;
    long skip = 0;
    long tail = 0;
    long span = m_correctedWidth;
    // Only mode 0 shifts the line: a negative start puts white on the left, while a positive one
    // drops that many positions and whitens the right end instead.
    if (m_widthMode == 0) {
        const long s = GetStartPos();
        lead = s < 0 ? s : 0;
        skip = s > 0 ? s : 0;
        tail = s > 0 ? s : 0;
        span = m_inWidth;
    }
    const std::size_t srcRow = GetBytesPerLineAlign(m_inWidth, rgb ? 32 : 8);
    const std::size_t dstRow = GetBytesPerLineAlign(m_outWidth, rgb ? 32 : 8);
    const std::size_t dstBytes = static_cast<std::size_t>(m_outWidth) * bpp;
    const long end = span + skip;
    // The bilinear blend reads one entry past the current pixel and the bicubic one two, so the
    // last pixel is repeated past the end to give those reads an edge value.
    const int copies = kind == 1 ? 1 : 3;
    const long inRes = static_cast<long>(m_inRes);
    for (unsigned long line = 0; line < lines; ++line) {
        const std::uint8_t* s = src + line * srcRow;
        std::uint8_t* d = dst + line * dstRow;
        for (int c = 0; c < channels; ++c) {
            std::uint8_t* wl = planes[c];
            const int off = rgb ? c + 1 : 0;
            // Entries are shifted by one so that the tap left of pixel 0 has a place, which then
            // gets a copy of pixel 0.
            for (std::uint32_t x = 0; x < m_inWidth; ++x) {
                wl[x + 1] = s[x * bpp + off];
            }
            wl[0] = wl[1];
            for (int k = 1; k <= copies; ++k) {
                wl[m_inWidth + k] = wl[m_inWidth];
            }
        }
        std::size_t written = 0;
        if (lead < 0) {
            written = std::min<std::size_t>(
                {static_cast<std::size_t>(-lead) * bpp, kDistorSensorPixels, dstBytes});
            std::memset(d, 255, written);
        }
        long r = 0;  // the starting neighbourhood sits on the first pixel
        bool started = false;
        long lastO = -1;
        for (long k = 0; k + std::labs(lead) < end; ++k) {
            // An index of 0 means "no move": the previous neighbourhood carries on. This comes
            // before the skip test below because skipped positions must still move the
            // neighbourhood for the first one that is written.
            if (m_pSrcIndex[k] != 0) {
                r = m_pSrcIndex[k];
                started = true;
            }
            if (k < skip || k >= end) {
                continue;
            }
            // At 300 to 200 in mode 0, positions 0 to 5 give 0, 0, 1, 2, 2, 3; the first position
            // to reach an output number is written and its repeats are dropped. Starting lastO at
            // -1 lets output 0 through.
            const long o = (k - skip) * step / inRes;
            if (o == lastO || o >= static_cast<long>(m_outWidth) || written + bpp > dstBytes) {
                continue;
            }
            lastO = o;
            std::uint8_t px[3];
            for (int c = 0; c < channels; ++c) {
                // taps s[r - 1] .. s[r + 2], where s[j] is work-line entry j + 1; until the
                // first move the neighbourhood is pixel 0 three times, then pixel 1
                const std::uint8_t* wl = planes[c];
                const auto nb = [&](int j) {
                    // An index of 0 could not express this start: it would read entries 0, 1, 2,
                    // 3, which is pixel 0 only twice. Hence the separate started flag.
                    static constexpr int kStart[4] = {0, 0, 1, 2};
                    return static_cast<long>(started ? wl[r + j] : wl[kStart[j]]);
                };
                if (kind == 1) {
                    // The weight belongs to the nearer tap, nb(1): with w = 3, pixels 100 and 200
                    // give (300 + 1000) / 8 = 162. Weights above 8 make the other share negative,
                    // so the result needs clamping at both ends.
                    const long w = m_pWeight[k];
                    const long v = (nb(1) * w + nb(2) * (8 - w)) / 8;
                    px[c] = static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
                } else {
                    // Four coefficients per position, stored from the rightmost tap to the
                    // leftmost, so cf[0] goes with nb(3).
                    const float* cf = m_pCoef + 4 * k;
                    const float v =
                        static_cast<float>(nb(3)) * cf[0] + static_cast<float>(nb(2)) * cf[1] +
                        static_cast<float>(nb(1)) * cf[2] + static_cast<float>(nb(0)) * cf[3];
                    // Kind 2 rounds to the nearest integer where kind 0 cuts the fraction off:
                    // 127.6 becomes 128 here and 127 below.
                    if (kind == 2) {
                        px[c] =
                            static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
                    } else {
                        px[c] = v < 0.0f ? 0 : (v > 255.0f ? 255 : static_cast<std::uint8_t>(v));
                    }
                }
            }
            if (rgb) {
                d[written] = 255;
                std::memcpy(d + written + 1, px, 3);
            } else {
                d[written] = px[0];
            }
            written += bpp;
        }
        // The white tail is measured back from the end of the output pixels, not from the last one
        // written, so it has to follow the loop and may cover pixels just produced.
        if (tail != 0) {
            const std::size_t n = std::min<std::size_t>(
                {static_cast<std::size_t>(std::labs(tail)) * bpp, kDistorSensorPixels, dstBytes});
            std::memset(d + dstBytes - n, 255, n);
        }
        std::memset(d + dstBytes, 0, dstRow - dstBytes);
    }
}

TEST(DistortionEquality, LinesMatchThePerPixelDivisionForEveryResolutionAndKind)
{
    struct Case
    {
        unsigned long inRes;
        unsigned long outRes;
        enumDistorXferWidthMode mode;
        short start;
    };
    // Both modes appear with zero, positive and negative starts, at equal and reduced resolutions,
    // including ratios that do not divide evenly.
    const Case cases[] = {{600, 300, 0, 0},  {600, 600, 0, 0},  {600, 400, 1, 0},
                          {300, 200, 0, 12}, {400, 300, 1, -9}, {600, 150, 0, -20},
                          {300, 300, 1, 7},  {500, 333, 0, 3}};
    const DistorFactor bent{{0, 0, 0, 0, 120000, -3000000, 10000}};
    CDistorCorrectTbl table;
    ASSERT_TRUE(table.MakeTbl(&bent, 2656));
    std::mt19937 rng(8830);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int kind = 0; kind < 5; ++kind) {
        std::unique_ptr<CDistorCorrect> corrector;
        switch (kind) {
            case 0:
                corrector = std::make_unique<CDistorCorrectGray_Biliner>(&table);
                break;
            case 1:
                corrector = std::make_unique<CDistorCorrectGray_Bicubic>(&table);
                break;
            case 2:
                corrector = std::make_unique<CDistorCorrectRGB_Biliner>(&table);
                break;
            case 3:
                corrector = std::make_unique<CDistorCorrectRGB_Bicubic>(&table);
                break;
            default:
                corrector = std::make_unique<CDistorCorrectRGB_Bicubic_MAC>(&table);
                break;
        }
        const bool rgb = kind >= 2;
        const int channels = rgb ? 3 : 1;
        // Maps the five classes to the reference's arithmetic: 1 is bilinear, 0 bicubic with
        // truncation, 2 bicubic with rounding.
        const int interpKind = kind == 0 || kind == 2 ? 1 : (kind == 4 ? 2 : 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << kind << ", " << c.inRes << " to " << c.outRes << ", mode "
                         << c.mode << ", start " << c.start);
            // One corrector serves all the cases of its kind, so anything left over from an
            // earlier setup would show up as a difference.
            ASSERT_TRUE(corrector->SetupFactor(c.start, c.inRes, c.outRes, interpKind == 1 ? 1 : 0,
                                               rgb ? 0 : 1));
            const unsigned long width = c.inRes * 8;
            unsigned long outWidth = 0;
            ASSERT_TRUE(corrector->SetupImageWidth(width, c.mode, &outWidth));
            const int depth = rgb ? 32 : 8;
            const std::size_t srcRow =
                GetBytesPerLineAlign(static_cast<std::uint32_t>(width), depth);
            const std::size_t dstRow =
                GetBytesPerLineAlign(static_cast<std::uint32_t>(outWidth), depth);
            // More than one line, so that the row strides and the restart of the running positions
            // at each line are exercised too.
            constexpr unsigned long kLines = 3;
            std::vector<std::uint8_t> src(srcRow * kLines);
            for (auto& b : src) {
                b = static_cast<std::uint8_t>(byte(rng));
            }
            // Both buffers start with the same non-zero filler, so a byte that only one side
            // writes shows up, unless it happens to write 0xAA, and so does padding left
            // uncleared.
            std::vector<std::uint8_t> expected(dstRow * kLines, 0xAA);
            std::vector<std::uint8_t> got(expected);
            referenceLines(*corrector, src.data(), expected.data(), kLines, channels, interpKind);
            ASSERT_TRUE(corrector->CorrectLine(src.data(), got.data(), kLines));
            EXPECT_EQ(expected, got);
        }
    }
}

// The positions, weights and kernel of a lens that is not neutral, computed here from the lens
// polynomial itself: every output position takes the source pixel and the weight (in eighths,
// to the corrected position at or after it) of its place among the corrected positions, the
// bicubic coefficients are the cubic convolution kernel at those eighths, and a bilinear line
// blends its two source pixels by them.
TEST(DistortionEquality, ALensThatIsNotNeutralGivesThePositionsWeightsAndKernelOfItsPolynomial)
{
    const DistorFactor lens{{0, 0, 0, 0, 5000, 1000, 10000}};  // G = 1 + 0.1 x + 0.5 x^2
    constexpr long kCentre = 2656;
    constexpr long kRes = 300;
    constexpr long kSensor = kRes * 5312 / 600;
    const auto g = [&lens](double x) {
        double v = 0;
        // Horner's scheme with the highest power first: f[6] is the constant term and f[4] the
        // factor of x squared.
        for (int k = 0; k < 7; ++k) {
            v = v * x + lens.f[k];
        }
        return v / 10000.0;
    };
    std::vector<float> table(5312);
    for (long i = 0; i < 5312; ++i) {
        const double v = g(static_cast<double>(i - kCentre + 1) / 10000.0);
        // A factor of magnitude 2 or more is replaced by 1, which leaves that position
        // uncorrected.
        table[static_cast<std::size_t>(i)] = std::fabs(v) >= 2.0 ? 1.0f : static_cast<float>(v);
    }
    std::vector<float> pos(kSensor);
    for (long i = 0; i < kSensor; ++i) {
        // The table has one entry per position at 600, so at 300 every second entry is used.
        // Position i lies at i - 1327 from the centre before scaling; i = 0 has a factor of about
        // 1.0087 and moves from -1327 to about -1338.5.
        const double t = table[static_cast<std::size_t>(600 * i / kRes)];
        pos[static_cast<std::size_t>(i)] = static_cast<float>(
            t * (600.0 * static_cast<double>(i + 1) / kRes - kCentre) * kRes / 600.0);
    }
    // the cubic convolution kernel: even, and nothing beyond two pixels (a lens that spreads
    // the positions gives weights above eight eighths)
    const auto kernel = [](float t) {
        t = std::fabs(t);
        // With w = 9, u is 1.125 and the outermost tap lies at 2.125, where the cubic below would
        // give a small negative value instead of 0.
        if (t > 2.0f) {
            return 0.0f;
        }
        return t <= 1.0f ? 1.0f - 2.0f * t * t + t * t * t
                         : 4.0f - 8.0f * t + 5.0f * t * t - t * t * t;
    };

    CDistorCorrectTbl tbl;
    ASSERT_TRUE(tbl.MakeTbl(&lens, kCentre));
    CDistorCorrectGray_Biliner bilinear(&tbl);
    CDistorCorrectGray_Bicubic bicubic(&tbl);
    ASSERT_TRUE(bilinear.SetupFactor(0, kRes, kRes, 1, 1));
    ASSERT_TRUE(bicubic.SetupFactor(0, kRes, kRes, 0, 1));
    constexpr unsigned long kLineWidth = 2400;
    unsigned long out = 0;
    ASSERT_TRUE(bilinear.SetupImageWidth(kLineWidth, 0, &out));
    // Equal widths with a zero start mean that output pixel k belongs to position k, which the
    // comparison of corrected pixels below relies on.
    ASSERT_EQ(kLineWidth, out);
    std::vector<std::uint8_t> line(GetBytesPerLineAlign(kLineWidth, 8));
    for (std::size_t x = 0; x < kLineWidth; ++x) {
        line[x] = static_cast<std::uint8_t>((x * 37 + (x * x) / 7) % 256);
    }
    std::vector<std::uint8_t> corrected(line.size());
    ASSERT_TRUE(bilinear.CorrectLine(line.data(), corrected.data(), 1));

    // Integer division truncates -1327.5 to -1327, so k = 1327 is the centre, x = 0.
    const long base = (1 - kCentre) * kRes / 600;
    std::set<std::uint32_t> weights;
    long checked = 0;
    for (long k = 1; k + 1 < static_cast<long>(kLineWidth); ++k) {
        const float x = static_cast<float>(base + k);
        // Strictly inside the corrected range, the search below can return neither the first
        // position nor the end, so both lo and hi are valid indices.
        if (!(x > pos.front() && x < pos.back())) {
            continue;
        }
        SCOPED_TRACE(k);
        // the place of x among the corrected positions
        const auto upper = std::upper_bound(pos.begin(), pos.end(), x);
        const auto hi = static_cast<std::uint32_t>(upper - pos.begin());
        const std::uint32_t lo = hi - 1;
        // Right of the centre the source pixel is the corrected position after x, left of it the
        // one before. The weight is measured to hi on both sides, rounded to the nearest eighth: a
        // distance of 0.3 gives 2.9, cut to 2.
        std::uint32_t r = x >= 0.0f ? hi : lo;
        float e = (pos[hi] - x) * 8.0f + 0.5f;
        for (const std::uint32_t i : {lo, hi}) {
            // At the centre, position 1327 lies exactly on x = 0, so r becomes 1327 with weight 0.
            // Without this case r would be 1328 with weight 8: the same blended pixel, but
            // different table entries.
            if (std::fabs(pos[i] - x) < FLT_EPSILON) {
                r = i;  // a corrected position right on it
                e = 0.5f;
            }
        }
        const std::uint32_t w = e > 0.0f ? static_cast<std::uint32_t>(e) : 0u;
        ASSERT_EQ(r, bilinear.m_pSrcIndex[k]);
        ASSERT_EQ(w, bilinear.m_pWeight[k]);
        ASSERT_EQ(r, bicubic.m_pSrcIndex[k]);
        const float u = static_cast<float>(w) / 8.0f;
        // Same order as the taps: the first value is for pixel r + 2 and the third for pixel r. At
        // w = 8 only the third is non-zero, so pixel r passes unchanged, in agreement with the
        // bilinear weight.
        const float expected[4] = {kernel(1.0f + u), kernel(u), kernel(1.0f - u), kernel(2.0f - u)};
        for (int i = 0; i < 4; ++i) {
            ASSERT_NEAR(expected[i], bicubic.m_pCoef[4 * k + i], 1e-6f) << "coefficient " << i;
        }
        const int blended = std::clamp(
            (line[r] * static_cast<int>(w) + line[r + 1] * (8 - static_cast<int>(w))) / 8, 0, 255);
        ASSERT_EQ(blended, corrected[static_cast<std::size_t>(k)]);
        weights.insert(w);
        ++checked;
    }
    // Guards against a hollow pass in which nearly all positions fall outside the corrected range
    // and are skipped.
    EXPECT_GT(checked, static_cast<long>(kLineWidth) - 100);
    EXPECT_GE(weights.size(), 8u) << "the lens moves the positions by every fraction";
}

}  // namespace
