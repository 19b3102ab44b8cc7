// Gray scaling and gray-to-mono binarisation.
//
// Method
//   Global step: Otsu between the occupied levels of a sample of one pixel per g x g block
//   (g odd, about 1/200 inch), offset by the level and clamped to 55..225. Adaptive pass: the
//   black objects of the global result are labelled; lines and rules (aspect above 15) keep
//   the global result; the rest, longest first, are re-binarised by size class: dark areas
//   (over an inch) lose their pixels brighter than a threshold of their own black pixels;
//   characters get a local Otsu threshold; middle-sized objects a per-pixel window threshold
//   (adaptive modes other than 0); the smallest marks the midpoint of their range. Boxes inside
//   a character or middle-sized box already treated are skipped.
//
// Notes
//   (1) Every size product is taken in 64 bits; an output whose size does not fit the record's
//       32-bit size field is refused.
//   (2) A resolution below 25 dpi makes the 1/25-inch unit 0; the size classes then collapse
//       to the smallest ones, and nothing divides by it.
#include "lvimg/Gray2Mono.h"

#include "ThresholdRow.h"

#include "lvimg/CABitmap.h"
#include "lvimg/lbl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

inline bool getBit(const unsigned char* row, int x)
{
    return (row[x >> 3] & (0x80u >> (x & 7))) != 0;
}

// Every area pixel at or below t (55..225) black (the output is clear before).
void applyThreshold(const GR2MO_IMG& a, const GR2MO_BITS& out, int t)
{
    for (int y = 0; y < a.height; ++y) {
        const unsigned char* src = a.data + static_cast<std::ptrdiff_t>(y) * a.bpl;
        unsigned char* dst = out.data + static_cast<std::ptrdiff_t>(y) * out.bpl;
        if (a.width > 0) lv::img::thresholdSpan(src, dst, 0, a.width - 1, t);
    }
}

// Gray values of the box pixels that are black in the reference image.
struct BlackGray
{
    std::int64_t hist[256] = {};
    std::int64_t count = 0;
    int hi = 0;
    int lo = 255;
    float mean = 0.0f;
};

void get_monokuroiti_gaso_gray(const GR2MO_WORK& w, const GR2MO_BOX& b, BlackGray& g)
{
    std::int64_t sum = 0;
    for (int y = b.y1; y <= b.y2; ++y) {
        const unsigned char* src = w.area.data + static_cast<std::ptrdiff_t>(y) * w.area.bpl;
        const unsigned char* ref =
            w.reference.data() + static_cast<std::ptrdiff_t>(y) * w.output.bpl;
        for (int x = b.x1; x <= b.x2; ++x) {
            if (!getBit(ref, x)) continue;
            const int v = src[x];
            ++g.hist[v];
            ++g.count;
            sum += v;
            g.hi = std::max(g.hi, v);
            g.lo = std::min(g.lo, v);
        }
    }
    if (g.count > 0) g.mean = static_cast<float>(sum) / static_cast<float>(g.count);
}

