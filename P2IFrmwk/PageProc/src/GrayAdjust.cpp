// Output preparation of an 8-bit gray page.
//
// Contents
//   AdjustGrayImage       entry: chooses by the mean of the darkest 1 % of the page
//   DoUSM_BW              faint pages: tone curve, then the normal unsharp mask
//   DoUSM_BW_SML          50-dpi block means with their histogram
//   DoUSM_BW_BRIGHTNESS   tone curve sending the dark-tail mean halfway to 160
//   WhitenGreyPaper       grey, grainy paper made white before a black-and-white page's
//                         adjustment
//   GreyPaperHidesPrint   whether black and white cannot show a page's print apart from its
//                         grey paper's grain (the page then stays gray)
//
// Method
//   A page whose darkest 1 % averages 128 or more has no real black (pencil, faint print);
//   it is darkened so that its darkest content lands halfway to level 160, then the levels
//   black..white are stretched, all through one combined 256-entry table. Processors with
//   512-bit byte permutes (AVX-512VBMI) look the table up 64 pixels at a time; others stretch
//   32 (with AVX2) or 16 at a time where that gives the table's values, and look up pixel by
//   pixel otherwise.
//
// Notes
//   (1) On grey paper with a grain (recycled sheets, about 225-250) a page of a few lines has
//       less than 1 % of print, so its darkest 1 % is mostly the paper's grain: it was taken
//       for a faint page, kept its grey paper and was sharpened twice (here and before its
//       diffusion), and the diffusion drew the grain as dots, ten to a hundred times the bytes
//       of the same page on white paper, which text recognition then read as strokes for
//       minutes. WhitenGreyPaper, run first on black-and-white pages, makes the paper white,
//       so such a page is prepared exactly as the same page on white paper.
//   (2) The paper's grain is read on the page's half-millimetre block means and the pixels of
//       its paper blocks, not on its histogram alone: a grain of more than 20 levels spreads
//       as widely as a picture's light tones do pixel by pixel, but not block by block, and
//       light paper's grain is cut off at 255 on its light side, so it was read as narrow
//       there. Either way the paper was left grey, or too little of it made white, and drawn
//       as dots (hundreds of kilobytes a page) that hid the print.
#include "lvpageproc/GrayAdjust.h"

#include "PageCommon.h"

#include "lvcore/TraceLog.h"
#include "lvpageproc/Unsharp.h"
#include "lvplat/LevelCounts.h"
#include "lvplat/Vectors.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LV_GRAY_WIDE_TARGET __attribute__((target("avx2")))
#define LV_GRAY_WIDEST_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define LV_GRAY_HAVE_WIDEST 1
#else
#define LV_GRAY_HAVE_WIDEST 0
#endif

