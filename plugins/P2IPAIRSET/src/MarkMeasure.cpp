// Carrier-sheet mark and skew measurement on black-and-white faces.
//
// Contents
//   calcCarrierSheetSkew()        slope of the header line from up to ten column samples
//   calcInsideYCoorBlackHLine()   row below the header line (or above the bottom line)
//   calcXCoorBlackVLine()         the vertical line along the fold and its side
//   correctMissingImage()         document past the fold: move the base point or turn anew
//   correctCompositeImage()       compose without turning
//   correctDegree(), calcAvgCov() small numeric helpers
//
// Notes
//   (1) Angles in degrees; a positive skew is a line descending to the right (y downwards).
//   (2) The skew samples are the first black pixel of each sampled column whose lower
//       neighbour is black too, so a single speck above the line is never taken.
#include "lvp2i/MarkMeasure.h"

#include "lvimg/lbl.h"
#include "lvp2i/FormalPaper.h"
#include "lvp2i/HeaderErase.h"
#include "lvp2i/UniteLog.h"
#include "lvp2i/UniteSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace lv::p2i {

namespace {

constexpr double kPi = 3.141592653589793;

double rad(double degrees) { return degrees * kPi / 180.0; }

// Neither x nor y is checked here, so each caller has to keep both inside the bitmap.
bool black(const CABitmap& b, int x, int y)
{
    return (b.row(y)[x >> 3] & CABitmap::m_on_mask[x & 7]) != 0;
}

// The two overloads are chosen by the type of the value, and the format has to match it: %lf for a
// double, %d for an int. Passing a double with a %d text would compile and then print from the
// wrong argument.
void logLine(const char* format, double value)
{
    if (g_uniteLogMode >= 1) {
        char text[128];
        std::snprintf(text, sizeof text, format, value);
        DebugText(text);
    }
}

void logLine(const char* format, int value)
{
    if (g_uniteLogMode >= 1) {
        char text[128];
        std::snprintf(text, sizeof text, format, value);
        DebugText(text);
    }
}

// One side reaching the noise size is enough, so a long thin stroke counts although it is only a
// dot or two wide. With a noise size of 0 every object counts.
bool counts(const KRECT& r, int noise)
{
    return r.x2 - r.x1 + 1 >= noise || r.y2 - r.y1 + 1 >= noise;
}

// Whole millimetres of the noise size (at least 0) in dots.
int noiseDots(int xRes)
{
    // The setting is in hundredths of a millimetre and the integer division drops the fraction:
    // 250 gives 2 mm, the default 100 gives 1 mm, and anything below 100 gives 0, which turns the
    // noise filter off.
    const int mm =
        std::max(getPrivateProfileInt_UNITE("COMPOSITE_MODE", "NOISE_SIZE", 100) / 100, 0);
    return mmDots(mm, xRes);
}

// Labels the window around the fold line below the header: X +- 10 mm, Y + 10 .. Y + 287 mm.
int labelFoldWindow(const CABitmap& face, const Coor& base, CLbl_data& labels)
{
    const int xr = face.m_xres;
    ARECT2 r{std::max(base.x - mmDots(10, xr), 0), base.y + mmDots(10, xr),
             std::min(base.x + mmDots(10, xr), face.m_width - 1), base.y + mmDots(287, xr)};
    if (!face.clipped(r)) {
        labels.Free();
        return 0;  // nothing of the window lies on the face: no object
    }
    // The callers compare these boxes directly with basePoint, so they rely on label rectangles in
    // face coordinates, not relative to the window.
    return lbl_main2(face, labels, r) == 0 ? 0 : -1002;
}

// The face turned by -skew (counter-clockwise by skew) into a new bitmap of the same side.
int replaceDeskewed(const p2iunite_Image& unrotated, p2iunite_Image* deskewed, double skew,
                    bool turn)
{
    auto* fresh = new (std::nothrow) CABitmap;
    if (fresh == nullptr) {
        return -1002;
    }
    // The source is always the unrotated face, so a second correction does not resample an already
    // turned image. Without a turn the face is still duplicated, because the header is erased from
    // the result afterwards and must stay in the original.
    const int rc =
        turn ? fresh->rotate(*unrotated.image, -skew, 0) : fresh->duplicate(*unrotated.image);
    if (rc != 0) {
        delete fresh;
        return -1002;
    }
    // Later steps such as eraseHLine() convert millimetres with the resolution stored in this
    // bitmap, so it has to be carried over.
    fresh->m_xres = unrotated.image->m_xres;
    fresh->m_yres = unrotated.image->m_yres;
    // The old image is released only once the new one is complete; on any failure above, deskewed
    // is left as it was. A reference a caller took to the old bitmap is dead from here on.
    free_p2iunite_Image(deskewed);
    deskewed->image = fresh;
    deskewed->deleteFlag = 1;
    DebugImage(*fresh, deskewed->side == 1 ? "calcPICI_UNITE_deskew_FACE2.bmp"
                                           : "calcPICI_UNITE_deskew_BACK2.bmp");
    return 0;
}

}  // namespace

