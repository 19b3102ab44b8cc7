// Edge images and edge points of the K6200 on its 100-dpi reduced page.
//
// Contents
//   K6200_GetMiniImg()   150 to 100 dpi
//   K6200_GetAveImg()    5 x 5 box mean
//   K6200_GetEdgeHImg()  horizontal gradient avg(x-1) - avg(x+1), stored as d + 128
//   K6200_GetEdgeVImg()  vertical gradient avg(y-1) - avg(y+1), stored as d + 128
//   K6200_RmvEdgeHImg()  damps background stripes near the left and right borders
//   K6200_RmvEdgeVImg()  damps background stripes row by row
//   K6200_GetEdgeVSub()  first and last edge row of a column
//   K6200_GetEdgeV()     top and bottom points
//   K6200_RmvEdgeV()     drops isolated top and bottom points outside the sides
//   K6200_IsPointEdge()  a side candidate must have document columns inward
//   K6200_GetEdgeH()     left and right points
//
// Notes
//   (1) Channels: byte 0 of depth 8, bytes 0-2 of depth 24, bytes 1-3 of depth 32. A test
//       that holds in any channel holds.
//   (2) Gradients clamp: d < -128 is stored as 0, d >= 128 as 255.
//   (3) The top row of the average image is the background reference of every column.
//   (4) A column whose two edge rows lie 2 mm apart or less (a thin column) met one edge
//       and gives one point, its top row, as a column with a single edge row does: the
//       ramp of one edge in the 5 x 5 means (a bottom edge whose top edge the damping near
//       the top border hid, or a side met near a corner of a turned sheet). Its bottom row
//       as a second point would stand for a bottom side on the top one.
#include "lvcrop/K6200Edge.h"

#include "CropLogInternal.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

using lv::crop::detail::kUnitK6200;
using lv::crop::detail::logMemoryError;

int pixelBytes(int depth) { return depth == 32 ? 4 : (depth == 24 ? 3 : 1); }

int firstChannel(int depth) { return depth == 32 ? 1 : 0; }

int channelCount(int depth) { return depth == 8 ? 1 : 3; }

int mm(const _P2IIMG* img, double factor) { return static_cast<int>(img->xRes * factor); }

constexpr double k2mm = 0.07874015748031496;
constexpr double k3mm = 0.11811023622047245;
constexpr double k3_6mm = 0.14173228346456693;
constexpr double k4mm = 0.15748031496062992;
constexpr double k5mm = 0.1968503937007874;
constexpr double k10mm = 0.3937007874015748;
constexpr double k20mm = 0.7874015748031497;

std::uint8_t* at(const _P2IIMG* img, int x, int y)
{
    return img->data + static_cast<std::size_t>(y) * img->rowBytes +
           static_cast<std::size_t>(x) * pixelBytes(img->depth);
}

// A new cleared image of the same geometry as src.
std::int32_t makeLike(const _P2IIMG* src, _P2IIMG* out, int line)
{
    *out = *src;
    out->data = lv::crop::detail::allocPixels(static_cast<std::size_t>(src->rowBytes) *
                                              static_cast<std::size_t>(src->height));
    if (out->data == nullptr) {
        logMemoryError(kUnitK6200, line);
        return kCropNoMemory;
    }
    return kCropOk;
}

std::uint8_t clampGradient(int d)
{
    return d < -128 ? 0 : (d >= 128 ? 255 : static_cast<std::uint8_t>(d + 128));
}

// Damping of one gradient value e against one reference with percentage p.
int damp(int e, int ref, int p)
{
    const bool same = (e > 0 && ref > 0) || (e < 0 && ref < 0);
    if (!same) {
        return e;
    }
    if (std::abs(e) < std::abs(ref)) {
        return e * p / 100;
    }
    return e - ref * (100 - p) / 100;
}

// Value v of a gradient image corrected with two references; the smaller magnitude wins,
// the second when equal.
std::uint8_t dampBoth(std::uint8_t v, int ref1, int ref2, int p)
{
    const int e = v - 128;
    const int c1 = damp(e, ref1, p);
    const int c2 = damp(e, ref2, p);
    return static_cast<std::uint8_t>((std::abs(c1) < std::abs(c2) ? c1 : c2) + 128);
}

int reference(std::uint8_t v, int limit) { return std::clamp(v - 128, -limit, limit); }

bool columnEdgeAt(const _P2IIMG* ave, const _P2IIMG* grad, int x, int y)
{
    const int c0 = firstChannel(ave->depth);
    for (int c = c0; c < c0 + channelCount(ave->depth); ++c) {
        if (std::abs(at(ave, x, 0)[c] - at(ave, x, y)[c]) > 6 &&
            std::abs(at(grad, x, y)[c] - 128) > 4) {
            return true;
        }
    }
    return false;
}

