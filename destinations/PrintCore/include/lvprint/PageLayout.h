// Where a scanned page goes on the paper, shared by both print bundles' print views: turned a
// quarter to the paper's orientation, shrunk to fit and centred or put at the top left.
#pragma once

#include <QTransform>

namespace lv::print {

/// A rectangle in points, origin at the bottom left of the paper.
struct PtRect
{
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

/// Where one page goes on the paper.
struct PagePlacement
{
    bool rotated = false;  // turned a quarter counter-clockwise
    double w = 0;          // the page's size after scaling, in points
    double h = 0;
    double tx = 0;  // translation before the turn, in the paper's bottom-left coordinates
    double ty = 0;
};

/// The layout rule: turn when autoRotate and the page's long side crosses the paper's
/// (portraitPaper and w > h, or landscape and w < h); with autoScale, reduce (never enlarge,
/// proportions kept) to fit the imageable area; centre in it, or put the page's top left at
/// its top left.
PagePlacement placePage(double pageW, double pageH, const PtRect& imageable, bool portraitPaper,
                        bool autoRotate, bool autoScale, bool centre);

/// Maps a point of the placed page (points, origin at the page's top left, y down) to the
/// paper (points, origin at the paper's top left, y down).
QTransform pageToPaper(const PagePlacement& placement, double paperHeight);

}  // namespace lv::print
