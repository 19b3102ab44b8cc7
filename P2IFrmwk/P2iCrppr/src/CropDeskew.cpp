// Cropping and deskew of a detected document.
//
// Contents
//   CropImg()        chooses the path by skew and mode
//   cutStraight()    axis-parallel cut of the unturned page (skew 0.0, "OverWrite")
//   cutNoDeskew()    bounding rectangle into a plain buffer
//   cutTurned()      turn the page by the skew, cut the rectangle of the turned corners
//   turnKeptPart()   the rotation library's turn of the kept part alone
//   turnWholePageAndCut()  the same through a library that turns only whole pages
//   whitenCorners()  black wedges at the row ends of a turned colour page become white
//
// Notes
//   (1) Corners arrive in the upward frame and are turned into rows first; SortXPoints then
//       gives top-left, bottom-left, bottom-right, top-right.
//   (2) The turn is about the page centre (width / 2, height / 2) in whole pixels, counter-
//       clockwise for a positive skew, by the rotation library when it is loaded and by the
//       page services otherwise. Both grow the canvas where the rectangle leaves the page.
//   (3) The library and the page services draw the kept part alone, straight into the result
//       page, with the same pixels their whole turn has there: no page-sized canvas is made,
//       filled or read. A library without the kept-part export turns the whole page, and the
//       kept part is copied out of it.
#include "lvcrop/CropDeskew.h"

#include "CropDeskewPage.h"
#include "DocPosInternal.h"

#include "lvcore/PageImageServices.h"
#include "lvcrop/CropGeometry.h"
#include "lvplat/Bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace lv::crop::detail;

namespace {

constexpr double kPi = 3.141592654;
constexpr std::int32_t kMissingExport = -4960;  // the rotation library lacks the export

struct Box
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

int bytesPerPixel(const _P2IIMG* img) { return img->depth == 32 ? 4 : 1; }

/// Inner (mode 0) or bounding rectangle of corners sorted top-left, bottom-left,
/// bottom-right, top-right.
Box rectangleOf(const tagPOINT p[4], bool inner)
{
    if (inner) {
        return Box{std::max(p[0].x, p[1].x), std::max(p[0].y, p[3].y), std::min(p[2].x, p[3].x),
                   std::min(p[1].y, p[2].y)};
    }
    return Box{std::min(p[0].x, p[1].x), std::min(p[0].y, p[3].y), std::max(p[2].x, p[3].x),
               std::max(p[1].y, p[2].y)};
}

void clampBox(Box* b, const _P2IIMG* page)
{
    b->left = std::clamp(b->left, 0, page->width - 1);
    b->right = std::clamp(b->right, 0, page->width - 1);
    b->top = std::clamp(b->top, 0, page->height - 1);
    b->bottom = std::clamp(b->bottom, 0, page->height - 1);
}

bool belowMinimum(const _P2IIMG* page, int width, int height)
{
    const int mx = static_cast<int>(page->xRes * 20.0 / 25.4);
    const int my = static_cast<int>(page->yRes * 20.0 / 25.4);
    return height < my || width < mx;
}

void setSize(_P2IIMG* out, int width, int height)
{
    out->width = width;
    out->height = height;
    out->startX = 0;
    out->startY = 0;
    out->endX = width - 1;
    out->endY = height - 1;
}

void copyRows(const std::uint8_t* src, std::int32_t srcRowBytes, int left, int top,
              std::uint8_t* dst, std::int32_t dstRowBytes, int width, int height, int bpp)
{
    // a page's worth of rows: bands of them are copied side by side
    lv::plat::inBands(height, lv::plat::pageBands(), [&](std::int32_t first, std::int32_t end) {
        for (int r = first; r < end; ++r) {
            std::memcpy(dst + static_cast<std::size_t>(r) * dstRowBytes,
                        src + static_cast<std::size_t>(top + r) * srcRowBytes +
                            static_cast<std::size_t>(left) * bpp,
                        static_cast<std::size_t>(width) * bpp);
        }
    });
}

void adoptPage(_P2IIMG* out, const LVIMG* page)
{
    out->data = page->data;
    out->rowBytes = page->rowBytes;
    out->size = page->size;
}

void whitenCorners(_P2IIMG* out)
{
    const int w = out->width;
    const int h = out->height;
    auto pixel = [&](int x, int r) {
        return out->data + static_cast<std::size_t>(r) * out->rowBytes +
               static_cast<std::size_t>(x) * 4;
    };
    auto black = [](const std::uint8_t* p) { return p[1] == 0 && p[2] == 0 && p[3] == 0; };
    // paints the black run at one end of row r; true when anything was painted
    auto paintRow = [&](int r, bool fromLeft) {
        int painted = 0;
        for (int i = 0; i < w && painted < w - 1; ++i) {
            const int x = fromLeft ? i : w - 1 - i;
            if (!fromLeft && x < 1) {
                break;
            }
            std::uint8_t* p = pixel(x, r);
            if (!black(p)) {
                break;
            }
            p[1] = p[2] = p[3] = 255;
            ++painted;
        }
        return painted > 0;
    };
    for (int r = 0; r < h && paintRow(r, true); ++r) {
    }
    for (int r = h - 1; r >= 1 && paintRow(r, true); --r) {
    }
    for (int r = h - 1; r >= 1 && paintRow(r, false); --r) {
    }
    for (int r = 0; r < h && paintRow(r, false); ++r) {
    }
}

std::int32_t cutStraight(_P2IIMG* page, _P2ICRPINFO* request, _P2IIMG* out, LVIMG** outPage,
                         LVIMG* sourcePage, const Box& box, bool clearPixels)
{
    const int width = box.right - box.left + 1;
    const int height = box.bottom - box.top + 1;
    setSize(out, width, height);
    if (belowMinimum(page, width, height)) {
        return kCropFewEdges;
    }
    LVIMG* result = newCropPage(width, height, page->depth);
    if (result == nullptr) {
        if (request->mode != kCropModeOverWrite) {
            logMemoryError(kUnitCore, __LINE__);
        }
        return kCropNoMemory;
    }
    if (clearPixels) {
        std::memset(result->data, 0, result->size);
    }
    adoptPage(out, result);
    copyRows(page->data, page->rowBytes, box.left, box.top, result->data, result->rowBytes, width,
             height, bytesPerPixel(page));
    *outPage = result;
    DisposeLVIMG(sourcePage);
    return kCropOk;
}

std::int32_t cutNoDeskew(_P2IIMG* page, _P2ICRPINFO* request, _P2IIMG* out, LVIMG* sourcePage)
{
    Box box = rectangleOf(request->point, false);
    clampBox(&box, page);
    const int width = box.right - box.left + 1;
    const int height = box.bottom - box.top + 1;
    setSize(out, width, height);
    if (belowMinimum(page, width, height)) {
        return kCropFewEdges;
    }
    const int bpp = bytesPerPixel(page);
    const std::int32_t rowBytes = width * bpp;
    const std::size_t size = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height);
    auto* buffer = new (std::nothrow) std::uint8_t[size]();
    if (buffer == nullptr) {
        logMemoryError(kUnitCore, __LINE__);
        return kCropNoMemory;
    }
    copyRows(page->data, page->rowBytes, box.left, box.top, buffer, rowBytes, width, height, bpp);
    out->data = buffer;
    out->rowBytes = rowBytes;
    out->size = static_cast<std::uint32_t>(size);
    DisposeLVIMG(sourcePage);
    return kCropOk;
}

