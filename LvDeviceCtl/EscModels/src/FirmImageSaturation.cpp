// Colour-fringe limiter of the imaging engine.
//
// Contents
//   FirmImage::AdjustSAT_2()   the limiter over a copy of one colour block
//   limitFringes()             the limiter in place, as the engine runs it on a block's lines
//   limitAgainstNeighbours()   first pass: a pixel no more saturated than its column's blend
//   limitAgainstAverage()      second pass below 300 dpi: three-line average of the result
//   RGB2HLS_INT(), RGB2HLS_S_INT(), HLS2RGB_INT()   the integer conversions
//
// Method
//   Edges across the feed direction pick up colour fringes because the three colour planes
//   are not read at exactly the same place. Each pixel of lines 1 to n - 2 is compared with
//   a colour blended from the same column of the lines above and below (red 1-6-1 in
//   eighths from all three lines, green two thirds from this line and one third from above,
//   blue two thirds from this line and one third from below); when the pixel is more
//   saturated than that blend it keeps its hue and lightness and takes the blend's
//   saturation. Below 300 dpi a second pass does the same against the three-line average
//   of the first pass's result.
//
// Notes
//   (1) The limits of a whole row are worked out first, in a loop without branches, table
//       look-ups or integer divisions that runs on vector lanes; only pixels more saturated
//       than their blend then pass through HLS, and the others are left as they are.
//   (2) The hue, lightness and saturation of every pixel are kept only when the second pass
//       will read them.
#include "FirmImageInternal.h"
#include "IntegerHls.h"
#include "WideKernels.h"

#include "lvesc/FirmImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace {

namespace hls = lv::esc::hls;

constexpr std::uint32_t kSecondPassBelowDpi = 300;

using lv::esc::FringeHls;

constexpr std::uint16_t kUnchanged = 0xFFFF;

// The limit of every pixel of a row: the saturation of its blend with the lines above and
// below when the pixel is more saturated than that, else kUnchanged. The blend is red 1-6-1
// in eighths, green 171/256 of this line and 85/256 of the line above, blue the same with
// the line below. No branches, table look-ups or integer divisions, so the loop runs on
// vector lanes: the quotient of a numerator below 2^16 and a divisor up to 510, divided in
// single precision and truncated, is the integer quotient exactly.
LV_ESC_INLINE void rowLimits(const std::uint8_t* __restrict above,
                             const std::uint8_t* __restrict row,
                             const std::uint8_t* __restrict below, std::size_t w,
                             std::uint16_t* __restrict limits)
{
    auto saturation = [](int r, int g, int b) {
        int maxC = r > g ? r : g;
        maxC = maxC > b ? maxC : b;
        int minC = r < g ? r : g;
        minC = minC < b ? minC : b;
        const int sum = maxC + minC;
        int den = sum <= 257 ? sum : 510 - sum;  // lightness (sum >> 1) up to 128 or above
        // a zero divisor only comes with equal channels, whose numerator is 0 as well
        den = den > 1 ? den : 1;
        return static_cast<int>(static_cast<float>((maxC - minC) << 8) / static_cast<float>(den));
    };
    for (std::size_t x = 0; x < w; ++x) {
        const std::size_t i = 3 * x;
        const int r = row[i];
        const int g = row[i + 1];
        const int b = row[i + 2];
        const int br = (32 * (above[i] + below[i]) + 192 * r) >> 8;
        const int bg = (171 * g + 85 * above[i + 1]) >> 8;
        const int bb = (171 * b + 85 * below[i + 2]) >> 8;
        const int own = saturation(r, g, b);
        const int blended = saturation(br, bg, bb);
        limits[x] = static_cast<std::uint16_t>(own > blended ? blended : kUnchanged);
    }
}

void rowLimitsPlain(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                    std::size_t w, std::uint16_t* limits)
{
    rowLimits(above, row, below, w, limits);
}
LV_ESC_WIDE_TARGET void rowLimitsWide(const std::uint8_t* above, const std::uint8_t* row,
                                      const std::uint8_t* below, std::size_t w,
                                      std::uint16_t* limits)
{
    rowLimits(above, row, below, w, limits);
}

void limitPixel(std::uint8_t* p, int limit)
{
    const int r = p[0];
    const int g = p[1];
    const int b = p[2];
    const int maxC = hls::maxOf(r, g, b);
    const int minC = hls::minOf(r, g, b);
    hls::toRgb(hls::hue(r, g, b, maxC, minC), (maxC + minC) >> 1, limit, p);
}

// Applies a row's limits; most pixels of a page keep their colour, so four limits at a time
// are passed over while all of them say so.
void applyLimits(std::uint8_t* row, const std::uint16_t* limits, std::size_t w)
{
    std::size_t x = 0;
    for (; x + 4 <= w; x += 4) {
        std::uint64_t four;
        std::memcpy(&four, limits + x, sizeof four);
        if (four == ~std::uint64_t{0}) {
            continue;
        }
        for (std::size_t k = x; k < x + 4; ++k) {
            if (limits[k] != kUnchanged) {
                limitPixel(row + 3 * k, limits[k]);
            }
        }
    }
    for (; x < w; ++x) {
        if (limits[x] != kUnchanged) {
            limitPixel(row + 3 * x, limits[x]);
        }
    }
}

