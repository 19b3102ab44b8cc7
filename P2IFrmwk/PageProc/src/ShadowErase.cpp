// Erasing the shadow a fed sheet casts along an edge.
//
// Contents
//   QDEraseShadow                 entry: band of the page, search, copy back, whitening below
//   eraseShadow                   black-and-white copy, turn, search
//   privateDeleteShadow_forTATE   column runs, typical thickness, shadows, painting
//   judgeShadow                   thin, long enough, near the position, straight
//   paintWhite*                   painting of flagged columns
//
// Method
//   Each column is scanned upward three times from below the expected position; the runs of
//   black met give candidate spans. The span closest to the page's typical thin-run thickness
//   is the column's shadow. Adjacent overlapping columns form shadows, which must be long
//   (over a sixth of an inch), thin (3 mm at most), near the position and nearly straight.
//
// Notes
//   (1) The whitening below the position writes white in the page's own terms: 255 bytes for
//       gray and colour pages, clear bits for 1-bit pages (a set bit is black there).
//   (2) The 10-column sample of the edge extension never reaches past the shadow's columns.
#include "lvpageproc/ShadowErase.h"

#include "PageCommon.h"

#include "lvimg/Gray2Mono.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

namespace {

using lv::pageproc::rowOf;

// Whitens the band of shadow beside a page edge. The entry copies a strip of rows, and eraseShadow
// makes a 1-bit view of it, turned by 180 degrees for direction 0, so that the search can run
// upward from below the position in both cases. The search works in rows and columns of that view.
// 1-bit strips are painted in the searched bitmap itself, while gray and colour strips are painted
// through coordinates mapped back to the strip. The strip then replaces the page's rows.
constexpr int kBadArgument = -1001;
// Of the two codes, only this one reaches the caller of QDEraseShadow, as kGeneralFailure.
// kBadArgument ends there as a return of 0 with the whitening below the position skipped.
constexpr int kNoMemory = -1002;
// Serves twice in judgeShadow: as the limit on the mean steepness of a long shadow, and as the
// largest difference allowed between the slopes of its parts.
constexpr double kMaxSlopeDegrees = 5.0;
constexpr int kEdgeSample = 10;  // columns that give the edge extension its top row

// Millimetres to whole pixels, rounded to nearest for positive values: at 300 dpi, 3 mm gives 35,
// 6 mm gives 71 and 10 mm gives 118.
int px(double mm, int xRes) { return static_cast<int>(mm * (xRes / 25.4) + 0.5); }

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

bool black(const CABitmap& b, int x, int y)
{
    // The leftmost pixel is the top bit of its byte: x = 10 tests mask 0x20 of byte 1. No bounds
    // are checked, so x and y must lie inside the bitmap.
    return (b.m_data[static_cast<std::size_t>(y) * b.m_bpl + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}

struct Run
{
    // Both rows are inclusive, and row numbers grow downward, so highest <= lowest. All zeros mean
    // that no run was found.
    int highest = 0;
    int lowest = 0;
    int length = 0;
};

// One upward pass of a column from row `start`, never above `windowTop`.
Run findRun(const CABitmap& b, int x, int start, int windowTop)
{
    Run r;
    int y = start;
    while (y >= windowTop && !black(b, x, y)) {
        --y;
    }
    // The first test also catches a start that already lies above the window. A run met lower down
    // may still extend into windowTop; only one that begins there is dropped. Hence a run that was
    // found has lowest >= 1, which lets row 0 stand for "none" later.
    if (y < windowTop || y == windowTop) {
        return r;  // nothing, or a black pixel first met in the window's top row
    }
    r.lowest = y;
    while (y >= windowTop && black(b, x, y)) {
        --y;
    }
    // The loop stops one row above the run. With black in rows 20 to 25, y ends at 19, giving
    // highest 20 and length 6.
    r.highest = y + 1;
    r.length = r.lowest - r.highest + 1;
    return r;
}

// A 1-bit copy of the band: its own pixels for 1-bit bands, else a binarised copy.
struct MonoCopy
{
    _P2IIMG img;
    bool owned = false;
    ~MonoCopy()
    {
        // For a 1-bit band img points at the band's own pixels, which must not go to the
        // converter's free function. Only an image filled by P2i_gray2mono sets owned.
        if (owned) {
            P2i_gray2mono_free(nullptr, nullptr, &img);
        }
    }
};

}  // namespace

void changeCABitmap(CABitmap* bitmap, const _P2IIMG* image)
{
    // The eraser paints 1-bit bands through this view, so the image's pixels must outlive the
    // bitmap.
    bitmap->set(image->width, image->height, image->depth, image->rowBytes, image->data);
    // The search turns millimetres into pixels with m_xres, so the resolution has to be set before
    // searching. The cast keeps only the low 16 bits.
    bitmap->m_xres = static_cast<std::uint16_t>(image->xRes);
    bitmap->m_yres = static_cast<std::uint16_t>(image->yRes);
}

void changeP2IIMG(_P2IIMG* image, const CABitmap* bitmap)
{
    *image = _P2IIMG{};
    // The pixel pointer is shared, not duplicated, so the image is valid only as long as the
    // bitmap's buffer. Fields not assigned here keep the defaults from the reset above.
    image->data = bitmap->m_data;
    image->depth = bitmap->m_depth;
    image->width = bitmap->m_width;
    image->height = bitmap->m_height;
    image->rowBytes = bitmap->m_bpl;
    image->size = bitmap->m_size;
    image->xRes = bitmap->m_xres;
    image->yRes = bitmap->m_yres;
    image->endX = bitmap->m_width - 1;
    image->endY = bitmap->m_height - 1;
}

int pv_ColorToMono(const _P2IIMG* colour, _P2IIMG* mono)
{
    _P2IIMG gray = *colour;
    gray.depth = 8;
    // The gray rows are packed without padding, one byte per pixel, whatever the row stride of the
    // colour image.
    gray.rowBytes = colour->width;
    gray.size =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(colour->width) * colour->height);
    // The extra byte keeps the allocation non-empty for an image without pixels. The buffer lives
    // only until the return; the result is left in mono.
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[gray.size + 1]);
    if (!pixels) {
        return -2;
    }
    gray.data = pixels.get();
    // Pixels take four bytes and byte 0 is ignored. Green is at byte 2 in both orders; red and
    // blue swap between bytes 1 and 3.
    const int r = colour->colorOrder == 0 ? 1 : 3;
    const int b = colour->colorOrder == 0 ? 3 : 1;
    for (int y = 0; y < colour->height; ++y) {
        const std::uint8_t* p = rowOf(*colour, y);
        std::uint8_t* out = rowOf(gray, y);
        for (int x = 0; x < colour->width; ++x, p += 4) {
            // The weights add up to 256, so the shift by 8 keeps the full range: white gives 255 *
            // 256 >> 8 = 255.
            out[x] = static_cast<std::uint8_t>((150 * p[2] + 77 * p[r] + 29 * p[b]) >> 8);
        }
    }
    const IN_PARA_GR2MO para;  // both parameters 0
    if (P2i_gray2mono(&gray, &para, mono) != 0) {
        return -2;
    }
    mono->colorOrder = colour->colorOrder;
    return 0;
}

