// Affine turn of an 8-bit plane of one, three or four channels.
//
// Contents
//   rotate()         entry point: checks, then one pass over the target rows
//   span()           the columns of a target row whose source position lies in a range
//   sampleRun()      bilinear or nearest samples of positions whose taps lie in the source
//   blendEdge()      one border position blended with the target's own value
//
// Method
//   Each target row maps back into the source along a straight line that steps by
//   (cos a, sin a) per column. Positions are carried in 40.24 fixed point and computed as
//   start + i * step, so no error builds up along a row. The columns whose position lies
//   inside the source are found in closed form for every row; only they are sampled, with
//   no bounds test in the inner loop.
//
// Notes
//   (1) A position on the last column or row has a zero weight for the tap beyond it; that
//       tap is read from the last column or row itself, never past the plane.
//   (2) Quarter and half turns come out exact: cos and sin of those angles round to 0 and
//       +-1 in fixed point, so every position is a whole pixel with the full weight.
//   (3) Weights have 8 bits; four of them always sum to 256, so flat areas keep their value.
//   (4) Bilinear runs of four-channel pixels are also built for processors with 256-bit
//       vectors (AVX2), eight pixels at a time with the same sums, so the same bytes; and,
//       for walks near the rows, for processors with 512-bit ones (AVX-512BW), sixteen at a
//       time.
//   (5) Bands of target rows are drawn on several cores at once; no pixel depends on the
//       band it falls in.
//   (6) A target that is a part of the canvas (an origin other than (0, 0)) starts each row
//       at the canvas row's own first position moved by whole steps, exactly the position
//       the canvas's pixel there has: the part holds the canvas's very bytes.
//   (7) Along a row the walk moves by cos a <= 1 column and |sin a| lines per pixel: within
//       7 degrees or so of the rows, eight pixels' taps lie in nine consecutive columns of at
//       most three lines, so they are read as they stand and moved into their lanes instead
//       of being gathered one by one. The taps and weights are the same.
//   (8) A turn of a few degrees onto the plane itself reads, for each target row, only the
//       source lines within a few lines of its own: the rows are drawn into a ring of lines
//       and copied over their own line once no later row reads it, so no second page is
//       made. The rows next to a band's ends, which the neighbouring band reads, are kept
//       aside until every band is drawn (only their columns the neighbour may read). Each row is
//       drawn from the same source lines with the same code as onto a canvas of its own, so the
//       bytes are the same. On one side of the centre a row reads only lines below its own, and no
//       later row reads its own line there: those columns are drawn straight into the line (or,
//       where the drawn rows are handed over whole, copied there at once), so that only the rest
//       goes through the ring.
#include "lvipp/RotateKernel.h"

#include "lvplat/Bands.h"
#include "lvplat/Vectors.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LV_IPP_HAVE_WIDE 1
#else
#define LV_IPP_HAVE_WIDE 0
#endif

namespace lv::ipp {

namespace {

std::atomic<bool> g_plainForTesting{false};
std::atomic<bool> g_no512ForTesting{false};

bool useWideRuns()
{
#if LV_IPP_HAVE_WIDE
    return lv::plat::processorHas(lv::plat::CpuFeature::Avx2) &&
           !g_plainForTesting.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

bool useWidestRuns()
{
#if LV_IPP_HAVE_WIDE
    return lv::plat::processorHas(lv::plat::CpuFeature::Avx512Bw) && useWideRuns() &&
           !g_no512ForTesting.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

constexpr int kFrac = 24;
constexpr std::int64_t kOne = std::int64_t{1} << kFrac;
constexpr std::int64_t kHalf = kOne / 2;
constexpr double kPi = 3.14159265358979323846;
constexpr int kStsBadPlacement = -11;
constexpr double kMaxShift = 1 << 20;  // far beyond any page; keeps positions in 64 bits

std::int64_t fixed(double v) { return std::llround(v * static_cast<double>(kOne)); }

std::int64_t floorDiv(std::int64_t a, std::int64_t b)  // b > 0
{
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0) {
        --q;
    }
    return q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

struct Span
{
    int begin = 0;
    int end = 0;
    bool empty() const { return begin >= end; }
};

// Columns i in [0, n) with lo <= p0 + i * d <= hi.
Span span(std::int64_t p0, std::int64_t d, std::int64_t lo, std::int64_t hi, int n)
{
    std::int64_t a = 0;
    std::int64_t b = n;
    if (d == 0) {
        if (p0 < lo || p0 > hi) {
            return {};
        }
    } else if (d > 0) {
        a = ceilDiv(lo - p0, d);
        b = floorDiv(hi - p0, d) + 1;
    } else {
        a = ceilDiv(p0 - hi, -d);
        b = floorDiv(p0 - lo, -d) + 1;
    }
    a = std::clamp<std::int64_t>(a, 0, n);
    b = std::clamp<std::int64_t>(b, a, n);
    return {static_cast<int>(a), static_cast<int>(b)};
}

Span intersect(Span a, Span b)
{
    const int begin = std::max(a.begin, b.begin);
    return {begin, std::max(begin, std::min(a.end, b.end))};
}

struct Weights
{
    std::uint32_t w00, w01, w10, w11;
};

inline Weights weightsOf(std::int64_t x, std::int64_t y)
{
    const auto fx = static_cast<std::uint32_t>(x >> (kFrac - 8)) & 0xFF;
    const auto fy = static_cast<std::uint32_t>(y >> (kFrac - 8)) & 0xFF;
    const std::uint32_t w01 = (fx * (256 - fy)) >> 8;
    const std::uint32_t w10 = ((256 - fx) * fy) >> 8;
    const std::uint32_t w11 = (fx * fy) >> 8;
    return {256 - w01 - w10 - w11, w01, w10, w11};
}

// A hint only: the address may lie outside the plane, it is never read.
inline void prefetch(const std::uint8_t* p, std::ptrdiff_t ahead)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) +
                                                     static_cast<std::uintptr_t>(ahead)));
}

#if LV_IPP_HAVE_WIDE
#define LV_IPP_WIDE __attribute__((target("avx2")))

// q00 w00 + q01 w01 + q10 w10 + q11 w11 in every 16-bit lane.
LV_IPP_WIDE inline __m256i blend16(__m256i q00, __m256i q01, __m256i q10, __m256i q11, __m256i k00,
                                   __m256i k01, __m256i k10, __m256i k11)
{
    __m256i sum = _mm256_mullo_epi16(q00, k00);
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(q01, k01));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(q10, k10));
    return _mm256_add_epi16(sum, _mm256_mullo_epi16(q11, k11));
}

// The fraction byte (the low byte of each 32-bit lane) in both 16-bit halves of the lane.
LV_IPP_WIDE inline __m256i fractionInBothHalves(__m256i v)
{
    const __m256i low = _mm256_setr_epi32(
        static_cast<int>(0x80008000u), static_cast<int>(0x80048004u), static_cast<int>(0x80088008u),
        static_cast<int>(0x800C800Cu), static_cast<int>(0x80008000u), static_cast<int>(0x80048004u),
        static_cast<int>(0x80088008u), static_cast<int>(0x800C800Cu));
    return _mm256_shuffle_epi8(v, low);
}

