// Paper widths, the blank-face rule, the hand-over's encoding ahead of the face's turn, the
// straightening of a page the crop did not cut and the image-test entry shared by the models'
// page chains.
#include "lvdevctl/PageChainServices.h"

#include "lvcore/PageImageServices.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/ScanControllerPort.h"

#include <atomic>
#include <cstdio>

namespace lv::devctl {

namespace {
std::atomic<ImageTestEntry> g_imageTest{nullptr};
std::atomic<ImageTestSwitch> g_imageTestSwitch{nullptr};

// The skew of the page's own print as the chains' deskew measures it, on a gray copy of a
// colour page; 0 where it finds none in its range.
std::int32_t printSkew(const LVIMG* page, const ImageDescription* desc, double* skew)
{
    *skew = 0.0;
    ImageDescription grayDesc = *desc;
    LVIMG* gray = nullptr;
    if (page->depth == 32) {
        if (const std::int32_t r = GetGrayScaleCopy(page, &gray, &grayDesc); r != 0) {
            return r;
        }
    }
    double angle = 0.0;
    bool need = false;
    const std::int32_t r = gray != nullptr ? QDNeedKatamuki(gray, &grayDesc, &angle, &need)
                                           : QDNeedKatamuki(page, desc, &angle, &need);
    DisposeLVIMG(gray);
    if (r == 0 && need) {
        *skew = angle;
    }
    return r;
}
}  // namespace

double PageWidthInches(std::uint32_t pageSizeCode, double customWidth)
{
    switch (pageSizeCode) {
        case LV_PROP_BLOCK::kPageA4:
            return 8.267716535433072;  // 210 mm
        case LV_PROP_BLOCK::kPageB5:
            return 7.165354330708662;  // 182 mm
        case LV_PROP_BLOCK::kPageLetter:
        case LV_PROP_BLOCK::kPageLegal:
            return 8.5;
        case LV_PROP_BLOCK::kPageA5:
            return 5.826771653543307;  // 148 mm
        case LV_PROP_BLOCK::kPageB6:
            return 5.039370078740157;  // 128 mm
        case LV_PROP_BLOCK::kPageA6:
            return 4.133858267716536;  // 105 mm
        case LV_PROP_BLOCK::kPagePostCard:
            return 3.937007874015748;  // 100 mm
        case LV_PROP_BLOCK::kPageBusinessCard:
            return 2.1653543307086616;  // 55 mm
        case LV_PROP_BLOCK::kPageCustom:
            return customWidth;
        case LV_PROP_BLOCK::kPageCardAcross:
            return 3.5433070866141736;  // 90 mm
        default:
            return 0;
    }
}

void PrepareHandOver(ScanControllerPort* controller, LVIMG* page, ImageDescription* desc,
                     std::uint16_t imageType, bool front, PreparedPageEncoding* out)
{
    if (out == nullptr) {
        return;
    }
    out->bytes.clear();
    if (controller == nullptr || page == nullptr || desc == nullptr) {
        return;
    }
    LV_PAGE_COMPRESS record;
    record.uiImageType = imageType;
    record.theLVIMG = &page;
    record.hDesc = desc;
    record.bFront = front ? 1 : 0;
    record.prepared = out;
    controller->preparePage(&record);
}

bool ApplyBlankRule(bool front, bool white, LV_IMAGE_PARAMS* params, bool* keep)
{
    *keep = true;
    if (!white || !params->bBlankSkip) {
        return white;
    }
    if (front) {
        if (!params->bFrontRedo) {
            *keep = false;  // a blank front waits for its back
        }
        return white;
    }
    if (params->bBackRedo) {
        return white;
    }
    if (params->bFrontWhite) {
        const std::uint32_t f = params->ulFrontWhiteCount;
        const std::uint32_t b = params->ulBackWhiteCount;
        if (f < b) {
            params->bFrontRedo = params->bBackRedo = false;  // the back stays, the front goes
            return white;
        }
        if (f > b) {
            params->bFrontRedo = true;  // the front comes back, the back goes
            params->bBackRedo = false;
        } else if (f != 0) {
            params->bFrontRedo = params->bBackRedo = true;  // both come back
        }
    }
    *keep = false;
    return white;
}

void SetImageTestEntry(ImageTestEntry entry, ImageTestSwitch isOn)
{
    g_imageTestSwitch = isOn;
    g_imageTest = entry;
}

bool ImageTestRuns()
{
    const ImageTestSwitch isOn = g_imageTestSwitch.load();
    return g_imageTest.load() != nullptr && (isOn == nullptr || isOn());
}

void DoTPProcess(bool front, std::uint32_t pageIndex, LV_IMAGE_PARAMS* params, void* plugInRef,
                 _A3AttachInterfaceStruct* plugIn, const lv::muki::PageSettings& settings)
{
    const ImageTestEntry entry = g_imageTest.load();
    if (entry != nullptr && ImageTestRuns()) {
        entry(front, pageIndex, params, plugInRef, plugIn, settings);
    }
}

std::int32_t StraightenUncropped(LVIMG* page, ImageDescription* desc,
                                 std::optional<double> measuredSkew, LVIMG** out, double* turned)
{
    *out = nullptr;
    *turned = 0.0;
    if (page == nullptr || desc == nullptr) {
        return 0;
    }
    double skew = 0.0;
    if (measuredSkew) {
        skew = *measuredSkew;
    } else if (const std::int32_t r = printSkew(page, desc, &skew); r != 0) {
        return r;
    }
    if (skew == 0.0) {
        return 0;
    }
    // the turn and fill of the crop's own deskew
    const std::int32_t r = g_hRotationLibrary.load() != nullptr
                               ? DeskewImageWithIPP(page, desc, out, skew, 2, true)
                               : QDRotate(page, desc, out, skew);
    if (r != 0 && *out != nullptr) {
        DisposeLVIMG(*out);
        *out = nullptr;
    }
    if (*out != nullptr) {
        *turned = skew;
    }
    return r;
}

void NoteCropFailure(LvDevCtl& dev, const char* source, std::uint32_t sheet, bool front,
                     std::int32_t code, double turned)
{
    dev.noteFaceUncut(sheet, front);  // the crop report names it once its page is saved
    if (!dev.firstCropFailureOfRun()) {
        return;
    }
    char text[160];
    if (turned != 0.0) {
        std::snprintf(text, sizeof text,
                      "Sheet %u (%s): the document was not cut out; the page goes on uncut, "
                      "straightened by %.2f degrees",
                      sheet, front ? "front" : "back", turned);
    } else {
        std::snprintf(text, sizeof text,
                      "Sheet %u (%s): the document was not cut out; the page goes on as scanned",
                      sheet, front ? "front" : "back");
    }
    ConsoleLogPrint(static_cast<std::uint16_t>(__LINE__), source, "PaperCrop", code, text);
    LvTraceFailure("PaperCrop", 2, code, text);
}

void NoteLeftAsFed(LvDevCtl& dev, const char* source, std::uint32_t sheet, bool front)
{
    dev.noteFaceLeftAsFed(sheet, front);
    char text[160];
    std::snprintf(text, sizeof text,
                  "Sheet %u (%s): its text did not tell which way up it is; the page goes on as "
                  "fed",
                  sheet, front ? "front" : "back");
    ConsoleLogPrint(static_cast<std::uint16_t>(__LINE__), source, "LvSvcGetDocDir", 0, text);
    LvTraceFailure("LvSvcGetDocDir", 2, 0, text);
}

}  // namespace lv::devctl
