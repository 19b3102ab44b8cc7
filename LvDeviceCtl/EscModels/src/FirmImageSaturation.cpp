// Colour-fringe limiter of the imaging engine.
//
// Contents
//   FirmImage::AdjustSAT_2()   the limiter over one colour block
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
//   (1) Pixels that are not more saturated than their blend are copied without passing
//       through HLS, and only those that change are converted back.
//   (2) The hue, lightness and saturation of every pixel are kept only when the second pass
//       will read them.
#include "IntegerHls.h"

#include "lvesc/FirmImage.h"

#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace {

namespace hls = lv::esc::hls;

constexpr auto makeTable(std::uint32_t factor)
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        t[i] = factor * i;
    }
    return t;
}
constexpr auto MUL_192 = makeTable(192);
constexpr auto MUL_171 = makeTable(171);
constexpr auto MUL_85 = makeTable(85);

constexpr std::uint32_t kSecondPassBelowDpi = 300;

struct Hls
{
    int h;
    int l;
    int s;
};

// First pass over lines 1 to n - 2: out holds the image's first and last line already.
void limitAgainstNeighbours(const std::uint8_t* in, std::size_t inStep, std::uint8_t* out,
                            std::size_t w, std::size_t n, Hls* work)
{
    const std::size_t outStep = w * 3;
    for (std::size_t y = 1; y + 1 < n; ++y) {
        const std::uint8_t* above = in + (y - 1) * inStep;
        const std::uint8_t* row = in + y * inStep;
        const std::uint8_t* below = in + (y + 1) * inStep;
        std::uint8_t* dst = out + y * outStep;
        Hls* kept = work != nullptr ? work + y * w : nullptr;
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = 3 * x;
            const int r = row[i];
            const int g = row[i + 1];
            const int b = row[i + 2];
            const int maxC = hls::maxOf(r, g, b);
            const int minC = hls::minOf(r, g, b);
            const int s = hls::saturation(maxC, minC);
            int blendS = 0;
            if (s > 0) {
                const int br =
                    static_cast<int>((32 * (above[i] + below[i]) + MUL_192[row[i]]) >> 8);
                const int bg = static_cast<int>((MUL_171[row[i + 1]] + MUL_85[above[i + 1]]) >> 8);
                const int bb = static_cast<int>((MUL_171[row[i + 2]] + MUL_85[below[i + 2]]) >> 8);
                blendS = hls::saturationOf(br, bg, bb);
            }
            const int l = (maxC + minC) >> 1;
            if (s > blendS) {
                const int h = hls::hue(r, g, b, maxC, minC);
                hls::toRgb(h, l, blendS, dst + i);
                if (kept != nullptr) {
                    kept[x] = {h, l, blendS};
                }
            } else {
                dst[i] = row[i];
                dst[i + 1] = row[i + 1];
                dst[i + 2] = row[i + 2];
                if (kept != nullptr) {
                    kept[x] = {s > 0 ? hls::hue(r, g, b, maxC, minC) : 0, l, s};
                }
            }
        }
    }
}

// Second pass over lines 1 to n - 2 of the first pass's result, in place, top to bottom.
void limitAgainstAverage(std::uint8_t* image, std::size_t w, std::size_t n, const Hls* work)
{
    const std::size_t step = w * 3;
    for (std::size_t y = 1; y + 1 < n; ++y) {
        const std::uint8_t* above = image + (y - 1) * step;
        std::uint8_t* row = image + y * step;
        const std::uint8_t* below = image + (y + 1) * step;
        const Hls* kept = work + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = 3 * x;
            const Hls& p = kept[x];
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
    const bool secondPass = geometry->wXResolution < kSecondPassBelowDpi && n >= 3;
    std::unique_ptr<Hls[]> work;
    if (secondPass) {
        work.reset(new (std::nothrow) Hls[w * n]);
        if (!work) {
            ImageEvtLog(face, 0x2D20, 2, static_cast<std::int32_t>(size),
                        {static_cast<std::int32_t>(w * n * sizeof(Hls)), 0, 0});
            return false;
        }
    }
    const std::uint8_t* in = image->get();
    if (n > 0) {
        std::memcpy(result.get(), in, w * 3);
        std::memcpy(result.get() + (n - 1) * w * 3, in + (n - 1) * inStep, w * 3);
    }
    limitAgainstNeighbours(in, inStep, result.get(), w, n, work.get());
    if (secondPass) {
        limitAgainstAverage(result.get(), w, n, work.get());
    }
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
