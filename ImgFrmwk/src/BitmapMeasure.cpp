// Measurement of 1-bit images: black counts, row and column profiles, run crossings, the
// bounding box of the black pixels, and the bar-chart redraw.
//
// Notes
//   (1) Profiles are 16-bit counts: a span that could hold more than 65535 pixels is refused.
//   (2) Spans of cross_x, cross_y and abmp_hist are clipped to the image.
#include "BitmapInternal.h"

#include "lvimg/CABitmap.h"
#include "lvimg/abmp.h"

#include <algorithm>
#include <cstring>

using lv::img::bitAt;

namespace {

// Counts black pixels along rows, columns and whole rectangles, and finds the box that encloses
// them. The rectangle members clip first and then work row by row; countSpan does the byte-wise
// counting for CountBit, proj_y, abmp_hist and gaisetu. Profile arrays are indexed by image
// coordinate, not by offset inside the rectangle, so the caller's array must reach the last
// clipped column or row. abmp_hist is the one function here that changes the image.
constexpr int kMaxCount = 0xFFFF;

ARECT2 whole(const CABitmap& b) { return ARECT2{0, 0, b.m_width - 1, b.m_height - 1}; }

// Black pixels x1..x2 of a row.
long countSpan(const unsigned char* row, int x1, int x2)
{
    // Whole bytes are counted through m_cbit, with the two end bytes masked. For x1 = 3, x2 = 12
    // the masks are 0x1F on byte 0 and 0xF8 on byte 1. Needs x1 <= x2, both inside the row.
    const int b1 = x1 >> 3;
    const int b2 = x2 >> 3;
    unsigned char lm = lv::img::leftMask(x1);
    const unsigned char rm = lv::img::rightMask(x2);
    // A span within one byte needs both masks at once: 2..5 gives 0x3F & 0xFC = 0x3C. Adding two
    // masked counts would count pixels twice.
    if (b1 == b2) {
        return CABitmap::m_cbit[row[b1] & lm & rm];
    }
    long n = CABitmap::m_cbit[row[b1] & lm] + CABitmap::m_cbit[row[b2] & rm];
    for (int b = b1 + 1; b < b2; ++b) {
        n += CABitmap::m_cbit[row[b]];
    }
    return n;
}

}  // namespace

long CABitmap::CountBit(const ARECT2& rect) const
{
    ARECT2 r = rect;
    if (!clipped(r)) {
        return 0;
    }
    long n = 0;
    for (int y = r.y1; y <= r.y2; ++y) {
        n += countSpan(row(y), r.x1, r.x2);
    }
    return n;
}

long CABitmap::CountBit() const { return CountBit(whole(*this)); }

int CABitmap::proj_x(unsigned short* counts, const ARECT2& rect) const
{
    ARECT2 r = rect;
    if (counts == nullptr) {
        return -1;
    }
    // An empty rectangle is a success that leaves counts untouched, so the caller cannot rely on
    // zeros there.
    if (!clipped(r)) {
        return 0;
    }
    if (r.y2 - r.y1 + 1 > kMaxCount) {
        return -1;
    }
    // Only columns r.x1 to r.x2 are reset; entries outside keep their old values.
    std::fill(counts + r.x1, counts + r.x2 + 1, 0);
    const int b1 = r.x1 >> 3;
    const int b2 = r.x2 >> 3;
    for (int y = r.y1; y <= r.y2; ++y) {
        const unsigned char* p = row(y);
        for (int b = b1; b <= b2; ++b) {
            unsigned v = p[b];
            if (b == b1) {
                v &= lv::img::leftMask(r.x1);
            }
            if (b == b2) {
                v &= lv::img::rightMask(r.x2);
            }
            // The top bit is tested and the byte shifted until no set bit is left, so white bytes
            // cost nothing. In byte 2, the value 0x41 raises columns 17 and 23.
            for (int k = 0; v != 0; ++k, v = (v << 1) & 0xFF) {
                if (v & 0x80u) {
                    ++counts[8 * b + k];
                }
            }
        }
    }
    return 0;
}

int CABitmap::proj_y(unsigned short* counts, const ARECT2& rect) const
{
    ARECT2 r = rect;
    if (counts == nullptr) {
        return -1;
    }
    if (!clipped(r)) {
        return 0;
    }
    // The limit is on the width here, because each count runs along a row; proj_x limits the
    // height for the same reason.
    if (r.x2 - r.x1 + 1 > kMaxCount) {
        return -1;
    }
    for (int y = r.y1; y <= r.y2; ++y) {
        counts[y] = static_cast<unsigned short>(countSpan(row(y), r.x1, r.x2));
    }
    return 0;
}

int CABitmap::proj(unsigned short* xcounts, unsigned short* ycounts, const ARECT2& rect) const
{
    ARECT2 r = rect;
    if (xcounts == nullptr || ycounts == nullptr) {
        return -1;
    }
    if (!clipped(r)) {
        return 0;
    }
    // Both profiles are gathered in one pass, so both sides must fit a 16-bit count.
    if (r.x2 - r.x1 + 1 > kMaxCount || r.y2 - r.y1 + 1 > kMaxCount) {
        return -1;
    }
    std::fill(xcounts + r.x1, xcounts + r.x2 + 1, 0);
    std::fill(ycounts + r.y1, ycounts + r.y2 + 1, 0);
    for (int y = r.y1; y <= r.y2; ++y) {
        const unsigned char* p = row(y);
        for (int x = r.x1; x <= r.x2; ++x) {
            if (bitAt(p, x)) {
                ++xcounts[x];
                ++ycounts[y];
            }
        }
    }
    return 0;
}

