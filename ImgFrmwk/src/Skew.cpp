// Skew measurement by projection profiles.
//
// Method
//   1. The page's horizontal edges (each row XORed with the row below) are counted per byte
//      cell; 21 row profiles over trial angles -D .. D (whole-row offsets per byte column) are
//      smoothed by a median of three and scored by their variance.
//   2. Around the best coarse angle, 21 finer profiles are taken on every second pixel
//      column of the edge image, smoothed, averaged over neighbouring angles and scored again.
//
// Notes
//   (1) The edge image is built once, straight into transposed byte columns (with its bit
//       counts beside it), sixteen rows by sixteen columns at a time, so that the inner loops run
//       over contiguous rows. The coarse pass adds up to 31 count columns in bytes before it
//       widens them into a profile, group by group for all angles. In the fine pass the
//       columns that share one row offset form a segment whose count is the difference of
//       two per-row running counts of the even-column bits, kept per band of columns (in bytes,
//       over the rows the band's offsets reach). The sums are those of the direct definitions
//       (katamuki_hist_1byte, katamuki_hist_1bit), wrapping at 16 bits alike.
//       Both profile passes also have forms compiled for 256-bit and 512-bit vectors, chosen
//       per page as the other page routines choose theirs; the forms give the same sums.
//   (2) The working copy of the page is not made: the page is only read. The working buffers
//       (and the colour measurement's 1-bit page) are kept per thread from page to page.
#include "lvimg/Skew.h"

#include "lvimg/LineDirection.h"
#include "lvimg/Otsu.h"
#include "lvplat/Vectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define LV_SKEW_WIDE_TARGET __attribute__((target("avx2")))
#define LV_SKEW_WIDEST_TARGET __attribute__((target("avx512f,avx512bw")))
#define LV_SKEW_HAVE_WIDEST 1
#else
#define LV_SKEW_HAVE_WIDEST 0
#endif

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Copies the source rows into rows m.. of out and turns that band into the edge image.
void edgeBand(CABitmap& out, const CABitmap& src, int m)
{
    for (int y = 0; y < src.m_height; ++y)
        std::memcpy(out.row(m + y), src.row(y), static_cast<std::size_t>(src.m_bpl));
    CABitmap band;
    band.set(src.m_width, src.m_height, 1, src.m_bpl, out.row(m));
    band.ue();
    band.func_xor(src);
}

}  // namespace

int make_hist_bmp(CABitmap& out, const CABitmap& src, int margin, int mode)
{
    if (mode != 1 && mode != 2 && mode != 4 && mode != 8) return -1;
    const std::int64_t rows =
        static_cast<std::int64_t>(src.m_height) + 2 * static_cast<std::int64_t>(margin);
    if (src.m_data == nullptr || margin < 0 || rows > std::numeric_limits<std::int32_t>::max())
        return -1;
    const int perByte = mode == 8 ? 1 : (mode == 1 ? 8 : mode);  // cells per source byte
    if (mode == 8) {
        if (out.alloc(src.m_width, static_cast<int>(rows), 1, src.m_bpl) != 0) return -1;
        edgeBand(out, src, margin);
        const std::size_t n = static_cast<std::size_t>(out.m_bpl) * static_cast<std::size_t>(rows);
        for (std::size_t i = 0; i < n; ++i) out.m_data[i] = CABitmap::m_cbit[out.m_data[i]];
        return 0;
    }
    CABitmap tmp;
    if (tmp.alloc(src.m_width, static_cast<int>(rows), 1, src.m_bpl) != 0) return -1;
    edgeBand(tmp, src, margin);
    const std::int64_t outBpl = static_cast<std::int64_t>(src.m_bpl) * perByte;
    if (outBpl > std::numeric_limits<std::int32_t>::max() ||
        out.alloc(src.m_width, static_cast<int>(rows), 1, static_cast<int>(outBpl)) != 0)
        return -1;
    const int groupBits = 8 / perByte;
    for (int r = 0; r < rows; ++r) {
        const unsigned char* t = tmp.row(r);
        unsigned char* o = out.row(r);
        for (int b = 0; b < src.m_bpl; ++b) {
            for (int j = 0; j < perByte; ++j) {
                const unsigned group =
                    (t[b] >> (8 - groupBits * (j + 1))) & ((1u << groupBits) - 1);
                o[b * perByte + j] = mode == 1 ? static_cast<unsigned char>(t[b] & (0x80u >> j))
                                               : CABitmap::m_cbit[group];
            }
        }
    }
    return 0;
}

