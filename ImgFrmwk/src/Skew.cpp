// Skew measurement by projection profiles.
//
// Method
//   1. The page's horizontal edges (each row XORed with the row below) are counted per byte
//      cell; 21 row profiles over trial angles -D .. D (whole-row offsets per byte column) are
//      smoothed by a median of three and scored by their variance.
//   2. Around the best coarse angle, 21 finer profiles are taken on every second pixel
//      column of the edge image, smoothed, averaged over neighbouring angles and scored again.
//
// Notes
//   (1) The edge image is built once, straight into transposed byte columns (with its bit
//       counts beside it), so that the inner loops run over contiguous rows. In the fine pass the
//       columns that share one row offset form a segment whose count is the difference of
//       two per-row running counts of the even-column bits. The sums are those of the direct
//       definitions (katamuki_hist_1byte, katamuki_hist_1bit), wrapping at 16 bits alike.
//   (2) The working copy of the page is not made: the page is only read.
#include "lvimg/Skew.h"

#include "lvimg/LineDirection.h"
#include "lvimg/Otsu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Copies the source rows into rows m.. of out and turns that band into the edge image.
void edgeBand(CABitmap& out, const CABitmap& src, int m)
{
    for (int y = 0; y < src.m_height; ++y)
        std::memcpy(out.row(m + y), src.row(y), static_cast<std::size_t>(src.m_bpl));
    CABitmap band;
    band.set(src.m_width, src.m_height, 1, src.m_bpl, out.row(m));
    band.ue();
    band.func_xor(src);
}

}  // namespace

int make_hist_bmp(CABitmap& out, const CABitmap& src, int margin, int mode)
{
    if (mode != 1 && mode != 2 && mode != 4 && mode != 8) return -1;
    const std::int64_t rows =
        static_cast<std::int64_t>(src.m_height) + 2 * static_cast<std::int64_t>(margin);
    if (src.m_data == nullptr || margin < 0 || rows > std::numeric_limits<std::int32_t>::max())
        return -1;
    const int perByte = mode == 8 ? 1 : (mode == 1 ? 8 : mode);  // cells per source byte
    if (mode == 8) {
        if (out.alloc(src.m_width, static_cast<int>(rows), 1, src.m_bpl) != 0) return -1;
        edgeBand(out, src, margin);
        const std::size_t n = static_cast<std::size_t>(out.m_bpl) * static_cast<std::size_t>(rows);
        for (std::size_t i = 0; i < n; ++i) out.m_data[i] = CABitmap::m_cbit[out.m_data[i]];
        return 0;
    }
    CABitmap tmp;
    if (tmp.alloc(src.m_width, static_cast<int>(rows), 1, src.m_bpl) != 0) return -1;
    edgeBand(tmp, src, margin);
    const std::int64_t outBpl = static_cast<std::int64_t>(src.m_bpl) * perByte;
    if (outBpl > std::numeric_limits<std::int32_t>::max() ||
        out.alloc(src.m_width, static_cast<int>(rows), 1, static_cast<int>(outBpl)) != 0)
        return -1;
    const int groupBits = 8 / perByte;
    for (int r = 0; r < rows; ++r) {
        const unsigned char* t = tmp.row(r);
        unsigned char* o = out.row(r);
        for (int b = 0; b < src.m_bpl; ++b) {
            for (int j = 0; j < perByte; ++j) {
                const unsigned group =
                    (t[b] >> (8 - groupBits * (j + 1))) & ((1u << groupBits) - 1);
                o[b * perByte + j] = mode == 1 ? static_cast<unsigned char>(t[b] & (0x80u >> j))
                                               : CABitmap::m_cbit[group];
            }
        }
    }
    return 0;
}

void katamuki_hist_1bit(const CABitmap& edges, double angle, int margin, unsigned short* hist,
                        long* offsets)
{
    const double t = std::tan(angle * kDegree);
    const int width = edges.m_width;
    const int height = edges.m_height - 2 * margin;
    for (int x = 0; x < width; ++x) offsets[x] = static_cast<long>(x * t) * edges.m_bpl;
    for (int y = 0; y < height; ++y) {
        const unsigned char* base = edges.row(margin + y);
        unsigned short sum = 0;
        for (int x = 0; x < width; x += 2) {
            if ((base[offsets[x] + (x >> 3)] & (0x80u >> (x & 7))) != 0) ++sum;
        }
        hist[y] = sum;
    }
}

