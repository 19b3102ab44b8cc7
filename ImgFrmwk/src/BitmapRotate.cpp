// Quarter turns and free rotation of bitmaps.
//
// Contents
//   CABitmap::rotate90/180/270  quarter turns of a clipped rectangle, every depth
//   abmp_rotate90/180/270       the same on plain records
//   CABitmap::rotate            any angle, any depth (inverse mapping, doubles)
//   abmp_linear_trans           1-bit inverse mapping in 16.16 fixed point
//   abmp_rotate_f               1-bit forward mapping in 16.16 fixed point, hole filling
//   futi_tukeru                 blackens what lies outside the turned outline
//
// Notes
//   (1) Positive angles turn clockwise on screen (rows count downwards).
//   (2) Fixed-point positions are carried in 64 bits: results equal the 32-bit arithmetic
//       wherever that does not overflow, and stay correct where it would.
//   (3) A quarter turn of an image deeper than 1 bit gives up (-41) when g_bCheckMemory is
//       set and more than a minute passes between two clock readings (every 100 rows).
#include "BitmapInternal.h"

#include "lvimg/CABitmap.h"
#include "lvimg/FixedPoint.h"
#include "lvimg/abmp.h"
#include "lvplat/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

using lv::img::getPacked;
using lv::img::setPacked;

namespace {

// An image of fewer than 100 rows never reaches a clock reading after the start, so it cannot time
// out.
constexpr int kTimeoutRows = 100;
// The limit applies to the time between two readings, not to the whole turn: 1000 rows at 50
// seconds per hundred run to the end.
constexpr std::chrono::milliseconds kTimeout{60000};

// Watches the clock while a long quarter turn runs.
class TurnWatch
{
public:
    // The first reading is taken here, so the watch has to be built right before the row loop;
    // otherwise earlier work counts towards the first 100 rows. An inactive watch never touches
    // the clock.
    explicit TurnWatch(bool active) : m_active(active)
    {
        if (m_active) {
            m_last = lv::clock().monotonicNow();
        }
    }
    /// False when the time-out has passed; call after each source row.
    bool rowDone(int rowsDone)
    {
        // rowsDone is a count of finished rows starting at 1, not a row index; index 0 would be a
        // multiple of 100 and trigger a reading at once.
        if (!m_active || rowsDone % kTimeoutRows != 0) {
            return true;
        }
        const std::chrono::nanoseconds now = lv::clock().monotonicNow();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last);
        // Moving the reference forward makes each interval start afresh; without this the limit
        // would cover the whole turn.
        m_last = now;
        return elapsed <= kTimeout;
    }

private:
    bool m_active;
    std::chrono::nanoseconds m_last{};
};

// Destination position of source pixel (sx, sy) for a quarter turn of rectangle r.
struct QuarterMap
{
    // 1 is 90 degrees clockwise, 2 is 180, and anything else is treated as 270.
    int quarter;
    ARECT2 r;
    // The corners of r are inclusive and the result is relative to the destination's own origin.
    // With r = {10, 20, 12, 21} (3 by 2 pixels), source (10, 20) goes to (1, 0) for quarter 1, the
    // top right of a 2 by 3 result, and to (0, 2) for quarter 3, its bottom left.
    void map(int sx, int sy, int& dx, int& dy) const
    {
        switch (quarter) {
            case 1:
                dx = r.y2 - sy;
                dy = sx - r.x1;
                break;
            case 2:
                dx = r.x2 - sx;
                dy = r.y2 - sy;
                break;
            default:
                dx = sy - r.y1;
                dy = r.x2 - sx;
                break;
        }
    }
};

// Whole-byte pixels (8, 16, 24, 32 bits): the destination pointer steps by a fixed stride.
template <int Bytes>
void turnRowBytes(const unsigned char* s, int count, unsigned char* d, std::ptrdiff_t stride)
{
    for (int i = 0; i < count; ++i) {
        std::memcpy(d, s, Bytes);
        s += Bytes;
        d += stride;
    }
}

