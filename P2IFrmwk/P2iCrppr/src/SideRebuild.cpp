// Completion and correction of the sides found by the main detection.
//
// Contents
//   GetDocCenter()     centre of the edge points
//   AddSideLineMini()  missing left or right side on the reduced copy
//   AddSideLinePage()  missing left or right side in page pixels
//   AddTopLine()       missing top side through the sheet sensor point
//   ModifyTopLine()    top side moved onto the sensor row when not believable
//   CheckVertSLs()     side lines checked against the end of the bottom edge
//   ModOutLine4()      outline check against the second edge set
//
// Notes
//   (1) The sheet sensor sits at (sensor X, sensor Y) millimetres from the page's top-left:
//       the leading edge of every sheet passes it at that row, so a missing or doubtful top
//       side is placed there, parallel to the bottom side.
//   (2) On the K6200 (bFreeSet) the page centre and sensor abscissa give way to the centre
//       of the edge points.
#include "lvcrop/SideRebuild.h"

#include "DocPosInternal.h"

#include "lvcrop/CropGeometry.h"
#include "lvcrop/OutlineRepair.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

using namespace lv::crop::detail;

namespace {

// Steepest bottom side that may lend its slope to a placed top side while bFreeSet is set; beyond
// it AddTopLine() and ModifyTopLine() fail. Without bFreeSet no slope limit applies.
constexpr double kMaxFreeSetSlope = 0.1763;  // tan of about 10 degrees

// A vertical line is described by xVertical, so the flag is tested before the slope. A slope of
// exactly 1 or -1 still counts as shallow.
bool isSteep(const _STRTLINE& l) { return l.isVertical != 0 || std::fabs(l.a) > 1.0; }

/// Row of a shallow line at abscissa x.
double rowAt(const _STRTLINE& l, double x) { return -(l.a * x + l.b); }

/// Reference point (upward frame) and test abscissa of the reconstruction steps.
std::int32_t reference(const _P2IIMG* img, const _P2IGDPINFO* info, const EdgeList* h,
                       const EdgeList* v, const CropContext& ctx, tagPOINT* ref, double* xt)
{
    // Both branches give ref->y as a negated row: a page 3300 rows high gives -1650. Callers
    // therefore compare rowAt() with -ref->y. The edge lists are read only when bFreeSet is set,
    // so empty lists fail the step only then.
    if (ctx.bFreeSet != 0) {
        if (GetDocCenter(h, v, ref) != kCropOk) {
            logError(__LINE__, "No Line");
            return kCropFewEdges;
        }
        *xt = ref->x;
        return kCropOk;
    }
    *ref = tagPOINT{img->width / 2, -(img->height) / 2};
    *xt = img->xRes * info->sensorPosX / 25.4;
    return kCropOk;
}

}  // namespace

// The column is the mean over v, the points of the top and bottom sides, and the row is the mean
// over h, the points of the left and right sides. The mean row is negated, so the result is in the
// upward frame.
std::int32_t GetDocCenter(const EdgeList* h, const EdgeList* v, tagPOINT* centre)
{
    // Both sizes are divisors below, so neither list may be empty.
    if (v->empty() || h->empty()) {
        return kCropFewEdges;
    }
    // The sums are 64 bits wide because many page coordinates added together can exceed 32 bits.
    std::int64_t sx = 0;
    for (const _POINTP& p : *v) {
        sx += p.x;
    }
    std::int64_t sr = 0;
    for (const _POINTP& p : *h) {
        sr += p.y;
    }
    centre->x = static_cast<std::int32_t>(sx / static_cast<std::int64_t>(v->size()));
    centre->y = static_cast<std::int32_t>(-sr / static_cast<std::int64_t>(h->size()));
    return kCropOk;
}

