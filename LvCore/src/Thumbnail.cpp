// Thumbnails, previews and automatic-resolution reduction.
//
// Contents
//   P2iMakeThumbnail(), P2iPreviewZoomImage()  choose 2/3 resampling or a box reduction
//   LvSvcAutoResoResize()                      300 dpi -> 200 dpi in place
//   AutoResize_Color(), AutoResize_Gray()      2/3 resampling with fixed weights
//   Resize_Color(), Resize_Gray(), Resize_Bw() integer box reductions
//   lv::core::PreviewFromRows                  the preview's box reduction, a row at a time
//
// Method
//   Three input pixels make two output pixels in each direction. Each output pixel mixes the
//   2 x 2 input pixels around it: the nearest weighs 114, the two beside it 57 each, the far
//   one 28 (sum 256), looked up in tables so that a pixel costs four loads and one shift.
#include "lvcore/Thumbnail.h"

#include "lvcore/LVIMG.h"
#include "lvcore/PageImageServices.h"
#include "lvplat/Vectors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define LV_THUMB_WIDE_TARGET __attribute__((target("avx2")))
#define LV_THUMB_WIDEST_TARGET __attribute__((target("avx512f,avx512bw")))
#define LV_THUMB_HAVE_WIDEST 1
#else
#define LV_THUMB_HAVE_WIDEST 0
#endif
#define LV_THUMB_INLINE inline __attribute__((always_inline))

