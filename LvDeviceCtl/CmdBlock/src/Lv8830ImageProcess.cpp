// The 8830 family's page processing: the operations LvDevCtl8830 supplies to the base page
// chain, from the option block of a queued page to the hand-over of each finished face.
//
// Contents
//   PageWidthInches(), CheckPropList()       paper-size widths and the property checks
//   IsColorMode(), IsWhitePage()             the two judgements, stored per face for a redo
//   ApplyBlankRule()                         which blank faces of a sheet stay
//   LvDevCtl8830::Do...()                    option block, distortion, cut, per-face chain
//
// Notes
//   (1) The per-face chain owns every image it holds through FaceImage; a failure anywhere
//       releases them all and nothing reaches the scan controller.
//   (2) The sheet record lives in the scan controller's locked array; the chain works on a
//       copy and writes back the fields it owns (previews, skips, card files, orientation).
//   (3) A second pass over a face (its redo flag set) reuses the stored depth and white flag
//       and makes no business-card copy.
//   (4) A two-sided sheet's back may run beside its front (the base chain's face order): it
//       waits for the front's blank judgement before its own, and for the front's final
//       step before anything that leaves the face (awaitTurn()); the sheet record is read
//       again then, and the back's turn found by the orientation engine is put back into it.
//       Until then it only works on its own pages; the orientation engine takes one page at a
//       time itself, so each face asks it as soon as its gray page is ready. The finished page
//       is encoded for its hand-over before the turn too, so the turn itself only writes.
#include "lvcmdblock/Lv8830ImageProcess.h"

#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/CardModePages.h"
#include "lvdevctl/DevCtlErrors.h"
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

namespace {

using namespace lv::devctl::chain8830;

constexpr std::uint32_t kAutoSize = 0x8001;
constexpr std::uint32_t kCustomSize = 0x8002;
constexpr std::uint32_t kLongPage = 0x8003;
constexpr std::uint32_t kCardSize = 0x8036;
constexpr double kCardLengthInches = 2.1653543307086616;  // 55 mm
constexpr std::int32_t kMemFull = -41;
constexpr std::int32_t kMallocFailed = -108;

constexpr const char* kSource = "LvDevCtl8830";

// One console line and its level-3 trace line (with its own text when given).
void fail(int line, const char* function, std::int32_t code, const char* text,
          const char* traceText = nullptr)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), kSource, function, code, text);
    LvTraceFailure(function, 2, code, traceText != nullptr ? traceText : text);
}

std::uint32_t u32(std::int32_t r) { return static_cast<std::uint32_t>(r); }

struct ImgDel
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
struct DescDel
{
    void operator()(ImageDescription* p) const { DisposeImageDescription(p); }
};
using ImgPtr = std::unique_ptr<LVIMG, ImgDel>;
using DescPtr = std::unique_ptr<ImageDescription, DescDel>;

// A page and its description, owned together.
struct FaceImage
{
    ImgPtr image;
    DescPtr desc;

    explicit operator bool() const { return image != nullptr; }
    void reset()
    {
        image.reset();
        desc.reset();
    }
    // Runs a step that writes a new page into *out; the new page replaces this one on
    // success and is released on failure (some steps leave a partial page behind).
    template <typename Step>
    std::int32_t replaceBy(Step step)
    {
        LVIMG* out = nullptr;
        const std::int32_t r = step(image.get(), desc.get(), &out);
        ImgPtr next(out);
        if (r == 0 && next) {
            image = std::move(next);
        }
        return r != 0 ? r : (image ? 0 : kMallocFailed);
    }
};

DescPtr copyDesc(const ImageDescription& d)
{
    DescPtr c(NewImageDescription());
    if (c) {
        *c = d;
    }
    return c;
}

// An 8-bit gray copy of a 32-bit page into *gray (its description a copy of the page's).
std::int32_t makeGray(const FaceImage& page, FaceImage* gray)
{
    if (!gray->desc) {
        gray->desc = copyDesc(*page.desc);
        if (!gray->desc) {
            return kMallocFailed;
        }
    } else {
        *gray->desc = *page.desc;
    }
    LVIMG* out = nullptr;
    const std::int32_t r = GetGrayScaleCopy(page.image.get(), &out, gray->desc.get());
    gray->image.reset(out);
    if (r != 0) {
        gray->reset();
    }
    return r;
}

