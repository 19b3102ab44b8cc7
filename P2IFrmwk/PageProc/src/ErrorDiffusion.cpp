// Error diffusion of an 8-bit gray page into a 1-bit page.
//
// Contents
//   ErrorDifusion, ErrorDifusion3, ErrorDifusion2   entries: checks, output page, parameters
//   img_errdifu      same size
//   img_errdifu2     same decisions, each pixel written as a 2 x 2 block
//   img_errdifu3     double size from interpolated gray values
//
// Method
//   The five levels come from the page's two-level threshold s (clamped to 180..200) and the
//   user's level. Dark pixels next to a much lighter neighbour g pixels away are edges and
//   are drawn directly; only the remaining mid-tones carry error, one slot per 2 x 2 cell,
//   stored sixteen times its value.
//
// Notes
//   (1) Sizes are 32-bit throughout; the output rectangle starts at a negative origin so that
//       sides up to 65,535 pixels fit its 16-bit corners. Larger pages are refused (-50).
//   (2) Every pixel the same-size forms decide writes only the 2 x 2 cell it lies in, so a
//       cell's bits follow from its own four pixels taken in page order, and only a cell's top
//       left pixel reads or moves the error. The forms therefore go cell by cell, two rows at a
//       time, and pass over runs of pixels brighter than the white level (most of a page),
//       which decide nothing, sixteen at a time; the bits are those of the pixel-by-pixel pass.
#include "lvpageproc/ErrorDiffusion.h"

#include "PageCommon.h"

#include "lvcore/TraceLog.h"
#include "lvimg/BlankJudge.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using lv::pageproc::kGeneralFailure;
using lv::pageproc::kParamErr;
using lv::pageproc::rowOf;

struct Levels
{
    int a, b, m, d, e;
};

// Offsets from s by level -5..5: a, b, m, d, and the edge contrast.
constexpr int kLevelTable[11][5] = {
    {-50, -80, -130, -170, 30}, {-30, -60, -110, -150, 30}, {-10, -40, -90, -130, 30},
    {10, -20, -70, -110, 30},   {20, -10, -60, -100, 30},   {30, 0, -50, -90, 30},
    {35, 5, -45, -85, 25},      {40, 10, -40, -80, 20},     {50, 20, -30, -70, 15},
    {60, 30, -20, -60, 10},     {70, 40, -10, -50, 5},
};

Levels levelsFor(int s, int level)
{
    if (level < -5 || level > 5) {
        level = 0;
    }
    const int* row = kLevelTable[level + 5];
    Levels l{s + row[0], s + row[1], s + row[2], s + row[3], row[4]};
    if ((level == 4 && s >= 195) || (level == 5 && s >= 185)) {
        l.a = 255;
    }
    return l;
}