namespace {

constexpr std::int32_t kBadParameter = -1001;
constexpr std::int32_t kNoMemory = -1002;
constexpr std::int32_t kBadDepth = -1003;

struct Weights
{
    std::array<std::uint16_t, 256> p{}, q{}, r{};
    constexpr Weights()
    {
        for (int v = 0; v < 256; ++v) {
            p[v] = static_cast<std::uint16_t>(114 * v);
            q[v] = static_cast<std::uint16_t>(57 * v);
            r[v] = static_cast<std::uint16_t>(28 * v);
        }
    }
};
constexpr Weights kWeights;

// 2/3 resampling of `channels` interleaved bytes per pixel, starting at byte `first`.
void resizeTwoThirds(const _P2IIMG* in, _P2IIMG* out, int pixelBytes, int first, int channels)
{
    const Weights& w = kWeights;
    for (std::int32_t y = 0; y < out->height; ++y) {
        const std::int32_t r = (3 * y) / 2;
        const std::uint8_t* top = in->data + static_cast<std::size_t>(r) * in->rowBytes;
        const std::uint8_t* bottom = top + in->rowBytes;
        std::uint8_t* dst = out->data + static_cast<std::size_t>(y) * out->rowBytes;
        const bool oddY = (y & 1) != 0;
        std::int32_t k = 0;
        for (std::int32_t x = 0; x < out->width; ++x) {
            const bool oddX = (x & 1) != 0;
            // nearest, beside (same row), beside (same column), far
            const std::uint8_t* nearRow = oddY ? bottom : top;
            const std::uint8_t* farRow = oddY ? top : bottom;
            const std::size_t nearCol = static_cast<std::size_t>(oddX ? k + 1 : k) * pixelBytes;
            const std::size_t farCol = static_cast<std::size_t>(oddX ? k : k + 1) * pixelBytes;
            std::uint8_t* d = dst + static_cast<std::size_t>(x) * pixelBytes;
            for (int c = first; c < first + channels; ++c) {
                const unsigned sum = w.p[nearRow[nearCol + c]] + w.q[nearRow[farCol + c]] +
                                     w.q[farRow[nearCol + c]] + w.r[farRow[farCol + c]];
                d[c] = static_cast<std::uint8_t>(sum >> 8);
            }
            k += oddX ? 2 : 1;
        }
    }
}

// The byte-wise sums of n rows from top on (rowBytes apart), over their first `used` bytes.
template <typename Sum>
LV_THUMB_INLINE void sumRows(Sum* column, const std::uint8_t* top, std::size_t rowBytes,
                             std::int32_t n, std::size_t used)
{
    for (std::size_t b = 0; b < used; ++b) {
        column[b] = top[b];
    }
    for (std::int32_t j = 1; j < n; ++j) {
        const std::uint8_t* row = top + static_cast<std::size_t>(j) * rowBytes;
        for (std::size_t b = 0; b < used; ++b) {
            column[b] = static_cast<Sum>(column[b] + row[b]);
        }
    }
}

template <typename Sum>
void sumRowsPlain(Sum* column, const std::uint8_t* top, std::size_t rowBytes, std::int32_t n,
                  std::size_t used)
{
    sumRows(column, top, rowBytes, n, used);
}

#if LV_THUMB_HAVE_WIDEST
// The same sums in 256-bit and in 512-bit vectors, the same loop bodies.
template <typename Sum>
LV_THUMB_WIDE_TARGET void sumRowsWide(Sum* column, const std::uint8_t* top, std::size_t rowBytes,
                                      std::int32_t n, std::size_t used)
{
    sumRows(column, top, rowBytes, n, used);
}

template <typename Sum>
LV_THUMB_WIDEST_TARGET void sumRowsWidest(Sum* column, const std::uint8_t* top,
                                          std::size_t rowBytes, std::int32_t n, std::size_t used)
{
    sumRows(column, top, rowBytes, n, used);
}
#endif

// One input row into the byte-wise sums of its output row: the first of the n rows sets
// them, the others add to them (the sums sumRows makes, one row at a time).
LV_THUMB_INLINE void addRowTo(std::uint16_t* column, const std::uint8_t* row, std::size_t used,
                              bool start)
{
    if (start) {
        for (std::size_t b = 0; b < used; ++b) {
            column[b] = row[b];
        }
        return;
    }
    for (std::size_t b = 0; b < used; ++b) {
        column[b] = static_cast<std::uint16_t>(column[b] + row[b]);
    }
}

void addRowPlain(std::uint16_t* column, const std::uint8_t* row, std::size_t used, bool start)
{
    addRowTo(column, row, used, start);
}

#if LV_THUMB_HAVE_WIDEST
LV_THUMB_WIDE_TARGET void addRowWide(std::uint16_t* column, const std::uint8_t* row,
                                     std::size_t used, bool start)
{
    addRowTo(column, row, used, start);
}

LV_THUMB_WIDEST_TARGET void addRowWidest(std::uint16_t* column, const std::uint8_t* row,
                                         std::size_t used, bool start)
{
    addRowTo(column, row, used, start);
}
#endif

// The table of quotients sum / (n x n) for the reductions a page meets (up to 64 x 64);
// empty for larger ones, which divide. False when it cannot be had.
bool makeQuotients(std::int32_t n, std::vector<std::uint8_t>& quotient)
{
    const unsigned area = static_cast<unsigned>(n) * static_cast<unsigned>(n);
    try {
        quotient.resize(n <= 64 ? std::size_t{255} * area + 1 : 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t sum = 0; sum < quotient.size(); ++sum) {
        quotient[sum] = static_cast<std::uint8_t>(sum / area);
    }
    return true;
}

// Whether a colour pixel's four sums of n rows can be added as one 64-bit word.
template <typename Sum>
bool sumsFitLanes(std::int32_t n, int pixelBytes, const std::vector<std::uint8_t>& quotient)
{
    return sizeof(Sum) == 2 && pixelBytes == 4 && n <= 16 && !quotient.empty() &&
           std::endian::native == std::endian::little;
}

// One output row from the byte-wise sums of its n input rows: the n sums of each output byte
// across, the mean from the table of quotients (or a division where there is none).
// The table comes as a plain pointer (null: divide), a value the byte stores cannot change, so
// that it stays in a register.
template <typename Sum>
LV_THUMB_INLINE void emitRow(const Sum* column, std::uint8_t* dst, std::int32_t width,
                             std::int32_t n, int pixelBytes, int first, int channels,
                             const std::uint8_t* quotient, bool sumsInLanes)
{
    const unsigned area = static_cast<unsigned>(n) * static_cast<unsigned>(n);
    if (sumsInLanes) {
        // a colour pixel's four 16-bit sums are one 64-bit word: n words added give all
        // four block sums at once, no lane reaching into the next (n x n x 255 fits 16 bits)
        for (std::int32_t x = 0; x < width; ++x) {
            const Sum* block = column + static_cast<std::size_t>(x) * 4 * n;
            std::uint64_t lanes = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                std::uint64_t word = 0;
                std::memcpy(&word, block + static_cast<std::size_t>(i) * 4, sizeof word);
                lanes += word;
            }
            for (int c = first; c < first + channels; ++c) {
                dst[static_cast<std::size_t>(x) * 4 + c] = quotient[(lanes >> (16 * c)) & 0xFFFF];
            }
        }
        return;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        const Sum* block = column + static_cast<std::size_t>(x) * static_cast<std::size_t>(n) *
                                        static_cast<std::size_t>(pixelBytes);
        for (int c = first; c < first + channels; ++c) {
            unsigned sum = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                sum += block[static_cast<std::size_t>(i) * pixelBytes + c];
            }
            dst[static_cast<std::size_t>(x) * pixelBytes + c] =
                quotient == nullptr ? static_cast<std::uint8_t>(sum / area) : quotient[sum];
        }
    }
}

