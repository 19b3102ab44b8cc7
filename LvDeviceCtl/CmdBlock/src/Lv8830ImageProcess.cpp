// The 8830 family's page processing: the operations LvDevCtl8830 supplies to the base page
// chain, from the option block of a queued page to what the family gives the face chain every
// model shares (lvdevctl/FaceChain.h).
//
// Contents
//   PageWidthInches(), CheckPropList()       paper-size widths and the property checks
//   IsColorMode(), IsWhitePage()             the two judgements, stored per face for a redo
//   ApplyBlankRule()                         which blank faces of a sheet stay
//   LvDevCtl8830::Do...()                    option block, distortion, cut, per-face chain
#include "lvcmdblock/Lv8830ImageProcess.h"

#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/CardModePages.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctl/FaceChain.h"
#include "lvdevctl/OrientationEntry.h"
#include "lvpageproc/DistortionCorrection.h"
#include "lvpageproc/ErrorDiffusion.h"
#include "lvpageproc/Gamma.h"
#include "lvpageproc/GrayAdjust.h"
#include "lvpageproc/ShadowErase.h"
#include "lvpageproc/Unsharp.h"
#include "lvplat/Jpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace lv::devctl::chain8830;

using P = LV_PROP_BLOCK;
constexpr double kCardLengthInches = 2.1653543307086616;  // 55 mm
constexpr std::int32_t kMemFull = -41;
constexpr std::int32_t kMallocFailed = -108;

constexpr const char* kSource = "LvDevCtl8830";

// The face chain's console texts of the 8830 family.
const lv::devctl::FaceTexts kFaceTexts = {
    "GetGrayScaleCopy failed",                             // firstGray
    nullptr,                                               // firstGrayTrace
    nullptr,                                               // cropFailed
    false,                                                 // cropNoMemoryOnly
    nullptr,                                               // deskewTrace
    "EraseShadow Error",                                   // eraseShadow
    "The RotateImageWithIPP() function returns an error",  // rotateLibrary
    "TheQDRotate_f() function returns an error",           // rotatePlain
    "RotateImageWithIPP failed",                           // rotateMonoLibrary
    "QDRotate_f failed",                                   // rotateMonoPlain
    true,                                                  // rotateFollowUp
    "MatchImageCW failed",                                 // matchColour
    "GammaConvert failed",                                 // gamma
    "GammaConvert failed",                                 // carrierGamma
    "Unsharp failed",                                      // colourUnsharp
    "LvSvcDoUSM2 failed",                                  // monoUnsharp
    "MAC_DoUSM failed",                                    // plainUnsharp
    nullptr,                                               // unsharpTrace
    "Getting gray scale copy failed",                      // finalGray
    "GetGrayScaleCopy failed",                             // finalGrayTrace
    "GetGray2TimeLVIMG failed",                            // doubleSize
    nullptr,                                               // doubleSizeTrace
    "DQGray2Mono failed",                                  // grayToMono
    "ErrorDisfusion3 failed",                              // diffusionDoubling
    "ErrorDifusion failed",                                // diffusion
    nullptr,                                               // binariseTrace
    "DoProcessPreviewImage failed",                        // previewSkipped
    "DoProCessPreviewImage failed",                        // previewPage
    "scanCompete failed",                                  // handOver
};

// One console line and its level-3 trace line (with its own text when given).
void fail(int line, const char* function, std::int32_t code, const char* text,
          const char* traceText = nullptr)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), kSource, function, code, text);
    LvTraceFailure(function, 2, code, traceText != nullptr ? traceText : text);
}

std::uint32_t u32(std::int32_t r) { return static_cast<std::uint32_t>(r); }

// The device's offsets and distortion coefficients (front A-G, back A-G) into a block.
void fillDeviceValues(const LV8830_OFFSET& offset, const LV8830_HOSEI_PARAMS& h,
                      LV8830_OPTION_IMAGE_PARAMS* block)
{
    block->scOffsetFront = offset.scOffsetFront;
    block->scOffsetBack = offset.scOffsetBack;
    block->uiPositionOffsetFront = offset.uiPositionOffsetFront;
    block->uiPositionOffsetBack = offset.uiPositionOffsetBack;
    const std::int32_t factors[14] = {h.slFrontA, h.slFrontB, h.slFrontC, h.slFrontD, h.slFrontE,
                                      h.slFrontF, h.slFrontG, h.slBackA,  h.slBackB,  h.slBackC,
                                      h.slBackD,  h.slBackE,  h.slBackF,  h.slBackG};
    std::memcpy(block->slDistorFactor, factors, sizeof(factors));
}

