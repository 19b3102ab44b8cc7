// Front and back faces of a folded sheet joined into one page.
//
// Contents
//   p2iunite_getUniteFBImage()   entry: measure both faces, choose the size, compose
//   calcPICI()                   one face: header, fold line, corrections, content, shadow
//   cropImageForColor()          one face placed into the page
//
// Method
//   Each face is measured in black and white against the carrier sheet's header line and
//   its vertical line along the fold. The size table is turned into half sheets, so the size
//   each half fits in names the whole page. The page is as wide as both halves and as high
//   as the taller one; each colour face is turned upright once and its half copied in, the
//   fold-side edges meeting in the middle.
//
// Notes
//   (1) Size codes outside the table (anything but 0 to 24 and 99) are chosen automatically:
//       the joined road has no rectangles for them.
#include "FaceHeader.h"

#include "lvimg/Skew.h"
#include "lvimg/abmp.h"
#include "lvimg/lbl.h"
#include "lvp2i/A3Attach.h"
#include "lvp2i/FormalPaper.h"
#include "lvp2i/MarkMeasure.h"
#include "lvp2i/MeasureHelpers.h"
#include "lvp2i/PluginRotation.h"
#include "lvp2i/UniteLog.h"
#include "lvp2i/UnitePages.h"
#include "lvp2i/UniteSettings.h"
#include "lvpageproc/ShadowErase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace lv::p2i {