// Isolates the widest connected object of the strip, samples its upper edge at even steps and
// takes the slope between samples. Returns 0 with the angle in degrees, 1 when the line is too
// short or too uneven to trust, or -1002 when labelling or copying fails; *skew is written only on
// 0.
int calcCarrierSheetSkew(double* skew, const CABitmap& strip)
{
    CLbl_data labels;
    if (lbl_main2(strip, labels) != 0) {
        return -1002;
    }
    int widest = 0;
    // Labels are numbered from 1, so widest == 0 can stand for "none yet". Of equally wide objects
    // the first one stays.
    for (int n = 1; n <= labels.count; ++n) {
        const KRECT& r = labels.rects[n];
        if (widest == 0 || r.x2 - r.x1 > labels.rects[widest].x2 - labels.rects[widest].x1) {
            widest = n;
        }
    }
    CABitmap line;
    if (line.duplicate(strip) != 0) {
        return -1002;
    }
    // Everything but the widest object is painted white in the copy, so that text or specks above
    // the line cannot be sampled as its edge.
    for (int n = 1; n <= labels.count; ++n) {
        if (n != widest) {
            const KRECT& r = labels.rects[n];
            line.FillRect(ARECT2{r.x1, r.y1, r.x2, r.y2}, 0);
        }
    }
    labels.Free();
    const int w = line.m_width;
    const int h = line.m_height;
    std::vector<int> column(static_cast<std::size_t>(std::max(w, 0)), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            column[static_cast<std::size_t>(x)] += black(line, x, y) ? 1 : 0;
        }
    }
    int first = -1;
    int last = -1;
    for (int x = 0; x < w; ++x) {
        if (column[static_cast<std::size_t>(x)] > 0) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    // A blank strip falls back to the full width; the sampling then finds no point and the
    // function ends with 1.
    if (first < 0) {
        first = 0;
        last = w - 1;
    }
    if (h > 0) {
        // the line touching the strip's top edge: keep the end that stays below it
        int onTop = 0;
        for (int x = first; x <= last; ++x) {
            if (!black(line, x, 0)) {
                continue;
            }
            // Only a contact of about 0.02 inch counts as touching the edge: at 300 dpi the limit
            // is 5, so the sixth black pixel in the top row triggers the cut.
            if (++onTop > line.m_xres * 0.02 - 1) {
                int b1 = first;
                while (b1 < last && !black(line, b1, 0)) {
                    ++b1;
                }
                int b2 = last;
                while (b2 > first && !black(line, b2, 0)) {
                    --b2;
                }
                // lead and trail are the columns before the first and after the last contact with
                // the top row. The longer free end is kept, since the true upper edge is cut off
                // where the line leaves the strip. With equal ends the range stays whole.
                const int lead = b1 - first;
                const int trail = last - b2;
                if (trail > lead) {
                    first = b2;
                } else if (lead > trail) {
                    last = b1;
                }
                break;
            }
        }
    }
    const int range = last - first;
    if (range < 10) {
        return 1;
    }
    // Rounding up keeps the samples at ten or fewer: a range of 95 gives step 10 and offsets 0 to
    // 90, a range of 11 gives step 2 and six samples.
    const int step = (range + 9) / 10;
    std::vector<int> xs;
    std::vector<int> ys;
    for (int x = first; x < last; x += step) {
        for (int y = 0; y < h; ++y) {
            // In the bottom row there is no lower neighbour to ask, so a single black pixel is
            // accepted there. A column without a match adds no sample, which is why the x
            // positions are stored too instead of being derived from the step.
            if (black(line, x, y) && (y == h - 1 || black(line, x, y + 1))) {
                xs.push_back(x);
                ys.push_back(y);
                break;
            }
        }
    }
    const int n = static_cast<int>(xs.size());
    if (n < 2) {
        return 1;
    }
    std::vector<double> a(static_cast<std::size_t>(n - 1));
    for (int i = 0; i + 1 < n; ++i) {
        a[static_cast<std::size_t>(i)] =
            std::atan2(ys[i + 1] - ys[i], xs[i + 1] - xs[i]) * 180 / kPi;
    }
    const int tolerance = getPrivateProfileInt_UNITE("P2IUNITE_CALC_CS_SKEW", "ADMIT_ERROR_PIXCEL",
                                                     line.m_yres < 300 ? 5 : 3);
    // A zigzag rejects the line: two neighbouring slopes of opposite sign where the second one
    // also jumps by more than the tolerance. With tolerance 3, heights 10, 12, 7 fail (up 2, down
    // 5), while 10, 12, 10 pass as scan jitter.
    for (int i = 0; i + 2 < n; ++i) {
        if (a[static_cast<std::size_t>(i)] * a[static_cast<std::size_t>(i + 1)] < 0 &&
            std::abs(ys[i + 1] - ys[i + 2]) > tolerance) {
            return 1;
        }
    }
    *skew = std::atan2(ys[n - 2] - ys[0], xs[n - 2] - xs[0]) * 180 / 3.141592653589793;
    return 0;
}