// The correction tables of both sides for pages like desc: 1, or 0 after clearing them.
int prepareDistortion(const ImageDescription& desc, const std::int32_t factors[14],
                      const LV8830_OPTION_IMAGE_PARAMS& offsets, unsigned long* width)
{
    DistorSideParams sides;
    sides.start[0] = offsets.scOffsetFront;
    sides.start[1] = offsets.scOffsetBack;
    sides.centre[0] = offsets.uiPositionOffsetFront;
    sides.centre[1] = offsets.uiPositionOffsetBack;
    return QDDistInit(&desc, factors, 1, &sides, 2, width);
}

}  // namespace

namespace lv::devctl::chain8830 {

std::uint32_t CheckPropList(const LV_PROP_BLOCK& p, const char** text)
{
    auto failed = [text](std::uint32_t code, const char* what) {
        if (text != nullptr) {
            *text = what;
        }
        return code;
    };
    if (p.SCAN_FACE < 1 || p.SCAN_FACE > 3) {
        return failed(kScanFaceError, "Scan face error");
    }
    if (p.SCAN_RES_X < 1 || p.SCAN_RES_X > 600) {
        return failed(kResXError, "X directory DPI error");
    }
    if (p.SCAN_RES_Y < 1 || p.SCAN_RES_Y > 600) {
        return failed(kResYError, "Y directory DPI error");
    }
    if (p.PAGES_SIZE_CODE == P::kPageCustom) {
        // comparisons written so that a value that is not a number passes, as it always has
        if (p.CUST_PAGE_WIDTH > 8.853333333333333) {
            return failed(kPaperSizeError, "Paper size error(width)");
        }
        if (p.CUST_PAGE_LENGTH > 34.0) {
            return failed(kPaperSizeError, "Paper size error(length)");
        }
        const double w = p.SCAN_RES_X * p.CUST_PAGE_WIDTH;
        const double l = p.SCAN_RES_Y * p.CUST_PAGE_LENGTH;
        if (w < 9.0 || w > 5312.0 || l < 1.0 || l > 20400.0) {
            return failed(kPaperSizeError, "Paper size error");
        }
    }
    if (p.COLOR_MODE >= 4) {
        return failed(kColorModeError, "Color mode error");
    }
    if (p.GAMMA_CONV_TYPE >= 2) {
        return failed(kGammaTypeError, "GAMMA convert type error");
    }
    if (p.BLANK_SKIP >= 2) {
        return failed(kBlankSkipError, "Blank skip failed");
    }
    if (p.DIRECTION_ADJUST >= 2) {
        return failed(kDirectionError, "Direction adjust");
    }
    if (p.INCLINATION_ADJUST >= 2) {
        return failed(kInclinationError, "Inclination adjust");
    }
    if (p.COMPRESS_TYPE >= 2) {
        return failed(kCompressTypeError, "Compress type error");
    }
    return 0;
}

std::uint8_t IsColorMode(LVIMG* image, ImageDescription* desc, LVIMG* gray,
                         ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                         bool carrierJudgement, std::int32_t level)
{
    return JudgeFaceDepth(image, desc, gray, grayDesc, front, params, carrierJudgement, 0, level);
}

bool IsWhitePage(LVIMG* gray, ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                 std::int32_t lines, bool* keep)
{
    return JudgeFaceBlank(gray, grayDesc, front, params, lines, keep);
}

bool SheetAcross(const LVIMG& face, std::int32_t* left, std::int32_t* right)
{
    constexpr std::int32_t kEdgeColumns = 4;  // the backing's strip at each side of the path
    constexpr std::int64_t kPaperAboveBacking = 48;
    if ((face.depth != 32 && face.depth != 8) || face.data == nullptr ||
        face.width < 4 * kEdgeColumns || face.height < 1) {
        return false;
    }
    // mean level of every column over about 256 rows spread down the face
    const std::int32_t step = std::max(1, face.height / 256);
    std::vector<std::int64_t> level(static_cast<std::size_t>(face.width), 0);
    std::int64_t rows = 0;
    for (std::int32_t y = 0; y < face.height; y += step, ++rows) {
        const std::uint8_t* row = face.data + static_cast<std::ptrdiff_t>(y) * face.rowBytes;
        for (std::int32_t x = 0; x < face.width; ++x) {
            const std::uint8_t* px = face.depth == 32 ? row + 4 * x : row + x;
            level[static_cast<std::size_t>(x)] +=
                face.depth == 32 ? (77 * px[1] + 150 * px[2] + 29 * px[3]) >> 8 : px[0];
        }
    }
    auto strip = [&](std::int32_t from) {
        std::int64_t sum = 0;
        for (std::int32_t x = from; x < from + kEdgeColumns; ++x) {
            sum += level[static_cast<std::size_t>(x)];
        }
        return sum / kEdgeColumns;
    };
    const std::int64_t backing = std::min(strip(0), strip(face.width - kEdgeColumns));
    const std::int64_t paper = backing + kPaperAboveBacking * rows;
    if (paper > 255 * rows) {
        return false;  // no backing darker than paper shows beside the sheet
    }
    std::int32_t first = -1;
    std::int32_t last = -1;
    for (std::int32_t x = 0; x < face.width; ++x) {
        if (level[static_cast<std::size_t>(x)] > paper) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    if (first < 0) {
        return false;
    }
    *left = first;
    *right = last + 1;
    return true;
}

}  // namespace lv::devctl::chain8830

std::uint32_t LvDevCtl8830::DoCheckPropList()
{
    static constexpr const char* kFn = "LvDevCtl8830::DoCheckPropList";
    LvTraceEnter(kFn);
    const char* text = nullptr;
    const std::uint32_t r = CheckPropList(m_props, &text);
    if (r != 0) {
        ConsoleLogPrint(static_cast<std::uint16_t>(__LINE__), kSource, kFn,
                        static_cast<std::int32_t>(r), text);
    }
    LvTraceExit(kFn);
    return r;
}

std::uint32_t LvDevCtl8830::DoCheckQTThreadSafe()
{
    // the compressor is thread-safe, so pages are compressed outside the critical region
    gQTThreadSafe = true;
    return 0;
}

std::uint32_t LvDevCtl8830::DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE* entry, void** option)
{
    static constexpr const char* kFn = "LvDevCtl8830::DoPrepareOptionImageProcessParams";
    LvTraceEnter(kFn);
    auto* block = static_cast<LV8830_OPTION_IMAGE_PARAMS*>(
        std::calloc(1, sizeof(LV8830_OPTION_IMAGE_PARAMS)));
    if (block != nullptr) {
        const double resX = m_props.SCAN_RES_X;
        const double resY = m_props.SCAN_RES_Y;
        if (m_bAutoSize) {
            block->ucLengthKnown = 1;
            block->ulPageLength = entry != nullptr ? entry->info.ulPaperLength : 0;
        } else if (m_props.PAGES_SIZE_CODE == P::kPageCardAcross) {
            block->ucLengthKnown = 1;
            block->ulPageLength = static_cast<std::uint32_t>(resY * kCardLengthInches);
        }
        const double width = PageWidthInches(m_props.PAGES_SIZE_CODE, m_props.CUST_PAGE_WIDTH);
        const double pixels = resX * width;
        // a custom width that is no number or out of range gives no fixed width
        block->ulPageWidth =
            pixels >= 0.0 && pixels < 4294967296.0 ? static_cast<std::uint32_t>(pixels) : 0;
        fillDeviceValues(m_offset, m_hosei, block);
    }
    if (option != nullptr) {
        *option = block;
    } else {
        std::free(block);
    }
    LvTraceExit(kFn);
    return 0;
}

