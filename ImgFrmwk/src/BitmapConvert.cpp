// Copying, resizing, depth and colour conversions and block averaging of bitmaps.
//
// Notes
//   (1) Members that build a new image build it apart and take it over at the end, so a
//       source that is this very object stays readable throughout.
//   (2) An empty or wholly outside rectangle builds nothing: -1, the object left empty.
#include "BitmapInternal.h"

#include "lvimg/CABitmap.h"
#include "lvimg/abmp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

using lv::img::getPacked;
using lv::img::setPacked;

namespace {

// Builds derived bitmaps by walking the destination pixels and working out which source pixel, or
// block of pixels, feeds each one. A builder that takes a rectangle clips it to the source,
// allocates a local bitmap, fills it row by row and hands it to takeOver as its last step. Where a
// member comes with and without a rectangle, the short form passes the whole source to the long
// one. Two groups differ: paste, abmp_swap and the mosaic pair write into existing pixels, while
// rgb2ycc, c2sh and their inverses convert plain numbers without touching a bitmap.
ARECT2 whole(const CABitmap& b) { return ARECT2{0, 0, b.m_width - 1, b.m_height - 1}; }

}  // namespace

// ---- copy and paste ------------------------------------------------------------------------

int CABitmap::copy(const CABitmap& src, const ARECT2& rect)
{
    // clipped() narrows its argument in place, hence the local copy. Both corners are inclusive,
    // so each size is the difference plus one.
    ARECT2 r = rect;
    CABitmap out;
    if (!src.clipped(r) || out.alloc(r.x2 - r.x1 + 1, r.y2 - r.y1 + 1, src.m_depth, 0) != 0) {
        Free();
        return -1;
    }
    const int w = out.m_width;
    for (int y = 0; y < out.m_height; ++y) {
        const unsigned char* s = src.row(r.y1 + y);
        unsigned char* d = out.row(y);
        if (src.m_depth == 1) {
            const int nb = (w + 7) / 8;
            // Each output byte takes eight source pixels starting at r.x1 + 8j, whatever their
            // alignment. With r.x1 = 3, load8 joins the low five bits of source byte 0 to the top
            // three of byte 1.
            for (int j = 0; j < nb; ++j) {
                d[j] = lv::img::load8(s, std::int64_t{r.x1} + 8 * j, src.m_bpl);
            }
            // The last byte may have picked up source pixels right of the rectangle. For w = 10
            // the mask is rightMask(9) = 0xC0, which keeps two pixels and leaves the padding bits
            // zero.
            d[nb - 1] &= lv::img::rightMask(w - 1);
        } else {
            for (int x = 0; x < w; ++x) {
                setPacked(d, x, src.m_depth, getPacked(s, r.x1 + x, src.m_depth));
            }
        }
    }
    takeOver(out);
    return 0;
}

int CABitmap::copy2(const CABitmap& src, const ARECT2& rect) { return copy(src, rect); }

void CABitmap::paste(int x, int y, const CABitmap& src, const ARECT2& rect) const
{
    // The rectangle is clipped to the source first, and (x, y) is where the clipped corner lands.
    // A rectangle starting at column -5 therefore puts source column 0 at x, not at x + 5.
    ARECT2 r = rect;
    if (!src.clipped(r) || empty()) {
        return;
    }
    for (int sy = r.y1; sy <= r.y2; ++sy) {
        // The sum is taken in 64 bits so that a large y cannot overflow before the range test.
        const std::int64_t dy = std::int64_t{y} + (sy - r.y1);
        if (dy < 0 || dy >= m_height) {
            continue;
        }
        const unsigned char* s = src.row(sy);
        unsigned char* d = row(static_cast<int>(dy));
        // clipped to this bitmap: only pixels that land inside it are written
        const int from = static_cast<int>(std::max<std::int64_t>(r.x1, std::int64_t{r.x1} - x));
        // Last source column whose target is still inside. With x = 90, r.x1 = 10 and m_width =
        // 100 it is 100 - 1 - 90 + 10 = 19, which lands on column 99. At the other end x = -4
        // makes from 14, which lands on column 0.
        const int to =
            static_cast<int>(std::min<std::int64_t>(r.x2, std::int64_t{m_width} - 1 - x + r.x1));
        for (int sx = from; sx <= to; ++sx) {
            const int dx = x + (sx - r.x1);
            if (m_depth == 1) {
                // On a 1-bit target only set source bits are drawn; clear ones leave the target
                // pixel as it was, so the paste is an overlay. Other depths overwrite every pixel
                // in range.
                if (lv::img::bitAt(s, sx)) {
                    d[dx >> 3] |= m_on_mask[dx & 7];
                }
            } else {
                setPacked(d, dx, m_depth, getPacked(s, sx, src.m_depth));
            }
        }
    }
}