// Handles one source row for every depth except 1. Whole-byte pixels need one mapped position,
// that of the row's left end, and then a constant step. Rows do not depend on each other.
void turnRow(const CABitmap& src, CABitmap& dst, const QuarterMap& qm, int sy)
{
    const ARECT2& r = qm.r;
    const int count = r.x2 - r.x1 + 1;
    int dx = 0;
    int dy = 0;
    qm.map(r.x1, sy, dx, dy);
    const int depth = src.m_depth;
    // Two 4-bit pixels share a byte, so no byte stride can describe the step; each pixel is mapped
    // and packed on its own.
    if (depth == 4) {
        const unsigned char* s = src.row(sy);
        for (int sx = r.x1; sx <= r.x2; ++sx) {
            qm.map(sx, sy, dx, dy);
            setPacked(dst.row(dy), dx, 4, getPacked(s, sx, 4));
        }
        return;
    }
    const int bytes = depth / 8;
    // the step in the destination for one source pixel to the right
    std::ptrdiff_t stride = 0;
    // These steps must agree with QuarterMap::map: raising sx by one moves dy by +1 for quarter 1,
    // dx by -1 for quarter 2 and dy by -1 for quarter 3. At 24 bits, quarter 2 therefore steps by
    // -3 bytes.
    switch (qm.quarter) {
        case 1:
            stride = dst.m_bpl;
            break;
        case 2:
            stride = -bytes;
            break;
        default:
            stride = -static_cast<std::ptrdiff_t>(dst.m_bpl);
            break;
    }
    const unsigned char* s = src.row(sy) + static_cast<std::ptrdiff_t>(r.x1) * bytes;
    // dx and dy still hold the mapped position of pixel r.x1, the one that s points to.
    unsigned char* d = dst.row(dy) + static_cast<std::ptrdiff_t>(dx) * bytes;
    switch (bytes) {
        case 1:
            turnRowBytes<1>(s, count, d, stride);
            break;
        case 2:
            turnRowBytes<2>(s, count, d, stride);
            break;
        case 3:
            turnRowBytes<3>(s, count, d, stride);
            break;
        default:
            turnRowBytes<4>(s, count, d, stride);
            break;
    }
}

// 1 bit, 90 or 270 degrees: each black source bit sets one bit of the destination column.
void turnRowBits(const CABitmap& src, CABitmap& dst, const QuarterMap& qm, int sy)
{
    const ARECT2& r = qm.r;
    const unsigned char* s = src.row(sy);
    const int b1 = r.x1 >> 3;
    const int b2 = r.x2 >> 3;
    int dx = 0;
    int dy = 0;
    // For quarters 1 and 3 dx depends on sy alone, so a whole source row lands in one destination
    // column and its byte offset and bit are worked out once.
    qm.map(r.x1, sy, dx, dy);
    const unsigned char bit = CABitmap::m_on_mask[dx & 7];
    const std::ptrdiff_t col = dx >> 3;
    for (int b = b1; b <= b2; ++b) {
        unsigned v = s[b];
        // Pixels outside the rectangle must be masked off, because their dy would lie outside the
        // destination: with x1 = 10, source pixel 8 would map to row -2 for quarter 1. When b1
        // equals b2, both masks apply to the same byte.
        if (b == b1) {
            v &= lv::img::leftMask(r.x1);
        }
        if (b == b2) {
            v &= lv::img::rightMask(r.x2);
        }
        // White bytes can be skipped because the destination was allocated with fill 0 and black
        // bits are merely ORed in.
        if (v == 0) {
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            if (v & (0x80u >> k)) {
                qm.map(8 * b + k, sy, dx, dy);
                dst.row(dy)[col] |= bit;
            }
        }
    }
}