std::uint32_t LvDevCtl8830::DoStartImageProcessing(ImageDescription* desc, LV_IMAGE_PARAMS* params)
{
    static constexpr const char* kFn = "LvDevCtl8830::DoStartImageProcessing";
    QDDistClear();  // tables of an earlier run
    const auto* block = params != nullptr
                            ? static_cast<const LV8830_OPTION_IMAGE_PARAMS*>(params->pOption)
                            : nullptr;
    unsigned long width = 0;
    if (block == nullptr || desc == nullptr ||
        prepareDistortion(*desc, block->slDistorFactor, *block, &width) != 1) {
        fail(__LINE__, kFn, static_cast<std::int32_t>(kDistortionInitFailed),
             "The QDDistInit() function returns an error");
        return kDistortionInitFailed;
    }
    m_ulDistortionWidth[0] = m_ulDistortionWidth[1] = static_cast<std::uint32_t>(width);
    return 0;
}

std::uint32_t LvDevCtl8830::DoDistortion(LVIMG** image, ImageDescription* desc, bool front)
{
    static constexpr const char* kFn = "LvDevCtl8830::DoDistortion";
    if (image == nullptr || *image == nullptr || desc == nullptr) {
        return u32(-50);
    }
    const int side = front ? 0 : 1;
    const CDistorCorrect* prepared = Distor[side];
    if (prepared != nullptr && prepared->m_inWidth != static_cast<std::uint32_t>((*image)->width)) {
        // The tables fit the run's first page; a face of another width gets its own, for its
        // side alone: the other face may be in its own correction on another thread.
        LV8830_OPTION_IMAGE_PARAMS block{};
        fillDeviceValues(m_offset, m_hosei, &block);
        unsigned long width = 0;
        if (QDDistInitSide(desc, block.slDistorFactor + 7 * side, 1,
                           side == 0 ? block.scOffsetFront : block.scOffsetBack,
                           side == 0 ? block.uiPositionOffsetFront : block.uiPositionOffsetBack,
                           side, &width) == 1) {
            m_ulDistortionWidth[side] = static_cast<std::uint32_t>(width);
        }
    }
    const unsigned long width = m_ulDistortionWidth[side];
    if (QDDistCorrInPlace(*image, desc, side, width)) {
        return 0;  // neutral lens values: the rows only move, no new page is needed
    }
    LVIMG* out = nullptr;
    const std::int32_t r = QDDistCorr(*image, desc, &out, side, width);
    if (r != 0 || out == nullptr) {
        DisposeLVIMG(out);
        const std::int32_t code = r != 0 ? static_cast<std::int16_t>(r) : kMallocFailed;
        fail(__LINE__, kFn, code, "Distortion failed");
        return u32(code);
    }
    DisposeLVIMG(*image);
    *image = out;
    return 0;
}