void katamuki_hist_1bit(const CABitmap& edges, double angle, int margin, unsigned short* hist,
                        long* offsets)
{
    const double t = std::tan(angle * kDegree);
    const int width = edges.m_width;
    const int height = edges.m_height - 2 * margin;
    for (int x = 0; x < width; ++x) offsets[x] = static_cast<long>(x * t) * edges.m_bpl;
    for (int y = 0; y < height; ++y) {
        const unsigned char* base = edges.row(margin + y);
        unsigned short sum = 0;
        for (int x = 0; x < width; x += 2) {
            if ((base[offsets[x] + (x >> 3)] & (0x80u >> (x & 7))) != 0) ++sum;
        }
        hist[y] = sum;
    }
}

void katamuki_hist_1byte(const CABitmap& counts, double angle, int margin, unsigned short* hist,
                         long* offsets)
{
    const double t = std::tan(angle * kDegree);
    const int bw = (counts.m_width + 7) / 8;
    const int height = counts.m_height - 2 * margin;
    for (int b = 0; b < bw; ++b) offsets[b] = b + static_cast<long>(b * t * 8.0) * counts.m_bpl;
    for (int y = 0; y < height; ++y) {
        const unsigned char* base = counts.row(margin + y);
        unsigned short sum = 0;
        for (int b = 0; b < bw; ++b) sum = static_cast<unsigned short>(sum + base[offsets[b]]);
        hist[y] = sum;
    }
}

void median_filter3(unsigned short* h, int n)
{
    if (h == nullptr) return;
    // each median reads values not yet replaced, so a block's inputs are read before any of its
    // results is stored, which lets the block go through vector registers
    auto median = [](unsigned short a, unsigned short b, unsigned short c) {
        return std::max(std::min(a, b), std::min(std::max(a, b), c));
    };
    constexpr int kBlock = 32;
    int i = 0;
    for (; i + kBlock + 2 <= n; i += kBlock) {
        unsigned short out[kBlock];
        for (int j = 0; j < kBlock; ++j) out[j] = median(h[i + j], h[i + j + 1], h[i + j + 2]);
        std::memcpy(h + i, out, sizeof out);
    }
    for (; i + 2 < n; ++i) {
        const unsigned short a = h[i];
        const unsigned short b = h[i + 1];
        const unsigned short c = h[i + 2];
        h[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    if (n >= 2) h[n - 2] = 0;
    if (n >= 1) h[n - 1] = 0;
}

double _cov(const unsigned short* v, int n)
{
    if (v == nullptr || n < 1) return 0.0;
    std::int64_t s = 0;
    std::int64_t q = 0;
    for (int i = 0; i < n; ++i) {
        s += v[i];
        q += static_cast<std::int64_t>(v[i]) * v[i];
    }
    const double ds = static_cast<double>(s);
    return (static_cast<double>(q) - ds * ds / n) / n;
}

namespace {

#if defined(__SSE2__)
// Sixteen rows of sixteen bytes in x turn into sixteen columns (x[j]: byte j of every row).
inline void transpose16(__m128i (&x)[16])
{
    __m128i t[16];
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm_unpacklo_epi8(x[i], x[i + 1]);
        t[i + 1] = _mm_unpackhi_epi8(x[i], x[i + 1]);
    }
    // t[4q + 0, 1]: rows 4q, 4q + 1 of columns 0-7, 8-15; t[4q + 2, 3]: rows 4q + 2, 4q + 3
    __m128i u[16];
    for (std::size_t q = 0; q < 4; ++q) {
        const __m128i* s = t + 4 * q;
        __m128i* d = u + 4 * q;
        d[0] = _mm_unpacklo_epi16(s[0], s[2]);  // columns 0-3 of rows 4q .. 4q + 3
        d[1] = _mm_unpackhi_epi16(s[0], s[2]);  // 4-7
        d[2] = _mm_unpacklo_epi16(s[1], s[3]);  // 8-11
        d[3] = _mm_unpackhi_epi16(s[1], s[3]);  // 12-15
    }
    __m128i v[16];
    for (std::size_t half = 0; half < 2; ++half) {
        const __m128i* s = u + 8 * half;  // rows 8 half .. + 3, then + 4 .. + 7
        __m128i* d = v + 8 * half;
        for (std::size_t c = 0; c < 4; ++c) {
            d[2 * c] = _mm_unpacklo_epi32(s[c], s[4 + c]);      // columns 4c, 4c + 1
            d[2 * c + 1] = _mm_unpackhi_epi32(s[c], s[4 + c]);  // 4c + 2, 4c + 3
        }
    }
    for (std::size_t c = 0; c < 8; ++c) {
        x[2 * c] = _mm_unpacklo_epi64(v[c], v[8 + c]);
        x[2 * c + 1] = _mm_unpackhi_epi64(v[c], v[8 + c]);
    }
}

// The set bits of each byte.
inline __m128i byteCounts(__m128i v)
{
    const __m128i m1 = _mm_set1_epi8(0x55);
    const __m128i m2 = _mm_set1_epi8(0x33);
    const __m128i m4 = _mm_set1_epi8(0x0F);
    v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi16(v, 1), m1));
    v = _mm_add_epi8(_mm_and_si128(v, m2), _mm_and_si128(_mm_srli_epi16(v, 2), m2));
    return _mm_and_si128(_mm_add_epi8(v, _mm_srli_epi16(v, 4)), m4);
}
#endif