// 1 bit, 180 degrees: destination bytes are source bytes taken from the end, bit-reversed.
void turnRowBits180(const CABitmap& src, CABitmap& dst, const ARECT2& r, int dy)
{
    // dy counts destination rows from the top, so the source is read from the last row of the
    // rectangle upwards.
    const unsigned char* s = src.row(r.y2 - dy);
    unsigned char* d = dst.row(dy);
    const int width = r.x2 - r.x1 + 1;
    const int nb = (width + 7) / 8;
    for (int j = 0; j < nb; ++j) {
        // Takes the eight source pixels that end at x2 - 8 * j. With x1 = 0 and x2 = 9, byte 0
        // covers pixels 2 to 9, and reversing it puts pixel 9 leftmost. Byte 1 starts at -6, so
        // load8 has to cope with a start before the row.
        const std::int64_t start = static_cast<std::int64_t>(r.x2) - 8 * j - 7;
        d[j] = CABitmap::m_rbit[lv::img::load8(s, start, src.m_bpl)];
    }
    // The last byte also picked up positions left of x1. For a width of 10 its top two bits are
    // kept and the other six cleared, so the padding stays white.
    d[nb - 1] &= lv::img::rightMask(width - 1);
}

}  // namespace

// Builds the result in a local bitmap and takes it over as the last step, so src is read to the
// end before this object changes. Every failure frees this object's own bitmap: -1 for a bad
// rectangle, depth or allocation, -41 for the time-out.
int CABitmap::quarterTurn(const CABitmap& src, const ARECT2& rect, int quarter)
{
    ARECT2 r = rect;
    if (!src.clipped(r) || !lv::img::validDepth(src.m_depth)) {
        Free();
        return -1;
    }
    const int w = r.x2 - r.x1 + 1;
    const int h = r.y2 - r.y1 + 1;
    CABitmap out;
    // Width and height change places for 90 and 270 degrees, but not for 180.
    if (quarter == 2 ? out.alloc(w, h, src.m_depth, 0) : out.alloc(h, w, src.m_depth, 0)) {
        Free();
        return -1;
    }
    const QuarterMap qm{quarter, r};
    if (src.m_depth == 1) {
        for (int y = r.y1; y <= r.y2; ++y) {
            if (quarter == 2) {
                // Here the loop variable is turned into a destination row, whereas turnRowBits and
                // turnRow expect a source row.
                turnRowBits180(src, out, r, y - r.y1);
            } else {
                turnRowBits(src, out, qm, y);
            }
        }
    } else {
        TurnWatch watch(g_bCheckMemory == 1);
        for (int y = r.y1; y <= r.y2; ++y) {
            turnRow(src, out, qm, y);
            // The +1 turns the offset within the rectangle into the count of finished rows that
            // rowDone expects.
            if (!watch.rowDone(y - r.y1 + 1)) {
                out.Free();
                Free();
                return -41;
            }
        }
    }
    takeOver(out);
    return 0;
}

int CABitmap::rotate90(const CABitmap& src, const ARECT2& r) { return quarterTurn(src, r, 1); }
int CABitmap::rotate180(const CABitmap& src, const ARECT2& r) { return quarterTurn(src, r, 2); }
int CABitmap::rotate270(const CABitmap& src, const ARECT2& r) { return quarterTurn(src, r, 3); }
int CABitmap::rotate90(const CABitmap& src)
{
    // Rectangle corners are inclusive, hence the -1.
    return quarterTurn(src, ARECT2{0, 0, src.m_width - 1, src.m_height - 1}, 1);
}
int CABitmap::rotate180(const CABitmap& src)
{
    return quarterTurn(src, ARECT2{0, 0, src.m_width - 1, src.m_height - 1}, 2);
}
int CABitmap::rotate270(const CABitmap& src)
{
    return quarterTurn(src, ARECT2{0, 0, src.m_width - 1, src.m_height - 1}, 3);
}

