// Unsharp masking of scanned pages, in place.
//
// Contents
//   LvSvcDoUSM2, DoUSM_NORMAL, DoUSM2   normal mask (sparse 5 x 5 mean, strength table)
//   MAC_DoUSM, DoUSM                    plain mask (3 x 3 mean)
//   MAC_DoUSM_avi386 ... GetUSMImg      block and row forms of the doubled plain mask
//   GetSharpnessImage                   normal mask plus copy into a graphics world
//
// Method
//   Each mask keeps a ring of unchanged row copies, so it reads only original samples while
//   writing its results into the page; no second full image is needed. The normal mask's rows
//   come in three forms that give the same bytes: the integer loop body built plainly and for
//   processors with 512-bit vectors (AVX-512BW), and a hand-written one for 256-bit vectors
//   (AVX2), where the compiler's form of the body spends twice the instructions. Work on the rows
//   can ride the normal mask's pass: before it reads a row (UnsharpRowWork) and once a row is final
//   (UnsharpFinishedRows).
#include "lvpageproc/Unsharp.h"

#include "PageCommon.h"

#include "lvplat/Vectors.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LV_USM_WIDE_TARGET __attribute__((target("avx2")))
#define LV_USM_WIDEST_TARGET __attribute__((target("avx512bw")))
#define LV_USM_HAVE_WIDE 1
#else
#define LV_USM_WIDE_TARGET
#define LV_USM_WIDEST_TARGET
#define LV_USM_HAVE_WIDE 0
#endif
#define LV_USM_INLINE inline __attribute__((always_inline))