namespace {

using detail::logValue;

// Bounding box of one labelled object, with found telling an empty result from a box at the
// origin. The defaulted comparison covers all five fields, so calcPICI can tell by one test
// whether erasing changed the lowest object.
struct Lowest
{
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    bool found = false;
    bool operator==(const Lowest&) const = default;
};

// The counting object with the largest y2 (the first of equal values).
Lowest lowestObject(const LBL_DATA& labels, int noise)
{
    Lowest best;
    // Object numbers run from 1 to labels.count inclusive, so rects[0] is not looked at here.
    for (int n = 1; n <= labels.count; ++n) {
        const KRECT& r = labels.rects[n];
        if (!detail::countsAsObject(r.x1, r.y1, r.x2, r.y2, noise)) {
            continue;
        }
        // The test on best.found lets the first counting object in whatever its y2. After that the
        // strict comparison keeps the earlier of two objects that end on the same row.
        if (!best.found || r.y2 > best.y2) {
            best = {r.x1, r.y1, r.x2, r.y2, true};
        }
    }
    return best;
}

// Gives all paper sizes the same bottom row. The bottom comes from the content and not from a
// size, and the size is chosen later, so whichever index wins must already carry it.
void setBottoms(p2iunite_ImageControlInf* record, int bottom)
{
    for (int i = 0; i < kFormalPaperCount; ++i) {
        record->cornerCoors[i].lowerLeft.y = bottom;
        record->cornerCoors[i].lowerRight.y = bottom;
    }
}

// Next multiple of 8 for values from zero up: 1000 stays 1000, 1001 becomes 1008.
int roundUp8(int v) { return (v + 7) / 8 * 8; }

// The records of one entry, freed on every way out.
struct FaceRecords
{
    // The braces give the four records defined values before any init call, because the destructor
    // also runs when wrap() or an init fails halfway.
    p2iunite_ImageControlInf front{};
    p2iunite_ImageControlInf back{};
    p2iunite_Image frontView{};
    p2iunite_Image backView{};
    ~FaceRecords()
    {
        free_p2iunite_ImageControlInf(&front);
        free_p2iunite_ImageControlInf(&back);
        free_p2iunite_Image(&frontView);
        free_p2iunite_Image(&backView);
    }
};

// Prepares a view for calcPICI. The side is 1 for the front and 2 for the back, and calcPICI reads
// it to choose the names of its dumps.
int wrap(p2iunite_Image* view, const _P2IIMG& face, int side)
{
    if (init_p2iunite_Image(view) != 0) {
        return -1002;
    }
    view->side = side;
    changeCABitmap(view->image, &face);
    return 0;
}

void logError(const char* format, int code, const p2iunite_ImageControlInf& record)
{
    logValue(format, code);
    if (g_uniteLogMode >= 1) {
        DebugImageInf(record);
    }
}

void timeLine(const char* text)
{
    if (g_uniteLogMode >= 1) {
        DebugTime(text);
    }
}

// The lower corners of the chosen size on both faces, as the shadows allow.
void equaliseHeights(p2iunite_ImageControlInf& f, p2iunite_ImageControlInf& b,
                     const p2iunite_FormalPaperInf& row, int sizeCode, int frontYRes, int backYRes,
                     int k, int* hF, int* hB)
{
    *hF = static_cast<int>(row.height * frontYRes / 25.4);
    *hB = static_cast<int>(row.height * backYRes / 25.4);
    // Corners of the chosen size k, taken by reference: what is set here is what cropImageForColor
    // later copies by.
    CornerCoors& cf = f.cornerCoors[k];
    CornerCoors& cb = b.cornerCoors[k];
    // Both present heights are read before anything is moved, since the case with one shadow gives
    // one face the height the other has now.
    const int dF = cf.lowerLeft.y - cf.upperLeft.y;
    const int dB = cb.lowerLeft.y - cb.upperLeft.y;
    auto setLower = [](CornerCoors& c, int y) {
        c.lowerLeft.y = y;
        c.lowerRight.y = y;
    };
    // Without a shadow on either face, both halves get the nominal height. A row height of 297 mm
    // at 200 dpi gives 297 * 200 / 25.4 = 2338 dots, counted from each face's own upper corner.
    if (f.foundShadow == 0 && b.foundShadow == 0) {
        setLower(cf, cf.upperLeft.y + *hF);
        setLower(cb, cb.upperLeft.y + *hB);
    } else if (f.foundShadow != b.foundShadow) {
        // With a shadow on one face, the other face takes over that face's height. This holds for
        // a pastePosition below 2; calcPICI sets 2 when the content and not the shadow's top
        // decided the bottom.
        if (getPrivateProfileInt_UNITE("COMPOSITE_MODE", "SHADOW_MODE", 1) == 1) {
            if (b.foundShadow != 0 && b.pastePosition < 2) {
                setLower(cf, cf.upperLeft.y + dB);
            } else if (f.foundShadow != 0 && f.pastePosition < 2) {
                setLower(cb, cb.upperLeft.y + dF);
            }
        }
    } else if (getPrivateProfileInt_UNITE("COMPOSITE_MODE", "PAPER_SIZE_AUTO_IMAGE_MODE", 0) == 0 &&
               sizeCode == kSizeCodeAuto) {
        // With shadows on both faces and an automatic size, a half is shortened to the nominal
        // height but not lengthened to it.
        if (cf.upperLeft.y + *hF < cf.lowerLeft.y) {
            setLower(cf, cf.upperLeft.y + *hF);
        }
        if (cb.upperLeft.y + *hB < cb.lowerLeft.y) {
            setLower(cb, cb.upperLeft.y + *hB);
        }
    }
    const double tenMm = frontYRes * 0.3937007874015748;  // 10 mm in dots
    // Bottoms that lie close together stay as they are, larger gaps are closed at the lower one.
    // At 200 dpi the limit is 78.7 dots: 2338 and 2400 are kept, while 2338 and 2420 both become
    // 2420.
    if (std::abs(cf.lowerLeft.y - cb.lowerLeft.y) > tenMm) {
        cf.lowerLeft.y = cb.lowerLeft.y = std::max(cf.lowerLeft.y, cb.lowerLeft.y);
    }
    if (std::abs(cf.lowerRight.y - cb.lowerRight.y) > tenMm) {
        cf.lowerRight.y = cb.lowerRight.y = std::max(cf.lowerRight.y, cb.lowerRight.y);
    }
    *hF = std::max(*hF, cf.lowerLeft.y - cf.upperLeft.y);
    *hB = std::max(*hB, cb.lowerLeft.y - cb.upperLeft.y);
}

}  // namespace

