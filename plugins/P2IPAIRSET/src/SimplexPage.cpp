// One face of a carrier sheet as a page of its own.
//
// Contents
//   p2iunite_getSimplexImage()   entry: measure the faces, drop show-through, size, compose
//   calcPICIForSimplex()         one face: header, content rectangle, size fit
//   cropImageForColorSimplex()   the content out of the upright colour face
//   pasteCropImageSimplex()      the content centred on the page
//
// Notes
//   (1) A face whose only content is a strip less than 5 mm high at the bottom of the sheet
//       (level with the other face's content, or below 287 mm) shows the other face through
//       the sheet: its rectangle is cleared and its page stays white.
//   (2) Size codes outside the table (anything but 0 to 24, 99 and 100) are chosen
//       automatically.
#include "FaceHeader.h"

#include "lvimg/lbl.h"
#include "lvp2i/A3Attach.h"
#include "lvp2i/FormalPaper.h"
#include "lvp2i/MeasureHelpers.h"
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

void timeLine(const char* text)
{
    if (g_uniteLogMode >= 1) {
        DebugTime(text);
    }
}

int roundUp8(int v) { return (v + 7) / 8 * 8; }

// All eight coordinates at zero is the mark dropShowThrough leaves. A rectangle of one pixel at
// the origin would read the same.
bool cleared(const CornerCoors& c)
{
    return c.upperLeft.x == 0 && c.upperLeft.y == 0 && c.upperRight.x == 0 && c.upperRight.y == 0 &&
           c.lowerLeft.x == 0 && c.lowerLeft.y == 0 && c.lowerRight.x == 0 && c.lowerRight.y == 0;
}

// Frees both faces' records and views on each way out of p2iunite_getSimplexImage. The members are
// value-initialised because an early return can run the destructor before the init calls have
// reached all of them.
struct SimplexRecords
{
    p2iunite_ImageControlInf front{};
    p2iunite_ImageControlInf back{};
    p2iunite_Image frontView{};
    p2iunite_Image backView{};
    ~SimplexRecords()
    {
        free_p2iunite_ImageControlInf(&front);
        free_p2iunite_ImageControlInf(&back);
        free_p2iunite_Image(&frontView);
        free_p2iunite_Image(&backView);
    }
};

// Makes the view that calcPICIForSimplex works on. side is 1 for the front and 2 for the back, and
// the front test there depends on it.
int wrap(p2iunite_Image* view, const _P2IIMG& face, int side)
{
    if (init_p2iunite_Image(view) != 0) {
        return -1002;
    }
    view->side = side;
    changeCABitmap(view->image, &face);
    return 0;
}

// Clears the face's content rectangle when it is the other face showing through.
void dropShowThrough(p2iunite_ImageControlInf& face, const p2iunite_ImageControlInf* other,
                     int yRes)
{
    CornerCoors& c = face.cornerCoors[0];
    const int height = c.lowerLeft.y - c.upperLeft.y + 1;
    // The 5 mm limit is the sum of separately converted parts, so it can differ by a dot or so
    // from a single conversion of 5 mm.
    const int small = mmDots(2, yRes) + mmDots(2, yRes) + mmDots(1, yRes);
    if (height >= small) {
        return;
    }
    // Without another face to compare with, the low height alone is enough to clear the rectangle.
    // With one, the strip must also end within 2 mm of the other face's bottom edge or start below
    // 287 mm.
    if (other != nullptr) {
        const int gap = std::abs(c.lowerRight.y - other->cornerCoors[0].lowerRight.y);
        if (!(gap < mmDots(2, yRes) || c.upperLeft.y > mmDots(287, yRes))) {
            return;
        }
    }
    c = CornerCoors{};
    if (g_uniteLogMode >= 1) {
        DebugText("[RESULT]shadow image delete");
    }
}

}  // namespace