std::uint32_t LvDevCtl8830::DoFinishImageProcessing()
{
    QDDistClear();
    return 0;
}

std::uint32_t LvDevCtl8830::DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc,
                                                   bool front, LV_IMAGE_PARAMS* params)
{
    static constexpr const char* kFn = "LvDevCtl8830::DoSingleFacePreProcess";
    if (image == nullptr || *image == nullptr || desc == nullptr || params == nullptr) {
        return u32(-50);
    }
    const double resX = m_props.SCAN_RES_X;
    const double resY = m_props.SCAN_RES_Y;
    std::int64_t width = 0;
    std::int64_t length = 0;
    if (!carrierSheetFound()) {
        const auto* block = static_cast<const LV8830_OPTION_IMAGE_PARAMS*>(params->pOption);
        if (block != nullptr) {
            width = block->ulPageWidth;
            length = block->ulPageLength;
            if (!m_bFixedPageSize) {
                length -= static_cast<std::int64_t>(resY * 0.043307086614173235);  // 1.1 mm
            }
            if (block->ucLengthKnown) {
                length &= ~std::int64_t{7};
            }
        }
    } else {
        length = static_cast<std::int64_t>(resY * 13.188976377952757) & ~std::int64_t{7};
        length = std::min<std::int64_t>(length, desc->height);
        width = static_cast<std::int64_t>(resX * 8.661417322834646) & ~std::int64_t{7};
    }
    // a cut beyond the page keeps the page's own extent
    width = width > (*image)->width ? 0 : width;
    length = length < 0 || length > (*image)->height ? 0 : length;
    Point topLeft;
    Point bottomRight;
    if (width > 0) {
        std::int64_t left = (desc->width - width) >> 1;
        std::int64_t right = left + width;
        // An automatic size is the standard size nearest the sheet's measured length, so its
        // width is a guess: a sheet wider than it (a square sheet, an A5 sheet fed sideways)
        // keeps its whole width rather than losing its sides. A sheet of the size itself, a
        // little skewed or a column off centre, reaches less than 5 mm past it and is cut as
        // before.
        std::int32_t sheetLeft = 0;
        std::int32_t sheetRight = 0;
        if (!carrierSheetFound() && m_bAutoSize && SheetAcross(**image, &sheetLeft, &sheetRight)) {
            const auto beyond = static_cast<std::int64_t>(resX * 5.0 / 25.4);
            if (sheetLeft < left - beyond) {
                left = sheetLeft;
            }
            if (sheetRight > right + beyond) {
                right = sheetRight;
            }
        }
        topLeft.h = static_cast<std::int16_t>(left);
        bottomRight.h = static_cast<std::int16_t>(right);
    }
    bottomRight.v = static_cast<std::int16_t>(length);
    // The page is cut where it lies: no second page-sized buffer is written. Where the face
    // chain reads a gray copy of the cut page, and nothing before it makes another page (a
    // carrier sheet's pages are united, the automatic resolution reduces the page), the cut
    // makes that copy from each row as it moves it, while the row is in the cache.
    lv::devctl::EarlyGray* early = earlyGrayOf(front);
    const bool gray = early != nullptr && (*image)->depth == 32 && !carrierSheetFound() &&
                      m_props.RESO_MODE != 1 && lv::devctl::FaceReadsGray(*params, front);
    LVIMG* grayPage = nullptr;
    lv::devctl::DescriptionPtr grayDesc(gray ? NewImageDescription() : nullptr);
    if (const std::int32_t r = AutoSizeInPlaceWithGray(
            *image, desc, topLeft, bottomRight, grayDesc ? &grayPage : nullptr, grayDesc.get());
        r != 0) {
        fail(__LINE__, kFn, r, "AutoSize failed");
        return u32(r);
    }
    if (grayPage != nullptr) {
        early->keep(grayPage, grayDesc.release(), **image, *desc);
    }
    return 0;
}