inline void paintBit(const _P2IIMG& img, std::int64_t x, std::int64_t y, bool black)
{
    std::uint8_t& byte = rowOf(img, y)[x >> 3];
    const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
    byte = black ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

// The error rows: current and next, one slot per cell column. Only the slots a step wrote
// can hold anything but zero, so a row handed on is cleared over those alone.
class ErrorRows
{
public:
    bool alloc(std::size_t width)
    {
        try {
            m_rows[0].assign(width + 2, 0);
            m_rows[1].assign(width + 2, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    std::int32_t at(std::size_t k) const { return m_rows[m_cur][k]; }
    // q's shares at and around slot k: 7 to the right on this row, 3, 5 and 1 on the next
    void spread(std::size_t k, int q)
    {
        if (q == 0) {  // most steps, on print and on paper: nothing to add
            return;
        }
        m_rows[m_cur][k + 1] += 7 * q;
        m_written[m_cur].add(k + 1, k + 1);
        std::int32_t* next = m_rows[1 - m_cur].data();
        next[k - 1] += 3 * q;
        next[k] += 5 * q;
        next[k + 1] += q;
        m_written[1 - m_cur].add(k - 1, k + 1);
    }
    void advance()
    {
        // the current row becomes the next one, cleared where it was written
        Span& done = m_written[m_cur];
        if (done.first <= done.last) {
            std::fill(m_rows[m_cur].begin() + static_cast<std::ptrdiff_t>(done.first),
                      m_rows[m_cur].begin() + static_cast<std::ptrdiff_t>(done.last) + 1, 0);
        }
        done = Span{};
        m_cur = 1 - m_cur;
    }

private:
    struct Span
    {
        std::size_t first = SIZE_MAX;
        std::size_t last = 0;
        void add(std::size_t from, std::size_t to)
        {
            first = std::min(first, from);
            last = std::max(last, to);
        }
    };

    std::vector<std::int32_t> m_rows[2];
    Span m_written[2];  // the slots of each row written since it was last cleared
    int m_cur = 0;
};

// One dithering step of a cell at slot k; true when the cell becomes black. Inlined: a page's
// dark cells take one step each, one after the other.
inline __attribute__((always_inline)) bool ditherCell(ErrorRows& rows, std::size_t k, int v,
                                                      const Levels& l)
{
    const int vv = v + (rows.at(k) >> 4);
    int q = 0;
    bool black = false;
    if (vv < l.m) {
        black = true;
        q = vv > l.d ? vv - l.d : 0;
    } else if (vv < l.a) {
        q = (vv - l.a) >> 1;
    }
    rows.spread(k, q);
    return black;
}

// Largest and smallest of the eight pixels g away from (x, y).
void ring8(const _P2IIMG& in, std::int64_t x, std::int64_t y, int g, int* hi, int* lo)
{
    int h = 0;
    int l = 255;
    for (int dy = -g; dy <= g; dy += g) {
        const std::uint8_t* row = rowOf(in, y + dy);
        for (int dx = -g; dx <= g; dx += g) {
            if (dx == 0 && dy == 0) {
                continue;
            }
            h = std::max<int>(h, row[x + dx]);
            l = std::min<int>(l, row[x + dx]);
        }
    }
    *hi = h;
    *lo = l;
}

// The first column from x, below end, where either row holds a level at or below a (the
// white level: brighter pixels are left as they are); end when there is none.
std::int64_t nextColumnAtOrBelow(const std::uint8_t* r0, const std::uint8_t* r1, std::int64_t x,
                                 std::int64_t end, int a)
{
    if (a < 0) {
        return end;
    }
    if (a >= 255) {
        return x;
    }
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi8(static_cast<char>(a));
    for (; x + 16 <= end; x += 16) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
        // min(v, a) == v exactly where v <= a
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(p, limit), p),
                                         _mm_cmpeq_epi8(_mm_min_epu8(q, limit), q));
        if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
            return x + __builtin_ctz(static_cast<unsigned>(mask));
        }
    }
#endif
    for (; x < end; ++x) {
        if (r0[x] <= a || r1[x] <= a) {
            return x;
        }
    }
    return end;
}

