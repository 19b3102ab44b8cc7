// Free rotation kernel.
//
// Method
//   Every canvas pixel is mapped back into the page (inverse rotation about the drawing
//   centre) and sampled bilinearly; outside the page is white. The source position steps by
//   (cos, sin) along a row in 16.16 fixed point.
//
// Notes
//   (1) Each canvas row is split up front into the stretch whose four taps all lie inside
//       the page and the edges around it; only the edges test the page bounds.
//   (2) A window of the canvas starts its rows at the canvas's own first positions moved by
//       whole steps, so it holds the very pixels of the whole canvas.
//   (3) The canvas is drawn in strips, and the page lines the rows a few rows further down
//       will read are fetched ahead: a tilted walk over the page defeats the hardware's own
//       prefetching.
//   (4) Bands of canvas rows are drawn on several cores at once; no pixel depends on the
//       band it falls in.
#include "PageRotation.h"

#include "lvplat/Bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lv::core {

namespace {

// One bilinear sample of a pixel whose four taps all lie inside the page. Colour pixels
// blend two channels at once in each 32-bit word (bytes 0 and 2, then 1 and 3).
template <bool kColour>
inline void sampleInside(const std::uint8_t* pixels, std::size_t rowBytes, std::uint8_t* dst,
                         std::int64_t u, std::int64_t v)
{
    const std::int64_t x0 = u >> 16;
    const std::int64_t y0 = v >> 16;
    const std::uint32_t fx = static_cast<std::uint32_t>((u >> 8) & 0xFF);
    const std::uint32_t fy = static_cast<std::uint32_t>((v >> 8) & 0xFF);
    const std::uint32_t w01 = (fx * (256 - fy)) >> 8;
    const std::uint32_t w10 = ((256 - fx) * fy) >> 8;
    const std::uint32_t w11 = (fx * fy) >> 8;
    const std::uint32_t w00 = 256 - w01 - w10 - w11;
    const std::uint8_t* a = pixels + static_cast<std::size_t>(y0) * rowBytes;
    const std::uint8_t* b = a + rowBytes;
    if constexpr (kColour) {
        std::uint32_t p00, p01, p10, p11;
        std::memcpy(&p00, a + 4 * x0, 4);
        std::memcpy(&p01, a + 4 * x0 + 4, 4);
        std::memcpy(&p10, b + 4 * x0, 4);
        std::memcpy(&p11, b + 4 * x0 + 4, 4);
        constexpr std::uint32_t m = 0x00FF00FF;
        const std::uint32_t lo =
            ((p00 & m) * w00 + (p01 & m) * w01 + (p10 & m) * w10 + (p11 & m) * w11) >> 8;
        const std::uint32_t hi = ((p00 >> 8 & m) * w00 + (p01 >> 8 & m) * w01 +
                                  (p10 >> 8 & m) * w10 + (p11 >> 8 & m) * w11) >>
                                 8;
        const std::uint32_t out = (lo & m) | ((hi & m) << 8);
        std::memcpy(dst, &out, 4);
    } else {
        *dst = static_cast<std::uint8_t>(
            (a[x0] * w00 + a[x0 + 1] * w01 + b[x0] * w10 + b[x0 + 1] * w11) >> 8);
    }
}

// The same at the page's edge: taps outside the page count as white.
template <bool kColour>
void sampleEdge(const LVIMG& src, std::uint8_t* dst, std::int64_t u, std::int64_t v)
{
    const std::int64_t x0 = u >> 16;
    const std::int64_t y0 = v >> 16;
    const std::uint32_t fx = static_cast<std::uint32_t>((u >> 8) & 0xFF);
    const std::uint32_t fy = static_cast<std::uint32_t>((v >> 8) & 0xFF);
    if (x0 + 1 < 0 || y0 + 1 < 0 || x0 >= src.width || y0 >= src.height) {
        std::memset(dst, 255, kColour ? 4 : 1);  // wholly outside the page: white
        if (kColour) {
            dst[0] = 0;
        }
        return;
    }
    auto tap = [&](std::int64_t x, std::int64_t y, int ch) -> std::uint32_t {
        if (x < 0 || y < 0 || x >= src.width || y >= src.height) {
            return 255;
        }
        const std::uint8_t* p = src.data + y * src.rowBytes;
        return kColour ? p[4 * x + ch] : p[x];
    };
    for (int ch = kColour ? 1 : 0; ch <= (kColour ? 3 : 0); ++ch) {
        const std::uint32_t top = tap(x0, y0, ch) * (256 - fx) + tap(x0 + 1, y0, ch) * fx;
        const std::uint32_t bottom =
            tap(x0, y0 + 1, ch) * (256 - fx) + tap(x0 + 1, y0 + 1, ch) * fx;
        dst[kColour ? ch : 0] = static_cast<std::uint8_t>((top * (256 - fy) + bottom * fy) >> 16);
    }
    if (kColour) {
        dst[0] = 0;
    }
}

#if defined(__SSE2__)
// One colour pixel of four blended with SSE2: the top pair and the bottom pair of taps are
// interleaved channel by channel, so that one multiply-add per pair weighs both taps of all
// four channels. `weightsTop` and `weightsBottom` hold (w00, w01) and (w10, w11) of the
// four pixels, one pair per 32-bit lane; kLane picks this pixel's pair.
template <int kLane>
inline __m128i blendColourPixel(const std::uint8_t* a, std::size_t rowBytes, __m128i weightsTop,
                                __m128i weightsBottom)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i top =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
    const __m128i bottom =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + rowBytes)), zero);
    // (left, right) tap pairs per channel
    const __m128i topPairs = _mm_unpacklo_epi16(top, _mm_srli_si128(top, 8));
    const __m128i bottomPairs = _mm_unpacklo_epi16(bottom, _mm_srli_si128(bottom, 8));
    constexpr int kPick = kLane * 0x55;
    const __m128i sum =
        _mm_add_epi32(_mm_madd_epi16(topPairs, _mm_shuffle_epi32(weightsTop, kPick)),
                      _mm_madd_epi16(bottomPairs, _mm_shuffle_epi32(weightsBottom, kPick)));
    return _mm_srli_epi32(sum, 8);
}