// Sums each output row's n input rows byte by byte first (one pass along the rows, in 16-bit
// sums where n rows of 255 fit them, which the compiler runs many bytes at a time, 32 where
// the processor has 256-bit vectors, 64 where it has 512-bit ones), then the n sums of each
// output byte across; the mean comes from a table of quotients, not a division per byte.
template <typename Sum>
bool boxReduceWith(const _P2IIMG* in, _P2IIMG* out, std::int32_t n, int pixelBytes, int first,
                   int channels)
{
    // the bytes of an input row the output reads
    const std::size_t used = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(n) *
                             static_cast<std::size_t>(pixelBytes);
    std::vector<Sum> columns;
    std::vector<std::uint8_t> quotient;
    try {
        columns.resize(used);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!makeQuotients(n, quotient)) {
        return false;
    }
    auto sumRowsFn = sumRowsPlain<Sum>;
#if LV_THUMB_HAVE_WIDEST
    if (lv::plat::useWidestVectors()) {
        sumRowsFn = sumRowsWidest<Sum>;
    } else if (lv::plat::useWideVectors()) {
        sumRowsFn = sumRowsWide<Sum>;
    }
#endif
    const bool sumsInLanes = sumsFitLanes<Sum>(n, pixelBytes, quotient);
    const std::uint8_t* const table = quotient.empty() ? nullptr : quotient.data();
    const auto rowBytes = static_cast<std::size_t>(in->rowBytes);
    for (std::int32_t y = 0; y < out->height; ++y) {
        const std::uint8_t* top = in->data + static_cast<std::size_t>(y * n) * rowBytes;
        Sum* column = columns.data();
        sumRowsFn(column, top, rowBytes, n, used);
        std::uint8_t* dst = out->data + static_cast<std::size_t>(y) * out->rowBytes;
        emitRow(column, dst, out->width, n, pixelBytes, first, channels, table, sumsInLanes);
    }
    return true;
}

bool boxReduce(const _P2IIMG* in, _P2IIMG* out, std::int32_t n, int pixelBytes, int first,
               int channels)
{
    return n <= 257 ? boxReduceWith<std::uint16_t>(in, out, n, pixelBytes, first, channels)
                    : boxReduceWith<std::uint32_t>(in, out, n, pixelBytes, first, channels);
}

// What a thumbnail or preview of the page is: its size, depth and resolution, the factor of
// a box reduction (1 for the 2/3 resampling) and the basis reported with a preview.
struct ReducedPlan
{
    _P2IIMG r{};
    std::int32_t n = 1;
    bool twoThirds = false;
    std::uint32_t basis = 50;
};

// The checks every reduction makes of its page, then its plan.
std::int32_t planReduced(const _P2IIMG* in, bool preview, ReducedPlan* plan)
{
    if (in->depth != 32 && in->depth != 8 && in->depth != 1) {
        return kBadDepth;
    }
    if (in->xRes == 0 || in->yRes == 0 || in->data == nullptr || in->width < 0 || in->height < 0) {
        return kBadParameter;
    }
    const double mm = std::trunc(static_cast<double>(in->height) / in->yRes * 25.4);
    const bool isShort = mm < (preview ? 158 : 95);
    plan->basis = isShort ? 100 : 50;
    _P2IIMG& r = plan->r;
    plan->twoThirds = in->xRes == 150 && isShort && in->depth != 1;
    if (plan->twoThirds) {
        r.width = (2 * in->width) / 3;
        r.height = (2 * in->height) / 3;
        r.depth = in->depth;
        r.xRes = 100;
        r.yRes = (2 * in->yRes) / 3;
    } else {
        plan->n = std::max(1, in->xRes / (isShort ? 100 : 50));
        r.width = in->width / plan->n;
        r.height = in->height / plan->n;
        r.depth = in->depth == 1 ? 8 : in->depth;
        r.xRes = in->xRes / plan->n;
        r.yRes = in->yRes / plan->n;
    }
    r.rowBytes = r.depth == 32 ? 4 * r.width : r.width;
    r.size = static_cast<std::uint32_t>(r.rowBytes) * static_cast<std::uint32_t>(r.height);
    r.endX = r.width - 1;
    r.endY = r.height - 1;
    return 0;
}

