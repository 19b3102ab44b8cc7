// Page image record: construction by the row rules, gray copies, P2i views, rectangle copies
// and colour matching.
#include "lvcore/LVIMG.h"

#include "lvcore/TraceLog.h"
#include "lvimg/CABitmap.h"
#include "lvplat/Allocator.h"
#include "lvplat/ColorMatch.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Vectors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LV_GRAY_WIDE_TARGET __attribute__((target("avx2")))
#define LV_GRAY_WIDEST_TARGET __attribute__((target("avx512f,avx512bw")))
#define LV_GRAY_HAVE_WIDEST 1
#else
#define LV_GRAY_HAVE_WIDEST 0
#endif

using lv::os::genericFailure;
using lv::os::memFullErr;
using lv::os::paramErr;

ImageDescription* NewImageDescription() { return new (std::nothrow) ImageDescription(); }

void DisposeImageDescription(ImageDescription* desc) { delete desc; }

std::int32_t LvRowBytes(std::int32_t depth, std::int32_t width)
{
    if (width < 0) {
        return 0;
    }
    const std::int64_t w = width;
    switch (depth) {
        case 1:
            return static_cast<std::int32_t>((((w + 7) >> 3) + 15) & ~15LL);
        case 8:
        case 40:
            return static_cast<std::int32_t>((w + 15) & ~15LL);
        case 32:
            return static_cast<std::int32_t>((4 * w + 15) & ~15LL);
        default:
            return 0;
    }
}

std::int32_t CreateNewLVIMGPtr(LVIMG** out, const Rect* bounds, std::int32_t depth)
{
    if (out == nullptr || bounds == nullptr ||
        (depth != 1 && depth != 8 && depth != 32 && depth != 40)) {
        return paramErr;
    }
    const std::int32_t width = bounds->right - bounds->left;
    const std::int32_t height = bounds->bottom - bounds->top;
    if (width < 0 || height < 0) {
        return paramErr;
    }
    *out = nullptr;
    const std::int32_t rowBytes = LvRowBytes(depth, width);
    const std::uint64_t size = static_cast<std::uint64_t>(rowBytes) * height;
    if (size > kMaxLVIMGBytes) {
        return memFullErr;
    }
    // one spare byte so that an empty page still owns a buffer
    auto* data = static_cast<std::uint8_t*>(std::malloc(size + 1));
    if (data == nullptr) {
        return memFullErr;
    }
    lv::plat::adviseHugePages(data, size + 1);
    auto* page = new (std::nothrow) LVIMG();
    if (page == nullptr) {
        std::free(data);
        return memFullErr;
    }
    *page = LVIMG{data, depth, width, height, rowBytes, static_cast<std::uint32_t>(size)};
    *out = page;
    return 0;
}

void DisposeLVIMG(LVIMG* page)
{
    if (page == nullptr) {
        return;
    }
    std::free(page->data);
    delete page;
}

namespace {

Rect boundsOf(std::int32_t width, std::int32_t height)
{
    return Rect{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
}

bool fitsRect(std::int32_t width, std::int32_t height)
{
    return width >= 0 && height >= 0 && width <= 0x7FFF && height <= 0x7FFF;
}

// One row of gray values, (77 R + 150 G + 29 B) >> 8 of the x-R-G-B pixels. The weighted sum
// is at most 256 x 255, so it fits a 16-bit lane: 16 pixels go through the vector unit at a
// time, with the same values as the per-pixel formula (4 at a time in each 128-bit vector,
// 8 in a 256-bit one where the processor has AVX2, 16 in a 512-bit one where it has
// AVX-512BW).
void grayRow(const std::uint8_t* s, std::uint8_t* d, std::int32_t width)
{
    std::int32_t x = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i wr = _mm_set1_epi32(77);
    const __m128i wg = _mm_set1_epi32(150);
    const __m128i wb = _mm_set1_epi32(29);
    const auto four = [&](const std::uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i r = _mm_and_si128(_mm_srli_epi32(v, 8), low);
        const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 16), low);
        const __m128i b = _mm_srli_epi32(v, 24);
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(r, wr), _mm_mullo_epi16(g, wg)), _mm_mullo_epi16(b, wb));
        return _mm_srli_epi32(sum, 8);  // the high half of each lane is 0
    };
    for (; x + 16 <= width; x += 16, s += 64) {
        const __m128i a = _mm_packs_epi32(four(s), four(s + 16));
        const __m128i b = _mm_packs_epi32(four(s + 32), four(s + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(a, b));
    }
#endif
    for (; x < width; ++x, s += 4) {
        d[x] = static_cast<std::uint8_t>((77u * s[1] + 150u * s[2] + 29u * s[3]) >> 8);
    }
}