// The inside stretch of a colour row, four pixels at a time; the same arithmetic as
// sampleInside<true>.
inline void blendColourRun(const std::uint8_t* pixels, std::size_t rowBytes, std::uint8_t* out,
                           std::int64_t u, std::int64_t v, std::int64_t du, std::int64_t dv,
                           std::int32_t count)
{
    // inside the page the positions are non-negative and below 2^31: 32-bit lanes hold them
    const __m128i frac = _mm_set1_epi32(0xFF);
    const __m128i k256 = _mm_set1_epi16(256);
    const __m128i stepU = _mm_set1_epi32(static_cast<std::int32_t>(4 * du));
    const __m128i stepV = _mm_set1_epi32(static_cast<std::int32_t>(4 * dv));
    __m128i lanesU = _mm_setr_epi32(static_cast<std::int32_t>(u), static_cast<std::int32_t>(u + du),
                                    static_cast<std::int32_t>(u + 2 * du),
                                    static_cast<std::int32_t>(u + 3 * du));
    __m128i lanesV = _mm_setr_epi32(static_cast<std::int32_t>(v), static_cast<std::int32_t>(v + dv),
                                    static_cast<std::int32_t>(v + 2 * dv),
                                    static_cast<std::int32_t>(v + 3 * dv));
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i fx32 = _mm_and_si128(_mm_srli_epi32(lanesU, 8), frac);
        const __m128i fy32 = _mm_and_si128(_mm_srli_epi32(lanesV, 8), frac);
        const __m128i fx = _mm_packs_epi32(fx32, fx32);
        const __m128i fy = _mm_packs_epi32(fy32, fy32);
        // every product stays below 2^16, so 16-bit lanes keep them whole
        const __m128i w01 = _mm_srli_epi16(_mm_mullo_epi16(fx, _mm_sub_epi16(k256, fy)), 8);
        const __m128i w10 = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(k256, fx), fy), 8);
        const __m128i w11 = _mm_srli_epi16(_mm_mullo_epi16(fx, fy), 8);
        const __m128i w00 = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(k256, w01), w10), w11);
        const __m128i weightsTop = _mm_unpacklo_epi16(w00, w01);
        const __m128i weightsBottom = _mm_unpacklo_epi16(w10, w11);
        const std::uint8_t* tap[4];
        for (int k = 0; k < 4; ++k) {
            const std::int64_t uk = u + k * du;
            const std::int64_t vk = v + k * dv;
            tap[k] = pixels + static_cast<std::size_t>(vk >> 16) * rowBytes +
                     4 * static_cast<std::size_t>(uk >> 16);
        }
        const __m128i p0 = blendColourPixel<0>(tap[0], rowBytes, weightsTop, weightsBottom);
        const __m128i p1 = blendColourPixel<1>(tap[1], rowBytes, weightsTop, weightsBottom);
        const __m128i p2 = blendColourPixel<2>(tap[2], rowBytes, weightsTop, weightsBottom);
        const __m128i p3 = blendColourPixel<3>(tap[3], rowBytes, weightsTop, weightsBottom);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3)));
        u += 4 * du;
        v += 4 * dv;
        lanesU = _mm_add_epi32(lanesU, stepU);
        lanesV = _mm_add_epi32(lanesV, stepV);
    }
    for (; i < count; ++i, u += du, v += dv) {
        sampleInside<true>(pixels, rowBytes, out + 4 * i, u, v);
    }
}
#endif