std::int32_t makeReduced(const _P2IIMG* in, _P2IIMG* out, bool preview, std::uint32_t* basis)
{
    if (in == nullptr || out == nullptr) {
        return kBadParameter;
    }
    ReducedPlan plan;
    if (const std::int32_t err = planReduced(in, preview, &plan); err != 0) {
        return err;
    }
    if (basis != nullptr) {
        *basis = plan.basis;
    }
    _P2IIMG r = plan.r;
    const bool twoThirds = plan.twoThirds;
    const std::int32_t n = plan.n;
    r.data = static_cast<std::uint8_t*>(std::calloc(r.size + 1, 1));
    if (r.data == nullptr) {
        return kNoMemory;
    }
    std::int32_t err = 0;
    if (twoThirds) {
        r.depth == 32 ? AutoResize_Color(in, &r) : AutoResize_Gray(in, &r);
    } else if (in->depth == 32) {
        err = Resize_Color(in, &r, n);
    } else if (in->depth == 8) {
        err = Resize_Gray(in, &r, n);
    } else {
        Resize_Bw(in, &r, n);
    }
    if (err != 0) {
        std::free(r.data);
        return err;
    }
    *out = r;
    return 0;
}

// The black-and-white reduction samples every other pixel of every other row of a box, white
// counting 255. A box row is read as a 64-bit word from its first pixel on (up to 7 bits into
// its first byte, so boxes up to 57 pixels wide), and its sampled pixels counted at once
// through a mask; the 256-bit build counts them with the processor's bit count.
constexpr std::int32_t kBwWordPixels = 57;

LV_THUMB_INLINE void bwReduceRows(const _P2IIMG* in, _P2IIMG* out, std::int32_t n, unsigned samples)
{
    std::uint64_t sampled = 0;  // the box's sampled pixels, its first one the top bit
    for (std::int32_t i = 0; i < n; i += 2) {
        sampled |= std::uint64_t{1} << (63 - i);
    }
    const std::int64_t rowBytes = in->rowBytes;
    // the eight bytes from `at` on as a big-endian word, zeros past the row's end
    const auto word = [rowBytes](const std::uint8_t* row, std::int64_t at) {
        std::uint64_t w = 0;
        if (at + 8 <= rowBytes) {
            for (int k = 0; k < 8; ++k) {
                w = (w << 8) | row[at + k];
            }
        } else {
            for (int k = 0; k < 8; ++k) {
                w = (w << 8) | (at + k < rowBytes ? row[at + k] : 0);
            }
        }
        return w;
    };
    for (std::int32_t y = 0; y < out->height; ++y) {
        std::uint8_t* dst = out->data + static_cast<std::size_t>(y) * out->rowBytes;
        for (std::int32_t x = 0; x < out->width; ++x) {
            const std::int64_t px = static_cast<std::int64_t>(x) * n;
            unsigned black = 0;
            for (std::int32_t j = 0; j < n; j += 2) {
                const std::uint8_t* row =
                    in->data + static_cast<std::size_t>(y * n + j) * in->rowBytes;
                black += static_cast<unsigned>(
                    std::popcount((word(row, px >> 3) << (px & 7)) & sampled));
            }
            dst[x] = static_cast<std::uint8_t>((samples - black) * 255 / samples);
        }
    }
}

void bwReduceRowsPlain(const _P2IIMG* in, _P2IIMG* out, std::int32_t n, unsigned samples)
{
    bwReduceRows(in, out, n, samples);
}

#if LV_THUMB_HAVE_WIDEST
LV_THUMB_WIDE_TARGET void bwReduceRowsWide(const _P2IIMG* in, _P2IIMG* out, std::int32_t n,
                                           unsigned samples)
{
    bwReduceRows(in, out, n, samples);
}
#endif

}  // namespace

std::int32_t AutoResize_Color(const _P2IIMG* in, _P2IIMG* out)
{
    resizeTwoThirds(in, out, 4, 1, 3);
    return 0;
}

std::int32_t AutoResize_Gray(const _P2IIMG* in, _P2IIMG* out)
{
    resizeTwoThirds(in, out, 1, 0, 1);
    return 0;
}

std::int32_t Resize_Color(const _P2IIMG* in, _P2IIMG* out, std::int32_t n)
{
    return boxReduce(in, out, n, 4, 1, 3) ? 0 : kNoMemory;
}