// Counts black dots per row of the area between p1 and p2 and finds the line by its sharpest edge.
// An area starting in the upper half of the face sets basePoint.y from the header line; one
// starting lower sets paperHeightMaxCoor from the bottom line. 1001 means no row was black enough
// or the area misses the face.
int calcInsideYCoorBlackHLine(p2iunite_ImageControlInf* record, p2iunite_Image face, Coor p1,
                              Coor p2)
{
    const CABitmap& img = *face.image;
    if (img.m_depth != 1) {
        return 1002;
    }
    const long minBlack = mmDots(151.89999999999998, img.m_xres);
    ARECT2 r{p1.x, p1.y, p2.x, p2.y};
    if (!img.clipped(r)) {
        return 1001;
    }
    CABitmap area;
    if (area.copy(img, r) != 0) {
        return -1002;
    }
    const int rows = area.m_height;
    std::vector<long> count(static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y) {
        count[static_cast<std::size_t>(y)] = area.CountBit(ARECT2{0, y, area.m_width - 1, y});
    }
    // The counts are signed, so a difference between two rows may be negative without wrapping
    // round.
    auto c = [&](int y) { return count[static_cast<std::size_t>(y)]; };
    if (r.y1 < img.m_height / 2) {
        bool any = false;
        int best = 0;
        long bestRise = 0;
        // The line's top edge is the dark row with the largest rise over the row above. For counts
        // 100, 1900, 2000, 150 and a minimum of 1794 the rises are 1800 and 100, so row 1 wins
        // although row 2 is darker. Row 0 has no row above and is not a candidate.
        for (int y = 1; y < rows; ++y) {
            if (c(y) < minBlack) {
                continue;
            }
            any = true;
            if (c(y) - c(y - 1) > bestRise) {
                bestRise = c(y) - c(y - 1);
                best = y;
            }
        }
        if (!any) {
            return 1001;
        }
        // best is relative to the clipped area, hence r.y1. calcXCoorBlackVLine() takes the same 4
        // mm off again to get back to the line's top edge, so the two distances must change
        // together.
        record->basePoint.y = best + r.y1 + mmDots(4, img.m_yres);
        logLine("[RESULT]calcInsideYCoorBlackHLine Y dot: %d", record->basePoint.y);
        return 0;
    }
    bool any = false;
    int best = 0;
    long bestFall = 0;
    // The mirror of the search above: going upwards, the largest fall towards the row below marks
    // the line's lower edge. The same four counts give falls of 1850 at row 2 and -100 at row 1,
    // so row 2 wins.
    for (int y = rows - 2; y >= 0; --y) {
        if (c(y) < minBlack) {
            continue;
        }
        any = true;
        if (c(y) - c(y + 1) > bestFall) {
            bestFall = c(y) - c(y + 1);
            best = y;
        }
    }
    if (!any) {
        return 1001;
    }
    record->paperHeightMaxCoor = best + r.y1 - mmDots(0.3, img.m_yres);
    return 0;
}

