// Edge points of a document on the reduced page.
//
// Contents
//   GetEdgeH1()     left and right points on rows every 2 or 4 mm
//   GetEdgeHSub()   first candidate from each end of one row
//   is_point_edge() streak test of a side candidate
//   GetEdgeV1()     top and bottom points on columns
//   GetEdgeVSub()   first and last transition down a column
//   GetEdgeH2()     refinement of side points on a 5 mm window
//   GetEdgeV2()     refinement of top and bottom points
//   GetEdgeFwd()    strongest peak of a forward window
//   GetEdgeBck()    strongest peak of a backward window
//
// Method
//   A position of a 5 x 5 mean line is a candidate when it differs from the background
//   reference (row 2 of the image) by more than 6 and its local slope exceeds 4. With
//   bTatesujiJudge a side candidate must be backed by transitions in the columns 4 and 8
//   pixels inward; a column with none at all is a streak of the scanner, remembered for the
//   rest of the search.
//
// Notes
//   (1) The streak test runs on scan lines k = 1, 4, 7, ... only.
//   (2) A refinement window that holds no edge drops its point: one without any peak
//       (GetEdgeFwd and GetEdgeBck give -1, one pixel before the window), and one whose
//       profile nowhere changes by more than 4 levels across two pixels, the least slope a
//       transition of the first search has. Its strongest peak is noise of the backing, and
//       the point would stand millimetres off the sheet: a scan line beside a side meets the
//       sheet's ramp only in its 5 x 5 means, and a single transition there, at a corner,
//       becomes a top (or left) point whose window lies on the backing beyond the corner.
//   (3) A scan line whose first and last transitions lie 2 mm apart or less met one
//       transition, as a line with a single hit does, and gives only its first point: a line
//       across the sheet meets two of its sides at least 20 mm apart (the smallest
//       document), so these two are the ramp of one side (met near a corner, by a line
//       beside a side or crossing a turned sheet's side near its end, or, on a backing
//       close to the paper's shade, the one side the line crosses steeply enough to show),
//       or a thin mark on the backing. Taken as a top and a bottom point (or a left and a
//       right one) they would stand for a side they are not on, and the refinement of the
//       far one would carry it up to 4 mm off the sheet; dropping both would lose the near
//       one too, which on such a backing is often the only point a side has near its ends.
#include "lvcrop/EdgeSearch.h"

#include "CropLogInternal.h"

#include "lvcrop/CropGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

using lv::crop::detail::kUnitSub;
using lv::crop::detail::logMemoryError;

bool beyondRef(int m, int r) { return m > r + 6 || m < r - 6; }

bool isCandidate(const std::uint8_t* m, const std::uint8_t* r, int x)
{
    return beyondRef(m[x], r[x]) && std::abs(m[x + 1] - m[x - 1]) > 4;
}