// A copy of the page (same size and depth) with a copy of its description.
std::int32_t copyFace(const FaceImage& page, FaceImage* copy)
{
    const Rect bounds{0, 0, static_cast<std::int16_t>(page.image->height),
                      static_cast<std::int16_t>(page.image->width)};
    LVIMG* out = nullptr;
    const std::int32_t r = CreateNewLVIMGPtr(&out, &bounds, page.image->depth);
    copy->image.reset(out);
    if (r != 0 || !out) {
        copy->reset();
        return r != 0 ? r : kMallocFailed;
    }
    const std::size_t row = static_cast<std::size_t>(std::min(page.image->rowBytes, out->rowBytes));
    for (std::int32_t y = 0; y < page.image->height; ++y) {
        std::memcpy(out->data + static_cast<std::size_t>(y) * out->rowBytes,
                    page.image->data + static_cast<std::size_t>(y) * page.image->rowBytes, row);
    }
    copy->desc = copyDesc(*page.desc);
    if (!copy->desc) {
        copy->reset();
        return kMallocFailed;
    }
    return 0;
}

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

// What the per-face chain reads of the device object, taken once per face.
struct DeviceView
{
    LvDevCtl8830& device;
    lv::devctl::ScanControllerPort* controller;
    CMWorldRef colorWorld;
    bool fixedPageSize;
};

// One face through the chain. Every image it holds is owned here (note 1).
class FaceChain
{
public:
    FaceChain(const DeviceView& view, bool front, LV_IMAGE_PARAMS* params)
        : m_dev(view.device),
          m_view(view),
          m_props(view.device.props()),
          m_front(front),
          m_params(params)
    {
    }

    std::uint32_t run(LVIMG* image, ImageDescription* desc);

private:
    static constexpr const char* kFn = "LvDevCtl8830::DoSingleFaceImageProcess";

    std::uint32_t failed(int line, std::int32_t code, const char* text,
                         const char* traceText = nullptr)
    {
        fail(line, kFn, code, text, traceText);
        return u32(code);
    }
    std::uint32_t preview(LVIMG* image, ImageDescription* desc, bool skipped, bool face,
                          const char* text);
    std::uint32_t cardCopy(std::uint8_t depth, bool white);
    std::uint32_t deskew(std::uint8_t depth);
    std::uint32_t orient(std::uint8_t depth);
    std::uint32_t finish(std::uint8_t depth, std::uint16_t* imageType);
    std::uint32_t handOver(bool withImage, std::uint16_t imageType);
    void writeBackSheet();
    bool awaitTurn();

    LvDevCtl8830& m_dev;
    DeviceView m_view;
    const LV_PROP_BLOCK& m_props;
    bool m_front;
    LV_IMAGE_PARAMS* m_params;
    bool m_carrier = false;
    bool m_previewFace = false;
    bool m_haveSheet = false;
    bool m_turn = false;                  // the back's turn after its front (note 4)
    std::int32_t m_orientationCode = -1;  // the record's turn code once orient() found one
    std::size_t m_sheetIndex = 0;
    LV_SHEET_IMG m_sheet;
    FaceImage m_page;
    FaceImage m_gray;
    FaceImage m_card;                // processed card copy kept for the preview
    PreparedPageEncoding m_encoded;  // m_page as its hand-over saves it, made before the turn
};

// The face's turn for what leaves it (note 4): false when the front failed.
bool FaceChain::awaitTurn()
{
    if (m_turn) {
        return true;
    }
    if (!m_dev.awaitFrontFace(m_front)) {
        return false;
    }
    m_turn = true;
    if (!m_front && m_haveSheet && m_view.controller != nullptr) {
        // with what the front wrote into it
        m_haveSheet = m_view.controller->sheetArray().read(m_sheetIndex, &m_sheet);
        if (m_orientationCode >= 0) {
            m_sheet.orientationCode = m_orientationCode;
        }
    }
    return true;
}

std::uint32_t FaceChain::preview(LVIMG* image, ImageDescription* desc, bool skipped, bool face,
                                 const char* text)
{
    const std::uint32_t r =
        m_dev.DoProcessPreviewImage(image, desc, skipped, face, m_haveSheet ? &m_sheet : nullptr);
    if (r != 0) {
        fail(__LINE__, kFn, static_cast<std::int32_t>(r), text, "DoProcessPreviewImage");
    }
    return r;
}