namespace {

std::atomic<bool> g_narrowForTesting{false};

bool processorHasBytePermutes()
{
#if LV_GRAY_HAVE_WIDEST
    return lv::plat::processorHas(lv::plat::CpuFeature::Avx512Bw) &&
           lv::plat::processorHas(lv::plat::CpuFeature::Avx512Vbmi);
#else
    return false;
#endif
}

bool useWidestRows()
{
    static const bool widest = processorHasBytePermutes();
    return widest && lv::plat::useWidestVectors() &&
           !g_narrowForTesting.load(std::memory_order_relaxed);
}

#if LV_GRAY_HAVE_WIDEST
bool useWideRows()
{
    return lv::plat::useWideVectors() && !g_narrowForTesting.load(std::memory_order_relaxed);
}

// Each byte of the row replaced by its table entry, 64 at a time: two two-register byte
// permutes give the entries of the table's low and high halves, the byte's top bit picks one.
// The row's end is read and written through a mask, never past it.
LV_GRAY_WIDEST_TARGET void lookUpRowWidest(std::uint8_t* row, int count,
                                           const std::uint8_t table[256])
{
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    for (int x = 0; x < count; x += 64) {
        const int left = count - x;
        const __mmask64 live = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(live, row + x);
        const __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_mask_storeu_epi8(row + x, live,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
    }
}
#endif

constexpr const char* kAdjustGrayTag = "AdjustGrayImage";
constexpr int kDarkContent = 128;  // dark-tail mean below this: the page has real black
constexpr int kCurveTarget = 160;
// Levels less than this below the paper's are the paper's, not print: its noise, and the
// ringing a scan's compression leaves about the print (white paper reads 235-254 there).
constexpr int kPaperMargin = 16;

// The darkest 1 % of a page's print: of the samples counted in `hist`, the levels from 0 up
// until more than n / 100 are taken (the level that crosses it taken whole), but never a level
// of the paper (above the middle level of the samples less kPaperMargin). A short note's print
// is well under 1 % of its page: counting its paper in would take the note for a faint page,
// whose sharpening draws halos about the strokes. `empty` when the histogram holds nothing;
// `mean` none when the page has no print.
struct DarkTail
{
    bool empty = true;
    std::optional<int> mean;
};

DarkTail darkTailOf(const std::uint32_t hist[256], std::uint64_t n)
{
    std::uint64_t total = 0;
    for (int v = 0; v < 256; ++v) {
        total += hist[v];
    }
    if (total == 0) {
        return {};
    }
    int paper = 0;
    for (std::uint64_t below = hist[0]; 2 * below < total;) {
        ++paper;
        below += hist[paper];
    }
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    for (int v = 0; v < paper - kPaperMargin + 1 && count <= n / 100; ++v) {
        count += hist[v];
        sum += static_cast<std::uint64_t>(hist[v]) * v;
    }
    if (count == 0) {
        return {false, std::nullopt};
    }
    return {false, static_cast<int>(sum / count)};
}

void applyTable(_P2IIMG* page, const std::uint8_t table[256])
{
#if LV_GRAY_HAVE_WIDEST
    if (useWidestRows()) {
        for (int y = 0; y < page->height; ++y) {
            lookUpRowWidest(lv::pageproc::rowOf(*page, y), page->width, table);
        }
        return;
    }
#endif
    for (int y = 0; y < page->height; ++y) {
        std::uint8_t* row = lv::pageproc::rowOf(*page, y);
        for (int x = 0; x < page->width; ++x) {
            row[x] = table[row[x]];
        }
    }
}

#if defined(__SSE2__)
// The stretch of 16 levels at once in single precision: (v - black) x (255 / range) plus
// half of 1 / range, truncated; levels below black give 0 and above white 255 through masks.
// The quotient (v - black) x 255 / range is a whole number or at least 1 / range away from
// one, far more than the roundings can move it, so the half step lands every value inside
// the right unit and the truncation is the integer quotient. The table is still the judge:
// stretchRow is only used when it gives the table's value for all 256 levels.
struct Stretch
{
    __m128i black;
    __m128i white;
    __m128 scale;
    __m128 half;
};

inline __m128i stretchFour(__m128i levels, const Stretch& k)
{
    const __m128i d = _mm_sub_epi32(levels, k.black);
    const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(d), k.scale), k.half));
    const __m128i below = _mm_cmplt_epi32(d, _mm_setzero_si128());
    const __m128i above = _mm_cmpgt_epi32(levels, k.white);
    return _mm_or_si128(_mm_andnot_si128(_mm_or_si128(below, above), q),
                        _mm_and_si128(above, _mm_set1_epi32(255)));
}

void stretchRow(const std::uint8_t* in, std::uint8_t* out, int count, const Stretch& k)
{
    const __m128i zero = _mm_setzero_si128();
    for (int x = 0; x + 16 <= count; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i lo = _mm_unpacklo_epi8(v, zero);
        const __m128i hi = _mm_unpackhi_epi8(v, zero);
        const __m128i a = _mm_packs_epi32(stretchFour(_mm_unpacklo_epi16(lo, zero), k),
                                          stretchFour(_mm_unpackhi_epi16(lo, zero), k));
        const __m128i b = _mm_packs_epi32(stretchFour(_mm_unpacklo_epi16(hi, zero), k),
                                          stretchFour(_mm_unpackhi_epi16(hi, zero), k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(a, b));
    }
}
#endif

#if LV_GRAY_HAVE_WIDEST
// The same stretch with 256-bit vectors, 8 levels to a vector and 32 a step: the same
// operations on the same single-precision values, so the same bytes. The narrowings work in
// each 128-bit half, so the step's bytes come out in the order of its 4-level groups
// 0 2 4 6 1 3 5 7, put back in place by one permute.
struct WideStretch
{
    __m256i black;
    __m256i white;
    __m256 scale;
    __m256 half;
};

LV_GRAY_WIDE_TARGET inline __attribute__((always_inline)) __m256i stretchEight(
    const std::uint8_t* in, const WideStretch& k)
{
    const __m256i levels =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
    const __m256i d = _mm256_sub_epi32(levels, k.black);
    const __m256i q =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(d), k.scale), k.half));
    const __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), d);
    const __m256i above = _mm256_cmpgt_epi32(levels, k.white);
    return _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(below, above), q),
                           _mm256_and_si256(above, _mm256_set1_epi32(255)));
}