bool contains(const std::vector<int>& v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// First candidate scanning x from `from` by `step`, with the streak test when asked for.
// Returns the column, -1 when none, or a negative error below -1 (as -2 - code).
int scanRow(const _P2IIMG* img, const std::uint8_t* m, const std::uint8_t* r, int width,
            int channel, std::vector<int>& stripes, int k, int direction, const CropContext& ctx,
            std::int32_t* err)
{
    const int step = direction == 0 ? 1 : -1;
    for (int x = direction == 0 ? 1 : width - 2; x >= 1 && x <= width - 2; x += step) {
        if (!isCandidate(m, r, x)) {
            continue;
        }
        if (!ctx.bTatesujiJudge) {
            return x;
        }
        const std::int32_t answer = is_point_edge(img, r, x, channel, stripes, k, direction, ctx);
        if (answer < 0) {
            *err = answer;
            return -1;
        }
        if (answer == 1) {
            return x;
        }
    }
    return -1;
}

// Whether a window's gradient anywhere exceeds the least slope of a transition (note 2).
bool holdsEdge(const std::int32_t* grad, int n, bool colour)
{
    const std::int32_t* end = grad + static_cast<std::size_t>(colour ? 3 : 1) * n;
    return std::any_of(grad, end, [](std::int32_t g) { return std::abs(g) > 4; });
}

// Start of a refinement window of n pixels for a point at p in a line of `size` pixels.
int windowStart(int p, int n, int w, bool forward, int size)
{
    int start = forward ? p - n / 4 : p + w / 4 - w;
    start = std::max(start, 1);
    if (start + n >= size - 1) {
        start = size - n - 1;
    }
    return start;
}

void refinePoints(const _P2IIMG* img, EdgeList* points, bool vertical, bool erase, int w,
                  int topWidth, std::vector<std::uint8_t>& profile, std::vector<std::int32_t>& grad,
                  const CropContext& ctx);

std::int32_t refine(const _P2IIMG* img, EdgeList* points, bool vertical, bool erase,
                    CropContext& ctx)
{
    const int res = vertical ? img->yRes : img->xRes;
    const int w = static_cast<int>(res * 5.0 / 25.4);
    bool wideTop = true;
    if (vertical) {
        if (ctx.bTekari) {
            const int limit = static_cast<int>(img->xRes * 5.0 / 25.4);
            int tops = 0;
            int high = 0;
            for (const _POINTP& p : *points) {
                if (p.nSide == kSideTop) {
                    ++tops;
                    high += p.y < limit ? 1 : 0;
                }
            }
            wideTop = high > tops / 2;
        }
        ctx.n1500um = static_cast<int>(img->xRes * 1.5 / 25.4);
    }
    const int narrowTop = static_cast<int>(img->yRes * 3.5 / 25.4);
    std::vector<std::uint8_t> profile;
    std::vector<std::int32_t> grad;
    try {
        profile.resize(static_cast<std::size_t>(std::max(w, narrowTop)) * 3);
        grad.resize(profile.size());
    } catch (const std::bad_alloc&) {
        logMemoryError(kUnitSub, __LINE__);
        return kCropNoMemory;
    }
    try {
        refinePoints(img, points, vertical, erase, w, wideTop ? w : narrowTop, profile, grad, ctx);
    } catch (const std::bad_alloc&) {
        logMemoryError(kUnitSub, __LINE__);
        return kCropNoMemory;
    }
    return kCropOk;
}

void refinePoints(const _P2IIMG* img, EdgeList* points, bool vertical, bool erase, int w,
                  int topWidth, std::vector<std::uint8_t>& profile, std::vector<std::int32_t>& grad,
                  const CropContext& ctx)
{
    const bool colour = img->depth == 32;
    const int size = vertical ? img->height : img->width;
    for (auto it = points->begin(); it != points->end();) {
        const bool forward = vertical ? it->nSide == kSideTop : it->nSide == kSideLeft;
        const int n = (vertical && forward) ? topWidth : w;
        const int p = vertical ? it->y : it->x;
        const int start = windowStart(p, n, w, forward, size);
        if (n < 5 || start < 1) {
            ++it;  // a window wider than the image: nothing to refine on
            continue;
        }
        if (vertical) {
            GetAveV(img, it->x, start, n, profile.data());
        } else {
            GetAveH(img, it->y, start, n, profile.data());
        }
        int pos = -1;
        int found = 1;
        if (forward) {
            GetGradFwd(profile.data(), n, colour, grad.data());
            found = GetEdgeFwd(grad.data(), n, colour, false, &pos);
        } else {
            GetGradBck(profile.data(), n, colour, grad.data());
            found = GetEdgeBck(grad.data(), n, colour, !vertical, &pos, ctx);
        }
        // a window without any edge has nothing to place the point on: it was a stray
        // point (note 2)
        if ((vertical && erase && found == 0) || pos < 0 || !holdsEdge(grad.data(), n, colour)) {
            it = points->erase(it);
            continue;
        }
        (vertical ? it->y : it->x) = start + pos;
        ++it;
    }
}

}  // namespace

void GetEdgeVSub(const _P2IIMG* img, const std::uint8_t* m, std::uint8_t r, std::vector<int>& hits,
                 const CropContext& ctx)
{
    const int t = static_cast<int>(img->yRes * 3.0 / 25.4);
    auto isEdge = [&](int y) {
        if (!beyondRef(m[y], r)) {
            return false;
        }
        const int d = std::abs(m[y + 1] - m[y - 1]);
        return (ctx.bYokoSuji == 1 && y < t) ? d > 10 : d > 4;
    };
    int first = -1;
    for (int y = 1; y <= img->height - 2; ++y) {
        if (isEdge(y)) {
            first = y;
            break;
        }
    }
    if (first < 0) {
        return;
    }
    hits.push_back(first);
    for (int y = img->height - 2; y >= 1; --y) {
        if (isEdge(y)) {
            if (y != first) {
                hits.push_back(y);
            }
            return;
        }
    }
}