void FaceChain::writeBackSheet()
{
    if (!m_haveSheet || m_view.controller == nullptr) {
        return;
    }
    const LV_SHEET_IMG s = m_sheet;
    m_view.controller->sheetArray().update(m_sheetIndex, [&s](LV_SHEET_IMG& t) {
        t.frontPreviewFile = s.frontPreviewFile;
        t.backPreviewFile = s.backPreviewFile;
        t.frontSkipped = s.frontSkipped;
        t.backSkipped = s.backSkipped;
        t.frontCardFile = s.frontCardFile;
        t.backCardFile = s.backCardFile;
        t.orientationCode = s.orientationCode;
    });
}

// The business-card copy of a card-sized face: processed, saved as a card file, and kept
// for the preview when the card application asked for the job.
std::uint32_t FaceChain::cardCopy(std::uint8_t depth, bool white)
{
    lv::devctl::ScanControllerPort* ctl = m_view.controller;
    const std::uint32_t size = m_props.PAGES_SIZE_CODE;
    const std::int32_t hardware = ctl != nullptr ? ctl->hardWareType() : 0;
    const bool longCrop = ctl != nullptr && ctl->longPaperCrop();
    const double vRes = m_page.desc->vRes;
    double lengthMm = std::nan("");
    if (vRes > 0) {
        if ((size == kAutoSize || (size == kLongPage && !longCrop)) && hardware > 9 && !m_carrier) {
            lengthMm = m_params->ulPaperLength * 25.4 / vRes;
            if (lengthMm > 13.0) {
                lengthMm -= 13.0;
            }
        } else {
            lengthMm = m_page.image->height * 25.4 / vRes;
        }
    }
    if (!(lengthMm <= 158.0) || m_carrier) {
        if (ctl != nullptr) {
            ctl->setVendrickHasBigPage();
        }
        return 0;
    }
    if (m_props.SCAN_RES_X == 600 || m_props.SCAN_RES_Y == 600) {
        return 0;
    }
    if (!awaitTurn()) {
        return lv::devctl::kFaceAbandoned;
    }
    FaceImage copy;
    if (const std::int32_t r = copyFace(m_page, &copy); r != 0) {
        return failed(__LINE__, r, "CreateNewLVIMGPtr failed");
    }
    lv::devctl::CardModeDevice device;
    device.props = &m_props;
    device.colorWorld = m_view.colorWorld;
    device.gammaTable = m_dev.businessCardGamma();
    device.fixedPageSize = m_view.fixedPageSize;
    device.deviceType = hardware;
    LVIMG* img = copy.image.release();
    ImageDescription* desc = copy.desc.release();
    const std::int16_t p =
        DoSingleFaceBizImageProcess(&img, &desc, m_params, depth, white, m_front, device);
    copy.image.reset(img);
    copy.desc.reset(desc);
    if (p != 0) {
        return failed(__LINE__, p, "DoSingleFaceBizImageProcess failed");
    }
    if (m_props.VENDRICK_APP == 1) {
        const std::int32_t r = copyFace(copy, &m_card);
        if (r != 0) {
            return failed(__LINE__, kMallocFailed, "malloc failed");
        }
    }
    // the page writer may dispose of the card page and clear the pointer
    std::filesystem::path url;
    img = copy.image.release();
    desc = copy.desc.get();
    const auto settings =
        ctl != nullptr ? ctl->jobSettings() : std::make_shared<const lv::settings::JobSettings>();
    const std::int16_t saved = SaveBizImage(&img, &desc, nullptr, nullptr, depth,
                                            m_props.BIZCARD_COMPRESS_LEVEL, *settings, &url);
    copy.image.reset(img);
    if (saved != 0) {
        return failed(__LINE__, saved, "SaveBizImage failed");
    }
    if (ctl != nullptr) {
        ctl->addBizTempFile(url);
    }
    (m_front ? m_sheet.frontCardFile : m_sheet.backCardFile) = url;
    return 0;
}