namespace {

std::atomic<lv::pageproc::UnsharpRows> g_rowsForTesting{lv::pageproc::UnsharpRows::Widest};

bool processorHas256()
{
#if LV_USM_HAVE_WIDE
    return lv::plat::processorHas(lv::plat::CpuFeature::Avx2);
#else
    return false;
#endif
}

bool processorHas512()
{
#if LV_USM_HAVE_WIDE
    return lv::plat::processorHas(lv::plat::CpuFeature::Avx512Bw);
#else
    return false;
#endif
}

// The widest rows the processor runs, capped by the tests' choice.
lv::pageproc::UnsharpRows rowsToUse()
{
    using lv::pageproc::UnsharpRows;
    static const bool has256 = processorHas256();
    static const bool has512 = processorHas512();
    const UnsharpRows cap = g_rowsForTesting.load(std::memory_order_relaxed);
    if (cap == UnsharpRows::Widest && has512) {
        return UnsharpRows::Widest;
    }
    return cap != UnsharpRows::Plain && has256 ? UnsharpRows::Vector256 : UnsharpRows::Plain;
}

constexpr int kNormalThreshold = 7;  // differences up to this are left alone
constexpr int kPlainThreshold = 4;
constexpr int kMeanScale = 455;  // (sum of 9 x 455) >> 12 is the 3 x 3 mean

// Ring of row copies; slot(y) holds the unchanged copy of row y.
class RowRing
{
public:
    RowRing(int rows, std::size_t rowBytes) : m_rows(rows), m_rowBytes(rowBytes) {}
    bool reserve()
    {
        m_buffer.reset(new (std::nothrow) std::uint8_t[m_rowBytes * m_rows]);
        return m_buffer != nullptr;
    }
    std::uint8_t* slot(int y) { return m_buffer.get() + m_rowBytes * (y % m_rows); }
    void store(const std::uint8_t* row, int y) { std::memcpy(slot(y), row, m_rowBytes); }

private:
    int m_rows;
    std::size_t m_rowBytes;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

inline std::uint8_t pushAway(int v, int s, int amount)
{
    return static_cast<std::uint8_t>(v > s ? std::min(255, v + amount) : std::max(0, v - amount));
}

// Pushes each changeable byte of a row away from its mean where they differ by more than the
// threshold; the x byte of a colour pixel (the first of four) stays.
template <int Bpp>
void pushRow(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mean, int begin,
             int end, const int* table)
{
    for (int i = begin; i < end; ++i) {
        if (Bpp == 4 && (i & 3) == 0) {
            continue;
        }
        const int v = src[i];
        const int s = mean[i];
        const int d = std::abs(v - s);
        if (d > kNormalThreshold) {
            dst[i] = pushAway(v, s, table[d]);
        }
    }
}

// Strengths up to this keep (d - 7) x strength within 16 bits: there the strength table is
// worked out inline (normalRowBody), so the whole row runs branch-free and vectorised. Below
// the threshold the amount is 0 and a byte keeps its value, as it does in the x byte of a
// colour pixel.
constexpr int kMaxWideStrength = 65535 / (255 - kNormalThreshold);

// The weighted sparse 5 x 5 mean of a whole row (rows r0, r2, r4 are y - 2, y, y + 2), in
// one branch-free pass the compiler can vectorise; it never exceeds 255 (the weights add up
// to 32).
LV_USM_INLINE void meanRow(std::uint8_t* m, const std::uint8_t* r0, const std::uint8_t* r2,
                           const std::uint8_t* r4, int begin, int end, int step)
{
    for (int i = begin; i < end; ++i) {
        const int corners = r0[i - step] + r0[i + step] + r4[i - step] + r4[i + step];
        const int cross = r0[i] + r2[i - step] + r2[i] + r2[i + step] + r4[i];
        m[i] = static_cast<std::uint8_t>((3 * corners + 4 * cross) >> 5);
    }
}

// One row of the normal mask for strengths up to kMaxWideStrength: the mean and the push in
// one branch-free pass, so each byte's mean stays in a register instead of going through a
// row buffer. strengths[i] is the strength of byte i: 0 for the x byte of a colour pixel,
// which so keeps its value without a test of its place. Built for each vector width from the
// same body.
template <int Bpp>
LV_USM_INLINE void normalRowBody(std::uint8_t* __restrict dst, const std::uint8_t* __restrict r0,
                                 const std::uint8_t* __restrict r2,
                                 const std::uint8_t* __restrict r4,
                                 const std::uint16_t* __restrict strengths, int begin, int end)
{
    using U16 = std::uint16_t;
    constexpr int step = 2 * Bpp;
    for (int i = begin; i < end; ++i) {
        const U16 k = strengths[i];
        const U16 corners =
            static_cast<U16>(r0[i - step] + r0[i + step] + r4[i - step] + r4[i + step]);
        const U16 cross = static_cast<U16>(r0[i] + r2[i - step] + r2[i] + r2[i + step] + r4[i]);
        const U16 s = static_cast<U16>(static_cast<U16>(3 * corners + 4 * cross) >> 5);
        const U16 v = r2[i];
        const U16 d = static_cast<U16>(std::max(v, s) - std::min(v, s));
        const U16 excess = static_cast<U16>(d > kNormalThreshold ? d - kNormalThreshold : 0);
        const U16 amount = std::min<U16>(static_cast<U16>(static_cast<U16>(excess * k) / 100), 255);
        const U16 up = std::min<U16>(static_cast<U16>(v + amount), 255);
        const U16 down = static_cast<U16>(v > amount ? v - amount : 0);
        dst[i] = static_cast<std::uint8_t>(v > s ? up : down);
    }
}

template <int Bpp>
void normalRowPlain(std::uint8_t* dst, const std::uint8_t* r0, const std::uint8_t* r2,
                    const std::uint8_t* r4, const std::uint16_t* strengths, int begin, int end)
{
    normalRowBody<Bpp>(dst, r0, r2, r4, strengths, begin, end);
}

#if LV_USM_HAVE_WIDE
LV_USM_WIDE_TARGET inline __m256i load32(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Adds a pair of taps of equal weight to the mean's sums, in the low and the high half of each
// 128-bit lane (the bytes interleaved in-lane, so the sums pack back into the bytes' order).
LV_USM_WIDE_TARGET inline void addPair(__m256i a, __m256i b, __m256i weight, __m256i& low,
                                       __m256i& high)
{
    low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weight));
    high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weight));
}