// The rotation library turns the whole page onto a canvas grown to hold *rect; the kept part
// is copied out of it into *result, a new page of width x height. sourcePage stays.
std::int32_t turnWholePageAndCut(LVIMG* sourcePage, ImageDescription* desc, double skew, Rect* rect,
                                 int width, int height, LVIMG** result)
{
    LVIMG* turnedPage = nullptr;
    const std::int32_t rotated =
        DeskewImageWithIPPEx(sourcePage, desc, &turnedPage, skew, 2, true, rect);
    if (rotated != 0 || turnedPage == nullptr) {
        DisposeLVIMG(turnedPage);
        logError(__LINE__, "Func:DeskewImageWithIPPEx");
        return kCropRotateFailed;
    }
    if (rect->top < 0 || rect->left < 0 || rect->bottom > turnedPage->height ||
        rect->right > turnedPage->width || rect->top + height > turnedPage->height ||
        rect->left + width > turnedPage->width) {
        DisposeLVIMG(turnedPage);
        return kCropFewEdges;
    }
    *result = newCropPage(width, height, desc->depth);
    if (*result == nullptr) {
        DisposeLVIMG(turnedPage);
        logMemoryError(kUnitCore, __LINE__);
        return kCropNoMemory;
    }
    copyRows(turnedPage->data, turnedPage->rowBytes, rect->left, rect->top, (*result)->data,
             (*result)->rowBytes, width, height, desc->depth == 32 ? 4 : 1);
    DisposeLVIMG(turnedPage);
    return kCropOk;
}

// The rotation library draws the kept part of its turned page straight into *result, a new
// page of width x height; a library without that export turns the whole page instead.
std::int32_t turnKeptPart(LVIMG* sourcePage, ImageDescription* desc, double skew, Rect* rect,
                          int width, int height, LVIMG** result)
{
    *result = newCropPage(width, height, desc->depth);
    if (*result == nullptr) {
        logMemoryError(kUnitCore, __LINE__);
        return kCropNoMemory;
    }
    const std::int32_t rotated =
        DeskewKeptPartWithIPP(sourcePage, desc, *result, skew, 2, true, rect);
    if (rotated == 0) {
        return kCropOk;
    }
    DisposeLVIMG(*result);
    *result = nullptr;
    if (rotated == kMissingExport) {
        return turnWholePageAndCut(sourcePage, desc, skew, rect, width, height, result);
    }
    logError(__LINE__, "Func:DeskewKeptPartWithIPP");
    return kCropRotateFailed;
}