std::uint32_t FaceChain::deskew(std::uint8_t depth)
{
    double angle = 0;
    bool need = false;
    if (const std::int32_t r = QDNeedKatamuki(m_gray.image.get(), m_gray.desc.get(), &angle, &need);
        r != 0) {
        return failed(__LINE__, r, "QDNeedkatamuki failed");
    }
    if (!need) {
        return 0;
    }
    // Nothing reads the gray copy of the unturned page after the measure (the later steps read
    // a gray copy of the turned page, or none): it goes before the turned page is made, so
    // that fewer page buffers are alive at once.
    m_gray.image.reset();
    const bool library = g_hRotationLibrary.load() != nullptr;
    const std::int32_t r = m_page.replaceBy([&](LVIMG* in, ImageDescription* d, LVIMG** out) {
        return library ? DeskewImageWithIPP(in, d, out, angle, 2, true)
                       : QDRotate(in, d, out, angle);
    });
    if (r != 0) {
        return failed(__LINE__, r, library ? "DeskewImageWithIPP failed" : "QDRotate failed");
    }
    if (depth == 1 || m_params->bOrientation) {
        if (const std::int32_t g = makeGray(m_page, &m_gray); g != 0) {
            return failed(__LINE__, g, "GetGrayScaleCopy failed");
        }
    }
    return 0;
}

std::uint32_t FaceChain::orient(std::uint8_t depth)
{
    std::int32_t code = 0;
    if (const std::int16_t r =
            lv::devctl::LvSvcGetDocDir(m_gray.image.get(), m_gray.desc.get(), -1, &code);
        r != 0) {
        return failed(__LINE__, r, "LvSvcGetDocDir failed");
    }
    double angle = 0;
    switch (code) {
        case 2:
            m_orientationCode = 1;
            angle = 270;
            break;
        case 3:
            m_orientationCode = 2;
            angle = 180;
            break;
        case 4:
            m_orientationCode = 3;
            angle = 90;
            break;
        default:
            m_orientationCode = 0;
            break;
    }
    m_sheet.orientationCode = m_orientationCode;
    if (angle == 0) {
        return 0;
    }
    const bool turnPage = depth == 32 || depth == 8;
    FaceImage& source = turnPage ? m_page : m_gray;
    const bool library = g_hRotationLibrary.load() != nullptr;
    const std::int32_t r = source.replaceBy([&](LVIMG* in, ImageDescription* d, LVIMG** out) {
        return library ? RotateImageWithIPP(in, d, out, angle, 2) : QDRotate_f(in, d, out, angle);
    });
    if (r == 0) {
        return 0;
    }
    const char* text = turnPage ? (library ? "The RotateImageWithIPP() function returns an error"
                                           : "TheQDRotate_f() function returns an error")
                                : (library ? "RotateImageWithIPP failed" : "QDRotate_f failed");
    fail(__LINE__, kFn, r, text, "QDRotate failed");
    if (r == kMemFull) {
        return failed(__LINE__, 9, "Memory full or file won't fit", "QDRotate failed");
    }
    return failed(__LINE__, r, "QDRotate failed");
}

// Colour matching, gamma, sharpening and the final depth; *imageType for the hand-over.
std::uint32_t FaceChain::finish(std::uint8_t depth, std::uint16_t* imageType)
{
    const std::uint8_t gammaType = m_props.GAMMA_CONV_TYPE;
    const bool colour = depth == 8 || depth == 32;
    if (gammaType == 0 && colour) {
        if (const std::int32_t r = MatchImageCW(m_page.image.get(), m_view.colorWorld); r != 0) {
            return failed(__LINE__, r, "MatchImageCW failed");
        }
    }
    if (colour && (m_carrier || gammaType == 1)) {
        const std::uint8_t* table = !m_carrier       ? m_dev.documentGamma()
                                    : gammaType == 0 ? m_dev.carrierSheetGamma()
                                                     : m_dev.carrierSheetDocumentGamma();
        if (const std::int32_t r = GammaConvert(m_page.image.get(), table); r != 0) {
            return failed(__LINE__, r, "GammaConvert failed");
        }
    }
    const bool below600 = m_page.desc->hRes < 600;
    if (below600) {
        UsmSettingsBlock block;
        std::memcpy(block.bytes, &m_props, std::min(sizeof(block.bytes), sizeof(LV_PROP_BLOCK)));
        const UnsharpParams strength{0, 150};
        if (colour) {
            if (const std::int32_t r =
                    LvSvcDoUSM2(m_page.image.get(), m_page.desc.get(), 0, block, &strength);
                r != 0) {
                return failed(__LINE__, r, "Unsharp failed");
            }
        } else if (gammaType == 0) {
            if (const std::int32_t r =
                    LvSvcDoUSM2(m_page.image.get(), m_page.desc.get(), 0, block, &strength);
                r != 0) {
                return failed(__LINE__, r, "LvSvcDoUSM2 failed");
            }
        } else if (const std::int32_t r = MAC_DoUSM(m_page.image.get(), 3); r != 0) {
            return failed(__LINE__, r, "MAC_DoUSM failed");
        }
    }
    *imageType = 0;
    if (depth == 8) {
        FaceImage gray;
        if (const std::int32_t r = makeGray(m_page, &gray); r != 0) {
            return failed(__LINE__, r, "Getting gray scale copy failed", "GetGrayScaleCopy failed");
        }
        m_page = std::move(gray);
        return 0;
    }
    if (depth != 1) {
        return 0;
    }
    const bool doubled = gammaType == 1 || below600;
    if (doubled) {
        const std::int32_t r = m_page.replaceBy([](LVIMG* in, ImageDescription* d, LVIMG** out) {
            std::int32_t library = 0;
            return QDGray2TimeScale(in, d, out, &library);
        });
        if (r != 0) {
            return failed(__LINE__, r, "GetGray2TimeLVIMG failed");
        }
    }
    const std::int32_t level = lv::devctl::MonoLevelToDiffusionLevel(m_params->ucMonoLevel);
    const char* text = gammaType == 1 ? "DQGray2Mono failed"
                       : !doubled     ? "ErrorDisfusion3 failed"
                                      : "ErrorDifusion failed";
    const std::int32_t r = m_page.replaceBy([&](LVIMG* in, ImageDescription* d, LVIMG** out) {
        std::int32_t library = 0;
        if (gammaType == 1) {
            return QDGray2Mono(in, d, out, level, &library);
        }
        return static_cast<std::int32_t>(!doubled ? ErrorDifusion3(in, d, out, level, &library)
                                                  : ErrorDifusion(in, d, out, level, &library));
    });
    if (r != 0) {
        return failed(__LINE__, r, text);
    }
    *imageType = 2;
    return 0;
}