// The padded edge image (rows m .. m + height - 1 hold the page; each row XORed with the row
// below, the row above the page holding the page's first row), transposed: byte column b holds
// byte b of every padded row. `counts` receives the same cells as bit counts, with the row
// above the page left 0 as in the count image of make_hist_bmp. Sixteen rows by sixteen
// columns turn at a time inside registers; only the margins are zeroed.
void transposedEdges(const CABitmap& src, int m, int bw, unsigned char* edges,
                     unsigned char* counts)
{
    const int height = src.m_height;
    const std::size_t n = static_cast<std::size_t>(height) + 2 * static_cast<std::size_t>(m);
    const std::size_t tail = static_cast<std::size_t>(m) + static_cast<std::size_t>(height);
    for (int b = 0; b < bw; ++b) {
        unsigned char* e = edges + static_cast<std::size_t>(b) * n;
        unsigned char* c = counts + static_cast<std::size_t>(b) * n;
        std::memset(e, 0, static_cast<std::size_t>(m - 1));
        std::memset(c, 0, static_cast<std::size_t>(m));
        std::memset(e + tail, 0, static_cast<std::size_t>(m));
        std::memset(c + tail, 0, static_cast<std::size_t>(m));
    }
    const std::vector<unsigned char> blank(static_cast<std::size_t>(bw), 0);
    auto pageRow = [&](int r) {  // page row r - m, blank outside the page
        const int y = r - m;
        return y >= 0 && y < height ? src.row(y) : blank.data();
    };
    const int end = m + height;
    int r = m - 1;
#if defined(__SSE2__)
    // 64 rows at a time, so that each column's cache line is written whole
    constexpr int kTall = 64;
    const unsigned char* rowAt[kTall + 1];
    for (; r + kTall <= end; r += kTall) {
        for (int i = 0; i <= kTall; ++i) rowAt[i] = pageRow(r + i);
        for (int b0 = 0; b0 < bw; b0 += 16) {
            const int nb = std::min(16, bw - b0);
            for (int s = 0; s < kTall; s += 16) {
                __m128i x[16];
                __m128i below;
                auto load = [&](int i) {
                    if (nb == 16)
                        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowAt[i] + b0));
                    alignas(16) unsigned char part[16] = {};
                    std::memcpy(part, rowAt[i] + b0, static_cast<std::size_t>(nb));
                    return _mm_load_si128(reinterpret_cast<const __m128i*>(part));
                };
                below = load(s + 16);
                for (int i = 15; i >= 0; --i) {
                    const __m128i row = load(s + i);
                    x[i] = _mm_xor_si128(row, below);
                    below = row;
                }
                transpose16(x);
                for (int j = 0; j < nb; ++j) {
                    const std::size_t at =
                        static_cast<std::size_t>(b0 + j) * n + static_cast<std::size_t>(r + s);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(edges + at), x[j]);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + at), byteCounts(x[j]));
                }
            }
        }
    }
