// Fallback document detection: the best rectangle through the outermost edge points.
//
// Contents
//   _GetDocPos2()   edge points, coarse and fine angle, side adjustment, size check
//   GetSkewAngle()  rectangle at each trial angle, scored by the distances of all points
//   GetEdgePnt()    outermost points at one angle
//
// Method
//   At each trial angle the four sides of a rectangle at that angle are put through the
//   outermost edge points; the sum of every point's distance to its nearest side scores the
//   angle, the smallest sum wins (the earlier angle on a tie). Every 2 degrees over +-45 on
//   the reduced copy, then every 0.2 degree over +-2 around the winner in page pixels.
//
// Notes
//   (1) The skew returned on success is the negated angle of the rectangle; on -9 (e-Scan
//       mode, a corner off the page) it is the angle itself.
#include "lvcrop/Fallback.h"

#include "DocPosInternal.h"

#include "lvcrop/CropGeometry.h"
#include "lvcrop/EdgeSearch.h"
#include "lvcrop/OutlineRepair.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace lv::crop::detail;

namespace {

constexpr double kPi = 3.141592654;

/// Line through point (column, row) with slope a in the upward frame.
_STRTLINE lineThrough(const tagPOINT& p, double a)
{
    // In the upward frame the point's height is -p.y, so b is that height minus a * x. Point (10,
    // 20) with a = 0.5 gives b = -20 - 5 = -25, and a * 10 + b is -20 again.
    _STRTLINE l;
    l.a = a;
    l.b = -p.y - a * p.x;
    return l;
}

std::int64_t sideLength(const tagPOINT& a, const tagPOINT& b)
{
    // The coordinates become double before the subtraction, so corners far apart cannot overflow
    // an int. The root is cut to whole pixels.
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const auto d = static_cast<std::int64_t>(std::sqrt(dx * dx + dy * dy));
    return std::max<std::int64_t>(d, 0);
}

}  // namespace

// Turns every point by the angle whose sine and cosine are given and keeps the outermost ones:
// index 0 smallest u, 1 largest v, 2 largest u, 3 smallest v. With y growing downward these are
// left, bottom, right and top. extreme gets the original coordinates, turned the rotated ones. An
// empty list leaves zeros in extreme and the start values in turned.
std::int32_t GetEdgePnt(const EdgeList* points, tagPOINT extreme[4], tagPOINT turned[4],
                        double sinA, double cosA)
{
    turned[0] = tagPOINT{INT_MAX, 0};
    turned[1] = tagPOINT{0, INT_MIN};
    turned[2] = tagPOINT{INT_MIN, 0};
    turned[3] = tagPOINT{0, INT_MAX};
    for (int i = 0; i < 4; ++i) {
        extreme[i] = tagPOINT{};
    }
    for (const _POINTP& p : *points) {
        // u and v are cut toward zero before they are compared, so points less than a pixel apart
        // can tie. The strict comparisons below then keep the point that comes earlier in the
        // list.
        const auto u = static_cast<std::int32_t>(p.x * cosA - p.y * sinA);
        const auto v = static_cast<std::int32_t>(p.x * sinA + p.y * cosA);
        const tagPOINT at{p.x, p.y};
        if (u < turned[0].x) {
            turned[0] = tagPOINT{u, v};
            extreme[0] = at;
        }
        if (v > turned[1].y) {
            turned[1] = tagPOINT{u, v};
            extreme[1] = at;
        }
        if (u > turned[2].x) {
            turned[2] = tagPOINT{u, v};
            extreme[2] = at;
        }
        if (v < turned[3].y) {
            turned[3] = tagPOINT{u, v};
            extreme[3] = at;
        }
    }
    return kCropOk;
}

