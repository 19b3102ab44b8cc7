// Free rotation kernel of the page image services: bilinear sampling of a page onto a white
// canvas.
#pragma once

#include "lvcore/LVIMG.h"

namespace lv::core {

/// Draws `src` (depth 32, or one byte per pixel) turned counter-clockwise by `angle` degrees
/// onto `dst` (same depth). (cx, cy) is the drawing centre on the canvas and (ix, iy) the
/// page's own centre, both y-up; every canvas pixel is written, white outside the page.
void rotateOnto(const LVIMG& src, LVIMG& dst, double angle, double cx, double cy, double ix,
                double iy);

}  // namespace lv::core