#endif
    for (; r < end; ++r) {
        const unsigned char* a = pageRow(r);
        const unsigned char* below = pageRow(r + 1);
        for (int b = 0; b < bw; ++b) {
            const auto v = static_cast<unsigned char>(a[b] ^ below[b]);
            edges[static_cast<std::size_t>(b) * n + static_cast<std::size_t>(r)] = v;
            counts[static_cast<std::size_t>(b) * n + static_cast<std::size_t>(r)] =
                CABitmap::m_cbit[v];
        }
    }
    for (int b = 0; b < bw; ++b) counts[static_cast<std::size_t>(b) * n + m - 1] = 0;
}

// Sums of byte columns: up to kByteSum columns of bit counts (at most 8 each) add up in a byte
// without carrying out, and the byte sums are then added into the 16-bit profile, which gives
// the sum of the direct definition (16-bit addition wraps alike in any order).
constexpr int kByteSum = 31;

[[gnu::always_inline]] inline void addBytes(unsigned char* __restrict part,
                                            const unsigned char* const* cols, int k, std::size_t n,
                                            bool first)
{
    int i = 0;
    if (first) {
        std::memcpy(part, cols[0], n);
        i = 1;
    }
    for (; i + 4 <= k; i += 4) {
        const unsigned char* __restrict c0 = cols[i];
        const unsigned char* __restrict c1 = cols[i + 1];
        const unsigned char* __restrict c2 = cols[i + 2];
        const unsigned char* __restrict c3 = cols[i + 3];
        for (std::size_t y = 0; y < n; ++y)
            part[y] = static_cast<unsigned char>(part[y] + c0[y] + c1[y] + c2[y] + c3[y]);
    }
    for (; i < k; ++i) {
        const unsigned char* __restrict c0 = cols[i];
        for (std::size_t y = 0; y < n; ++y) part[y] = static_cast<unsigned char>(part[y] + c0[y]);
    }
}

[[gnu::always_inline]] inline void widenInto(unsigned short* __restrict h,
                                             const unsigned char* __restrict part, std::size_t n,
                                             bool first)
{
    if (first) {
        for (std::size_t y = 0; y < n; ++y) h[y] = part[y];
    } else {
        for (std::size_t y = 0; y < n; ++y) h[y] = static_cast<unsigned short>(h[y] + part[y]);
    }
}

// The coarse profiles of the given angle indexes (10 + k: k steps down to the right), equal to
// katamuki_hist_1byte on the count image. Columns are taken kByteSum at a time for every
// index, so that each group of count columns is read from cache for all of them.
[[gnu::always_inline]] inline void coarseProfiles(const unsigned char* ct, std::size_t rows, int m,
                                                  int bw, std::size_t h,
                                                  const std::vector<long>& offsets,
                                                  const int* indexes, int count,
                                                  unsigned short* hist, unsigned char* part)
{
    const unsigned char* cols[kByteSum];
    for (int b0 = 0; b0 < bw; b0 += kByteSum) {
        const int k = std::min(kByteSum, bw - b0);
        for (int q = 0; q < count; ++q) {
            const int i = indexes[q];
            const long* off = offsets.data() + static_cast<std::size_t>(i) * bw;
            for (int j = 0; j < k; ++j)
                cols[j] = ct + static_cast<std::size_t>(b0 + j) * rows + m + off[b0 + j];
            addBytes(part, cols, k, h, true);
            widenInto(hist + static_cast<std::size_t>(i) * h, part, h, b0 == 0);
        }
    }
}

// Running counts over a byte column's four even bits (most significant first): n1 .. n4 are
// prev plus the first one, two, three and four of them.
[[gnu::always_inline]] inline void evenBitCounts(const unsigned char* __restrict col,
                                                 const unsigned char* __restrict prev,
                                                 unsigned char* __restrict n1,
                                                 unsigned char* __restrict n2,
                                                 unsigned char* __restrict n3,
                                                 unsigned char* __restrict n4, std::size_t n)
{
    for (std::size_t r = 0; r < n; ++r) {
        const unsigned char c = col[r];
        const auto a = static_cast<unsigned char>(prev[r] + ((c >> 7) & 1));
        const auto b = static_cast<unsigned char>(a + ((c >> 5) & 1));
        const auto e = static_cast<unsigned char>(b + ((c >> 3) & 1));
        n1[r] = a;
        n2[r] = b;
        n3[r] = e;
        n4[r] = static_cast<unsigned char>(e + ((c >> 1) & 1));
    }
}

