// Synthetic pages scanned through the carrier sheet: the band of 4 mm black and white marks
// below the leading edge (10 mm high, kept 36 mm from either side, beyond where the line is
// looked for), the 5 mm black line 4 mm from one or both sides, on white paper, with an
// optional skew.
#pragma once

#include "lvcore/LVIMG.h"

#include <memory>
#include <vector>

namespace lv::p2itest {

struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
using PagePtr = std::unique_ptr<LVIMG, PageDeleter>;

struct CarrierSheetSpec
{
    int dpi = 300;
    int depth = 8;  // 8 or 32
    double widthMm = 220;
    double heightMm = 60;
    bool marks = true;
    bool lineLeft = true;
    bool lineRight = false;
    // rows where the lines start and how long they are (-1: to the bottom of the page)
    int leftTop = 0;
    int rightTop = 0;
    int leftRows = -1;
    int rightRows = -1;
    double markWidthMm = 4;
    double skew = 0;  // degrees, counter-clockwise
};

/// The page, and its description (resolutions, size, depth).
PagePtr makeCarrierSheet(const CarrierSheetSpec& spec, ImageDescription* desc);

/// A dark box on a face, millimetres on the unturned sheet measured from the fold-side edge
/// (x) and the top (y).
struct Box
{
    double x0;
    double y0;
    double x1;
    double y1;
};

/// One 32-bit face of the carrier sheet holding half of a folded sheet: the vertical line
/// 4 to 9 mm from the fold-side edge down to the header line, the band of 4 mm marks 5 to 15 mm
/// from the top (36 mm clear of either side), the 3.6 mm header line (18 mm from the top unless
/// said otherwise)
/// from the vertical line to 4 mm before the free side, and the document's dark boxes.
struct CarrierFaceSpec
{
    int dpi = 200;
    double widthMm = 220;
    double heightMm = 330;
    bool foldLeft = true;  // the fold (and the vertical line) at the face's left
    double skew = 0;       // degrees, the whole sheet turned clockwise on the screen
    double marginMm = 0;   // white scan area around the sheet at its sides
    double headerTopMm = 18;
    std::vector<Box> content;
};

/// Column of the vertical line's outer edge (4 mm from the fold-side edge, its outermost
/// black column) on an unturned face.
int foldLineColumn(const CarrierFaceSpec& spec, int width);

PagePtr makeCarrierFace(const CarrierFaceSpec& spec, ImageDescription* desc);

/// A white page of that size.
PagePtr makeWhitePage(int width, int height, int depth, int dpi, ImageDescription* desc);

}  // namespace lv::p2itest