bool contains(const std::vector<int>& v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// K6200_GetMiniImg of the page, or of the page turned by 180 degrees (halfTurned), read
// where the turned page's pixels lie.
std::int32_t makeK6200Mini(const _P2IIMG* page, _P2IIMG* dst, bool halfTurned)
{
    if (page->xRes != 150 || page->yRes != 150) {
        return -1;
    }
    const int n = pixelBytes(dst->depth);
    dst->width = (page->width / 3) * 2;
    dst->height = (page->height / 3) * 2;
    dst->rowBytes = dst->width * n;
    dst->size = static_cast<std::uint32_t>(dst->rowBytes) * static_cast<std::uint32_t>(dst->height);
    dst->xRes = dst->yRes = 100;
    dst->startX = dst->startY = 0;
    dst->endX = dst->width - 1;
    dst->endY = dst->height - 1;
    dst->data = lv::crop::detail::allocPixels(dst->size);
    if (dst->data == nullptr) {
        logMemoryError(kUnitK6200, __LINE__);
        return kCropNoMemory;
    }
    const int c0 = firstChannel(dst->depth);
    for (int r = 0; r < dst->height; ++r) {
        const int y = halfTurned ? page->height - 1 - 3 * r / 2 : 3 * r / 2;
        for (int q = 0; q < dst->width; ++q) {
            const int x = halfTurned ? page->width - 1 - 3 * q / 2 : 3 * q / 2;
            const std::uint8_t* s = page->data + static_cast<std::size_t>(y) * page->rowBytes +
                                    static_cast<std::size_t>(x) * n;
            std::copy(s + c0, s + n, at(dst, q, r) + c0);
        }
    }
    return kCropOk;
}

}  // namespace

std::int32_t K6200_GetMiniImg(const _P2IIMG* page, _P2IIMG* dst)
{
    return makeK6200Mini(page, dst, false);
}

std::int32_t K6200_GetMiniImgOfHalfTurn(const _P2IIMG* page, _P2IIMG* dst)
{
    return makeK6200Mini(page, dst, true);
}

std::int32_t K6200_GetAveImg(const _P2IIMG* mini, _P2IIMG* ave)
{
    if (const std::int32_t rc = makeLike(mini, ave, __LINE__); rc != 0) {
        return rc;
    }
    const int w = mini->width;
    const int h = mini->height;
    if (w < 5 || h < 5) {
        return kCropOk;  // no full window anywhere
    }
    const int c0 = firstChannel(mini->depth);
    const int c1 = c0 + channelCount(mini->depth);
    std::vector<int> colSums;
    try {
        colSums.resize(static_cast<std::size_t>(w));
    } catch (const std::bad_alloc&) {
        delete[] ave->data;
        ave->data = nullptr;
        logMemoryError(kUnitK6200, __LINE__);
        return kCropNoMemory;
    }
    for (int c = c0; c < c1; ++c) {
        for (int y = 2; y <= h - 3; ++y) {
            for (int x = 0; x < w; ++x) {
                int s = 0;
                for (int j = -2; j <= 2; ++j) {
                    s += at(mini, x, y + j)[c];
                }
                colSums[static_cast<std::size_t>(x)] = s;
            }
            int sum = colSums[0] + colSums[1] + colSums[2] + colSums[3] + colSums[4];
            for (int x = 2; x <= w - 3; ++x) {
                if (x > 2) {
                    sum += colSums[static_cast<std::size_t>(x + 2)] -
                           colSums[static_cast<std::size_t>(x - 3)];
                }
                at(ave, x, y)[c] = static_cast<std::uint8_t>(std::min(255, (sum * 41) >> 10));
            }
            at(ave, 0, y)[c] = at(ave, 1, y)[c] = at(ave, 2, y)[c];
            at(ave, w - 1, y)[c] = at(ave, w - 2, y)[c] = at(ave, w - 3, y)[c];
        }
    }
    const std::size_t row = static_cast<std::size_t>(ave->rowBytes);
    for (int y : {0, 1}) {
        std::copy_n(at(ave, 0, 2), row, at(ave, 0, y));
    }
    for (int y : {h - 2, h - 1}) {
        std::copy_n(at(ave, 0, h - 3), row, at(ave, 0, y));
    }
    return kCropOk;
}

std::int32_t K6200_GetEdgeHImg(const _P2IIMG* ave, _P2IIMG* gradH)
{
    if (const std::int32_t rc = makeLike(ave, gradH, __LINE__); rc != 0) {
        return rc;
    }
    const int w = ave->width;
    if (w < 3) {
        return kCropOk;
    }
    const int c0 = firstChannel(ave->depth);
    const int c1 = c0 + channelCount(ave->depth);
    for (int y = 0; y < ave->height; ++y) {
        for (int c = c0; c < c1; ++c) {
            for (int x = 1; x <= w - 2; ++x) {
                at(gradH, x, y)[c] = clampGradient(at(ave, x - 1, y)[c] - at(ave, x + 1, y)[c]);
            }
            at(gradH, 0, y)[c] = at(gradH, 1, y)[c];
            at(gradH, w - 1, y)[c] = at(gradH, w - 2, y)[c];
        }
    }
    return kCropOk;
}