LV_GRAY_WIDE_TARGET void stretchRowWide(const std::uint8_t* in, std::uint8_t* out, int count,
                                        const WideStretch& k)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int x = 0; x + 32 <= count; x += 32) {
        const __m256i a = _mm256_packs_epi32(stretchEight(in + x, k), stretchEight(in + x + 8, k));
        const __m256i b =
            _mm256_packs_epi32(stretchEight(in + x + 16, k), stretchEight(in + x + 24, k));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
    }
}

// The level stretch of the page's rows in the 256-bit form where it gives the table's values
// for all 256 levels; false (nothing done) where it does not.
LV_GRAY_WIDE_TARGET bool stretchPageWide(_P2IIMG* page, int black, int white,
                                         const std::uint8_t table[256])
{
    const float range = static_cast<float>(std::max(white - black, 1));
    const WideStretch k{_mm256_set1_epi32(black), _mm256_set1_epi32(white),
                        _mm256_set1_ps(255.0f / range), _mm256_set1_ps(0.5f / range)};
    std::uint8_t levels[256];
    std::uint8_t wide[256];
    for (int v = 0; v < 256; ++v) {
        levels[v] = static_cast<std::uint8_t>(v);
    }
    stretchRowWide(levels, wide, 256, k);
    if (!std::equal(wide, wide + 256, table)) {
        return false;
    }
    for (int y = 0; y < page->height; ++y) {
        std::uint8_t* row = lv::pageproc::rowOf(*page, y);
        const int whole = page->width & ~31;
        stretchRowWide(row, row, whole, k);
        for (int x = whole; x < page->width; ++x) {
            row[x] = table[row[x]];
        }
    }
    return true;
}
#endif

void levelStretch(_P2IIMG* page, int black, int white)
{
    const int range = std::max(white - black, 1);
    std::uint8_t s[256];
    for (int v = 0; v < 256; ++v) {
        s[v] = static_cast<std::uint8_t>(v < black ? 0
                                                   : (v > white ? 255 : (v - black) * 255 / range));
    }
#if defined(__SSE2__)
    if (useWidestRows()) {
        applyTable(page, s);
        return;
    }
#if LV_GRAY_HAVE_WIDEST
    if (useWideRows() && stretchPageWide(page, black, white, s)) {
        return;
    }
#endif
    const Stretch k{_mm_set1_epi32(black), _mm_set1_epi32(white),
                    _mm_set1_ps(255.0f / static_cast<float>(range)),
                    _mm_set1_ps(0.5f / static_cast<float>(range))};
    std::uint8_t levels[256];
    std::uint8_t wide[256];
    for (int v = 0; v < 256; ++v) {
        levels[v] = static_cast<std::uint8_t>(v);
    }
    stretchRow(levels, wide, 256, k);
    if (std::equal(wide, wide + 256, s)) {
        for (int y = 0; y < page->height; ++y) {
            std::uint8_t* row = lv::pageproc::rowOf(*page, y);
            const int whole = page->width & ~15;
            stretchRow(row, row, whole, k);
            for (int x = whole; x < page->width; ++x) {
                row[x] = s[row[x]];
            }
        }
        return;
    }
#endif
    applyTable(page, s);
}

}  // namespace

std::int32_t AdjustGrayImage(LVIMG** page, const ImageDescription* desc, std::uint8_t black,
                             std::uint8_t white, std::int32_t mode, std::uint8_t mild)
{
    LvTraceEnter(kAdjustGrayTag);
    if (desc == nullptr) {
        LvTraceFailure(kAdjustGrayTag, 0, lv::pageproc::kParamErr, "hImage is NULL");
        return lv::pageproc::kParamErr;
    }
    if (page == nullptr || *page == nullptr) {
        LvTraceFailure(kAdjustGrayTag, 0, lv::pageproc::kParamErr, "gGWorld is NULL");
        return lv::pageproc::kParamErr;
    }
    if (mode < 0 || mode > 2) {
        return 0;
    }
    _P2IIMG view;
    // every mode reads the page as one byte a pixel
    if (((*page)->depth != 8 && (*page)->depth != 40) || (*page)->data == nullptr ||
        LVIMG2P2IIMG(*page, desc, &view) != 0) {
        return lv::pageproc::kParamErr;
    }
    bool tone = mode == 2;
    if (mode == 0) {
        std::uint64_t counts[256] = {};
        lv::plat::addLevelCounts(view.data, view.width, view.height, view.rowBytes, counts);
        std::uint32_t hist[256];
        for (int v = 0; v < 256; ++v) {
            hist[v] = static_cast<std::uint32_t>(counts[v]);  // a page holds under 2^30 pixels
        }
        const DarkTail tail =
            darkTailOf(hist, static_cast<std::uint64_t>(view.width) * view.height);
        if (tail.empty) {
            return lv::pageproc::kParamErr;
        }
        // a page without print: its paper made white by the stretch
        tone = tail.mean && *tail.mean >= kDarkContent;
    }
    if (!tone) {
        levelStretch(&view, black, white);
        return 0;
    }
    return DoUSM_BW(&view, black, white, mild) ? 0 : lv::pageproc::kParamErr;
}

