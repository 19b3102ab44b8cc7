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
#include "lvpageproc/ErrorDiffusion.h"

#include "PageCommon.h"

#include "lvcore/TraceLog.h"
#include "lvimg/BlankJudge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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

// The error rows: current and next, one slot per cell column.
class ErrorRows
{
public:
    bool alloc(std::size_t width)
    {
        try {
            m_cur.assign(width + 2, 0);
            m_next.assign(width + 2, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    std::int32_t* cur() { return m_cur.data(); }
    std::int32_t* next() { return m_next.data(); }
    void advance()
    {
        m_cur.swap(m_next);
        std::fill(m_next.begin(), m_next.end(), 0);
    }

private:
    std::vector<std::int32_t> m_cur;
    std::vector<std::int32_t> m_next;
};

// One dithering step of a cell at slot k; true when the cell becomes black.
bool ditherCell(ErrorRows& rows, std::size_t k, int v, const Levels& l)
{
    const int vv = v + (rows.cur()[k] >> 4);
    int q = 0;
    bool black = false;
    if (vv < l.m) {
        black = true;
        q = vv > l.d ? vv - l.d : 0;
    } else if (vv < l.a) {
        q = (vv - l.a) >> 1;
    }
    rows.cur()[k + 1] += 7 * q;
    rows.next()[k - 1] += 3 * q;
    rows.next()[k] += 5 * q;
    rows.next()[k + 1] += q;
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

// The same-size decisions; paint(x, y, black) writes one decided input pixel.
template <class Paint>
int diffuseSameGrid(const _P2IIMG* in, const Levels& l, Paint&& paint)
{
    const int g = in->xRes <= 300 ? 2 : 4;
    const std::int64_t w = in->width;
    const std::int64_t h = in->height;
    ErrorRows rows;
    if (!rows.alloc(static_cast<std::size_t>(std::max<std::int64_t>(w, 0)))) {
        return 0;
    }
    const auto pixel = [&](std::int64_t x, std::int64_t y) { return rowOf(*in, y)[x]; };
    const auto markCell = [&](std::int64_t cx, std::int64_t cy) {
        for (std::int64_t yy = cy; yy < cy + 2; ++yy) {
            for (std::int64_t xx = cx; xx < cx + 2; ++xx) {
                if (pixel(xx, yy) < l.b) {
                    paint(xx, yy, true);
                }
            }
        }
    };
    const auto fillCell = [&](std::int64_t cx, std::int64_t cy, bool black) {
        for (std::int64_t yy = cy; yy < cy + 2; ++yy) {
            for (std::int64_t xx = cx; xx < cx + 2; ++xx) {
                paint(xx, yy, black);
            }
        }
    };
    for (std::int64_t y = g; y < h - g; ++y) {
        const std::int64_t cy = y & ~std::int64_t{1};
        for (std::int64_t x = g; x < w - g; ++x) {
            const int v = pixel(x, y);
            if (v > l.a) {
                continue;
            }
            const std::int64_t cx = x & ~std::int64_t{1};
            bool edge = false;
            if (v < l.d) {
                markCell(cx, cy);
            } else if (v < l.b) {
                int hi = 0;
                int lo = 0;
                ring8(*in, x, y, g, &hi, &lo);
                if (v - lo > l.e) {
                    fillCell(cx, cy, false);
                    edge = true;
                }
                if (hi - v > l.e) {
                    markCell(cx, cy);
                    edge = true;
                }
            }
            if (!edge && v < l.a && (x & 1) == 0 && (y & 1) == 0) {
                const auto k = static_cast<std::size_t>(g + (x - g) / 2);
                if (ditherCell(rows, k, v, l)) {
                    fillCell(cx, cy, true);
                }
            }
        }
        if ((y & 1) == 0) {
            rows.advance();
        }
    }
    return 1;
}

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
    return diffuseSameGrid(
        in, Levels{a, b, m, d, e},
        [out](std::int64_t x, std::int64_t y, bool black) { paintBit(*out, x, y, black); });
}

int img_errdifu2(const _P2IIMG* in, _P2IIMG* out, int a, int b, int m, int d, int e)
{
    return diffuseSameGrid(in, Levels{a, b, m, d, e},
                           [out](std::int64_t x, std::int64_t y, bool black) {
                               for (int dy = 0; dy < 2; ++dy) {
                                   paintBit(*out, 2 * x, 2 * y + dy, black);
                                   paintBit(*out, 2 * x + 1, 2 * y + dy, black);
                               }
                           });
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