// Needs one steep line plus a shallow line on each side of the reference row. The new side runs
// parallel to the steep one, through the outermost v point on the opposite side of the reference.
// On failure lines and *n are left as they were.
std::int32_t AddSideLineMini(const _P2IIMG* mini, const _P2IGDPINFO* info, const EdgeList* h,
                             const EdgeList* v, _STRTLINE lines[4], std::int32_t* n,
                             const CropContext& ctx)
{
    tagPOINT ref;
    double xt = 0;
    if (const std::int32_t r = reference(mini, info, h, v, ctx, &ref, &xt); r != kCropOk) {
        return r;
    }
    const _STRTLINE* steep = nullptr;
    const _STRTLINE* top = nullptr;
    const _STRTLINE* bottom = nullptr;
    // The first steep line is kept, while a later shallow line replaces an earlier one of the same
    // half. Halves are told apart by the row at xt, not by the intercept, so a tilted line is
    // judged where it matters.
    for (int i = 0; i < *n; ++i) {
        if (isSteep(lines[i])) {
            if (steep == nullptr) {
                steep = &lines[i];
            }
        } else if (rowAt(lines[i], xt) < -ref.y) {
            top = &lines[i];
        } else {
            bottom = &lines[i];
        }
    }
    // The limit on *n also keeps the append below inside the four entries of lines.
    if (steep == nullptr || top == nullptr || bottom == nullptr || *n > 3) {
        logError(__LINE__, "No Line");
        return kCropFewEdges;
    }
    // Both extremes start at the reference, so if no point lies beyond it on one side, the added
    // line passes through the reference itself. Points carry rows, hence the negated y when one is
    // stored.
    tagPOINT left = ref;
    tagPOINT right = ref;
    for (const _POINTP& p : *v) {
        if (p.x > right.x) {
            right = tagPOINT{p.x, -p.y};
        } else if (p.x < left.x) {
            left = tagPOINT{p.x, -p.y};
        }
    }
    // For a sloping line the abscissa is taken where it crosses row 0: a = 50 and b = -5000 give x
    // = 100. The division is defined because a steep line has |a| > 1.
    const bool onLeft =
        steep->isVertical != 0 ? steep->xVertical < ref.x : -steep->b / steep->a < ref.x;
    _STRTLINE added;
    if (onLeft) {
        GetParallelLine(right, *steep, added);
        logInfo(__LINE__, "Add Right Line");
    } else {
        GetParallelLine(left, *steep, added);
        logInfo(__LINE__, "Add Left Line");
    }
    lines[(*n)++] = added;
    return kCropOk;
}