namespace {

// Of the page's paper, read on the page's own 50-dpi block means (one block about half a
// millimetre square) and on the pixels of its paper blocks.
//
// The paper is the middle level of the light blocks (128 and up), which cover at least half
// the page. A grain is a pixel-to-pixel variation: it all but averages out over a block, while
// the tones of a picture or a shaded area vary from block to block as much as from pixel to
// pixel. So the paper is told from a picture's or a shade's light half by how far its block
// means spread (read on their light side, which print does not darken), and its grain is
// measured on the pixels of the blocks that lie within that spread of the paper: print does
// not reach into those, and their dark side is never cut off at 255 the way the light side of
// light paper is (the light side of a grain of 12 levels about 245 is mostly 255).
constexpr int kLightLevel = 128;  // darker blocks are print or pictures, never paper
// Darker grey, grainy paper is not made white: where it could be a picture's tone, whitening
// would wash it out, so the page stays gray instead.
constexpr int kDarkestPaper = 176;
// Levels from the paper's blocks to the level beyond which a twentieth of the blocks lighter
// than the paper lie: a grain of 24 levels spreads about 7 over blocks, a picture's or a
// shade's light half over tens.
constexpr int kWidestPaperBlocks = 12;
// A grain at least this wide (about two spreads, in levels) on paper too dark to be made white
// shows as dots; narrower is a scanner's noise on a flat tint, which the diffusion draws as the
// tint.
constexpr int kNarrowestGrain = 6;
// Print that whitening the paper would take with it: blocks darker than the paper by at least
// kPrintBelowPaper whose mean the whitening brings within kPrintBelowPaper of white. A page
// where they are a quarter of the blocks with print on them (and a few words' worth at least)
// cannot show its print and its paper apart in black and white.
constexpr int kPrintBelowPaper = 8;
constexpr int kFewestLostBlocks = 16;

struct PaperGrain
{
    enum class Kind
    {
        None,        // no grey, grainy paper: white paper, a flat tone, a picture, no paper
        Whiten,      // grey, grainy paper that `floor` and lighter make white
        HidesPrint,  // grey, grainy paper that cannot be made white without the print
    };
    Kind kind = Kind::None;
    int floor = -1;  // Whiten: the level below which the grain hardly reaches
};

// The middle level of the counts from `from` up; `from` when they hold nothing.
int middleLevel(const std::uint64_t counts[256], int from)
{
    std::uint64_t total = 0;
    for (int v = from; v < 256; ++v) {
        total += counts[v];
    }
    int level = from;
    for (std::uint64_t below = counts[from]; 2 * below < total; below += counts[level]) {
        ++level;
    }
    return level;
}

// The grain's end becomes white, and every level keeps its share of the way to it; what that
// brings to `white` or above is made white outright, as the page's stretch makes it. The
// grain's rare deep pixels (a few hundred on a sheet lie below its end) are left just short of
// white otherwise, and on a page of a line or two, taken for a faint page, the tone curve and
// the sharpening drew each of them as a dot.
void whiteningTable(int grainEnd, int white, std::uint8_t table[256])
{
    for (int v = 0; v < 256; ++v) {
        const int level = (v * 255 + grainEnd / 2) / grainEnd;
        table[v] = static_cast<std::uint8_t>(level >= white ? 255 : level);
    }
}

PaperGrain paperGrainOf(const _P2IIMG& page, int white)
{
    PaperGrain none;
    const int block = std::max(page.xRes / 50, 1);
    const int across = page.width / block;
    const int down = page.height / block;
    if (across == 0 || down == 0) {
        return none;
    }
    // each block's mean
    std::vector<std::uint8_t> mean(static_cast<std::size_t>(across) * down);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(across));
    std::uint64_t blockCounts[256] = {};
    for (int by = 0; by < down; ++by) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < block; ++dy) {
            const std::uint8_t* p = lv::pageproc::rowOf(page, by * block + dy);
            for (int bx = 0; bx < across; ++bx, p += block) {
                std::uint32_t sum = 0;
                for (int dx = 0; dx < block; ++dx) {
                    sum += p[dx];
                }
                sums[bx] += sum;
            }
        }
        for (int bx = 0; bx < across; ++bx) {
            const std::size_t at = static_cast<std::size_t>(by) * across + bx;
            mean[at] = static_cast<std::uint8_t>(sums[bx] / static_cast<std::uint32_t>(block) /
                                                 static_cast<std::uint32_t>(block));
            ++blockCounts[mean[at]];
        }
    }
    std::uint64_t light = 0;
    for (int v = kLightLevel; v < 256; ++v) {
        light += blockCounts[v];
    }
    if (light == 0 || 2 * light < mean.size()) {
        return none;
    }
    const int paperBlocks = middleLevel(blockCounts, kLightLevel);
    std::uint64_t lighter = 0;
    for (int v = paperBlocks + 1; v < 256; ++v) {
        lighter += blockCounts[v];
    }
    int reach = paperBlocks;
    for (std::uint64_t beyond = lighter; reach < 255 && beyond * 20 > lighter;) {
        ++reach;
        beyond -= blockCounts[reach];
    }
    const int blockSpread = reach - paperBlocks;
    if (blockSpread > kWidestPaperBlocks) {
        return none;  // a picture's or a shade's light half, not paper
    }
    // the pixels of the paper's own blocks
    const int paperFrom = paperBlocks - std::max(blockSpread, 1);
    std::uint64_t counts[256] = {};
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            if (mean[static_cast<std::size_t>(by) * across + bx] < paperFrom) {
                continue;
            }
            for (int dy = 0; dy < block; ++dy) {
                const std::uint8_t* p = lv::pageproc::rowOf(page, by * block + dy) +
                                        static_cast<std::ptrdiff_t>(bx) * block;
                for (int dx = 0; dx < block; ++dx) {
                    ++counts[p[dx]];
                }
            }
        }
    }
    const int paper = middleLevel(counts, 0);
    // the level below which a fortieth of the paper's pixels lie: about two spreads below it
    std::uint64_t total = 0;
    for (int v = 0; v < 256; ++v) {
        total += counts[v];
    }
    int low = 0;
    for (std::uint64_t below = counts[0]; below * 40 <= total && low < paper;) {
        ++low;
        below += counts[low];
    }
    const int spread = paper - low;
    if (spread == 0) {
        return none;  // a flat tone
    }
    // the grain reaches about as far again below
    const int grainEnd = paper - 2 * spread - 1;
    if (grainEnd >= white) {
        return none;  // white paper: its grain is made white anyway
    }
    if (paper < kDarkestPaper || grainEnd < 1) {
        return spread >= kNarrowestGrain ? PaperGrain{PaperGrain::Kind::HidesPrint, -1} : none;
    }
    // print the whitening would take: blocks darker than the paper that it makes all but white
    std::uint8_t table[256];
    whiteningTable(grainEnd, white, table);
    const int printBelow = paperBlocks - std::max(2 * blockSpread, kPrintBelowPaper);
    const std::uint32_t pixels = static_cast<std::uint32_t>(block) * block;
    std::uint64_t print = 0;
    std::uint64_t lost = 0;
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            if (mean[static_cast<std::size_t>(by) * across + bx] >= printBelow) {
                continue;
            }
            std::uint32_t sum = 0;
            for (int dy = 0; dy < block; ++dy) {
                const std::uint8_t* p = lv::pageproc::rowOf(page, by * block + dy) +
                                        static_cast<std::ptrdiff_t>(bx) * block;
                for (int dx = 0; dx < block; ++dx) {
                    sum += table[p[dx]];
                }
            }
            ++print;
            lost += sum >= (255 - kPrintBelowPaper) * pixels ? 1 : 0;
        }
    }
    if (lost >= kFewestLostBlocks && 4 * lost >= print) {
        return {PaperGrain::Kind::HidesPrint, -1};
    }
    return {PaperGrain::Kind::Whiten, grainEnd};
}

