// The K230's page image chain: what the K230 (and the K6400 after it) supplies to the base
// page chain, from the option block of a queued page to the hand-over of each finished face.
//
// Contents
//   DoPrepareOptionImageProcessParams()  expected width and length of the page
//   DoImageProcess()                     one page, a JPEG stream per face, through the base chain
//   DoSingleFacePreProcess()             the card cut-out of the two card sizes
//   IsColorMode(), IsWhitePage()         the judgements, stored per face for a second pass
//   DoSingleFaceImageProcess()           crop, card file, blank drop, deskew, orientation,
//                                        colour, sharpening, binarisation, hand-over
//
// Notes
//   (1) A face owns every image it holds through FaceImage; a failure anywhere releases
//       them all, and the page reaches the scan controller only through the hand-over.
//   (2) The sheet record lives in the scan controller's locked array; the face works on a
//       copy and writes back the fields it owns (previews, skips, card files).
//   (3) Blank faces of a two-sided sheet: the front waits for its back; when both are blank
//       the face with more content comes back for a second pass (both on a non-zero tie),
//       which reuses the stored depth and blank flag and makes no card copy.
//   (4) At 600 dpi and above nothing is sharpened and black-and-white pages are not doubled
//       before the diffusion (the diffusion that doubles is used instead); a 600-dpi scan
//       makes no card copy.
#include "lvesc/K230PageChain.h"

#include "K230Console.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/PageImageServices.h"
#include "lvcrop/PaperCrop.h"
#include "lvdevctl/CardModePages.h"
#include "lvdevctl/OrientationEntry.h"
#include "lvdevctl/PageChainServices.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvpageproc/ErrorDiffusion.h"
#include "lvpageproc/Gamma.h"
#include "lvpageproc/GrayAdjust.h"
#include "lvpageproc/ShadowErase.h"
#include "lvpageproc/Unsharp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace lv::esc;

namespace {

constexpr std::uint32_t kAutoSize = 0x8001;
constexpr std::uint32_t kLongPage = 0x8003;
constexpr std::uint32_t kBusinessCard = 53;
constexpr std::uint32_t kSmallCard = 0x8036;
constexpr double kCardLengthInches = 2.1653543307086616;    // 55 mm
constexpr double kCutShortenInches = 0.043307086614173235;  // 1.1 mm
constexpr double kCardLimitMm = 158.0;
constexpr double kLeadMm = 13.0;
constexpr std::int32_t kMemFull = -41;
constexpr std::int32_t kMallocFailed = -108;
constexpr std::int32_t kUsmStrength = 100;

constexpr const char* kSource = "LvDevCtlK230";
constexpr const char* kChainFn = "LvDeviceCtl::DoImageProcess";
constexpr const char* kFaceFn = "LvDevCtlK230::DoSingleFaceImageProcess";

std::uint32_t u32(std::int32_t r) { return static_cast<std::uint32_t>(r); }

// One console line and, when the trace mask asks, its level-3 trace line (with its own text
// when given; an empty trace text writes none).
void fail(int line, const char* function, std::int32_t code, const char* text,
          const char* traceText = nullptr)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), kSource, function, code, text);
    const char* trace = traceText != nullptr ? traceText : text;
    if (*trace != '\0') {
        LvTraceFailure(function, 2, code, trace);
    }
}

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
using BytesPtr = lv::devctl::JpegBytesPtr;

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
    // success and is released on failure.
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

// An 8-bit gray copy of a 32-bit page into *gray; its description is a new copy of the
// page's, or the one it has, refreshed.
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