// Turns white every black output pixel of the box whose gray value exceeds t.
void img_gray2mono_kuroiti_th(const GR2MO_WORK& w, const GR2MO_BOX& b, int t)
{
    for (int y = b.y1; y <= b.y2; ++y) {
        const unsigned char* src = w.area.data + static_cast<std::ptrdiff_t>(y) * w.area.bpl;
        unsigned char* dst = w.output.data + static_cast<std::ptrdiff_t>(y) * w.output.bpl;
        for (int x = b.x1; x <= b.x2; ++x) {
            if (src[x] > t) dst[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
        }
    }
}

// Dark area (class 0): 1 when the box was handled or skipped, nothing else to do.
void darkArea(const GR2MO_WORK& w, const GR2MO_BOX& b)
{
    BlackGray g;
    get_monokuroiti_gaso_gray(w, b, g);
    const std::int64_t rw = b.x2 - b.x1 + 1;
    const std::int64_t rh = b.y2 - b.y1 + 1;
    const std::int64_t density = (g.count * 100 / rw) / rh;
    if (density <= w.densityLow) return;
    const bool dense = density > w.densityHigh;
    if (g.hi - g.lo < 40) return;
    int t = getThreshold_OFJ(g.hist, 256, g.count, g.hi, g.lo, g.mean);
    if (dense)
        t += 8;
    else
        t += static_cast<int>((g.hi - t) * 0.54);
    t += w.areaOffset;
    t = std::clamp(t, 1, 255);
    img_gray2mono_kuroiti_th(w, b, t);
}

// The boxes already treated, filed under every cell of a coarse grid that they overlap: a box
// inside one of them has its top-left corner in a cell that one covers, so only the boxes
// filed under that cell need a look. Each cell's boxes are a chain through one array, so a
// page's thousands of boxes cost a few allocations, not one or more per cell.
class DoneBoxes
{
public:
    DoneBoxes(int width, int height, std::size_t expected)
        : m_cols(std::max(1, (width + kCell - 1) / kCell)),
          m_rows(std::max(1, (height + kCell - 1) / kCell)),
          m_first(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows), kNone)
    {
        m_boxes.reserve(expected);
        m_filed.reserve(2 * expected);
    }

    bool holds(const GR2MO_BOX& b) const
    {
        for (std::uint32_t at = m_first[index(column(b.x1), row(b.y1))]; at != kNone;
             at = m_filed[at].next) {
            const GR2MO_BOX& d = m_boxes[m_filed[at].box];
            if (b.x1 >= d.x1 && b.y1 >= d.y1 && b.x2 <= d.x2 && b.y2 <= d.y2) return true;
        }
        return false;
    }

    void add(const GR2MO_BOX& b)
    {
        const auto i = static_cast<std::uint32_t>(m_boxes.size());
        m_boxes.push_back(b);
        for (int r = row(b.y1); r <= row(b.y2); ++r) {
            for (int c = column(b.x1); c <= column(b.x2); ++c) {
                std::uint32_t& first = m_first[index(c, r)];
                m_filed.push_back(Filed{i, first});
                first = static_cast<std::uint32_t>(m_filed.size() - 1);
            }
        }
    }

private:
    static constexpr int kCell = 32;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // one box filed under one cell, and the cell's box filed before it
    struct Filed
    {
        std::uint32_t box;
        std::uint32_t next;
    };

    int column(int x) const { return std::clamp(x / kCell, 0, m_cols - 1); }
    int row(int y) const { return std::clamp(y / kCell, 0, m_rows - 1); }
    std::size_t index(int c, int r) const
    {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(m_cols) +
               static_cast<std::size_t>(c);
    }

    int m_cols;
    int m_rows;
    std::vector<std::uint32_t> m_first;
    std::vector<Filed> m_filed;
    std::vector<GR2MO_BOX> m_boxes;
};

// Adaptive pass over the labelled global result; 0 or -1.
int adaptivePass(GR2MO_WORK& w, bool modeZero)
{
    const int W = w.area.width;
    const int H = w.area.height;
    // the output still holds the global result here
    CABitmap ref;
    ref.set(W, H, 1, w.output.bpl, w.output.data);
    CLbl_data lbl;
    if (lbl_main2(ref, lbl) != 0) return -1;

    const int u = w.u;
    const int p = static_cast<int>(0.8f * static_cast<float>(u) + 1.0f);
    std::vector<GR2MO_OBJECT> list;
    list.reserve(static_cast<std::size_t>(lbl.count));
    for (int i = 1; i <= lbl.count; ++i) {
        const KRECT& k = lbl.rects[i];
        GR2MO_OBJECT o;
        o.x1 = k.x1;
        o.y1 = k.y1;
        o.x2 = k.x2;
        o.y2 = k.y2;
        const int bw = k.x2 - k.x1 + 1;
        const int bh = k.y2 - k.y1 + 1;
        o.longSide = std::max(bw, bh);
        o.shortSide = static_cast<std::int16_t>(std::min(bw, bh));
        o.candidate = o.longSide > p ? 1 : 0;
        if (o.candidate != 0) list.push_back(o);
    }
    lbl.Free();
    std::stable_sort(list.begin(), list.end(), [](const GR2MO_OBJECT& a, const GR2MO_OBJECT& b) {
        return bodycomp_rect(&a, &b) < 0;
    });

    const int a25 = 25 * u;
    const int a8 = 8 * u;
    const int a4 = 4 * u;
    const int a1 = std::max(u, p);
    // a dark area reads the global result of its box, which the boxes before it may have
    // changed: the result is kept aside only when the page has dark areas
    if (std::any_of(list.begin(), list.end(),
                    [&](const GR2MO_OBJECT& o) { return o.longSide > a25 && o.shortSide >= a8; })) {
        w.reference.assign(w.output.data, w.output.data + w.output.size);
    }
    DoneBoxes done(W, H, list.size());
    for (const GR2MO_OBJECT& o : list) {
        const int s = o.shortSide;
        if (o.longSide * 100 / s > 1500) continue;
        const GR2MO_BOX box{o.x1, o.y1, o.x2, o.y2};
        if (done.holds(box)) continue;
        int cls = 3;
        if (o.longSide > a25)
            cls = 0;
        else if (o.longSide > a4)
            cls = 1;
        else if (o.longSide > a1)
            cls = modeZero ? 1 : 2;
        if (cls == 0 && s < a8) cls = 1;
        switch (cls) {
            case 0:
                darkArea(w, box);
                break;
            case 1: {
                GR2MO_BOX g = box;
                if (g.x1 > 0) --g.x1;
                if (g.y1 > 0) --g.y1;
                if (g.x2 < W - 1) ++g.x2;
                if (g.y2 < H - 1) ++g.y2;
                img_gray2mono_onechar_ootu(w.area, w.global, w.output, g, nullptr, w);
                done.add(box);
                break;
            }
            case 2:
                img_gray2mono_onepixel_nb(w.area, w.global, w.output, box, 0, w);
                done.add(box);
                break;
            default:
                img_gray2mono_onechar_maxmin(w.area, w.global, w.output, box, nullptr, w);
                break;
        }
    }
    return 0;
}