// The fine pass's 21 profiles, equal to katamuki_hist_1bit on the padded edge image. The even
// columns are taken in bands of kFineBand byte columns; for each band a per-row running count
// of its even-column bits (a byte: at most 4 kFineBand) covers the rows the band's offsets
// reach, so that a run of columns sharing one row offset costs two loads a row, the band's
// runs add up in a byte, and the band's running counts stay in cache for all 21 angles.
constexpr int kFineBand = 16;

[[gnu::always_inline]] inline void fineProfiles(const unsigned char* et, int rows, int width, int m,
                                                int height, double a0, double span,
                                                unsigned short* hist, std::vector<int>& offset,
                                                std::vector<unsigned char>& running,
                                                std::vector<unsigned char>& part)
{
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t n = static_cast<std::size_t>(rows);
    const int even = (width + 1) / 2;
    // the row offset of every even column at every angle
    offset.resize(static_cast<std::size_t>(21) * static_cast<std::size_t>(even));
    for (int j = 0; j <= 20; ++j) {
        const double t = std::tan((a0 + j * span / 20) * kDegree);
        int* o = offset.data() + static_cast<std::size_t>(j) * even;
        for (int k = 0; k < even; ++k) o[k] = static_cast<int>(static_cast<long>((2 * k) * t));
    }
    constexpr int kMaxEven = 4 * kFineBand;
    part.resize(h);
    const int bw = (width + 7) / 8;
    for (int b0 = 0; b0 < bw; b0 += kFineBand) {
        const int k0 = 4 * b0;  // first even column of the band
        const int k1 = std::min(even, k0 + kMaxEven);
        const int band = k1 - k0;
        int lowest = 0;
        int highest = 0;
        for (int j = 0; j <= 20; ++j) {
            const int* o = offset.data() + static_cast<std::size_t>(j) * even;
            const int a = std::min(o[k0], o[k1 - 1]);
            const int z = std::max(o[k0], o[k1 - 1]);
            if (j == 0 || a < lowest) lowest = a;
            if (j == 0 || z > highest) highest = z;
        }
        // rows first .. first + span - 1 of the padded image; running count i covers the
        // band's even columns before column k0 + i
        const int firstRow = m + lowest;
        const auto first = static_cast<std::size_t>(firstRow);
        const std::size_t stride = h + static_cast<std::size_t>(highest - lowest);
        if (running.size() < static_cast<std::size_t>(band + 1) * stride)
            running.resize(static_cast<std::size_t>(band + 1) * stride);
        std::memset(running.data(), 0, stride);
        int i = 0;
        // a whole byte column's four even bits at a time, with fixed shifts
        for (; i + 4 <= band; i += 4) {
            unsigned char* at = running.data() + static_cast<std::size_t>(i) * stride;
            evenBitCounts(et + static_cast<std::size_t>((k0 + i) >> 2) * n + first, at, at + stride,
                          at + 2 * stride, at + 3 * stride, at + 4 * stride, stride);
        }
        for (; i < band; ++i) {
            const int x = 2 * (k0 + i);
            const unsigned char* __restrict col = et + static_cast<std::size_t>(x >> 3) * n + first;
            const int shift = 7 - (x & 7);
            const unsigned char* __restrict prev =
                running.data() + static_cast<std::size_t>(i) * stride;
            unsigned char* __restrict next =
                running.data() + static_cast<std::size_t>(i + 1) * stride;
            for (std::size_t r = 0; r < stride; ++r)
                next[r] = static_cast<unsigned char>(prev[r] + ((col[r] >> shift) & 1));
        }
        for (int j = 0; j <= 20; ++j) {
            const int* o = offset.data() + static_cast<std::size_t>(j) * even;
            bool firstRun = true;
            for (int is = 0; is < band;) {
                const int off = o[k0 + is];
                int ie = is + 1;
                while (ie < band && o[k0 + ie] == off) ++ie;
                const std::size_t at = static_cast<std::size_t>(off - lowest);
                const unsigned char* __restrict lo =
                    running.data() + static_cast<std::size_t>(is) * stride + at;
                const unsigned char* __restrict hi =
                    running.data() + static_cast<std::size_t>(ie) * stride + at;
                unsigned char* __restrict p = part.data();
                if (firstRun) {
                    for (std::size_t y = 0; y < h; ++y)
                        p[y] = static_cast<unsigned char>(hi[y] - lo[y]);
                } else {
                    for (std::size_t y = 0; y < h; ++y)
                        p[y] = static_cast<unsigned char>(p[y] + (hi[y] - lo[y]));
                }
                firstRun = false;
                is = ie;
            }
            widenInto(hist + static_cast<std::size_t>(j) * h, part.data(), h, b0 == 0);
        }
    }
}