std::int32_t K6200_GetEdgeVImg(const _P2IIMG* ave, _P2IIMG* gradV)
{
    if (const std::int32_t rc = makeLike(ave, gradV, __LINE__); rc != 0) {
        return rc;
    }
    const int h = ave->height;
    if (h < 3) {
        return kCropOk;
    }
    const int c0 = firstChannel(ave->depth);
    const int c1 = c0 + channelCount(ave->depth);
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 0; x < ave->width; ++x) {
            for (int c = c0; c < c1; ++c) {
                at(gradV, x, y)[c] = clampGradient(at(ave, x, y - 1)[c] - at(ave, x, y + 1)[c]);
            }
        }
    }
    const std::size_t row = static_cast<std::size_t>(gradV->rowBytes);
    std::copy_n(at(gradV, 0, 1), row, at(gradV, 0, 0));
    std::copy_n(at(gradV, 0, h - 2), row, at(gradV, 0, h - 1));
    return kCropOk;
}

int K6200_RmvEdgeHImg(_P2IIMG* gradH, int limit)
{
    const int m5 = mm(gradH, k5mm);
    const int h = gradH->height;
    const int c0 = firstChannel(gradH->depth);
    const int c1 = c0 + channelCount(gradH->depth);
    for (int x = 0; x < gradH->width; ++x) {
        if (x >= m5 && x < gradH->width - m5) {
            continue;
        }
        for (int c = c0; c < c1; ++c) {
            // the references are taken before the column is changed
            const int top = reference(at(gradH, x, 0)[c], limit);
            const int bottom = reference(at(gradH, x, h - 1)[c], limit);
            for (int y = 0; y < h; ++y) {
                std::uint8_t& v = at(gradH, x, y)[c];
                v = dampBoth(v, top, bottom, 50);
            }
        }
    }
    return 0;
}

int K6200_RmvEdgeVImg(_P2IIMG* gradV, int limit)
{
    const int w = gradV->width;
    const int h = gradV->height;
    const int m36 = mm(gradV, k3_6mm);
    const int m10 = mm(gradV, k10mm);
    const int m3 = mm(gradV, k3mm);
    const int c0 = firstChannel(gradV->depth);
    const int c1 = c0 + channelCount(gradV->depth);
    for (int y = 0; y < h; ++y) {
        if (y < m36) {
            for (int x = 0; x < w; ++x) {
                for (int c = c0; c < c1; ++c) {
                    at(gradV, x, y)[c] = 128;
                }
            }
            continue;
        }
        const int p = y < m10 ? 50 : (y < h - m10 ? 20 : (y < h - m3 ? 40 : 0));
        for (int c = c0; c < c1; ++c) {
            // the references are taken before the row is changed
            const int first = reference(at(gradV, 0, y)[c], limit);
            const int last = reference(at(gradV, w - 1, y)[c], limit);
            for (int x = 0; x < w; ++x) {
                std::uint8_t& v = at(gradV, x, y)[c];
                v = dampBoth(v, first, last, p);
            }
        }
    }
    return 0;
}

void K6200_GetEdgeVSub(const _P2IIMG* ave, const _P2IIMG* gradV, int x, int* top, int* bottom)
{
    *top = 0;
    *bottom = 0;
    for (int y = 1; y <= ave->height - 2; ++y) {
        if (columnEdgeAt(ave, gradV, x, y)) {
            *top = y;
            break;
        }
    }
    if (*top == 0) {
        return;
    }
    for (int y = ave->height - 2; y >= 1; --y) {
        if (columnEdgeAt(ave, gradV, x, y)) {
            *bottom = y == *top ? 0 : y;
            return;
        }
    }
}

int K6200_GetEdgeV(const _P2IIMG* ave, const _P2IIMG* gradV, bool wide, EdgeList* v)
{
    const int step = mm(ave, wide ? k4mm : k2mm);
    if (step < 1) {
        return 0;  // a resolution this low leaves no scan line
    }
    const int thinLimit = mm(ave, k2mm);
    try {
        for (int x = step; x < ave->width - 2; x += step) {
            int top = 0;
            int bottom = 0;
            K6200_GetEdgeVSub(ave, gradV, x, &top, &bottom);
            if (top == 0) {
                continue;
            }
            const int thin = (bottom == 0 || bottom - top <= thinLimit) ? 1 : 0;
            v->push_back({x, top, kSideTop, thin});
            if (thin == 0) {  // a thin column met one edge (note 4)
                v->push_back({x, bottom, kSideBottom, thin});
            }
        }
    } catch (const std::bad_alloc&) {
        logMemoryError(kUnitK6200, __LINE__);
        return kCropNoMemory;
    }
    return 0;
}