int levelOf(float level)
{
    if (std::isnan(level)) return 0;
    return static_cast<int>(std::clamp(level, -5.0f, 5.0f));
}

}  // namespace

int bodycomp_rect(const GR2MO_OBJECT* a, const GR2MO_OBJECT* b)
{
    return b->longSide - a->longSide;
}

void img_gray2mono_imgall_ootu(GR2MO_WORK* w)
{
    const GR2MO_IMG& a = w->area;
    int g = w->u / 8 + 1;
    if (g % 2 == 0) ++g;
    std::int64_t hist[256] = {};
    {
        // four counts side by side, so that a run of one level does not wait on one counter;
        // the 16 samples of 16 g pixels of one level (blank paper) are counted at once
        std::int64_t part[4][256] = {};
        for (int y = 0; y < a.height; y += g) {
            const unsigned char* src = a.data + static_cast<std::ptrdiff_t>(y) * a.bpl;
            int x = 0;
            for (; x + 16 * g <= a.width; x += 16 * g) {
                if (lv::img::allOneLevel(src + x, g, src[x])) {
                    part[0][src[x]] += 16;
                    continue;
                }
                for (int i = x; i < x + 16 * g; i += 4 * g) {
                    ++part[0][src[i]];
                    ++part[1][src[i + g]];
                    ++part[2][src[i + 2 * g]];
                    ++part[3][src[i + 3 * g]];
                }
            }
            for (; x + 3 * g < a.width; x += 4 * g) {
                ++part[0][src[x]];
                ++part[1][src[x + g]];
                ++part[2][src[x + 2 * g]];
                ++part[3][src[x + 3 * g]];
            }
            for (; x < a.width; x += g) ++part[0][src[x]];
        }
        for (int v = 0; v < 256; ++v) hist[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    }
    const std::int64_t n =
        static_cast<std::int64_t>((a.height - 1) / g + 1) * ((a.width - 1) / g + 1);
    int lo = 0;
    while (lo < 255 && hist[lo] == 0) ++lo;
    int hi = 255;
    while (hi > 0 && hist[hi] == 0) --hi;
    std::int64_t sum = 0;
    for (int v = 0; v < 256; ++v) sum += static_cast<std::int64_t>(v) * hist[v];
    const float mean = static_cast<float>(sum) / static_cast<float>(n);
    const int t0 = getThreshold_OFJ(hist, 256, n, hi, lo, mean);
    const int t = std::clamp(t0 + w->globalOffset, 55, 225);
    applyThreshold(a, w->output, t);
    w->global = GR2MO_STAT{n, hi, lo, mean, t};
}

void img_img2mono_free(unsigned char* pixels) { std::free(pixels); }

void img_img2mono_end(GR2MO_WORK* work)
{
    if (work == nullptr) return;
    std::vector<unsigned char>().swap(work->gray);
    std::vector<unsigned char>().swap(work->reference);
    work->area = GR2MO_IMG{};
}

int img_img2mono(const unsigned char* pixels, int bpl, int width, int height, std::uint32_t size,
                 int depth, int xres, int yres, int sx, int sy, int ex, int ey, float mode,
                 float level, _P2IIMG* out)
{
    if (pixels == nullptr || out == nullptr) return -3;
    if (xres < 0 || (depth != 8 && depth != 24)) return -3;
    const int bpp = depth / 8;
    if (sx < 0 || sy < 0 || sx > ex || sy > ey || ex >= width || ey >= height || bpl <= 0 ||
        static_cast<std::int64_t>(bpl) < static_cast<std::int64_t>(width) * bpp ||
        static_cast<std::uint64_t>(bpl) * static_cast<std::uint64_t>(height) > size)
        return -3;

    GR2MO_WORK w;
    w.u = xres / 25;
    w.bytesPerPixel = bpp;
    const int W = ex - sx + 1;
    const int H = ey - sy + 1;
    w.area.width = W;
    w.area.height = H;
    w.area.xres = xres;
    w.area.yres = yres;
    try {
        if (depth == 8) {
            w.area.data = pixels + static_cast<std::ptrdiff_t>(sy) * bpl + sx;
            w.area.bpl = bpl;
            w.area.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(bpl) * H);
        } else {
            const int gbpl = (W + 3) & ~3;
            w.gray.resize(static_cast<std::size_t>(gbpl) * static_cast<std::size_t>(H));
            for (int y = 0; y < H; ++y) {
                const unsigned char* src =
                    pixels + static_cast<std::ptrdiff_t>(sy + y) * bpl + 3 * sx;
                unsigned char* dst = w.gray.data() + static_cast<std::ptrdiff_t>(y) * gbpl;
                for (int x = 0; x < W; ++x) dst[x] = src[3 * x + 1];
            }
            w.area.data = w.gray.data();
            w.area.bpl = gbpl;
            w.area.size = static_cast<std::uint32_t>(w.gray.size());
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    w.level = levelOf(level);
    w.globalOffset = 8 * w.level + 8;
    w.areaOffset = 4 * w.level;

    const int obpl = (((W + 7) / 8) + 15) & ~15;
    const std::uint64_t osize = static_cast<std::uint64_t>(obpl) * static_cast<std::uint64_t>(H);
    if (osize > std::numeric_limits<std::uint32_t>::max()) return -1;
    auto* bits = static_cast<unsigned char*>(std::calloc(osize, 1));
    if (bits == nullptr) return -1;
    w.output = GR2MO_BITS{bits, obpl, W, H, static_cast<std::uint32_t>(osize)};

    img_gray2mono_imgall_ootu(&w);
    if (mode != -1.0f) {
        int rc = 0;
        try {
            rc = adaptivePass(w, mode == 0.0f);
        } catch (const std::bad_alloc&) {
            rc = -1;
        }
        if (rc != 0) {
            img_img2mono_end(&w);
            std::free(bits);
            return rc;
        }
    }
    img_img2mono_end(&w);
    out->data = bits;
    out->rowBytes = obpl;
    out->width = W;
    out->height = H;
    out->size = static_cast<std::uint32_t>(osize);
    out->startX = 0;
    out->startY = 0;
    out->endX = W - 1;
    out->endY = H - 1;
    return 0;
}

int P2i_gray2mono(const _P2IIMG* in, const IN_PARA_GR2MO* para, _P2IIMG* out)
{
    if (in == nullptr || para == nullptr || out == nullptr) return -3;
    int rc = -3;
    if (in->depth == 8)
        rc = img_img2mono(in->data, in->rowBytes, in->width, in->height, in->size, 8, in->xRes,
                          in->yRes, in->startX, in->startY, in->endX, in->endY,
                          static_cast<float>(para->mode), static_cast<float>(para->level), out);
    out->xRes = in->xRes;
    out->yRes = in->yRes;
    out->depth = 1;
    return rc;
}

int P2i_gray2mono_free(void* /*unused1*/, void* /*unused2*/, _P2IIMG* out)
{
    if (out != nullptr) {
        img_img2mono_free(out->data);
        out->data = nullptr;
    }
    return 0;
}

// ---- enlargement ------------------------------------------------------------------------

void img_gray_scale_20_LN(const unsigned char* in, int bpl, int x1, int y1, int x2, int y2,
                          unsigned char* out, int outBpl)
{
    const int W = x2 - x1 + 1;
    const int H = y2 - y1 + 1;
    auto p = [&](int x, int y) -> int {
        return in[static_cast<std::ptrdiff_t>(y1 + y) * bpl + x1 + x];
    };
    auto q = [&](int y) { return out + static_cast<std::ptrdiff_t>(y) * outBpl; };
    for (int y = 0; y < H - 1; ++y) {
        unsigned char* q0 = q(2 * y);
        unsigned char* q1 = q(2 * y + 1);
        for (int x = 0; x < W - 1; ++x) {
            const int a = p(x, y);
            const int b = p(x + 1, y);
            const int c = p(x, y + 1);
            const int d = p(x + 1, y + 1);
            q0[2 * x] = static_cast<unsigned char>(a);
            q0[2 * x + 1] = static_cast<unsigned char>((a + b) >> 1);
            q1[2 * x] = static_cast<unsigned char>((a + c) >> 1);
            q1[2 * x + 1] = static_cast<unsigned char>((a + b + c + d) >> 2);
        }
        const auto last = static_cast<unsigned char>(p(W - 1, y));
        q0[2 * W - 2] = q0[2 * W - 1] = last;
        q1[2 * W - 2] = q1[2 * W - 1] = last;
    }
    unsigned char* ql = q(2 * H - 2);
    for (int x = 0; x < W; ++x) ql[2 * x] = ql[2 * x + 1] = static_cast<unsigned char>(p(x, H - 1));
    std::memcpy(q(2 * H - 1), ql, static_cast<std::size_t>(outBpl));
}

int img_gray_scale_2(const unsigned char* in, int bpl, int x1, int y1, int x2, int y2,
                     unsigned char* out, int outBpl, int* ox1, int* oy1, int* ox2, int* oy2)
{
    img_gray_scale_20_LN(in, bpl, x1, y1, x2, y2, out, outBpl);
    *ox1 = 0;
    *oy1 = 0;
    *ox2 = 2 * (x2 - x1 + 1) - 1;
    *oy2 = 2 * (y2 - y1 + 1) - 1;
    return 0;
}

int img_gray_scale_free(unsigned char** buffer)
{
    if (buffer != nullptr) {
        std::free(*buffer);
        *buffer = nullptr;
    }
    return 0;
}

int P2i_gray_scale(const _P2IIMG* in, const std::int32_t* scale, _P2IIMG* out)
{
    if (in == nullptr || scale == nullptr || out == nullptr) return -3;
    if (in->depth != 8 || scale[0] != 20) return -3;
    out->xRes = 2 * in->xRes;
    out->yRes = 2 * in->yRes;
    out->depth = 8;
    const int W = in->endX - in->startX + 1;
    const int H = in->endY - in->startY + 1;
    if (W < 3 || H < 3) return -1;
    if (in->data == nullptr || in->startX < 0 || in->startY < 0 || in->endX >= in->width ||
        in->endY >= in->height || in->rowBytes < in->width || out->data == nullptr ||
        static_cast<std::int64_t>(out->rowBytes) < 2 * static_cast<std::int64_t>(W) ||
        static_cast<std::uint64_t>(out->rowBytes) * 2 * static_cast<std::uint64_t>(H) >
            std::numeric_limits<std::uint32_t>::max())
        return -1;
    img_gray_scale_20_LN(in->data, in->rowBytes, in->startX, in->startY, in->endX, in->endY,
                         out->data, out->rowBytes);
    out->width = 2 * W;
    out->height = 2 * H;
    out->size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(out->rowBytes) * 2 * H);
    out->startX = 0;
    out->startY = 0;
    out->endX = 2 * W - 1;
    out->endY = 2 * H - 1;
    return 0;
}

int P2i_gray_scale_free(void* /*unused1*/, void* /*unused2*/, _P2IIMG* out)
{
    if (out != nullptr) {
        std::free(out->data);
        out->data = nullptr;
    }
    return 0;
}
