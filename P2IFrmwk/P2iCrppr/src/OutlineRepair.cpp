// Repair of a fitted outline against its edge points.
//
// Contents
//   RmvBadEdge2()   drops side points without top or bottom points just inside them
//   ModOutLine1()   moves a side line outward onto its outermost point
//   ModSkewLine1()  settles a line on the commonest distance of the points near it
//
// Notes
//   (1) band 5 mm, far 25.4 mm, near 2 mm rounded, all at the x resolution.
//   (2) Lines keep their slope; only MoveLineOnPnt shifts them.
#include "lvcrop/OutlineRepair.h"

#include "CropLogInternal.h"

#include "lvcrop/CropGeometry.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

int band(const _P2IIMG* img) { return static_cast<int>(img->xRes * 0.1968503937007874); }

bool anyXIn(const EdgeList& v, int lo, int hi)
{
    return std::any_of(v.begin(), v.end(), [&](const _POINTP& p) { return p.x > lo && p.x < hi; });
}

tagPOINT colRow(const _POINTP& p) { return tagPOINT{p.x, p.y}; }

}  // namespace

std::int32_t RmvBadEdge2(const _P2IIMG* img, EdgeList* h, EdgeList* v)
{
    if (h->empty() || v->empty()) {
        return kCropFewEdges;
    }
    const int b = band(img);
    std::stable_sort(v->begin(), v->end(),
                     [](const _POINTP& p, const _POINTP& q) { return p.x < q.x; });
    int kept[2] = {0, 0};
    int removed[2] = {0, 0};
    // left points are backed by points of v in the two bands to their right, right points
    // by those to their left
    for (int pass = 0; pass < 2; ++pass) {
        const int side = pass == 0 ? kSideLeft : kSideRight;
        for (auto it = h->begin(); it != h->end();) {
            if (it->nSide != side) {
                ++it;
                continue;
            }
            const int x = it->x;
            const bool near = side == kSideLeft ? anyXIn(*v, x, x + b) : anyXIn(*v, x - b, x);
            const bool next =
                side == kSideLeft ? anyXIn(*v, x + b, x + 2 * b) : anyXIn(*v, x - 2 * b, x - b);
            if (near && next) {
                ++kept[pass];
                ++it;
            } else {
                ++removed[pass];
                it = h->erase(it);
            }
        }
        if (pass == 0) {
            std::reverse(v->begin(), v->end());
        }
    }
    const bool ok = kept[0] > 4 && removed[0] <= kept[0] && kept[1] > 4 && removed[1] <= kept[1];
    return ok ? kCropOk : kCropFewEdges;
}

int ModOutLine1(const _P2IIMG* img, EdgeList* h, EdgeList* v, _STRTLINE* line, std::int32_t side)
{
    const int b = band(img);
    const int far = static_cast<int>(img->xRes);
    std::vector<_POINTP*> outside[2];
    int farCount = 0;
    EdgeList* lists[2] = {h, v};
    for (int l = 0; l < 2; ++l) {
        for (_POINTP& p : *lists[l]) {
            p.nDist = GetDistance2(colRow(p), *line, side);
            if (p.nDist > b) {
                outside[l].push_back(&p);
            }
            if (p.nDist > far) {
                ++farCount;
            }
        }
    }
    if (outside[0].size() < 5 || outside[1].size() < 5 || farCount < 5) {
        return 0;
    }
    const auto& list = (side == kSideLeft || side == kSideRight) ? outside[0] : outside[1];
    const _POINTP* best = list[0];
    for (const _POINTP* p : list) {
        if (p->nDist > best->nDist) {
            best = p;
        }
    }
    MoveLineOnPnt(colRow(*best), line);
    return 1;
}

std::int32_t ModSkewLine1(const _P2IIMG* img, EdgeList* points, _STRTLINE* line)
{
    const int near = static_cast<int>(2 * img->xRes / 25.4 + 0.5);
    try {
        std::vector<int> histogram(static_cast<std::size_t>(std::max(near, 1)), 0);
        EdgeList working;
        for (_POINTP& p : *points) {
            p.nDist = static_cast<std::int32_t>(GetDistance(colRow(p), *line));
            if (p.nDist < near) {
                working.push_back(p);
            }
        }
        if (working.empty()) {
            return kCropOk;
        }
        std::stable_sort(working.begin(), working.end(),
                         [](const _POINTP& p, const _POINTP& q) { return p.nDist < q.nDist; });
        for (const _POINTP& p : working) {
            ++histogram[static_cast<std::size_t>(p.nDist)];
        }
        // the highest count wins, the smaller distance among equal counts
        const auto top = std::max_element(histogram.begin(), histogram.end());
        const int dist = static_cast<int>(top - histogram.begin());
        const auto first = std::find_if(working.begin(), working.end(),
                                        [&](const _POINTP& p) { return p.nDist == dist; });
        MoveLineOnPnt(colRow(*first), line);
        return kCropOk;
    } catch (const std::bad_alloc&) {
        lv::crop::detail::logMemoryError(lv::crop::detail::kUnitSub, __LINE__);
        return kCropNoMemory;
    }
}
