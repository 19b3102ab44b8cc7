// Line geometry of the crop engine: crossings, perpendicular and parallel lines, distances,
// the order of the four sides and the corners.
//
// Contents
//   GetXPoint()          crossing of two lines; 1 when parallel
//   GetOrthogonalLine()  perpendicular through a point
//   GetParallelLine()    parallel through a point
//   MoveLineOnPnt()      shift onto a point given as column and row
//   GetDistance()        unsigned distance
//   GetDistance2()       signed whole distance, positive outside the document
//   SortStraightLine()   left, bottom, right, top
//   GetAllXPoints4()     the four corners
//   CheckAllXPoints4()   refuses a crossed quadrilateral
//   SortXPoints()        corner order
//
// Notes
//   (1) A line is steep (a side) when vertical or |a| > 1, otherwise shallow.
//   (2) Crossing points are truncated toward zero, so distances are computed from whole
//       numbers just as the corners are.
#include "lvcrop/CropGeometry.h"

#include <cmath>
#include <utility>

namespace {

bool isSteep(const _STRTLINE& l) { return l.isVertical != 0 || std::fabs(l.a) > 1.0; }

_STRTLINE slanted(double a, double b)
{
    _STRTLINE l;
    l.a = a;
    l.b = b;
    return l;
}

_STRTLINE vertical(double x)
{
    _STRTLINE l;
    l.isVertical = 1;
    l.xVertical = x;
    return l;
}

// The foot of the perpendicular from (p.x, -p.y), p given as column and row.
tagPOINT perpendicularFoot(tagPOINT p, const _STRTLINE& l)
{
    const _STRTLINE perp = slanted(-1.0 / l.a, -p.y + p.x / l.a);
    tagPOINT f{};
    (void)GetXPoint(l, perp, &f);
    return f;
}

}  // namespace

int GetXPoint(_STRTLINE l1, _STRTLINE l2, tagPOINT* out)
{
    double x = 0;
    double y = 0;
    if (l1.isVertical != 0 && l2.isVertical != 0) {
        return 1;
    }
    if (l1.isVertical != 0) {
        x = l1.xVertical;
        y = l2.a * l1.xVertical + l2.b;
    } else if (l1.a == 0.0) {
        if (l2.isVertical != 0) {
            x = l2.xVertical;
        } else if (l2.a == 0.0) {
            return 1;
        } else {
            x = (l1.b - l2.b) / l2.a;
        }
        y = l1.b;
    } else if (l2.isVertical != 0) {
        x = l2.xVertical;
        y = l1.a * l2.xVertical + l1.b;
    } else {
        if (l1.a == l2.a) {
            return 1;
        }
        x = (l2.b - l1.b) / (l1.a - l2.a);
        y = l2.a * x + l2.b;
    }
    out->x = static_cast<std::int32_t>(x);
    out->y = static_cast<std::int32_t>(y);
    return 0;
}

void GetOrthogonalLine(tagPOINT p, _STRTLINE l, _STRTLINE& out)
{
    if (l.isVertical != 0) {
        out = slanted(0.0, p.y);
    } else if (l.a == 0.0) {
        out = vertical(p.x);
    } else {
        out = slanted(-1.0 / l.a, p.y + p.x / l.a);
    }
}

void GetParallelLine(tagPOINT p, _STRTLINE l, _STRTLINE& out)
{
    if (l.isVertical != 0) {
        out = vertical(p.x);
        out.a = l.a;
    } else if (l.a == 0.0) {
        out = slanted(l.a, p.y);
    } else {
        out = slanted(l.a, p.y - l.a * p.x);
    }
}

void MoveLineOnPnt(tagPOINT p, _STRTLINE* l)
{
    if (l->isVertical != 0) {
        l->xVertical = p.x;
    } else if (l->a == 0.0) {
        l->b = -p.y;
    } else {
        l->b = -p.y - l->a * p.x;
    }
}

double GetDistance(tagPOINT p, _STRTLINE l)
{
    if (l.isVertical != 0) {
        return std::fabs(p.x - l.xVertical);
    }
    if (l.a == 0.0) {
        return std::fabs(-p.y - l.b);
    }
    const tagPOINT f = perpendicularFoot(p, l);
    const double dx = static_cast<double>(p.x) - f.x;
    const double dy = static_cast<double>(-f.y) - p.y;
    return std::sqrt(dx * dx + dy * dy);
}