// The four taps of eight pixels and their weights, blended into eight pixels (note 3): each
// channel's four products summed in a 16-bit lane (at most 255 x 256). vx and vy hold each
// pixel's position in 1/256 pixel, the fraction in the low byte; the weights are worked out
// in both 16-bit halves of each lane at once (every product fits 16 bits).
LV_IPP_WIDE inline __m256i blendPixels(__m256i p00, __m256i p01, __m256i p10, __m256i p11,
                                       __m256i vx, __m256i vy)
{
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i fx = fractionInBothHalves(vx);
    const __m256i fy = fractionInBothHalves(vy);
    const __m256i k01 = _mm256_srli_epi16(_mm256_mullo_epi16(fx, _mm256_sub_epi16(full, fy)), 8);
    const __m256i k10 = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(full, fx), fy), 8);
    const __m256i k11 = _mm256_srli_epi16(_mm256_mullo_epi16(fx, fy), 8);
    const __m256i k00 = _mm256_sub_epi16(_mm256_sub_epi16(_mm256_sub_epi16(full, k01), k10), k11);
    const __m256i even = blend16(_mm256_and_si256(p00, evenBytes), _mm256_and_si256(p01, evenBytes),
                                 _mm256_and_si256(p10, evenBytes), _mm256_and_si256(p11, evenBytes),
                                 k00, k01, k10, k11);
    const __m256i odd =
        blend16(_mm256_srli_epi16(p00, 8), _mm256_srli_epi16(p01, 8), _mm256_srli_epi16(p10, 8),
                _mm256_srli_epi16(p11, 8), k00, k01, k10, k11);
    // each sum's high byte: the even channels' moved down, the odd ones' already in place
    return _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_andnot_si256(evenBytes, odd));
}

// The low 32 bits of (p + steps[i]) >> 16 for the eight lanes, worked out in 32 bits: p's whole
// part in 1/256 pixel plus that of its low 16 bits and the step (below 2^27 in size).
LV_IPP_WIDE inline __m256i wholeAndEighths8(std::int64_t p, __m256i steps)
{
    const __m256i low = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(p & 0xFFFF)), steps);
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(p >> 16)),
                            _mm256_srai_epi32(low, 16));
}

// Eight pixels of a line of the source from column `column` on.
LV_IPP_WIDE inline __m256i eightFrom(const std::uint8_t* line, std::int64_t column)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + column * 4));
}

// The bilinear run of four-channel pixels, eight at a time (note 4): the same taps and weights
// as the plain loop below. Returns the pixels drawn, a multiple of eight; the caller draws the
// rest. A walk within 7 degrees or so of the rows (note 7) reads eight pixels whose taps lie on
// at most three source lines from those lines as they stand and moves each tap into its lane;
// other eights gather their taps one by one.
LV_IPP_WIDE int sampleRun4Wide(const SourcePlane& s, std::uint8_t* out, std::int64_t x,
                               std::int64_t y, std::int64_t dx, std::int64_t dy, int count,
                               std::ptrdiff_t ahead)
{
    const auto* base = reinterpret_cast<const int*>(s.pixels);
    const __m256i lastX = _mm256_set1_epi32(s.width - 1);
    const __m256i lastY = _mm256_set1_epi32(s.height - 1);
    const __m256i rowBytes = _mm256_set1_epi32(s.rowBytes);
    const __m256i four = _mm256_set1_epi32(4);
    // i d for the eight pixels: below 2^27 in size, as |dx|, |dy| <= 1 pixel
    const __m256i eight = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stepsX = _mm256_mullo_epi32(eight, _mm256_set1_epi32(static_cast<int>(dx)));
    const __m256i stepsY = _mm256_mullo_epi32(eight, _mm256_set1_epi32(static_cast<int>(dy)));
    // along the rows: eight pixels span at most eight columns and two lines (note 7)
    const bool alongRows = dx > 0 && dx <= kOne && 8 * dy < kOne && -8 * dy < kOne;
    const std::int64_t lastColumn = s.width - 1;
    const std::int64_t lastLine = s.height - 1;
    const std::size_t lineBytes = static_cast<std::size_t>(s.rowBytes);
    int done = 0;
    for (; done + 8 <= count; done += 8, out += 32, x += 8 * dx, y += 8 * dy) {
        // whole pixels and 8 fraction bits: x >> 16 fits 32 bits inside any plane
        const __m256i vx = wholeAndEighths8(x, stepsX);
        const __m256i vy = wholeAndEighths8(y, stepsY);
        const __m256i x0 = _mm256_srai_epi32(vx, 8);
        const __m256i y0 = _mm256_srai_epi32(vy, 8);
        const std::int64_t column = x >> kFrac;
        const std::int64_t line = y >> kFrac;
        const std::int64_t lastLineOfEight = (y + 7 * dy) >> kFrac;
        __m256i p00, p01, p10, p11;
        // every tap, and the ninth column read, lies on the plane, none on its last line
        if (alongRows && column + 8 <= lastColumn && line < lastLine &&
            lastLineOfEight < lastLine && lastLineOfEight >= 0) {
            const __m256i lane = _mm256_sub_epi32(x0, _mm256_set1_epi32(static_cast<int>(column)));
            const std::uint8_t* top = s.pixels + static_cast<std::size_t>(line) * lineBytes;
            const std::uint8_t* bottom = top + lineBytes;
            p00 = _mm256_permutevar8x32_epi32(eightFrom(top, column), lane);
            p01 = _mm256_permutevar8x32_epi32(eightFrom(top, column + 1), lane);
            p10 = _mm256_permutevar8x32_epi32(eightFrom(bottom, column), lane);
            p11 = _mm256_permutevar8x32_epi32(eightFrom(bottom, column + 1), lane);
            if (lastLineOfEight != line) {
                // the later pixels lie one line down (or up): their taps from the next pair
                const __m256i moved =
                    _mm256_cmpeq_epi32(y0, _mm256_set1_epi32(static_cast<int>(lastLineOfEight)));
                const bool down = lastLineOfEight > line;
                const std::uint8_t* other = down ? bottom + lineBytes : top - lineBytes;
                const __m256i o0 = _mm256_permutevar8x32_epi32(eightFrom(other, column), lane);
                const __m256i o1 = _mm256_permutevar8x32_epi32(eightFrom(other, column + 1), lane);
                if (down) {
                    p00 = _mm256_blendv_epi8(p00, p10, moved);
                    p01 = _mm256_blendv_epi8(p01, p11, moved);
                    p10 = _mm256_blendv_epi8(p10, o0, moved);
                    p11 = _mm256_blendv_epi8(p11, o1, moved);
                } else {
                    p10 = _mm256_blendv_epi8(p10, p00, moved);
                    p11 = _mm256_blendv_epi8(p11, p01, moved);
                    p00 = _mm256_blendv_epi8(p00, o0, moved);
                    p01 = _mm256_blendv_epi8(p01, o1, moved);
                }
            }
            prefetch(top, ahead + column * 4);
            prefetch(bottom, ahead + column * 4);
        } else {
            const __m256i a =
                _mm256_add_epi32(_mm256_mullo_epi32(y0, rowBytes), _mm256_slli_epi32(x0, 2));
            // the taps beyond the last row or column are read from it (note 1)
            const __m256i down = _mm256_and_si256(_mm256_cmpgt_epi32(lastY, y0), rowBytes);
            const __m256i right = _mm256_and_si256(_mm256_cmpgt_epi32(lastX, x0), four);
            const __m256i b = _mm256_add_epi32(a, down);
            p00 = _mm256_i32gather_epi32(base, a, 1);
            p01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(a, right), 1);
            p10 = _mm256_i32gather_epi32(base, b, 1);
            p11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(b, right), 1);
            prefetch(s.pixels + _mm256_extract_epi32(a, 0), ahead);
            prefetch(s.pixels + _mm256_extract_epi32(b, 0), ahead);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            blendPixels(p00, p01, p10, p11, vx, vy));
    }
    return done;
}