// Whether the sixteen columns from x of both rows are all below `limit` + 1 (limit 0..255).
inline bool sixteenAtOrBelow(const std::uint8_t* r0, const std::uint8_t* r1, std::int64_t x,
                             int limit)
{
#if defined(__SSE2__)
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
    const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
    const __m128i over =
        _mm_subs_epu8(_mm_max_epu8(top, bottom), _mm_set1_epi8(static_cast<char>(limit)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
#else
    for (int i = 0; i < 16; ++i) {
        if (r0[x + i] > limit || r1[x + i] > limit) {
            return false;
        }
    }
    return true;
#endif
}

// Whether any pixel of the cell at cx that the pass decides is at or below the white level.
inline bool cellHasWork(const std::uint8_t* r0, const std::uint8_t* r1, std::int64_t cx, bool right,
                        bool lower, int a)
{
    return r0[cx] <= a || (right && r0[cx + 1] <= a) ||
           (lower && (r1[cx] <= a || (right && r1[cx + 1] <= a)));
}

// The same-size decisions, a 2 x 2 cell at a time (note 2). out.cell(cx, cy, set, clear)
// writes the cell whose top left pixel is (cx, cy): bits 0-3 of set and clear name its pixels
// (cx, cy), (cx + 1, cy), (cx, cy + 1), (cx + 1, cy + 1), to be made black or white; a pixel
// in neither keeps what it had. Cells no pixel of which is written are not passed; the cells
// of a pair of rows come left to right, then out.rowsDone().
template <class Out>
int diffuseSameGrid(const _P2IIMG* in, const Levels& l, Out& out)
{
    const int g = in->xRes <= 300 ? 2 : 4;
    const std::int64_t w = in->width;
    const std::int64_t h = in->height;
    ErrorRows rows;
    if (!rows.alloc(static_cast<std::size_t>(std::max<std::int64_t>(w, 0)))) {
        return 0;
    }
    // the pixels decided: columns and rows g .. end - 1
    const std::int64_t xEnd = w - g;
    const std::int64_t yEnd = h - g;
    // below this level a pixel is decided black, marked, and (the top left one) dithered: a
    // cell of four such pixels ends all black whatever its dithering gives (its top left
    // pixel marks all four first), whichever of them the pass decides
    const int solid = std::min({l.a, l.b, l.d});
    // below this one too (the cell threshold), a top left pixel with no error is dithered
    // black and leaves none: such a cell's dithering step changes nothing (most print)
    const int quiet = std::min(solid, l.m);
    for (std::int64_t cy = g; cy < yEnd; cy += 2) {
        const bool lower = cy + 1 < yEnd;
        const std::uint8_t* r0 = rowOf(*in, cy);
        const std::uint8_t* r1 = rowOf(*in, cy + 1);
        const auto decideCell = [&](std::int64_t cx, bool right) {
            const int v0 = r0[cx];
            const int v1 = r0[cx + 1];
            const int v2 = r1[cx];
            const int v3 = r1[cx + 1];
            const auto k = static_cast<std::size_t>(g + (cx - g) / 2);
            if (std::max({v0, v1, v2, v3}) < solid) {
                (void)ditherCell(rows, k, v0, l);
                out.cell(cx, cy, 15, 0);
                return;
            }
            // the cell's pixels below the mark level, which a mark paints black
            const unsigned marks = (v0 < l.b ? 1u : 0u) | (v1 < l.b ? 2u : 0u) |
                                   (v2 < l.b ? 4u : 0u) | (v3 < l.b ? 8u : 0u);
            unsigned set = 0;
            unsigned clear = 0;
            const auto decide = [&](std::int64_t px, std::int64_t py, int v, bool first) {
                if (v > l.a) {
                    return;
                }
                bool edge = false;
                if (v < l.d) {
                    set |= marks;
                    clear &= ~marks;
                } else if (v < l.b) {
                    int hi = 0;
                    int lo = 0;
                    ring8(*in, px, py, g, &hi, &lo);
                    if (v - lo > l.e) {
                        set = 0;
                        clear = 15;
                        edge = true;
                    }
                    if (hi - v > l.e) {
                        set |= marks;
                        clear &= ~marks;
                        edge = true;
                    }
                }
                // only the cell's top left pixel carries error
                if (first && !edge && v < l.a && ditherCell(rows, k, v, l)) {
                    set = 15;
                    clear = 0;
                }
            };
            decide(cx, cy, v0, true);
            if (right) {
                decide(cx + 1, cy, v1, false);
            }
            if (lower) {
                decide(cx, cy + 1, v2, false);
                if (right) {
                    decide(cx + 1, cy + 1, v3, false);
                }
            }
            if ((set | clear) != 0) {
                out.cell(cx, cy, set, clear);
            }
        };
        for (std::int64_t cx = g;;) {
            const std::int64_t x = nextColumnAtOrBelow(r0, lower ? r1 : r0, cx, xEnd, l.a);
            if (x >= xEnd) {
                break;
            }
            // then cell after cell for as long as they hold pixels to decide
            cx = x & ~std::int64_t{1};
            bool right = cx + 1 < xEnd;
            do {
                if (lower && quiet > 0 && cx + 16 <= xEnd &&
                    sixteenAtOrBelow(r0, r1, cx, std::min(quiet - 1, 255))) {
                    // eight cells of print: all black, and only those with error to carry
                    // take their dithering step
                    const auto k = static_cast<std::size_t>(g + (cx - g) / 2);
                    for (std::int64_t i = 0; i < 8; ++i) {
                        if (rows.at(k + static_cast<std::size_t>(i)) != 0) {
                            (void)ditherCell(rows, k + static_cast<std::size_t>(i), r0[cx + 2 * i],
                                             l);
                        }
                        out.cell(cx + 2 * i, cy, 15, 0);
                    }
                    cx += 16;
                } else {
                    decideCell(cx, right);
                    cx += 2;
                }
                right = cx + 1 < xEnd;
            } while (cx < xEnd && cellHasWork(r0, r1, cx, right, lower, l.a));
        }
        out.rowsDone();
        rows.advance();
    }
    return 1;
}

// The same-size page: a cell's two columns share a byte (cx is even), the left one in the
// higher bit; the cells of a byte are gathered and the byte written once.
class SameSizeCells
{
public:
    explicit SameSizeCells(const _P2IIMG& out) : m_out(out) {}

    void cell(std::int64_t cx, std::int64_t cy, unsigned set, unsigned clear)
    {
        const std::int64_t byte = cx >> 3;
        if (byte != m_byte) {
            rowsDone();
            m_byte = byte;
            m_row = cy;
        }
        const int shift = 6 - static_cast<int>(cx & 7);
        m_topSet |= pair(set) << shift;
        m_topClear |= pair(clear) << shift;
        m_bottomSet |= pair(set >> 2) << shift;
        m_bottomClear |= pair(clear >> 2) << shift;
    }
    void rowsDone()
    {
        if (m_byte >= 0) {
            std::uint8_t& top = rowOf(m_out, m_row)[m_byte];
            top = static_cast<std::uint8_t>((top & ~m_topClear) | m_topSet);
            std::uint8_t& bottom = rowOf(m_out, m_row + 1)[m_byte];
            bottom = static_cast<std::uint8_t>((bottom & ~m_bottomClear) | m_bottomSet);
        }
        m_byte = -1;
        m_topSet = m_topClear = m_bottomSet = m_bottomClear = 0;
    }

private:
    // a pixel pair's bits: the left pixel (bit 0) as the higher one
    static unsigned pair(unsigned bits) { return ((bits & 1) << 1) | ((bits >> 1) & 1); }

    const _P2IIMG& m_out;
    std::int64_t m_byte = -1;  // the byte being gathered, or none
    std::int64_t m_row = 0;
    unsigned m_topSet = 0;
    unsigned m_topClear = 0;
    unsigned m_bottomSet = 0;
    unsigned m_bottomClear = 0;
};

// Twice the size: each pixel as a 2 x 2 block.
class BlockCells
{
public:
    explicit BlockCells(const _P2IIMG& out) : m_out(out) {}

    void cell(std::int64_t cx, std::int64_t cy, unsigned set, unsigned clear)
    {
        for (int j = 0; j < 4; ++j) {
            if (((set | clear) & (1u << j)) == 0) {
                continue;
            }
            const bool black = (set & (1u << j)) != 0;
            const std::int64_t x = cx + (j & 1);
            const std::int64_t y = cy + (j >> 1);
            for (int dy = 0; dy < 2; ++dy) {
                paintBit(m_out, 2 * x, 2 * y + dy, black);
                paintBit(m_out, 2 * x + 1, 2 * y + dy, black);
            }
        }
    }
    void rowsDone() {}

private:
    const _P2IIMG& m_out;
};

enum class Form
{
    Same,
    Interpolated,
    Blocks,
};

std::int16_t diffusePage(const char* tag, Form form, const LVIMG* in, ImageDescription* desc,
                         LVIMG** out, std::int32_t level)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    if (desc == nullptr) {
        LvTraceFailure(tag, 0, kParamErr, "hImage is NULL");
        return kParamErr;
    }
    if (in == nullptr) {
        LvTraceFailure(tag, 0, kParamErr, "gSrcGWorld is NULL");
        return kParamErr;
    }
    _P2IIMG src;
    if (out == nullptr || in->depth != 8 || LVIMG2P2IIMG(in, desc, &src) != 0 ||
        src.data == nullptr || static_cast<std::int64_t>(src.rowBytes) < src.width) {
        return kParamErr;
    }
    const int scale = form == Form::Same ? 1 : 2;
    Rect bounds;
    if (!lv::pageproc::pageBounds(static_cast<std::int64_t>(src.width) * scale,
                                  static_cast<std::int64_t>(src.height) * scale, &bounds)) {
        return kParamErr;
    }
    LVIMG* page = nullptr;
    const std::int32_t made = CreateNewLVIMGPtr(&page, &bounds, 1);
    if (made != 0) {
        return static_cast<std::int16_t>(made);
    }
    if (page->data == nullptr) {
        DisposeLVIMG(page);
        return kParamErr;
    }
    std::memset(page->data, 0, page->size);
    _P2IIMG dst;
    dst.data = page->data;
    dst.depth = 1;
    dst.width = page->width;
    dst.height = page->height;
    dst.rowBytes = page->rowBytes;
    dst.size = page->size;
    dst.xRes = src.xRes * scale;
    dst.yRes = src.yRes * scale;
    dst.endX = page->width - 1;
    dst.endY = page->height - 1;

    unsigned char s = 0;
    img_slice_make(&src, &s);
    const Levels l = levelsFor(std::clamp<int>(s, 180, 200), level);
    int done = 0;
    switch (form) {
        case Form::Same:
            done = img_errdifu(&src, &dst, l.a, l.b, l.m, l.d, l.e);
            break;
        case Form::Interpolated:
            done = img_errdifu3(&src, &dst, l.a, l.b, l.m, l.d, l.e);
            break;
        case Form::Blocks:
            done = img_errdifu2(&src, &dst, l.a, l.b, l.m, l.d, l.e);
            break;
    }
    if (done != 1) {
        DisposeLVIMG(page);
        return kGeneralFailure;
    }
    desc->dataSize = page->size;
    desc->depth = 1;
    if (form != Form::Same) {
        desc->width = static_cast<std::uint16_t>(page->width);
        desc->height = static_cast<std::uint16_t>(page->height);
        desc->hRes = dst.xRes;
        desc->vRes = dst.yRes;
    }
    *out = page;
    return 0;
}

}  // namespace