// Unlike AddSideLineMini(), this returns kCropOk with nothing added when there is no bottom line,
// no steep line, more than one steep line or no free entry. Callers must look at *n to learn
// whether a side was added. The new side is perpendicular to the bottom line, not parallel to the
// existing side.
std::int32_t AddSideLinePage(const _P2IIMG* page, const _P2IGDPINFO* info, const EdgeList* h,
                             const EdgeList* v, _STRTLINE lines[4], std::int32_t* n,
                             const CropContext& ctx)
{
    tagPOINT ref;
    double xt = 0;
    if (const std::int32_t r = reference(page, info, h, v, ctx, &ref, &xt); r != kCropOk) {
        return r;
    }
    const _STRTLINE* s1 = nullptr;
    const _STRTLINE* s2 = nullptr;
    const _STRTLINE* bottom = nullptr;
    for (int i = 0; i < *n; ++i) {
        if (isSteep(lines[i])) {
            (s1 == nullptr ? s1 : s2) = &lines[i];
        } else if (rowAt(lines[i], xt) >= -ref.y) {
            bottom = &lines[i];
        }
    }
    if (bottom == nullptr || *n > 3) {
        return kCropOk;
    }
    const _POINTP* leftPoint = nullptr;
    const _POINTP* rightPoint = nullptr;
    // A level bottom line is handled apart because the other branch divides by its slope; here the
    // plain smallest and largest x decide.
    if (bottom->a == 0.0) {
        for (const _POINTP& p : *v) {
            if (leftPoint == nullptr || p.x < leftPoint->x) {
                leftPoint = &p;
            }
            if (rightPoint == nullptr || p.x > rightPoint->x) {
                rightPoint = &p;
            }
        }
    } else {
        const _POINTP* smallest = nullptr;
        const _POINTP* largest = nullptr;
        double kSmall = 0;
        double kLarge = 0;
        for (const _POINTP& p : *v) {
            const double k = p.y + p.x / bottom->a;
            if (smallest == nullptr || k < kSmall) {
                smallest = &p;
                kSmall = k;
            }
            if (largest == nullptr || k > kLarge) {
                largest = &p;
                kLarge = k;
            }
        }
        // The sign of the slope reverses the order of k. With a = 0.01, x = 100 and x = 200
        // contribute 10000 and 20000, so the smallest k is on the left; with a = -0.01 they
        // contribute -10000 and -20000, so the largest is.
        leftPoint = bottom->a > 0 ? smallest : largest;
        rightPoint = bottom->a > 0 ? largest : smallest;
    }
    // The defaults lie one pixel to either side of the reference and stay in force when the chosen
    // point is missing or on the wrong side of it. Left thus stays strictly left of right.
    tagPOINT left{ref.x - 1, ref.y};
    tagPOINT right{ref.x + 1, ref.y};
    if (leftPoint != nullptr && leftPoint->x < ref.x) {
        left = tagPOINT{leftPoint->x, -leftPoint->y};
    }
    if (rightPoint != nullptr && rightPoint->x > ref.x) {
        right = tagPOINT{rightPoint->x, -rightPoint->y};
    }
    if (s1 == nullptr || s2 != nullptr) {
        return kCropOk;
    }
    // GetDistance() is given rows, so the upward y is negated back here, whereas
    // GetOrthogonalLine() below takes the upward point unchanged.
    const double dL = GetDistance(tagPOINT{left.x, -left.y}, *s1);
    const double dR = GetDistance(tagPOINT{right.x, -right.y}, *s1);
    _STRTLINE added;
    // The existing side belongs to the nearer extreme, so the new one goes through the farther.
    // With dL = 4 and dR = 1500 the right side is added; equal distances add the left.
    if (dR > dL) {
        GetOrthogonalLine(right, *bottom, added);
        logInfo(__LINE__, "Add Right Line");
    } else {
        GetOrthogonalLine(left, *bottom, added);
        logInfo(__LINE__, "Add Left Line");
    }
    lines[(*n)++] = added;
    return kCropOk;
}

// Expects lines[0] to lines[2] to be filled, with a bottom line and no top line among them. The
// fourth entry is overwritten, then all four are put into side order.
std::int32_t AddTopLine(const _P2IIMG* page, const _P2IGDPINFO* info, const EdgeList* h,
                        const EdgeList* v, _STRTLINE lines[4], const CropContext& ctx)
{
    tagPOINT ref;
    double xr = 0;
    if (const std::int32_t r = reference(page, info, h, v, ctx, &ref, &xr); r != kCropOk) {
        return r;
    }
    // The sensor row is negated for the upward frame: 300 dots per inch and 12.7 mm give -150.
    const double ys = -(page->yRes * info->sensorPosY / 25.4);
    const _STRTLINE* top = nullptr;
    const _STRTLINE* bottom = nullptr;
    for (int i = 0; i < 3; ++i) {
        if (isSteep(lines[i])) {
            continue;
        }
        (rowAt(lines[i], xr) < -ref.y ? top : bottom) = &lines[i];
    }
    // An existing top line is an error here, since moving a doubtful one is the work of
    // ModifyTopLine().
    if (top != nullptr || bottom == nullptr ||
        (ctx.bFreeSet != 0 && std::fabs(bottom->a) > kMaxFreeSetSlope)) {
        logError(__LINE__, "No TopLine");
        return kCropFewEdges;
    }
    _STRTLINE added = *bottom;
    // Solving a * xr + b = ys for b makes the copied line cross the sensor row exactly at xr. With
    // a = 0.02, xr = 1000 and ys = -150, b is -170.
    added.b = ys - xr * added.a;
    lines[3] = added;
    logInfo(__LINE__, "Add TopLine");
    if (SortStraightLine(lines) != kCropOk) {
        logError(__LINE__, "Func:SortStraightLine");
        return kCropFewEdges;
    }
    return kCropOk;
}