namespace {

// out is cleared before src is read, so the two must not be the same record. After any failure the
// caller gets nullptr and an empty record.
ABMPHANDLE quarterTurnRecord(ABITMAP* out, const ABITMAP* src, int quarter)
{
    if (out == nullptr) {
        return nullptr;
    }
    *out = ABITMAP{};
    if (src == nullptr) {
        return nullptr;
    }
    CABitmap in;
    in.set(*src);
    CABitmap turned;
    const int rc = quarter == 1   ? turned.rotate90(in)
                   : quarter == 2 ? turned.rotate180(in)
                                  : turned.rotate270(in);
    // The reason is lost here: a time-out (-41) and a bad source (-1) both come back as nullptr.
    if (rc != 0) {
        return nullptr;
    }
    // The record must be filled while turned still holds the bitmap; Detach then hands the handle
    // on to the caller, who owns it from there.
    turned.getABITMAP(*out);
    return turned.Detach();
}

}  // namespace

ABMPHANDLE abmp_rotate90(ABITMAP* out, const ABITMAP* src)
{
    return quarterTurnRecord(out, src, 1);
}
ABMPHANDLE abmp_rotate180(ABITMAP* out, const ABITMAP* src)
{
    return quarterTurnRecord(out, src, 2);
}
ABMPHANDLE abmp_rotate270(ABITMAP* out, const ABITMAP* src)
{
    return quarterTurnRecord(out, src, 3);
}

// ---- any angle, doubles --------------------------------------------------------------------

int CABitmap::rotate(const CABitmap& src, const ARECT2& rect, double angle, int /*unused*/)
{
    ARECT2 r = rect;
    if (!src.clipped(r) || !lv::img::validDepth(src.m_depth)) {
        Free();
        return -1;
    }
    const double th = angle * std::numbers::pi / 180.0;
    const double c = std::cos(th);
    // s is the sine of the negated angle, so a point goes to (c * x + s * y, -s * x + c * y). At
    // 90 degrees c is about 0 and s is -1, which sends (x, y) to (-y, x), a clockwise turn with
    // rows counting downwards.
    const double s = std::sin(-th);
    const double cx[4] = {double(r.x1), double(r.x2), double(r.x1), double(r.x2)};
    const double cy[4] = {double(r.y1), double(r.y1), double(r.y2), double(r.y2)};
    double minX = 0;
    double maxX = 0;
    double minY = 0;
    double maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double xp = c * cx[i] + s * cy[i];
        const double yp = -s * cx[i] + c * cy[i];
        minX = i == 0 ? xp : std::min(minX, xp);
        maxX = i == 0 ? xp : std::max(maxX, xp);
        minY = i == 0 ? yp : std::min(minY, yp);
        maxY = i == 0 ? yp : std::max(maxY, yp);
    }
    // Widens the low side by a whole pixel once the truncated value is negative: -4.3 becomes -4
    // and then -5, while -0.3 stays at 0.
    auto lower = [](double v) {
        const std::int64_t t = lv::img::truncSat(v);
        return t < 0 ? t - 1 : t;
    };
    // The matching step for the high side: 9.0 becomes 10, 0.6 stays at 0. A 10 pixel wide image
    // turned by 0 degrees thus gets 11 columns.
    auto upper = [](double v) {
        const std::int64_t t = lv::img::truncSat(v);
        return t >= 1 ? t + 1 : t;
    };
    const std::int64_t loX = lower(minX);
    const std::int64_t loY = lower(minY);
    const std::int64_t w = upper(maxX) - loX + 1;
    const std::int64_t h = upper(maxY) - loY + 1;
    // Has to come before the casts to int in the allocation below.
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
        Free();
        return -1;
    }
    const double det = c * c + s * s;
    // m[0] to m[3] are the inverse of the turn and lead from the result back to the source; m[4]
    // and m[5] are the forward shift that brings the low corner to (0, 0). Users of m therefore
    // subtract the shift first and then multiply.
    const double m[6] = {c / det, -s / det, s / det, c / det, double(-loX), double(-loY)};

    CABitmap out;
    if (out.alloc(static_cast<int>(w), static_cast<int>(h), src.m_depth, 0) != 0) {
        Free();
        return -1;
    }
    // abmp_linear_trans tests positions against the full source image and knows no rectangle, so a
    // partial rectangle must take the per-pixel loop even at 1 bit.
    const bool whole =
        r.x1 == 0 && r.y1 == 0 && r.x2 == src.m_width - 1 && r.y2 == src.m_height - 1;
    if (src.m_depth == 1 && whole) {
        ABITMAP d;
        ABITMAP sr;
        out.getABITMAP(d);
        src.getABITMAP(sr);
        if (abmp_linear_trans(&d, &sr, m) != 0) {
            Free();
            return -1;
        }
    } else {
        const int depth = src.m_depth;
        for (int y = 0; y < out.m_height; ++y) {
            unsigned char* drow = out.row(y);
            // m[5] is -loY, so this brings the result row back to the coordinates before the
            // shift.
            const double v = y - m[5];
            for (int x = 0; x < out.m_width; ++x) {
                const double u = x - m[4];
                const std::int64_t sx = lv::img::truncSat(m[0] * u + m[1] * v);
                const std::int64_t sy = lv::img::truncSat(m[2] * u + m[3] * v);
                // Tested in 64 bits before the casts to int. Result pixels with no source pixel
                // keep the fill value 0 from the allocation.
                if (sx >= r.x1 && sx <= r.x2 && sy >= r.y1 && sy <= r.y2) {
                    setPacked(
                        drow, x, depth,
                        getPacked(src.row(static_cast<int>(sy)), static_cast<int>(sx), depth));
                }
            }
        }
    }
    takeOver(out);
    return 0;
}