void CABitmap::paste(int x, int y, const CABitmap& src) const { paste(x, y, src, whole(src)); }

int abmp_swap(const CABitmap& a, const ARECT2& ra, const CABitmap& b, const ARECT2& rb)
{
    ARECT2 r1 = ra;
    ARECT2 r2 = rb;
    const bool in1 = a.clipped(r1);
    const bool in2 = b.clipped(r2);
    // Depth is compared before emptiness, so two empty rectangles in bitmaps of different depth
    // still give -1.
    if (a.m_depth != b.m_depth) {
        return -1;
    }
    if (!in1 || !in2) {
        return in1 == in2 ? 0 : -1;  // nothing to exchange, or one side has pixels, one none
    }
    // Sizes are compared after clipping. If three columns of a 10-wide rectangle hang off one
    // image, it no longer matches a full 10-wide partner and nothing is exchanged.
    if (r1.x2 - r1.x1 != r2.x2 - r2.x1 || r1.y2 - r1.y1 != r2.y2 - r2.y1) {
        return -1;
    }
    const int depth = a.m_depth;
    for (int k = 0; k <= r1.y2 - r1.y1; ++k) {
        unsigned char* p = a.row(r1.y1 + k);
        unsigned char* q = b.row(r2.y1 + k);
        for (int j = 0; j <= r1.x2 - r1.x1; ++j) {
            // Saved first, because the next line overwrites the pixel. At depth 1 the packed value
            // is the bit in place, such as 0x80 for column 0, and setPacked tests only for
            // non-zero, so columns at different bit positions exchange correctly.
            const unsigned long va = getPacked(p, r1.x1 + j, depth);
            setPacked(p, r1.x1 + j, depth, getPacked(q, r2.x1 + j, depth));
            setPacked(q, r2.x1 + j, depth, va);
        }
    }
    return 0;
}

// ---- size changes --------------------------------------------------------------------------

int CABitmap::ookisa(int& width, int& height) const
{
    // A zero side means "work it out from the other one, keeping this bitmap's proportions"; two
    // non-zero sides pass unchanged, and two zeros are refused.
    if (width == 0 && height == 0) {
        return -1;
    }
    if (width == 0) {
        if (m_height <= 0) {
            return -1;
        }
        // Multiplied in 64 bits and truncated: height 100 on a 640 x 480 bitmap gives width 133. A
        // very narrow bitmap can come out as 0 (height 2 on 10 x 100), so the callers here test
        // for a positive size afterwards.
        width = static_cast<int>(std::int64_t{height} * m_width / m_height);
    } else if (height == 0) {
        if (m_width <= 0) {
            return -1;
        }
        height = static_cast<int>(std::int64_t{width} * m_height / m_width);
    }
    return 0;
}

int CABitmap::resize(int width, int height, const CABitmap& src, const ARECT2& rect)
{
    ARECT2 r = rect;
    CABitmap out;
    // ookisa() has to run first, since alloc uses the sides it fills in. The proportions come from
    // the whole source even when only a rectangle of it is resized.
    if (src.ookisa(width, height) != 0 || !src.clipped(r) ||
        out.alloc(width, height, src.m_depth, 0) != 0 || width <= 0 || height <= 0) {
        Free();
        return -1;
    }
    const std::int64_t rw = r.x2 - r.x1 + 1;
    const std::int64_t rh = r.y2 - r.y1 + 1;
    // Source columns are worked out once and reused for each row. Nearest lower sampling, no
    // averaging: r.x1 = 10, rw = 4 and width = 8 give 10, 10, 11, 11, 12, 12, 13, 13. Since x is
    // at most width - 1, the result never passes r.x2.
    std::vector<int> sxOf(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        sxOf[static_cast<std::size_t>(x)] = static_cast<int>(r.x1 + x * rw / width);
    }
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = src.row(static_cast<int>(r.y1 + y * rh / height));
        unsigned char* d = out.row(y);
        for (int x = 0; x < width; ++x) {
            setPacked(d, x, src.m_depth,
                      getPacked(s, sxOf[static_cast<std::size_t>(x)], src.m_depth));
        }
    }
    takeOver(out);
    return 0;
}

int CABitmap::resize(int width, int height, const CABitmap& src)
{
    return resize(width, height, src, whole(src));
}