// Works on four lines and sorts them first, because the sides are then addressed by index. A kept
// top side also returns kCropOk, so the result does not tell whether it was moved.
std::int32_t ModifyTopLine(const _P2IIMG* page, const _P2IGDPINFO* info, const EdgeList*,
                           const EdgeList*, _STRTLINE lines[4], const CropContext& ctx)
{
    if (SortStraightLine(lines) != kCropOk) {
        logError(__LINE__, "Func:SortStraightLine");
        return kCropFewEdges;
    }
    tagPOINT tl;
    tagPOINT tr;
    // The corners come back in the upward frame, so their rows are -tl.y and -tr.y. If either
    // crossing cannot be found, the top side is left alone.
    const bool haveTL = GetXPoint(lines[kSideLeft], lines[kSideTop], &tl) == 0;
    const bool haveTR = GetXPoint(lines[kSideRight], lines[kSideTop], &tr) == 0;
    const _STRTLINE& bottom = lines[kSideBottom];
    _STRTLINE& top = lines[kSideTop];
    const double ys = page->yRes * info->sensorPosY / 25.4;
    if (ctx.bFreeSet != 0) {
        if (!haveTL || !haveTR) {
            return kCropOk;
        }
        // The corner nearer the page's top decides. The top side is kept while that corner is less
        // than 5 mm below the sensor row, about 59 rows at 300 dots per inch, or above it.
        const tagPOINT& higher = -tl.y < -tr.y ? tl : tr;
        const double rc = -higher.y;
        if (rc - ys < page->yRes * 5 / 25.4) {
            return kCropOk;
        }
        if (std::fabs(bottom.a) > kMaxFreeSetSlope) {
            logError(__LINE__, "No TopLine");
            return kCropFewEdges;
        }
        // top refers into lines, so this assignment replaces the stored side. It brings the
        // bottom's slope and intercept; the intercept is then reset so that the line meets the
        // sensor row at the higher corner's x.
        top = bottom;
        top.b = -ys - higher.x * top.a;
        logInfo(__LINE__, "Modify TopLine");
        return kCropOk;
    }
    const double xs = page->xRes * info->sensorPosX / 25.4;
    if (!haveTL || !haveTR) {
        return kCropOk;
    }
    // Converting a double outside the range of the unsigned type is undefined, so the abscissa is
    // clamped first.
    const double clamped = std::clamp(xs, 0.0, 4294967295.0);
    const auto xu = static_cast<std::uint32_t>(clamped);
    // The sensor row says something about the top side only where the sheet passes the sensor, so
    // an abscissa outside the two top corners changes nothing.
    if (xu < static_cast<std::uint32_t>(tl.x) || xu > static_cast<std::uint32_t>(tr.x)) {
        return kCropOk;
    }
    const double rt = rowAt(top, xs);
    // Only a top side that the fine fit marked as well supported can be kept, and only within 1 mm
    // of the sensor row, about 11.8 rows at 300 dots per inch. Without bTopSLOK it is replaced
    // however close it lies.
    if (ctx.bTopSLOK != 0 && std::fabs(rt - ys) < page->yRes / 25.4) {
        return kCropOk;
    }
    top = bottom;
    top.b = -ys - xs * top.a;
    logInfo(__LINE__, "Modify TopLine");
    return kCropOk;
}

