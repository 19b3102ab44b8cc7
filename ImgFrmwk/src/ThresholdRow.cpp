// The 256-bit and 512-bit forms of the gray-to-1-bit packing: 32 or 64 comparisons give a
// mask whose bytes, put in the bitmap's first-pixel-in-the-high-bit order (each eight pixels
// turned end to end before the 256-bit mask is taken, each byte's bits reversed after the
// 512-bit one), are the four or eight output bytes.
#include "ThresholdRow.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace lv::img {

namespace {

// Reverses the bits within each byte of v.
std::uint64_t reverseBitsInBytes(std::uint64_t v)
{
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    return ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
}

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void packAtOrBelowWide(const unsigned char* src, unsigned char* dst,
                                                       int blocks, int t)
{
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(t));
    // each group of eight pixels turned end to end, so that the signs' bits come out in the
    // bitmap's order: bit 7 - i of byte j is pixel 8j + i
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    for (int k = 0; k < blocks; ++k) {
        const __m256i v =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * std::ptrdiff_t{k}));
        // a pixel at or below t is its own minimum with t
        const __m256i black = _mm256_cmpeq_epi8(_mm256_min_epu8(v, limit), v);
        const auto bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(black, reverse)));
        unsigned char out[4];
        for (int j = 0; j < 4; ++j) {
            out[j] = static_cast<unsigned char>(bits >> (8 * j));
        }
        std::memcpy(dst + 4 * std::ptrdiff_t{k}, out, sizeof out);
    }
}

__attribute__((target("avx512bw"))) void packAtOrBelowWidest(const unsigned char* src,
                                                             unsigned char* dst, int blocks, int t)
{
    const __m512i limit = _mm512_set1_epi8(static_cast<char>(t));
    for (int k = 0; k < blocks; ++k) {
        const __m512i v = _mm512_loadu_si512(src + 64 * static_cast<std::ptrdiff_t>(k));
        // bit i of the mask is pixel i; pixel 8j + i goes to bit 7 - i of byte j
        const std::uint64_t mask = _mm512_cmple_epu8_mask(v, limit);
        const std::uint64_t bits = reverseBitsInBytes(mask);
        unsigned char out[8];
        for (int j = 0; j < 8; ++j) {
            out[j] = static_cast<unsigned char>(bits >> (8 * j));
        }
        std::memcpy(dst + 8 * static_cast<std::ptrdiff_t>(k), out, sizeof out);
    }
}
#else
void packAtOrBelowWide(const unsigned char* src, unsigned char* dst, int blocks, int t)
{
    for (int b = 0; b < 4 * blocks; ++b) dst[b] = packByte(src + 8 * b, t);
}

void packAtOrBelowWidest(const unsigned char* src, unsigned char* dst, int blocks, int t)
{
    for (int b = 0; b < 8 * blocks; ++b) dst[b] = packByte(src + 8 * b, t);
}
#endif

}  // namespace lv::img