std::int32_t is_point_edge(const _P2IIMG* img, const std::uint8_t* r, int x, int channel,
                           std::vector<int>& stripes, int k, int direction, const CropContext& ctx)
{
    if (contains(stripes, x)) {
        return 2;
    }
    if (k % 3 != 1) {
        return 1;
    }
    std::vector<std::uint8_t> column;
    try {
        column.resize(static_cast<std::size_t>(img->height));
    } catch (const std::bad_alloc&) {
        logMemoryError(kUnitSub, __LINE__);
        return kCropNoMemory;
    }
    std::int32_t result = 2;
    int backed = 0;
    for (int offset : {4, 8}) {
        const int q = direction == 0 ? x + offset : x - offset;
        if (q < 2 || q > img->width - 3) {
            break;
        }
        GetStDevV(img, q, channel, column.data());
        std::vector<int> hits;
        GetEdgeVSub(img, column.data(), r[q], hits, ctx);
        if (hits.empty()) {
            stripes.push_back(x);  // the candidate runs down the whole page: a streak
            break;
        }
        if (++backed == 2) {
            result = 1;
        }
    }
    return result;
}

std::int32_t GetEdgeHSub(const _P2IIMG* img, const std::uint8_t* m, const std::uint8_t* r,
                         int width, int channel, std::vector<int>& hits,
                         std::vector<int>& leftStripes, std::vector<int>& rightStripes, int k,
                         const CropContext& ctx)
{
    std::int32_t err = 0;
    const int x1 = scanRow(img, m, r, width, channel, leftStripes, k, 0, ctx, &err);
    if (err != 0) {
        return err;
    }
    if (x1 < 0 && !ctx.bTatesujiJudge) {
        return 0;
    }
    if (x1 >= 0) {
        hits.push_back(x1);
    }
    const int x2 = scanRow(img, m, r, width, channel, rightStripes, k, 1, ctx, &err);
    if (err != 0) {
        return err;
    }
    if (x2 >= 0 && x2 != x1) {
        hits.push_back(x2);
    }
    return 0;
}

namespace {

// Scan lines every 2 or 4 mm: rows (side points) or columns (top and bottom points). For
// each line and channel, perChannel(position, channel, reference offset, k, hits) collects
// hits; the smallest hit and, when different, the largest become the line's points.
template <typename PerChannel>
std::int32_t scanLines(const _P2IIMG* img, bool wide, bool columns, EdgeList* out,
                       PerChannel perChannel)
{
    const int res = columns ? img->xRes : img->yRes;
    const int extent = columns ? img->width : img->height;
    if (res <= 0) {
        return 0;  // no scan line would ever leave the border
    }
    const int s = wide ? 4 : 2;
    const bool colour = img->depth == 32;
    // 2 mm along the scan lines
    const int thin = static_cast<int>((columns ? img->yRes : img->xRes) * 2.0 / 25.4);
    std::vector<int> hits;
    for (int k = 1;; ++k) {
        const int pos = static_cast<int>((s * k * res) / 25.4);
        if (pos >= extent - 2) {
            return 0;
        }
        if (pos <= 1) {
            continue;
        }
        for (int c = colour ? 1 : 0; c <= (colour ? 3 : 0); ++c) {
            const std::size_t refOffset = colour ? static_cast<std::size_t>(c - 1) * img->width : 0;
            if (const std::int32_t rc = perChannel(pos, c, refOffset, k, hits); rc != 0) {
                return rc;
            }
        }
        if (!hits.empty()) {
            const auto [lo, hi] = std::minmax_element(hits.begin(), hits.end());
            auto point = [&](int at, int side) {
                return columns ? _POINTP{pos, at, side, 0} : _POINTP{at, pos, side, 0};
            };
            out->push_back(point(*lo, columns ? kSideTop : kSideLeft));
            if (*hi - *lo > thin) {  // else one side's ramp: one transition (note 3)
                out->push_back(point(*hi, columns ? kSideBottom : kSideRight));
            }
            hits.clear();
        }
    }
}

}  // namespace