// Measures one face and leaves the result in record: the header values, the corners of the content
// and the paper sizes it fits. The corners count from record->basePoint.y, not from the top of the
// sheet, so cropImageForColorSimplex adds that row back. Returns 0, -1002 when memory or labelling
// fails, or the code of the header measurement.
int calcPICIForSimplex(p2iunite_ImageControlInf* record, p2iunite_Image* face,
                       const p2iunite_FormalPaperInf* table, int sizeCode, int /*direction*/,
                       int shadowPos)
{
    const bool front = face->side == 1;
    const detail::FaceDumpNames names =
        front ? detail::FaceDumpNames{"SmoothImageForSimplex_FACE.bmp",
                                      nullptr,
                                      "calcPICIforSimplex_FACE_MARK.bmp",
                                      "calcPICIForSimplex_Skew_Face.bmp",
                                      "calcPICIForSimplex_KDTC_FACE.bmp",
                                      "calcPICIForSimplex_KDTCDeskew_FACE.bmp"}
              : detail::FaceDumpNames{
                    "SmoothImageForSimplex_BACK.bmp",   nullptr,
                    "calcPICIforSimplex_BACK_MARK.bmp", "calcPICIForSimplex_Skew_Back.bmp",
                    "calcPICIForSimplex_KDTC_BACK.bmp", "calcPICIForSimplex_KDTCDeskew_BACK.bmp"};
    detail::MeasuredFace measured;
    if (const int rc = detail::measureFaceHeader(record, *face, names, false, 1001, &measured);
        rc != 0) {
        return rc;
    }
    // The 1-bit header image is not used below, so its memory is given back before the next copies
    // are made.
    measured.mono.Free();
    const CABitmap& upright = *measured.deskewed.image;
    p2iunite_Image content{};
    if (init_p2iunite_Image(&content) != 0) {
        return -1002;
    }
    // content is a local, so the holder deletes no object; it only runs free_p2iunite_Image on it
    // at each return below.
    std::unique_ptr<p2iunite_Image, int (*)(p2iunite_Image*)> holder(&content, free_p2iunite_Image);
    content.side = face->side;
    if (content.image->copy(upright, ARECT2{0, record->basePoint.y, upright.m_width - 1,
                                            record->paperHeightMaxCoor}) != 0) {
        return -1002;
    }
    CABitmap& ci = *content.image;
    ci.m_xres = upright.m_xres;
    ci.m_yres = upright.m_yres;
    // upright refers to this image and must not be used after the call, which is why its
    // resolution is copied first.
    free_p2iunite_Image(&measured.deskewed);
    DebugImage(
        ci, front ? "calcPICIForSimplex_Content_Face.bmp" : "calcPICIForSimplex_Content_Back.bmp");
    const int w = ci.m_width;
    const int h = ci.m_height;
    // For this size code the whole cut-out counts as content, so labelling, shadow erasing and the
    // paper fit are skipped.
    if (sizeCode == kSizeCodeContent) {
        record->cornerCoors[0] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
        return 0;
    }
    const int xr = ci.m_xres;
    const int yr = ci.m_yres;
    // the front's last and the back's first millimetre of columns are the fold's edge
    const ARECT2 area = front ? ARECT2{0, mmDots(2, yr), w - mmDots(1, xr) - 1, h - 1}
                              : ARECT2{mmDots(1, xr), mmDots(2, yr), w - 1, h - 1};
    CLbl_data labels;
    if (lbl_main2(ci, labels, area) != 0) {
        return -1002;
    }
    if (shadowPos == 2 && getPrivateProfileInt_UNITE("SIMPLEX_MODE", "ERASE_SHADOW", 1) != 0 &&
        labels.count > 0) {
        // The setting is in hundredths of a millimetre: the default 100 means 1 mm. A negative
        // value counts as 0.
        const double noiseMm =
            std::max(0.0, getPrivateProfileInt_UNITE("SIMPLEX_MODE", "NOISE_SIZE", 100) / 100.0);
        const int noise = mmDots(noiseMm, xr);
        // Becomes the bottom row of the lowest object that is more than noise. If none counts it
        // stays -1, and the test against 10 mm below skips the erasing.
        int lowest = -1;
        for (int n = 1; n <= labels.count; ++n) {
            const KRECT& r = labels.rects[n];
            if (detail::countsAsObject(r.x1, r.y1, r.x2, r.y2, noise)) {
                lowest = std::max<int>(lowest, r.y2);
            }
        }
        if (lowest > mmDots(10, yr) + 1) {
            _P2IIMG view;
            changeP2IIMG(&view, &ci);
            const int er = eraseShadow(&view, 2, lowest);
            // Only the memory code ends the measurement. With other codes the face is measured on
            // with the shadow left in place.
            if (er == -1002) {
                return -1002;
            }
            if (g_uniteLogMode >= 1) {
                DebugText(er == 0 ? "[RESULT]eraseShadow Sucess" : "[RESULT]eraseShadow NOT ERASE");
            }
            DebugImage(ci, front ? "calcPICIForSimplex_EraseShadow_Face.bmp"
                                 : "calcPICIForSimplex_EraseShadow_Back.bmp");
            // The first labels describe the pixels before the erasing, so the content must be
            // labelled again or the shadow would still count toward its size.
            labels.Free();
            if (lbl_main2(ci, labels, area) != 0) {
                return -1002;
            }
        }
    }
    calcContentSize(record, labels, table, content);
    if (g_uniteLogMode >= 1) {
        const CornerCoors& c = record->cornerCoors[0];
        char text[96];
        DebugText("[RESUT]calcContentSize");
        std::snprintf(text, sizeof text, "[RESULT]UpperLeft  (x,y) : (%d,%d)", c.upperLeft.x,
                      c.upperLeft.y);
        DebugText(text);
        std::snprintf(text, sizeof text, "[RESULT]UpperRight (x,y) : (%d,%d)", c.upperRight.x,
                      c.upperRight.y);
        DebugText(text);
        std::snprintf(text, sizeof text, "[RESULT]LowerLeft  (x,y) : (%d,%d)", c.lowerLeft.x,
                      c.lowerLeft.y);
        DebugText(text);
        std::snprintf(text, sizeof text, "[RESULT]LowerRight (x,y) : (%d,%d)", c.lowerRight.x,
                      c.lowerRight.y);
        DebugText(text);
        // kFormalPaperCount in the log means that no size in the table holds the content.
        int firstFit = kFormalPaperCount;
        for (int i = 0; i < kFormalPaperCount; ++i) {
            if (record->contentPutinPaper[i] == 1) {
                firstFit = i;
                break;
            }
        }
        logValue("[RESULT]Min Paper Size Number : %d", firstFit);
    }
    return 0;
}