bool grayView(const LVIMG* page, const ImageDescription* desc, _P2IIMG* view)
{
    return page != nullptr && desc != nullptr && (page->depth == 8 || page->depth == 40) &&
           page->data != nullptr && LVIMG2P2IIMG(page, desc, view) == 0;
}

}  // namespace

std::int32_t WhitenGreyPaper(LVIMG* page, const ImageDescription* desc, std::uint8_t white)
{
    _P2IIMG view;
    if (!grayView(page, desc, &view)) {
        return lv::pageproc::kParamErr;
    }
    const PaperGrain grain = paperGrainOf(view, white);
    if (grain.kind != PaperGrain::Kind::Whiten) {
        return 0;
    }
    std::uint8_t table[256];
    whiteningTable(grain.floor, white, table);
    applyTable(&view, table);
    return 1;
}

std::int32_t GreyPaperHidesPrint(const LVIMG* page, const ImageDescription* desc,
                                 std::uint8_t white)
{
    _P2IIMG view;
    if (!grayView(page, desc, &view)) {
        return lv::pageproc::kParamErr;
    }
    return paperGrainOf(view, white).kind == PaperGrain::Kind::HidesPrint ? 1 : 0;
}

void lv::pageproc::setNarrowGrayRowsForTesting(bool narrow) { g_narrowForTesting.store(narrow); }