// excess x strength / 100 in 16-bit lanes (the product stays below 2^16): (x >> 2) x 5243 >> 17
// is x / 100 for every 16-bit x.
LV_USM_WIDE_TARGET inline __m256i hundredths(__m256i excess, __m256i strength)
{
    const __m256i product = _mm256_mullo_epi16(excess, strength);
    return _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_srli_epi16(product, 2), _mm256_set1_epi16(5243)), 1);
}

// The 256-bit row, 32 bytes a step, written out by hand: the compiler's form of the body
// widens all nine taps and the push to 16 bits. Here the mean's nine taps go in pairs of equal
// weight through multiply-adds of bytes, and the push runs on bytes: only the amount,
// (d - 7) x strength / 100, needs 16 bits, and its narrowing saturates at 255 as the body's
// min does. The x byte of a colour pixel gets no amount (strength 0) and so keeps its value.
// Bytes begin .. end - 1, in 32-byte steps from begin; the rest through the body.
template <int Bpp>
LV_USM_WIDE_TARGET void normalRowWide(std::uint8_t* dst, const std::uint8_t* r0,
                                      const std::uint8_t* r2, const std::uint8_t* r4,
                                      const std::uint16_t* strengths, int strength, int begin,
                                      int end)
{
    constexpr int step = 2 * Bpp;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i three = _mm256_set1_epi8(3);
    const __m256i four = _mm256_set1_epi8(4);
    const __m256i quiet = _mm256_set1_epi8(kNormalThreshold);
    const __m256i k = _mm256_set1_epi16(static_cast<std::int16_t>(strength));
    // the bytes that may change: all, or the colour ones (begin is a pixel's first byte)
    const __m256i changeable =
        Bpp == 4 ? _mm256_set1_epi32(static_cast<int>(0xFFFFFF00u)) : _mm256_set1_epi8(-1);
    int i = begin;
    for (; i + 32 <= end; i += 32) {
        const __m256i v = load32(r2 + i);
        // 4 x the centre, then the cross's other four and the corners
        __m256i low = _mm256_slli_epi16(_mm256_unpacklo_epi8(v, zero), 2);
        __m256i high = _mm256_slli_epi16(_mm256_unpackhi_epi8(v, zero), 2);
        addPair(load32(r2 + i - step), load32(r2 + i + step), four, low, high);
        addPair(load32(r0 + i), load32(r4 + i), four, low, high);
        addPair(load32(r0 + i - step), load32(r0 + i + step), three, low, high);
        addPair(load32(r4 + i - step), load32(r4 + i + step), three, low, high);
        const __m256i s =
            _mm256_packus_epi16(_mm256_srli_epi16(low, 5), _mm256_srli_epi16(high, 5));
        const __m256i d = _mm256_or_si256(_mm256_subs_epu8(v, s), _mm256_subs_epu8(s, v));
        const __m256i excess = _mm256_subs_epu8(d, quiet);
        const __m256i amount =
            _mm256_and_si256(_mm256_packus_epi16(hundredths(_mm256_unpacklo_epi8(excess, zero), k),
                                                 hundredths(_mm256_unpackhi_epi8(excess, zero), k)),
                             changeable);
        // at v = s the amount is 0, so "at or above" picks v either way
        const __m256i atOrAbove = _mm256_cmpeq_epi8(_mm256_max_epu8(v, s), v);
        const __m256i pushed =
            _mm256_blendv_epi8(_mm256_subs_epu8(v, amount), _mm256_adds_epu8(v, amount), atOrAbove);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), pushed);
    }
    normalRowBody<Bpp>(dst, r0, r2, r4, strengths, i, end);
}
#endif

