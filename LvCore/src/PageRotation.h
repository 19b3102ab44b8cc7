// Free rotation kernel of the page image services: bilinear sampling of a page onto a white
// canvas.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

namespace lv::core {

/// The part of a canvas that a turn draws: columns x0 .. x0 + width - 1 and rows
/// y0 .. y0 + height - 1 of a canvas `canvasHeight` rows high, width and height being the
/// target page's.
struct CanvasWindow
{
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t canvasHeight = 0;
};

/// Draws `src` (depth 32, or one byte per pixel) turned counter-clockwise by `angle` degrees
/// onto `dst` (same depth). (cx, cy) is the drawing centre on the canvas and (ix, iy) the
/// page's own centre, both y-up; every canvas pixel is written, white outside the page.
void rotateOnto(const LVIMG& src, LVIMG& dst, double angle, double cx, double cy, double ix,
                double iy);

/// The same turn drawn only into `window` of the canvas: `dst` receives exactly the pixels
/// that the whole canvas holds there.
void rotateOnto(const LVIMG& src, LVIMG& dst, double angle, double cx, double cy, double ix,
                double iy, const CanvasWindow& window);

}  // namespace lv::core