namespace detail {

// Allocates raw bytes as an 8-bit image whose width is the row length, so a page of another depth
// can be laid over them. The caller owns the returned handle and must dispose of it; null means a
// size out of range or no memory.
ABMPHANDLE newWhiteBlock(std::size_t rowBytes, std::size_t rows)
{
    // Both sizes are cast to int below, so larger values have to be turned away first.
    if (rowBytes == 0 || rows == 0 || rowBytes > 0x7FFFFFFF || rows > 0x7FFFFFFF) {
        return nullptr;
    }
    ABITMAP block;
    ABMPHANDLE handle = abmp_alloc(&block, static_cast<int>(rowBytes), static_cast<int>(rows), 8,
                                   static_cast<int>(rowBytes));
    if (handle != nullptr) {
        // Bytes of 0xFF read as white at 32 bits too, so page areas that no face covers stay
        // white.
        std::memset(block.data, 0xFF, block.size);
    }
    return handle;
}

// Turns a 32-bit face by the given angle onto a canvas of the given size. The canvas gets its own
// copy of the pixels; a failed turn returns -1003 and a failed allocation -1002.
int turnOntoCanvas(const _P2IIMG& colour, double degrees, int width, int height, CABitmap* canvas)
{
    ABITMAP src;
    pv_copystruct_P2I2abmp(&colour, &src, 0);
    ABITMAP dst;
    // The wanted canvas is described before the call. Rows are width * 4 bytes without padding,
    // and the canvas is allocated with the same row length, so one memcpy can carry the whole
    // image.
    dst.depth = 32;
    dst.width = width;
    dst.height = height;
    dst.bpl = width * 4;
    dst.size = static_cast<std::uint32_t>(dst.bpl) * static_cast<std::uint32_t>(height);
    LVIMG* turned = nullptr;
    if (iplRotateImage(&dst, &src, degrees, true, &turned) != 0 || turned == nullptr) {
        DisposeLVIMG(turned);
        return -1003;
    }
    const int rc = canvas->alloc(dst.width, dst.height, 32, dst.bpl) == 0 ? 0 : -1002;
    if (rc == 0) {
        // The smaller of the two sizes bounds the copy, so neither buffer is overrun if they
        // differ.
        std::memcpy(canvas->m_data, dst.data, std::min<std::size_t>(canvas->m_size, dst.size));
    }
    // Disposed of only after dst.data has been copied, and also when the canvas could not be
    // allocated.
    DisposeLVIMG(turned);
    return rc;
}

}  // namespace detail