void katamuki_hist_1byte(const CABitmap& counts, double angle, int margin, unsigned short* hist,
                         long* offsets)
{
    const double t = std::tan(angle * kDegree);
    const int bw = (counts.m_width + 7) / 8;
    const int height = counts.m_height - 2 * margin;
    for (int b = 0; b < bw; ++b) offsets[b] = b + static_cast<long>(b * t * 8.0) * counts.m_bpl;
    for (int y = 0; y < height; ++y) {
        const unsigned char* base = counts.row(margin + y);
        unsigned short sum = 0;
        for (int b = 0; b < bw; ++b) sum = static_cast<unsigned short>(sum + base[offsets[b]]);
        hist[y] = sum;
    }
}

void median_filter3(unsigned short* h, int n)
{
    if (h == nullptr) return;
    for (int i = 0; i + 2 < n; ++i) {
        const unsigned short a = h[i];
        const unsigned short b = h[i + 1];
        const unsigned short c = h[i + 2];
        h[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    if (n >= 2) h[n - 2] = 0;
    if (n >= 1) h[n - 1] = 0;
}

double _cov(const unsigned short* v, int n)
{
    if (v == nullptr || n < 1) return 0.0;
    std::int64_t s = 0;
    std::int64_t q = 0;
    for (int i = 0; i < n; ++i) {
        s += v[i];
        q += static_cast<std::int64_t>(v[i]) * v[i];
    }
    const double ds = static_cast<double>(s);
    return (static_cast<double>(q) - ds * ds / n) / n;
}

namespace {

// The padded edge image (rows m .. m + height - 1 hold the page; each row XORed with the row
// below, the row above the page holding the page's first row), transposed: byte column b holds
// byte b of every padded row. `counts` receives the same cells as bit counts, with the row
// above the page left 0 as in the count image of make_hist_bmp.
void transposedEdges(const CABitmap& src, int m, int bw, std::vector<unsigned char>& edges,
                     std::vector<unsigned char>& counts)
{
    const int rows = src.m_height + 2 * m;
    const std::size_t n = static_cast<std::size_t>(rows);
    edges.assign(static_cast<std::size_t>(bw) * n, 0);
    counts.assign(static_cast<std::size_t>(bw) * n, 0);
    constexpr int kBlock = 64;
    const unsigned char* rowPtr[kBlock + 1];
    for (int r0 = m - 1; r0 < m + src.m_height; r0 += kBlock) {
        const int r1 = std::min(r0 + kBlock, m + src.m_height);
        for (int r = r0; r <= r1; ++r) {
            const int y = r - m;
            rowPtr[r - r0] = y >= 0 && y < src.m_height ? src.row(y) : nullptr;
        }
        for (int b = 0; b < bw; ++b) {
            unsigned char* e = edges.data() + static_cast<std::size_t>(b) * n;
            unsigned char* c = counts.data() + static_cast<std::size_t>(b) * n;
            for (int r = r0; r < r1; ++r) {
                const unsigned char* a = rowPtr[r - r0];
                const unsigned char* below = rowPtr[r - r0 + 1];
                const auto v = static_cast<unsigned char>((a != nullptr ? a[b] : 0) ^
                                                          (below != nullptr ? below[b] : 0));
                e[r] = v;
                c[r] = r == m - 1 ? 0 : CABitmap::m_cbit[v];
            }
        }
    }
}

inline void addColumn(unsigned short* __restrict h, const unsigned char* __restrict c,
                      std::size_t n)
{
    for (std::size_t y = 0; y < n; ++y) h[y] = static_cast<unsigned short>(h[y] + c[y]);
}

// The fine pass's profiles, equal to katamuki_hist_1bit on the padded edge image: for every
// even column a per-row running count of the set even-column pixels left of it, so that a run
// of columns sharing one row offset costs two loads a row.
class FineProfiles
{
public:
    /// `bytes`: the padded edge image transposed (byte column b holds byte b of every row).
    FineProfiles(const std::vector<unsigned char>& bytes, int rows, int width, int m)
        : m_(m), rows_(rows), width_(width)
    {
        const std::size_t n = static_cast<std::size_t>(rows_);
        const int even = (width_ + 1) / 2;
        // every column but the first is written whole below: only the first is zeroed
        prefix_.reset(new unsigned short[static_cast<std::size_t>(even + 1) * n]);
        std::fill(prefix_.get(), prefix_.get() + n, 0);
        for (int k = 0; k < even; ++k) {
            const int x = 2 * k;
            const unsigned char* col = bytes.data() + static_cast<std::size_t>(x >> 3) * n;
            const int shift = 7 - (x & 7);
            const unsigned short* __restrict prev = prefix_.get() + static_cast<std::size_t>(k) * n;
            unsigned short* __restrict next = prefix_.get() + static_cast<std::size_t>(k + 1) * n;
            for (std::size_t r = 0; r < n; ++r)
                next[r] = static_cast<unsigned short>(prev[r] + ((col[r] >> shift) & 1));
        }
    }

    void profile(double angle, unsigned short* __restrict hist) const
    {
        const int height = rows_ - 2 * m_;
        std::fill(hist, hist + height, 0);
        const double t = std::tan(angle * kDegree);
        const std::size_t n = static_cast<std::size_t>(rows_);
        for (int x = 0; x < width_;) {
            const long o = static_cast<long>(x * t);
            int xe = x;
            while (xe + 2 < width_ && static_cast<long>((xe + 2) * t) == o) xe += 2;
            const std::size_t start = static_cast<std::size_t>(m_ + o);
            const unsigned short* __restrict lo =
                prefix_.get() + static_cast<std::size_t>(x / 2) * n + start;
            const unsigned short* __restrict hi =
                prefix_.get() + static_cast<std::size_t>(xe / 2 + 1) * n + start;
            for (int y = 0; y < height; ++y)
                hist[y] = static_cast<unsigned short>(hist[y] + hi[y] - lo[y]);
            x = xe + 2;
        }
    }

private:
    int m_;
    int rows_;
    int width_;
    std::unique_ptr<unsigned short[]> prefix_;
};

int bestScore(const double* scores, int n)
{
    int best = 0;
    for (int i = 1; i < n; ++i) {
        if (scores[i] > scores[best]) best = i;
    }
    return best;
}

int measure(const CABitmap& src, int maxAngle, double& angle)
{
    const int width = src.m_width;
    const int height = src.m_height;
    const int bw = (width + 7) / 8;
    const double D = maxAngle;
    const double mD = 8.0 * bw * std::tan(D * kDegree) + 1.0;
    if (!(mD >= 0.0) || mD + height > std::numeric_limits<std::int32_t>::max() / 4) return -1;
    const int m = static_cast<int>(mD);

    std::vector<unsigned char> et;
    std::vector<unsigned char> ct;
    transposedEdges(src, m, bw, et, ct);
    const std::size_t rows = static_cast<std::size_t>(height) + 2 * static_cast<std::size_t>(m);
    const std::size_t h = static_cast<std::size_t>(height);

    std::vector<unsigned short> hist(21 * h, 0);
    auto H = [&](int i) { return hist.data() + static_cast<std::size_t>(i) * h; };
    for (int b = 0; b < bw; ++b) {
        const unsigned char* col = ct.data() + static_cast<std::size_t>(b) * rows + m;
        unsigned short* out = H(10);
        for (std::size_t y = 0; y < h; ++y) out[y] = static_cast<unsigned short>(out[y] + col[y]);
    }
    if (std::all_of(H(10) + 1, H(10) + height - 1, [](unsigned short v) { return v == 0; })) {
        angle = 0.0;
        return 0;
    }
    const double d = D / 10.0;
    for (int k = 10; k >= 1; --k) {
        const double t = std::tan(k * d * kDegree);
        unsigned short* down = H(10 + k);
        unsigned short* up = H(10 - k);
        for (int b = 0; b < bw; ++b) {
            const long off = static_cast<long>(b * t * 8.0);
            const unsigned char* col = ct.data() + static_cast<std::size_t>(b) * rows + m;
            addColumn(down, col + off, h);
            addColumn(up, col - off, h);
        }
    }
    double scores[21];
    for (int i = 0; i < 21; ++i) {
        median_filter3(H(i), height);
        scores[i] = _cov(H(i), height - 2);
    }
    const int ib = bestScore(scores, 21);
    int lo = ib - 11;
    int hi = ib - 9;
    if (ib == 0) {
        lo = -10;
        hi = -9;
    } else if (ib == 20) {
        lo = 9;
        hi = 10;
    }
    const double a0 = lo * d;
    const double span = (hi - lo) * d;

    std::vector<unsigned char>().swap(ct);
    const FineProfiles fine(et, static_cast<int>(rows), width, m);
    std::vector<unsigned char>().swap(et);
    for (int j = 0; j <= 20; ++j) {
        fine.profile(a0 + j * span / 20, H(j));
        median_filter3(H(j), height);
    }
    std::vector<unsigned short> smooth(h);
    double smoothScores[19];
    for (int t = 0; t <= 18; ++t) {
        const unsigned short* h0 = H(t);
        const unsigned short* h1 = H(t + 1);
        const unsigned short* h2 = H(t + 2);
        for (std::size_t y = 0; y < h; ++y)
            smooth[y] = static_cast<unsigned short>((((h0[y] + h2[y]) / 2) + h1[y]) / 2);
        smoothScores[t] = _cov(smooth.data(), height);
    }
    const int tb = bestScore(smoothScores, 19);
    angle = a0 + (tb + 1) * span / 20;
    return 0;
}

}  // namespace

int abmp_skew(const CABitmap& page, int dpi, double& angle, int dirCheck, char* /*text*/,
              int maxAngle)
{
    if (page.m_width < 25 || page.m_height < 25) {
        angle = 0.0;
        return 0;
    }
    if (page.m_data == nullptr || maxAngle < 0 || maxAngle >= 90) return -1;
    CABitmap turned;
    if (dirCheck != 0) {
        ABITMAP rec;
        page.getABITMAP(rec);
        const ARECT whole{0, 0, page.m_width, page.m_height};
        const int dir = mojiretu_no_muki(&rec, &whole, dpi);
        if (dir == 2) {
            if (turned.rotate270(page) != 0) return -1;
        } else if (dir != 1) {
            return dir;
        }
    }
    try {
        return measure(turned.empty() ? page : turned, maxAngle, angle);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int abmp_skew(const ABITMAP* page, int dpi, double* angle, int dirCheck, char* text, int maxAngle)
{
    if (page == nullptr || angle == nullptr) return -1;
    CABitmap bmp;
    bmp.set(*page);
    return abmp_skew(bmp, dpi, *angle, dirCheck, text, maxAngle);
}

int color_skew_degree(const _P2IIMG* page, double* angle, char* text)
{
    if (page == nullptr || angle == nullptr || page->data == nullptr ||
        (page->depth != 8 && page->depth != 32) || page->width <= 0 || page->height <= 0)
        return -1;
    const int bpl = ((page->width + 31) / 32) * 4;
    const std::uint64_t size =
        static_cast<std::uint64_t>(bpl) * (static_cast<std::uint64_t>(page->height) + 4);
    if (size > std::numeric_limits<std::uint32_t>::max()) return -1;
    auto* bits = static_cast<unsigned char*>(std::calloc(size, 1));
    if (bits == nullptr) return -1;
    filterOtsu(page->data, page->width, page->height, page->rowBytes, page->depth, page->colorOrder,
               bits, bpl);
    ABITMAP rec;
    rec.data = bits;
    rec.depth = 1;
    rec.width = page->width;
    rec.height = page->height;
    rec.bpl = bpl;
    rec.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(bpl) * page->height);
    double measured = 0.0;
    const int rc = abmp_skew(&rec, page->xRes, &measured, 1, text, 10);
    std::free(bits);
    if (rc == 3) {
        *angle = 0.0;
        return 3;
    }
    if (rc != 0) return -1;
    *angle = measured;
    return 0;
}

void pv_copystruct_P2I2abmp(const _P2IIMG* in, ABITMAP* out, int keep)
{
    if (in == nullptr || out == nullptr) return;
    if (keep == 0) *out = ABITMAP{};
    out->width = in->width;
    out->height = in->height;
    out->bpl = in->rowBytes;
    out->data = in->data;
    out->depth = static_cast<std::uint8_t>(in->depth);
    out->size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(in->height) *
                                           static_cast<std::uint32_t>(in->rowBytes));
}

void pv_copystruct_abmp2P2I(const ABITMAP* in, _P2IIMG* out, int colorOrder, int xres, int yres,
                            long keep)
{
    if (in == nullptr || out == nullptr) return;
    if (keep == 0) *out = _P2IIMG{};
    out->width = in->width;
    out->height = in->height;
    out->rowBytes = in->bpl;
    out->data = in->data;
    out->depth = in->depth;
    out->size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(in->height) *
                                           static_cast<std::uint32_t>(in->bpl));
    out->colorOrder = colorOrder;
    out->xRes = xres;
    out->yRes = yres;
}