std::int32_t GetDistance2(tagPOINT p, _STRTLINE l, std::int32_t side)
{
    tagPOINT f{};
    if (l.isVertical != 0) {
        (void)GetXPoint(l, slanted(0.0, -p.y), &f);
    } else if (l.a == 0.0) {
        (void)GetXPoint(l, vertical(p.x), &f);
    } else {
        f = perpendicularFoot(p, l);
    }
    const std::int32_t fr = -f.y;
    const double dx = static_cast<double>(f.x) - p.x;
    const double dr = static_cast<double>(fr) - p.y;
    const auto d = static_cast<std::int32_t>(std::sqrt(dx * dx + dr * dr));
    switch (side) {
        case kSideLeft:
            return p.x <= f.x ? d : -d;
        case kSideBottom:
            return fr <= p.y ? d : -d;
        case kSideRight:
            return f.x <= p.x ? d : -d;
        case kSideTop:
            return p.y <= fr ? d : -d;
        default:
            return d;
    }
}

std::int32_t SortStraightLine(_STRTLINE lines[4])
{
    int s1 = -1;
    int s2 = -1;
    int h1 = -1;
    int h2 = -1;
    for (int i = 0; i < 4; ++i) {
        if (isSteep(lines[i]) && s1 < 0) {
            s1 = i;
        } else if (isSteep(lines[i]) && s2 < 0) {
            s2 = i;
        } else if (h1 < 0) {
            h1 = i;
        } else if (h2 < 0) {
            h2 = i;
        }
    }
    if (s1 < 0 || s2 < 0 || h1 < 0 || h2 < 0) {
        return kCropFewEdges;
    }
    if (lines[h1].b < lines[h2].b) {
        std::swap(h1, h2);
    }
    const _STRTLINE axis = slanted(0.0, 0.0);
    tagPOINT c1{};
    tagPOINT c2{};
    if (GetXPoint(lines[s1], axis, &c1) != 0 || GetXPoint(lines[s2], axis, &c2) != 0) {
        return kCropFewEdges;
    }
    if (c2.x < c1.x) {
        std::swap(s1, s2);
    }
    const _STRTLINE sorted[4] = {lines[s1], lines[h2], lines[s2], lines[h1]};
    for (int i = 0; i < 4; ++i) {
        lines[i] = sorted[i];
    }
    return kCropOk;
}

std::int32_t GetAllXPoints4(const _STRTLINE lines[4], tagPOINT corners[4])
{
    const bool steep0 = isSteep(lines[0]);
    int m = -1;
    for (int i = 1; i < 4 && m < 0; ++i) {
        if (isSteep(lines[i]) == steep0) {
            m = i;
        }
    }
    if (m < 0) {
        return kCropFewEdges;
    }
    if (lines[0].isVertical == 0 && lines[m].isVertical == 0) {
        // both near 45 degrees with opposite signs (between tan 40 and tan 50)
        auto nearPlus = [](double a) { return a > 0.839 && a < 1.1918; };
        auto nearMinus = [](double a) { return a > -1.1918 && a < -0.839; };
        const double a0 = lines[0].a;
        const double am = lines[m].a;
        if ((nearPlus(a0) && nearMinus(am)) || (nearMinus(a0) && nearPlus(am))) {
            return kCropFewEdges;
        }
    }
    int others[2];
    int n = 0;
    for (int i = 1; i < 4; ++i) {
        if (i != m) {
            others[n++] = i;
        }
    }
    const int pairs[4][2] = {{0, others[0]}, {0, others[1]}, {m, others[0]}, {m, others[1]}};
    for (int c = 0; c < 4; ++c) {
        if (GetXPoint(lines[pairs[c][0]], lines[pairs[c][1]], &corners[c]) != 0) {
            return kCropFewEdges;
        }
    }
    return kCropOk;
}

std::int32_t CheckAllXPoints4(const _STRTLINE lines[4], const tagPOINT corners[4])
{
    const tagPOINT* p = corners;
    // For a shallow line 0 the test runs with x and y exchanged.
    const bool steep = isSteep(lines[0]);
    auto u = [&](int i) { return steep ? p[i].y : p[i].x; };
    auto v = [&](int i) { return steep ? p[i].x : p[i].y; };
    if ((u(1) < u(0) && u(2) < u(3)) || (u(0) < u(1) && u(3) < u(2))) {
        return kCropFewEdges;
    }
    if ((v(2) < v(0) && v(1) < v(3)) || (v(0) < v(2) && v(1) > v(3))) {
        return kCropFewEdges;
    }
    return kCropOk;
}

void SortXPoints(tagPOINT corners[4])
{
    for (int i = 0; i < 3;) {
        if (corners[i].x > corners[i + 1].x) {
            std::swap(corners[i], corners[i + 1]);
            i = 0;
        } else {
            ++i;
        }
    }
    if (corners[0].y > corners[1].y) {
        std::swap(corners[0], corners[1]);
    }
    if (corners[2].y < corners[3].y) {
        std::swap(corners[2], corners[3]);
    }
}