int CABitmap::proj_x(unsigned short* counts) const { return proj_x(counts, whole(*this)); }

int CABitmap::proj_y(unsigned short* counts) const { return proj_y(counts, whole(*this)); }

int CABitmap::proj(unsigned short* xcounts, unsigned short* ycounts) const
{
    return proj(xcounts, ycounts, whole(*this));
}

int hist_yoko(const ABITMAP* rec, unsigned short* counts)
{
    if (rec == nullptr) {
        return -1;
    }
    CABitmap b;
    b.set(*rec);
    // One count per row, so the array needs as many entries as the image has rows; hist_tate does
    // the same per column.
    return b.proj_y(counts);
}

int hist_tate(const ABITMAP* rec, unsigned short* counts)
{
    if (rec == nullptr) {
        return -1;
    }
    CABitmap b;
    b.set(*rec);
    return b.proj_x(counts);
}

int abmp_hist(const CABitmap& bmp, const ARECT2& rect, int direction)
{
    ARECT2 r = rect;
    if (!bmp.clipped(r)) {
        return -1;
    }
    if (direction != 0) {
        for (int y = r.y1; y <= r.y2; ++y) {
            // The count has to be taken before the row is cleared. The bar then starts at the left
            // edge: r.x1 = 10 with four black pixels draws columns 10 to 13.
            const long n = countSpan(bmp.row(y), r.x1, r.x2);
            bmp.line_h(r.x1, r.x2, y, 0);
            if (n > 0) {
                bmp.line_h(r.x1, static_cast<int>(r.x1 + n - 1), y, 1);
            }
        }
    } else {
        for (int x = r.x1; x <= r.x2; ++x) {
            long n = 0;
            for (int y = r.y1; y <= r.y2; ++y) {
                n += bitAt(bmp.row(y), x) ? 1 : 0;
            }
            bmp.line_v(x, r.y1, r.y2, 0);
            if (n > 0) {
                // Column bars stand on the bottom edge: r.y2 = 99 with three black pixels draws
                // rows 97 to 99.
                bmp.line_v(x, static_cast<int>(r.y2 - n + 1), r.y2, 1);
            }
        }
    }
    return 0;
}

int CABitmap::cross_x(int x1, int x2, int y) const
{
    if (empty() || y < 0 || y >= m_height) {
        return 0;
    }
    const int from = std::max(x1, 0);
    const int to = std::min(x2, m_width - 1);
    const unsigned char* p = row(y);
    int n = 0;
    for (int x = from; x <= to; ++x) {
        // A run is counted at its first black pixel, and one already under way at from counts too.
        // Testing x == from first also prevents a read at column -1.
        if (bitAt(p, x) && (x == from || !bitAt(p, x - 1))) {  // outside counts as white
            ++n;
        }
    }
    return n;
}

int CABitmap::cross_y(int y1, int y2, int x) const
{
    if (empty() || x < 0 || x >= m_width) {
        return 0;
    }
    const int from = std::max(y1, 0);
    const int to = std::min(y2, m_height - 1);
    int n = 0;
    for (int y = from; y <= to; ++y) {
        if (bitAt(row(y), x) && (y == from || !bitAt(row(y - 1), x))) {
            ++n;
        }
    }
    return n;
}

int CABitmap::gaisetu(ARECT2& box, const ARECT2& rect) const
{
    // box receives the clipped rectangle up front, so it is written even when no black pixel is
    // found and 0 is returned.
    clip(box, rect);
    ARECT2 r = rect;
    if (!clipped(r)) {
        return 0;
    }
    int top = -1;
    int bottom = -1;
    for (int y = r.y1; y <= r.y2; ++y) {
        if (countSpan(row(y), r.x1, r.x2) != 0) {
            if (top < 0) {
                top = y;
            }
            bottom = y;
        }
    }
    if (top < 0) {
        return 0;
    }
    // Both start just past the opposite edge, meaning "nothing found yet". Row top is known to
    // hold a black pixel, so both are set in the first pass.
    int left = r.x2 + 1;
    int right = r.x1 - 1;
    for (int y = top; y <= bottom; ++y) {
        const unsigned char* p = row(y);
        // Only columns that could still widen the box are examined, so the scans get shorter as
        // the box grows.
        for (int x = r.x1; x < left; ++x) {
            if (bitAt(p, x)) {
                left = x;
                break;
            }
        }
        for (int x = r.x2; x > right; --x) {
            if (bitAt(p, x)) {
                right = x;
                break;
            }
        }
    }
    box = ARECT2{left, top, right, bottom};
    return 1;
}

int CABitmap::gaisetu(ARECT2& box) const { return gaisetu(box, whole(*this)); }