// Left and right sides are put through points of h, top and bottom through points of v, so both
// lists must hold a point; otherwise lines and skew stay untouched. The coarse pass just writes
// skew, while the fine pass needs the coarse winner in it, in degrees, on entry.
std::int32_t GetSkewAngle(const _P2IIMG*, const EdgeList* h, const EdgeList* v, bool fine,
                          _STRTLINE lines[4], double* skew)
{
    if (h->empty() || v->empty()) {
        return kCropFewEdges;
    }
    // Angles are counted in tenths of a degree so that the loop runs on integers. The end value is
    // excluded: the coarse pass goes from -45 to 43 degrees, as 45 would give the same side
    // directions as -45.
    int from = -450;
    int to = 450;
    int step = 20;
    if (fine) {
        // A coarse winner of 3 degrees gives t0 = 30 and trials from 10 to 48, that is 1.0 to 4.8
        // degrees.
        const int t0 = static_cast<int>(*skew * 10);
        from = t0 - 20;
        to = t0 + 20;
        step = 2;
    }
    bool first = true;
    std::int64_t best = 0;
    int bestAngle = from;
    for (int t = from; t < to; t += step) {
        const double rad = t / 10.0 * kPi / 180.0;
        const double cosA = std::cos(rad);
        const double sinA = std::sin(rad);
        tagPOINT extV[4];
        tagPOINT extH[4];
        tagPOINT turned[4];
        (void)GetEdgePnt(v, extV, turned, sinA, cosA);
        (void)GetEdgePnt(h, extH, turned, sinA, cosA);
        _STRTLINE trial[4];
        auto side = [&](const tagPOINT& p) {
            // At 0 degrees the left and right sides are vertical and the slope below would divide
            // by zero. The coarse pass tries odd degrees, so 0 comes up in the fine pass, around a
            // winner of -1 or 1.
            if (sinA == 0.0) {
                _STRTLINE l;
                l.isVertical = 1;
                l.xVertical = p.x;
                return l;
            }
            return lineThrough(p, -cosA / sinA);
        };
        trial[kSideLeft] = side(extH[0]);
        // Lines of constant v have the slope sinA / cosA in the upward frame, at right angles to
        // the two sides. cosA stays clear of zero because the trials lie between -47 and 44.8
        // degrees.
        trial[kSideBottom] = lineThrough(extV[1], sinA / cosA);
        trial[kSideRight] = side(extH[2]);
        trial[kSideTop] = lineThrough(extV[3], sinA / cosA);
        // A point counts toward whichever side is nearest, not the side it was found for. Each
        // distance is rounded to a whole number before it is added.
        std::int64_t sum = 0;
        for (const EdgeList* list : {v, h}) {
            for (const _POINTP& p : *list) {
                const tagPOINT q{p.x, p.y};
                std::int64_t nearest = INT64_MAX;
                for (const _STRTLINE& l : trial) {
                    nearest = std::min(nearest, static_cast<std::int64_t>(GetDistance(q, l) + 0.5));
                }
                sum += nearest;
            }
        }
        // The first trial is taken whatever its score, so lines and bestAngle always belong to an
        // angle that was really tried.
        if (first || sum < best) {
            first = false;
            best = sum;
            bestAngle = t;
            std::copy(std::begin(trial), std::end(trial), lines);
        }
    }
    *skew = bestAngle / 10.0;
    return kCropOk;
}