std::int16_t ErrorDifusion(const LVIMG* in, ImageDescription* desc, LVIMG** out, std::int32_t level,
                           std::int32_t*)
{
    return diffusePage("ErrorDifusion", Form::Same, in, desc, out, level);
}

std::int16_t ErrorDifusion3(const LVIMG* in, ImageDescription* desc, LVIMG** out,
                            std::int32_t level, std::int32_t*)
{
    constexpr const char* kTag = "ErrorDifusion3";
    LvTraceEnter(kTag);
    const std::int16_t err = diffusePage(kTag, Form::Interpolated, in, desc, out, level);
    LvTraceExit(kTag);
    return err;
}

std::int16_t ErrorDifusion2(const LVIMG* in, ImageDescription* desc, LVIMG** out,
                            std::int32_t level, std::int32_t*)
{
    return diffusePage("ErrorDifusion2", Form::Blocks, in, desc, out, level);
}

int img_errdifu(const _P2IIMG* in, _P2IIMG* out, int a, int b, int m, int d, int e)
{
    SameSizeCells cells(*out);
    return diffuseSameGrid(in, Levels{a, b, m, d, e}, cells);
}

int img_errdifu2(const _P2IIMG* in, _P2IIMG* out, int a, int b, int m, int d, int e)
{
    BlockCells cells(*out);
    return diffuseSameGrid(in, Levels{a, b, m, d, e}, cells);
}