// The profile passes in three forms: for the baseline processor, for one with 256-bit vectors
// (AVX2) and for one with 512-bit vectors with byte and word lanes (the same loops, compiled
// for each); they give the same sums.
void coarseNarrow(const unsigned char* ct, std::size_t rows, int m, int bw, std::size_t h,
                  const std::vector<long>& offsets, const int* indexes, int count,
                  unsigned short* hist, unsigned char* part)
{
    coarseProfiles(ct, rows, m, bw, h, offsets, indexes, count, hist, part);
}

void fineNarrow(const unsigned char* et, int rows, int width, int m, int height, double a0,
                double span, unsigned short* hist, std::vector<int>& offset,
                std::vector<unsigned char>& running, std::vector<unsigned char>& part)
{
    fineProfiles(et, rows, width, m, height, a0, span, hist, offset, running, part);
}

#if LV_SKEW_HAVE_WIDEST
LV_SKEW_WIDE_TARGET void coarseWide(const unsigned char* ct, std::size_t rows, int m, int bw,
                                    std::size_t h, const std::vector<long>& offsets,
                                    const int* indexes, int count, unsigned short* hist,
                                    unsigned char* part)
{
    coarseProfiles(ct, rows, m, bw, h, offsets, indexes, count, hist, part);
}

LV_SKEW_WIDE_TARGET void fineWide(const unsigned char* et, int rows, int width, int m, int height,
                                  double a0, double span, unsigned short* hist,
                                  std::vector<int>& offset, std::vector<unsigned char>& running,
                                  std::vector<unsigned char>& part)
{
    fineProfiles(et, rows, width, m, height, a0, span, hist, offset, running, part);
}

LV_SKEW_WIDEST_TARGET void coarseWidest(const unsigned char* ct, std::size_t rows, int m, int bw,
                                        std::size_t h, const std::vector<long>& offsets,
                                        const int* indexes, int count, unsigned short* hist,
                                        unsigned char* part)
{
    coarseProfiles(ct, rows, m, bw, h, offsets, indexes, count, hist, part);
}

LV_SKEW_WIDEST_TARGET void fineWidest(const unsigned char* et, int rows, int width, int m,
                                      int height, double a0, double span, unsigned short* hist,
                                      std::vector<int>& offset, std::vector<unsigned char>& running,
                                      std::vector<unsigned char>& part)
{
    fineProfiles(et, rows, width, m, height, a0, span, hist, offset, running, part);
}
#endif

// The working buffers of one thread's measurements, kept from page to page so that a page
// does not fault in and zero fresh memory (two faces are measured on two threads at once).
// Buffers grown past kKeepBytes by a very large page are given back after it.
struct Scratch
{
    std::vector<unsigned char> edges;
    std::vector<unsigned char> counts;
    std::vector<unsigned short> hist;
    std::vector<long> offsets;
    std::vector<int> fineOffsets;
    std::vector<unsigned char> running;
    std::vector<unsigned char> part;

    std::size_t bytes() const
    {
        return edges.capacity() + counts.capacity() + 2 * hist.capacity() +
               sizeof(long) * offsets.capacity() + sizeof(int) * fineOffsets.capacity() +
               running.capacity() + part.capacity();
    }
};

constexpr std::size_t kKeepBytes = std::size_t{32} << 20;

// Resizes without shrinking: the contents are written before they are read.
template <class T>
T* sized(std::vector<T>& v, std::size_t n)
{
    if (v.size() < n) v.resize(n);
    return v.data();
}