int CABitmap::n_small(const CABitmap& src, int factor, int mode)
{
    ABITMAP in;
    src.getABITMAP(in);
    ABITMAP res;
    // The reduction runs in abmp_n_small on plain records; its handle and the record it filled go
    // to adopt(), whose result is the return value.
    ABMPHANDLE h = abmp_n_small(&res, &in, factor, mode);
    return adopt(h, res);
}

int CABitmap::bin2gray(const CABitmap& src, int width, int height, int /*unused*/)
{
    CABitmap out;
    if (src.m_depth != 1 || src.empty() || src.ookisa(width, height) != 0 || width <= 0 ||
        height <= 0 || out.alloc(width, height, 8, 0) != 0) {
        Free();
        return -1;
    }
    const std::int64_t sw = src.m_width;
    const std::int64_t sh = src.m_height;
    // Block sides round up so that no source pixel is missed; neighbouring blocks may overlap
    // instead. With sw = 10 and width = 4, bw is 3 and the blocks start at 0, 2, 5 and 7, the last
    // one ending on column 9.
    const std::int64_t bw = (sw + width - 1) / width;
    const std::int64_t bh = (sh + height - 1) / height;
    const std::int64_t area = bw * bh;
    for (int y = 0; y < height; ++y) {
        const std::int64_t y0 = y * sh / height;
        for (int x = 0; x < width; ++x) {
            const std::int64_t x0 = x * sw / width;
            const ARECT2 block{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                               static_cast<std::int32_t>(std::min(x0 + bw, sw) - 1),
                               static_cast<std::int32_t>(std::min(y0 + bh, sh) - 1)};
            const long b = src.CountBit(block);
            // The gray level falls with the share of black: 4 black pixels in a 3 x 3 block give
            // 255 - 1020 / 9 = 142. A fully black block gives 0, a white one 255.
            out.row(y)[x] = static_cast<unsigned char>(255 - 255 * b / area);
        }
    }
    takeOver(out);
    return 0;
}

// ---- block averaging -----------------------------------------------------------------------

unsigned long CABitmap::average_color(const CARect2& rect) const
{
    ARECT2 r = rect;
    // The 0 returned here is also the mean of a black area, so the result does not tell the two
    // apart.
    if (m_depth != 24 || !clipped(r)) {
        return 0;
    }
    std::uint64_t sum[3] = {};
    for (int y = r.y1; y <= r.y2; ++y) {
        const unsigned char* p = row(y) + 3 * static_cast<std::ptrdiff_t>(r.x1);
        for (int x = r.x1; x <= r.x2; ++x, p += 3) {
            sum[0] += p[0];  // blue
            sum[1] += p[1];
            sum[2] += p[2];  // red
        }
    }
    const std::uint64_t n =
        static_cast<std::uint64_t>(r.x2 - r.x1 + 1) * static_cast<std::uint64_t>(r.y2 - r.y1 + 1);
    // Blue goes into bits 16 to 23 because setPacked writes those bits to byte 0, where blue was
    // read. Means of blue 10, green 20 and red 30 give 0x0A141E. Each mean is truncated.
    return static_cast<unsigned long>((sum[2] / n) | ((sum[1] / n) << 8) | ((sum[0] / n) << 16));
}

int CABitmap::mosaic(int cellWidth, int cellHeight) const
{
    if (m_depth != 24 || cellWidth < 1 || cellHeight < 1) {
        return -1;
    }
    // The counters are 64-bit so that adding a huge cell size cannot overflow. Cells start at the
    // origin and the last ones are cut at the edge: width 10 with cells of 4 gives 0-3, 4-7 and
    // 8-9.
    for (std::int64_t y = 0; y < m_height; y += cellHeight) {
        for (std::int64_t x = 0; x < m_width; x += cellWidth) {
            const CARect2 cell(
                static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                static_cast<std::int32_t>(std::min<std::int64_t>(x + cellWidth, m_width) - 1),
                static_cast<std::int32_t>(std::min<std::int64_t>(y + cellHeight, m_height) - 1));
            FillRect(cell, average_color(cell));  // the mean is already a packed 24-bit value
        }
    }
    return 0;
}

int CABitmap::mosaic2(int columns, int rows) const
{
    if (m_depth != 24 || columns < 1 || rows < 1) {
        return -1;
    }
    for (std::int64_t j = 0; j < rows; ++j) {
        // Here the caller fixes the number of cells, not their size. Each cell ends one pixel
        // before the next begins, so they cover the image without gap or overlap: 10 pixels in 3
        // cells give 0-2, 3-5 and 6-9.
        const std::int64_t y1 = j * m_height / rows;
        const std::int64_t y2 = (j + 1) * m_height / rows - 1;
        for (std::int64_t i = 0; i < columns; ++i) {
            const std::int64_t x1 = i * m_width / columns;
            const std::int64_t x2 = (i + 1) * m_width / columns - 1;
            if (x2 < x1 || y2 < y1) {
                continue;  // more cells than pixels: this one is empty
            }
            const CARect2 cell(static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                               static_cast<std::int32_t>(x2), static_cast<std::int32_t>(y2));
            FillRect(cell, average_color(cell));  // the mean is already a packed 24-bit value
        }
    }
    return 0;
}