// Needs basePoint.y from calcInsideYCoorBlackHLine() first. It decides the side by comparing black
// dots at both ends, then looks for the vertical line in the top rows of the face, and sets
// basePoint.x and basePointPos (1 left, 2 right) only on success.
int calcXCoorBlackVLine(p2iunite_ImageControlInf* record, p2iunite_Image face)
{
    const CABitmap& img = *face.image;
    if (img.m_depth != 1) {
        return 1002;
    }
    const int xr = img.m_xres;
    const int yr = img.m_yres;
    const int w = img.m_width;
    const int y = record->basePoint.y;
    const int boxWidth = mmDots(35, xr) + mmDots(5, xr);
    // A band 3 mm high ending at the header line's top edge. Only its two row values are used; the
    // columns come from the boxes at either end.
    const ARECT2 rows{0, y - (mmDots(4, yr) + mmDots(3, yr)), 0, y - mmDots(4, yr)};
    const long left = img.CountBit(ARECT2{0, rows.y1, boxWidth, rows.y2});
    const long right = img.CountBit(ARECT2{w - boxWidth - 1, rows.y1, w - 1, rows.y2});
    // Equal counts, two blank ends included, give no side to search.
    if (left == right) {
        return 1001;
    }
    const bool atLeft = left > right;
    const int minRun = mmDots(3, xr);
    const int maxRun = mmDots(7, xr);
    const int needed = mmDots(6, yr);
    const int lastRow = std::min(mmDots(32.5, yr) - 2, img.m_height - 1);
    long sum = 0;
    int streak = 0;
    for (int k = 0; k <= lastRow; ++k) {
        int outer = -1;
        if (atLeft) {
            for (int x = 0; x < std::min(mmDots(35, xr) - 1, w);) {
                if (!black(img, x, k)) {
                    ++x;
                    continue;
                }
                int e = x;
                while (e + 1 < w && black(img, e + 1, k)) {
                    ++e;
                }
                const int run = e - x + 1;
                // Accepts runs from minRun up to maxRun - 2 dots. Shorter runs are noise and
                // longer ones are solid areas such as a header line crossing the row; both are
                // skipped and the search goes on behind them.
                if (minRun < run + 1 && run + 1 < maxRun) {
                    outer = x;
                    break;
                }
                x = e + 1;
            }
        } else {
            // The search runs inwards from 1 mm inside the right border, so x is the outer end of
            // the run here, as it is on the left side.
            for (int x = std::min(w - mmDots(1, xr) - 1, w - 1);
                 x > w - mmDots(35, xr) - 1 && x >= 0;) {
                if (!black(img, x, k)) {
                    --x;
                    continue;
                }
                int e = x;
                while (e - 1 >= 0 && black(img, e - 1, k)) {
                    --e;
                }
                const int run = x - e + 1;
                if (minRun < run + 1 && run + 1 < maxRun) {
                    outer = x;
                    break;
                }
                x = e - 1;
            }
        }
        // One row without a fitting run discards everything gathered, so the line has to be
        // unbroken over more than 6 mm and scattered hits never add up.
        if (outer < 0) {
            streak = 0;
            sum = 0;
            continue;
        }
        sum += outer;
        if (++streak > needed) {
            // The mean outer edge over the streak evens out ragged edges and a small remaining
            // slant.
            const int x = static_cast<int>(sum / streak);
            record->basePoint.x = atLeft ? std::max(x, 0) : std::min(x, w - 1);
            record->basePointPos = atLeft ? 1 : 2;
            return 0;
        }
    }
    return 1001;
}