#if LV_GRAY_HAVE_WIDEST
// The gray values of eight x-R-G-B pixels, one in each 32-bit lane.
LV_GRAY_WIDE_TARGET inline __attribute__((always_inline)) __m256i grayOfEight(const std::uint8_t* p)
{
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(v, 8), low);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 16), low);
    const __m256i b = _mm256_srli_epi32(v, 24);
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi32(77)),
                                          _mm256_mullo_epi16(g, _mm256_set1_epi32(150))),
                         _mm256_mullo_epi16(b, _mm256_set1_epi32(29)));
    return _mm256_srli_epi32(sum, 8);  // the high half of each lane is 0
}

// The same row with 256-bit vectors: 32 pixels a step, the same lanes and sums as above. The
// narrowings work in each 128-bit half, so the step's bytes come out in the order of its
// 4-pixel groups 0 2 4 6 1 3 5 7, put back in place by one permute.
LV_GRAY_WIDE_TARGET void grayRowWide(const std::uint8_t* s, std::uint8_t* d, std::int32_t width)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::int32_t x = 0;
    for (; x + 32 <= width; x += 32, s += 128) {
        const __m256i a = _mm256_packs_epi32(grayOfEight(s), grayOfEight(s + 32));
        const __m256i b = _mm256_packs_epi32(grayOfEight(s + 64), grayOfEight(s + 96));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), bytes);
    }
    for (; x < width; ++x, s += 4) {
        d[x] = static_cast<std::uint8_t>((77u * s[1] + 150u * s[2] + 29u * s[3]) >> 8);
    }
}

// The same row with 512-bit vectors: 16 pixels a step, the same lanes and sums as above.
LV_GRAY_WIDEST_TARGET void grayRowWidest(const std::uint8_t* s, std::uint8_t* d, std::int32_t width)
{
    // the zero-masked forms of the shifts and the narrowing (all lanes kept): the plain ones
    // start from an undefined register, which this compiler takes for an uninitialised value
    const __mmask16 all = 0xFFFF;
    const __m512i low = _mm512_set1_epi32(0xFF);
    const __m512i wr = _mm512_set1_epi32(77);
    const __m512i wg = _mm512_set1_epi32(150);
    const __m512i wb = _mm512_set1_epi32(29);
    std::int32_t x = 0;
    for (; x + 16 <= width; x += 16, s += 64) {
        const __m512i v = _mm512_loadu_si512(s);
        const __m512i r = _mm512_and_si512(_mm512_maskz_srli_epi32(all, v, 8), low);
        const __m512i g = _mm512_and_si512(_mm512_maskz_srli_epi32(all, v, 16), low);
        const __m512i b = _mm512_maskz_srli_epi32(all, v, 24);
        const __m512i sum =
            _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(r, wr), _mm512_mullo_epi16(g, wg)),
                             _mm512_mullo_epi16(b, wb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                         _mm512_maskz_cvtepi32_epi8(all, _mm512_maskz_srli_epi32(all, sum, 8)));
    }
    for (; x < width; ++x, s += 4) {
        d[x] = static_cast<std::uint8_t>((77u * s[1] + 150u * s[2] + 29u * s[3]) >> 8);
    }
}

#endif

// The row routine for this processor.
using GrayRowFn = void (*)(const std::uint8_t*, std::uint8_t*, std::int32_t);
GrayRowFn grayRowForThisProcessor()
{
#if LV_GRAY_HAVE_WIDEST
    if (lv::plat::useWidestVectors()) {
        return grayRowWidest;
    }
    if (lv::plat::useWideVectors()) {
        return grayRowWide;
    }
#endif
    return grayRow;
}

}  // namespace