template <int Bpp>
LV_USM_WIDEST_TARGET void normalRowWidest(std::uint8_t* dst, const std::uint8_t* r0,
                                          const std::uint8_t* r2, const std::uint8_t* r4,
                                          const std::uint16_t* strengths, int begin, int end)
{
    normalRowBody<Bpp>(dst, r0, r2, r4, strengths, begin, end);
}

// The plain mask, one routine for both depths: bpp bytes per pixel, each byte alike.
std::int32_t plainMask(std::uint8_t* pixels, int bpp, int width, int height, int rowBytes)
{
    if (height < 3 || width < 3) {
        return 0;
    }
    RowRing ring(3, static_cast<std::size_t>(rowBytes));
    if (!ring.reserve()) {
        return -1;
    }
    ring.store(pixels, 0);
    ring.store(pixels + rowBytes, 1);
    for (int y = 1; y <= height - 2; ++y) {
        ring.store(pixels + static_cast<std::size_t>(y + 1) * rowBytes, y + 1);
        const std::uint8_t* up = ring.slot(y - 1);
        const std::uint8_t* mid = ring.slot(y);
        const std::uint8_t* down = ring.slot(y + 1);
        std::uint8_t* out = pixels + static_cast<std::size_t>(y) * rowBytes;
        for (int i = bpp; i < (width - 1) * bpp; ++i) {
            const int sum = up[i - bpp] + up[i] + up[i + bpp] + mid[i - bpp] + mid[i] +
                            mid[i + bpp] + down[i - bpp] + down[i] + down[i + bpp];
            const int s = (sum * kMeanScale) >> 12;
            const int v = mid[i];
            const int d = std::abs(v - s);
            if (d > kPlainThreshold) {
                out[i] = pushAway(v, s, d);
            }
        }
    }
    return 0;
}

}  // namespace

std::int32_t LvSvcDoUSM2(LVIMG* page, const ImageDescription* desc, std::uint32_t, UsmSettingsBlock,
                         const UnsharpParams* params, UnsharpRowWork before,
                         UnsharpFinishedRows finished)
{
    _P2IIMG view;
    if (page == nullptr || desc == nullptr || LVIMG2P2IIMG(page, desc, &view) != 0) {
        return lv::pageproc::kParamErr;
    }
    const UnsharpParams normal;
    const int masked =
        DoUSM_NORMAL(&view, &view, 0, params != nullptr ? params : &normal, before, finished);
    return masked == 1 ? 0 : lv::pageproc::kParamErr;
}