// Side lines are only ever moved outwards: the bottom edge is followed in the image beyond the
// detected points, and a side that falls short of its end is replaced by a perpendicular there.
std::int32_t CheckVertSLs(const _P2IIMG* page, const EdgeList* v, _STRTLINE lines[4],
                          tagPOINT corners[4], const CropContext& ctx)
{
    tagPOINT c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = tagPOINT{corners[i].x, -corners[i].y};
    }
    SortXPoints(c);  // top-left, bottom-left, bottom-right, top-right
    // With a bottom corner at or past the last row the bottom edge cannot be followed on the page,
    // so nothing is checked.
    if (c[1].y >= page->height || c[2].y >= page->height) {
        return kCropOk;
    }
    _STRTLINE sorted[4];
    // The sort works on a copy, so the caller's order is kept. The replacements below are written
    // by side index into lines itself, which must therefore already be in side order.
    std::copy(lines, lines + 4, sorted);
    if (SortStraightLine(sorted) != kCropOk) {
        logError(__LINE__, "Func:SortStraightLine");
        return kCropFewEdges;
    }
    const _STRTLINE bottom = sorted[kSideBottom];
    int minX = std::numeric_limits<int>::max();
    int maxX = std::numeric_limits<int>::min();
    for (const _POINTP& p : *v) {
        // Points and bottom line are compared through rows. Only points near the bottom line
        // count, so those of the top side do not stretch the extent.
        const double d = GetDistance(tagPOINT{p.x, p.y}, bottom);
        if (static_cast<std::int32_t>(d + 0.5) <= 8 * ctx.nDistTh) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
        }
    }
    bool changed = minX > maxX;  // no point near the bottom line: corners are made again
    if (!changed) {
        const int m5 = static_cast<int>(page->xRes * 5 / 25.4);
        const int stripH = static_cast<int>(page->yRes * 5 / 25.4);
        const bool colour = page->depth == 32;
        // A colour strip takes three runs of stripH bytes, and the profile tested is the second
        // run; other depths use a single run.
        std::unique_ptr<std::uint8_t[]> buffer(
            new (std::nothrow) std::uint8_t[static_cast<std::size_t>(stripH) * (colour ? 3 : 1)]);
        if (buffer == nullptr) {
            logMemoryError(kUnitCore, __LINE__);
            return kCropNoMemory;
        }
        const std::uint8_t* profile = buffer.get() + (colour ? stripH : 0);
        // whether column x shows the bottom edge near the bottom line; *row its row there
        auto hasEdge = [&](int x, int* row) {
            *row = -static_cast<int>(x * bottom.a + bottom.b);
            // columns off the page have no edge (GetAveV reads the column to the left)
            if (x < 1 || x > page->width - 2 || stripH < 3 || page->height < stripH + 5) {
                return false;
            }
            // The strip is centred on the line's row but kept off the first two and the last rows.
            // The height test above ensures that the lowered start is still at least 2.
            int start = std::max(*row - stripH / 2, 2);
            if (start + stripH >= page->height - 2) {
                start = page->height - stripH - 3;
            }
            if (ctx.pageReadTurned) {
                // the 2 x 2 mean at (x, r) of the turned page is the one at (w - x, h - r)
                // of the page as it lies; the profile runs the other way
                GetAveV(page, page->width - x, page->height - start - stripH + 1, stripH,
                        buffer.get());
                // Each run is reversed by itself; reversing the whole buffer would also exchange
                // the colour runs.
                for (int k = 0; k < (colour ? 3 : 1); ++k) {
                    std::uint8_t* line = buffer.get() + static_cast<std::size_t>(k) * stripH;
                    std::reverse(line, line + stripH);
                }
            } else {
                GetAveV(page, x, start, stripH, buffer.get());
            }
            for (int j = stripH - 2; j >= 1; --j) {
                // Neighbours two rows apart are compared, so j stays one away from both ends of
                // the strip.
                if (std::abs(profile[j - 1] - profile[j + 1]) > 16) {
                    return true;
                }
            }
            return false;
        };
        auto walk = [&](int x, int step, bool (*more)(int, int), tagPOINT* end) {
            int row = 0;
            for (;;) {
                // The end is stored before the test, so it is the last column examined, even if
                // that one shows no edge. With edges from 100 down to 90, a leftward walk ends at
                // 89.
                const bool edge = hasEdge(x, &row);
                *end = tagPOINT{x, row};
                if (!edge || !more(x + step, page->width)) {
                    return;
                }
                x += step;
            }
        };
        tagPOINT endL;
        tagPOINT endR;
        // the walk examines xL first only while xL > 1 (xR < width - 2)
        const int xL = minX + m5;
        const int xR = maxX - m5;
        // These ends stand when a walk is skipped because its start is already at the page border.
        endL = tagPOINT{xL, -static_cast<int>(xL * bottom.a + bottom.b)};
        endR = tagPOINT{xR, -static_cast<int>(xR * bottom.a + bottom.b)};
        if (xL > 1) {
            walk(
                xL, -1, [](int x, int) { return x > 1; }, &endL);
        }
        if (xR < page->width - 2) {
            walk(
                xR, 1, [](int x, int w) { return x < w - 2; }, &endR);
        }
        const int t = static_cast<int>(page->xRes / 25.4);
        // A side moves only if the edge runs more than 1 mm past its corner, 11 pixels at 300 dots
        // per inch: corner 200 and end 185 move it, end 190 does not.
        if (c[1].x - endL.x > t) {
            GetOrthogonalLine(tagPOINT{endL.x, -endL.y}, bottom, lines[kSideLeft]);
            logInfo(__LINE__, "Modify Left Line");
            changed = true;
        }
        if (endR.x - c[2].x > t) {
            GetOrthogonalLine(tagPOINT{endR.x, -endR.y}, bottom, lines[kSideRight]);
            logInfo(__LINE__, "Modify Right Line");
            changed = true;
        }
    }
    if (changed) {
        // The corners derive from the lines, so they must be made again after a side is replaced.
        const std::int32_t r = GetAllXPoints4(lines, corners);
        if (r != kCropOk) {
            logError(__LINE__, "Func:GetAllXPoints4");
            return r;
        }
    }
    return kCropOk;
}