std::uint32_t FaceChain::handOver(bool withImage, std::uint16_t imageType)
{
    writeBackSheet();
    lv::devctl::ScanControllerPort* ctl = m_view.controller;
    if (ctl == nullptr) {
        return 0;
    }
    // The page is lent for the message only: the PDF page writer disposes of a JPEG-stored
    // page and clears the pointer, the multi-feed review takes the page the same way and
    // keeps a copy of its description; what is left, the description always, stays ours.
    LVIMG* image = withImage ? m_page.image.release() : nullptr;
    LV_PAGE_COMPRESS record;
    record.uiImageType = withImage ? imageType : 0;
    record.theLVIMG = withImage ? &image : nullptr;
    record.hDesc = withImage ? m_page.desc.get() : nullptr;
    record.siIMFRStatus = m_sheet.status;
    record.bFront = m_front ? 1 : 0;
    record.prepared = withImage ? &m_encoded : nullptr;
    const std::int32_t r = ctl->scanCompleteResult(&record, false);
    m_page.image.reset(image);
    m_encoded = {};
    if (r != 0) {
        const bool passOn = r == 36 || r == 48 || r == 38 || r == 40 || r == 42 || r == 9;
        fail(__LINE__, kFn, r, "scanCompete failed", "CompressImage Failed.");
        return passOn ? u32(r) : kHandOverFailed;
    }
    return 0;
}