// Measures one face and fills its record. Corners are found on the content cut out at the base
// point, so they are relative to that cut; cropImageForColor therefore uses their differences and
// adds the base point itself. Returns 0, 1003 when the layout cannot be worked out, -1002 for
// memory, or the code of the failing step.
int calcPICI(p2iunite_ImageControlInf* record, p2iunite_Image* face,
             const p2iunite_FormalPaperInf* table, int sizeCode, int /*direction*/, int shadowPos,
             int unitingMode)
{
    const bool front = face->side == 1;
    const detail::FaceDumpNames names =
        front
            ? detail::FaceDumpNames{"SmoothImage_UNITE_FACE.bmp",   "iOffsetDot_kakuninn_Front.bmp",
                                    "calcPICI_UNITE_FACE_MARK.bmp", "calcPICI_UNITE_FACE_SKEW.bmp",
                                    "calcPICI_UNITE_KDTC_FACE.bmp", "calcPICI_UNITE_FACE.bmp"}
            : detail::FaceDumpNames{"SmoothImage_UNITE_BACK.bmp",   "iOffsetDot_kakuninn_Back.bmp",
                                    "calcPICI_UNITE_BACK_MARK.bmp", "calcPICI_UNITE_BACK_SKEW.bmp",
                                    "calcPICI_UNITE_KDTC_BACK.bmp", "calcPICI_UNITE_BACK.bmp"};
    detail::MeasuredFace measured;
    int rc = detail::measureFaceHeader(record, *face, names, true, 1004, &measured);
    if (rc != 0) {
        return rc;
    }
    const int wr = measured.deskewed.image->m_width;

    // the document not lying square in the sheet
    const int quality = getPrivateProfileInt_UNITE("COMPOSITE_MODE", "QUALITY_FLAG", 1);
    p2iunite_Image unrotated{&measured.mono, face->side, 0};
    // QUALITY_FLAG 2 forces the first correction and 3 the second. The default 1 lets unitingMode
    // decide: 0 takes correctMissingImage, other modes correctCompositeImage. Any other flag value
    // skips both.
    const bool missing = quality == 2 || (quality == 1 && unitingMode == 0);
    const bool composite = quality == 3 || (quality == 1 && unitingMode != 0);
    if (missing || composite) {
        timeLine(missing ? "[TIME]chQuality(correctMissingImage) START : "
                         : "[TIME]chQuality(correctCompositeImage) START : ");
        rc = missing ? correctMissingImage(unrotated, &measured.deskewed, record)
                     : correctCompositeImage(unrotated, &measured.deskewed, record);
        timeLine(missing ? "[TIME]chQuality(correctMissingImage) FINISH : "
                         : "[TIME]chQuality(correctCompositeImage) FINISH : ");
        if (rc != 0) {
            return rc;
        }
    }
    // The view called unrotated points at this bitmap, so it can be freed only once the correction
    // is over.
    measured.mono.Free();

    // the content: from the fold line to the free side, below the header
    const CABitmap& upright = *measured.deskewed.image;
    // The base point lies on the fold line. With basePointPos 1 the content runs from it to the
    // right edge, with 2 from column 0 up to it: a width of 1700 and a base point at x = 40 give
    // columns 40 to 1699 in the first case.
    ARECT2 area{0, record->basePoint.y, 0, record->paperHeightMaxCoor};
    if (record->basePointPos == 1) {
        area.x1 = record->basePoint.x;
        area.x2 = wr - 1;
    } else if (record->basePointPos == 2) {
        area.x2 = record->basePoint.x;
    } else {
        return 1003;
    }
    p2iunite_Image content{};
    if (init_p2iunite_Image(&content) != 0) {
        return -1002;
    }
    // Used as a scope guard for a local object: leaving the function calls free_p2iunite_Image on
    // content, not delete. It is set up after the init has succeeded, so a failed init returns
    // without it.
    std::unique_ptr<p2iunite_Image, int (*)(p2iunite_Image*)> contentHolder(&content,
                                                                            free_p2iunite_Image);
    content.side = face->side;
    if (content.image->copy(upright, area) != 0) {
        return -1002;
    }
    CABitmap& ci = *content.image;
    // The millimetre conversions below read the resolution from ci. It has to be taken over before
    // the deskewed face is freed, because upright refers to that face's image and must not be used
    // afterwards.
    ci.m_xres = upright.m_xres;
    ci.m_yres = upright.m_yres;
    free_p2iunite_Image(&measured.deskewed);
    DebugImage(ci, front ? "calcPICI_UNITE_Content_FACE.bmp" : "calcPICI_UNITE_Content_BACK.bmp");
    if (calc4CoorsFormalPaper(record, table, content) != 0) {
        return 1003;
    }

    const int xr = ci.m_xres;
    const int yr = ci.m_yres;
    // Labelling starts 2 mm below the top of the content, about 15.7 dots at 200 dpi, so marks in
    // that strip next to the header do not take part in the search for the lowest object.
    const ARECT2 labelArea{0, mmDots(2, yr), ci.m_width - 1, ci.m_height - 1};
    CLbl_data labels;
    if (lbl_main2(ci, labels, labelArea) != 0) {
        return -1002;
    }
    const int eraseShadowOn = getPrivateProfileInt_UNITE("SIMPLEX_MODE", "ERASE_SHADOW", 1);

    // the shadow the carrier sheet's other layer casts below the document
    Lowest first;
    Lowest after;
    if (shadowPos == 2 && labels.count > 0) {
        // NOISE_SIZE is in hundredths of a millimetre: the default 100 means 1.0 mm. Negative
        // settings count as zero.
        const double noiseMm =
            std::max(0.0, getPrivateProfileInt_UNITE("COMPOSITE_MODE", "NOISE_SIZE", 100) / 100.0);
        const int noise = mmDots(noiseMm, xr);
        first = lowestObject(labels, noise);
        // Erasing is tried only when the lowest object ends more than about 10 mm below the top of
        // the content.
        if (eraseShadowOn != 0 && first.found && first.y2 > mmDots(10, yr) + 1) {
            _P2IIMG view;
            changeP2IIMG(&view, &ci);
            const int er = eraseShadow(&view, 2, first.y2);
            // Running out of memory ends the face. Other results of eraseShadow, including nothing
            // erased, go on to the new labelling.
            if (er == -1002) {
                return -1002;
            }
            if (g_uniteLogMode >= 1) {
                DebugText(er == 0 ? "[RESULT]eraseShadow Success"
                                  : "[RESULT]eraseShadow NOT ERASE");
            }
            // The old labels describe the picture before erasing. They are released and taken
            // again from ci, so that the comparison and the paper size step see what is left.
            labels.Free();
            if (lbl_main2(ci, labels, labelArea) != 0) {
                return -1002;
            }
            after = lowestObject(labels, noise);
            // A changed lowest object is the sign that a shadow was there; eraseShadow's own
            // result is not used for this. The shadow's top is the object's top if it is under 5
            // mm high, otherwise the row 5 mm above its end: a 3 mm object gives its own top, a 60
            // mm one does not.
            if (!(after == first)) {
                record->foundShadow = 1;
                record->shadowUpperCoorY =
                    first.y2 - first.y1 + 1 < mmDots(5, yr) ? first.y1 : first.y2 - mmDots(5, yr);
            }
        } else {
            after = Lowest{};
        }
    }
    // Runs after the erasing, so a shadow that was removed no longer counts as content that a size
    // has to hold.
    calcPaperSizeContentsPutin(record, labels, xr, yr);

    // the page's bottom, above the shadow or below the lowest object
    if (shadowPos == 2) {
        const int cut = getPrivateProfileInt_UNITE("SIMPLEX_MODE", "LENGTH_CUT_IMAGE_LOWER_END", 0);
        const bool sized = sizeCode >= 0 && sizeCode < kFormalPaperCount;
        // Read before setBottoms() overwrites the corners, because a fixed size compares the found
        // bottom with its original one. Automatic size does not use this value.
        const int sizeBottom = sized ? record->cornerCoors[sizeCode].lowerLeft.y : 0;
        if (eraseShadowOn == 0) {
            // nothing but the cut
        } else if (record->foundShadow != 0) {
            // The lower of two rows: just below what remains, or just above the former shadow.
            // With the shadow object starting at 2300 and content ending at 2100, max(2101, 2299)
            // gives 2299 and pastePosition 1; content ending at 2310 gives 2311 and pastePosition
            // 2.
            const int bottom = std::max(after.y2 + 1, first.y1 - 1);
            // A fixed size may only be shortened by the shadow, while an automatic size takes any
            // bottom from row 1 on.
            if ((sizeCode == kSizeCodeAuto && bottom >= 1) ||
                (sizeCode != kSizeCodeAuto && bottom >= 1 && bottom < sizeBottom)) {
                setBottoms(record, bottom);
                record->pastePosition = bottom == first.y1 - 1 ? 1 : 2;
            }
        } else {
            int bottom = after.y2 + 1;
            if (sizeCode == kSizeCodeAuto) {
                // An object that touches the last row would put the bottom one row outside the
                // content, hence the limit.
                bottom = std::min(bottom, ci.m_height - 1);
                if (bottom >= 1) {
                    setBottoms(record, bottom);
                    record->pastePosition = 2;
                }
            } else if (bottom < sizeBottom) {
                bottom = std::min(bottom, ci.m_height - 1);
                if (bottom > 0) {
                    setBottoms(record, bottom);
                    record->pastePosition = 2;
                }
            }
        }
        // The cut is in dots and comes last, so the comparisons above work on uncut bottoms. It
        // also applies when shadow erasing is switched off.
        for (int i = 0; i < kFormalPaperCount; ++i) {
            record->cornerCoors[i].lowerLeft.y -= cut;
            record->cornerCoors[i].lowerRight.y -= cut;
        }
    }

    // widths in whole multiples of 8, the fold-side edge kept
    for (int i = 0; i < kFormalPaperCount; ++i) {
        CornerCoors& c = record->cornerCoors[i];
        // Corners are inclusive, hence the + 1. A width of 1003 can grow to 1008 or shrink to
        // 1000; it grows if the moved edge stays inside the content.
        const int n = c.upperRight.x - c.upperLeft.x + 1;
        const int up = roundUp8(n);
        const int down = n / 8 * 8;
        if (record->basePointPos == 1) {
            // Here the left edge is the fold side and stays. From left 0 in a content 1005 wide,
            // the edge 1007 would fall outside, so the right edge becomes 999.
            const int right = c.upperLeft.x + up - 1 < ci.m_width - 1 ? c.upperLeft.x + up - 1
                                                                      : c.upperLeft.x + down - 1;
            c.upperRight.x = c.lowerRight.x = right;
        } else {
            // Mirror case, with the right edge kept. At width 1003 a right edge of 1100 gives left
            // 93, but a right edge of 1005 would give -2, so the width shrinks to 1000 and left
            // becomes 6.
            const int left =
                c.upperRight.x - up + 1 >= 1 ? c.upperRight.x - up + 1 : c.upperRight.x - down + 1;
            c.upperLeft.x = c.lowerLeft.x = left;
        }
    }
    return 0;
}

