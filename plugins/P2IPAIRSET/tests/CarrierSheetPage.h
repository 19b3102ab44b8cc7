// Synthetic pages scanned through the carrier sheet: the band of 4 mm black and white marks
// below the leading edge (10 mm high, kept 36 mm from either side, beyond where the line is
// looked for), the 5 mm black line 4 mm from one or both sides, on white paper, with an
// optional skew.
#pragma once

#include "lvcore/LVIMG.h"

#include <memory>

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

/// A white page of that size.
PagePtr makeWhitePage(int width, int height, int depth, int dpi, ImageDescription* desc);

}  // namespace lv::p2itest
