// The 512-bit form of the gray-to-1-bit packing: 64 comparisons give a 64-bit mask whose
// bytes, each bit-reversed into the bitmap's first-pixel-in-the-high-bit order, are the eight
// output bytes.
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
void packAtOrBelowWidest(const unsigned char* src, unsigned char* dst, int blocks, int t)
{
    for (int b = 0; b < 8 * blocks; ++b) dst[b] = packByte(src + 8 * b, t);
}
#endif

}  // namespace lv::img