// A copy of the page (its full rectangle and depth) with a copy of its description.
std::int32_t copyFace(const FaceImage& page, FaceImage* copy)
{
    const Rect bounds{0, 0, static_cast<std::int16_t>(page.image->height),
                      static_cast<std::int16_t>(page.image->width)};
    LVIMG* out = nullptr;
    const std::int32_t r = CreateNewLVIMGPtr(&out, &bounds, page.image->depth);
    copy->image.reset(out);
    if (r != 0 || out == nullptr) {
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

// Width and length of the card cut-out: the option block's, the length 1.1 mm shorter for
// automatic sizes and rounded down to 8 lines when it is known.
struct CardCut
{
    std::int64_t width = 0;
    std::int64_t length = 0;
};

CardCut cardCut(const K230_OPTION_PARAMS* block, std::uint16_t yRes, bool fixedPageSize)
{
    CardCut cut;
    if (block == nullptr) {
        return cut;
    }
    cut.width = block->ulWidth;
    cut.length = block->ulLength;
    if (!fixedPageSize) {
        cut.length -= static_cast<std::int64_t>(yRes * kCutShortenInches);
    }
    if (block->bLengthKnown == 1) {
        cut.length &= ~std::int64_t{7};
    }
    return cut;
}

// What the face reads of the device object, taken once per face.
struct DeviceView
{
    LvDevCtlK230& device;
    lv::devctl::ScanControllerPort* controller;
    CMWorldRef colorWorld;
    const std::uint8_t* docGamma;
    const std::uint8_t* cardGamma;
    bool fixedPageSize;
    std::int32_t productId;
    std::atomic<std::int32_t>* cropErrorFace;
    LV_PROP_BLOCK props;  // as the page was scanned: its own page-size code
};

// One face through the chain. Every image it holds is owned here (note 1).
class FaceChain
{
public:
    FaceChain(const DeviceView& view, bool front, LV_IMAGE_PARAMS* params)
        : m_dev(view.device), m_view(view), m_props(m_view.props), m_front(front), m_params(params)
    {
    }

    std::uint32_t run(LVIMG* image, ImageDescription* desc);

private:
    std::uint32_t failed(int line, std::int32_t code, const char* text,
                         const char* traceText = nullptr)
    {
        fail(line, kFaceFn, code, text, traceText);
        return u32(code);
    }
    bool paperCropSize() const
    {
        const std::uint32_t size = m_props.PAGES_SIZE_CODE;
        const bool longCrop = m_view.controller != nullptr && m_view.controller->longPaperCrop();
        return size == kAutoSize || (size == kLongPage && !longCrop);
    }
    std::uint32_t crop();
    std::uint32_t preview(LVIMG* image, ImageDescription* desc, bool skipped, bool face);
    std::uint32_t cardCopy(std::uint8_t depth, bool blank);
    std::uint32_t dropBlank();
    std::uint32_t deskew(std::uint8_t depth);
    std::uint32_t prepareGray(std::uint8_t depth, bool blank);
    std::uint32_t orient(std::uint8_t depth);
    std::uint32_t finish(std::uint8_t depth, std::uint16_t* imageType);
    std::uint32_t previews();
    std::uint32_t handOver(bool withImage, std::uint16_t imageType);
    void writeBackSheet();

    LvDevCtlK230& m_dev;
    DeviceView m_view;
    const LV_PROP_BLOCK& m_props;  // m_view's
    bool m_front;
    LV_IMAGE_PARAMS* m_params;
    bool m_secondPass = false;
    bool m_haveSheet = false;
    std::size_t m_sheetIndex = 0;
    LV_SHEET_IMG m_sheet;
    FaceImage m_page;
    FaceImage m_gray;
    FaceImage m_card;  // processed card copy kept for the preview
};

// Cuts the document out of an automatic or long page. Only running out of memory ends the
// face; otherwise the page goes on uncropped and the face is remembered.
std::uint32_t FaceChain::crop()
{
    ImageDescription* desc = m_page.desc.get();
    LVIMG* out = nullptr;
    const std::int32_t r =
        PaperCrop(m_page.image.get(), &desc, 1, m_front ? 1 : 0, m_view.productId, &out);
    if (r == 0 && out != nullptr) {
        (void)m_page.image.release();  // PaperCrop released it
        m_page.image.reset(out);
        return 0;
    }
    DisposeLVIMG(out);
    fail(__LINE__, kFaceFn, r, "The PaperCrop() function returns an error", "");
    if (r == kPaperCropNoMemory) {
        return u32(r);
    }
    const std::int32_t start =
        m_view.controller != nullptr ? m_view.controller->IMFRStartIndex() : 0;
    const std::int32_t sheet = start + static_cast<std::int32_t>(m_dev.pageIndex());
    m_view.cropErrorFace->store(sheet * 2 + (m_front ? 1 : 2));
    return 0;
}

std::uint32_t FaceChain::preview(LVIMG* image, ImageDescription* desc, bool skipped, bool face)
{
    const std::uint32_t r =
        m_dev.DoProcessPreviewImage(image, desc, skipped, face, m_haveSheet ? &m_sheet : nullptr);
    if (r != 0) {
        fail(__LINE__, kFaceFn, static_cast<std::int32_t>(r), "DoProcessPreviewImage");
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
    });
}

// The card copy of a face no longer than a business card: processed, saved as a card file,
// and kept for the preview when the card application asked for the job.
std::uint32_t FaceChain::cardCopy(std::uint8_t depth, bool blank)
{
    lv::devctl::ScanControllerPort* ctl = m_view.controller;
    const double vRes = m_page.desc->vRes;
    double lengthMm = std::nan("");
    if (vRes > 0) {
        if (paperCropSize()) {
            lengthMm = m_params->ulPaperLength * 25.4 / vRes;
            if (lengthMm > kLeadMm) {
                lengthMm -= kLeadMm;
            }
        } else {
            lengthMm = m_page.image->height * 25.4 / vRes;
        }
    }
    if (!(lengthMm <= kCardLimitMm) || m_dev.carrierSheetFound()) {
        if (ctl != nullptr) {
            ctl->setVendrickHasBigPage();
        }
        return 0;
    }
    if (m_props.SCAN_RES_X == 600 || m_props.SCAN_RES_Y == 600) {
        return 0;
    }
    FaceImage copy;
    if (const std::int32_t r = copyFace(m_page, &copy); r != 0) {
        return failed(__LINE__, r, "CreateNewLVIMGPtr failed");
    }
    lv::devctl::CardModeDevice device;
    device.props = &m_props;
    device.colorWorld = m_view.colorWorld;
    device.gammaTable = m_view.cardGamma;
    device.fixedPageSize = m_view.fixedPageSize;
    device.deviceType = ctl != nullptr ? ctl->hardWareType() : m_dev.hardwareType();
    LVIMG* img = copy.image.release();
    ImageDescription* desc = copy.desc.release();
    const std::int16_t p =
        DoSingleFaceBizImageProcess(&img, &desc, m_params, depth, blank, m_front, device);
    copy.image.reset(img);
    copy.desc.reset(desc);
    if (p != 0) {
        return failed(__LINE__, p, "DoSingleFaceBizImageProcess failed");
    }
    if (m_props.VENDRICK_APP == 1) {
        if (copyFace(copy, &m_card) != 0) {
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

// A dropped face: the skipped marks of its preview, then a hand-over without an image.
std::uint32_t FaceChain::dropBlank()
{
    if (m_props.SCAN_FACE == 3) {
        // both faces of the sheet are decided once the back has been judged
        if (!m_front && !m_secondPass) {
            const bool frontRedo = m_params->bFrontRedo;
            const bool backRedo = m_params->bBackRedo;
            if (m_params->bFrontWhite && !frontRedo) {
                if (const std::uint32_t r = preview(nullptr, nullptr, true, true); r != 0) {
                    return r;
                }
            }
            if (m_params->bBackWhite && !frontRedo && !backRedo) {
                if (const std::uint32_t r = preview(nullptr, nullptr, true, false); r != 0) {
                    return r;
                }
            }
        }
    } else if (const std::uint32_t r = preview(nullptr, nullptr, true, m_front); r != 0) {
        return r;
    }
    return handOver(false, 0);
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
    const bool library = g_hRotationLibrary.load() != nullptr;
    const std::int32_t r = m_page.replaceBy([&](LVIMG* in, ImageDescription* d, LVIMG** out) {
        return library ? DeskewImageWithIPP(in, d, out, angle, 2, true)
                       : QDRotate(in, d, out, angle);
    });
    if (r != 0) {
        return failed(__LINE__, r, library ? "DeskewImageWithIPP failed" : "QDRotate failed",
                      "QDRotate failed");
    }
    if (depth == 1 || m_params->bOrientation) {
        if (const std::int32_t g = makeGray(m_page, &m_gray); g != 0) {
            return failed(__LINE__, g, "GetGrayScaleCopy failed");
        }
    }
    return 0;
}

// The gray copy before binarisation or orientation: the shadow band of a fixed-size page
// whitened (black-and-white only), then the levels stretched.
std::uint32_t FaceChain::prepareGray(std::uint8_t depth, bool blank)
{
    if (depth != 1 && !m_params->bOrientation) {
        return 0;
    }
    if (depth == 1 && m_view.fixedPageSize) {
        // the front's band lies at its top, the back's around the document's end
        const std::int32_t mode = m_front ? 0 : 2;
        if (const std::int32_t r =
                QDEraseShadow(m_gray.image.get(), m_gray.desc.get(), mode,
                              static_cast<std::int32_t>(m_params->ulPaperLength));
            r != 0) {
            return failed(__LINE__, r, "The QDEraseShadow() function returns an error",
                          "EraseShadow Error");
        }
    }
    LVIMG* gray = m_gray.image.release();
    const std::int32_t r = AdjustGrayImage(&gray, m_gray.desc.get(), 25, 230, 0, blank ? 1 : 0);
    m_gray.image.reset(gray);
    if (r != 0) {
        return failed(__LINE__, r, "AdjustGrayImage failed");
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
            angle = 270;
            break;
        case 3:
            angle = 180;
            break;
        case 4:
            angle = 90;
            break;
        default:
            break;  // upright or undecided
    }
    if (angle == 0) {
        return 0;
    }
    FaceImage& source = depth == 32 || depth == 8 ? m_page : m_gray;
    const bool library = g_hRotationLibrary.load() != nullptr;
    const std::int32_t r = source.replaceBy([&](LVIMG* in, ImageDescription* d, LVIMG** out) {
        return library ? RotateImageWithIPP(in, d, out, angle, 2) : QDRotate_f(in, d, out, angle);
    });
    if (r == 0) {
        return 0;
    }
    fail(__LINE__, kFaceFn, r, library ? "RotateImageWithIPP failed" : "QDRotate_f failed",
         "QDRotate failed");
    if (r == kMemFull) {
        return failed(__LINE__, static_cast<std::int32_t>(kNoMemory),
                      "Memory full or file won't fit", "QDRotate failed");
    }
    return failed(__LINE__, r, "QDRotate failed");
}

// Colour matching or gamma, sharpening and the final depth; *imageType for the hand-over.
std::uint32_t FaceChain::finish(std::uint8_t depth, std::uint16_t* imageType)
{
    const std::uint8_t gammaType = m_props.GAMMA_CONV_TYPE;
    const bool colour = depth == 8 || depth == 32;
    if (colour && gammaType == 0) {
        if (const std::int32_t r = MatchImageCW(m_page.image.get(), m_view.colorWorld); r != 0) {
            return failed(__LINE__, r, "MathImageCW failed", "MatchImageCW failed");
        }
    } else if (colour && gammaType == 1) {
        if (const std::int32_t r = GammaConvert(m_page.image.get(), m_view.docGamma); r != 0) {
            return failed(__LINE__, r, "gammaConvert failed", "GammaConvert failed");
        }
    }
    const bool below600 = m_page.desc->hRes < 600;
    if (below600 && (colour || depth == 1)) {
        UsmSettingsBlock block;
        std::memcpy(block.bytes, &m_props, std::min(sizeof(block.bytes), sizeof(LV_PROP_BLOCK)));
        const UnsharpParams strength{0, kUsmStrength};
        if (colour || gammaType == 0) {
            if (const std::int32_t r =
                    LvSvcDoUSM2(m_page.image.get(), m_page.desc.get(), 0, block, &strength);
                r != 0) {
                return failed(
                    __LINE__, r,
                    colour ? "Unsharp failed" : "The LvSvcDoUSM2() function returns an error",
                    "Unsharp failed");
            }
        } else if (const std::int32_t r = MAC_DoUSM(m_page.image.get(), 3); r != 0) {
            return failed(__LINE__, r, "The Mac_DoUSM() function returns an error",
                          "Unsharp failed");
        }
    }
    *imageType = 0;
    if (depth == 8) {
        FaceImage gray;
        if (const std::int32_t r = makeGray(m_page, &gray); r != 0) {
            return failed(__LINE__, r, "GetGrayScaleCopy failed");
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
            return failed(__LINE__, r, "GetGray2TimeGWord failed", "GetGray2TimeGWorld failed");
        }
    }
    const std::int32_t level = lv::devctl::MonoLevelToDiffusionLevel(m_params->ucMonoLevel);
    const char* text = gammaType == 1 ? "The QDGray2Mono() function returns an error"
                       : !doubled     ? "The ErrorDifusion3() function returns an error"
                                      : "The ErrorDifusion() function returns an error";
    const std::int32_t r = m_page.replaceBy([&](LVIMG* in, ImageDescription* d, LVIMG** out) {
        std::int32_t library = 0;
        if (gammaType == 1) {
            return QDGray2Mono(in, d, out, level, &library);
        }
        // at 600 dpi the page was not doubled, so the diffusion doubles it
        return static_cast<std::int32_t>(!doubled ? ErrorDifusion3(in, d, out, level, &library)
                                                  : ErrorDifusion(in, d, out, level, &library));
    });
    if (r != 0) {
        return failed(__LINE__, r, text, "GetGrayScaleCopy failed");
    }
    *imageType = 2;
    return 0;
}

// The deferred skipped mark of a blank front, this face's preview (the processed card copy
// when the card application asked for it), and the deferred mark of a blank back.
std::uint32_t FaceChain::previews()
{
    const bool blankSkip = m_params->bBlankSkip;
    if (!m_secondPass && blankSkip && m_params->bFrontWhite && !m_params->bFrontRedo) {
        if (const std::uint32_t r = preview(nullptr, nullptr, true, true); r != 0) {
            return r;
        }
    }
    if (m_props.VENDRICK_APP == 1 && m_card) {
        const std::uint32_t r = preview(m_card.image.get(), m_card.desc.get(), false, m_front);
        m_card.reset();
        if (r != 0) {
            return r;
        }
    } else if (const std::uint32_t r =
                   preview(m_page.image.get(), m_page.desc.get(), false, m_front);
               r != 0) {
        return r;
    }
    if (m_secondPass && blankSkip && m_params->bBackWhite && !m_params->bBackRedo) {
        if (const std::uint32_t r = preview(nullptr, nullptr, true, false); r != 0) {
            return r;
        }
    }
    return 0;
}

std::uint32_t FaceChain::handOver(bool withImage, std::uint16_t imageType)
{
    writeBackSheet();
    lv::devctl::ScanControllerPort* ctl = m_view.controller;
    if (ctl == nullptr) {
        return 0;
    }
    // The page is lent for the message only: the page writer may dispose of a JPEG-stored
    // page and clear the pointer, the multi-feed review takes it; what is left is ours.
    LVIMG* image = withImage ? m_page.image.release() : nullptr;
    LV_PAGE_COMPRESS record;
    record.uiImageType = withImage ? imageType : 0;
    record.theLVIMG = withImage ? &image : nullptr;
    record.hDesc = withImage ? m_page.desc.get() : nullptr;
    record.siIMFRStatus = m_sheet.status;
    record.bFront = m_front ? 1 : 0;
    const std::int32_t r = ctl->scanCompleteResult(&record, false);
    m_page.image.reset(image);
    if (r == 0) {
        return 0;
    }
    fail(__LINE__, kFaceFn, r, "scanComplete failed", "CompressImage Failed.");
    const bool passOn = r == 36 || r == 38 || r == 40 || r == 42 || r == 48 || r == 9;
    return passOn ? u32(r) : kHandOverFailed;
}

std::uint32_t FaceChain::run(LVIMG* image, ImageDescription* desc)
{
    m_page.image.reset(image);
    m_page.desc.reset(desc);
    if (!m_page || !m_page.desc || m_params == nullptr) {
        return u32(-50);
    }
    lv::devctl::ScanControllerPort* ctl = m_view.controller;
    lv::devctl::DoTPProcess(m_front, m_dev.pageIndex(), m_params, m_dev.carrierSheetBundle(),
                            m_dev.carrierSheetPlugin());
    if (paperCropSize()) {
        if (const std::uint32_t r = crop(); r != 0) {
            return r;
        }
    }
    if (ctl != nullptr) {
        m_sheetIndex = static_cast<std::size_t>(ctl->IMFRStartIndex()) + m_dev.pageIndex();
        m_haveSheet = ctl->sheetArray().read(m_sheetIndex, &m_sheet);
    }

    const bool redoAny = m_params->bFrontRedo || m_params->bBackRedo;
    if (m_params->ucColorMode == 0 && !redoAny) {
        if (const std::int32_t r = makeGray(m_page, &m_gray); r != 0) {
            return failed(__LINE__, r, "Getting gray scale copy failed", "GetGrayScaleCopy failed");
        }
    }
    const std::uint8_t depth =
        m_dev.IsColorMode(m_page.image.get(), m_page.desc.get(), m_gray.image.get(),
                          m_gray.desc.get(), m_front, m_params);
    const bool blankSkip = m_params->bBlankSkip;
    if (depth == 1 || blankSkip || m_params->bDeskew || m_params->bOrientation) {
        if (!m_gray) {
            if (const std::int32_t r = makeGray(m_page, &m_gray); r != 0) {
                return failed(__LINE__, r, "GetGrayScaleCopy failed");
            }
        }
    } else {
        m_gray.reset();  // the colour judgement was all it was needed for
    }
    m_secondPass = m_front ? m_params->bFrontRedo : m_params->bBackRedo;
    bool blank = false;
    bool keep = true;
    if (depth == 1 || m_params->bOrientation || blankSkip) {
        blank = m_dev.IsWhitePage(m_gray.image.get(), m_gray.desc.get(), m_front, m_params, &keep);
    }
    if (ctl != nullptr) {
        ctl->setLastDoubleScan(m_props.SCAN_FACE == 3);
    }
    if (!m_secondPass) {
        if (const std::uint32_t r = cardCopy(depth, blank); r != 0) {
            return r;
        }
    }
    if (!keep && blankSkip) {
        return dropBlank();
    }
    if (m_params->bDeskew) {
        if (const std::uint32_t r = deskew(depth); r != 0) {
            return r;
        }
    }
    if (const std::uint32_t r = prepareGray(depth, blank); r != 0) {
        return r;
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
    if (const std::uint32_t r = previews(); r != 0) {
        return r;
    }
    return handOver(true, imageType);
}

// A page of the K230: one JPEG stream per face, each decoded on its own; the run's processing
// starts from the decoded front's description.
class StreamFaces final : public lv::devctl::TwoSidedFaces
{
public:
    explicit StreamFaces(LvDevCtlK230& device) : m_device(device) {}

    std::uint32_t take(LV_IMAGE_PARAMS& params) override
    {
        m_params = &params;
        m_front.reset(reinterpret_cast<std::uint8_t*>(params.pFrontData));
        m_back.reset(reinterpret_cast<std::uint8_t*>(params.pBackData));
        m_frontLength = params.ulFrontLength;
        m_backLength = params.ulBackLength;
        params.pFrontData = params.pBackData = nullptr;
        params.ulFrontLength = params.ulBackLength = 0;
        return 0;
    }

    std::uint32_t decodeFront(bool first, lv::devctl::ImagePtr* image,
                              lv::devctl::DescriptionPtr* desc) override
    {
        std::uint32_t r = decode(m_front, m_frontLength, desc, image, "ReadJPEG failed");
        if (r == 0 && first && (r = m_device.DoStartImageProcessing(desc->get(), m_params)) != 0) {
            fail(__LINE__, kChainFn, static_cast<std::int32_t>(r), "DoStartImageProcessing", "");
        }
        return r;
    }

    std::uint32_t decodeBack(lv::devctl::ImagePtr* image, lv::devctl::DescriptionPtr* desc) override
    {
        return decode(m_back, m_backLength, desc, image, "QTJPEG_ReadJPEG (back) failed");
    }

    std::uint32_t decodeAgain(bool front, lv::devctl::ImagePtr* image,
                              lv::devctl::DescriptionPtr* desc) override
    {
        BytesPtr& jpeg = front ? m_front : m_back;
        const std::uint32_t r =
            decode(jpeg, front ? m_frontLength : m_backLength, desc, image,
                   front ? "QTJPEG_ReadJPEG (face) failed" : "QTJPEG_ReadJPEG (back) failed");
        jpeg.reset();
        return r;
    }

    void release(bool front) override { (front ? m_front : m_back).reset(); }

private:
    std::uint32_t decode(const BytesPtr& jpeg, std::uint32_t length,
                         lv::devctl::DescriptionPtr* desc, lv::devctl::ImagePtr* image,
                         const char* text) const
    {
        ImageDescription* d = nullptr;
        LVIMG* i = nullptr;
        const std::int32_t r =
            jpeg ? QTJPEG_ReadJPEG(jpeg.get(), length, &d, &i) : static_cast<std::int32_t>(-50);
        desc->reset(d);
        image->reset(i);
        if (r != 0 || d == nullptr || i == nullptr) {
            const std::uint32_t code = r != 0 ? u32(r) : kGeneralFailure;
            fail(__LINE__, kChainFn, static_cast<std::int32_t>(code), text);
            return code;
        }
        d->hRes = m_params->usResX;
        d->vRes = m_params->usResY;
        return 0;
    }

    LvDevCtlK230& m_device;
    LV_IMAGE_PARAMS* m_params = nullptr;
    BytesPtr m_front;
    BytesPtr m_back;
    std::uint32_t m_frontLength = 0;
    std::uint32_t m_backLength = 0;
};

}  // namespace

std::uint32_t LvDevCtlK230::DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE* entry, void** option)
{
    K230_SCOPE();
    auto* block = static_cast<K230_OPTION_PARAMS*>(std::calloc(1, sizeof(K230_OPTION_PARAMS)));
    if (block != nullptr) {
        const double xRes = m_stWindowInfo.uiXRes;
        const double yRes = m_stWindowInfo.uiYRes;
        std::uint32_t code = 0;
        if (m_bCardSizeByLength && entry != nullptr) {
            // the card's size follows its own measured length, as SetSimilarSize judged it
            // on the scan thread, which may since have measured the next card
            const double lines = entry->info.ulPaperLength;
            code = SimilarSizeCode(lines / (m_props.SCAN_RES_Y != 0 ? m_props.SCAN_RES_Y : 1));
        } else {
            code = PageSizeCode(nullptr);
        }
        block->ulPageSizeCode = code;
        if (m_bMeasuredLength) {
            block->bLengthKnown = 1;
            block->ulLength = entry != nullptr ? entry->info.ulPaperLength : 0;
        } else if (code == kSmallCard) {
            block->bLengthKnown = 1;
            block->ulLength = static_cast<std::uint32_t>(yRes * kCardLengthInches);
        }
        const double pixels = xRes * lv::devctl::PageWidthInches(code, m_props.CUST_PAGE_WIDTH);
        // truncated into 0 .. 2^32 - 1; a custom width that is no number gives none
        block->ulWidth = pixels >= 4294967295.0 ? 4294967295u
                         : pixels > 0.0         ? static_cast<std::uint32_t>(pixels)
                                                : 0;
    }
    if (option != nullptr) {
        *option = block;
    } else {
        std::free(block);
    }
    return 0;
}

std::uint32_t LvDevCtlK230::PageSizeCode(const LV_IMAGE_PARAMS* params) const
{
    const auto* block =
        params != nullptr ? static_cast<const K230_OPTION_PARAMS*>(params->pOption) : nullptr;
    if (block != nullptr && block->ulPageSizeCode != 0) {
        return block->ulPageSizeCode;
    }
    std::lock_guard lock(m_pageSizeMutex);
    return m_props.PAGES_SIZE_CODE;
}

std::uint32_t LvDevCtlK230::DoImageProcess(LV_IMAGE_PARAMS* params, bool first)
{
    StreamFaces faces(*this);
    return runPageChain(params, first, faces, kSource, kChainFn);
}

std::uint32_t LvDevCtlK230::DoStartImageProcessing(ImageDescription*, LV_IMAGE_PARAMS*)
{
    return 0;
}

std::uint32_t LvDevCtlK230::DoFinishImageProcessing() { return 0; }

std::uint32_t LvDevCtlK230::DoDistortion(LVIMG**, ImageDescription*, bool)
{
    return 0;  // the scanner's optics need no distortion correction
}

std::uint32_t LvDevCtlK230::DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool,
                                                   LV_IMAGE_PARAMS* params)
{
    K230_SCOPE();
    const std::uint32_t size = PageSizeCode(params);
    if (size != kBusinessCard && size != kSmallCard) {
        return 0;
    }
    if (image == nullptr || *image == nullptr || desc == nullptr || params == nullptr) {
        K230_CONSOLE(u32(-50), "AutoSize failed");
        return u32(-50);
    }
    CardCut cut = cardCut(static_cast<const K230_OPTION_PARAMS*>(params->pOption), params->usResY,
                          m_bFixedPageSize.load());
    // a cut beyond the page keeps the page's own extent instead of failing the page
    if (cut.width > (*image)->width || cut.width > desc->width) {
        cut.width = 0;
    }
    if (cut.length < 0 || cut.length > (*image)->height) {
        cut.length = 0;
    }
    Point topLeft;
    Point bottomRight;
    if (cut.width > 0) {
        topLeft.h = static_cast<std::int16_t>((desc->width - cut.width) >> 1);  // centred
        bottomRight.h = static_cast<std::int16_t>(topLeft.h + cut.width);
    }
    bottomRight.v = static_cast<std::int16_t>(cut.length);
    LVIMG* out = nullptr;
    const std::int32_t r =
        AutoSize(*image, desc, topLeft, bottomRight, params->ucColorMode != 2 ? 1 : 0, &out);
    if (r != 0 || out == nullptr) {
        DisposeLVIMG(out);
        const std::int32_t code = r != 0 ? r : kMallocFailed;
        K230_CONSOLE(u32(code), "AutoSize failed");
        return u32(code);
    }
    DisposeLVIMG(*image);
    *image = out;
    return 0;
}

std::uint8_t LvDevCtlK230::IsColorMode(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                                       ImageDescription* grayDesc, bool front,
                                       LV_IMAGE_PARAMS* params)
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
        case 0: {
            const bool carrierPair =
                carrierSheetFound() && carrierSheetKind() != 0 && params->bDuplex;
            depth = QDGetColorMode(page, desc, gray, grayDesc, carrierPair ? 1 : 0, 16, 1);
            break;
        }
        default:
            break;
    }
    stored = static_cast<std::uint8_t>(depth);
    return stored;
}