// Sets flag to 1 on shadows that pass every test and to 0 on the others. Columns must be in the
// searched bitmap's coordinates and indexed by x, as first and last are used directly as indices.
void judgeShadow(Shadow* shadows, const OneColShadow* columns, std::int32_t count,
                 std::int32_t xRes, std::int32_t, std::int32_t windowBottom, std::int32_t,
                 std::int32_t belowDepth)
{
    const int t3 = px(3, xRes);
    const double unit = xRes / 25.4;
    for (int i = 0; i < count; ++i) {
        Shadow& s = shadows[i];
        const int len = s.length;
        s.flag = 0;
        // Integer arithmetic: at 300 dpi the limit is 50, so 51 columns are the shortest length
        // accepted.
        if (len <= xRes * 12 / 72) {
            continue;  // shorter than a sixth of an inch
        }
        int thick = 0;
        int high = 0;
        std::int64_t sum = 0;
        for (int c = s.first; c <= s.last; ++c) {
            sum += columns[c].thickness;
            thick += columns[c].thickness > t3 ? 1 : 0;
            // With the caller's values, windowBottom - belowDepth comes to the position less 6 mm,
            // whether or not the window was cut at the bitmap's bottom. Tops above that row count
            // as too high.
            high += columns[c].top < windowBottom - belowDepth ? 1 : 0;
        }
        // Up to one percent of the columns may be too thick or too high: with 300 columns three
        // are tolerated and a fourth rejects. Below 100 columns a single one is enough to reject.
        if (thick > len * 0.01 || static_cast<double>(sum) / len > t3 || high > len * 0.01) {
            continue;
        }
        // Only shadows over 32 mm get this test. It leaves out 3 mm at each end and compares three
        // columns near the left with three near the right.
        if (len > px(32, xRes)) {
            const int k = px(3, xRes);
            const int a = s.first + k;
            const int span = (s.last - k) - a - 2;
            if (span > 0) {
                double angles = 0.0;
                for (int j = 0; j < 3; ++j) {
                    const OneColShadow& p = columns[a + j];
                    const OneColShadow& q = columns[a + span - 1 + j];
                    angles +=
                        std::fabs(degrees(std::atan(static_cast<double>(p.top - q.top) / span)));
                    angles += std::fabs(
                        degrees(std::atan(static_cast<double>(p.bottom - q.bottom) / span)));
                }
                // Six absolute angles were added, three for the top edge and three for the bottom.
                // Over a span of 400 columns, a steady shift of 34 rows (about 4.9 degrees) passes
                // and 36 rows (about 5.1) does not.
                if (angles / 6.0 > kMaxSlopeDegrees) {
                    continue;
                }
            }
        }
        // the top edge keeps one slope over the whole length and its halves, thirds ...
        const int parts = len >= 5 * unit + 0.5 ? 5 : 3;
        double reference = 0.0;
        int differing = 0;
        for (int n = 1; n <= parts; ++n) {
            // The full length is shortened by 2 because three neighbouring pairs are averaged:
            // reach is then len - 3, and the third pair ends exactly on the shadow's last column.
            const double sn = n == 1 ? len - 2.0 : static_cast<double>(len) / n;
            const int reach = static_cast<int>(sn) - 1;
            double mean = 0.0;
            // Angles keep their sign here, so a part that tilts the other way differs from the
            // reference even when it is equally steep.
            for (int j = 0; j < 3; ++j) {
                const int dy = columns[s.first + j].top - columns[s.first + reach + j].top;
                mean += degrees(std::atan(dy / sn));
            }
            mean /= 3.0;
            if (n == 1) {
                reference = mean;
            } else if (std::fabs(mean - reference) > kMaxSlopeDegrees) {
                ++differing;
            }
        }
        // One deviating part is forgiven; two reject the shadow.
        if (differing > 1) {
            continue;
        }
        s.flag = 1;
    }
}