std::int32_t _GetDocPos2(_P2IIMG* page, _P2IIMG* mini, _P2IGDPINFO* info, _P2IDOCPOS* pos,
                         CropContext& ctx)
{
    EdgeList h;
    EdgeList v;
    {
        EdgePrep prep;
        std::int32_t r = prepareEdgeSearch(mini, "ST02", ctx, &prep);
        if (r != kCropOk) {
            return r;
        }
        {
            TimedStep step("STEP 02 : GetEdge", __LINE__);
            r = searchEdges(mini, prep, false, ctx, &h, &v);
        }
        if (r != kCropOk) {
            return r;
        }
    }
    dumpPoints(mini, h, v, "ST02_01_Edge1st.bmp");
    {
        TimedStep step("STEP 02 : GetEdge2", __LINE__);
        std::int32_t r = GetEdgeH2(mini, &h, false);
        if (r == kCropOk) {
            r = GetEdgeV2(mini, &v, false, ctx);
        }
        if (r != kCropOk) {
            return r;
        }
    }
    dumpPoints(mini, h, v, "ST02_01_Edge2nd.bmp");
    {
        TimedStep step("STEP 02 : RmvBadEdge2", __LINE__);
        const std::int32_t r = RmvBadEdge2(mini, &h, &v);
        if (r != kCropOk) {
            logError(__LINE__, "Func:RmvBadEdge2");
            return r;
        }
    }
    dumpPoints(mini, h, v, "ST02_01_Edge3rd.bmp");
    // kCropNoEdge needs both lists empty. With one empty list the run goes on to GetSkewAngle,
    // which returns kCropFewEdges.
    if (h.empty() && v.empty()) {
        logError(__LINE__, "No Edge");
        return kCropNoEdge;
    }

    _STRTLINE lines[4] = {};
    double skew = 0.0;
    {
        TimedStep step("STEP 02 : GetSkewAngle(Low)", __LINE__);
        const std::int32_t r = GetSkewAngle(mini, &h, &v, false, lines, &skew);
        if (r != kCropOk) {
            logError(__LINE__, "Func:GetSkewAngle");
            return r;
        }
    }
    dumpLines(mini, lines, 4, "ST02_02_SLs1st.bmp");
    double sx = 1.0;
    double sy = 1.0;
    // The points move from reduced to page pixels here, between the two angle passes, so the fine
    // lines and the corners come out in page pixels. The coarse lines are overwritten by the fine
    // pass; the coarse angle is what carries over.
    miniToPageScale(page, mini, ctx, &sx, &sy);
    if (sy != 1.0) {
        scalePoints(&v, sx, sy);
        scalePoints(&h, sx, sy);
    }
    {
        TimedStep step("STEP 02 : GetSkewAngle(High)", __LINE__);
        const std::int32_t r = GetSkewAngle(page, &h, &v, true, lines, &skew);
        if (r != kCropOk) {
            logError(__LINE__, "Func:GetSkewAngle");
            return r;
        }
    }
    dumpLines(page, lines, 4, "ST02_02_SLs2st.bmp");
    {
        TimedStep step("STEP 02 : ModSkewLine4", __LINE__);
        // The lists must stand in the index order of lines: entries 0 and 2 are adjusted with the
        // points of h, 1 and 3 with those of v.
        EdgeList* sides[4] = {&h, &v, &h, &v};
        for (int i = 0; i < 4; ++i) {
            const std::int32_t r = ModSkewLine1(page, sides[i], &lines[i]);
            if (r != kCropOk) {
                logError(__LINE__, "Func:ModSkewLine4");
                return r;
            }
        }
    }
    dumpLines(page, lines, 4, "ST02_03_SLs3rd.bmp");
    tagPOINT corners[4];
    std::int32_t r = GetAllXPoints4(lines, corners);
    if (r != kCropOk) {
        logError(__LINE__, "Func:GetAllXPoints4");
        return r;
    }
    // Unlike the other failures in this function, this one still fills pos. The corners are stored
    // before SortXPoints has put them in order.
    if (info->eScanMode != 0 && CheckBigSkew(page, corners) == kCropCutOff) {
        logError(__LINE__, "Document Image Chipped");
        pos->skew = skew;
        std::copy(std::begin(corners), std::end(corners), pos->point);
        return kCropCutOff;
    }
    r = CheckAllXPoints4(lines, corners);
    if (r != kCropOk) {
        logError(__LINE__, "Func:CheckAllXPoints4");
        return r;
    }
    SortXPoints(corners);  // bottom-left, top-left, top-right, bottom-right
    // Opposite sides can differ in length once each has been adjusted on its own, so the longer
    // one of each pair is measured. The index pairs rely on the order SortXPoints leaves.
    const std::int64_t height =
        std::max(sideLength(corners[0], corners[1]), sideLength(corners[2], corners[3]));
    const std::int64_t width =
        std::max(sideLength(corners[1], corners[2]), sideLength(corners[3], corners[0]));
    // 20 mm in pixels, rounded: at 300 dpi, 300 * 20 / 25.4 + 0.5 is 236.7, cut to 236. The test
    // below is strict, so a side of exactly 236 pixels fails.
    const auto minW = static_cast<std::int64_t>(page->xRes * 20 / 25.4 + 0.5);
    const auto minH = static_cast<std::int64_t>(page->yRes * 20 / 25.4 + 0.5);
    if (!(minW < width && width < 2LL * page->width && minH < height &&
          height < 2LL * page->height)) {
        logError(__LINE__, "Func:CheckDstSize");
        return kCropFewEdges;
    }
    if (stageDumpsOn()) {
        (void)LogImagePoint(page, corners, "ST02_04_Pnt4.bmp");
    }
    pos->skew = -skew;
    std::copy(std::begin(corners), std::end(corners), pos->point);
    return kCropOk;
}
