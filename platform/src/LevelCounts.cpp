// Counting the levels of 8-bit samples.
//
// Method
//   Each stretch of 64 bytes (32 with 256-bit vectors, 16 with neither) is compared with its
//   first byte; when all are equal, as on paper, the level gains the whole stretch at once.
//   Other stretches, and the row's end, are counted byte by byte into four counts side by
//   side, so that neighbouring samples of one level do not wait on one another's count.
#include "lvplat/LevelCounts.h"

#include "lvplat/Vectors.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LV_LEVELS_WIDE_TARGET __attribute__((target("avx2")))
#define LV_LEVELS_WIDEST_TARGET __attribute__((target("avx512f,avx512bw")))
#define LV_LEVELS_HAVE_WIDEST 1
#else
#define LV_LEVELS_HAVE_WIDEST 0
#endif

namespace lv::plat {

namespace {

using Parts = std::uint64_t[4][256];

inline void countBytes(const std::uint8_t* p, std::int64_t n, Parts& part)
{
    std::int64_t x = 0;
    for (; x + 4 <= n; x += 4) {
        ++part[0][p[x]];
        ++part[1][p[x + 1]];
        ++part[2][p[x + 2]];
        ++part[3][p[x + 3]];
    }
    for (; x < n; ++x) {
        ++part[0][p[x]];
    }
}

// One row in stretches of 16; returns the bytes counted.
std::int64_t countRowNarrow(const std::uint8_t* row, std::int64_t width, Parts& part)
{
    std::int64_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i first = _mm_set1_epi8(static_cast<char>(row[x]));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, first)) == 0xFFFF) {
            part[0][row[x]] += 16;
        } else {
            countBytes(row + x, 16, part);
        }
    }
#endif
    return x;
}

#if LV_LEVELS_HAVE_WIDEST
// One row in stretches of 32; returns the bytes counted.
LV_LEVELS_WIDE_TARGET std::int64_t countRowWide(const std::uint8_t* row, std::int64_t width,
                                                Parts& part)
{
    std::int64_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i first = _mm256_set1_epi8(static_cast<char>(row[x]));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, first)) == -1) {
            part[0][row[x]] += 32;
        } else {
            countBytes(row + x, 32, part);
        }
    }
    return x;
}

// One row in stretches of 64; returns the bytes counted.
LV_LEVELS_WIDEST_TARGET std::int64_t countRowWidest(const std::uint8_t* row, std::int64_t width,
                                                    Parts& part)
{
    std::int64_t x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m512i v = _mm512_loadu_si512(row + x);
        const __m512i first = _mm512_set1_epi8(static_cast<char>(row[x]));
        if (_mm512_cmpeq_epi8_mask(v, first) == ~__mmask64{0}) {
            part[0][row[x]] += 64;
        } else {
            countBytes(row + x, 64, part);
        }
    }
    return x;
}
#endif

}  // namespace

void addLevelCounts(const std::uint8_t* pixels, std::int64_t width, std::int64_t height,
                    std::ptrdiff_t rowBytes, std::uint64_t counts[256])
{
    if (pixels == nullptr || counts == nullptr || width <= 0 || height <= 0) {
        return;
    }
    auto rowFn = countRowNarrow;
#if LV_LEVELS_HAVE_WIDEST
    if (useWidestVectors()) {
        rowFn = countRowWidest;
    } else if (useWideVectors()) {
        rowFn = countRowWide;
    }
#endif
    Parts part;
    std::memset(part, 0, sizeof(part));
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + y * rowBytes;
        const std::int64_t done = rowFn(row, width, part);
        countBytes(row + done, width - done, part);
    }
    for (int v = 0; v < 256; ++v) {
        counts[v] += part[0][v] + part[1][v] + part[2][v] + part[3][v];
    }
}

}  // namespace lv::plat
