// The page crop entry: detection record from the scanner model and face, detection, the check
// of the found sides against the print, cropping, and the crop result line of the image test
// mode.
#include "lvcrop/PaperCrop.h"

#include "lvcrop/CropDeskew.h"
#include "lvcrop/CropLog.h"
#include "lvcrop/DocPos.h"
#include "lvcrop/SideCheck.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace {

std::int32_t scannerModelOf(std::int32_t usbProductId)
{
    switch (usbProductId) {
        case kProductK230:
        case kProductK230b:
        case kProductK6400:
            return 1;
        case kProductK6200:
            return 2;
        default:
            return 0;
    }
}

/// Replaces the test mode's result line, only while it holds one.
template <typename... Args>
void replaceCsv(const char* format, Args... args)
{
    if (!g_strCSVInfo.has_value()) {
        return;
    }
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    g_strCSVInfo = std::string(text);
}

std::int32_t pageCode(std::int32_t engineResult)
{
    const auto code = static_cast<std::int16_t>(engineResult & 0xFFFF);
    return code == kCropNoMemory ? kPaperCropNoMemory : code;
}

std::int32_t paperCrop(LVIMG* page, ImageDescription** desc, std::uint8_t cropFlag,
                       std::uint8_t frontFace, std::int32_t usbProductId, LVIMG** outPage,
                       PaperCropReport* report)
{
    _P2IGDPINFO info;
    info.reserved = 0;
    info.sensorPosX = frontFace != 0 ? 118.4 : 101.4;
    info.sensorPosY = frontFace != 0 ? 6.3 : 6.4;
    info.scanSide = frontFace != 0 ? 0 : 1;
    info.gammaInfo = 1;
    info.eScanMode = 0;
    info.scannerModel = scannerModelOf(usbProductId);

    _P2IIMG view;
    if (LVIMG2P2IIMG(page, *desc, &view) != 0) {
        return kPaperCropBadArgument;
    }
    _P2IDOCPOS pos;
    std::int32_t r = P2iGetDocPos(&view, &info, nullptr, &pos);
    // a document running off the page still has its corners and skew written
    if ((r & 0xFFFF) == 0 || static_cast<std::int16_t>(r & 0xFFFF) == kCropCutOff) {
        *report = PaperCropReport{true, pos.skew};
    }
    if ((r & 0xFFFF) == 0) {
        // a side that runs through the print is moved out to the edge, or the page kept
        // whole; a page kept whole has no side the check could take for the sheet's, so the
        // found turn may be its print's, far from the sheet's, and is not reported
        r = lv::crop::detail::checkSides(view, &pos);
        if ((r & 0xFFFF) != 0) {
            *report = PaperCropReport{};
        }
    }
    if ((r & 0xFFFF) != 0) {
        replaceCsv(",Error Code:%d:Don't Get Position! (P2iGetDocPos)", r);
        return pageCode(r);
    }
    _P2ICRPINFO crop;
    crop.skew = pos.skew;
    for (int i = 0; i < 4; ++i) {
        crop.point[i] = pos.point[i];
    }
    crop.mode = cropFlag != 0 ? kCropModeNormal : kCropModeOverWrite;
    const tagPOINT* p = crop.point;
    replaceCsv(",%.3f,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld", crop.skew, static_cast<long>(p[0].x),
               static_cast<long>(p[0].y), static_cast<long>(p[1].x), static_cast<long>(p[1].y),
               static_cast<long>(p[2].x), static_cast<long>(p[2].y), static_cast<long>(p[3].x),
               static_cast<long>(p[3].y));
    _P2IIMG out;
    r = P2iCropping(&view, &crop, &out, nullptr, outPage, page);
    if (r == kCropOk) {
        (*desc)->width = static_cast<std::uint16_t>(out.width);
        (*desc)->height = static_cast<std::uint16_t>(out.height);
        return kCropOk;
    }
    replaceCsv(",Error Code:%d:Crop Miss! (P2iCropping)", r);
    return pageCode(r);
}

}  // namespace

std::int32_t P2iCropping(_P2IIMG* page, _P2ICRPINFO* crop, _P2IIMG* out, _P2IIMG*, LVIMG** outPage,
                         LVIMG* sourcePage)
{
    if (page == nullptr || crop == nullptr || out == nullptr || outPage == nullptr) {
        return kCropNullArgument;
    }
    if (g_iLogMode > 0) {
        (void)CropImg_LogInput(page, crop, out);
    }
    const std::int32_t r = CropImg(page, crop, out, outPage, sourcePage);
    if (g_iLogMode > 0) {
        (void)CropImg_LogResult(r, out);
    }
    return r;
}

std::int32_t P2iFreeCroppedImg(_P2IIMG* img)
{
    if (g_iLogMode > 0) {
        (void)CropFree_LogInput();
    }
    if (img == nullptr) {
        return kCropNullArgument;
    }
    delete[] img->data;
    img->data = nullptr;
    return kCropOk;
}

std::int32_t PaperCrop(LVIMG* page, ImageDescription** desc, std::uint8_t cropFlag,
                       std::uint8_t frontFace, std::int32_t usbProductId, LVIMG** outPage)
{
    return PaperCrop(page, desc, cropFlag, frontFace, usbProductId, outPage, nullptr);
}

std::int32_t PaperCrop(LVIMG* page, ImageDescription** desc, std::uint8_t cropFlag,
                       std::uint8_t frontFace, std::int32_t usbProductId, LVIMG** outPage,
                       PaperCropReport* report)
{
    PaperCropReport unused;
    if (report == nullptr) {
        report = &unused;
    }
    *report = PaperCropReport{};
    // one crop at a time: the log mode, the last detection's flags, the test mode's line
    // and the sine table are the engine's, not the page's
    static std::mutex engine;
    const std::lock_guard lock(engine);
    g_iLogMode = 0;
    if (LogModeInit() == 0) {
        g_iLogMode = 0;
    }
    if (page == nullptr || desc == nullptr || *desc == nullptr || outPage == nullptr) {
        return kPaperCropBadArgument;
    }
    try {
        return paperCrop(page, desc, cropFlag, frontFace, usbProductId, outPage, report);
    } catch (const std::bad_alloc&) {
        // the page is untouched: detection turns it back and cropping releases it last
        return kPaperCropNoMemory;
    }
}