// ---- depth and colour conversions ----------------------------------------------------------

int CABitmap::depth_8to1(const CABitmap& src, const ARECT2& rect, int threshold)
{
    ARECT2 r = rect;
    CABitmap out;
    // read as one byte a pixel: shallower rows are too short for that
    if (src.m_depth < 8 || !src.clipped(r) ||
        out.alloc(r.x2 - r.x1 + 1, r.y2 - r.y1 + 1, 1, 0) != 0) {
        Free();
        return -1;
    }
    for (int y = 0; y < out.m_height; ++y) {
        const unsigned char* s = src.row(r.y1 + y) + r.x1;
        unsigned char* d = out.row(y);
        for (int x = 0; x < out.m_width; ++x) {
            // Strictly darker than the threshold becomes black: at 128, a 127 sets the bit and a
            // 128 does not. A threshold of 0 sets nothing, and 256 sets everything.
            if (s[x] < threshold) {
                d[x >> 3] |= m_on_mask[x & 7];
            }
        }
    }
    takeOver(out);
    return 0;
}

int CABitmap::depth_8to1(const CABitmap& src, int threshold)
{
    return depth_8to1(src, whole(src), threshold);
}

namespace {

// Common part of depth_1to8 and depth_1to4: paints value where the source bit is set and leaves
// the other pixels as alloc made them. On failure it only reports -1; emptying the object is left
// to the calling member.
int expandBits(CABitmap& out, const CABitmap& src, const ARECT2& rect, int depth,
               unsigned long value)
{
    ARECT2 r = rect;
    if (!src.clipped(r) || out.alloc(r.x2 - r.x1 + 1, r.y2 - r.y1 + 1, depth, 0) != 0) {
        return -1;
    }
    for (int y = 0; y < out.m_height; ++y) {
        const unsigned char* s = src.row(r.y1 + y);
        unsigned char* d = out.row(y);
        for (int x = 0; x < out.m_width; ++x) {
            if (lv::img::bitAt(s, r.x1 + x)) {
                setPacked(d, x, depth, value);
            }
        }
    }
    return 0;
}

}  // namespace

int CABitmap::depth_1to8(const CABitmap& src, const ARECT2& r, unsigned char value)
{
    CABitmap out;
    if (expandBits(out, src, r, 8, value) != 0) {
        Free();
        return -1;
    }
    takeOver(out);
    return 0;
}

int CABitmap::depth_1to8(const CABitmap& src, unsigned char value)
{
    return depth_1to8(src, whole(src), value);
}

int CABitmap::depth_1to4(const CABitmap& src, const ARECT2& r, unsigned char value)
{
    CABitmap out;
    if (expandBits(out, src, r, 4, value & 0x0F) != 0) {
        Free();
        return -1;
    }
    takeOver(out);
    return 0;
}

int CABitmap::depth_1to4(const CABitmap& src, unsigned char value)
{
    return depth_1to4(src, whole(src), value);
}

namespace {

// Channel weights scaled by 256, so that a gray value needs three lookups, two additions and a
// shift. Each entry is rounded down: white sums to 19518 + 38319 + 7441 = 65278, which shifts to
// 254, not 255.
struct GrayTables
{
    std::array<int, 256> tr{};
    std::array<int, 256> tg{};
    std::array<int, 256> tb{};
    GrayTables()
    {
        for (int i = 0; i < 256; ++i) {
            tr[static_cast<std::size_t>(i)] = static_cast<int>(std::floor(i * 0.299 * 256));
            tg[static_cast<std::size_t>(i)] = static_cast<int>(std::floor(i * 0.587 * 256));
            tb[static_cast<std::size_t>(i)] = static_cast<int>(std::floor(i * 0.114 * 256));
        }
    }
};

const GrayTables& grayTables()
{
    // Built on the first call and shared afterwards; C++ guarantees that this initialisation runs
    // once, even with several threads.
    static const GrayTables tables;
    return tables;
}

}  // namespace