int CABitmap::rotate(const CABitmap& src, double angle, int unused)
{
    return rotate(src, ARECT2{0, 0, src.m_width - 1, src.m_height - 1}, angle, unused);
}

// ---- 1-bit inverse mapping -----------------------------------------------------------------

namespace {

// Converts to 16.16: 1.5 becomes 98304.
std::int64_t raw16(double v) { return lv::img::truncSat(v * 65536.0); }

// Columns [from, to) of [0, n) where 0 <= p0 + x * dp < limit.
void insideRange(std::int64_t p0, std::int64_t dp, std::int64_t limit, int n, int& from, int& to)
{
    auto inside = [&](std::int64_t x) {
        const std::int64_t p = p0 + x * dp;
        return p >= 0 && p < limit;
    };
    // A constant position is inside for all columns or for none; from = to = 0 stands for the
    // empty range.
    if (dp == 0) {
        from = 0;
        to = inside(0) ? n : 0;
        return;
    }
    // first guess from the real-valued crossing points, then exact correction
    double a = -static_cast<double>(p0) / static_cast<double>(dp);
    double b = static_cast<double>(limit - p0) / static_cast<double>(dp);
    // With a negative step the limit is crossed first. For p0 = 5.0, dp = -1.0, limit = 3.0 and n
    // = 10 the crossings 5 and 2 are swapped, the guess is [2, 6), and the correction gives [3,
    // 6), the positions 2, 1 and 0.
    if (dp < 0) {
        std::swap(a, b);
    }
    std::int64_t lo = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(a)), 0, n);
    std::int64_t hi = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(b)) + 1, 0, n);
    // The position moves in one direction, so the inside columns form a single run and correcting
    // its two ends is enough. The ends must be exact, because abmp_linear_trans reads source
    // pixels without a further bounds test. If no column is inside, lo climbs to hi and the range
    // is empty.
    while (lo > 0 && inside(lo - 1)) {
        --lo;
    }
    while (lo < hi && !inside(lo)) {
        ++lo;
    }
    while (hi > lo && !inside(hi - 1)) {
        --hi;
    }
    while (hi < n && inside(hi)) {
        ++hi;
    }
    from = static_cast<int>(lo);
    to = static_cast<int>(hi);
}

}  // namespace