std::int32_t Resize_Gray(const _P2IIMG* in, _P2IIMG* out, std::int32_t n)
{
    return boxReduce(in, out, n, 1, 0, 1) ? 0 : kNoMemory;
}

std::int32_t Resize_Bw(const _P2IIMG* in, _P2IIMG* out, std::int32_t n)
{
    const std::int32_t per = (n + 1) / 2;
    const unsigned samples = static_cast<unsigned>(per * per);
    if (n <= kBwWordPixels) {
        auto rows = bwReduceRowsPlain;
#if LV_THUMB_HAVE_WIDEST
        if (lv::plat::useWideVectors()) {
            rows = bwReduceRowsWide;
        }
#endif
        rows(in, out, n, samples);
        return 0;
    }
    for (std::int32_t y = 0; y < out->height; ++y) {
        std::uint8_t* dst = out->data + static_cast<std::size_t>(y) * out->rowBytes;
        for (std::int32_t x = 0; x < out->width; ++x) {
            unsigned sum = 0;
            for (std::int32_t j = 0; j < n; j += 2) {
                const std::uint8_t* row =
                    in->data + static_cast<std::size_t>(y * n + j) * in->rowBytes;
                for (std::int32_t i = 0; i < n; i += 2) {
                    const std::int32_t px = x * n + i;
                    const bool black = (row[px >> 3] & (0x80 >> (px & 7))) != 0;
                    sum += black ? 0 : 255;
                }
            }
            dst[x] = static_cast<std::uint8_t>(sum / samples);
        }
    }
    return 0;
}

std::int32_t P2iMakeThumbnail(const _P2IIMG* in, _P2IIMG* out)
{
    return makeReduced(in, out, false, nullptr);
}

std::int32_t P2iPreviewZoomImage(const _P2IIMG* in, _P2IIMG* out, std::uint32_t* basis)
{
    return makeReduced(in, out, true, basis);
}

std::int32_t P2iFreeThumbnailImg(_P2IIMG* image)
{
    if (image != nullptr) {
        std::free(image->data);
        image->data = nullptr;
    }
    return 0;
}

std::int32_t LvSvcAutoResoResize(_P2IIMG* page)
{
    if (page == nullptr || page->data == nullptr || (page->depth != 32 && page->depth != 8)) {
        return kBadDepth;
    }
    if (page->xRes != 300) {
        return 0;
    }
    _P2IIMG r = *page;  // shares the page's buffer: every output row lies before its inputs
    r.width = (2 * page->width) / 3;
    r.height = (2 * page->height) / 3;
    r.rowBytes = page->depth == 32 ? 4 * r.width : r.width;
    r.size = static_cast<std::uint32_t>(r.rowBytes) * static_cast<std::uint32_t>(r.height);
    r.xRes = 200;
    r.yRes = (2 * page->yRes) / 3;
    page->depth == 32 ? AutoResize_Color(page, &r) : AutoResize_Gray(page, &r);
    r.startX = 0;
    r.startY = 0;
    r.endX = r.width - 1;
    r.endY = r.height - 1;
    *page = r;
    return 0;
}