#define LV_IPP_WIDEST __attribute__((target("avx512f,avx512bw")))

// The 512-bit forms below use the zero-masked shifts, permutes and narrowings with every lane
// kept: the plain ones start from an undefined register, which this compiler takes for an
// uninitialised value.
constexpr __mmask16 kAll16 = 0xFFFF;
constexpr __mmask32 kAll32 = 0xFFFFFFFF;
constexpr __mmask64 kAll64 = ~0ull;

LV_IPP_WIDEST inline __m512i blend16x512(__m512i q00, __m512i q01, __m512i q10, __m512i q11,
                                         __m512i k00, __m512i k01, __m512i k10, __m512i k11)
{
    __m512i sum = _mm512_mullo_epi16(q00, k00);
    sum = _mm512_add_epi16(sum, _mm512_mullo_epi16(q01, k01));
    sum = _mm512_add_epi16(sum, _mm512_mullo_epi16(q10, k10));
    return _mm512_add_epi16(sum, _mm512_mullo_epi16(q11, k11));
}

// The fraction byte (the low byte of each 32-bit lane) in both 16-bit halves of the lane.
LV_IPP_WIDEST inline __m512i fractionInBothHalves512(__m512i v)
{
    const __m512i low =
        _mm512_set4_epi32(static_cast<int>(0x800C800Cu), static_cast<int>(0x80088008u),
                          static_cast<int>(0x80048004u), static_cast<int>(0x80008000u));
    return _mm512_maskz_shuffle_epi8(kAll64, v, low);
}

// blendPixels for sixteen pixels: the same weights and sums. vx and vy hold each pixel's
// position in 1/256 pixel, the fraction in the low byte; the weights are worked out in both
// 16-bit halves of each lane at once (every product fits 16 bits: at most 255 x 256).
LV_IPP_WIDEST inline __m512i blendPixels512(__m512i p00, __m512i p01, __m512i p10, __m512i p11,
                                            __m512i vx, __m512i vy)
{
    const __m512i full = _mm512_set1_epi16(256);
    const __m512i evenBytes = _mm512_set1_epi32(0x00FF00FF);
    const __m512i fx = fractionInBothHalves512(vx);
    const __m512i fy = fractionInBothHalves512(vy);
    const __m512i k01 =
        _mm512_maskz_srli_epi16(kAll32, _mm512_mullo_epi16(fx, _mm512_sub_epi16(full, fy)), 8);
    const __m512i k10 =
        _mm512_maskz_srli_epi16(kAll32, _mm512_mullo_epi16(_mm512_sub_epi16(full, fx), fy), 8);
    const __m512i k11 = _mm512_maskz_srli_epi16(kAll32, _mm512_mullo_epi16(fx, fy), 8);
    const __m512i k00 = _mm512_sub_epi16(_mm512_sub_epi16(_mm512_sub_epi16(full, k01), k10), k11);
    const __m512i even = blend16x512(
        _mm512_and_si512(p00, evenBytes), _mm512_and_si512(p01, evenBytes),
        _mm512_and_si512(p10, evenBytes), _mm512_and_si512(p11, evenBytes), k00, k01, k10, k11);
    const __m512i odd = blend16x512(_mm512_maskz_srli_epi16(kAll32, p00, 8),
                                    _mm512_maskz_srli_epi16(kAll32, p01, 8),
                                    _mm512_maskz_srli_epi16(kAll32, p10, 8),
                                    _mm512_maskz_srli_epi16(kAll32, p11, 8), k00, k01, k10, k11);
    // each sum's high byte: the even channels' moved down, the odd ones' already in place
    return _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, _mm512_maskz_srli_epi16(kAll32, even, 8),
                                  odd);
}

// Sixteen pixels of a line of the source from column `column` on, moved into their lanes.
LV_IPP_WIDEST inline __m512i sixteenFrom(const std::uint8_t* line, std::int64_t column,
                                         __m512i lane)
{
    return _mm512_maskz_permutexvar_epi32(kAll16, lane, _mm512_loadu_si512(line + column * 4));
}

// The low 32 bits of (p + steps[i]) >> 16 for the sixteen lanes, worked out in 32 bits: p's
// whole part in 1/256 pixel plus that of its low 16 bits and the step (which fits 32 bits).
LV_IPP_WIDEST inline __m512i wholeAndEighths(std::int64_t p, __m512i steps)
{
    const __m512i low = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(p & 0xFFFF)), steps);
    return _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(p >> 16)),
                            _mm512_maskz_srai_epi32(kAll16, low, 16));
}