bool DoUSM_BW(_P2IIMG* page, std::uint8_t black, std::uint8_t white, std::uint8_t mild)
{
    // below 50 dpi the page itself serves as its reduction
    const int block = std::max(page->xRes / 50, 1);
    _P2IIMG reduced;
    reduced.depth = 8;
    reduced.width = page->width / block;
    reduced.height = page->height / block;
    reduced.rowBytes = reduced.width + 1;
    reduced.xRes = 50;
    reduced.yRes = 50;
    reduced.endX = reduced.width - 1;
    reduced.endY = reduced.height - 1;
    const std::size_t samples =
        static_cast<std::size_t>(reduced.width + 1) * static_cast<std::size_t>(reduced.height + 1);
    reduced.size = static_cast<std::uint32_t>(samples);
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[samples]());
    if (!buffer) {
        return false;
    }
    reduced.data = buffer.get();
    std::uint32_t hist[256] = {};
    DoUSM_BW_SML(page, &reduced, block, hist);
    DoUSM_BW_BRIGHTNESS(page, &reduced, block, hist, black, white, mild);
    DoUSM2(page, page);
    return true;
}

int DoUSM_BW_SML(const _P2IIMG* page, _P2IIMG* reduced, std::int32_t block,
                 std::uint32_t histogram[256])
{
    for (int y = 0; y < reduced->height; ++y) {
        std::uint8_t* out = lv::pageproc::rowOf(*reduced, y);
        for (int x = 0; x < reduced->width; ++x) {
            std::uint32_t sum = 0;
            for (int dy = 0; dy < block; ++dy) {
                const std::uint8_t* p = lv::pageproc::rowOf(*page, y * block + dy) + x * block;
                for (int dx = 0; dx < block; ++dx) {
                    sum += p[dx];
                }
            }
            out[x] = static_cast<std::uint8_t>(sum / block / block);
            ++histogram[out[x]];
        }
    }
    return 1;
}

int DoUSM_BW_BRIGHTNESS(_P2IIMG* page, const _P2IIMG* reduced, std::int32_t,
                        const std::uint32_t histogram[256], std::uint8_t black, std::uint8_t white,
                        std::uint8_t mild)
{
    const std::uint64_t n = static_cast<std::uint64_t>(reduced->width + 1) *
                            static_cast<std::uint64_t>(reduced->height + 1);
    const DarkTail tail = darkTailOf(histogram, n);
    if (tail.empty || !tail.mean) {
        return 0;  // nothing to bring halfway to kCurveTarget
    }
    const int m = *tail.mean;
    std::uint8_t l1[256];
    const int k = black;
    const int span = std::max(255 - 2 * k, 1);
    for (int v = 0; v < 256; ++v) {
        l1[v] = static_cast<std::uint8_t>(v <= k ? 0 : (v >= white ? 255 : (v - k) * 255 / span));
    }
    if (m < kCurveTarget) {
        return 1;  // dark content: no curve needed
    }
    const int t = mild != 0 ? (3 * m + kCurveTarget) / 4 : (m + kCurveTarget) / 2;
    std::uint8_t combined[256];
    for (int v = 0; v < 256; ++v) {
        const int l2 = v < m ? t * v / m : ((t - 255) * v + (m - t) * 255) / (m - 255);
        combined[v] = l1[std::clamp(l2, 0, 255)];
    }
    applyTable(page, combined);
    return 1;
}