// Clears each flagged column from its top to the bitmap's last row, not just to the run's lowest
// row, so everything below the shadow's upper edge goes white too.
void paintWhite_Tate(CABitmap* bitmap, const Shadow* shadows, std::int32_t count,
                     const OneColShadow* columns)
{
    for (int i = 0; i < count; ++i) {
        if (shadows[i].flag != 1) {
            continue;
        }
        for (int c = shadows[i].first; c <= shadows[i].last; ++c) {
            for (int y = std::max(columns[c].top, 0); y < bitmap->m_height; ++y) {
                bitmap->m_data[static_cast<std::size_t>(y) * bitmap->m_bpl + (c >> 3)] &=
                    static_cast<std::uint8_t>(~(0x80 >> (c & 7)));
            }
        }
    }
}

namespace {

// Sets `bytes` bytes from `offset` of each flagged column's pixel in rows top..bottom.
void paintColumns(_P2IIMG* band, const Shadow* shadows, std::int32_t count,
                  const OneColShadow* columns, int bpp, int offset, int bytes)
{
    // Both row limits are clamped to the band, so callers may pass ends outside it. Columns are
    // not clamped: first and last must already be valid for the band.
    for (int i = 0; i < count; ++i) {
        if (shadows[i].flag != 1) {
            continue;
        }
        for (int c = shadows[i].first; c <= shadows[i].last; ++c) {
            const int from = std::max(columns[c].top, 0);
            const int to = std::min(columns[c].bottom, band->height - 1);
            for (int y = from; y <= to; ++y) {
                std::memset(rowOf(*band, y) + c * bpp + offset, 255,
                            static_cast<std::size_t>(bytes));
            }
        }
    }
}

}  // namespace

