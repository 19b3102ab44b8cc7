// Pixel access, clipping, drawing and in-place transforms of the bitmap object.
//
// Notes
//   (1) A rectangle that starts right of or below the image clips to (0, 0, 0, 0); the
//       members here treat it as empty rather than as the pixel at the origin, so a request
//       wholly outside the image never touches a pixel.
//   (2) 1-bit spans go a byte at a time with a left and a right edge mask.
#include "BitmapInternal.h"

#include "lvimg/CABitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

using lv::img::getPacked;
using lv::img::leftMask;
using lv::img::rightMask;
using lv::img::setPacked;

namespace {

// Coordinates beyond this are not drawn: no image is that large, and the walk would not end.
constexpr double kMaxDrawCoord = 1.0e8;

// Reads, draws on and transforms pixels directly in the bitmap's own buffer. Rectangle operations
// pass through clipped(), which settles whether there is anything to do and guarantees coordinates
// inside the rows; single pixels are range-checked by pget and pset, through which line() and
// circle() draw. Members that treat the buffer as plain bytes, such as swap_short or the
// argument-free donot, cover row padding as well. The shifts that take a source copy it into this
// object and then run the in-place version. Run lists written by bit2run are read back by run2bit.
bool drawable(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxDrawCoord; }

}  // namespace

// ---- clipping ------------------------------------------------------------------------------

void CABitmap::clip(ARECT2& r) const
{
    // Only a start beyond the right or bottom edge is caught here. A rectangle wholly to the left,
    // say columns -10 to -5, comes out as x1 = 0, x2 = -5; clipped() recognises that inverted
    // result as empty.
    if (r.x1 < m_width && r.y1 < m_height) {
        r.x1 = std::max(r.x1, 0);
        r.y1 = std::max(r.y1, 0);
        r.x2 = std::min(r.x2, m_width - 1);
        r.y2 = std::min(r.y2, m_height - 1);
    } else {
        r = ARECT2{};
    }
}

void CABitmap::clip(ARECT2& r, const ARECT2& src) const
{
    r = src;
    clip(r);
}

void CABitmap::clip(ARECT& r) const
{
    if (r.x < m_width && r.y < m_height) {
        // The inclusive right edge is fixed before x is raised to 0, so that cutting on the left
        // also shortens the width: x = -3, w = 10 gives right = 6, then x = 0, w = 7. 64 bits keep
        // x + w from overflowing.
        const std::int64_t right = std::min<std::int64_t>(std::int64_t{r.x} + r.w - 1, m_width - 1);
        const std::int64_t bottom =
            std::min<std::int64_t>(std::int64_t{r.y} + r.h - 1, m_height - 1);
        r.x = std::max(r.x, 0);
        r.y = std::max(r.y, 0);
        // A rectangle wholly to the left or above would give a negative size; it becomes 0.
        r.w = static_cast<std::int32_t>(std::max<std::int64_t>(right - r.x + 1, 0));
        r.h = static_cast<std::int32_t>(std::max<std::int64_t>(bottom - r.y + 1, 0));
    } else {
        r = ARECT{};
    }
}

void CABitmap::clip(ARECT& r, const ARECT& src) const
{
    r = src;
    clip(r);
}

bool CABitmap::clipped(ARECT2& r) const
{
    // This test must come before clip(), whose (0, 0, 0, 0) would pass the final check as a
    // one-pixel rectangle. The argument may have been changed even when the result is false.
    if (empty() || r.x1 >= m_width || r.y1 >= m_height) {
        return false;
    }
    clip(r);
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

// ---- pixel access --------------------------------------------------------------------------

int CABitmap::pget(int x, int y, unsigned long& value) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || m_data == nullptr) {
        return -1;
    }
    // For a depth without a layout the call still returns 0 but leaves value as the caller had it.
    if (lv::img::validDepth(m_depth)) {
        value = getPacked(row(y), x, m_depth);
    }
    return 0;
}

void CABitmap::pset(int x, int y, unsigned long value) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || m_data == nullptr) {
        return;
    }
    setPacked(row(y), x, m_depth, value);
}