// Looks for document content lying outside the fold. None leaves all as it is, less than 1 mm
// moves basePoint.x only, and more reduces the skew correction, turns the original anew and erases
// the header again. The record must already hold the base point, side and skew.
int correctMissingImage(p2iunite_Image unrotated, p2iunite_Image* deskewed,
                        p2iunite_ImageControlInf* record)
{
    const CABitmap& face = *deskewed->image;
    if (unrotated.image->m_depth != 1 || face.m_depth != 1) {
        return 1004;
    }
    const int xr = face.m_xres;
    const int noise = noiseDots(xr);
    const int bx = record->basePoint.x;
    const int by = record->basePoint.y;
    CLbl_data labels;
    if (labelFoldWindow(face, record->basePoint, labels) != 0) {
        return -1002;
    }
    if (labels.count == 0) {
        return 0;
    }
    const bool atLeft = record->basePointPos == 1;
    // The start value is the inner extreme, so when no object passes the noise filter the test
    // below finds nothing past the fold.
    int ex = atLeft ? face.m_width - 1 : 0;
    int ey = 0;
    for (int n = 1; n <= labels.count; ++n) {
        const KRECT& r = labels.rects[n];
        if (!counts(r, noise)) {
            continue;
        }
        if (atLeft ? r.x1 < ex : r.x2 > ex) {
            ex = atLeft ? r.x1 : r.x2;
            ey = r.y2;
        }
    }
    if (atLeft ? ex >= bx : ex <= bx) {
        return 0;
    }
    const int d = std::abs(bx - ex);
    // At 300 dpi 11 dots give 93 and only move the base point; 12 dots give 101 and lead to a new
    // turn.
    if (static_cast<int>(d * 100 * 25.4 / xr) < 100) {
        record->basePoint.x = ex;  // less than 1 mm: the document's edge is the fold
        return 0;
    }
    // The angle at the base point between the fold and the lowest row of the outermost object. The
    // window starts 10 mm below by, which keeps the divisor above zero. 30 dots over 3000 rows
    // give about 0.57 degrees.
    const double a = std::atan(static_cast<double>(d) / (ey - by)) * 180 / kPi;
    const double s = record->carrierSheetSkew;
    const double hh = face.m_height;
    const double ww = face.m_width;
    double s2 = 0;
    // Copies of the old base point: each branch writes one coordinate of the record before it
    // computes the other, and both need the old values.
    const double X = bx;
    const double Y = by;
    if (atLeft) {
        // Takes off the sideways shift that the first turn gave the face, so the point can be
        // turned back about the origin.
        const double x0 = X - hh * std::sin(rad(-s));
        // The correction is reduced by a, but not past zero: a skew of -1 with a = 0.57 leaves
        // -0.43, and the shift for that angle is added back to x. If a is larger than the skew, s2
        // stays 0 and the point goes back to its place on the unturned face.
        if (a <= -s) {
            s2 = s + a;
            record->basePoint.y = static_cast<int>(-x0 * std::sin(rad(a)) + Y * std::cos(rad(a)));
            record->basePoint.x = static_cast<int>(hh * std::sin(rad(-s2)) + x0 * std::cos(rad(a)) +
                                                   Y * std::sin(rad(a)));
        } else {
            record->basePoint.y = static_cast<int>(-x0 * std::sin(rad(-s)) + Y * std::cos(rad(-s)));
            record->basePoint.x = static_cast<int>(x0 * std::cos(rad(-s)) + Y * std::sin(rad(-s)));
        }
    } else {
        // For a right fold the shift is vertical and comes from the width. The branches below
        // follow the same scheme: 1 degree with a = 0.57 leaves 0.43.
        const double y0 = ww * std::sin(rad(-s)) + Y;
        if (a <= s) {
            s2 = s - a;
            record->basePoint.x = static_cast<int>(X * std::cos(rad(-a)) + y0 * std::sin(rad(-a)));
            record->basePoint.y = static_cast<int>(ww * std::sin(rad(s2)) - X * std::sin(rad(-a)) +
                                                   y0 * std::cos(rad(-a)));
        } else {
            record->basePoint.y = static_cast<int>(-X * std::sin(rad(-s)) + y0 * std::cos(rad(-s)));
            record->basePoint.x = static_cast<int>(X * std::cos(rad(-s)) + y0 * std::sin(rad(-s)));
        }
    }
    // s2 replaces the old skew and is the full angle measured from the unrotated face, not an
    // addition to the first turn.
    record->carrierSheetSkew = s2;
    labels.Free();
    if (const int rc = replaceDeskewed(unrotated, deskewed, s2, true); rc != 0) {
        return rc;
    }
    // The new face comes from the original and so shows the header again. This has to follow the
    // base point update, because eraseHLine() derives its band from basePoint.y.
    if (const int rc = eraseHLine(deskewed, *record); rc != 0) {
        return rc;
    }
    logLine("[RESULT]adj carrierSheetSkew :%lf", record->carrierSheetSkew);
    logLine("[RESULT]adj Mark Y position  :%d", record->basePoint.y);
    logLine("[RESULT]adj Mark X position  :%d", record->basePoint.x);
    return 0;
}