struct RowSpan
{
    std::int64_t u0, v0;
    std::int32_t first, last;  // the stretch whose taps all lie inside the page
};

// Asks for the page lines that the stretch [begin, end) of a canvas row will read.
template <bool kColour>
inline void fetchAhead(const std::uint8_t* pixels, std::size_t rowBytes, const RowSpan& r,
                       std::int32_t begin, std::int32_t end, std::int64_t du, std::int64_t dv)
{
    constexpr std::int32_t kStep = kColour ? 8 : 32;  // half a cache line of page pixels
    for (std::int32_t px = begin; px < end; px += kStep) {
        const std::int64_t x0 = (r.u0 + px * du) >> 16;
        const std::int64_t y0 = (r.v0 + px * dv) >> 16;
        const std::uint8_t* a =
            pixels + static_cast<std::size_t>(y0) * rowBytes + (kColour ? 4 : 1) * x0;
        __builtin_prefetch(a);
        __builtin_prefetch(a + rowBytes);
    }
}

template <bool kColour>
void rotateRows(const LVIMG& src, LVIMG& dst, double angle, double cx, double cy, double ix,
                double iy, const CanvasWindow& window)
{
    constexpr int kPixel = kColour ? 4 : 1;
    const float radians = static_cast<float>(angle / 180.0 * 3.14159265358979323846);
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double one = 65536.0;
    const std::int64_t du = std::llround(c * one);
    const std::int64_t dv = std::llround(s * one);
    const std::int32_t w = src.width;
    const std::int32_t h = src.height;
    auto inside = [&](std::int64_t u, std::int64_t v) {
        const std::int64_t x0 = u >> 16;
        const std::int64_t y0 = v >> 16;
        return x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h;
    };
    std::vector<RowSpan> rows(static_cast<std::size_t>(dst.height));
    // locals, so that the stores into the canvas cannot make the compiler reload them
    const std::uint8_t* const pixels = src.data;
    const auto rowBytes = static_cast<std::size_t>(src.rowBytes);
    // Every canvas pixel depends on its own position only, so bands of canvas rows are drawn
    // side by side, each on a core of its own.
    lv::plat::inBands(
        dst.height, lv::plat::pageBands(), [&](std::int32_t top, std::int32_t bottom) {
            for (std::int32_t py = top; py < bottom; ++py) {
                const double dx = 0.5 - cx;
                const double dy = (py + window.y0) + 0.5 - (window.canvasHeight - cy);
                // sample position of the canvas row's first pixel, pixel-centre based, then of the
                // window's first
                RowSpan& r = rows[static_cast<std::size_t>(py)];
                r.u0 = std::llround((dx * c - dy * s + ix - 0.5) * one) + window.x0 * du;
                r.v0 = std::llround((dx * s + dy * c + (h - iy) - 0.5) * one) + window.x0 * dv;
                // a row crosses the page in one stretch: find it from both ends
                r.first = 0;
                while (r.first < dst.width && !inside(r.u0 + r.first * du, r.v0 + r.first * dv)) {
                    ++r.first;
                }
                r.last = dst.width;
                while (r.last > r.first &&
                       !inside(r.u0 + (r.last - 1) * du, r.v0 + (r.last - 1) * dv)) {
                    --r.last;
                }
                std::uint8_t* row = dst.data + static_cast<std::size_t>(py) * dst.rowBytes;
                for (std::int32_t px = 0; px < r.first; ++px) {
                    sampleEdge<kColour>(src, row + px * kPixel, r.u0 + px * du, r.v0 + px * dv);
                }
                for (std::int32_t px = r.last; px < dst.width; ++px) {
                    sampleEdge<kColour>(src, row + px * kPixel, r.u0 + px * du, r.v0 + px * dv);
                }
            }
            // Strips of the canvas keep the page rows one strip reads few, so they stay in the
            // caches and the address translation buffers from one canvas row to the next.
            constexpr std::int32_t kStrip = 256;
            constexpr std::int32_t kAhead = 8;  // canvas rows fetched ahead
            for (std::int32_t sx = 0; sx < dst.width; sx += kStrip) {
                for (std::int32_t py = top; py < bottom; ++py) {
                    if (py + kAhead < bottom) {
                        const RowSpan& f = rows[static_cast<std::size_t>(py + kAhead)];
                        fetchAhead<kColour>(pixels, rowBytes, f, std::max(sx, f.first),
                                            std::min(sx + kStrip, f.last), du, dv);
                    }
                    const RowSpan& r = rows[static_cast<std::size_t>(py)];
                    const std::int32_t begin = std::max(sx, r.first);
                    const std::int32_t end = std::min(sx + kStrip, r.last);
                    std::uint8_t* out = dst.data + static_cast<std::size_t>(py) * dst.rowBytes;
                    std::int64_t u = r.u0 + begin * du;
                    std::int64_t v = r.v0 + begin * dv;
#if defined(__SSE2__)
                    if constexpr (kColour) {
                        if (end > begin) {
                            blendColourRun(pixels, rowBytes, out + begin * kPixel, u, v, du, dv,
                                           end - begin);
                        }
                        continue;
                    }
#endif
                    for (std::int32_t px = begin; px < end; ++px, u += du, v += dv) {
                        sampleInside<kColour>(pixels, rowBytes, out + px * kPixel, u, v);
                    }
                }
            }
        });
}

}  // namespace

void rotateOnto(const LVIMG& src, LVIMG& dst, double angle, double cx, double cy, double ix,
                double iy)
{
    rotateOnto(src, dst, angle, cx, cy, ix, iy, CanvasWindow{0, 0, dst.height});
}

void rotateOnto(const LVIMG& src, LVIMG& dst, double angle, double cx, double cy, double ix,
                double iy, const CanvasWindow& window)
{
    if (src.depth == 32) {
        rotateRows<true>(src, dst, angle, cx, cy, ix, iy, window);
    } else {
        rotateRows<false>(src, dst, angle, cx, cy, ix, iy, window);
    }
}

}  // namespace lv::core