// Copies one half into a page that is already white and already sized for both halves; whatever it
// does not reach keeps its white. The record must have been filled by calcPICI, and both page and
// face must be 32 bits deep.
int cropImageForColor(CABitmap* page, const _P2IIMG& colour, const p2iunite_ImageControlInf& record,
                      int sizeIndex)
{
    if (page->m_depth != 32 || (record.basePointPos != 1 && record.basePointPos != 2)) {
        return 1001;
    }
    const double a = record.carrierSheetSkew * 3.141592653589793 / 180.0;
    const double ca = std::fabs(std::cos(a));
    const double sa = std::fabs(std::sin(a));
    // Size of the box around the turned face. At 1 degree a 1700 x 2200 face needs 1738 x 2229; at
    // 90 degrees the sides swap. The base point was measured on the deskewed face and is applied
    // to this canvas.
    const int cw = std::abs(static_cast<int>(sa * colour.height + ca * colour.width));
    const int ch = std::abs(static_cast<int>(ca * colour.height + sa * colour.width));
    CABitmap canvas;
    if (const int rc = detail::turnOntoCanvas(colour, record.carrierSheetSkew, cw, ch, &canvas);
        rc != 0) {
        return rc;
    }
    const CornerCoors& c = record.cornerCoors[sizeIndex];
    const int n = c.upperRight.x - c.upperLeft.x;
    // The offset moves the first copied row but not the last, so a base point at 120 with an
    // offset of 10 starts at row 130 and fills page row 0 from there. Negative starts are raised
    // to 0.
    const int y0 = std::max(record.basePoint.y + record.copyOffsetY, 0);
    int x1 = 0;
    int x2 = 0;
    int y2 = 0;
    // The half extends from the base point away from the fold: to the right for position 1, to the
    // left for position 2. Both ends are clamped to the canvas so that the row copies stay inside
    // it.
    if (record.basePointPos == 1) {
        x1 = std::max(record.basePoint.x, 0);
        x2 = std::min(record.basePoint.x + n, cw - 1);
        y2 = std::min(record.basePoint.y + c.lowerLeft.y - c.upperLeft.y, ch - 1);
    } else {
        x1 = std::max(record.basePoint.x - n, 0);
        x2 = std::min(record.basePoint.x, cw - 1);
        y2 = std::min(record.basePoint.y + c.lowerRight.y - c.upperRight.y, ch - 1);
    }
    const int span = std::min(x2 - x1 + 1, page->m_width);
    // A base point outside the canvas can leave no columns. That is not an error: the half stays
    // white.
    if (span <= 0) {
        return 0;
    }
    // Position 1 is set flush with the page's right edge, position 2 with its left edge. In a page
    // 1808 wide, a right half of 1000 columns starts at 808, where a left half of 808 columns
    // ends.
    const int toX = record.basePointPos == 1 ? page->m_width - span : 0;
    for (int y = y0, row = 0; y <= y2 && row < page->m_height; ++y, ++row) {
        std::memcpy(page->row(row) + static_cast<std::size_t>(toX) * 4,
                    canvas.row(y) + static_cast<std::size_t>(x1) * 4,
                    static_cast<std::size_t>(span) * 4);
    }
    return 0;
}