std::int32_t cutTurned(_P2IIMG* page, _P2ICRPINFO* request, _P2IIMG* out, LVIMG** outPage,
                       LVIMG* sourcePage)
{
    const int cx = page->width / 2;
    const int cy = page->height / 2;
    const double rad = request->skew * kPi / 180.0;
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    auto roundAway = [](double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); };
    tagPOINT turned[4];
    for (int i = 0; i < 4; ++i) {
        const double x = request->point[i].x - cx;
        const double y = -(request->point[i].y - cy);
        turned[i] = tagPOINT{roundAway(x * c - y * s), -roundAway(x * s + y * c)};
    }
    SortXPoints(turned);
    Box box = rectangleOf(turned, request->mode == kCropModeNormal);
    box.left += cx;
    box.right += cx;
    box.top += cy;
    box.bottom += cy;
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    setSize(out, width, height);
    if (belowMinimum(page, width, height)) {
        return kCropFewEdges;
    }
    if (sourcePage == nullptr) {
        return kCropRotateFailed;
    }
    // the page rectangle holds 16-bit values
    auto fits16 = [](int v) { return v >= -0x8000 && v <= 0x7FFF; };
    if (!fits16(box.left) || !fits16(box.top) || !fits16(box.right) || !fits16(box.bottom)) {
        return kCropFewEdges;
    }
    ImageDescription desc;
    desc.depth = static_cast<std::int16_t>(page->depth);
    desc.width = static_cast<std::uint16_t>(page->width);
    desc.height = static_cast<std::uint16_t>(page->height);
    desc.hRes = page->xRes;
    desc.vRes = page->yRes;
    Rect rect{static_cast<std::int16_t>(box.top), static_cast<std::int16_t>(box.left),
              static_cast<std::int16_t>(box.bottom), static_cast<std::int16_t>(box.right)};
    LVIMG* result = nullptr;
    if (g_hRotationLibrary.load() != nullptr) {
        const std::int32_t r =
            turnKeptPart(sourcePage, &desc, request->skew, &rect, width, height, &result);
        if (r != kCropOk) {
            return r;
        }
    } else {
        // the page services draw the kept part alone, pixel for pixel as their whole turn
        result = newCropPage(width, height, page->depth);
        if (result == nullptr) {
            logMemoryError(kUnitCore, __LINE__);
            return kCropNoMemory;
        }
        if (lv::core::rotateKeptPart(sourcePage, &desc, request->skew, &rect, result) != 0) {
            DisposeLVIMG(result);
            logError(__LINE__, "Func:QDRotateEx");
            return kCropRotateFailed;
        }
    }
    DisposeLVIMG(sourcePage);
    adoptPage(out, result);
    *outPage = result;
    if (stageDumpsOn()) {
        (void)LogImage(out, "ST03_Cropped.bmp");
    }
    if (out->depth == 32) {
        whitenCorners(out);
    }
    if (stageDumpsOn()) {
        (void)LogImage(out, "ST03_Filled.bmp");
    }
    return kCropOk;
}

}  // namespace

std::int32_t CropImg(_P2IIMG* page, _P2ICRPINFO* request, _P2IIMG* out, LVIMG** outPage,
                     LVIMG* sourcePage)
{
    *out = *page;
    for (tagPOINT& p : request->point) {
        p.y = -p.y;
    }
    if (request->skew == 0.0) {
        TimedStep step("CropImg NoDeskew", __LINE__);
        for (tagPOINT& p : request->point) {
            p.x = std::clamp(p.x, 0, page->width - 1);
            p.y = std::clamp(p.y, 0, page->height - 1);
        }
        SortXPoints(request->point);
        const Box box = rectangleOf(request->point, request->mode == kCropModeNormal);
        return cutStraight(page, request, out, outPage, sourcePage, box,
                           request->mode != kCropModeOverWrite);
    }
    if (request->mode == kCropModeNoDeskew) {
        TimedStep step("CropImg NoDeskew", __LINE__);
        SortXPoints(request->point);
        return cutNoDeskew(page, request, out, sourcePage);
    }
    if (request->mode == kCropModeOverWrite) {
        TimedStep step("CropImg OverWrite", __LINE__);
        SortXPoints(request->point);
        const tagPOINT* p = request->point;
        Box box{(p[0].x + p[1].x) >> 1, (p[0].y + p[3].y) >> 1, (p[2].x + p[3].x) >> 1,
                (p[1].y + p[2].y) >> 1};
        clampBox(&box, page);
        const std::int32_t r = cutStraight(page, request, out, outPage, sourcePage, box, false);
        if (r == kCropOk && stageDumpsOn()) {
            (void)LogImage(out, "ST03_Cropped.bmp");
        }
        return r;
    }
    TimedStep step("CropImg Normal", __LINE__);
    const std::int32_t r = cutTurned(page, request, out, outPage, sourcePage);
    if (r != kCropOk && stageDumpsOn()) {
        (void)LogImage(out, "Filled.bmp");
    }
    return r;
}