bool LvDevCtlK230::IsWhitePage(LVIMG* gray, ImageDescription* grayDesc, bool front,
                               LV_IMAGE_PARAMS* params, bool* keep)
{
    bool blank = false;
    if (!params->bFrontRedo && !params->bBackRedo) {
        const std::uint32_t size = PageSizeCode(params);
        // automatic and long pages are judged whole; others over the document's own lines
        const std::int32_t lines = size == kAutoSize || size == kLongPage
                                       ? 0
                                       : static_cast<std::int32_t>(params->ulPaperLength);
        std::int32_t measure = 0;
        blank = QDIsWhitePage(gray, grayDesc, lines, &measure) == 1;
        (front ? params->bFrontWhite : params->bBackWhite) = blank;
        (front ? params->ulFrontWhiteCount : params->ulBackWhiteCount) =
            static_cast<std::uint32_t>(measure);
    } else {
        blank = front ? params->bFrontWhite : params->bBackWhite;
    }
    return lv::devctl::ApplyBlankRule(front, blank, params, keep);
}

std::uint32_t LvDevCtlK230::DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc,
                                                     bool front, LV_IMAGE_PARAMS* params)
{
    K230_SCOPE();
    const std::int32_t productId = m_pobjLvUSBDriver != nullptr
                                       ? static_cast<std::int32_t>(m_pobjLvUSBDriver->productId())
                                       : kProductK230;
    LV_PROP_BLOCK props;
    {
        std::lock_guard lock(m_pageSizeMutex);
        props = m_props;
    }
    props.PAGES_SIZE_CODE = PageSizeCode(params);
    const DeviceView view{*this,
                          m_pController,
                          m_colorWorld,
                          m_pDocGammaTable,
                          m_pBizGammaTable,
                          m_bFixedPageSize.load(),
                          productId,
                          &m_iCropErrorFace,
                          props};
    FaceChain chain(view, front, params);
    return chain.run(image, desc);
}