int bestScore(const double* scores, int n)
{
    int best = 0;
    for (int i = 1; i < n; ++i) {
        if (scores[i] > scores[best]) best = i;
    }
    return best;
}

int measure(const CABitmap& src, int maxAngle, double& angle)
{
    const int width = src.m_width;
    const int height = src.m_height;
    const int bw = (width + 7) / 8;
    const double D = maxAngle;
    const double mD = 8.0 * bw * std::tan(D * kDegree) + 1.0;
    if (!(mD >= 0.0) || mD + height > std::numeric_limits<std::int32_t>::max() / 4) return -1;
    const int m = static_cast<int>(mD);

    const std::size_t rows = static_cast<std::size_t>(height) + 2 * static_cast<std::size_t>(m);
    const std::size_t h = static_cast<std::size_t>(height);
    thread_local Scratch scratch;
    struct GiveBack
    {
        Scratch& s;
        ~GiveBack()
        {
            if (s.bytes() > kKeepBytes) s = Scratch{};
        }
    } giveBack{scratch};
    unsigned char* et = sized(scratch.edges, static_cast<std::size_t>(bw) * rows);
    unsigned char* ct = sized(scratch.counts, static_cast<std::size_t>(bw) * rows);
    transposedEdges(src, m, bw, et, ct);

    // every profile is written whole before it is read
    unsigned short* hist = sized(scratch.hist, 21 * h);
    auto H = [&](int i) { return hist + static_cast<std::size_t>(i) * h; };
    const double d = D / 10.0;
    std::vector<long>& offsets = scratch.offsets;
    offsets.assign(static_cast<std::size_t>(21) * static_cast<std::size_t>(bw), 0);
    for (int k = 1; k <= 10; ++k) {
        const double t = std::tan(k * d * kDegree);
        for (int b = 0; b < bw; ++b) {
            const long off = static_cast<long>(b * t * 8.0);
            offsets[static_cast<std::size_t>(10 + k) * bw + b] = off;
            offsets[static_cast<std::size_t>(10 - k) * bw + b] = -off;
        }
    }
    unsigned char* part = sized(scratch.part, h);
    auto coarseProfiles = coarseNarrow;
    auto fineProfiles = fineNarrow;
#if LV_SKEW_HAVE_WIDEST
    if (lv::plat::useWidestVectors()) {
        coarseProfiles = coarseWidest;
        fineProfiles = fineWidest;
    } else if (lv::plat::useWideVectors()) {
        coarseProfiles = coarseWide;
        fineProfiles = fineWide;
    }
#endif
    const int level[1] = {10};
    coarseProfiles(ct, rows, m, bw, h, offsets, level, 1, hist, part);
    if (std::all_of(H(10) + 1, H(10) + height - 1, [](unsigned short v) { return v == 0; })) {
        angle = 0.0;
        return 0;
    }
    int tilted[20];
    for (int i = 0, q = 0; i <= 20; ++i) {
        if (i != 10) tilted[q++] = i;
    }
    coarseProfiles(ct, rows, m, bw, h, offsets, tilted, 20, hist, part);
    double scores[21];
    for (int i = 0; i < 21; ++i) {
        median_filter3(H(i), height);
        scores[i] = _cov(H(i), height - 2);
    }
    const int ib = bestScore(scores, 21);
    int lo = ib - 11;
    int hi = ib - 9;
    if (ib == 0) {
        lo = -10;
        hi = -9;
    } else if (ib == 20) {
        lo = 9;
        hi = 10;
    }
    const double a0 = lo * d;
    const double span = (hi - lo) * d;

    fineProfiles(et, static_cast<int>(rows), width, m, height, a0, span, hist, scratch.fineOffsets,
                 scratch.running, scratch.part);
    for (int j = 0; j <= 20; ++j) median_filter3(H(j), height);
    std::vector<unsigned short> smooth(h);
    double smoothScores[19];
    for (int t = 0; t <= 18; ++t) {
        const unsigned short* h0 = H(t);
        const unsigned short* h1 = H(t + 1);
        const unsigned short* h2 = H(t + 2);
        for (std::size_t y = 0; y < h; ++y)
            smooth[y] = static_cast<unsigned short>((((h0[y] + h2[y]) / 2) + h1[y]) / 2);
        smoothScores[t] = _cov(smooth.data(), height);
    }
    const int tb = bestScore(smoothScores, 19);
    angle = a0 + (tb + 1) * span / 20;
    return 0;
}

}  // namespace

