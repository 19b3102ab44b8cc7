// Helpers shared by the colour and black-and-white image routines: canvas checks, allocation
// without exceptions and the walk over a canvas that scales or turns an image about its centre.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace lv::img::routines {

/// Floor of a / 2 for any sign.
inline int halfFloor(int a) { return a >= 0 ? a / 2 : -((1 - a) / 2); }

/// A canvas of width x height whose rows need rowBytes bytes: positive sides, rows at least
/// that long, and bytes per line x height within size.
inline bool canvasFits(int bpl, int width, int height, long size, std::int64_t rowBytes)
{
    return width > 0 && height > 0 && bpl >= rowBytes && size >= 0 &&
           static_cast<std::int64_t>(bpl) * height <= size;
}

/// Where an area centred on a canvas lands: the part of the area x1 .. x2, y1 .. y2 that falls
/// on the canvas and the canvas position of its top-left pixel.
struct CentredPlacement
{
    int x1;
    int y1;
    int x2;
    int y2;
    int dx;
    int dy;
    bool empty() const { return x1 > x2 || y1 > y2; }
};

/// The area's top-left goes to ((width - 1) / 2 - (x2 - x1) / 2, (height - 1) / 2 - (y2 - y1) / 2)
/// (floors); what would fall outside the canvas is cut off.
inline CentredPlacement centredPlacement(int x1, int y1, int x2, int y2, int width, int height)
{
    const int dx = halfFloor(width - 1) - halfFloor(x2 - x1);
    const int dy = halfFloor(height - 1) - halfFloor(y2 - y1);
    const int sx1 = x1 - dx > x1 ? x1 - dx : x1;
    const int sy1 = y1 - dy > y1 ? y1 - dy : y1;
    const int sx2 = x1 - dx + width - 1 < x2 ? x1 - dx + width - 1 : x2;
    const int sy2 = y1 - dy + height - 1 < y2 ? y1 - dy + height - 1 : y2;
    return CentredPlacement{sx1, sy1, sx2, sy2, dx + sx1 - x1, dy + sy1 - y1};
}

/// malloc'ed block for a work copy, or null (size 0 or no memory).
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};

/// Position in the work copy of one canvas pixel: the top-left of its four neighbours and the
/// fractions towards the right and the lower ones.
struct CentredSource
{
    int col;
    int row;
    float tx;
    float ty;
};

/// Whole part of a source position: truncation above 0, else the truncation of one less (a
/// whole non-positive position is taken one lower with fraction 1).
inline int lowered(float s) { return s > 0 ? static_cast<int>(s) : static_cast<int>(s - 1.0f); }

/// Walks canvas rows 0 .. 2 cy - 1 and columns 0 .. 2 cx - 1 (cx, cy the floor of half of
/// width - 1, height - 1). For each, map(x, y, sx, sy) gives the source position of the offset
/// (x, y) from the centre, and visit(i, j, inside, src) receives it; inside is true when
/// -cy <= row < cy and -cx <= col < cx before the centre is added back.
template <class Map, class Visit>
void forEachCentred(int width, int height, Map map, Visit visit)
{
    const int cx = halfFloor(width - 1);
    const int cy = halfFloor(height - 1);
    // Positions beyond these can never fall inside; testing them first keeps the conversion to
    // int defined for any factor.
    const float limX = static_cast<float>(cx) + 2.0f;
    const float limY = static_cast<float>(cy) + 2.0f;
    for (int j = 0; j < 2 * cy; ++j) {
        const int y = j - cy;
        for (int i = 0; i < 2 * cx; ++i) {
            const int x = i - cx;
            float sx = 0;
            float sy = 0;
            map(x, y, sx, sy);
            CentredSource src{};
            bool inside = false;
            if (sx > -limX && sx < limX && sy > -limY && sy < limY) {
                const int ix = lowered(sx);
                const int iy = lowered(sy);
                inside = iy >= -cy && iy < cy && ix >= -cx && ix < cx;
                src = CentredSource{ix + cx, iy + cy, sx - static_cast<float>(ix),
                                    sy - static_cast<float>(iy)};
            }
            visit(i, j, inside, src);
        }
    }
}

/// Source position of a centre offset scaled by fx, fy (single precision).
struct ScaleMap
{
    float fx;
    float fy;
    void operator()(int x, int y, float& sx, float& sy) const
    {
        sx = static_cast<float>(x) / fx;
        sy = static_cast<float>(y) / fy;
    }
};

/// Source position of a centre offset turned by an angle in degrees (pi taken as 3.141592).
struct RotateMap
{
    double c;
    double s;
    explicit RotateMap(double angle)
    {
        const double theta = angle * 3.141592 / 180.0;
        c = std::cos(theta);
        s = std::sin(theta);
    }
    void operator()(int x, int y, float& sx, float& sy) const
    {
        sy = static_cast<float>(s * x + c * y);
        sx = static_cast<float>(c * x - s * y);
    }
};

/// Bilinear blend of four values, p01 the right neighbour of p00 and p10 the lower one.
inline float blend(float p00, float p01, float p10, float p11, float tx, float ty)
{
    return (p00 * (1 - tx) + p01 * tx) * (1 - ty) + (p10 * (1 - tx) + p11 * tx) * ty;
}

/// Size of a scaled side, trunc(n x f) in single precision, or -1 when it is not positive or
/// too large to hold.
inline int scaledSide(int n, float f)
{
    const float v = static_cast<float>(n) * f;
    if (!(v >= 1.0f) || v >= 268435456.0f) {
        return -1;
    }
    return static_cast<int>(v);
}

}  // namespace lv::img::routines
