// Gray rows to 1-bit rows against one threshold (a pixel at or below it is black), whole bytes
// at a time: the comparisons of 64 pixels (where the processor has 512-bit vectors), 32 (where
// it has 256-bit ones) or 16 go through the vector unit and their signs, turned to the bitmap's
// first-pixel-in-the-high-bit order, are written as eight, four or two bytes. The bits are those of
// the per-pixel comparison.
#pragma once

#include "lvplat/Vectors.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lv::img {

inline constexpr std::array<unsigned char, 256> kReversedBits = [] {
    std::array<unsigned char, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int b = 0; b < 8; ++b) {
            if ((v & (1 << b)) != 0) r |= 0x80 >> b;
        }
        t[static_cast<std::size_t>(v)] = static_cast<unsigned char>(r);
    }
    return t;
}();

/// The bits of one output byte: pixel i of src (i = 0..7) black at or below t, in bit 7 - i.
inline unsigned char packByte(const unsigned char* src, int t)
{
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 1) | (src[i] <= t ? 1u : 0u);
    return static_cast<unsigned char>(v);
}

/// dst[0 .. 8 x blocks - 1] := the packed comparison of src[0 .. 64 x blocks - 1] with t, in
/// 512-bit vectors: only where lv::plat::useWidestVectors() says so.
void packAtOrBelowWidest(const unsigned char* src, unsigned char* dst, int blocks, int t);
/// dst[0 .. 4 x blocks - 1] := the packed comparison of src[0 .. 32 x blocks - 1] with t, in
/// 256-bit vectors: only where lv::plat::useWideVectors() says so.
void packAtOrBelowWide(const unsigned char* src, unsigned char* dst, int blocks, int t);

/// dst[0 .. bytes - 1] := the packed comparison of src[0 .. 8 x bytes - 1] with t (0..255).
inline void packAtOrBelow(const unsigned char* src, unsigned char* dst, int bytes, int t)
{
    int b = 0;
    if (bytes >= 8 && lv::plat::useWidestVectors()) {
        const int blocks = bytes / 8;
        packAtOrBelowWidest(src, dst, blocks, t);
        b = 8 * blocks;
    } else if (bytes >= 4 && lv::plat::useWideVectors()) {
        const int blocks = bytes / 4;
        packAtOrBelowWide(src, dst, blocks, t);
        b = 4 * blocks;
    }
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi8(static_cast<char>(t));
    for (; b + 2 <= bytes; b += 2) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::ptrdiff_t{8} * b));
        const __m128i black = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(black));
        dst[b] = kReversedBits[m & 0xFFu];
        dst[b + 1] = kReversedBits[m >> 8];
    }
#endif
    for (; b < bytes; ++b) dst[b] = packByte(src + 8 * b, t);
}

/// Bits x1 .. x2 of the 1-bit row dst := src[x] at or below t (0..255); the other bits of
/// their bytes stay. src holds the row's gray pixels from x = 0.
inline void thresholdSpan(const unsigned char* src, unsigned char* dst, int x1, int x2, int t)
{
    int x = x1;
    const auto bit = [&](int at) {
        const auto mask = static_cast<unsigned char>(0x80u >> (at & 7));
        if (src[at] <= t)
            dst[at >> 3] |= mask;
        else
            dst[at >> 3] &= static_cast<unsigned char>(~mask);
    };
    for (; x <= x2 && (x & 7) != 0; ++x) bit(x);
    const int whole = (x2 + 1 - x) >> 3;
    if (whole > 0) {
        packAtOrBelow(src + x, dst + (x >> 3), whole, t);
        x += 8 * whole;
    }
    for (; x <= x2; ++x) bit(x);
}

/// Whether the n x 16 bytes from p all hold the level v.
inline bool allOneLevel(const unsigned char* p, int n, unsigned char v)
{
#if defined(__SSE2__)
    const __m128i level = _mm_set1_epi8(static_cast<char>(v));
    __m128i same = _mm_set1_epi8(-1);
    for (int i = 0; i < n; ++i) {
        const __m128i b =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * i));
        same = _mm_and_si128(same, _mm_cmpeq_epi8(b, level));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    for (int i = 0; i < 16 * n; ++i) {
        if (p[i] != v) return false;
    }
    return true;
#endif
}

/// thresholdSpan for the rows of an area `width` pixels wide (x2 < width): a span shorter than
/// 64 pixels, such as a character's, goes 16 pixels to a step through the vector unit from its
/// first byte, the bits outside it merged back in, while the step's pixels lie in the area; the
/// rest of the span as thresholdSpan does it.
inline void thresholdSpanIn(const unsigned char* src, unsigned char* dst, int x1, int x2, int t,
                            int width)
{
#if defined(__SSE2__)
    if (x2 - x1 < 64) {
        const __m128i limit = _mm_set1_epi8(static_cast<char>(t));
        // the span's bits of byte b
        const auto spanBits = [&](int b) {
            const int lo = std::max(x1 - 8 * b, 0);
            const int hi = std::min(x2 - 8 * b, 7);
            return (0xFFu >> lo) & (0xFFu << (7 - hi));
        };
        const auto merge = [&](int b, unsigned bits) {
            const unsigned keep = spanBits(b);
            dst[b] = static_cast<unsigned char>((dst[b] & ~keep) | (bits & keep));
        };
        const int last = x2 >> 3;
        int b = x1 >> 3;
        for (; b <= last && 8 * b + 16 <= width; b += 2) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::ptrdiff_t{8} * b));
            const __m128i black = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
            const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(black));
            merge(b, kReversedBits[m & 0xFFu]);
            if (b < last) merge(b + 1, kReversedBits[m >> 8]);
        }
        if (b <= last) thresholdSpan(src, dst, std::max(x1, 8 * b), x2, t);
        return;
    }
#else
    (void)width;
#endif
    thresholdSpan(src, dst, x1, x2, t);
}

}  // namespace lv::img