int CABitmap::full2gray(const CABitmap& src, const ARECT2& rect)
{
    // Another depth empties the object yet returns 0, so a 0 alone does not tell the caller that a
    // gray image exists.
    if (src.m_depth != 24) {
        Free();
        return 0;
    }
    ARECT2 r = rect;
    CABitmap out;
    if (!src.clipped(r) || out.alloc(r.x2 - r.x1 + 1, r.y2 - r.y1 + 1, 8, 0) != 0) {
        Free();
        return -1;
    }
    const GrayTables& t = grayTables();
    for (int y = 0; y < out.m_height; ++y) {
        const unsigned char* s = src.row(r.y1 + y) + 3 * static_cast<std::ptrdiff_t>(r.x1);
        unsigned char* d = out.row(y);
        for (int x = 0; x < out.m_width; ++x, s += 3) {
            // Pixels are stored blue, green, red, so s[2] is red. Red 200, green 100, blue 50 give
            // (15308 + 15027 + 1459) >> 8 = 124.
            d[x] = static_cast<unsigned char>((t.tr[s[2]] + t.tg[s[1]] + t.tb[s[0]]) >> 8);
        }
    }
    takeOver(out);
    return 0;
}

int CABitmap::full2gray(const CABitmap& src) { return full2gray(src, whole(src)); }

void CABitmap::rgb2ycc(int red, int green, int blue, int& y, int& c1, int& c2)
{
    // c1 is red minus y and c2 is blue minus y, each truncated on its own. Red 200, green 100,
    // blue 50 give y = 124, c1 = 75, c2 = -74.
    y = static_cast<int>(0.3 * red + 0.59 * green + 0.11 * blue);
    c1 = static_cast<int>(0.7 * red - 0.59 * green - 0.11 * blue);
    c2 = static_cast<int>(-0.3 * red - 0.59 * green + 0.89 * blue);
}

void CABitmap::ycc2rgb(int y, int c1, int c2, int& red, int& green, int& blue)
{
    auto clamp255 = [](long v) { return static_cast<int>(std::clamp(v, 0L, 255L)); };
    red = clamp255(long{y} + c1);
    // Green is recovered from the y equation; the factors are 0.3 / 0.59 and 0.11 / 0.59, so they
    // must change together with the weights in rgb2ycc. The sample above returns as 199, 99, 50
    // because of the truncations.
    green = clamp255(static_cast<long>(y - 0.5084745762711864 * c1 - 0.1864406779661017 * c2));
    blue = clamp255(long{y} + c2);
}

void CABitmap::c2sh(int c1, int c2, int& s, int& h)
{
    // Polar form of the colour differences: s is the length, h the angle in whole degrees from the
    // c2 axis. The products are taken in double, where large inputs cannot overflow an int.
    s = static_cast<int>(std::sqrt(double(c1) * c1 + double(c2) * c2));
    if (s < 1) {
        h = 0;
        return;
    }
    double deg = std::atan2(double(c1), double(c2)) * 180.0 / std::numbers::pi;
    // atan2 returns -180 to 180; the shift brings h into 0 to 359. c1 = 3, c2 = 4 gives s = 5, h =
    // 36, and c1 = -3 gives h = 323.
    if (deg < 0) {
        deg += 360.0;
    }
    h = static_cast<int>(deg);
}

void CABitmap::sh2c(int s, int h, int& c1, int& c2)
{
    // Sine belongs to c1 and cosine to c2, matching the argument order of atan2 in c2sh.
    // Truncation makes the round trip lossy: s = 5, h = 36 gives 2 and 4, not 3 and 4.
    const double rad = h * std::numbers::pi / 180.0;
    c1 = static_cast<int>(s * std::sin(rad));
    c2 = static_cast<int>(s * std::cos(rad));
}

long CABitmap::countColor() const
{
    if (m_depth != 24 || empty()) {
        return 0;
    }
    std::vector<unsigned char> seen;
    try {
        seen.assign(std::size_t{1} << 21, 0);  // one bit per 24-bit value
    } catch (const std::bad_alloc&) {
        // Running out of memory reports 0, the same as an empty bitmap or one that is not 24-bit.
        return 0;
    }
    long count = 0;
    for (int y = 0; y < m_height; ++y) {
        const unsigned char* p = row(y);
        for (int x = 0; x < m_width; ++x, p += 3) {
            const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            // The upper 21 bits choose the byte and the lower three the bit: value 10 is bit 2 of
            // byte 1. A colour is counted only when its bit is first set.
            unsigned char& b = seen[v >> 3];
            const auto bit = static_cast<unsigned char>(1u << (v & 7));
            if ((b & bit) == 0) {
                b |= bit;
                ++count;
            }
        }
    }
    return count;
}