// Cuts the content out of the colour face by turning it once by the sum of both skew angles and
// applying the corners measured on the upright image. An empty crop with return 0 is a valid
// result and leads to a white page.
int cropImageForColorSimplex(CABitmap* crop, const _P2IIMG* colour,
                             const p2iunite_ImageControlInf& record, int /*sizeCode*/)
{
    crop->Free();
    const CornerCoors& c = record.cornerCoors[0];
    if (cleared(c)) {
        return 0;  // show-through: the page stays white
    }
    const double degrees = record.carrierSheetSkew + record.contentSkew;
    const double a = degrees * 3.141592653589793 / 180.0;
    const double ca = std::fabs(std::cos(a));
    const double sa = std::fabs(std::sin(a));
    // Canvas size of the turned face, truncated: 1000 by 2000 pixels at 1 degree need 1034 by
    // 2017.
    const int cw = std::abs(static_cast<int>(sa * colour->height + ca * colour->width));
    const int ch = std::abs(static_cast<int>(ca * colour->height + sa * colour->width));
    CABitmap canvas;
    if (const int rc = detail::turnOntoCanvas(*colour, degrees, cw, ch, &canvas); rc != 0) {
        return rc;
    }
    // The corners were measured from the base point row down, so that row is added to reach canvas
    // coordinates.
    const ARECT2 r{c.upperLeft.x, record.basePoint.y + c.upperLeft.y, c.lowerRight.x,
                   record.basePoint.y + c.lowerRight.y};
    // The test works on a copy, because the crop must keep the full measured size. A rectangle
    // that misses the canvas is no error; the crop just stays empty.
    ARECT2 clippedRect = r;
    if (canvas.clipped(clippedRect) && crop->copy(canvas, r) != 0) {
        return -1002;
    }
    crop->m_xres = static_cast<std::uint16_t>(colour->xRes);
    crop->m_yres = static_cast<std::uint16_t>(colour->yRes);
    return 0;
}

// Centres each axis on its own: where the crop is smaller it gets a margin, where it is larger it
// loses the same amount at both ends. A page 800 wide takes a crop of 600 at column 100, and of a
// crop of 1000 it shows columns 100 to 899. The crop must have 32-bit pixels like the page.
int pasteCropImageSimplex(CABitmap* page, const CABitmap* crop)
{
    if (page->m_depth != 32) {
        return 1001;
    }
    if (crop->empty()) {
        return 0;
    }
    const int pw = page->m_width;
    const int ph = page->m_height;
    const int cw = crop->m_width;
    const int ch = crop->m_height;
    const int nW = std::min(pw, cw);
    const int nH = std::min(ph, ch);
    const int dx = (std::max(pw, cw) - nW) / 2;
    const int dy = (std::max(ph, ch) - nH) / 2;
    const int toX = pw >= cw ? dx : 0;
    const int toY = ph >= ch ? dy : 0;
    const int fromX = pw >= cw ? 0 : dx;
    const int fromY = ph >= ch ? 0 : dy;
    for (int y = 0; y < nH; ++y) {
        std::memcpy(page->row(toY + y) + static_cast<std::size_t>(toX) * 4,
                    crop->row(fromY + y) + static_cast<std::size_t>(fromX) * 4,
                    static_cast<std::size_t>(nW) * 4);
    }
    return 0;
}