int K6200_RmvEdgeV(const _P2IIMG* ave, const _P2IIMG* /*gradV*/, bool /*wide*/, EdgeList* v,
                   const EdgeList* h)
{
    const int w = ave->width;
    const int m5 = mm(ave, k5mm);
    const int m10 = mm(ave, k10mm);
    const int m20 = mm(ave, k20mm);
    auto any = [&](auto pred) { return std::any_of(v->begin(), v->end(), pred); };
    auto eraseIf = [&](auto pred) { std::erase_if(*v, pred); };
    if (any([&](const _POINTP& p) { return p.x <= m10; }) &&
        !any([&](const _POINTP& p) { return p.x > m10 && p.x <= m20; })) {
        eraseIf([&](const _POINTP& p) { return p.x <= m10; });
    }
    if (any([&](const _POINTP& p) { return p.x >= w - m10; }) &&
        !any([&](const _POINTP& p) { return p.x >= w - m20 && p.x < w - m10; })) {
        eraseIf([&](const _POINTP& p) { return p.x >= w - m10; });
    }
    try {
        std::vector<int> left;
        std::vector<int> right;
        for (const _POINTP& p : *h) {
            (p.nSide == kSideLeft ? left : right).push_back(p.x);
        }
        std::sort(left.begin(), left.end());
        std::sort(right.begin(), right.end());
        const int xL = left.empty() ? w : left[left.size() / 2];
        const int xR = right.empty() ? 0 : right[right.size() / 2];
        std::vector<int> solid;
        for (const _POINTP& p : *v) {
            if (p.nDist == 0) {
                solid.push_back(p.x);
            }
        }
        eraseIf([&](const _POINTP& p) {
            if (p.nDist != 1 || (p.x > xL && p.x < xR)) {
                return false;
            }
            return std::none_of(solid.begin(), solid.end(),
                                [&](int x) { return std::abs(x - p.x) <= m5; });
        });
    } catch (const std::bad_alloc&) {
        logMemoryError(kUnitK6200, __LINE__);
        return kCropNoMemory;
    }
    for (_POINTP& p : *v) {
        p.nDist = 0;
    }
    return 0;
}

int K6200_IsPointEdge(const _P2IIMG* ave, const _P2IIMG* gradV, int x, std::vector<int>& stripes,
                      int k, int direction)
{
    if (contains(stripes, x)) {
        return 2;
    }
    if (k % 3 != 1) {
        return 1;
    }
    const int w = ave->width;
    for (int offset : {4, 8}) {
        const int q = direction == 0 ? x + offset : x - offset;
        if (q <= 1 || q > w - 3) {
            return 2;
        }
        int top = 0;
        int bottom = 0;
        K6200_GetEdgeVSub(ave, gradV, q, &top, &bottom);
        const bool edged = top != 0 || bottom != 0;
        if (!edged) {
            stripes.push_back(x);  // nothing of the document inward: a background streak
            return 2;
        }
        if (offset == 8) {
            return 1;
        }
    }
    return 2;
}

int K6200_GetEdgeH(const _P2IIMG* ave, const _P2IIMG* gradH, const _P2IIMG* gradV, bool wide,
                   EdgeList* h)
{
    const int step = mm(ave, wide ? k4mm : k2mm);
    if (step < 1) {
        return 0;  // a resolution this low leaves no scan line
    }
    const int w = ave->width;
    try {
        std::vector<int> leftStripes;
        std::vector<int> rightStripes;
        for (int k = 1, y = step; y < ave->height - 2; ++k, y = k * step) {
            auto search = [&](int from, int to, int dir, std::vector<int>& stripes) {
                for (int x = from; dir == 0 ? x <= to : x >= to; x += dir == 0 ? 1 : -1) {
                    if (columnEdgeAt(ave, gradH, x, y) &&
                        K6200_IsPointEdge(ave, gradV, x, stripes, k, dir) != 2) {
                        return x;
                    }
                }
                return 0;
            };
            const int xl = search(1, w - 2, 0, leftStripes);
            int xr = search(w - 2, 1, 1, rightStripes);
            if (xr == xl) {
                xr = 0;
            }
            if (xl != 0) {
                h->push_back({xl, y, kSideLeft, 0});
            }
            if (xr != 0) {
                h->push_back({xr, y, kSideRight, 0});
            }
        }
    } catch (const std::bad_alloc&) {
        logMemoryError(kUnitK6200, __LINE__);
        return kCropNoMemory;
    }
    return 0;
}