std::int32_t GetGrayScaleCopy(const LVIMG* colour, LVIMG** out, ImageDescription* desc)
{
    constexpr const char* kTag = "JPI/GetGrayScaleCopy()";
    LvTraceEnter(kTag);
    const std::int32_t err = NewGrayPageFor(colour, out, desc);
    if (err != 0) {
        return err;
    }
    LVIMG* gray = *out;
    const GrayRowFn rowFn = grayRowForThisProcessor();
    for (std::int32_t y = 0; y < colour->height; ++y) {
        rowFn(colour->data + static_cast<std::size_t>(y) * colour->rowBytes,
              gray->data + static_cast<std::size_t>(y) * gray->rowBytes, colour->width);
    }
    LvTraceExit(kTag);
    return 0;
}

void GrayRowOfColour(const std::uint8_t* colour, std::uint8_t* gray, std::int32_t width)
{
    grayRowForThisProcessor()(colour, gray, width);
}

std::int32_t NewGrayPageFor(const LVIMG* colour, LVIMG** out, ImageDescription* desc)
{
    constexpr const char* kTag = "JPI/GetGrayScaleCopy()";
    if (out != nullptr) {
        *out = nullptr;
    }
    if (colour == nullptr || out == nullptr || colour->data == nullptr || colour->depth != 32 ||
        !fitsRect(colour->width, colour->height)) {
        LvTraceFailure(kTag, 0, paramErr, "gSrcGWorld is NULL");
        return paramErr;
    }
    const Rect bounds = boundsOf(colour->width, colour->height);
    LVIMG* gray = nullptr;
    const std::int32_t err = CreateNewLVIMGPtr(&gray, &bounds, 8);
    if (err != 0) {
        LvTraceFailure(kTag, 0, err, "CreateNewLVIMGPtr() failed.");
        return err;
    }
    if (desc != nullptr) {
        desc->dataSize = gray->size;
        desc->depth = 8;
    }
    *out = gray;
    return 0;
}

std::int32_t LVIMG2P2IIMG(const LVIMG* page, const ImageDescription* desc, _P2IIMG* out)
{
    if (page == nullptr || desc == nullptr || out == nullptr) {
        return paramErr;
    }
    *out = _P2IIMG{
        page->data, page->depth, 0, page->width, page->height,    page->rowBytes,  page->size,
        desc->hRes, desc->vRes,  0, 0,           page->width - 1, page->height - 1};
    return 0;
}

std::int32_t P2IIMG2LVIMG(const _P2IIMG* in, LVIMG** out)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    if (in == nullptr || out == nullptr || in->data == nullptr || in->rowBytes < 0 ||
        in->height < 0 || in->startX < 0 || in->startY < 0 || in->endX < in->startX - 1 ||
        in->endY < in->startY - 1 || in->endX >= 0x7FFF || in->endY >= 0x7FFF) {
        return paramErr;
    }
    const Rect bounds{static_cast<std::int16_t>(in->startY), static_cast<std::int16_t>(in->startX),
                      static_cast<std::int16_t>(in->endY + 1),
                      static_cast<std::int16_t>(in->endX + 1)};
    LVIMG* page = nullptr;
    const std::int32_t err = CreateNewLVIMGPtr(&page, &bounds, in->depth);
    if (err != 0) {
        return err;
    }
    // never read or write past either row: copy the narrower of the two
    const std::size_t rowCopy = static_cast<std::size_t>(std::min(in->rowBytes, page->rowBytes));
    const std::int32_t rows = std::min(in->height, page->height);
    for (std::int32_t i = 0; i < rows; ++i) {
        std::memcpy(page->data + static_cast<std::size_t>(i) * page->rowBytes,
                    in->data + static_cast<std::size_t>(i) * in->rowBytes, rowCopy);
    }
    *out = page;
    return 0;
}