// m leads from destination to source: subtract (m[4], m[5]), then multiply. Bad arguments return
// -1 with dst untouched; otherwise dst is fully rewritten.
int abmp_linear_trans(const ABITMAP* dst, const ABITMAP* src, const double m[6])
{
    if (dst == nullptr || src == nullptr || m == nullptr || dst->data == nullptr ||
        src->data == nullptr || dst->depth != 1 || src->depth != 1 || dst->width < 0 ||
        dst->height < 0 || src->width < 0 || src->height < 0) {
        return -1;
    }
    // The loop below sets black bits and never clears any. Since dst is wiped before src is read,
    // the two must not share pixels.
    std::memset(dst->data, 0,
                static_cast<std::size_t>(dst->bpl) * static_cast<std::size_t>(dst->height));
    // Source position of destination pixel (0, 0). The added 0.5 makes the later shift by 16 round
    // to the nearest pixel: 3.6 becomes 4.1 and reads pixel 4, 3.4 becomes 3.9 and reads pixel 3.
    std::int64_t rowU = raw16(m[0] * (-m[4]) + m[1] * (-m[5]) + 0.5);
    std::int64_t rowV = raw16(m[2] * (-m[4]) + m[3] * (-m[5]) + 0.5);
    // du and dv are the steps per column, dU and dV the steps per row. Each is converted once and
    // then added up, so its error of less than 1/65536 pixel grows with distance, to at most about
    // 0.15 pixel over 10000 columns.
    const std::int64_t du = raw16(m[0]);
    const std::int64_t dv = raw16(m[2]);
    const std::int64_t dU = raw16(m[1]);
    const std::int64_t dV = raw16(m[3]);
    const std::int64_t limU = static_cast<std::int64_t>(src->width) << 16;
    const std::int64_t limV = static_cast<std::int64_t>(src->height) << 16;
    const unsigned char* sdata = src->data;
    const std::ptrdiff_t sbpl = src->bpl;
    for (int y = 0; y < dst->height; ++y, rowU += dU, rowV += dV) {
        int fromU = 0;
        int toU = 0;
        int fromV = 0;
        int toV = 0;
        insideRange(rowU, du, limU, dst->width, fromU, toU);
        insideRange(rowV, dv, limV, dst->width, fromV, toV);
        // A pixel needs both its column and its row inside the source, so the two ranges are
        // intersected. For an empty one the row stays white, and the loop header still advances
        // rowU and rowV.
        const int from = std::max(fromU, fromV);
        const int to = std::min(toU, toV);
        if (from >= to) {
            continue;
        }
        unsigned char* d = dst->data + static_cast<std::ptrdiff_t>(y) * dst->bpl;
        std::int64_t u = rowU + from * du;
        std::int64_t v = rowV + from * dv;
        for (int x = from; x < to; ++x, u += du, v += dv) {
            const std::int64_t sx = u >> 16;
            const unsigned char sb = sdata[(v >> 16) * sbpl + (sx >> 3)];
            if (sb & (0x80u >> (sx & 7))) {
                d[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
            }
        }
    }
    return 0;
}

// ---- 1-bit forward mapping -----------------------------------------------------------------

namespace {

// The shift rounds down for negative values as well: -1 gives -1, not 0. The hole test relies on
// this for neighbours left of or above the image.
inline std::int64_t hi16(std::int64_t v) { return v >> 16; }

struct ForwardPlot
{
    unsigned char* data;
    std::ptrdiff_t bpl;
    std::int64_t c;
    std::int64_t s;
    // Selects the horizontal neighbour used by the hole test: (u + c, v - s) is the source pixel
    // to the right, (u - c, v + s) the one to the left. (u + s, v + c) is the pixel in the next
    // source row.
    bool positive;  // angle > 0

    void plot(std::int64_t u, std::int64_t v) const
    {
        const std::int64_t x = hi16(u);
        const std::int64_t y = hi16(v);
        const unsigned char bit = static_cast<unsigned char>(0x80u >> (x & 7));
        unsigned char* p = data + y * bpl + (x >> 3);
        *p |= bit;
        // a pixel that lands on a new row and a new column both ways leaves a hole below it
        const bool fill =
            positive
                ? (y != hi16(v - s) && x != hi16(u + s) && y != hi16(v + c) && x != hi16(u + c))
                : (y != hi16(v + s) && x != hi16(u + s) && y != hi16(v + c) && x != hi16(u - c));
        // With c = 46340 and s = -46340 (45 degrees), u = 95536 and v = 60000 land on (1, 0). The
        // neighbours give rows 1 and 1 and columns 0 and 2, all different, so (1, 1) is blackened
        // too. For the bottom image row this write goes to the spare row that abmp_rotate_f
        // allocates.
        if (fill) {
            p[bpl] |= bit;
        }
    }
};

}  // namespace

ABMPHANDLE abmp_rotate_f(ABITMAP* out, const ABITMAP* src, double angle, int border)
{
    if (out == nullptr) {
        return nullptr;
    }
    *out = ABITMAP{};
    if (src == nullptr || src->data == nullptr || src->depth != 1 || src->width <= 0 ||
        src->height <= 0) {
        return nullptr;
    }
    const double th = angle * std::numbers::pi / 180.0;
    const std::int64_t c = lv::img::truncSat32(std::cos(th) * 65536.0);
    const std::int64_t s = lv::img::truncSat32(std::sin(-th) * 65536.0);
    const std::int64_t w1 = src->width - 1;
    const std::int64_t h1 = src->height - 1;
    // The turned corners in the order top left, top right, bottom left, bottom right, with the top
    // left fixed at 0. Their extremes give the result's size and the shift that keeps plotted
    // positions from going negative.
    const std::int64_t xs[4] = {0, w1 * c, h1 * s, w1 * c + h1 * s};
    const std::int64_t ys[4] = {0, -w1 * s, h1 * c, h1 * c - w1 * s};
    const std::int64_t minX = *std::min_element(xs, xs + 4);
    const std::int64_t maxX = *std::max_element(xs, xs + 4);
    const std::int64_t minY = *std::min_element(ys, ys + 4);
    const std::int64_t maxY = *std::max_element(ys, ys + 4);
    // Half a pixel is added before the shift to round the extent, and the +1 turns a distance into
    // a count: 100 columns at 0 degrees span 99 and give 100.
    const std::int64_t rw = ((maxX + 0x8000 - minX) >> 16) + 1;
    const std::int64_t rh = ((maxY + 0x8000 - minY) >> 16) + 1;
    // At angle 0 nothing lies outside the outline, so no border is drawn.
    const bool paintBorder = border != 0 && angle != 0.0;
    // The height test uses >= because rh + 1 rows are allocated and that sum must still fit an
    // int.
    if (rw > 0x7FFFFFFF || rh >= 0x7FFFFFFF ||
        (paintBorder && (rw > lv::img::kMaxFixedSide || rh > lv::img::kMaxFixedSide))) {
        return nullptr;  // the border lines are traced in 16.16 coordinates
    }
    ABITMAP res;
    ABMPHANDLE handle = abmp_alloc(&res, static_cast<int>(rw), static_cast<int>(rh) + 1, 1, 0);
    if (handle == nullptr) {
        return nullptr;
    }
    res.height = static_cast<std::int32_t>(rh);  // one spare white row stays below the image

    const ForwardPlot fp{res.data, res.bpl, c, s, angle > 0.0};
    const int fullBytes = src->width >> 3;
    // The last partial byte is handled apart so that padding bits are not plotted as pixels.
    const int tail = src->width & 7;
    for (std::int64_t y = 0; y <= h1; ++y) {
        const unsigned char* srow = src->data + y * src->bpl;
        // Each row starts from a product rather than a running sum, so skipped bytes or earlier
        // rows cannot shift it.
        std::int64_t u = -minX + y * s;
        std::int64_t v = -minY + y * c;
        for (int b = 0; b < fullBytes; ++b) {
            const unsigned bits = srow[b];
            // A white byte plots nothing, but the position must still move on by eight pixels.
            if (bits == 0) {
                u += 8 * c;
                v -= 8 * s;
                continue;
            }
            for (int k = 0; k < 8; ++k, u += c, v -= s) {
                if (bits & (0x80u >> k)) {
                    fp.plot(u, v);
                }
            }
        }
        for (int k = 0; k < tail; ++k, u += c, v -= s) {
            if (srow[fullBytes] & (0x80u >> k)) {
                fp.plot(u, v);
            }
        }
    }
    if (paintBorder) {
        // Same forward mapping as the plot loop, in the order futi_tukeru reads it: two rows of
        // the turn, then the position of the source's top left pixel.
        const std::int32_t m[6] = {
            static_cast<std::int32_t>(c),     static_cast<std::int32_t>(s),
            static_cast<std::int32_t>(-s),    static_cast<std::int32_t>(c),
            static_cast<std::int32_t>(-minX), static_cast<std::int32_t>(-minY)};
        futi_tukeru(&res, src, m);
    }
    *out = res;
    return handle;
}

int CABitmap::rotate_f(const CABitmap& src, double angle, int border)
{
    ABITMAP in;
    src.getABITMAP(in);
    ABITMAP res;
    // On failure h is null and res is empty; the return code is then whatever adopt makes of that.
    ABMPHANDLE h = abmp_rotate_f(&res, &in, angle, border);
    return adopt(h, res);
}

int CABitmap::rotate_f(const CABitmap& /*src*/, const ARECT2& /*r*/, double /*angle*/,
                       int /*border*/)
{
    return 0;
}

// Draws black lines from the turned outline to the image edges, one pair per column and one per
// row. src supplies nothing but its width and height. m holds a pure turn in 16.16, so m[1] and
// m[3] are not read.
void futi_tukeru(const ABITMAP* dst, const ABITMAP* src, const std::int32_t m[6])
{
    if (dst == nullptr || src == nullptr || m == nullptr || dst->data == nullptr ||
        dst->width > lv::img::kMaxFixedSide || dst->height > lv::img::kMaxFixedSide) {
        return;
    }
    CABitmap bmp;
    // The drawing reaches dst only because bmp works on dst's own pixels after this call.
    bmp.set(*dst);
    // Keeps the low 32 bits, so a sum beyond the range wraps around instead of saturating:
    // 0x80000000 becomes -2147483648.
    auto wrap = [](std::int64_t v) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    };
    const std::int64_t w1 = src->width - 1;
    const std::int64_t h1 = src->height - 1;
    const _PNT tl{m[4], m[5]};
    // For a 3 by 2 source at 90 degrees m[0] = 0, m[2] = 65536 and tl is pixel (1, 0); this gives
    // tr = (1, 2), bl = (0, 0) and br = (0, 2).
    const _PNT tr{wrap(tl.x + w1 * m[0]), wrap(tl.y + w1 * m[2])};
    const _PNT bl{wrap(tl.x - h1 * m[2]), wrap(tl.y + h1 * m[0])};
    const _PNT br{wrap(tr.x - h1 * m[2]), wrap(tr.y + h1 * m[0])};
    const int lastX = dst->width - 1;
    const int lastY = dst->height - 1;
    // Column pass: from edge tl-tr to the first row and from edge br-bl to the last row.
    for (int x = 0; x <= lastX; ++x) {
        bmp.line(x, x_kara_y(tl, tr, x), x, 0, 1);
        bmp.line(x, x_kara_y(br, bl, x), x, lastY, 1);
    }
    // Row pass: from edge tr-br to the last column and from edge tl-bl to column 0.
    for (int y = 0; y <= lastY; ++y) {
        bmp.line(y_kara_x(tr, br, y), y, lastX, y, 1);
        bmp.line(y_kara_x(tl, bl, y), y, 0, y, 1);
    }
}