// The bilinear run of four-channel pixels sixteen at a time, for walks within 3.5 degrees or
// so of the rows (16 |dy| < 1 line, dx in (0, 1] column): sixteen pixels' taps lie in
// seventeen consecutive columns of at most three lines, read as they stand and moved into
// their lanes as in sampleRun4Wide; near the plane's edges the taps are gathered. The same
// taps and weights; returns the pixels drawn, a multiple of sixteen.
LV_IPP_WIDEST int sampleRun4Widest(const SourcePlane& s, std::uint8_t* out, std::int64_t x,
                                   std::int64_t y, std::int64_t dx, std::int64_t dy, int count,
                                   std::ptrdiff_t ahead)
{
    const auto* base = reinterpret_cast<const int*>(s.pixels);
    const __m512i lastX = _mm512_set1_epi32(s.width - 1);
    const __m512i lastY = _mm512_set1_epi32(s.height - 1);
    const __m512i rowBytes = _mm512_set1_epi32(s.rowBytes);
    const __m512i four = _mm512_set1_epi32(4);
    // i d for the sixteen pixels: below 2^28 in size, as 0 < dx <= 1 and 16 |dy| < 1 pixel
    const __m512i sixteen = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i stepsX = _mm512_mullo_epi32(sixteen, _mm512_set1_epi32(static_cast<int>(dx)));
    const __m512i stepsY = _mm512_mullo_epi32(sixteen, _mm512_set1_epi32(static_cast<int>(dy)));
    const std::int64_t lastColumn = s.width - 1;
    const std::int64_t lastLine = s.height - 1;
    const std::size_t lineBytes = static_cast<std::size_t>(s.rowBytes);
    int done = 0;
    for (; done + 16 <= count; done += 16, out += 64, x += 16 * dx, y += 16 * dy) {
        const __m512i vx = wholeAndEighths(x, stepsX);
        const __m512i vy = wholeAndEighths(y, stepsY);
        const __m512i x0 = _mm512_maskz_srai_epi32(kAll16, vx, 8);
        const __m512i y0 = _mm512_maskz_srai_epi32(kAll16, vy, 8);
        const std::int64_t column = x >> kFrac;
        const std::int64_t line = y >> kFrac;
        const std::int64_t lastLineOfSixteen = (y + 15 * dy) >> kFrac;
        __m512i p00, p01, p10, p11;
        // every tap, and the seventeenth column read, lies on the plane, none on its last line
        if (column + 16 <= lastColumn && line < lastLine && lastLineOfSixteen < lastLine &&
            lastLineOfSixteen >= 0) {
            const __m512i lane = _mm512_sub_epi32(x0, _mm512_set1_epi32(static_cast<int>(column)));
            const std::uint8_t* top = s.pixels + static_cast<std::size_t>(line) * lineBytes;
            const std::uint8_t* bottom = top + lineBytes;
            p00 = sixteenFrom(top, column, lane);
            p01 = sixteenFrom(top, column + 1, lane);
            p10 = sixteenFrom(bottom, column, lane);
            p11 = sixteenFrom(bottom, column + 1, lane);
            if (lastLineOfSixteen != line) {
                // the later pixels lie one line down (or up): their taps from the next pair
                const __mmask16 moved = _mm512_cmpeq_epi32_mask(
                    y0, _mm512_set1_epi32(static_cast<int>(lastLineOfSixteen)));
                const bool down = lastLineOfSixteen > line;
                const std::uint8_t* other = down ? bottom + lineBytes : top - lineBytes;
                const __m512i o0 = sixteenFrom(other, column, lane);
                const __m512i o1 = sixteenFrom(other, column + 1, lane);
                if (down) {
                    p00 = _mm512_mask_blend_epi32(moved, p00, p10);
                    p01 = _mm512_mask_blend_epi32(moved, p01, p11);
                    p10 = _mm512_mask_blend_epi32(moved, p10, o0);
                    p11 = _mm512_mask_blend_epi32(moved, p11, o1);
                } else {
                    p10 = _mm512_mask_blend_epi32(moved, p10, p00);
                    p11 = _mm512_mask_blend_epi32(moved, p11, p01);
                    p00 = _mm512_mask_blend_epi32(moved, p00, o0);
                    p01 = _mm512_mask_blend_epi32(moved, p01, o1);
                }
            }
            prefetch(top, ahead + column * 4);
            prefetch(bottom, ahead + column * 4);
        } else {
            const __m512i a = _mm512_add_epi32(_mm512_mullo_epi32(y0, rowBytes),
                                               _mm512_maskz_slli_epi32(kAll16, x0, 2));
            // the taps beyond the last row or column are read from it (note 1)
            const __m512i down =
                _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(lastY, y0), rowBytes);
            const __m512i right = _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(lastX, x0), four);
            const __m512i b = _mm512_add_epi32(a, down);
            const __m512i none = _mm512_setzero_si512();
            p00 = _mm512_mask_i32gather_epi32(none, kAll16, a, base, 1);
            p01 = _mm512_mask_i32gather_epi32(none, kAll16, _mm512_add_epi32(a, right), base, 1);
            p10 = _mm512_mask_i32gather_epi32(none, kAll16, b, base, 1);
            p11 = _mm512_mask_i32gather_epi32(none, kAll16, _mm512_add_epi32(b, right), base, 1);
            // the first pixel's taps, worked out plainly (a hint only)
            const std::uint8_t* first =
                s.pixels + line * static_cast<std::int64_t>(lineBytes) + column * 4;
            prefetch(first, ahead);
            prefetch(first + lineBytes, ahead);
        }
        _mm512_storeu_si512(out, blendPixels512(p00, p01, p10, p11, vx, vy));
    }
    return done;
}
#endif

// Positions start at (x, y) and step by (dx, dy); every tap lies inside the source. `ahead`
// is the distance in bytes to the pixels a few target rows further down will read.
template <int kChannels>
void sampleRun(const SourcePlane& s, std::uint8_t* out, std::int64_t x, std::int64_t y,
               std::int64_t dx, std::int64_t dy, int count, bool linear, std::ptrdiff_t ahead)
{
    const std::size_t rowBytes = static_cast<std::size_t>(s.rowBytes);
    if (!linear) {
        for (int i = 0; i < count; ++i, x += dx, y += dy, out += kChannels) {
            const std::size_t px = static_cast<std::size_t>((x + kHalf) >> kFrac);
            const std::size_t py = static_cast<std::size_t>((y + kHalf) >> kFrac);
            std::memcpy(out, s.pixels + py * rowBytes + px * kChannels, kChannels);
        }
        return;
    }
    int i = 0;
#if LV_IPP_HAVE_WIDE
    // the wide run addresses the source with 32-bit offsets
    if (kChannels == 4 && count >= 8 &&
        static_cast<std::int64_t>(s.rowBytes) * s.height <= INT_MAX && useWideRuns()) {
        // sixteen at a time along the rows where the processor has 512-bit vectors, the
        // rest (and steeper walks) eight at a time
        if (count >= 16 && dx > 0 && dx <= kOne && 16 * dy < kOne && -16 * dy < kOne &&
            useWidestRuns()) {
            i = sampleRun4Widest(s, out, x, y, dx, dy, count, ahead);
            x += i * dx;
            y += i * dy;
            out += static_cast<std::ptrdiff_t>(i) * kChannels;
        }
        const int eights = sampleRun4Wide(s, out, x, y, dx, dy, count - i, ahead);
        i += eights;
        x += eights * dx;
        y += eights * dy;
        out += static_cast<std::ptrdiff_t>(eights) * kChannels;
    }
#endif
    const std::int64_t lastX = s.width - 1;
    const std::int64_t lastY = s.height - 1;
    for (; i < count; ++i, x += dx, y += dy, out += kChannels) {
        const std::int64_t x0 = x >> kFrac;
        const std::int64_t y0 = y >> kFrac;
        const Weights w = weightsOf(x, y);
        const std::uint8_t* a = s.pixels + static_cast<std::size_t>(y0) * rowBytes +
                                static_cast<std::size_t>(x0) * kChannels;
        const std::uint8_t* b = y0 < lastY ? a + rowBytes : a;
        const std::size_t next = x0 < lastX ? kChannels : 0;
        if ((i & 7) == 0) {
            prefetch(a, ahead);
            prefetch(b, ahead);
        }
        if constexpr (kChannels == 4) {
            // two channels at once in each 32-bit word: every lane sum stays below 2^16
            std::uint32_t p00, p01, p10, p11;
            std::memcpy(&p00, a, 4);
            std::memcpy(&p01, a + next, 4);
            std::memcpy(&p10, b, 4);
            std::memcpy(&p11, b + next, 4);
            constexpr std::uint32_t m = 0x00FF00FF;
            const std::uint32_t lo =
                ((p00 & m) * w.w00 + (p01 & m) * w.w01 + (p10 & m) * w.w10 + (p11 & m) * w.w11) >>
                8;
            const std::uint32_t hi = ((p00 >> 8 & m) * w.w00 + (p01 >> 8 & m) * w.w01 +
                                      (p10 >> 8 & m) * w.w10 + (p11 >> 8 & m) * w.w11) >>
                                     8;
            const std::uint32_t v = (lo & m) | ((hi & m) << 8);
            std::memcpy(out, &v, 4);
        } else {
            for (int c = 0; c < kChannels; ++c) {
                out[c] = static_cast<std::uint8_t>(
                    (a[c] * w.w00 + a[next + c] * w.w01 + b[c] * w.w10 + b[next + c] * w.w11) >> 8);
            }
        }
    }
}

