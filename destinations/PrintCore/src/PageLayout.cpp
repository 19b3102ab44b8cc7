// Where a scanned page goes on the paper.
//
// The layout keeps the rule's own coordinates (origin bottom left, a quarter turn
// counter-clockwise) and turns them into Qt's top-left ones in pageToPaper only.
#include "lvprint/PageLayout.h"

#include <algorithm>

namespace lv::print {

PagePlacement placePage(double pageW, double pageH, const PtRect& img, bool portraitPaper,
                        bool autoRotate, bool autoScale, bool centre)
{
    PagePlacement p;
    p.w = pageW;
    p.h = pageH;
    p.rotated =
        autoRotate && ((portraitPaper && pageW > pageH) || (!portraitPaper && pageW < pageH));
    if (autoScale && p.w > 0 && p.h > 0) {
        const double sx = p.rotated ? img.w / p.h : img.w / p.w;
        const double sy = p.rotated ? img.h / p.w : img.h / p.h;
        if (sx < 1.0 || sy < 1.0) {
            const double s = std::min(sx, sy);  // only reduced, proportions kept
            p.w *= s;
            p.h *= s;
        }
    }
    if (!p.rotated) {
        p.tx = centre ? img.x + (img.w - p.w) / 2 : img.x;
        p.ty = centre ? img.y + (img.h - p.h) / 2 : img.y + img.h - p.h;
    } else {
        p.tx = centre ? img.y + (img.h - p.w) / 2 : img.y + img.h - p.w;
        p.ty = centre ? -(img.x + (img.w + p.h) / 2) : -(img.x + p.h);
    }
    return p;
}

QTransform pageToPaper(const PagePlacement& p, double paperHeight)
{
    // A page point (u, v) from the top left is (u, h - v) from the bottom left; the layout
    // translates by (tx, ty) and, when turned, rotates by +90 degrees: (x, y) -> (-y, x).
    // The paper's top-left y is paperHeight minus the bottom-left one.
    if (!p.rotated) {
        return QTransform(1, 0, 0, 1, p.tx, paperHeight - p.h - p.ty);
    }
    return QTransform(0, -1, 1, 0, -p.h - p.ty, paperHeight - p.tx);
}

}  // namespace lv::print