bool LvDevCtl8830::finalStepKeepsFaceOrder() const { return true; }

std::uint32_t LvDevCtl8830::DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc,
                                                     bool front, LV_IMAGE_PARAMS* params)
{
    static constexpr const char* kFn = "LvDevCtl8830::DoSingleFaceImageProcess";
    LvTraceEnter(kFn);
    lv::devctl::ScanControllerPort* ctl = m_pController;
    const std::int32_t hardware = ctl != nullptr ? ctl->hardWareType() : 0;
    const lv::models::ScannerModel* model =
        ctl != nullptr ? lv::models::modelForDeviceType(hardware) : nullptr;
    const std::int32_t level = model != nullptr ? model->colourJudgementLevel : 1;
    const bool carrier = carrierSheetFound();
    // a carrier sheet of kind 0 in a two-sided scan is judged as one page of two faces
    const bool carrierJudgement =
        carrier && carrierSheetKind() == 0 && params != nullptr && params->bDuplex;
    const std::uint32_t size = m_props.PAGES_SIZE_CODE;
    lv::devctl::FaceModel face =
        faceModelOf(m_props, kSource, kFn, kFaceTexts, documentGamma(), businessCardGamma());
    face.isColorMode = [carrierJudgement, level](LVIMG* p, ImageDescription* d, LVIMG* g,
                                                 ImageDescription* gd, bool f,
                                                 LV_IMAGE_PARAMS* prm) {
        return lv::devctl::chain8830::IsColorMode(p, d, g, gd, f, prm, carrierJudgement, level);
    };
    // automatic and long pages are judged whole; others over the document's own lines
    face.isWhitePage = [size](LVIMG* g, ImageDescription* gd, bool f, LV_IMAGE_PARAMS* prm,
                              bool* keep) {
        const std::int32_t lines = size == P::kPageAutomatic || size == P::kPageLong
                                       ? 0
                                       : static_cast<std::int32_t>(prm->ulPaperLength);
        return lv::devctl::chain8830::IsWhitePage(g, gd, f, prm, lines, keep);
    };
    // the 8830 family scans both faces when the job is two-sided; automatic and long pages go
    // on as the scanner cut them
    face.twoSided = params != nullptr && params->bDuplex;
    // the K250 and K270 report the document's length, the 8830 does not
    face.reportedLength = hardware > 9;
    face.frontShadowAtTop = false;
    face.unsharpStrength = 150;
    face.unsharpEveryDepth = true;
    face.carrierSheet = carrier;
    face.carrierGamma = carrierSheetGamma();
    face.carrierDocGamma = carrierSheetDocumentGamma();
    face.unitedPairShownFront = false;
    face.recordRotation = true;
    face.earlyGray = earlyGrayOf(front);
    const std::uint32_t r = lv::devctl::RunFace(face, image, desc, front, params);
    LvTraceExit(kFn);
    return r;
}