int abmp_skew(const CABitmap& page, int dpi, double& angle, int dirCheck, char* /*text*/,
              int maxAngle)
{
    if (page.m_width < 25 || page.m_height < 25) {
        angle = 0.0;
        return 0;
    }
    if (page.m_data == nullptr || maxAngle < 0 || maxAngle >= 90) return -1;
    CABitmap turned;
    if (dirCheck != 0) {
        ABITMAP rec;
        page.getABITMAP(rec);
        const ARECT whole{0, 0, page.m_width, page.m_height};
        const int dir = mojiretu_no_muki(&rec, &whole, dpi);
        if (dir == 2) {
            if (turned.rotate270(page) != 0) return -1;
        } else if (dir != 1) {
            return dir;
        }
    }
    try {
        return measure(turned.empty() ? page : turned, maxAngle, angle);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int abmp_skew(const ABITMAP* page, int dpi, double* angle, int dirCheck, char* text, int maxAngle)
{
    if (page == nullptr || angle == nullptr) return -1;
    CABitmap bmp;
    bmp.set(*page);
    return abmp_skew(bmp, dpi, *angle, dirCheck, text, maxAngle);
}

int color_skew_degree(const _P2IIMG* page, double* angle, char* text)
{
    if (page == nullptr || angle == nullptr || page->data == nullptr ||
        (page->depth != 8 && page->depth != 32) || page->width <= 0 || page->height <= 0)
        return -1;
    const int bpl = ((page->width + 31) / 32) * 4;
    const std::uint64_t size =
        static_cast<std::uint64_t>(bpl) * (static_cast<std::uint64_t>(page->height) + 4);
    if (size > std::numeric_limits<std::uint32_t>::max()) return -1;
    // the binarisation writes every row of the page; the rows after it are cleared here
    thread_local std::vector<unsigned char> page1;
    struct GiveBack
    {
        std::vector<unsigned char>& v;
        ~GiveBack()
        {
            if (v.capacity() > kKeepBytes) std::vector<unsigned char>().swap(v);
        }
    } giveBack{page1};
    unsigned char* bits = nullptr;
    try {
        bits = sized(page1, static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const std::size_t pageBytes =
        static_cast<std::size_t>(bpl) * static_cast<std::size_t>(page->height);
    std::memset(bits + pageBytes, 0, static_cast<std::size_t>(size) - pageBytes);
    filterOtsu(page->data, page->width, page->height, page->rowBytes, page->depth, page->colorOrder,
               bits, bpl);
    ABITMAP rec;
    rec.data = bits;
    rec.depth = 1;
    rec.width = page->width;
    rec.height = page->height;
    rec.bpl = bpl;
    rec.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(bpl) * page->height);
    double measured = 0.0;
    const int rc = abmp_skew(&rec, page->xRes, &measured, 1, text, 10);
    if (rc == 3) {
        *angle = 0.0;
        return 3;
    }
    if (rc != 0) return -1;
    *angle = measured;
    return 0;
}

void pv_copystruct_P2I2abmp(const _P2IIMG* in, ABITMAP* out, int keep)
{
    if (in == nullptr || out == nullptr) return;
    if (keep == 0) *out = ABITMAP{};
    out->width = in->width;
    out->height = in->height;
    out->bpl = in->rowBytes;
    out->data = in->data;
    out->depth = static_cast<std::uint8_t>(in->depth);
    out->size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(in->height) *
                                           static_cast<std::uint32_t>(in->rowBytes));
}

void pv_copystruct_abmp2P2I(const ABITMAP* in, _P2IIMG* out, int colorOrder, int xres, int yres,
                            long keep)
{
    if (in == nullptr || out == nullptr) return;
    if (keep == 0) *out = _P2IIMG{};
    out->width = in->width;
    out->height = in->height;
    out->rowBytes = in->bpl;
    out->data = in->data;
    out->depth = in->depth;
    out->size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(in->height) *
                                           static_cast<std::uint32_t>(in->bpl));
    out->colorOrder = colorOrder;
    out->xRes = xres;
    out->yRes = yres;
}