std::uint32_t FaceChain::run(LVIMG* image, ImageDescription* desc)
{
    m_page.image.reset(image);
    m_page.desc.reset(desc);
    if (!m_page || !m_page.desc || m_params == nullptr) {
        return u32(-50);
    }
    lv::devctl::ScanControllerPort* ctl = m_view.controller;
    lv::devctl::chain8830::DoTPProcess(m_front, m_dev.pageIndex(), m_params,
                                       m_dev.carrierSheetBundle(), m_dev.carrierSheetPlugin());

    m_carrier = m_dev.carrierSheetFound();
    if (ctl != nullptr) {
        m_sheetIndex = static_cast<std::size_t>(ctl->IMFRStartIndex()) + m_dev.pageIndex();
        m_haveSheet = ctl->sheetArray().read(m_sheetIndex, &m_sheet);
    }
    m_previewFace = m_carrier && m_sheet.separateCarrierPages == 0 ? false : m_front;
    const bool redoAny = m_params->bFrontRedo || m_params->bBackRedo;
    if (m_params->ucColorMode == 0 && !redoAny) {
        if (const std::int32_t r = makeGray(m_page, &m_gray); r != 0) {
            return failed(__LINE__, r, "GetGrayScaleCopy failed");
        }
    }
    const bool carrierJudgement = m_carrier && m_dev.carrierSheetKind() == 0 && m_params->bDuplex;
    const lv::models::ScannerModel* model =
        ctl != nullptr ? lv::models::modelForDeviceType(ctl->hardWareType()) : nullptr;
    const std::int32_t level = model != nullptr ? model->colourJudgementLevel : 1;
    const std::uint8_t depth =
        IsColorMode(m_page.image.get(), m_page.desc.get(), m_gray.image.get(), m_gray.desc.get(),
                    m_front, m_params, carrierJudgement, level);
    const bool blankSkip = m_params->bBlankSkip;
    if (depth == 1 || blankSkip || m_params->bDeskew || m_params->bOrientation) {
        if (!m_gray) {
            if (const std::int32_t r = makeGray(m_page, &m_gray); r != 0) {
                return failed(__LINE__, r, "GetGrayScaleCopy failed");
            }
        }
    } else {
        m_gray.reset();
    }
    const bool secondPass = m_front ? m_params->bFrontRedo : m_params->bBackRedo;
    // the back's judgement reads the front's (note 4)
    if (!m_dev.awaitFrontJudgement(m_front)) {
        return lv::devctl::kFaceAbandoned;
    }
    bool white = false;
    bool keep = true;
    if (depth == 1 || m_params->bOrientation || blankSkip) {
        if (m_carrier) {
            white = QDIsWhitePage2(m_gray.image.get(), m_gray.desc.get()) == 1;
        } else {
            const std::uint32_t size = m_props.PAGES_SIZE_CODE;
            const std::int32_t lines = size == kAutoSize || size == kLongPage
                                           ? 0
                                           : static_cast<std::int32_t>(m_params->ulPaperLength);
            white =
                IsWhitePage(m_gray.image.get(), m_gray.desc.get(), m_front, m_params, lines, &keep);
        }
    }
    m_dev.frontJudged(m_front);
    if (ctl != nullptr) {
        ctl->setLastDoubleScan(m_props.SCAN_FACE == 3);
    }
    if (!secondPass) {
        if (const std::uint32_t r = cardCopy(depth, white); r != 0) {
            return r;
        }
    }

    const bool dropped = blankSkip && (m_carrier ? white : !keep);
    if (dropped && !awaitTurn()) {
        return lv::devctl::kFaceAbandoned;
    }
    if (m_carrier) {
        if (blankSkip && white) {
            if (const std::uint32_t r =
                    preview(nullptr, nullptr, true, m_previewFace, "DoProcessPreviewImage failed");
                r != 0) {
                return r;
            }
            return handOver(false, 0);
        }
    } else {
        if (!keep && blankSkip) {
            if (!m_params->bDuplex) {
                if (const std::uint32_t r = preview(nullptr, nullptr, true, m_previewFace,
                                                    "DoProcessPreviewImage failed");
                    r != 0) {
                    return r;
                }
            } else if (!m_front && !secondPass) {
                const bool frontRedo = m_params->bFrontRedo;
                const bool backRedo = m_params->bBackRedo;
                if (m_params->bFrontWhite && !frontRedo) {
                    if (const std::uint32_t r =
                            preview(nullptr, nullptr, true, true, "DoProcessPreviewImage failed");
                        r != 0) {
                        return r;
                    }
                }
                if (m_params->bBackWhite && !frontRedo && !backRedo) {
                    if (const std::uint32_t r =
                            preview(nullptr, nullptr, true, false, "DoProcessPreviewImage failed");
                        r != 0) {
                        return r;
                    }
                }
            }
            return handOver(false, 0);
        }
        if (m_params->bDeskew) {
            if (const std::uint32_t r = deskew(depth); r != 0) {
                return r;
            }
        }
    }

    if (depth == 1 && !m_carrier && m_view.fixedPageSize) {
        if (const std::int32_t r =
                QDEraseShadow(m_gray.image.get(), m_gray.desc.get(), 2,
                              static_cast<std::int32_t>(m_params->ulPaperLength));
            r != 0) {
            return failed(__LINE__, r, "EraseShadow Error");
        }
    }
    if (depth == 1 || m_params->bOrientation) {
        LVIMG* gray = m_gray.image.release();
        const std::int32_t r = AdjustGrayImage(&gray, m_gray.desc.get(), 25, 230, 0, white ? 1 : 0);
        m_gray.image.reset(gray);
        if (r != 0) {
            return failed(__LINE__, r, "AdjustGrayImage failed");
        }
    }
    if (m_params->bOrientation) {
        if (const std::uint32_t r = orient(depth); r != 0) {
            return r;
        }
    }
    if (depth == 1) {
        m_page = std::move(m_gray);
    } else {
        m_gray.reset();
    }
    std::uint16_t imageType = 0;
    if (const std::uint32_t r = finish(depth, &imageType); r != 0) {
        return r;
    }
    lv::devctl::PrepareHandOver(ctl, m_page.image.get(), m_page.desc.get(), imageType, m_front,
                                &m_encoded);
    if (!awaitTurn()) {
        return lv::devctl::kFaceAbandoned;
    }

    if (!secondPass && blankSkip && m_params->bFrontWhite && !m_params->bFrontRedo) {
        if (const std::uint32_t r =
                preview(nullptr, nullptr, true, true, "DoProcessPreviewImage failed");
            r != 0) {
            return r;
        }
    }
    if (m_card) {
        const std::uint32_t r = preview(m_card.image.get(), m_card.desc.get(), false, m_previewFace,
                                        "DoProCessPreviewImage failed");
        m_card.reset();
        if (r != 0) {
            return r;
        }
    } else if (const std::uint32_t r = preview(m_page.image.get(), m_page.desc.get(), false,
                                               m_previewFace, "DoProCessPreviewImage failed");
               r != 0) {
        return r;
    }
    if (secondPass && blankSkip && m_params->bBackWhite && !m_params->bBackRedo) {
        if (const std::uint32_t r =
                preview(nullptr, nullptr, true, false, "DoProcessPreviewImage failed");
            r != 0) {
            return r;
        }
    }
    return handOver(true, imageType);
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
    if (p.PAGES_SIZE_CODE == kCustomSize) {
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
    std::uint8_t& stored = front ? params->ucFrontDepth : params->ucBackDepth;
    if (params->bFrontRedo || params->bBackRedo) {
        return stored;
    }
    std::int32_t depth = 0;
    switch (params->ucColorMode) {
        case 1:
            depth = 32;
            break;
        case 2:
            depth = 1;
            break;
        case 3:
            depth = 8;
            break;
        case 0:
            depth = QDGetColorMode(image, desc, gray, grayDesc, carrierJudgement ? 1 : 0, 0, level);
            break;
        default:
            break;
    }
    stored = static_cast<std::uint8_t>(depth);
    return stored;
}

bool IsWhitePage(LVIMG* gray, ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                 std::int32_t lines, bool* keep)
{
    bool white = false;
    if (!params->bFrontRedo && !params->bBackRedo) {
        std::int32_t count = 0;
        white = QDIsWhitePage(gray, grayDesc, lines, &count) == 1;
        (front ? params->bFrontWhite : params->bBackWhite) = white;
        (front ? params->ulFrontWhiteCount : params->ulBackWhiteCount) =
            static_cast<std::uint32_t>(count);
    } else {
        white = front ? params->bFrontWhite : params->bBackWhite;
    }
    return ApplyBlankRule(front, white, params, keep);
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
        } else if (m_props.PAGES_SIZE_CODE == kCardSize) {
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

std::uint32_t LvDevCtl8830::DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool,
                                                   LV_IMAGE_PARAMS* params)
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
        topLeft.h = static_cast<std::int16_t>((desc->width - width) >> 1);
        bottomRight.h = static_cast<std::int16_t>(topLeft.h + width);
    }
    bottomRight.v = static_cast<std::int16_t>(length);
    // the page is cut where it lies: no second page-sized buffer is written
    if (const std::int32_t r = AutoSizeInPlace(*image, desc, topLeft, bottomRight); r != 0) {
        fail(__LINE__, kFn, r, "AutoSize failed");
        return u32(r);
    }
    return 0;
}

bool LvDevCtl8830::finalStepKeepsFaceOrder() const { return true; }

std::uint32_t LvDevCtl8830::DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc,
                                                     bool front, LV_IMAGE_PARAMS* params)
{
    static constexpr const char* kFn = "LvDevCtl8830::DoSingleFaceImageProcess";
    LvTraceEnter(kFn);
    const DeviceView view{*this, m_pController, m_colorWorld, m_bFixedPageSize.load()};
    FaceChain chain(view, front, params);
    const std::uint32_t r = chain.run(image, desc);
    LvTraceExit(kFn);
    return r;
}