void CABitmap::pset(double x, double y, unsigned long value) const
{
    // Rounds by adding a half and truncating toward zero: 2.5 goes to column 3. Truncation also
    // brings values just below zero to 0, for example -1.2 becomes -0.7 and then 0, so coordinates
    // above -1.5 reach the first column.
    const std::int64_t ix = lv::img::truncSat(x + 0.5);
    const std::int64_t iy = lv::img::truncSat(y + 0.5);
    // Compared in 64 bits before narrowing; a huge coordinate cast to int first could wrap into
    // the image.
    if (ix < 0 || iy < 0 || ix >= m_width || iy >= m_height) {
        return;
    }
    pset(static_cast<int>(ix), static_cast<int>(iy), value);
}

int CABitmap::pget(int x, int y, unsigned char& red, unsigned char& green,
                   unsigned char& blue) const
{
    // checked: three bytes at 3 x would run past the rows of a shallower image
    if (m_depth != 24 || x < 0 || y < 0 || x >= m_width || y >= m_height || m_data == nullptr) {
        return -1;
    }
    const unsigned char* p = row(y) + 3 * static_cast<std::ptrdiff_t>(x);
    // Stored order is blue, green, red, the reverse of the parameter order.
    blue = p[0];
    green = p[1];
    red = p[2];
    return 0;
}

void CABitmap::pset(int x, int y, unsigned char red, unsigned char green, unsigned char blue) const
{
    if (m_depth != 24 || x < 0 || y < 0 || x >= m_width || y >= m_height || m_data == nullptr) {
        return;
    }
    unsigned char* p = row(y) + 3 * static_cast<std::ptrdiff_t>(x);
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}

// ---- drawing -------------------------------------------------------------------------------

namespace {

// Sets or clears pixels x1..x2 of a 1-bit row.
void fillSpan1(unsigned char* row, int x1, int x2, bool black)
{
    // The span must already be clipped and ordered, since nothing is checked here. x1 = 5, x2 = 26
    // touches byte 0 through mask 0x07, fills bytes 1 and 2 whole and touches byte 3 through 0xE0.
    const int b1 = x1 >> 3;
    const int b2 = x2 >> 3;
    unsigned char lm = leftMask(x1);
    const unsigned char rm = rightMask(x2);
    // Start and end in the same byte: only bits allowed by both masks may change, and the
    // right-hand part below is skipped.
    if (b1 == b2) {
        lm &= rm;
    }
    auto apply = [black](unsigned char& b, unsigned char mask) {
        b = black ? static_cast<unsigned char>(b | mask) : static_cast<unsigned char>(b & ~mask);
    };
    apply(row[b1], lm);
    if (b2 > b1) {
        if (b2 - b1 > 1) {
            std::memset(row + b1 + 1, black ? 0xFF : 0x00, static_cast<std::size_t>(b2 - b1 - 1));
        }
        apply(row[b2], rm);
    }
}

}  // namespace

void CABitmap::FillRect(const ARECT2& rect, unsigned long value) const
{
    ARECT2 r = rect;
    if (!clipped(r)) {
        return;
    }
    for (int y = r.y1; y <= r.y2; ++y) {
        unsigned char* p = row(y);
        if (m_depth == 1) {
            // At depth 1 any non-zero value means black; at other depths the packed value is
            // stored as is.
            fillSpan1(p, r.x1, r.x2, value != 0);
        } else {
            for (int x = r.x1; x <= r.x2; ++x) {
                setPacked(p, x, m_depth, value);
            }
        }
    }
}

void CABitmap::clear(const ARECT2& r) const { FillRect(r, 0); }

// Zero is white at depth 1, but black at 24 bits, where it sets all three channels to 0.
void CABitmap::clear() const { FillRect(ARECT2{0, 0, m_width - 1, m_height - 1}, 0); }