int img_errdifu3(const _P2IIMG* in, _P2IIMG* out, int a, int b, int m, int d, int e)
{
    const Levels l{a, b, m, d, e};
    const int g = in->xRes <= 300 ? 1 : 2;
    const std::int64_t w2 = 2 * static_cast<std::int64_t>(in->width);
    const std::int64_t h2 = 2 * static_cast<std::int64_t>(in->height);
    ErrorRows rows;
    if (!rows.alloc(static_cast<std::size_t>(std::max<std::int64_t>(w2, 0)))) {
        return 0;
    }
    for (std::int64_t Y = 2 * g; Y < h2 - 2 * g; ++Y) {
        const std::int64_t y = Y / 2;
        const std::uint8_t* p = rowOf(*in, y);
        const std::uint8_t* q = rowOf(*in, y + 1);
        for (std::int64_t X = 2 * g; X < w2 - 2 * g; ++X) {
            const std::int64_t x = X / 2;
            int v = p[x];
            if ((X & 1) != 0 && (Y & 1) != 0) {
                v = (p[x] + p[x + 1] + q[x] + q[x + 1]) >> 2;
            } else if ((X & 1) != 0) {
                v = (p[x] + p[x + 1]) >> 1;
            } else if ((Y & 1) != 0) {
                v = (p[x] + q[x]) >> 1;
            }
            if (v > l.a) {
                continue;
            }
            bool edge = false;
            if (v < l.d) {
                paintBit(*out, X, Y, true);
            } else if (v < l.b) {
                int hi = 0;
                int lo = 0;
                ring8(*in, x, y, g, &hi, &lo);
                if (v - lo > l.e) {
                    paintBit(*out, X, Y, false);
                    edge = true;
                }
                if (hi - v > l.e) {
                    paintBit(*out, X, Y, true);
                    edge = true;
                }
            }
            if (!edge && v < l.a && (X & 1) == 0 && (Y & 1) == 0) {
                const auto k = static_cast<std::size_t>(g + (X - 2 * g) / 2);
                if (ditherCell(rows, k, v, l)) {
                    for (int dy = 0; dy < 2; ++dy) {
                        paintBit(*out, X, Y + dy, true);
                        paintBit(*out, X + 1, Y + dy, true);
                    }
                }
            }
        }
        if ((Y & 1) != 0) {
            rows.advance();
        }
    }
    return 1;
}

int ErrorDifusion_free(void*, void*, _P2IIMG* image, void*)
{
    if (image != nullptr) {
        std::free(image->data);
        image->data = nullptr;
    }
    return 1;
}