// A border position: taps outside the source take the value of `base` (the background, or
// the target pixel's own value).
void blendEdge(int channels, const SourcePlane& s, std::uint8_t* out, const std::uint8_t* base,
               std::int64_t x, std::int64_t y)
{
    const std::int64_t x0 = x >> kFrac;
    const std::int64_t y0 = y >> kFrac;
    const Weights w = weightsOf(x, y);
    auto tap = [&](std::int64_t tx, std::int64_t ty) -> const std::uint8_t* {
        if (tx < 0 || ty < 0 || tx >= s.width || ty >= s.height) {
            return nullptr;
        }
        return s.pixels + static_cast<std::size_t>(ty) * static_cast<std::size_t>(s.rowBytes) +
               static_cast<std::size_t>(tx) * static_cast<std::size_t>(channels);
    };
    const std::uint8_t* taps[4] = {tap(x0, y0), tap(x0 + 1, y0), tap(x0, y0 + 1),
                                   tap(x0 + 1, y0 + 1)};
    const std::uint32_t weights[4] = {w.w00, w.w01, w.w10, w.w11};
    for (int c = 0; c < channels; ++c) {
        std::uint32_t sum = 0;
        for (int t = 0; t < 4; ++t) {
            sum += (taps[t] != nullptr ? taps[t][c] : base[c]) * weights[t];
        }
        out[c] = static_cast<std::uint8_t>(sum >> 8);
    }
}

void fillRun(std::uint8_t* out, int count, int channels, const std::uint8_t* background)
{
    for (int i = 0; i < count; ++i, out += channels) {
        std::memcpy(out, background, static_cast<std::size_t>(channels));
    }
}

// The affine walk of one target row: its start in the source and its step per column.
struct RowWalk
{
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t dx = 0;
    std::int64_t dy = 0;
};

struct Walk
{
    double c = 0;
    double s = 0;
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    double xShift = 0;
    double yShift = 0;
    Origin origin;

    Walk(const Placement& where, Origin at)
        : c(std::cos(where.angle * kPi / 180.0)),
          s(std::sin(where.angle * kPi / 180.0)),
          dx(fixed(c)),
          dy(fixed(s)),
          xShift(where.xShift),
          yShift(where.yShift),
          origin(at)
    {
    }

    // Target row r: the canvas's row below the origin, from its first position moved by whole
    // steps to the origin's column (note 6).
    RowWalk row(int r) const
    {
        const double u = -xShift;
        const double v = (static_cast<std::int64_t>(r) + origin.top) - yShift;
        return RowWalk{fixed(u * c - v * s) + origin.left * dx,
                       fixed(u * s + v * c) + origin.left * dy, dx, dy};
    }
};

// Columns of a row whose position lies within [lo, hi] in both coordinates.
Span inside(const RowWalk& w, std::int64_t loX, std::int64_t hiX, std::int64_t loY,
            std::int64_t hiY, int n)
{
    return intersect(span(w.x0, w.dx, loX, hiX, n), span(w.y0, w.dy, loY, hiY, n));
}

// What every target row of one turn shares.
struct RowTurn
{
    const SourcePlane& s;
    int width = 0;  // of the target
    const Walk& walk;
    bool linear = false;
    bool smooth = false;
    const std::uint8_t* background = nullptr;
    std::int64_t lo = 0;  // positions that are sampled without a bounds test
    std::int64_t hiX = 0;
    std::int64_t hiY = 0;
    std::ptrdiff_t ahead = 0;
};

template <int kChannels>
RowTurn rowTurn(const SourcePlane& s, int width, const Walk& walk, bool linear, bool smooth,
                const std::uint8_t* background)
{
    // a tilted walk defeats the hardware's own prefetching: the source lines that the row
    // kAhead rows further down will read are fetched while this row is drawn
    constexpr int kAhead = 6;
    const std::ptrdiff_t ahead =
        static_cast<std::ptrdiff_t>(std::lround(kAhead * walk.c)) * s.rowBytes -
        static_cast<std::ptrdiff_t>(std::lround(kAhead * walk.s)) * kChannels;
    return RowTurn{s,
                   width,
                   walk,
                   linear,
                   smooth,
                   background,
                   linear ? 0 : -kHalf,
                   (s.width - 1) * kOne + (linear ? 0 : kHalf - 1),
                   (s.height - 1) * kOne + (linear ? 0 : kHalf - 1),
                   ahead};
}

// Columns [part.begin, part.end) of target row `row` of the turn, drawn into `line` (the
// whole row by default). A pixel's bytes do not depend on the part it is drawn in.
template <int kChannels>
void drawRow(const RowTurn& t, int row, std::uint8_t* line, Span part = {0, INT_MAX})
{
    const SourcePlane& s = t.s;
    const RowWalk w = t.walk.row(row);
    part.end = std::min(part.end, t.width);
    const Span inner = inside(w, t.lo, t.hiX, t.lo, t.hiY, t.width);
    Span covered = inner;
    if (t.smooth && t.linear) {
        const Span outer =
            inside(w, -kOne + 1, s.width * kOne - 1, -kOne + 1, s.height * kOne - 1, t.width);
        const Span edge = intersect(outer, part);
        for (int i = edge.begin; i < edge.end; ++i) {
            if (inner.empty() || i < inner.begin || i >= inner.end) {
                std::uint8_t* out = line + static_cast<std::size_t>(i) * kChannels;
                blendEdge(kChannels, s, out, t.background != nullptr ? t.background : out,
                          w.x0 + i * w.dx, w.y0 + i * w.dy);
            }
        }
        covered = outer;
    }
    if (t.background != nullptr) {
        const Span before = intersect({0, covered.empty() ? t.width : covered.begin}, part);
        fillRun(line + static_cast<std::size_t>(before.begin) * kChannels,
                before.end - before.begin, kChannels, t.background);
        if (!covered.empty()) {
            const Span after = intersect({covered.end, t.width}, part);
            fillRun(line + static_cast<std::size_t>(after.begin) * kChannels,
                    after.end - after.begin, kChannels, t.background);
        }
    }
    const Span drawn = intersect(inner, part);
    if (!drawn.empty()) {
        sampleRun<kChannels>(s, line + static_cast<std::size_t>(drawn.begin) * kChannels,
                             w.x0 + drawn.begin * w.dx, w.y0 + drawn.begin * w.dy, w.dx, w.dy,
                             drawn.end - drawn.begin, t.linear, t.ahead);
    }
}

template <int kChannels>
void turnRows(const SourcePlane& s, const TargetPlane& d, const Walk& walk, bool linear,
              bool smooth, const std::uint8_t* background)
{
    const RowTurn t = rowTurn<kChannels>(s, d.width, walk, linear, smooth, background);
    // every target row depends on its own walk only: bands of rows are drawn side by side
    lv::plat::inBands(d.height, lv::plat::pageBands(), [&](std::int32_t top, std::int32_t bottom) {
        for (int row = top; row < bottom; ++row) {
            drawRow<kChannels>(t, row, d.pixels + static_cast<std::size_t>(row) * d.rowBytes);
        }
    });
}