int DoUSM_NORMAL(_P2IIMG* out, const _P2IIMG* in, std::uint32_t, const UnsharpParams* params,
                 UnsharpRowWork before, UnsharpFinishedRows finished)
{
    const auto work = [&](std::int32_t first, std::int32_t count) {
        if (before.run != nullptr && count > 0) {
            before.run(out->data + static_cast<std::ptrdiff_t>(first) * out->rowBytes, count,
                       before.context);
        }
    };
    const auto done = [&](std::int32_t first, std::int32_t count) {
        if (finished.run != nullptr && count > 0) {
            finished.run(out->data + static_cast<std::ptrdiff_t>(first) * out->rowBytes, first,
                         count, finished.context);
        }
    };
    const int strength = params != nullptr ? params->nStrength : 150;
    int bpp = 0;
    if (in->depth == 32) {
        bpp = 4;
    } else if (in->depth == 8) {
        bpp = 1;
    }
    const int width = out->width;
    const int height = out->height;
    if (bpp == 0 || out->data == nullptr ||
        static_cast<std::int64_t>(out->rowBytes) < static_cast<std::int64_t>(width) * bpp ||
        width < 5 || height < 5) {
        if (out->data != nullptr) {
            work(0, height);
            done(0, height);
        }
        return 1;  // nothing this mask can change
    }
    int table[256];
    for (int d = 0; d < 256; ++d) {
        table[d] = d <= kNormalThreshold
                       ? 0
                       : std::min(255, static_cast<int>((d - 7) *
                                                        static_cast<std::int64_t>(strength) / 100));
    }
    const std::size_t rowBytes = static_cast<std::size_t>(out->rowBytes);
    RowRing ring(5, rowBytes);
    if (!ring.reserve()) {
        return 0;
    }
    const int step = 2 * bpp;
    // Bytes 2 * bpp .. (width - 2) * bpp - 1 are the ones the mask may change.
    const int begin = step;
    const int end = (width - 2) * bpp;
    const bool wide = strength >= 0 && strength <= kMaxWideStrength;
    std::vector<std::uint8_t> mean;  // the row of means of the table form only
    std::vector<std::uint16_t> strengths;
    try {
        if (wide) {
            strengths.assign(static_cast<std::size_t>(end), static_cast<std::uint16_t>(strength));
            if (bpp == 4) {
                for (int i = 0; i < end; i += 4) {
                    strengths[static_cast<std::size_t>(i)] = 0;  // the x byte stays
                }
            }
        } else {
            mean.resize(static_cast<std::size_t>(end));
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    work(0, 4);
    for (int y = 0; y < 4; ++y) {
        ring.store(out->data + y * rowBytes, y);
    }
    done(0, 2);  // the top two rows stay as they are
    const lv::pageproc::UnsharpRows rows = rowsToUse();
    const bool widestRows = rows == lv::pageproc::UnsharpRows::Widest;
    const bool wideRows = rows == lv::pageproc::UnsharpRows::Vector256;
    for (int y = 2; y <= height - 3; ++y) {
        work(y + 2, 1);
        ring.store(out->data + static_cast<std::size_t>(y + 2) * rowBytes, y + 2);
        const std::uint8_t* r0 = ring.slot(y - 2);
        const std::uint8_t* r2 = ring.slot(y);
        const std::uint8_t* r4 = ring.slot(y + 2);
        std::uint8_t* dst = out->data + static_cast<std::size_t>(y) * rowBytes;
        std::uint8_t* m = mean.data();
        if (wide) {
            const std::uint16_t* k = strengths.data();
#if LV_USM_HAVE_WIDE
            if (wideRows) {
                (bpp == 4 ? normalRowWide<4> : normalRowWide<1>)(dst, r0, r2, r4, k, strength,
                                                                 begin, end);
                done(y, 1);
                continue;
            }
#endif
            if (bpp == 4) {
                (widestRows ? normalRowWidest<4> : normalRowPlain<4>)(dst, r0, r2, r4, k, begin,
                                                                      end);
            } else {
                (widestRows ? normalRowWidest<1> : normalRowPlain<1>)(dst, r0, r2, r4, k, begin,
                                                                      end);
            }
            done(y, 1);
            continue;
        }
        meanRow(m, r0, r2, r4, begin, end, step);
        if (bpp == 4) {
            pushRow<4>(dst, r2, m, begin, end, table);
        } else {
            pushRow<1>(dst, r2, m, begin, end, table);
        }
        done(y, 1);
    }
    done(height - 2, 2);  // and so do the bottom two
    return 1;
}

void lv::pageproc::setUnsharpRowsForTesting(UnsharpRows rows) { g_rowsForTesting.store(rows); }

int DoUSM2(_P2IIMG* out, const _P2IIMG* in)
{
    const UnsharpParams normal;
    return DoUSM_NORMAL(out, in, 0, &normal);
}

std::int32_t MAC_DoUSM(LVIMG* page, std::uint8_t kind)
{
    if (page == nullptr) {
        return lv::pageproc::kParamErr;
    }
    // the kind must describe the pixels the page really holds, or rows would be overrun
    const bool gray = page->depth == 8 || page->depth == 40;
    if ((kind == 3) != gray || (kind != 3 && page->depth != 32)) {
        return lv::pageproc::kParamErr;
    }
    const UsmImageDesc desc{kind == 3 ? 8 : 32, page->width, page->height, page->rowBytes};
    return DoUSM(page->data, desc, nullptr);
}

std::int32_t DoUSM(std::uint8_t* pixels, UsmImageDesc desc, const void*)
{
    const int bpp = desc.depth == 32 ? 4 : (desc.depth == 8 ? 1 : 0);
    if (bpp == 0 || pixels == nullptr ||
        static_cast<std::int64_t>(desc.rowBytes) < static_cast<std::int64_t>(desc.width) * bpp) {
        return lv::pageproc::kParamErr;
    }
    return plainMask(pixels, bpp, desc.width, desc.height, desc.rowBytes);
}

// ---- block and row forms (four bytes a pixel, each byte alike) ----

std::int32_t MAC_DoUSM_avi386(const UsmGWorld* world)
{
    if (world == nullptr) {
        return lv::pageproc::kParamErr;
    }
    if (world->width < 8 || world->height < 3 || world->rowBytes % 16 != 0 ||
        world->rowBytes < 4 * world->width || world->pixels == nullptr) {
        return 0;
    }
    return DoUSM_avi386(world->pixels, world->width, world->height, world->rowBytes / 16,
                        world->rowBytes);
}

void GetUSMImg_avi386(const std::uint8_t* row, std::int32_t rowBytes, std::int16_t* out)
{
    const std::uint8_t* up = row - rowBytes;
    const std::uint8_t* down = row + rowBytes;
    for (int i = 0; i < rowBytes; ++i) {
        if (i < 4 || i >= rowBytes - 4) {
            out[i] = row[i];
            continue;
        }
        const int sum = up[i - 4] + up[i] + up[i + 4] + row[i - 4] + row[i] + row[i + 4] +
                        down[i - 4] + down[i] + down[i + 4];
        const int v = row[i];
        const int d = v - ((sum * kMeanScale) >> 12);
        const int r = std::abs(d) > kPlainThreshold ? v + 2 * d : v;
        out[i] = static_cast<std::int16_t>(std::max(r, 0));
    }
}

void RetrieveBuffer_avi386(const std::int16_t* in, std::int32_t blocks, std::uint8_t* out)
{
    for (int i = 0; i < 16 * blocks; ++i) {
        out[i] = static_cast<std::uint8_t>(std::clamp<int>(in[i], 0, 255));
    }
}

std::int32_t DoUSM_avi386(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                          std::int32_t blocks, std::int32_t rowBytes)
{
    const std::size_t n = static_cast<std::size_t>(rowBytes);
    std::unique_ptr<std::int16_t[]> lines[2] = {
        std::unique_ptr<std::int16_t[]>(new (std::nothrow) std::int16_t[n]),
        std::unique_ptr<std::int16_t[]>(new (std::nothrow) std::int16_t[n])};
    std::unique_ptr<std::uint8_t[]> packed(new (std::nothrow) std::uint8_t[n]);
    if (!lines[0] || !lines[1] || !packed) {
        return -620;
    }
    // a row's results go back one row later, after the next row has read the original
    const auto writeBack = [&](int y) {
        RetrieveBuffer_avi386(lines[y & 1].get(), blocks, packed.get());
        std::memcpy(pixels + static_cast<std::size_t>(y) * n + 8, packed.get() + 8,
                    static_cast<std::size_t>(4 * (width - 4)));
    };
    for (int y = 1; y <= height - 2; ++y) {
        GetUSMImg_avi386(pixels + static_cast<std::size_t>(y) * n, rowBytes, lines[y & 1].get());
        if (y > 1) {
            writeBack(y - 1);
        }
    }
    if (height >= 3) {
        writeBack(height - 2);
    }
    return 0;
}

void GetPixelValue(const std::uint8_t* row, const UsmRowDesc& desc, std::int32_t x,
                   std::int16_t* out)
{
    if (desc.depth == 32) {
        for (int c = 0; c < 3; ++c) {
            out[c] = row[4 * x + 1 + c];
        }
    } else {
        out[0] = row[x];
    }
}

void SetPixelValue(std::uint8_t* row, const UsmRowDesc& desc, std::int32_t x,
                   const std::int16_t* in)
{
    if (desc.depth == 32) {
        for (int c = 0; c < 3; ++c) {
            row[4 * x + 1 + c] = static_cast<std::uint8_t>(in[c]);
        }
    } else {
        row[x] = static_cast<std::uint8_t>(in[0]);
    }
}

void GetSmoothPix(const std::uint8_t* row, const UsmRowDesc& desc, std::int32_t x,
                  std::int16_t* out)
{
    const int channels = desc.depth == 32 ? 3 : 1;
    int sums[3] = {};
    for (int dy = -1; dy <= 1; ++dy) {
        const std::uint8_t* r = row + static_cast<std::ptrdiff_t>(dy) * desc.rowBytes;
        for (int dx = -1; dx <= 1; ++dx) {
            std::int16_t v[3] = {};
            GetPixelValue(r, desc, x + dx, v);
            for (int c = 0; c < channels; ++c) {
                sums[c] += v[c];
            }
        }
    }
    for (int c = 0; c < channels; ++c) {
        out[c] = static_cast<std::int16_t>((sums[c] * kMeanScale) >> 12);
    }
}

void GetSmoothImg(const std::uint8_t* row, const UsmRowDesc& desc, std::int16_t* smooth)
{
    const int channels = desc.depth == 32 ? 3 : 1;
    for (int x = 1; x <= desc.width - 2; ++x) {
        GetSmoothPix(row, desc, x, smooth + x * channels);
    }
}

void SubtractImg(const std::uint8_t* row, const UsmRowDesc& desc, const std::int16_t* smooth,
                 std::int16_t* diff)
{
    const int channels = desc.depth == 32 ? 3 : 1;
    for (int x = 1; x <= desc.width - 2; ++x) {
        std::int16_t v[3] = {};
        GetPixelValue(row, desc, x, v);
        for (int c = 0; c < channels; ++c) {
            const int d = v[c] - smooth[x * channels + c];
            diff[x * channels + c] = static_cast<std::int16_t>(std::abs(d) >= 5 ? 2 * d : 0);
        }
    }
}

void AddImg(const std::uint8_t* row, const UsmRowDesc& desc, const std::int16_t* diff,
            std::uint8_t* out)
{
    const int channels = desc.depth == 32 ? 3 : 1;
    for (int x = 1; x <= desc.width - 2; ++x) {
        std::int16_t v[3] = {};
        GetPixelValue(row, desc, x, v);
        for (int c = 0; c < channels; ++c) {
            v[c] = static_cast<std::int16_t>(std::clamp(v[c] + diff[x * channels + c], 0, 255));
        }
        SetPixelValue(out, desc, x, v);
    }
}

bool GetUSMImg(const std::uint8_t* row, const UsmRowDesc& desc, std::uint8_t* out)
{
    const int channels = desc.depth == 32 ? 3 : 1;
    std::vector<std::int16_t> smooth;
    std::vector<std::int16_t> diff;
    try {
        smooth.assign(static_cast<std::size_t>(desc.width) * channels, 0);
        diff.assign(smooth.size(), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(out, row, static_cast<std::size_t>(desc.rowBytes));
    GetSmoothImg(row, desc, smooth.data());
    SubtractImg(row, desc, smooth.data(), diff.data());
    AddImg(row, desc, diff.data(), out);
    return true;
}

int GetSharpnessImage(_P2IIMG in, _P2IIMG out, UsmGWorld* gw, const int* flag)
{
    if (flag != nullptr && *flag != 0) {
        DoUSM2(&out, &in);
    }
    if (gw != nullptr && gw->pixels != nullptr && out.data != nullptr) {
        std::memcpy(gw->pixels, out.data,
                    static_cast<std::size_t>(out.rowBytes) * static_cast<std::size_t>(out.height));
    }
    return 1;
}