// First pass over lines 1 to n - 2, in place. Each line is compared with the lines above and
// below as they were before the pass: the limits of the next line are worked out before this
// line changes, so every comparison reads original lines.
void limitAgainstNeighbours(std::uint8_t* lines, std::size_t step, std::size_t w, std::size_t n)
{
    if (n < 3) {
        return;
    }
    std::vector<std::uint16_t> current(w);
    std::vector<std::uint16_t> next(w);
    auto* const limitsOf = lv::esc::useWideKernels() ? &rowLimitsWide : &rowLimitsPlain;
    limitsOf(lines, lines + step, lines + 2 * step, w, current.data());
    for (std::size_t y = 1; y + 1 < n; ++y) {
        std::uint8_t* row = lines + y * step;
        if (y + 2 < n) {
            limitsOf(row, row + step, row + 2 * step, w, next.data());
        }
        applyLimits(row, current.data(), w);
        current.swap(next);
    }
}

// First pass as above, keeping every pixel's hue, lightness and saturation for the second.
void limitAgainstNeighboursKeeping(std::uint8_t* lines, std::size_t step, std::size_t w,
                                   std::size_t n, FringeHls* work)
{
    if (n < 3) {
        return;
    }
    std::vector<std::uint16_t> current(w);
    std::vector<std::uint16_t> next(w);
    auto* const limitsOf = lv::esc::useWideKernels() ? &rowLimitsWide : &rowLimitsPlain;
    limitsOf(lines, lines + step, lines + 2 * step, w, current.data());
    for (std::size_t y = 1; y + 1 < n; ++y) {
        std::uint8_t* row = lines + y * step;
        if (y + 2 < n) {
            limitsOf(row, row + step, row + 2 * step, w, next.data());
        }
        FringeHls* kept = work + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t* p = row + 3 * x;
            int h = 0;
            int l = 0;
            int s = 0;
            hls::toHls(p[0], p[1], p[2], &h, &l, &s);
            if (current[x] != kUnchanged) {
                s = current[x];
                hls::toRgb(h, l, s, p);
            }
            kept[x] = {h, l, s};
        }
        current.swap(next);
    }
}

// Second pass over lines 1 to n - 2 of the first pass's result, in place, top to bottom.
void limitAgainstAverage(std::uint8_t* lines, std::size_t step, std::size_t w, std::size_t n,
                         const FringeHls* work)
{
    for (std::size_t y = 1; y + 1 < n; ++y) {
        const std::uint8_t* above = lines + (y - 1) * step;
        std::uint8_t* row = lines + y * step;
        const std::uint8_t* below = row + step;
        const FringeHls* kept = work + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = 3 * x;
            const FringeHls& p = kept[x];
            if (p.s == 0) {
                continue;  // nothing can be less saturated
            }
            const int ar = (above[i] + row[i] + below[i]) / 3;
            const int ag = (above[i + 1] + row[i + 1] + below[i + 1]) / 3;
            const int ab = (above[i + 2] + row[i + 2] + below[i + 2]) / 3;
            const int averageS = hls::saturationOf(ar, ag, ab);
            if (averageS < p.s) {
                hls::toRgb(p.h, p.l, averageS, row + i);
            }
        }
    }
}

}  // namespace

namespace lv::esc {

bool needsFringeWork(std::uint16_t xResolution, std::size_t lines)
{
    return xResolution < kSecondPassBelowDpi && lines >= 3;
}

void limitFringes(std::uint8_t* lines, std::size_t step, std::size_t w, std::size_t n,
                  FringeHls* work)
{
    if (work == nullptr) {
        limitAgainstNeighbours(lines, step, w, n);
        return;
    }
    limitAgainstNeighboursKeeping(lines, step, w, n, work);
    limitAgainstAverage(lines, step, w, n, work);
}

}  // namespace lv::esc

bool FirmImage::AdjustSAT_2(FirmImageBuffer* image, const _vortan_image_info* geometry, int face)
{
    const std::size_t w = geometry->dwWidth;
    const std::size_t n = geometry->dwLength;
    const std::size_t inStep = geometry->dwBytePerLine;
    const std::size_t size = w * n * 3;
    FirmImageBuffer result(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (!result) {
        ImageEvtLog(face, 0x2D10, 2, static_cast<std::int32_t>(size),
                    {static_cast<std::int32_t>(size), 0, 0});
        return false;
    }
    std::unique_ptr<FringeHls[]> work;
    if (lv::esc::needsFringeWork(geometry->wXResolution, n)) {
        work.reset(new (std::nothrow) FringeHls[w * n]);
        if (!work) {
            ImageEvtLog(face, 0x2D20, 2, static_cast<std::int32_t>(size),
                        {static_cast<std::int32_t>(w * n * sizeof(FringeHls)), 0, 0});
            return false;
        }
    }
    for (std::size_t y = 0; y < n; ++y) {
        std::memcpy(result.get() + y * w * 3, image->get() + y * inStep, w * 3);
    }
    lv::esc::limitFringes(result.get(), w * 3, w, n, work.get());
    *image = std::move(result);
    return true;
}

bool FirmImage::RGB2HLS_INT(const int* rgb, int* hls)
{
    hls::toHls(rgb[0], rgb[1], rgb[2], &hls[0], &hls[1], &hls[2]);
    return true;
}

bool FirmImage::RGB2HLS_S_INT(const int* rgb, int* saturation)
{
    *saturation = hls::saturationOf(rgb[0], rgb[1], rgb[2]);
    return true;
}

bool FirmImage::HLS2RGB_INT(int* rgb, const int* hlsIn)
{
    std::uint8_t out[3];
    hls::toRgb(hlsIn[0], hlsIn[1], hlsIn[2], out);
    rgb[0] = out[0];
    rgb[1] = out[1];
    rgb[2] = out[2];
    return true;
}