void CABitmap::line(double x1, double y1, double x2, double y2, unsigned long value) const
{
    if (!drawable(x1) || !drawable(y1) || !drawable(x2) || !drawable(y2)) {
        return;
    }
    // The differences are cut to whole pixels; they choose the axis that is walked and drive the
    // error term, while the end points keep their fractions.
    const long dx = static_cast<long>(x2 - x1);
    const long dy = static_cast<long>(y2 - y1);
    // The longer axis advances one pixel per step, so the line has no gaps. An exact diagonal
    // counts as y-major.
    const bool majorY = std::labs(dx) <= std::labs(dy);
    const double a1 = majorY ? y1 : x1;
    const double b1 = majorY ? x1 : y1;
    const double a2 = majorY ? y2 : x2;
    const double b2 = majorY ? x2 : y2;
    const long majorDelta = std::labs(majorY ? dy : dx);
    const long minorDelta = std::labs(majorY ? dx : dy);

    double a;
    double b;
    double end;
    double farMinor;
    // Ends are exchanged where needed so that the major coordinate always rises; only the minor
    // direction then needs a sign.
    if (a1 > a2) {
        a = a2;
        b = b2;
        end = std::trunc(a1);
        farMinor = b1;
    } else {
        a = a1;
        b = b1;
        end = a2;
        farMinor = b2;
    }
    const double step = farMinor > b ? 1.0 : -1.0;
    auto plot = [&](double pa, double pb) {
        if (majorY) {
            pset(pb, pa, value);
        } else {
            pset(pa, pb, value);
        }
    };

    plot(a, b);
    // A horizontal or vertical run can skip its invisible part by arithmetic, so a line reaching
    // far outside the image costs no more than one that fits.
    if (minorDelta == 0) {
        // a straight run: only its part inside the image is walked
        const int limit = majorY ? m_height : m_width;
        // last is the number of whole steps from a that do not pass end. The two loops below
        // correct it by a step where rounding in end - a left it off.
        long last = end >= a + 1.0 ? static_cast<long>(std::floor(end - a)) : 0;
        while (last > 0 && a + static_cast<double>(last) > end) {
            --last;
        }
        while (a + static_cast<double>(last) + 1.0 <= end) {
            ++last;
        }
        // Step 0 is already plotted, so the walk begins at 1 or near the image edge: a = -1000
        // gives k = 998, coordinate -2. The margin of two is needed because pset still draws
        // coordinates above -1.5 in the first column.
        const long from = std::max(1L, static_cast<long>(std::ceil(-a - 2.0)));
        const long to = std::min(last, static_cast<long>(std::floor(limit - a + 1.0)));
        for (long k = from; k <= to; ++k) {
            plot(a + static_cast<double>(k), b);
        }
        return;
    }
    // Integer error stepping: each major step subtracts the minor difference, and the minor
    // coordinate moves when the error turns negative. From (0, 0) to (5, 2) the error starts at 2
    // and y runs 0, 0, 1, 1, 2, 2.
    long error = majorDelta >> 1;
    while (!(end < a + 1.0)) {
        a += 1.0;
        error -= minorDelta;
        if (error < 0) {
            b += step;
            error += majorDelta;
        }
        plot(a, b);
    }
}