void paintWhite_TateForColor(_P2IIMG* band, const Shadow* shadows, std::int32_t count,
                             const OneColShadow* columns)
{
    // Four bytes per pixel with the first one left as it was; only the three colour bytes become
    // 255.
    paintColumns(band, shadows, count, columns, 4, 1, 3);
}

void paintWhite_TateForGray(_P2IIMG* band, const Shadow* shadows, std::int32_t count,
                            const OneColShadow* columns)
{
    paintColumns(band, shadows, count, columns, 1, 0, 1);
}

// The sideways counterpart of paintWhite_Tate: first and last are rows, and top holds the x from
// which the row is cleared to its right end.
void paintWhite(CABitmap* bitmap, const Shadow* shadows, std::int32_t count,
                const OneColShadow* rows)
{
    for (int i = 0; i < count; ++i) {
        if (shadows[i].flag != 1) {
            continue;
        }
        for (int r = shadows[i].first; r <= shadows[i].last; ++r) {
            std::uint8_t* row = bitmap->m_data + static_cast<std::size_t>(r) * bitmap->m_bpl;
            for (int x = std::max(rows[r].top, 0); x < bitmap->m_width; ++x) {
                row[x >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
            }
        }
    }
}

// Here first and last are rows, while top and bottom hold the leftmost and rightmost x to paint,
// both inclusive. Byte 0 of each pixel is kept.
void paintWhiteForColor(_P2IIMG* band, const Shadow* shadows, std::int32_t count,
                        const OneColShadow* rows)
{
    for (int i = 0; i < count; ++i) {
        if (shadows[i].flag != 1) {
            continue;
        }
        for (int r = shadows[i].first; r <= shadows[i].last; ++r) {
            std::uint8_t* row = rowOf(*band, r);
            const int to = std::min(rows[r].bottom, band->width - 1);
            for (int x = std::max(rows[r].top, 0); x <= to; ++x) {
                std::memset(row + 4 * x + 1, 255, 3);
            }
        }
    }
}

// Finds the shadows in the 1-bit bitmap and paints them. A null band means the bitmap itself is
// painted; otherwise the bitmap is only read and band, which must have the same width and height,
// receives the paint.
int privateDeleteShadow_forTATE(CABitmap* bitmap, std::int32_t position, _P2IIMG* band,
                                std::int32_t direction)
{
    const int w = bitmap->m_width;
    const int h = bitmap->m_height;
    const int res = bitmap->m_xres;
    const int d6 = px(6, res);
    const int d3 = px(3, res);
    const int d10 = px(10, res);
    // bottom is exclusive. The window runs from 10 mm above the position to 6 mm below it; near
    // the bitmap's end it is cut at h, and depth shrinks by the same amount so that its top stays
    // put.
    int bottom = position + d6;
    int depth = d6 + d10;
    int belowDepth = 2 * d6;
    if (position + d6 > h) {
        bottom = h;
        depth = h - position + d10;
        belowDepth = h - position + d6;
    }
    const int windowTop = std::max(bottom - depth, 0);
    try {
        std::vector<Run> runs[3];
        for (auto& r : runs) {
            r.resize(static_cast<std::size_t>(w));
        }
        std::vector<OneColShadow> columns(static_cast<std::size_t>(w));
        std::vector<Shadow> shadows;
        for (int x = 0; x < w; ++x) {
            int start = bottom - 1;
            for (int pass = 0; pass < 3; ++pass) {
                runs[pass][x] = findRun(*bitmap, x, start, windowTop);
                // The next pass resumes just above the run found. When nothing was found, start
                // becomes 0, which ends the passes or, with windowTop 0, lets them find nothing
                // again. Passes not run leave zeroed runs.
                start = runs[pass][x].length > 0 ? runs[pass][x].highest - 1 : 0;
                if (start < windowTop) {
                    break;
                }
            }
        }
        // typical thickness of thin first runs well inside the bitmap
        std::int64_t sum = 0;
        int count = 0;
        for (const Run& r : runs[0]) {
            if (r.length >= 1 && r.length <= d3 && r.highest >= d6) {
                sum += r.length;
                ++count;
            }
        }
        int typical = 0;
        if (count > 0) {
            const double m1 = static_cast<double>(sum) / count;
            std::int64_t thickSum = 0;
            int thickCount = 0;
            for (const Run& r : runs[0]) {
                // A second mean over runs at least as long as the first mean leans towards the
                // thicker ones: lengths 4, 6 and 8 give 6 first, then (6 + 8) / 2 = 7.
                if (r.length >= 1 && r.length <= d3 && r.highest >= d6 && r.length >= m1) {
                    thickSum += r.length;
                    ++thickCount;
                }
            }
            // Kept in hundredths of a pixel, so a mean of 7 is stored as 700 and compared with 100
            // * span below. Without samples it is 0, which favours the shortest span.
            typical = thickCount > 0 ? static_cast<int>(thickSum * 100 / thickCount) : 0;
        }
        for (int x = 0; x < w; ++x) {
            const int lowest = runs[0][x].lowest;
            int best = 0;
            int bestDiff = 0;
            // Every span starts at the first run's lowest row, so choosing a later run bridges the
            // white gaps between. With typical 700 and runs 60..62 and 56..58, the spans are 3 and
            // 7; the second fits exactly and top becomes 56. Ties keep the earlier run.
            for (int k = 0; k < 3; ++k) {
                const int span = lowest - runs[k][x].highest + 1;
                const int diff = std::abs(typical - 100 * span);
                if (k == 0 || diff < bestDiff) {
                    best = k;
                    bestDiff = diff;
                }
            }
            OneColShadow& c = columns[x];
            c.top = runs[best][x].highest;
            c.bottom = lowest;
            c.thickness = c.top == 0 && c.bottom == 0 ? 0 : lowest - c.top + 1;
        }
        // a column continues its neighbour's shadow only when they overlap by half
        for (int x = 1; x < w; ++x) {
            const OneColShadow& p = columns[x - 1];
            OneColShadow& c = columns[x];
            // A column zeroed in the previous step is not compared with, so the next one can begin
            // a new shadow. A break therefore costs one column.
            if (p.thickness <= 0) {
                continue;
            }
            const int overlap = std::min(p.bottom, c.bottom) - std::max(p.top, c.top) + 1;
            // Rows 50..59 beside 55..64 share 5 of 10 and stay joined; beside 56..65 they share 4,
            // and the right column is dropped.
            if (overlap <= 0 || 2 * overlap < p.thickness || 2 * overlap < c.thickness) {
                c.thickness = 0;
            }
        }
        for (int x = 0; x < w;) {
            if (columns[x].thickness <= 0) {
                ++x;
                continue;
            }
            Shadow s;
            s.first = x;
            while (x < w && columns[x].thickness > 0) {
                ++x;
            }
            s.last = x - 1;
            s.length = s.last - s.first + 1;
            shadows.push_back(s);
        }
        if (shadows.empty()) {
            return 0;
        }
        const int n = static_cast<int>(shadows.size());
        // Shadows and columns are still in search coordinates here, as judgeShadow requires; the
        // mapping to band coordinates comes later.
        judgeShadow(shadows.data(), columns.data(), n, res, w, bottom, 2, belowDepth);
        if (band == nullptr) {
            paintWhite_Tate(bitmap, shadows.data(), n, columns.data());
            return 0;
        }
        // flagged shadows reach both edges, with the top of their representative columns
        Shadow* first = nullptr;
        Shadow* last = nullptr;
        // first and last may end up pointing at the same shadow. The pointers stay valid because
        // nothing is added to the vector afterwards.
        for (Shadow& s : shadows) {
            if (s.flag == 1) {
                first = first != nullptr ? first : &s;
                last = &s;
            }
        }
        if (first == nullptr) {
            return 0;
        }
        if (first->first > 0) {
            const int sample = std::min(kEdgeSample, first->length);
            double mean = 0.0;
            for (int c = first->first; c < first->first + sample; ++c) {
                mean += columns[c].top;
            }
            mean /= sample;
            int pick = first->first;
            // Walks inward from the outer column to the first whose top is at or above the mean
            // row. Tops 52, 51, 49, 48 have mean 50, so the column with 49 is taken.
            while (pick < first->first + sample - 1 && columns[pick].top > mean) {
                ++pick;
            }
            const int bottomRow = columns[first->first].bottom;
            const int t = columns[pick].top;
            // Also overwrites the shadow's own columns before pick, whose tops lie lower than the
            // mean. bottomRow and t were read beforehand because this loop can replace their
            // source.
            for (int c = 0; c < pick; ++c) {
                columns[c] = OneColShadow{t, bottomRow, bottomRow - t + 1};
            }
            first->first = 0;
            // Must be current before the right edge is handled, since last may be this same shadow
            // and its length limits the sample there.
            first->length = first->last + 1;
        }
        if (last->last < w - 1) {
            const int sample = std::min(kEdgeSample, last->length);
            double mean = 0.0;
            for (int c = last->last - sample + 1; c <= last->last; ++c) {
                mean += columns[c].top;
            }
            mean /= sample;
            int pick = last->last;
            while (pick > last->last - sample + 1 && columns[pick].top > mean) {
                --pick;
            }
            const int bottomRow = columns[last->last].bottom;
            const int t = columns[pick].top;
            for (int c = pick + 1; c < w; ++c) {
                columns[c] = OneColShadow{t, bottomRow, bottomRow - t + 1};
            }
            last->last = w - 1;
            last->length = last->last - last->first + 1;
        }
        // back to band rows (and, for a turned band, mirrored columns)
        std::vector<OneColShadow> paint(static_cast<std::size_t>(w));
        // A separate array is needed because mirroring within columns would overwrite entries not
        // yet read.
        for (int x = 0; x < w; ++x) {
            const int top = columns[x].top;
            // Turning by 180 degrees sends row top to h - 1 - top, so painting rows 0 to h - top
            // covers the shadow plus one row beyond its edge. With h = 119 and top = 100, rows 0
            // to 19 are painted. A top of 0 is limited to h - 1.
            if (direction == 0) {
                paint[static_cast<std::size_t>(w - 1 - x)] =
                    OneColShadow{0, top == 0 ? h - 1 : h - top, 0};
            } else {
                // Unturned, painting starts one row above the shadow's top and runs to the end of
                // the band.
                paint[static_cast<std::size_t>(x)] =
                    OneColShadow{top == 0 ? 0 : top - 1, band->height - 1, 0};
            }
        }
        if (direction == 0) {
            for (Shadow& s : shadows) {
                // Mirroring swaps the two ends, so the new first must be computed before last is
                // overwritten. At width 1000, columns 200..299 become 700..799.
                const int f = w - 1 - s.last;
                s.last = w - 1 - s.first;
                s.first = f;
            }
        }
        if (band->depth == 32) {
            paintWhite_TateForColor(band, shadows.data(), n, paint.data());
        } else {
            paintWhite_TateForGray(band, shadows.data(), n, paint.data());
        }
        return 0;
    } catch (const std::bad_alloc&) {
        // All allocations come before any painting, so running out of memory leaves both bitmap
        // and band unpainted.
        return kNoMemory;
    }
}

int eraseShadow(_P2IIMG* band, std::int32_t direction, std::int32_t position)
{
    // A position equal to the height is valid and means just below the last row; mode 0 passes
    // exactly that.
    if (position < 0 || position > band->height) {
        return kBadArgument;
    }
    MonoCopy mono;
    if (band->depth == 32) {
        if (pv_ColorToMono(band, &mono.img) != 0) {
            return kNoMemory;
        }
        mono.owned = true;
    } else if (band->depth == 8 || band->depth == 40) {
        // Only the header is copied and its depth set to 8 for the converter; the pixels are still
        // the band's.
        _P2IIMG gray = *band;
        gray.depth = 8;
        const IN_PARA_GR2MO para;
        if (P2i_gray2mono(&gray, &para, &mono.img) != 0) {
            return kBadArgument;
        }
        mono.owned = true;
    } else if (band->depth == 1) {
        mono.img = *band;
    } else {
        return kBadArgument;
    }
    // The search derives all its distances from the resolution, so it is taken from the band
    // rather than from the converter's result.
    mono.img.xRes = band->xRes;
    mono.img.yRes = band->yRes;
    CABitmap view;
    changeCABitmap(&view, &mono.img);
    CABitmap turned;
    CABitmap* searched = &view;
    if (direction == 0) {
        if (turned.rotate180(view) != 0) {
            return kNoMemory;
        }
        // Carried over by hand because the turned bitmap is the one searched, and its m_xres sets
        // the window and limits.
        turned.m_xres = view.m_xres;
        turned.m_yres = view.m_yres;
        searched = &turned;
    }
    const bool paintBitmap = band->depth == 1;
    const int err =
        privateDeleteShadow_forTATE(searched, position, paintBitmap ? nullptr : band, direction);
    if (err != 0 || !paintBitmap || direction != 0) {
        return err;  // a 1-bit band searched unturned was painted in place
    }
    CABitmap back;
    if (back.rotate180(turned) != 0) {
        return kNoMemory;
    }
    // Only the bytes that hold pixels are copied, row by row, because the two images may have
    // different strides. Padding in the band's rows is left alone.
    const std::size_t bytes = static_cast<std::size_t>((band->width + 7) / 8);
    for (int y = 0; y < band->height; ++y) {
        std::memcpy(rowOf(*band, y), back.m_data + static_cast<std::size_t>(y) * back.m_bpl, bytes);
    }
    return 0;
}

std::int32_t QDEraseShadow(LVIMG* page, const ImageDescription* desc, std::int32_t mode,
                           std::int32_t position)
{
    _P2IIMG view;
    // A position of 0 means nothing to do, in either mode. Other negative values pass and are
    // clamped to row 0.
    if (position == 0 || page == nullptr || desc == nullptr ||
        LVIMG2P2IIMG(page, desc, &view) != 0 || view.height <= 0 || view.data == nullptr) {
        return 0;
    }
    position = std::clamp(position, 0, view.height - 1);
    int start = 0;
    int end = 0;
    int bandPosition = 0;
    if (mode == 0) {
        // The top 10 mm of the page, inclusive of row end. The position just past the band becomes
        // the page's top edge once the band is turned, so apart from the zero test the caller's
        // position has no effect in this mode.
        end = std::min(static_cast<int>(view.xRes * 10 / 25.4 + 0.5), view.height - 1);
        bandPosition = end + 1;
    } else if (mode == 2) {
        // At 300 dpi and position 1000 the band is rows 882 to 1070, 189 rows, and bandPosition is
        // 119, one row below the position. Near the top, start stops at 0 and bandPosition shrinks
        // with it.
        start = std::max(position - static_cast<int>(view.xRes * 10 / 25.4), 0);
        end = std::min(position + static_cast<int>(view.xRes * 6 / 25.4), view.height - 1);
        bandPosition = position - start + 1;
    } else {
        return 0;
    }
    _P2IIMG band = view;
    band.height = end - start + 1;
    band.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(band.rowBytes) * band.height);
    band.startX = band.startY = 0;
    band.endX = band.width - 1;
    band.endY = band.height - 1;
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[band.size + 1]);
    if (!copy) {
        return lv::pageproc::kGeneralFailure;
    }
    std::memcpy(copy.get(), rowOf(view, start), band.size);
    band.data = copy.get();
    const int err = eraseShadow(&band, mode, bandPosition);
    // Runs before the error test, but eraseShadow's error returns all come before the band is
    // painted, so no half-painted strip reaches the page.
    std::memcpy(rowOf(view, start), copy.get(), band.size);
    if (err == kNoMemory) {
        return lv::pageproc::kGeneralFailure;
    }
    // Success includes finding no shadow, so the rows from the band's last one to the page's end
    // are whitened in that case too. Whole rows are filled, padding and byte 0 of colour pixels
    // included.
    if (mode == 2 && err == 0) {
        const int white = view.depth == 1 ? 0 : 255;
        for (int y = end; y < view.height; ++y) {
            std::memset(rowOf(view, y), white, static_cast<std::size_t>(view.rowBytes));
        }
    }
    return 0;
}