// Changes both edge lists as well as the lines: bad points and points far outside the outline are
// erased before any side is tested.
std::int32_t ModOutLine4(const _P2IIMG* page, EdgeList* h2, EdgeList* v2, _STRTLINE lines[4],
                         CropContext& ctx)
{
    if (SortStraightLine(lines) != kCropOk) {
        logError(__LINE__, "Func:SortStraightLine");
        return kCropFewEdges;
    }
    (void)RmvBadEdge2(page, h2, v2);
    tagPOINT corners[4];
    if (!h2->empty() && !v2->empty() && GetAllXPoints4(lines, corners) == kCropOk) {
        // The factor is 5 / 25.4, so m is 5 mm in pixels, 59 at 300 dots per inch.
        const int m = static_cast<int>(page->xRes * 0.1968503937007874);
        int lo = std::numeric_limits<int>::max();
        int hi = std::numeric_limits<int>::min();
        for (const tagPOINT& c : corners) {
            lo = std::min(lo, c.x);
            hi = std::max(hi, c.x);
        }
        lo -= m;
        hi += m;
        // widen the range while top or bottom points continue just outside it
        auto pointIn = [&](int from, int to) {
            return std::any_of(v2->begin(), v2->end(),
                               [&](const _POINTP& p) { return from < p.x && p.x < to; });
        };
        // With the leftmost corner at 400 and m = 59, lo is 341. A point at 350 moves it to 282,
        // and it stops there if no point lies between 282 and 341.
        while (m > 0 && pointIn(lo, lo + m)) {
            lo -= m;
        }
        while (m > 0 && pointIn(hi - m, hi)) {
            hi += m;
        }
        auto outside = [&](const _POINTP& p) { return p.x < lo || p.x > hi; };
        // Both lists are cut by column only, so stray points beside the sheet cannot pull a side
        // outwards.
        std::erase_if(*h2, outside);
        std::erase_if(*v2, outside);
    }
    static const char* const kMessages[4] = {
        "Modify Left Line( OUT OF LINE )", "Modify Down Line( OUT OF LINE )",
        "Modify Right Line( OUT OF LINE )", "Modify Top Line( OUT OF LINE )"};
    for (int side = 0; side < 4; ++side) {
        // Left and right sides (even indices) are settled on h2, bottom and top on v2.
        EdgeList* points = (side % 2 == 0) ? h2 : v2;
        if (ModOutLine1(page, h2, v2, &lines[side], side) != 1) {
            continue;
        }
        // a side that moved out onto its far points settles where most of them lie
        const std::int32_t r = ModSkewLine1(page, points, &lines[side]);
        // A failure here ends the loop before GdpInfo is marked for this side; later sides stay
        // untested.
        if (r != kCropOk) {
            return r;
        }
        ctx.GdpInfo |= kGdpSideReplaced;
        logInfo(__LINE__, kMessages[side]);
    }
    return kCropOk;
}