// Maps the base point back onto the unturned face, makes that face the result, erases its header
// and then moves the base point out to the document's edge. Early returns after the mapping leave
// the record already changed.
int correctCompositeImage(p2iunite_Image unrotated, p2iunite_Image* deskewed,
                          p2iunite_ImageControlInf* record)
{
    if (unrotated.image->m_depth != 1 || deskewed->image->m_depth != 1) {
        return 1004;
    }
    const double s = rad(record->carrierSheetSkew);
    const double W = unrotated.image->m_width;
    const double H = unrotated.image->m_height;
    double X = record->basePoint.x;
    double Y = record->basePoint.y;
    // Undoes the shift of the turned canvas before the point is turned back. With skew 1 degree,
    // width 2480 and point (100, 600), Y becomes 556.7 and the result is (90, 558).
    if (s >= 0) {
        Y -= W * std::sin(s);
    } else {
        X -= H * std::sin(-s);
    }
    record->basePoint.y = static_cast<int>(X * std::sin(s) + Y * std::cos(s));
    record->basePoint.x = static_cast<int>(X * std::cos(s) - Y * std::sin(s));
    const int xr = unrotated.image->m_xres;
    if ((s >= 0 && record->basePointPos == 1) || (s < 0 && record->basePointPos == 2)) {
        // The height by which a slanted edge of 217 mm drifts: at 300 dpi and 1 degree this is 44
        // dots. In the other two combinations of side and sign copyOffsetY keeps its former value.
        record->copyOffsetY = static_cast<int>(xr / 25.4 * 217 * std::fabs(std::sin(s)));
    }
    // The face stays unturned, so no skew may be left for later steps; s above already holds the
    // old angle.
    record->carrierSheetSkew = 0;
    logLine("[RESULT]CS Mark X position( rotate carrierSheetSkew ) :%d", record->basePoint.x);
    logLine("[RESULT]CS Mark Y position( rotate carrierSheetSkew ) :%d", record->basePoint.y);
    logLine("[RESULT]CS Mark Y copy offset :%d", record->copyOffsetY);
    if (const int rc = replaceDeskewed(unrotated, deskewed, 0, false); rc != 0) {
        return rc;
    }
    if (const int rc = eraseHLine(deskewed, *record); rc != 0) {
        return rc;
    }
    // Taken only after replaceDeskewed(), which frees the bitmap deskewed held before.
    const CABitmap& face = *deskewed->image;
    const int noise = noiseDots(xr);
    CLbl_data labels;
    if (labelFoldWindow(face, record->basePoint, labels) != 0) {
        return -1002;
    }
    if (record->basePointPos != 1 && record->basePointPos != 2) {
        return 1003;
    }
    if (labels.count > 0) {
        const bool atLeft = record->basePointPos == 1;
        int edge = atLeft ? face.m_width - 1 : 0;
        for (int n = 1; n <= labels.count; ++n) {
            const KRECT& r = labels.rects[n];
            if (counts(r, noise) && (atLeft ? r.x1 < edge : r.x2 > edge)) {
                edge = atLeft ? r.x1 : r.x2;
            }
        }
        // The fold moves outwards only, to half a millimetre inside the outermost object. With
        // half = 6, an edge at 80 moves a left base point from 90 to 86, while an edge at 85
        // leaves it alone.
        const int half = mmDots(0.5, xr);
        if (atLeft && edge + half < record->basePoint.x) {
            record->basePoint.x = edge + half;
        } else if (!atLeft && edge - half > record->basePoint.x) {
            record->basePoint.x = edge - half;
        }
    }
    logLine("[RESULT]CS Mark X position :%d", record->basePoint.x);
    logLine("[RESULT]CS Mark Y position :%d", record->basePoint.y);
    return 0;
}

// Snaps to steps of 0.05 degrees, for positive angles mostly upwards: 0.12 becomes 0.16 / 0.05 =
// 3.2, cut to 3, so 0.15, while 0.10 gives 2.8, cut to 2, and stays 0.10.
void correctDegree(double* degrees)
{
    *degrees = static_cast<long>((*degrees + 0.04) / 0.05) * 0.05;
}

void calcAvgCov(double* mean, double* variance, const std::int32_t* values, int n)
{
    // An empty list gives zeros instead of a division by zero.
    if (n <= 0) {
        *mean = 0;
        *variance = 0;
        return;
    }
    std::int64_t sum = 0;
    std::int64_t squares = 0;
    for (int i = 0; i + 1 < n; ++i) {
        sum += values[i];
        // Widened before the multiplication, since the square of a 32-bit value can need 63 bits.
        squares += static_cast<std::int64_t>(values[i]) * values[i];
    }
    *mean = static_cast<double>(sum) / n;
    *variance = (static_cast<double>(squares) - static_cast<double>(sum) * sum / n) / n;
}

}  // namespace lv::p2i