namespace {

// The size of the cut (topLeft, bottomRight) of the page, a zero width or height meaning the
// page's; false when it does not lie inside the page, or the copy would read past its rows.
bool cutSize(const LVIMG& page, Point topLeft, Point bottomRight, std::int32_t* width,
             std::int32_t* height)
{
    *width = bottomRight.h - topLeft.h;
    *height = bottomRight.v - topLeft.v;
    if (*width == 0) {
        *width = page.width;
    }
    if (*height == 0) {
        *height = page.height;
    }
    return topLeft.h >= 0 && topLeft.v >= 0 && *width >= 0 && *height >= 0 &&
           topLeft.h + *width <= page.width && topLeft.v + *height <= page.height;
}

// What both cuts check: a 32-bit page with pixels, and the cut inside it (its size then in
// *width and *height); a failure is traced under the cut's tag.
bool cuttable(const LVIMG* page, Point topLeft, Point bottomRight, const char* tag,
              std::int32_t* width, std::int32_t* height)
{
    if (page == nullptr || page->data == nullptr || page->depth != 32) {
        LvTraceFailure(tag, 0, paramErr, "theWorld is NULL");
        return false;
    }
    if (!cutSize(*page, topLeft, bottomRight, width, height)) {
        LvTraceFailure(tag, 0, paramErr, "The rectangle is outside the page.");
        return false;
    }
    return true;
}

}  // namespace

std::int32_t AutoSize(const LVIMG* page, ImageDescription* desc, Point topLeft, Point bottomRight,
                      std::int32_t /*unused*/, LVIMG** out)
{
    constexpr const char* kTag = "AutoSize()";
    LvTraceEnter(kTag);
    if (out == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "pOutGWorld is NULL");
        return paramErr;
    }
    *out = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!cuttable(page, topLeft, bottomRight, kTag, &width, &height)) {
        return paramErr;
    }
    const Rect bounds = boundsOf(width, height);
    LVIMG* copy = nullptr;
    const std::int32_t err = CreateNewLVIMGPtr(&copy, &bounds, 32);
    if (err != 0) {
        return err;
    }
    for (std::int32_t i = 0; i < height; ++i) {
        std::memcpy(copy->data + static_cast<std::size_t>(i) * copy->rowBytes,
                    page->data + static_cast<std::size_t>(topLeft.v + i) * page->rowBytes +
                        4 * static_cast<std::size_t>(topLeft.h),
                    4 * static_cast<std::size_t>(width));
    }
    if (desc != nullptr) {
        desc->width = static_cast<std::uint16_t>(width);
        desc->height = static_cast<std::uint16_t>(height);
    }
    *out = copy;
    LvTraceExit(kTag);
    return 0;
}

namespace {

// The cut of AutoSizeInPlace; with gray (a page of the cut's size and depth 8), each moved
// row's gray values go into it while the row is still in the cache.
void cutInPlace(LVIMG* page, ImageDescription* desc, Point topLeft, std::int32_t width,
                std::int32_t height, LVIMG* gray)
{
    // Row i moves from (top + i) x rowBytes + 4 x left to i x rowBytes', with rowBytes' at
    // most rowBytes: never behind where it was, and never onto a row still to move.
    const std::int32_t rowBytes = std::min(LvRowBytes(32, width), page->rowBytes);
    const GrayRowFn rowFn = grayRowForThisProcessor();
    for (std::int32_t i = 0; i < height; ++i) {
        std::uint8_t* row = page->data + static_cast<std::size_t>(i) * rowBytes;
        std::memmove(row,
                     page->data + static_cast<std::size_t>(topLeft.v + i) * page->rowBytes +
                         4 * static_cast<std::size_t>(topLeft.h),
                     4 * static_cast<std::size_t>(width));
        if (gray != nullptr) {
            rowFn(row, gray->data + static_cast<std::size_t>(i) * gray->rowBytes, width);
        }
    }
    page->width = width;
    page->height = height;
    page->rowBytes = rowBytes;
    page->size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(rowBytes) * height);
    if (desc != nullptr) {
        desc->width = static_cast<std::uint16_t>(width);
        desc->height = static_cast<std::uint16_t>(height);
    }
}

}  // namespace

std::int32_t AutoSizeInPlace(LVIMG* page, ImageDescription* desc, Point topLeft, Point bottomRight)
{
    return AutoSizeInPlaceWithGray(page, desc, topLeft, bottomRight, nullptr, nullptr);
}