// Measures the faces, picks a paper size from both and composes the one named by selector, 0 for
// the front and 1 for the back. The front must be 32-bit even when the back is wanted. Returns
// 1002 for unusable input, 1004 when the size search reports 1001, and -1002 for lack of memory.
// On success the caller receives the handle in outPixels and must keep it as long as out is used.
int p2iunite_getSimplexImage(_P2IIMG* out, ABMPHANDLE* outPixels, const _P2IIMG* front,
                             const _P2IIMG* back, int direction, int selector, int unitingMode,
                             unsigned short languageId)
{
    readUniteLogMode();
    if (g_uniteLogMode >= 1) {
        DebugText("========== p2iunite_getSimplexImage START  ==========");
    }
    timeLine("[TIME]p2iunite_getSimplexImage START : ");
    const bool hasBack = back != nullptr && back->data != nullptr;
    if (front == nullptr || front->data == nullptr || front->depth != 32 ||
        (selector == 1 && !hasBack)) {
        return 1002;
    }
    int sizeCode = 0;
    changeLocalPaperSizeParam(&sizeCode);
    if (sizeCode != kSizeCodeAuto && sizeCode != kSizeCodeContent &&
        (sizeCode < 0 || sizeCode >= kFormalPaperCount)) {
        sizeCode = kSizeCodeAuto;
    }
    std::vector<p2iunite_FormalPaperInf> table(kFormalPaperCount);
    createFormalPaperInf(table.data(), sizeCode);
    // Mode 1 gives 1 for the front and 2 for the back, mode 2 gives 1 for both, other modes 2 for
    // both. Only a face with 2 can have its shadow erased.
    int frontShadow = 2;
    int backShadow = 2;
    (void)getShadowPos(unitingMode, 1, &frontShadow);
    (void)getShadowPos(unitingMode, 2, &backShadow);

    SimplexRecords faces;
    if (wrap(&faces.frontView, *front, 1) != 0 ||
        (hasBack && wrap(&faces.backView, *back, 2) != 0)) {
        return -1002;
    }
    DebugImage(*front, "SrcSimplex_Face.bmp");
    if (hasBack) {
        DebugImage(*back, "SrcSimplex_Back.bmp");
    }
    // A missing back still gets a record, marked 3 instead of 1, because calcFittestPaperSize
    // takes both records.
    if (init_p2iunite_ImageControlInf(&faces.front, 1) != 0 ||
        init_p2iunite_ImageControlInf(&faces.back, hasBack ? 1 : 3) != 0) {
        return -1002;
    }
    timeLine("[TIME]calcPICIForSimplex FACE START : ");
    int rc = calcPICIForSimplex(&faces.front, &faces.frontView, table.data(), sizeCode, direction,
                                frontShadow);
    timeLine("[TIME]calcPICIForSimplex FACE FINISH : ");
    if (rc != 0) {
        logValue("[ERROR]calcPICIForSimplex Face : ErrorCode :%d", rc);
        return rc;
    }
    // The back is measured even when the front is wanted, since the show-through test and the size
    // search compare the two.
    if (hasBack) {
        timeLine("[TIME]calcPICIForSimplex BACK START : ");
        rc = calcPICIForSimplex(&faces.back, &faces.backView, table.data(), sizeCode, direction,
                                backShadow);
        timeLine("[TIME]calcPICIForSimplex BACK FINISH : ");
        if (rc != 0) {
            logValue("[ERROR]calcPICIForSimplex Back : %d", rc);
            return rc;
        }
    }
    // Must come after both measurements and before the size search, so that a strip showing
    // through does not count as content there. Only the selected face is corrected.
    if (!hasBack) {
        dropShowThrough(faces.front, nullptr, front->yRes);
    } else if (selector == 0) {
        dropShowThrough(faces.front, &faces.back, front->yRes);
    } else if (selector == 1) {
        dropShowThrough(faces.back, &faces.front, back->yRes);
    }

    int index = kNoFittingSize;
    rc = calcFittestPaperSize(&index, faces.front, faces.back, table.data(), sizeCode, languageId);
    logValue("[RESULT]calcPICIForSimplex : Size Paper Number = %d", index);
    if (rc == 1001) {
        logValue("[ERROR]calcFittestPaperSize : %d", rc);
        return 1004;
    }
    if (selector != 0 && selector != 1) {
        return 1002;
    }
    const _P2IIMG& chosen = selector == 0 ? *front : *back;
    const p2iunite_ImageControlInf& record = selector == 0 ? faces.front : faces.back;
    CABitmap crop;
    if (selector == 1) {
        timeLine("[TIME]cropImageForColorSimplex BACK START : ");
    } else {
        timeLine("[TIME]cropImageForColorSimplex FACE FINISH : ");
    }
    rc = cropImageForColorSimplex(&crop, &chosen, record, sizeCode);
    if (selector == 1) {
        timeLine("[TIME]cropImageForColorSimplex BACK FINISH : ");
    } else {
        logValue("[ERROR]cropImageForColorSimplex : %d", rc);
        if (g_uniteLogMode >= 1) {
            DebugImageInf(record);
        }
    }
    if (rc != 0) {
        logValue("[ERROR]cropImageForColorSimplex : %d", rc);
        return rc;
    }
    if (!crop.empty()) {
        DebugImage(crop, selector == 0 ? "cropContentImage_Face.bmp"
                                       : "C:\\WINDOWS\\TEMP\\cropContentImage_Back.bmp");
    }

    int width = 0;
    int height = 0;
    // Without a table row the page takes the size of the content rectangle, if that was asked for,
    // or a fixed row chosen by language. A cleared rectangle measures 1 by 1 and grows to 8 by 8
    // below.
    if (index == kNoFittingSize || index == kSizeCodeContent) {
        if (sizeCode == kSizeCodeContent) {
            const CornerCoors& c = record.cornerCoors[0];
            width = c.upperRight.x - c.upperLeft.x + 1;
            height = c.lowerLeft.y - c.upperLeft.y + 1;
        } else {
            const p2iunite_FormalPaperInf& row = table[languageId == kLanguageUsEnglish ? 7 : 2];
            width = mmDots(row.width, front->xRes);
            height = mmDots(row.height, front->yRes);
        }
    } else {
        const p2iunite_FormalPaperInf& row = table[static_cast<std::size_t>(index)];
        width = mmDots(row.width, chosen.xRes);
        height = mmDots(row.height, chosen.yRes);
    }
    // At least 1 dot, then up to a multiple of 8: 1654 becomes 1656.
    width = roundUp8(std::max(width, 1));
    height = roundUp8(std::max(height, 1));

    // The block is made larger than the page, by about a fifth in width and a tenth in height. A
    // width of 1656 gives 1987 pixels, rounded up to 1988, or 7952 bytes a row.
    const std::size_t blockRow =
        static_cast<std::size_t>((static_cast<int>(width * 1.2) + 3) / 4) * 16;
    const std::size_t blockRows = static_cast<std::size_t>(height * 1.1);
    ABMPHANDLE handle = detail::newWhiteBlock(blockRow, blockRows);
    if (handle == nullptr) {
        return -1002;
    }
    CABitmap page;
    // The page's rows are packed at width * 4 bytes, not at the block's row length, so the spare
    // room lies after the last row. The block is already white, and what the paste does not cover
    // stays so.
    page.set(width, height, 32, width * 4, abmp_handle_data(handle));
    timeLine("[TIME]pasteCropImageSimplex START : ");
    (void)pasteCropImageSimplex(&page, &crop);
    timeLine("[TIME]pasteCropImageSimplex FINISH : ");
    // Set before changeP2IIMG, so that the record handed to the caller is made from a page with
    // the right resolution.
    page.m_xres = static_cast<std::uint16_t>(chosen.xRes);
    page.m_yres = static_cast<std::uint16_t>(chosen.yRes);
    changeP2IIMG(out, &page);
    out->colorOrder = 0;
    *outPixels = handle;
    DebugImage(page, selector == 0 ? "DstSimplex_Face.bmp" : "DstSimplex_Back.bmp");
    timeLine("[TIME]p2iunite_getSimplexImage FINISH : ");
    if (g_uniteLogMode >= 1) {
        DebugText("========== p2iunite_getSimplexImage FINISH ==========\n");
    }
    return 0;
}

}  // namespace lv::p2i