// The turn of a plane onto itself (note 8). Source row ranges per target row: low[r] .. high[r]
// hold every line that row r reads, with a line to spare on either side.
class InPlaceTurn
{
public:
    static constexpr int kMaxReach = 512;  // lines; steeper turns take a canvas of their own

    InPlaceTurn(const TargetPlane& page, int channels, const Walk& walk)
        : m_page(page),
          m_walk(walk),
          m_channels(static_cast<std::size_t>(channels)),
          m_pixelBytes(static_cast<std::size_t>(page.width) * static_cast<std::size_t>(channels))
    {
        const int h = page.height;
        m_low.resize(static_cast<std::size_t>(h));
        m_high.resize(static_cast<std::size_t>(h));
        for (int r = 0; r < h; ++r) {
            const RowWalk w = walk.row(r);
            const std::int64_t last = w.y0 + static_cast<std::int64_t>(page.width - 1) * w.dy;
            const std::int64_t yMin = std::min(w.y0, last) - kOne;
            const std::int64_t yMax = std::max(w.y0, last) + kOne;
            m_low[static_cast<std::size_t>(r)] = lineOf(yMin) - 1;
            m_high[static_cast<std::size_t>(r)] = lineOf(yMax) + 2;
        }
        m_ok = true;
        for (int r = 0; r < h; ++r) {
            const std::int64_t lo = m_low[static_cast<std::size_t>(r)];
            const std::int64_t hi = m_high[static_cast<std::size_t>(r)];
            if ((r > 0 && (lo < m_low[static_cast<std::size_t>(r) - 1] ||
                           hi < m_high[static_cast<std::size_t>(r) - 1])) ||
                r - lo > kMaxReach || hi - r > kMaxReach) {
                m_ok = false;  // a walk that leaves the rows' order or reaches too far
                return;
            }
            m_up = std::max<std::int64_t>(m_up, r - lo);
            m_down = std::max<std::int64_t>(m_down, hi - r);
        }
    }