// Writes out and outPixels only on success. The caller then owns the handle and must keep it as
// long as it uses out, whose pixels lie in that block.
int p2iunite_getUniteFBImage(_P2IIMG* out, ABMPHANDLE* outPixels, const _P2IIMG* front,
                             const _P2IIMG* back, int direction, int unitingMode,
                             unsigned short languageId)
{
    // Comes first because the log calls below test the level this sets.
    readUniteLogMode();
    if (g_uniteLogMode >= 1) {
        DebugText("========== p2iunite_getUniteFBImage START  ==========");
    }
    timeLine("[TIME]p2iunite_getUniteFBImage START : ");
    if (front == nullptr || back == nullptr || front->depth != 32 || back->depth != 32 ||
        front->data == nullptr || back->data == nullptr) {
        return 1004;
    }
    int sizeCode = 0;
    changeLocalPaperSizeParam(&sizeCode);
    // Settled before the table is built, since the table, both calcPICI calls and the choice of
    // size must work with the same code.
    if (sizeCode != kSizeCodeAuto && (sizeCode < 0 || sizeCode >= kFormalPaperCount)) {
        sizeCode = kSizeCodeAuto;
    }
    std::vector<p2iunite_FormalPaperInf> table(kFormalPaperCount);
    createFormalPaperInf(table.data(), sizeCode);
    reCalcFormalPaperInf(table.data());

    // The value 2 stands wherever getShadowPos leaves its output alone, as its result is ignored.
    // It is also the value for which calcPICI looks for a shadow.
    int frontShadow = 2;
    int backShadow = 2;
    (void)getShadowPos(unitingMode, 1, &frontShadow);
    (void)getShadowPos(unitingMode, 2, &backShadow);

    FaceRecords faces;
    if (wrap(&faces.frontView, *front, 1) != 0 || wrap(&faces.backView, *back, 2) != 0) {
        return -1002;
    }
    DebugImage(*front, "SrcUnite_Face.bmp");
    DebugImage(*back, "SrcUnite_Back.bmp");
    if (init_p2iunite_ImageControlInf(&faces.front, 2) != 0 ||
        init_p2iunite_ImageControlInf(&faces.back, 2) != 0) {
        return -1002;
    }
    timeLine("[TIME]calcPICI FACE START : ");
    int rc = calcPICI(&faces.front, &faces.frontView, table.data(), sizeCode, direction,
                      frontShadow, unitingMode);
    timeLine("[TIME]calcPICI FACE FINISH : ");
    if (rc != 0) {
        logError("[ERROR]calcPICI FACE : %d", rc, faces.front);
        return rc;
    }
    timeLine("[TIME]calcPICI BACK START : ");
    rc = calcPICI(&faces.back, &faces.backView, table.data(), sizeCode, direction, backShadow,
                  unitingMode);
    timeLine("[TIME]calcPICI BACK FINISH : ");
    if (rc != 0) {
        logError("[ERROR]calcPICI BACK : %d", rc, faces.back);
        return rc;
    }
    // The faces must have the fold on opposite sides. With equal positions both halves would be
    // copied to the same side of the page.
    if (faces.front.basePointPos == faces.back.basePointPos) {
        if (g_uniteLogMode >= 1) {
            DebugText("[ERROR]CarrierSheet Mark Check");
            DebugImageInf(faces.front);
            DebugImageInf(faces.back);
        }
        return 1001;
    }
    int index = kNoFittingSize;
    timeLine("[TIME]calcFittestPaperSize START  : ");
    rc = calcFittestPaperSize(&index, faces.front, faces.back, table.data(), sizeCode, languageId);
    timeLine("[TIME]calcFittestPaperSize FINISH : ");
    // The index goes straight into the table and both corner arrays, so a missing fit must stop
    // here.
    if (rc != 0 || index < 0 || index >= kFormalPaperCount) {
        return 1005;
    }

    int hF = 0;
    int hB = 0;
    equaliseHeights(faces.front, faces.back, table[static_cast<std::size_t>(index)], sizeCode,
                    front->yRes, back->yRes, index, &hF, &hB);
    const CornerCoors& cf = faces.front.cornerCoors[index];
    const CornerCoors& cb = faces.back.cornerCoors[index];
    // Heights of 2338 and 2330 give 2344. calcPICI has already made the widths multiples of 8, so
    // halves of 1000 and 808 add up to 1808 without further rounding.
    const int height = roundUp8(std::max(hF, hB));
    const int width =
        roundUp8((cf.upperRight.x - cf.upperLeft.x + 1) + (cb.upperRight.x - cb.upperLeft.x + 1));
    if (width <= 0 || height <= 0) {
        return 1005;
    }
    const int rowBytes = ((width + 3) / 4) * 16;
    // the page's block carries 256 KiB beyond the image, as page consumers expect
    ABMPHANDLE handle = detail::newWhiteBlock(
        static_cast<std::size_t>(rowBytes),
        static_cast<std::size_t>(height) + (262144 + rowBytes - 1) / rowBytes);
    if (handle == nullptr) {
        return -1002;
    }
    CABitmap page;
    // The page is a view into the block, so it must not be used after the handle is disposed of.
    // It takes the front's resolution, and the back's pixels are copied in without scaling.
    page.set(width, height, 32, rowBytes, abmp_handle_data(handle));
    page.m_xres = static_cast<std::uint16_t>(front->xRes);
    page.m_yres = static_cast<std::uint16_t>(front->yRes);

    // Both halves skip the same number of rows. If the front needs 0 and the back 12, both skip
    // 12; otherwise the halves would shift against each other by 12 rows.
    const int offset = std::max(faces.front.copyOffsetY, faces.back.copyOffsetY);
    faces.front.copyOffsetY = offset;
    faces.back.copyOffsetY = offset;
    timeLine("[TIME]cropImageForColor FACE START : ");
    rc = cropImageForColor(&page, *front, faces.front, index);
    timeLine("[TIME]cropImageForColor FACE FINISH : ");
    if (rc != 0) {
        logError("[ERROR]cropImageForColor FACE : %d", rc, faces.front);
        // FaceRecords does not hold the page's block, so each return between its allocation and
        // the handover to outPixels has to dispose of it by hand.
        abmp_dispose(handle);
        return 1005;
    }
    timeLine("[TIME]cropImageForColor BACK START : ");
    rc = cropImageForColor(&page, *back, faces.back, index);
    timeLine("[TIME]cropImageForColor BACK FINISH : ");
    if (rc != 0) {
        logError("[ERROR]cropImageForColor BACK : %d", rc, faces.back);
        abmp_dispose(handle);
        return rc;
    }
    changeP2IIMG(out, &page);
    out->colorOrder = 0;
    *outPixels = handle;
    DebugImage(page, "DstUnite.bmp");
    timeLine("[TIME]p2iunite_getUniteFBImage FINISH : ");
    if (g_uniteLogMode >= 1) {
        DebugText("========== p2iunite_getUniteFBImage FINISH ==========\n");
    }
    return 0;
}

}  // namespace lv::p2i
