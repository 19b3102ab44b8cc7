// The distortion correction's running output positions give exactly the lines of the
// former form, which divided for every pixel; it is kept here as the reference.
#include "lvpageproc/DistortionCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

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
    const long step = m_widthMode == 1 ? m_inRes : m_outRes;
    long lead = 0;
    long skip = 0;
    long tail = 0;
    long span = m_correctedWidth;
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
    const int copies = kind == 1 ? 1 : 3;
    const long inRes = static_cast<long>(m_inRes);
    for (unsigned long line = 0; line < lines; ++line) {
        const std::uint8_t* s = src + line * srcRow;
        std::uint8_t* d = dst + line * dstRow;
        for (int c = 0; c < channels; ++c) {
            std::uint8_t* wl = planes[c];
            const int off = rgb ? c + 1 : 0;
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
            if (m_pSrcIndex[k] != 0) {
                r = m_pSrcIndex[k];
                started = true;
            }
            if (k < skip || k >= end) {
                continue;
            }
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
                    static constexpr int kStart[4] = {0, 0, 1, 2};
                    return static_cast<long>(started ? wl[r + j] : wl[kStart[j]]);
                };
                if (kind == 1) {
                    const long w = m_pWeight[k];
                    const long v = (nb(1) * w + nb(2) * (8 - w)) / 8;
                    px[c] = static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
                } else {
                    const float* cf = m_pCoef + 4 * k;
                    const float v =
                        static_cast<float>(nb(3)) * cf[0] + static_cast<float>(nb(2)) * cf[1] +
                        static_cast<float>(nb(1)) * cf[2] + static_cast<float>(nb(0)) * cf[3];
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
        const int interpKind = kind == 0 || kind == 2 ? 1 : (kind == 4 ? 2 : 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << kind << ", " << c.inRes << " to " << c.outRes << ", mode "
                         << c.mode << ", start " << c.start);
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
            constexpr unsigned long kLines = 3;
            std::vector<std::uint8_t> src(srcRow * kLines);
            for (auto& b : src) {
                b = static_cast<std::uint8_t>(byte(rng));
            }
            std::vector<std::uint8_t> expected(dstRow * kLines, 0xAA);
            std::vector<std::uint8_t> got(expected);
            referenceLines(*corrector, src.data(), expected.data(), kLines, channels, interpKind);
            ASSERT_TRUE(corrector->CorrectLine(src.data(), got.data(), kLines));
            EXPECT_EQ(expected, got);
        }
    }
}

}  // namespace