    /// Draws every row with draw(row, line, columns), handing each finished row to drawnRow
    /// when given; false (the plane untouched) when the turn cannot be drawn in place or its
    /// few lines of working memory cannot be had.
    template <typename Draw>
    bool run(Draw draw, DrawnRow drawnRow, void* context)
    {
        if (!m_ok) {
            return false;
        }
        const int h = m_page.height;
        const std::int64_t reach = std::max(m_up, m_down);
        // a band lies wholly outside its neighbours' reach past their own neighbours
        const int bands = static_cast<int>(std::clamp<std::int64_t>(
            std::min<std::int64_t>(lv::plat::pageBands(), h / (2 * reach + 4)), 1, h));
        const std::size_t rowBytes = static_cast<std::size_t>(m_page.rowBytes);
        const std::size_t ringRows = static_cast<std::size_t>(m_up) + 2;
        const std::size_t pixelBytes = m_pixelBytes;
        std::vector<Band> plan(static_cast<std::size_t>(bands));
        try {
            for (int b = 0; b < bands; ++b) {
                Band& band = plan[static_cast<std::size_t>(b)];
                band.top = static_cast<int>(static_cast<std::int64_t>(h) * b / bands);
                band.bottom = static_cast<int>(static_cast<std::int64_t>(h) * (b + 1) / bands);
                // lines the band above reads, and lines the band below reads, stay as they
                // are until every band is drawn
                band.headEnd = band.top == 0 ? band.top
                                             : static_cast<int>(std::clamp<std::int64_t>(
                                                   high(band.top - 1) + 1, band.top, band.bottom));
                band.tailBegin = band.bottom == h
                                     ? band.bottom
                                     : static_cast<int>(std::clamp<std::int64_t>(
                                           low(band.bottom), band.headEnd, band.bottom));
                // neither is cleared: every byte is drawn before it is read, but for the
                // slots' bytes behind the last pixel, which go to the page as zeros
                band.ring = std::make_unique_for_overwrite<std::uint8_t[]>(ringRows * rowBytes);
                band.kept = std::make_unique_for_overwrite<std::uint8_t[]>(
                    static_cast<std::size_t>(band.headEnd - band.top + band.bottom -
                                             band.tailBegin) *
                    rowBytes);
                for (std::size_t slot = 0; slot < ringRows; ++slot) {
                    std::memset(band.ring.get() + slot * rowBytes + pixelBytes, 0,
                                rowBytes - pixelBytes);
                }
                band.direct = std::make_unique<Span[]>(ringRows);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        lv::plat::inBands(bands, bands, [&](std::int32_t first, std::int32_t end) {
            for (int b = first; b < end; ++b) {
                drawBand(plan[static_cast<std::size_t>(b)], ringRows, draw, drawnRow, context);
            }
        });
        for (const Band& band : plan) {
            const std::uint8_t* kept = band.kept.get();
            auto back = [&](int q) {
                const Span aside = neighbourColumns(q, band);
                const std::size_t begin = static_cast<std::size_t>(aside.begin) * m_channels;
                std::memcpy(line(q) + begin, kept + begin,
                            static_cast<std::size_t>(aside.end - aside.begin) * m_channels);
            };
            for (int q = band.top; q < band.headEnd; ++q, kept += rowBytes) {
                back(q);
            }
            for (int q = band.tailBegin; q < band.bottom; ++q, kept += rowBytes) {
                back(q);
            }
        }
        return true;
    }

private:
    struct Band
    {
        int top = 0;
        int bottom = 0;
        int headEnd = 0;                       // top .. headEnd: lines the band above reads
        int tailBegin = 0;                     // tailBegin .. bottom: lines the band below reads
        std::unique_ptr<std::uint8_t[]> ring;  // drawn rows whose lines are still to be read
        std::unique_ptr<std::uint8_t[]> kept;  // the drawn head and tail rows
        std::unique_ptr<Span[]> direct;        // per slot: its row's columns drawn in place
    };

    static std::int64_t lineOf(std::int64_t y)
    {
        return y >= 0 ? y / kOne : -((-y + kOne - 1) / kOne);
    }
    std::int64_t low(int r) const { return m_low[static_cast<std::size_t>(r)]; }
    std::int64_t high(int r) const { return m_high[static_cast<std::size_t>(r)]; }
    std::uint8_t* line(int q) const
    {
        return m_page.pixels +
               static_cast<std::size_t>(q) * static_cast<std::size_t>(m_page.rowBytes);
    }

    // How far from yShift - x sin a + y cos a the rows lie that read the source pixel (x, y):
    // a row reads it only where its walk passes within a pixel of it, in both directions, and
    // the walks' fixed-point positions lie within a thousandth of a pixel of the exact ones.
    double readersReach() const { return std::fabs(m_walk.s) + m_walk.c + 1.0 / 64; }

    // The columns of row r (away from the band's ends) that are drawn straight into line r:
    // there every tap of row r lies below line r, and no later row reads line r.
    Span direct(int r) const
    {
        const double s = m_walk.s;
        const int width = m_page.width;
        if (s == 0) {
            return {};
        }
        const RowWalk w = m_walk.row(r);
        constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 4;
        const Span below = span(w.y0, w.dy, (static_cast<std::int64_t>(r) + 1) * kOne, kFar, width);
        // rows after r read (x, r) only where -x sin a >= bound (a column to spare)
        const double bound = r + 1 - r * m_walk.c - m_walk.yShift - readersReach();
        auto column = [width](double x) {
            return static_cast<int>(std::clamp(x, 0.0, static_cast<double>(width)));
        };
        const Span unread = s > 0 ? Span{column(std::floor(-bound / s) + 2), width}
                                  : Span{0, column(std::ceil(bound / -s) - 1)};
        return intersect(below, unread);
    }

    // The columns of line q, one of the lines next to the band's ends, that the band above
    // (for a line at its top) or below (at its bottom) may read (a column to spare).
    Span neighbourColumns(int q, const Band& band) const
    {
        const double s = m_walk.s;
        const int width = m_page.width;
        if (s == 0) {
            return {0, width};
        }
        auto column = [width](double x) {
            return static_cast<int>(std::clamp(x, 0.0, static_cast<double>(width)));
        };
        const double at = m_walk.yShift + q * m_walk.c;
        // the vector runs load whole lines of sixteen pixels and one, up to sixteen columns
        // beyond the taps they use: those columns too stay as they are while the other band
        // draws (their bytes are never used, but the other band's thread reads them)
        const double reach = readersReach() + 17 * std::fabs(s);
        if (q < band.headEnd) {
            // rows above the band's top read (x, q) only where -x sin a <= bound
            const double bound = band.top - 1 + reach - at;
            return s > 0 ? Span{column(std::floor(-bound / s) - 1), width}
                         : Span{0, column(std::floor(bound / -s) + 2)};
        }
        // rows from the band's bottom on read (x, q) only where -x sin a >= bound
        const double bound = band.bottom - reach - at;
        return s > 0 ? Span{0, column(std::floor(-bound / s) + 2)}
                     : Span{column(std::floor(bound / -s) - 1), width};
    }

    // Rows are drawn into a ring and written over their own line once no later row of the
    // band reads that line (the lines a row reads only move down from row to row); the
    // columns of a row that no later row reads are drawn into its line at once.
    template <typename Draw>
    void drawBand(Band& band, std::size_t ringRows, Draw& draw, DrawnRow drawnRow,
                  void* context) const
    {
        const std::size_t rowBytes = static_cast<std::size_t>(m_page.rowBytes);
        const int width = m_page.width;
        auto slot = [&](int r) {
            return band.ring.get() + (static_cast<std::size_t>(r) % ringRows) * rowBytes;
        };
        // a row's columns that a neighbouring band may read go aside, the rest to the page
        auto put = [&](int q) {
            const std::uint8_t* from = slot(q);
            std::uint8_t* to = line(q);
            std::uint8_t* kept = nullptr;
            Span skipped = band.direct[static_cast<std::size_t>(q) % ringRows];
            if (q < band.headEnd) {
                kept = band.kept.get() + static_cast<std::size_t>(q - band.top) * rowBytes;
                skipped = neighbourColumns(q, band);
            } else if (q >= band.tailBegin) {
                kept = band.kept.get() +
                       static_cast<std::size_t>(band.headEnd - band.top + q - band.tailBegin) *
                           rowBytes;
                skipped = neighbourColumns(q, band);
            }
            if (skipped.empty()) {
                std::memcpy(to, from, rowBytes);
                return;
            }
            const std::size_t begin = static_cast<std::size_t>(skipped.begin) * m_channels;
            const std::size_t end = static_cast<std::size_t>(skipped.end) * m_channels;
            std::memcpy(to, from, begin);
            std::memcpy(to + end, from + end, rowBytes - end);
            if (kept != nullptr) {
                std::memcpy(kept + begin, from + begin, end - begin);
            }
        };
        int written = band.top;
        for (int r = band.top; r < band.bottom; ++r) {
            std::uint8_t* out = slot(r);
            const Span now = r >= band.headEnd && r < band.tailBegin ? direct(r) : Span{};
            band.direct[static_cast<std::size_t>(r) % ringRows] = now;
            if (now.empty()) {
                draw(r, out, Span{0, width});
            } else if (drawnRow != nullptr) {
                // the whole row is at hand for the hand-over: its free columns go to the
                // page while they are in the cache
                draw(r, out, Span{0, width});
                const std::size_t begin = static_cast<std::size_t>(now.begin) * m_channels;
                std::memcpy(line(r) + begin, out + begin,
                            static_cast<std::size_t>(now.end - now.begin) * m_channels);
            } else {
                // the columns that read line r first, while it holds the source
                draw(r, out, Span{0, now.begin});
                draw(r, out, Span{now.end, width});
                draw(r, line(r), now);
            }
            if (drawnRow != nullptr) {
                drawnRow(out, r, context);
            }
            const int next = r + 1;
            const std::int64_t unread = next < band.bottom ? low(next) : band.bottom;
            for (; written < std::min<std::int64_t>(unread, next); ++written) {
                put(written);
            }
        }
        for (; written < band.bottom; ++written) {
            put(written);
        }
    }

    TargetPlane m_page;
    Walk m_walk;
    std::size_t m_channels = 0;
    std::size_t m_pixelBytes = 0;  // of a row
    std::vector<std::int64_t> m_low;
    std::vector<std::int64_t> m_high;
    std::int64_t m_up = 0;    // the most lines above its own that a row reads
    std::int64_t m_down = 0;  // the most below
    bool m_ok = false;
};

// Quarter and half turns land every target pixel on a whole source pixel: the pixels are
// moved in square tiles, so that walking down the source's columns stays within the cache.
bool wholePixels(const Walk& walk)
{
    const RowWalk first = walk.row(0);
    auto unit = [](std::int64_t v) { return v == 0 || v == kOne || v == -kOne; };
    return unit(walk.dx) && unit(walk.dy) && (walk.dx == 0) != (walk.dy == 0) &&
           first.x0 % kOne == 0 && first.y0 % kOne == 0;
}

template <int kChannels>
void moveTiles(const SourcePlane& s, const TargetPlane& d, const Walk& walk,
               const std::uint8_t* background)
{
    constexpr int kTile = 64;
    const RowWalk first = walk.row(0);
    // per target column and per target row, in whole pixels
    const std::int64_t ax = walk.dx / kOne;
    const std::int64_t ay = walk.dy / kOne;
    const std::int64_t bx = -ay;
    const std::int64_t by = ax;
    const std::int64_t sx0 = first.x0 / kOne;
    const std::int64_t sy0 = first.y0 / kOne;
    const std::ptrdiff_t step =
        static_cast<std::ptrdiff_t>(ax * kChannels + ay * static_cast<std::int64_t>(s.rowBytes));
    auto rowSpan = [&](int row) {
        const RowWalk w{(sx0 + row * bx) * kOne, (sy0 + row * by) * kOne, walk.dx, walk.dy};
        return inside(w, 0, (s.width - 1) * kOne, 0, (s.height - 1) * kOne, d.width);
    };
    // bands of tile rows are moved side by side
    const int tileRows = (d.height + kTile - 1) / kTile;
    lv::plat::inBands(
        tileRows, lv::plat::pageBands(), [&](std::int32_t firstTile, std::int32_t endTile) {
            for (int top = firstTile * kTile; top < std::min(d.height, endTile * kTile);
                 top += kTile) {
                const int bottom = std::min(d.height, top + kTile);
                for (int left = 0; left < d.width; left += kTile) {
                    const int right = std::min(d.width, left + kTile);
                    for (int row = top; row < bottom; ++row) {
                        const Span all = rowSpan(row);
                        const int begin = std::max(all.begin, left);
                        const int end = std::min(all.end, right);
                        std::uint8_t* out =
                            d.pixels + static_cast<std::size_t>(row) * d.rowBytes +
                            static_cast<std::size_t>(std::max(begin, left)) * kChannels;
                        if (begin >= end) {
                            continue;
                        }
                        const std::int64_t sx = sx0 + row * bx + begin * ax;
                        const std::int64_t sy = sy0 + row * by + begin * ay;
                        const std::uint8_t* in = s.pixels + sy * s.rowBytes + sx * kChannels;
                        for (int i = begin; i < end; ++i, in += step, out += kChannels) {
                            std::memcpy(out, in, kChannels);
                        }
                    }
                }
            }
        });
    if (background != nullptr) {
        for (int row = 0; row < d.height; ++row) {
            const Span all = rowSpan(row);
            std::uint8_t* line = d.pixels + static_cast<std::size_t>(row) * d.rowBytes;
            fillRun(line, all.empty() ? d.width : all.begin, kChannels, background);
            if (!all.empty()) {
                fillRun(line + static_cast<std::size_t>(all.end) * kChannels, d.width - all.end,
                        kChannels, background);
            }
        }
    }
}

template <int kChannels>
void turn(const SourcePlane& s, const TargetPlane& d, const Placement& where, Origin origin,
          bool linear, bool smooth, const std::uint8_t* background)
{
    const Walk walk(where, origin);
    if (wholePixels(walk)) {
        moveTiles<kChannels>(s, d, walk, background);
    } else {
        turnRows<kChannels>(s, d, walk, linear, smooth, background);
    }
}

bool usable(const std::uint8_t* pixels, int width, int height, int rowBytes, int channels)
{
    return pixels != nullptr && width > 0 && height > 0 &&
           static_cast<std::int64_t>(rowBytes) >= static_cast<std::int64_t>(width) * channels;
}

}  // namespace

int staticInit() { return kStsOk; }

void setPlainSamplingForTesting(bool plain) { g_plainForTesting.store(plain); }

void setNo512SamplingForTesting(bool no512) { g_no512ForTesting.store(no512); }

void getRotateShift(double xCentre, double yCentre, double angle, double* xShift, double* yShift)
{
    const double rad = angle * kPi / 180.0;
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    if (xShift != nullptr) {
        *xShift = xCentre - (xCentre * c + yCentre * s);
    }
    if (yShift != nullptr) {
        *yShift = yCentre - (-xCentre * s + yCentre * c);
    }
}

int rotate(int channels, const SourcePlane& src, const TargetPlane& dst, const Placement& where,
           int interpolation, const std::uint8_t* background, Origin origin)
{
    if (src.pixels == nullptr || dst.pixels == nullptr) {
        return kStsNullPointer;
    }
    if (channels != 1 && channels != 3 && channels != 4) {
        return kStsBadChannels;
    }
    if (!usable(src.pixels, src.width, src.height, src.rowBytes, channels) ||
        !usable(dst.pixels, dst.width, dst.height, dst.rowBytes, channels)) {
        return kStsBadSize;
    }
    const int mode = interpolation & ~kSmoothEdge;
    if (mode != kInterLinear && mode != kInterNearest) {
        return kStsBadInterpolation;
    }
    if (!std::isfinite(where.angle) || !(std::fabs(where.xShift) < kMaxShift) ||
        !(std::fabs(where.yShift) < kMaxShift) ||
        !(std::fabs(static_cast<double>(origin.left)) < kMaxShift) ||
        !(std::fabs(static_cast<double>(origin.top)) < kMaxShift)) {
        return kStsBadPlacement;
    }
    const bool linear = mode == kInterLinear;
    const bool smooth = (interpolation & kSmoothEdge) != 0;
    switch (channels) {
        case 1:
            turn<1>(src, dst, where, origin, linear, smooth, background);
            break;
        case 3:
            turn<3>(src, dst, where, origin, linear, smooth, background);
            break;
        default:
            turn<4>(src, dst, where, origin, linear, smooth, background);
            break;
    }
    return kStsOk;
}

int rotateCenter(int channels, const SourcePlane& src, const TargetPlane& dst, double angle,
                 double xCentre, double yCentre, int interpolation, const std::uint8_t* background)
{
    Placement where{angle, 0, 0};
    getRotateShift(xCentre, yCentre, angle, &where.xShift, &where.yShift);
    return rotate(channels, src, dst, where, interpolation, background);
}

int rotateCenterInPlace(int channels, const TargetPlane& page, double angle, double xCentre,
                        double yCentre, int interpolation, const std::uint8_t* background,
                        DrawnRow drawnRow, void* context)
{
    if (page.pixels == nullptr) {
        return kStsNullPointer;
    }
    if (channels != 1 && channels != 3 && channels != 4) {
        return kStsBadChannels;
    }
    if (!usable(page.pixels, page.width, page.height, page.rowBytes, channels)) {
        return kStsBadSize;
    }
    const int mode = interpolation & ~kSmoothEdge;
    if (mode != kInterLinear && mode != kInterNearest) {
        return kStsBadInterpolation;
    }
    Placement where{angle, 0, 0};
    getRotateShift(xCentre, yCentre, angle, &where.xShift, &where.yShift);
    if (background == nullptr || !std::isfinite(where.angle) ||
        !(std::fabs(where.xShift) < kMaxShift) || !(std::fabs(where.yShift) < kMaxShift)) {
        return kStsNotInPlace;
    }
    const Walk walk(where, Origin{});
    if (wholePixels(walk) || !(walk.c > 0)) {
        return kStsNotInPlace;
    }
    const bool linear = mode == kInterLinear;
    const bool smooth = (interpolation & kSmoothEdge) != 0;
    const SourcePlane s{page.pixels, page.width, page.height, page.rowBytes};
    bool drawn = false;
    try {
        InPlaceTurn turnIn(page, channels, walk);
        switch (channels) {
            case 1: {
                const RowTurn t = rowTurn<1>(s, page.width, walk, linear, smooth, background);
                drawn = turnIn.run(
                    [&](int row, std::uint8_t* line, Span part) { drawRow<1>(t, row, line, part); },
                    drawnRow, context);
                break;
            }
            case 3: {
                const RowTurn t = rowTurn<3>(s, page.width, walk, linear, smooth, background);
                drawn = turnIn.run(
                    [&](int row, std::uint8_t* line, Span part) { drawRow<3>(t, row, line, part); },
                    drawnRow, context);
                break;
            }
            default: {
                const RowTurn t = rowTurn<4>(s, page.width, walk, linear, smooth, background);
                drawn = turnIn.run(
                    [&](int row, std::uint8_t* line, Span part) { drawRow<4>(t, row, line, part); },
                    drawnRow, context);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        drawn = false;
    }
    return drawn ? kStsOk : kStsNotInPlace;
}

}  // namespace lv::ipp