void CABitmap::line_h(int x1, int x2, int y, unsigned long value) const
{
    if (y < 0 || y >= m_height || m_width <= 0 || m_data == nullptr) {
        return;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    // Without this test, clamping would turn a span left of the image into x1 = 0 with a negative
    // x2, which fillSpan1 cannot take.
    if (x2 < 0 || x1 >= m_width) {
        return;  // the whole span lies outside
    }
    x1 = std::max(x1, 0);
    x2 = std::min(x2, m_width - 1);
    if (m_depth == 1) {
        fillSpan1(row(y), x1, x2, value != 0);
    } else {
        line(x1, y, x2, y, value);
    }
}

void CABitmap::line_v(int x, int y1, int y2, unsigned long value) const
{
    if (x < 0 || x >= m_width || m_height <= 0 || m_data == nullptr) {
        return;
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    if (y2 < 0 || y1 >= m_height) {
        return;
    }
    y1 = std::max(y1, 0);
    y2 = std::min(y2, m_height - 1);
    if (m_depth == 1) {
        // The column stays in the same byte and bit on each row, so only the row changes in the
        // loop.
        const int b = x >> 3;
        for (int y = y1; y <= y2; ++y) {
            if (value != 0) {
                row(y)[b] |= m_on_mask[x & 7];
            } else {
                row(y)[b] &= m_off_mask[x & 7];
            }
        }
    } else {
        line(x, y1, x, y2, value);
    }
}

void line(const CABitmap& bmp, double rho, double theta, unsigned long value)
{
    // Draws x cos(theta) + y sin(theta) = rho between its crossings with the axes: rho = 100 at 45
    // degrees runs from (0, 141.4) to (141.4, 0). When sine or cosine is nearly zero one crossing
    // moves off towards infinity, where line() draws nothing, so those angles get a straight
    // vertical or horizontal line instead.
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    if (s > -0.0002 && s < 0.0002) {
        bmp.line(rho, 0, rho, bmp.m_height - 1, value);
    } else if (c > -0.0002 && c < 0.0002) {
        bmp.line(0, rho, bmp.m_width - 1, rho, value);
    } else {
        bmp.line(0, rho / s, rho / c, 0, value);
    }
}

void CABitmap::circle(int cx, int cy, int r, unsigned long value) const
{
    // Walks one eighth of the circle from (r, 0) up to the diagonal and mirrors each point eight
    // ways. Radius 0 plots the centre; a negative radius plots nothing.
    long x = r;
    long y = 0;
    long e = r;
    auto plot = [&](long px, long py) {
        if (px >= 0 && py >= 0 && px < m_width && py < m_height) {
            pset(static_cast<int>(px), static_cast<int>(py), value);
        }
    };
    while (y <= x) {
        plot(cx + x, cy + y);
        plot(cx - x, cy + y);
        plot(cx + x, cy - y);
        plot(cx - x, cy - y);
        plot(cx + y, cy + x);
        plot(cx - y, cy + x);
        plot(cx + y, cy - x);
        plot(cx - y, cy - x);
        // e is the margin left before x must step inwards. For r = 5 the walk visits (5,0), (5,1),
        // (5,2), (5,3), (4,4): after y = 3 the margin drops to -3, so x becomes 4 and e becomes 5.
        e = e - 2 * y + 1;
        y += 1;
        if (e < 0) {
            x -= 1;
            e += 2 * x;
        }
    }
}

// ---- in-place transforms -------------------------------------------------------------------

int CABitmap::donot(const CARect2& rect) const
{
    if (m_depth != 1) {
        return -1;
    }
    ARECT2 r = rect;
    if (!clipped(r)) {
        return 0;
    }
    const int b1 = r.x1 >> 3;
    const int b2 = r.x2 >> 3;
    unsigned char lm = leftMask(r.x1);
    const unsigned char rm = rightMask(r.x2);
    // Within a single byte both edges go into one mask, as the b2 branch below is then skipped and
    // would not apply the right edge.
    if (b1 == b2) {
        lm &= rm;
    }
    for (int y = r.y1; y <= r.y2; ++y) {
        unsigned char* p = row(y);
        p[b1] ^= lm;
        if (b2 > b1) {
            for (int b = b1 + 1; b < b2; ++b) {
                p[b] = static_cast<unsigned char>(~p[b]);
            }
            p[b2] ^= rm;
        }
    }
    return 0;
}

int CABitmap::donot() const
{
    if (m_data != nullptr) {
        // Flips the entire buffer at any depth. Unlike the rectangle version this includes padding
        // past the last column.
        for (std::uint32_t i = 0; i < m_size; ++i) {
            m_data[i] = static_cast<unsigned char>(~m_data[i]);
        }
    }
    return 0;
}

int CABitmap::negative(const ARECT2& rect) const
{
    if (m_depth != 24) {
        return -1;
    }
    ARECT2 r = rect;
    if (!clipped(r)) {
        return 0;
    }
    for (int y = r.y1; y <= r.y2; ++y) {
        unsigned char* p = row(y);
        // Each channel is inverted alone, so the loop runs over bytes: pixels 2 to 4 are bytes 6
        // to 14.
        for (std::ptrdiff_t i = 3 * std::ptrdiff_t{r.x1}; i < 3 * (std::ptrdiff_t{r.x2} + 1); ++i) {
            p[i] = static_cast<unsigned char>(255 - p[i]);
        }
    }
    return 0;
}

int CABitmap::negative() const { return negative(ARECT2{0, 0, m_width - 1, m_height - 1}); }

int CABitmap::func_xor(const CABitmap& other) const
{
    // The row length must agree too, because the buffers are combined byte by byte without regard
    // to rows.
    if (other.m_width != m_width || other.m_height != m_height || other.m_bpl != m_bpl) {
        return -1;
    }
    if (m_data == nullptr || other.m_data == nullptr) {
        return 0;
    }
    const std::uint32_t n = std::min(m_size, other.m_size);
    // Passing the bitmap itself clears it, since a byte XORed with itself is zero.
    for (std::uint32_t i = 0; i < n; ++i) {
        m_data[i] ^= other.m_data[i];
    }
    return 0;
}

void CABitmap::swap_short() const
{
    // Exchanges the bytes of each 16-bit unit, counted from the start of the buffer and not per
    // row; an odd last byte stays as it is.
    for (std::uint32_t i = 0; m_data != nullptr && i + 1 < m_size; i += 2) {
        std::swap(m_data[i], m_data[i + 1]);
    }
}

void CABitmap::swap_long() const
{
    // Reverses each group of four bytes, 0 1 2 3 to 3 2 1 0; up to three bytes left over at the
    // end are not touched.
    for (std::uint32_t i = 0; m_data != nullptr && i + 3 < m_size; i += 4) {
        std::swap(m_data[i], m_data[i + 3]);
        std::swap(m_data[i + 1], m_data[i + 2]);
    }
}

void CABitmap::swap_bit_char() const
{
    for (std::uint32_t i = 0; m_data != nullptr && i < m_size; ++i) {
        m_data[i] = m_rbit[m_data[i]];
    }
}

void CABitmap::mirror_x(const ARECT2& rect) const
{
    ARECT2 r = rect;
    if (!clipped(r)) {
        return;
    }
    // Rows are exchanged from the outside in, within the rectangle's columns only. Half the height
    // is enough; going further would undo the work, and a middle row stays in place.
    for (int k = 0; k < (r.y2 - r.y1 + 1) / 2; ++k) {
        unsigned char* top = row(r.y1 + k);
        unsigned char* bottom = row(r.y2 - k);
        for (int x = r.x1; x <= r.x2; ++x) {
            const unsigned long a = getPacked(top, x, m_depth);
            setPacked(top, x, m_depth, getPacked(bottom, x, m_depth));
            setPacked(bottom, x, m_depth, a);
        }
    }
}

// The whole image has no columns to spare, so complete rows can be exchanged instead of single
// pixels.
void CABitmap::mirror_x() const { upsidedown(); }

void CABitmap::mirror_y(const ARECT2& rect) const
{
    ARECT2 r = rect;
    if (!clipped(r)) {
        return;
    }
    for (int y = r.y1; y <= r.y2; ++y) {
        unsigned char* p = row(y);
        for (int k = 0; k < (r.x2 - r.x1 + 1) / 2; ++k) {
            const unsigned long a = getPacked(p, r.x1 + k, m_depth);
            setPacked(p, r.x1 + k, m_depth, getPacked(p, r.x2 - k, m_depth));
            setPacked(p, r.x2 - k, m_depth, a);
        }
    }
}

void CABitmap::mirror_y() const
{
    if (empty()) {
        return;
    }
    if (m_depth != 1) {
        mirror_y(ARECT2{0, 0, m_width - 1, m_height - 1});
        return;
    }
    const int nb = (m_width + 7) / 8;
    // Number of unused bits in the last byte. For width 13 it is 7 - 12 % 8 = 3, matching 2 bytes
    // less 13 pixels.
    const int shift = 7 - ((m_width - 1) % 8);
    for (int y = 0; y < m_height; ++y) {
        unsigned char* p = row(y);
        // Reverses the byte order and, through m_rbit, the bits in each byte. With an odd count
        // the loop must include i == j, or the middle byte would keep its bit order.
        for (int i = 0, j = nb - 1; i <= j; ++i, --j) {
            const unsigned char a = m_rbit[p[i]];
            p[i] = m_rbit[p[j]];
            p[j] = a;
        }
        // The reversal moved the padding to the left end, so the row is shifted left by that
        // amount to bring the first pixel back to column 0. Going upwards reads p[i + 1] before it
        // is shifted itself; zeros enter at the end.
        if (shift != 0) {
            for (int i = 0; i < nb; ++i) {
                const unsigned next = i + 1 < nb ? p[i + 1] : 0u;
                p[i] = static_cast<unsigned char>((p[i] << shift) | (next >> (8 - shift)));
            }
        }
    }
}

void CABitmap::mirror_xy(const ARECT2& r) const
{
    // The two mirrors together turn the rectangle by 180 degrees; each clips it again to the same
    // area.
    mirror_x(r);
    mirror_y(r);
}

void CABitmap::mirror_xy() const
{
    mirror_x();
    mirror_y();
}

void CABitmap::upsidedown() const
{
    if (m_data == nullptr || m_bpl <= 0) {
        return;
    }
    // Whole rows including padding are exchanged, so this works at any depth. The middle row of an
    // odd height stays.
    for (int k = 0; k < m_height / 2; ++k) {
        std::swap_ranges(row(k), row(k) + m_bpl, row(m_height - 1 - k));
    }
}

// ---- one-pixel shifts ----------------------------------------------------------------------

void CABitmap::_ue(const ABITMAP& rec)
{
    if (rec.data == nullptr || rec.height <= 0 || rec.bpl <= 0) {
        return;
    }
    const std::size_t bpl = static_cast<std::size_t>(rec.bpl);
    // Source and target overlap by all but one row, hence memmove. With a single row nothing moves
    // and the row is just cleared.
    std::memmove(rec.data, rec.data + bpl, bpl * static_cast<std::size_t>(rec.height - 1));
    std::memset(rec.data + bpl * static_cast<std::size_t>(rec.height - 1), 0, bpl);
}

void CABitmap::_sita(const ABITMAP& rec)
{
    if (rec.data == nullptr || rec.height <= 0 || rec.bpl <= 0) {
        return;
    }
    const std::size_t bpl = static_cast<std::size_t>(rec.bpl);
    std::memmove(rec.data + bpl, rec.data, bpl * static_cast<std::size_t>(rec.height - 1));
    std::memset(rec.data, 0, bpl);
}

void CABitmap::shiftRows(int direction) const
{
    ABITMAP rec;
    getABITMAP(rec);
    // Negative moves the picture up, anything else down; the vacated row is zeroed.
    if (direction < 0) {
        _ue(rec);
    } else {
        _sita(rec);
    }
}

void CABitmap::shiftColumns(int direction) const
{
    if (m_data == nullptr || m_bpl <= 0) {
        return;
    }
    for (int y = 0; y < m_height; ++y) {
        unsigned char* p = row(y);
        if (direction > 0) {  // right
            // Runs from the end so that p[i - 1] still holds its old value when its lowest bit is
            // carried over: bytes 0x01, 0x80 become 0x00, 0xC0. One bit is one pixel at depth 1.
            for (int i = m_bpl - 1; i > 0; --i) {
                p[i] = static_cast<unsigned char>((p[i] >> 1) | (p[i - 1] << 7));
            }
            p[0] = static_cast<unsigned char>(p[0] >> 1);
        } else {
            // Runs forwards for the same reason: the top bit of p[i + 1] must be taken before that
            // byte is shifted.
            for (int i = 0; i + 1 < m_bpl; ++i) {
                p[i] = static_cast<unsigned char>((p[i] << 1) | (p[i + 1] >> 7));
            }
            p[m_bpl - 1] = static_cast<unsigned char>(p[m_bpl - 1] << 1);
        }
    }
}

void CABitmap::ue() const { shiftRows(-1); }
void CABitmap::sita() const { shiftRows(1); }
void CABitmap::migi() const { shiftColumns(1); }
void CABitmap::hidari() const { shiftColumns(-1); }
// Diagonal moves are a column shift and a row shift. The two do not affect each other, so either
// order gives the same picture.
void CABitmap::hidari_ue() const
{
    shiftColumns(-1);
    shiftRows(-1);
}
void CABitmap::migi_ue() const
{
    shiftColumns(1);
    shiftRows(-1);
}
void CABitmap::hidari_sita() const
{
    shiftColumns(-1);
    shiftRows(1);
}
void CABitmap::migi_sita() const
{
    shiftColumns(1);
    shiftRows(1);
}

// Shifting a bitmap from itself needs no copy, so duplicate() is skipped and 0 is returned.
int CABitmap::duplicateUnlessSelf(const CABitmap& src) { return &src == this ? 0 : duplicate(src); }

// Generates the overloads that take a source: copy it here, then run the in-place shift of the
// same name. If the copy fails its code is returned and no shift takes place.
#define LV_SHIFT_FROM_SOURCE(name)               \
    int CABitmap::name(const CABitmap& src)      \
    {                                            \
        const int rc = duplicateUnlessSelf(src); \
        if (rc != 0) {                           \
            return rc;                           \
        }                                        \
        name();                                  \
        return 0;                                \
    }
LV_SHIFT_FROM_SOURCE(ue)
LV_SHIFT_FROM_SOURCE(sita)
LV_SHIFT_FROM_SOURCE(migi)
LV_SHIFT_FROM_SOURCE(hidari)
LV_SHIFT_FROM_SOURCE(hidari_ue)
LV_SHIFT_FROM_SOURCE(migi_ue)
LV_SHIFT_FROM_SOURCE(hidari_sita)
LV_SHIFT_FROM_SOURCE(migi_sita)
#undef LV_SHIFT_FROM_SOURCE

// ---- run lists -----------------------------------------------------------------------------

int CABitmap::bit2run(const unsigned char* row, int x1, int x2, unsigned short* runs)
{
    // entries are 16-bit and the reader stops at the first negative one
    if (row == nullptr || runs == nullptr || x1 < 0 || x2 < x1 || x2 + 1 > 0x7FFF) {
        return -1;
    }
    // The list is x1, then each column where the colour changes, then x2 + 1 and two end marks.
    // Bytes 0x3C, 0x00 over columns 0 to 15 give 0, 2, 6, 16, 0xFFFF, 0xFFFF and the result 6.
    // With alternating pixels it needs up to the span length plus 4 entries.
    int n = 0;
    runs[n++] = static_cast<unsigned short>(x1);
    bool black = false;
    int x = x1;
    while (x <= x2) {
        // Skips eight pixels at once when an aligned byte lies wholly inside the span and has the
        // colour of the current run, since no change can occur in it.
        if ((x & 7) == 0 && x + 7 <= x2 && row[x >> 3] == (black ? 0xFF : 0x00)) {
            x += 8;
            continue;
        }
        if (lv::img::bitAt(row, x) != black) {
            black = !black;
            runs[n++] = static_cast<unsigned short>(x);
        }
        ++x;
    }
    // Closes a run that is still black at the end: black in columns 12 to 15 gives the pair 12,
    // 16. After a white end the entry pairs with the first end mark instead and is ignored.
    runs[n++] = static_cast<unsigned short>(x2 + 1);
    runs[n++] = 0xFFFF;
    runs[n++] = 0xFFFF;
    return n;
}

void CABitmap::run2bit(unsigned char* row, const unsigned short* runs)
{
    if (row == nullptr || runs == nullptr) {
        return;
    }
    // Entry 0 is only the start of the span, so the black pairs begin at entry 1. As 16-bit signed
    // values the end marks read as -1 and stop the loop; a list without one would be read past its
    // end.
    for (int i = 1;; i += 2) {
        const auto from = static_cast<std::int16_t>(runs[i]);
        const auto to = static_cast<std::int16_t>(runs[i + 1]);
        if (to < 0 || from < 0) {
            return;
        }
        if (from < to) {
            // The second entry of a pair is the first white column, hence to - 1. Only black is
            // written, so the row must be white beforehand if it is to match the list exactly.
            fillSpan1(row, from, to - 1, true);
        }
    }
}