std::int32_t GetEdgeH1(const _P2IIMG* img, const std::uint8_t* ref, bool wide, EdgeList* out,
                       const CropContext& ctx)
{
    try {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(img->width));
        std::vector<int> leftStripes;
        std::vector<int> rightStripes;
        return scanLines(img, wide, false, out,
                         [&](int y, int c, std::size_t refOffset, int k, std::vector<int>& hits) {
                             GetStDevH(img, y, c, line.data());
                             return GetEdgeHSub(img, line.data(), ref + refOffset, img->width, c,
                                                hits, leftStripes, rightStripes, k, ctx);
                         });
    } catch (const std::bad_alloc&) {
        logMemoryError(kUnitSub, __LINE__);
        return kCropNoMemory;
    }
}

std::int32_t GetEdgeV1(const _P2IIMG* img, const std::uint8_t* ref, bool wide, EdgeList* out,
                       const CropContext& ctx)
{
    try {
        std::vector<std::uint8_t> column(static_cast<std::size_t>(img->height));
        return scanLines(img, wide, true, out,
                         [&](int x, int c, std::size_t refOffset, int, std::vector<int>& hits) {
                             GetStDevV(img, x, c, column.data());
                             GetEdgeVSub(img, column.data(), ref[refOffset + x], hits, ctx);
                             return std::int32_t{0};
                         });
    } catch (const std::bad_alloc&) {
        logMemoryError(kUnitSub, __LINE__);
        return kCropNoMemory;
    }
}

std::int32_t GetEdgeH2(const _P2IIMG* img, EdgeList* points, bool /*ignored*/)
{
    CropContext unread;  // the side refinement reads and sets no detection state
    return refine(img, points, false, false, unread);
}

std::int32_t GetEdgeV2(const _P2IIMG* img, EdgeList* points, bool erase, CropContext& ctx)
{
    return refine(img, points, true, erase, ctx);
}

namespace {

std::vector<_PEEKINFO> collectPeaks(const std::int32_t* grad, int n, bool colour, bool fromEnd)
{
    std::vector<_PEEKINFO> peaks;
    for (int c = 0; c < (colour ? 3 : 1); ++c) {
        const std::int32_t* g = grad + static_cast<std::size_t>(c) * n;
        for (int j = 2; j <= n - 3; ++j) {
            const int i = fromEnd ? n - 1 - j : j;
            bool isMax = false;
            if (IsPeek(g, i, &isMax) != 0) {
                peaks.push_back({g[i], i, isMax});
            }
        }
    }
    return peaks;
}

}  // namespace

int GetEdgeFwd(const std::int32_t* grad, int n, bool colour, bool /*unused*/, int* out)
{
    *out = -1;
    int best = -1;
    for (const _PEEKINFO& p : collectPeaks(grad, n, colour, false)) {
        const int v = std::abs(p.nValue);
        if (v > best || (v == best && p.nPos > *out)) {
            best = v;
            *out = p.nPos;
        }
    }
    return 1;
}

int GetEdgeBck(const std::int32_t* grad, int n, bool colour, bool horizontal, int* out,
               const CropContext& ctx)
{
    *out = -1;
    std::vector<_PEEKINFO> peaks = collectPeaks(grad, n, colour, true);
    int best = -1;
    for (const _PEEKINFO& p : peaks) {
        if (std::abs(p.nValue) >= best) {
            best = std::abs(p.nValue);
            *out = p.nPos;
        }
    }
    if (horizontal) {
        return 1;
    }
    auto brightening = [](const _PEEKINFO& p) { return p.nValue < -32; };
    if (std::none_of(peaks.begin(), peaks.end(), brightening)) {
        return 0;
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const _PEEKINFO& a, const _PEEKINFO& b) { return a.nPos > b.nPos; });
    const auto a = std::find_if(peaks.begin(), peaks.end(), brightening);
    const auto next = std::find_if(a + 1, peaks.end(), [](const _PEEKINFO& p) { return p.bMax; });
    *out = next != peaks.end() ? next->nPos : a->nPos - ctx.n1500um;
    return 1;
}