namespace lv::core {

struct PreviewFromRows::State
{
    // the page as it was set up for
    _P2IIMG page{};
    _P2IIMG reduced{};  // the preview's geometry
    std::int32_t n = 1;
    std::uint32_t basis = 50;
    int pixelBytes = 4;
    int first = 1;
    int channels = 3;
    std::size_t used = 0;  // the bytes of an input row the preview reads
    std::vector<std::uint16_t> columns;
    std::vector<std::uint8_t> quotient;
    bool sumsInLanes = false;
    void (*addRow)(std::uint16_t*, const std::uint8_t*, std::size_t, bool) = addRowPlain;
    LVIMG* preview = nullptr;
    std::int32_t next = 0;  // the row expected next
    bool spoiled = false;
    ~State() { DisposeLVIMG(preview); }
};

PreviewFromRows::PreviewFromRows(const LVIMG* page, const ImageDescription* desc)
{
    _P2IIMG view;
    if (page == nullptr || desc == nullptr || LVIMG2P2IIMG(page, desc, &view) != 0) {
        return;
    }
    ReducedPlan plan;
    auto state = std::unique_ptr<State>(new (std::nothrow) State);
    if (!state || planReduced(&view, true, &plan) != 0) {
        return;
    }
    // the box reductions of colour and gray pages in 16-bit sums with a table of quotients
    if (plan.twoThirds || view.depth == 1 || plan.n > 64) {
        return;
    }
    state->page = view;
    state->reduced = plan.r;
    state->n = plan.n;
    state->basis = plan.basis;
    state->pixelBytes = view.depth == 32 ? 4 : 1;
    state->first = view.depth == 32 ? 1 : 0;
    state->channels = view.depth == 32 ? 3 : 1;
    state->used = static_cast<std::size_t>(plan.r.width) * static_cast<std::size_t>(plan.n) *
                  static_cast<std::size_t>(state->pixelBytes);
    try {
        state->columns.resize(state->used);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!makeQuotients(plan.n, state->quotient)) {
        return;
    }
    state->sumsInLanes = sumsFitLanes<std::uint16_t>(plan.n, state->pixelBytes, state->quotient);
#if LV_THUMB_HAVE_WIDEST
    if (lv::plat::useWidestVectors()) {
        state->addRow = addRowWidest;
    } else if (lv::plat::useWideVectors()) {
        state->addRow = addRowWide;
    }
#endif
    // the record QDPreviewZoomImg hands back (P2IIMG2LVIMG of the reduced image)
    if (plan.r.endX >= 0x7FFF || plan.r.endY >= 0x7FFF) {
        return;
    }
    const Rect bounds{0, 0, static_cast<std::int16_t>(plan.r.height),
                      static_cast<std::int16_t>(plan.r.width)};
    if (CreateNewLVIMGPtr(&state->preview, &bounds, plan.r.depth) != 0) {
        return;
    }
    m_state = std::move(state);
}

PreviewFromRows::~PreviewFromRows() = default;

bool PreviewFromRows::usable() const { return m_state != nullptr; }

void PreviewFromRows::add(const std::uint8_t* rows, std::int32_t first, std::int32_t count)
{
    State* s = m_state.get();
    if (s == nullptr || s->spoiled) {
        return;
    }
    if (rows == nullptr || first != s->next || count < 0 || count > s->page.height - first) {
        s->spoiled = true;
        return;
    }
    // the state's fields as values, which the byte stores below cannot change
    const std::int32_t n = s->n;
    const _P2IIMG r = s->reduced;
    const auto rowBytes = static_cast<std::size_t>(s->page.rowBytes);
    const std::size_t used = s->used;
    const int pixelBytes = s->pixelBytes;
    const int firstByte = s->first;
    const int channels = s->channels;
    const bool sumsInLanes = s->sumsInLanes;
    const std::uint8_t* const table = s->quotient.data();
    std::uint16_t* const columns = s->columns.data();
    std::uint8_t* const preview = s->preview->data;
    const auto previewRowBytes = static_cast<std::size_t>(s->preview->rowBytes);
    const auto addRow = s->addRow;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t y = first + i;
        const std::int32_t outY = y / n;
        if (outY >= r.height) {
            break;  // the rows below the last whole block are not read
        }
        const std::int32_t inBlock = y - outY * n;
        addRow(columns, rows + static_cast<std::size_t>(i) * rowBytes, used, inBlock == 0);
        if (inBlock == n - 1) {
            std::uint8_t* dst = preview + static_cast<std::size_t>(outY) * previewRowBytes;
            // the bytes no channel fills stay 0, as in a fresh reduced image
            std::memset(dst, 0, static_cast<std::size_t>(r.rowBytes));
            emitRow(columns, dst, r.width, n, pixelBytes, firstByte, channels, table, sumsInLanes);
        }
    }
    s->next = first + count;
}

void PreviewFromRows::addRows(const std::uint8_t* rows, std::int32_t first, std::int32_t count,
                              void* context)
{
    static_cast<PreviewFromRows*>(context)->add(rows, first, count);
}

LVIMG* PreviewFromRows::take(const LVIMG* page, const ImageDescription* desc, std::uint32_t* basis)
{
    const std::unique_ptr<State> s = std::move(m_state);
    _P2IIMG now;
    if (s == nullptr || s->spoiled || s->next != s->page.height || basis == nullptr ||
        page == nullptr || desc == nullptr || LVIMG2P2IIMG(page, desc, &now) != 0) {
        return nullptr;
    }
    const _P2IIMG& then = s->page;
    if (now.data != then.data || now.depth != then.depth || now.width != then.width ||
        now.height != then.height || now.rowBytes != then.rowBytes || now.xRes != then.xRes ||
        now.yRes != then.yRes) {
        return nullptr;
    }
    *basis = s->basis;
    return std::exchange(s->preview, nullptr);
}

}  // namespace lv::core