std::int32_t AutoSizeInPlaceWithGray(LVIMG* page, ImageDescription* desc, Point topLeft,
                                     Point bottomRight, LVIMG** gray, ImageDescription* grayDesc)
{
    constexpr const char* kTag = "AutoSize()";
    LvTraceEnter(kTag);
    if (gray != nullptr) {
        *gray = nullptr;
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!cuttable(page, topLeft, bottomRight, kTag, &width, &height)) {
        return paramErr;
    }
    // the gray page is GetGrayScaleCopy's for the cut page; without it the cut goes on alone
    LVIMG* copy = nullptr;
    if (gray != nullptr && fitsRect(width, height)) {
        const Rect bounds = boundsOf(width, height);
        if (CreateNewLVIMGPtr(&copy, &bounds, 8) != 0) {
            copy = nullptr;
        }
    }
    cutInPlace(page, desc, topLeft, width, height, copy);
    if (copy != nullptr) {
        if (grayDesc != nullptr) {
            if (desc != nullptr) {
                *grayDesc = *desc;
            }
            grayDesc->dataSize = copy->size;
            grayDesc->depth = 8;
        }
        *gray = copy;
    }
    LvTraceExit(kTag);
    return 0;
}

std::int32_t WriteLVIMGToBMP(const LVIMG* page, const char* path)
{
    if (page == nullptr || path == nullptr || page->data == nullptr) {
        return paramErr;
    }
    CABitmap bitmap;  // borrows the page's pixels
    bitmap.set(page->width, page->height, page->depth == 40 ? 8 : page->depth, page->rowBytes,
               page->data);
    return bitmap.write_file(path, 0);
}

struct CMWorld
{
    lv::plat::ColorTransform transform;
};

std::int32_t CreateCWfromDevClrProfile(CMWorldRef* out, const char* profilePath)
{
    constexpr const char* kTag = "JPI/ConvToSysClrProfile()";
    LvTraceEnter(kTag);
    if (out == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "GWorldToConv is NULL");
        return paramErr;
    }
    *out = nullptr;
    if (profilePath == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "urlSrcProfile is NULL");
        return paramErr;
    }
    auto* world = new (std::nothrow) CMWorld();
    if (world == nullptr) {
        return memFullErr;
    }
    const std::int32_t err = world->transform.open(profilePath);
    if (err != 0) {
        LvTraceFailure(kTag, 0, err, "CreateImageCW() failed.");
        delete world;
        return err;
    }
    *out = world;
    LvTraceExit(kTag);
    return 0;
}

void DisposeCW(CMWorldRef world) { delete world; }

struct CWRowMatch::Rows
{
    lv::plat::ColorTransform::Rows rows;
};

CWRowMatch::CWRowMatch(CMWorldRef world, const LVIMG* page)
{
    if (world == nullptr || page == nullptr || page->data == nullptr || page->depth != 32) {
        return;
    }
    m_rows = new (std::nothrow) Rows{lv::plat::ColorTransform::Rows(world->transform, page->width)};
    m_rowBytes = page->rowBytes;
}

CWRowMatch::~CWRowMatch() { delete m_rows; }

void CWRowMatch::match(std::uint8_t* rows, std::int32_t count)
{
    if (m_rows != nullptr) {
        m_rows->rows.match(rows, count, m_rowBytes);
    }
}

void CWRowMatch::matchRows(std::uint8_t* rows, std::int32_t count, void* self)
{
    static_cast<CWRowMatch*>(self)->match(rows, count);
}

std::int32_t MatchImageCW(LVIMG* page, CMWorldRef world)
{
    constexpr const char* kTag = "JPI/MatchImageCW()";
    if (page == nullptr || page->data == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "gCGContext is NULL");
        return paramErr;
    }
    if (world == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "color world is NULL");
        return paramErr;
    }
    const bool gray = page->depth == 8 || page->depth == 40;
    if (!gray && page->depth != 32) {
        LvTraceFailure(kTag, 0, genericFailure, "CWMatchPixMap");
        return genericFailure;
    }
    world->transform.apply(page->data, page->width, page->height, page->rowBytes, gray);
    return 0;
}
