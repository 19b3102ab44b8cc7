// One face of a page through the chain every model shares (FaceChain.h): from the crop to
// the hand-over, with the model's hooks where it differs.
//
// Contents
//   FaceImage, makeGray(), copyFace()  a page with its description owned together; its gray
//                                      copy; a copy of the whole page
//   FaceChain::run()                   one face, its steps in order:
//     crop()                             an automatic or long page cut to the document
//     earlyGray()                        the gray copy the model's cut made, while it fits
//     judgeDepth() / firstGray()         the face's depth, and the gray copy kept if needed
//     (blank judgement)                  after the front's, for a back beside it (note 6)
//     cardCopy()                         a face no longer than a card saved as a card file
//     dropBlank()                        a blank face handed over without its image
//     deskew()                           the page turned by its measured skew
//     prepareGray()                      the shadow band whitened, the levels stretched
//     orient()                           the orientation engine's turn, put into the record
//     finish() / colour()                colour matching or gamma, sharpening, final depth
//     previews()                         the face's preview and the skipped marks
//     handOver()                         the record written back, the page to the controller
//   awaitTurn(), writeBackSheet()      the back's wait for its front; the face's record fields
//   LogFaceFailure()                   a failure to the console and the trace
//   JudgeFaceDepth(), JudgeFaceBlank() the models' shared depth and blank judgements
//   FaceReadsGray()                    whether a face's steps read its gray copy
//   RunFace(), faceModelOf()           the entry, and the base's model for it
//
// Notes
//   (1) A face owns every image it holds through FaceImage; a failure anywhere releases
//       them all, and the page reaches the scan controller only through the hand-over.
//   (2) The sheet record lives in the scan controller's locked array; the face works on a
//       copy and writes back the fields it owns (previews, skips, card files, turn).
//   (3) Blank faces of a two-sided sheet: the front waits for its back; when both are blank
//       the face with more content comes back for a second pass (both on a non-zero tie),
//       which reuses the stored depth and blank flag and makes no card copy.
//   (4) At 600 dpi and above nothing is sharpened and black-and-white pages are not doubled
//       before the diffusion (the diffusion that doubles is used instead); a 600-dpi scan
//       makes no card copy.
//   (5) A carrier-sheet page is neither cropped nor deskewed nor shadow-erased, gets no card
//       copy, has its own blank test and is dropped on that test alone; a united pair shows
//       its preview and skip mark on the model's face for it whichever feed it came from.
//   (6) A two-sided sheet's back may run beside its front (the base chain's face order): it
//       waits for the front's blank judgement before its own, and for the front's final
//       step before anything that leaves the face (awaitTurn()); the sheet record is read
//       again then, and the back's turn found by the orientation engine is put back into it.
//       Until then it only works on its own pages; the orientation engine takes one page at a
//       time itself, so each face asks it as soon as its gray page is ready. The finished page
//       is encoded for its hand-over before the turn too, so the turn itself only writes.
//   (7) A colour page whose last writer is the normal mask gets its preview reduced from the
//       rows the mask hands on finished, while they are in cache, instead of from the page
//       read again; nothing writes the page between the mask and the preview (its encoding
//       for the hand-over only reads it). Any other page, the card copy's preview, a carrier
//       sheet, or a page that changed on the way is reduced from the page as before.
#include "lvdevctl/FaceChain.h"

#include "lvcore/PageImageServices.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/CardModePages.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctl/OrientationEntry.h"
#include "lvdevctl/PageChainServices.h"
#include "lvpageproc/ErrorDiffusion.h"
#include "lvpageproc/Gamma.h"
#include "lvpageproc/GrayAdjust.h"
#include "lvpageproc/ShadowErase.h"
#include "lvpageproc/Unsharp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace lv::devctl {

namespace {

using P = LV_PROP_BLOCK;
constexpr double kCardLimitMm = 158.0;
constexpr double kLeadMm = 13.0;
constexpr std::int32_t kMemFull = -41;
constexpr std::int32_t kMallocFailed = -108;
constexpr std::uint32_t kNoMemory = 9;
constexpr std::uint32_t kHandOverFailed = 0xd0040028;
// The hand-over's results a face passes on as they are (the rest become kHandOverFailed):
// the saving's own and the multi-feed review's.
constexpr std::int32_t kPassedOn[] = {
    kPdfFileTooLarge,   kPdfDiskFull,     static_cast<std::int32_t>(kPageLimit),
    kHandOverMultiFeed, kPdfScanTooLarge, kPdfCompressFailed};
// At this resolution and above nothing is sharpened, no card copy is made and black-and-white
// pages are not doubled before the diffusion (note 4).
constexpr std::uint16_t kFineDpi = 600;
// The gray copy's levels before binarisation or orientation.
constexpr std::uint8_t kGrayBlackLevel = 25;
constexpr std::uint8_t kGrayWhiteLevel = 230;
// Where the shadow band is searched: from the page's top (turned first) or its end.
constexpr std::int32_t kShadowAtTop = 0;
constexpr std::int32_t kShadowAtEnd = 2;
constexpr std::uint8_t kPlainMaskGray = 3;  // the plain mask's kind for an 8-bit page
// The orientation engine's answers that turn a page, and the turn the sheet record keeps.
constexpr std::int32_t kDocDirTurn270 = 2;
constexpr std::int32_t kDocDirTurn180 = 3;
constexpr std::int32_t kDocDirTurn90 = 4;
constexpr std::int32_t kDocDirUndecided = 5;  // text found, which way up it is not
constexpr std::int32_t kSheetTurn270 = 1;
constexpr std::int32_t kSheetTurn180 = 2;
constexpr std::int32_t kSheetTurn90 = 3;
// LV_PAGE_COMPRESS::uiImageType
constexpr std::uint16_t kImageTypeJpeg = 0;
constexpr std::uint16_t kImageTypeMono = 2;

std::uint32_t u32(std::int32_t r) { return static_cast<std::uint32_t>(r); }

void fail(int line, const char* source, const char* function, std::int32_t code, const char* text,
          const char* traceText = nullptr)
{
    LogFaceFailure(line, source, function, code, text, traceText);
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

// One face through the chain. Every image it holds is owned here (note 1).
class FaceChain
{
public:
    FaceChain(const FaceModel& model, bool front, LV_IMAGE_PARAMS* params)
        : m_dev(model.device),
          m_model(model),
          m_texts(model.texts),
          m_props(model.props),
          m_front(front),
          m_params(params)
    {
    }

    std::uint32_t run(LVIMG* image, ImageDescription* desc);

private:
    void log(int line, std::int32_t code, const char* text, const char* traceText = nullptr) const
    {
        fail(line, m_model.source, m_model.faceFn, code, text, traceText);
    }
    std::uint32_t failed(int line, std::int32_t code, const char* text,
                         const char* traceText = nullptr) const
    {
        log(line, code, text, traceText);
        return u32(code);
    }
    bool paperCropSize() const
    {
        const std::uint32_t size = m_props.PAGES_SIZE_CODE;
        const bool longCrop = m_model.controller != nullptr && m_model.controller->longPaperCrop();
        return size == P::kPageAutomatic || (size == P::kPageLong && !longCrop);
    }
    std::uint32_t markSkipped(bool face) { return preview(nullptr, nullptr, true, face); }
    std::uint32_t crop();
    FaceImage earlyGray(bool cropped);
    std::int32_t firstGray(FaceImage& early);
    std::uint32_t judgeDepth(FaceImage& early, std::uint8_t* depth);
    std::uint32_t preview(LVIMG* image, ImageDescription* desc, bool skipped, bool face,
                          ImagePtr reduced = nullptr, std::uint32_t resolution = 0);
    std::uint32_t cardCopy(std::uint8_t depth, bool blank);
    std::uint32_t dropBlank();
    std::uint32_t deskew(std::uint8_t depth);
    std::uint32_t prepareGray(std::uint8_t depth, bool blank);
    std::uint32_t orient(std::uint8_t depth);
    std::uint32_t finish(std::uint8_t depth, std::uint16_t* imageType);
    std::uint32_t colour(std::uint8_t depth);
    std::uint32_t previews();
    std::uint32_t handOver(bool withImage, std::uint16_t imageType);
    void writeBackSheet();
    bool awaitTurn();

    LvDevCtl& m_dev;
    const FaceModel& m_model;
    const FaceTexts& m_texts;
    const LV_PROP_BLOCK& m_props;
    bool m_front;
    bool m_shownFace = true;  // the face whose preview and own skip mark this page gives
    LV_IMAGE_PARAMS* m_params;
    bool m_secondPass = false;
    bool m_haveSheet = false;
    bool m_turn = false;                  // the back's turn after its front (note 6)
    std::int32_t m_orientationCode = -1;  // the record's turn code once orient() found one
    std::size_t m_sheetIndex = 0;
    LV_SHEET_IMG m_sheet;
    FaceImage m_page;
    FaceImage m_gray;
    FaceImage m_card;                // processed card copy kept for the preview
    PreparedPageEncoding m_encoded;  // m_page as its hand-over saves it, made before the turn
    std::optional<lv::core::PreviewFromRows> m_previewRows;  // the preview from the mask (note 7)
};

// The face's turn for what leaves it (note 6): false when the front failed.
bool FaceChain::awaitTurn()
{
    if (m_turn) {
        return true;
    }
    if (!m_dev.awaitFrontFace(m_front)) {
        return false;
    }
    m_turn = true;
    if (!m_front && m_haveSheet && m_model.controller != nullptr) {
        // with what the front wrote into it
        m_haveSheet = m_model.controller->sheetArray().read(m_sheetIndex, &m_sheet);
        if (m_orientationCode >= 0) {
            m_sheet.orientationCode = m_orientationCode;
        }
    }
    return true;
}

// Cuts the document out of an automatic or long page. Only running out of memory ends the
// face; otherwise the page goes on uncropped, straightened by the skew the crop measured on
// the sheet, or else by its print's (StraightenUncropped), and the face is remembered (and
// the run's first such face logged).
std::uint32_t FaceChain::crop()
{
    LVIMG* out = nullptr;
    const FaceCrop result = m_model.cropPaper(m_page.image.get(), m_page.desc.get(), m_front, &out);
    const std::int32_t r = result.code;
    if (r == 0 && out != nullptr) {
        (void)m_page.image.release();  // the crop released it
        m_page.image.reset(out);
        return 0;
    }
    DisposeLVIMG(out);
    if (!m_texts.cropNoMemoryOnly || result.noMemory) {
        log(__LINE__, r, m_texts.cropFailed, "");
    }
    if (result.noMemory) {
        return u32(r);
    }
    double turned = 0.0;
    LVIMG* straight = nullptr;
    const std::optional<double> measured =
        result.skewMeasured ? std::optional<double>(result.skew) : std::nullopt;
    if (StraightenUncropped(m_page.image.get(), m_page.desc.get(), measured, &straight, &turned) ==
            0 &&
        straight != nullptr) {
        m_page.image.reset(straight);
    }
    if (!awaitTurn()) {  // the faces' marks in their order
        return kFaceAbandoned;
    }
    const std::int32_t start =
        m_model.controller != nullptr ? m_model.controller->IMFRStartIndex() : 0;
    const std::int32_t sheet = start + static_cast<std::int32_t>(m_dev.pageIndex());
    if (m_model.cropErrorFace != nullptr) {
        m_model.cropErrorFace->store(sheet * 2 + (m_front ? 1 : 2));
    }
    NoteCropFailure(m_dev, m_model.source, static_cast<std::uint32_t>(sheet) + 1, m_front, r,
                    turned);
    return 0;
}

std::uint32_t FaceChain::preview(LVIMG* image, ImageDescription* desc, bool skipped, bool face,
                                 ImagePtr reduced, std::uint32_t resolution)
{
    const std::uint32_t r =
        m_dev.DoProcessPreviewImage(image, desc, skipped, face, m_haveSheet ? &m_sheet : nullptr,
                                    std::move(reduced), resolution);
    if (r != 0) {
        log(__LINE__, static_cast<std::int32_t>(r),
            image != nullptr ? m_texts.previewPage : m_texts.previewSkipped,
            "DoProcessPreviewImage");
    }
    return r;
}

void FaceChain::writeBackSheet()
{
    if (!m_haveSheet || m_model.controller == nullptr) {
        return;
    }
    const LV_SHEET_IMG s = m_sheet;
    const bool turn = m_model.recordRotation;
    m_model.controller->sheetArray().update(m_sheetIndex, [&s, turn](LV_SHEET_IMG& t) {
        t.frontPreviewFile = s.frontPreviewFile;
        t.backPreviewFile = s.backPreviewFile;
        t.frontSkipped = s.frontSkipped;
        t.backSkipped = s.backSkipped;
        t.frontCardFile = s.frontCardFile;
        t.backCardFile = s.backCardFile;
        if (turn) {
            t.orientationCode = s.orientationCode;
        }
    });
}

// The card copy of a face no longer than a business card: processed, saved as a card file,
// and kept for the preview when the card application asked for the job.
std::uint32_t FaceChain::cardCopy(std::uint8_t depth, bool blank)
{
    ScanControllerPort* ctl = m_model.controller;
    const double vRes = m_page.desc->vRes;
    double lengthMm = std::nan("");
    if (vRes > 0) {
        if (paperCropSize() && m_model.reportedLength && !m_model.carrierSheet) {
            lengthMm = m_params->ulPaperLength * 25.4 / vRes;
            if (lengthMm > kLeadMm) {
                lengthMm -= kLeadMm;
            }
        } else {
            lengthMm = m_page.image->height * 25.4 / vRes;
        }
    }
    if (!(lengthMm <= kCardLimitMm) || m_model.carrierSheet || m_dev.carrierSheetFound()) {
        if (ctl != nullptr) {
            ctl->setVendrickHasBigPage();
        }
        return 0;
    }
    if (m_props.SCAN_RES_X == kFineDpi || m_props.SCAN_RES_Y == kFineDpi) {
        return 0;
    }
    if (!awaitTurn()) {
        return kFaceAbandoned;
    }
    FaceImage copy;
    if (const std::int32_t r = copyFace(m_page, &copy); r != 0) {
        return failed(__LINE__, r, "CreateNewLVIMGPtr failed");
    }
    CardModeDevice device;
    device.props = &m_props;
    device.colorWorld = m_model.colorWorld;
    device.gammaTable = m_model.cardGamma;
    device.fixedPageSize = m_model.fixedPageSize;
    device.deviceType = ctl != nullptr ? ctl->hardWareType() : m_model.hardwareType;
    LVIMG* img = copy.image.release();
    ImageDescription* desc = copy.desc.release();
    const std::int16_t p =
        DoSingleFaceBizImageProcess(&img, &desc, m_params, depth, blank, m_front, device);
    copy.image.reset(img);
    copy.desc.reset(desc);
    if (p != 0) {
        return failed(__LINE__, p, "DoSingleFaceBizImageProcess failed");
    }
    if (m_props.VENDRICK_APP == LV_PROP_BLOCK::kCardApplication) {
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
    if (!awaitTurn()) {
        return kFaceAbandoned;
    }
    if (m_model.twoSided && !m_model.carrierSheet) {
        // both faces of the sheet are decided once the back has been judged
        if (!m_front && !m_secondPass) {
            const bool frontRedo = m_params->bFrontRedo;
            const bool backRedo = m_params->bBackRedo;
            if (m_params->bFrontWhite && !frontRedo) {
                if (const std::uint32_t r = markSkipped(true); r != 0) {
                    return r;
                }
            }
            if (m_params->bBackWhite && !frontRedo && !backRedo) {
                if (const std::uint32_t r = markSkipped(false); r != 0) {
                    return r;
                }
            }
        }
    } else if (const std::uint32_t r = markSkipped(m_shownFace); r != 0) {
        return r;
    }
    return handOver(false, kImageTypeJpeg);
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
    const bool grayAfter = depth == 1 || m_params->bOrientation;
    // The later steps' gray copy of a colour page turned in place is made from the turned
    // rows as the library draws them, while they are at hand, instead of in a pass of its own
    // over the turned page; where that copy cannot be had it is made after the turn.
    FaceImage drawnGray;
    if (library && grayAfter && m_page.image->depth == 32) {
        drawnGray.desc = copyDesc(*m_page.desc);
        LVIMG* gray = nullptr;
        if (drawnGray.desc &&
            NewGrayPageFor(m_page.image.get(), &gray, drawnGray.desc.get()) == 0) {
            drawnGray.image.reset(gray);
        }
    }
    const auto grayRow = [](const std::uint8_t* row, std::int32_t y, void* context) {
        LVIMG* gray = static_cast<LVIMG*>(context);
        GrayRowOfColour(row, gray->data + static_cast<std::size_t>(y) * gray->rowBytes,
                        gray->width);
    };
    // the library turns a page of a few degrees in place where it can, with no second page
    const bool inPlace =
        library &&
        DeskewImageInPlaceWithIPP(m_page.image.get(), m_page.desc.get(), angle, 2, true,
                                  drawnGray.image ? +grayRow : nullptr, drawnGray.image.get()) == 0;
    const std::int32_t r =
        inPlace ? 0 : m_page.replaceBy([&](LVIMG* in, ImageDescription* d, LVIMG** out) {
            return library ? DeskewImageWithIPP(in, d, out, angle, 2, true)
                           : QDRotate(in, d, out, angle);
        });
    if (r != 0) {
        return failed(__LINE__, r, library ? "DeskewImageWithIPP failed" : "QDRotate failed",
                      m_texts.deskewTrace);
    }
    if (grayAfter) {
        if (inPlace && drawnGray.image) {
            m_gray = std::move(drawnGray);
        } else if (const std::int32_t g = makeGray(m_page, &m_gray); g != 0) {
            return failed(__LINE__, g, "GetGrayScaleCopy failed");
        }
    }
    return 0;
}

// The gray copy before binarisation or orientation: the shadow band of a fixed-size page
// whitened (black-and-white only; never on a carrier sheet), then the levels stretched.
std::uint32_t FaceChain::prepareGray(std::uint8_t depth, bool blank)
{
    if (depth != 1 && !m_params->bOrientation) {
        return 0;
    }
    if (depth == 1 && m_model.fixedPageSize && !m_model.carrierSheet) {
        // the back's band lies around the document's end
        const std::int32_t mode = m_front && m_model.frontShadowAtTop ? kShadowAtTop : kShadowAtEnd;
        if (const std::int32_t r =
                QDEraseShadow(m_gray.image.get(), m_gray.desc.get(), mode,
                              static_cast<std::int32_t>(m_params->ulPaperLength));
            r != 0) {
            return failed(__LINE__, r, m_texts.eraseShadow, "EraseShadow Error");
        }
    }
    if (depth == 1) {
        // grey, grainy paper is paper: white, not a grain that the diffusion draws as dots
        (void)WhitenGreyPaper(m_gray.image.get(), m_gray.desc.get(), kGrayWhiteLevel);
    }
    LVIMG* gray = m_gray.image.release();
    const std::int32_t r = AdjustGrayImage(&gray, m_gray.desc.get(), kGrayBlackLevel,
                                           kGrayWhiteLevel, 0, blank ? 1 : 0);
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
            lv::devctl::LvSvcGetDocDir(m_gray.image.get(), m_gray.desc.get(), -1, &code,
                                       OrientationSettings(m_model.controller));
        r != 0) {
        return failed(__LINE__, r, "LvSvcGetDocDir failed");
    }
    double angle = 0;
    std::int32_t turn = 0;  // as the sheet record keeps it
    switch (code) {
        case kDocDirTurn270:
            angle = 270;
            turn = kSheetTurn270;
            break;
        case kDocDirTurn180:
            angle = 180;
            turn = kSheetTurn180;
            break;
        case kDocDirTurn90:
            angle = 90;
            turn = kSheetTurn90;
            break;
        default:
            break;  // upright or undecided
    }
    m_orientationCode = turn;
    m_sheet.orientationCode = turn;
    if (code == kDocDirUndecided) {
        const std::int32_t start =
            m_model.controller != nullptr ? m_model.controller->IMFRStartIndex() : 0;
        NoteLeftAsFed(m_dev, m_model.source,
                      static_cast<std::uint32_t>(start) + m_dev.pageIndex() + 1, m_front);
    }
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
    const char* text = turnPage ? (library ? m_texts.rotateLibrary : m_texts.rotatePlain)
                                : (library ? m_texts.rotateMonoLibrary : m_texts.rotateMonoPlain);
    log(__LINE__, r, text, "QDRotate failed");
    if (!m_texts.rotateFollowUp) {
        return r == kMemFull ? kNoMemory : u32(r);
    }
    if (r == kMemFull) {
        return failed(__LINE__, static_cast<std::int32_t>(kNoMemory),
                      "Memory full or file won't fit", "QDRotate failed");
    }
    return failed(__LINE__, r, "QDRotate failed");
}

// Colour matching or the gamma table of a colour or gray face; a carrier sheet has tables
// of its own, the normal one applied after the colour matching.
std::uint32_t FaceChain::colour(std::uint8_t depth)
{
    if (depth != 8 && depth != 32) {
        return 0;
    }
    const std::uint8_t gammaType = m_props.GAMMA_CONV_TYPE;
    if (gammaType == LV_PROP_BLOCK::kColourMatching) {
        if (const std::int32_t r = MatchImageCW(m_page.image.get(), m_model.colorWorld); r != 0) {
            return failed(__LINE__, r, m_texts.matchColour, "MatchImageCW failed");
        }
        if (m_model.carrierSheet) {
            if (const std::int32_t r = GammaConvert(m_page.image.get(), m_model.carrierGamma);
                r != 0) {
                return failed(__LINE__, r, m_texts.carrierGamma, "GammaConvert failed");
            }
        }
    } else if (gammaType == LV_PROP_BLOCK::kGammaTable) {
        const std::uint8_t* table =
            m_model.carrierSheet ? m_model.carrierDocGamma : m_model.docGamma;
        if (const std::int32_t r = GammaConvert(m_page.image.get(), table); r != 0) {
            return failed(__LINE__, r, m_texts.gamma, "GammaConvert failed");
        }
    }
    return 0;
}

// Colour correction, sharpening and the final depth; *imageType for the hand-over.
std::uint32_t FaceChain::finish(std::uint8_t depth, std::uint16_t* imageType)
{
    const std::uint8_t gammaType = m_props.GAMMA_CONV_TYPE;
    const bool colourPage = depth == 8 || depth == 32;
    const bool below600 = m_page.desc->hRes < kFineDpi;
    const bool sharpen = below600 && (colourPage || depth == 1 || m_model.unsharpEveryDepth);
    // Where the normal mask runs over a colour page anyway, the colour matching rides along
    // its pass row by row instead of passing over the page on its own first.
    std::optional<CWRowMatch> matchInMask;
    if (sharpen && colourPage && gammaType == LV_PROP_BLOCK::kColourMatching &&
        !m_model.carrierSheet) {
        matchInMask.emplace(m_model.colorWorld, m_page.image.get());
        if (!matchInMask->usable()) {
            matchInMask.reset();
        }
    }
    if (!matchInMask) {
        if (const std::uint32_t r = colour(depth); r != 0) {
            return r;
        }
    }
    if (sharpen) {
        UsmSettingsBlock block;
        std::memcpy(block.bytes, &m_props, std::min(sizeof(block.bytes), sizeof(LV_PROP_BLOCK)));
        const UnsharpParams strength{0, m_model.unsharpStrength};
        if (colourPage || gammaType == LV_PROP_BLOCK::kColourMatching) {
            const UnsharpRowWork before =
                matchInMask ? UnsharpRowWork{&CWRowMatch::matchRows, &*matchInMask}
                            : UnsharpRowWork{};
            // the mask is the colour page's last writer: its finished rows make the preview
            const bool cardPreview =
                m_props.VENDRICK_APP == LV_PROP_BLOCK::kCardApplication && m_card;
            if (depth == 32 && !m_model.carrierSheet && !cardPreview && m_haveSheet) {
                m_previewRows.emplace(m_page.image.get(), m_page.desc.get());
                if (!m_previewRows->usable()) {
                    m_previewRows.reset();
                }
            }
            const UnsharpFinishedRows finished =
                m_previewRows
                    ? UnsharpFinishedRows{&lv::core::PreviewFromRows::addRows, &*m_previewRows}
                    : UnsharpFinishedRows{};
            if (const std::int32_t r = LvSvcDoUSM2(m_page.image.get(), m_page.desc.get(), 0, block,
                                                   &strength, before, finished);
                r != 0) {
                return failed(__LINE__, r, colourPage ? m_texts.colourUnsharp : m_texts.monoUnsharp,
                              m_texts.unsharpTrace);
            }
        } else if (const std::int32_t r = MAC_DoUSM(m_page.image.get(), kPlainMaskGray); r != 0) {
            return failed(__LINE__, r, m_texts.plainUnsharp, m_texts.unsharpTrace);
        }
    }
    *imageType = kImageTypeJpeg;
    if (depth == 8) {
        FaceImage gray;
        if (const std::int32_t r = makeGray(m_page, &gray); r != 0) {
            return failed(__LINE__, r, m_texts.finalGray, m_texts.finalGrayTrace);
        }
        m_page = std::move(gray);
        return 0;
    }
    if (depth != 1) {
        return 0;
    }
    const bool doubled = gammaType == LV_PROP_BLOCK::kGammaTable || below600;
    if (doubled) {
        const std::int32_t r = m_page.replaceBy([](LVIMG* in, ImageDescription* d, LVIMG** out) {
            std::int32_t library = 0;
            return QDGray2TimeScale(in, d, out, &library);
        });
        if (r != 0) {
            return failed(__LINE__, r, m_texts.doubleSize, m_texts.doubleSizeTrace);
        }
    }
    const std::int32_t level = MonoLevelToDiffusionLevel(m_params->ucMonoLevel);
    const char* text = gammaType == LV_PROP_BLOCK::kGammaTable ? m_texts.grayToMono
                       : !doubled                              ? m_texts.diffusionDoubling
                                                               : m_texts.diffusion;
    const std::int32_t r = m_page.replaceBy([&](LVIMG* in, ImageDescription* d, LVIMG** out) {
        std::int32_t library = 0;
        if (gammaType == LV_PROP_BLOCK::kGammaTable) {
            return QDGray2Mono(in, d, out, level, &library);
        }
        // at 600 dpi the page was not doubled, so the diffusion doubles it
        return static_cast<std::int32_t>(!doubled ? ErrorDifusion3(in, d, out, level, &library)
                                                  : ErrorDifusion(in, d, out, level, &library));
    });
    if (r != 0) {
        return failed(__LINE__, r, text, m_texts.binariseTrace);
    }
    *imageType = kImageTypeMono;
    return 0;
}

// The deferred skipped mark of a blank front, this face's preview (the processed card copy
// when the card application asked for it), and the deferred mark of a blank back.
std::uint32_t FaceChain::previews()
{
    if (!awaitTurn()) {
        return kFaceAbandoned;
    }
    const bool blankSkip = m_params->bBlankSkip;
    if (!m_secondPass && blankSkip && m_params->bFrontWhite && !m_params->bFrontRedo) {
        if (const std::uint32_t r = markSkipped(true); r != 0) {
            return r;
        }
    }
    if (m_props.VENDRICK_APP == LV_PROP_BLOCK::kCardApplication && m_card) {
        const std::uint32_t r = preview(m_card.image.get(), m_card.desc.get(), false, m_shownFace);
        m_card.reset();
        if (r != 0) {
            return r;
        }
    } else {
        // the preview the mask's rows made, when the page is still the one they came from
        ImagePtr reduced;
        std::uint32_t resolution = 0;
        if (m_previewRows) {
            reduced.reset(m_previewRows->take(m_page.image.get(), m_page.desc.get(), &resolution));
            m_previewRows.reset();
        }
        if (const std::uint32_t r = preview(m_page.image.get(), m_page.desc.get(), false,
                                            m_shownFace, std::move(reduced), resolution);
            r != 0) {
            return r;
        }
    }
    if (m_secondPass && blankSkip && m_params->bBackWhite && !m_params->bBackRedo) {
        if (const std::uint32_t r = markSkipped(false); r != 0) {
            return r;
        }
    }
    return 0;
}

std::uint32_t FaceChain::handOver(bool withImage, std::uint16_t imageType)
{
    writeBackSheet();
    ScanControllerPort* ctl = m_model.controller;
    if (ctl == nullptr) {
        return 0;
    }
    // The page is lent for the message only: the page writer may dispose of a JPEG-stored
    // page and clear the pointer, the multi-feed review takes it; what is left is ours.
    LVIMG* image = withImage ? m_page.image.release() : nullptr;
    LV_PAGE_COMPRESS record;
    record.uiImageType = withImage ? imageType : kImageTypeJpeg;
    record.theLVIMG = withImage ? &image : nullptr;
    record.hDesc = withImage ? m_page.desc.get() : nullptr;
    record.siIMFRStatus = m_sheet.status;
    record.bFront = m_front ? 1 : 0;
    record.prepared = withImage ? &m_encoded : nullptr;
    const std::int32_t r = ctl->scanCompleteResult(&record, false);
    m_page.image.reset(image);
    m_encoded = {};
    if (r == 0) {
        return 0;
    }
    log(__LINE__, r, m_texts.handOver, "CompressImage Failed.");
    const bool passOn = std::ranges::find(kPassedOn, r) != std::ranges::end(kPassedOn);
    return passOn ? u32(r) : kHandOverFailed;
}

// The first gray copy is the one the model's cut made while it moved the rows, when the
// page is still the one it was made of (a crop makes another, or changes it). The model's
// copy is released either way.
FaceImage FaceChain::earlyGray(bool cropped)
{
    FaceImage early;
    if (m_model.earlyGray != nullptr) {
        EarlyGray& made = *m_model.earlyGray;
        if (!cropped && made.madeOf(m_page.image.get(), m_page.desc.get())) {
            early.image.reset(made.image.release());
            early.desc.reset(made.desc.release());
        }
        made.reset();
    }
    return early;
}

// The face's first gray copy: the cut's early copy when there is one, else made now.
std::int32_t FaceChain::firstGray(FaceImage& early)
{
    if (early) {
        m_gray = std::move(early);
        return 0;
    }
    return makeGray(m_page, &m_gray);
}

// The face's depth as the model judges it (on the gray copy when the colour is judged per
// face), and the gray copy kept only when a later step reads it.
std::uint32_t FaceChain::judgeDepth(FaceImage& early, std::uint8_t* depth)
{
    *depth = 0;
    const bool redoAny = m_params->bFrontRedo || m_params->bBackRedo;
    if (m_params->ucColorMode == LV_PROP_BLOCK::kColourAuto && !redoAny) {
        if (const std::int32_t r = firstGray(early); r != 0) {
            return failed(__LINE__, r, m_texts.firstGray, m_texts.firstGrayTrace);
        }
    }
    *depth = m_model.isColorMode(m_page.image.get(), m_page.desc.get(), m_gray.image.get(),
                                 m_gray.desc.get(), m_front, m_params);
    if (*depth == 1 || m_params->bBlankSkip || m_params->bDeskew || m_params->bOrientation) {
        if (!m_gray) {
            if (const std::int32_t r = firstGray(early); r != 0) {
                return failed(__LINE__, r, "GetGrayScaleCopy failed");
            }
        }
    } else {
        m_gray.reset();  // the colour judgement was all it was needed for
    }
    return 0;
}

std::uint32_t FaceChain::run(LVIMG* image, ImageDescription* desc)
{
    m_page.image.reset(image);
    m_page.desc.reset(desc);
    if (!m_page || !m_page.desc || m_params == nullptr) {
        return u32(kParamErr);
    }
    ScanControllerPort* ctl = m_model.controller;
    if (ctl != nullptr) {
        m_sheetIndex = static_cast<std::size_t>(ctl->IMFRStartIndex()) + m_dev.pageIndex();
        m_haveSheet = ctl->sheetArray().read(m_sheetIndex, &m_sheet);
    }
    const bool carrier = m_model.carrierSheet;
    // a united pair of halves is shown on one face, whichever feed brought it
    m_shownFace =
        carrier && m_sheet.separateCarrierPages == 0 ? m_model.unitedPairShownFront : m_front;
    DoTPProcess(m_front, m_dev.pageIndex(), m_params, m_dev.carrierSheetBundle(),
                m_dev.carrierSheetPlugin(), OrientationSettings(ctl));
    const bool cropped = paperCropSize() && !carrier && m_model.cropPaper;
    if (cropped) {
        if (const std::uint32_t r = crop(); r != 0) {
            return r;
        }
    }
    FaceImage early = earlyGray(cropped);
    std::uint8_t depth = 0;
    if (const std::uint32_t r = judgeDepth(early, &depth); r != 0) {
        return r;
    }
    const bool blankSkip = m_params->bBlankSkip;
    early.reset();  // not read on this face
    m_secondPass = m_front ? m_params->bFrontRedo : m_params->bBackRedo;
    // the back's judgement reads the front's (note 6)
    if (!m_dev.awaitFrontJudgement(m_front)) {
        return kFaceAbandoned;
    }
    bool blank = false;
    bool keep = true;
    if (depth == 1 || m_params->bOrientation || blankSkip) {
        if (carrier) {
            blank = QDIsWhitePage2(m_gray.image.get(), m_gray.desc.get()) == 1;
        } else {
            blank = m_model.isWhitePage(m_gray.image.get(), m_gray.desc.get(), m_front, m_params,
                                        &keep);
        }
    }
    m_dev.frontJudged(m_front);
    if (ctl != nullptr) {
        ctl->setLastDoubleScan(m_props.SCAN_FACE == LV_PROP_BLOCK::kBothFaces);
    }
    if (!m_secondPass) {
        if (const std::uint32_t r = cardCopy(depth, blank); r != 0) {
            return r;
        }
    }
    if (blankSkip && (carrier ? blank : !keep)) {
        return dropBlank();
    }
    if (m_params->bDeskew && !carrier) {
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
    std::uint16_t imageType = kImageTypeJpeg;
    if (const std::uint32_t r = finish(depth, &imageType); r != 0) {
        return r;
    }
    PrepareHandOver(m_model.controller, m_page.image.get(), m_page.desc.get(), imageType, m_front,
                    &m_encoded);
    if (const std::uint32_t r = previews(); r != 0) {
        return r;
    }
    return handOver(true, imageType);
}

}  // namespace

void LogFaceFailure(int line, const char* source, const char* function, std::int32_t code,
                    const char* text, const char* traceText)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), source, function, code, text);
    const char* trace = traceText != nullptr ? traceText : text;
    if (*trace != '\0') {
        LvTraceFailure(function, 2, code, trace);
    }
}

std::uint8_t JudgeFaceDepth(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                            ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                            bool carrierPair, std::int32_t margin, std::int32_t level)
{
    std::uint8_t& stored = front ? params->ucFrontDepth : params->ucBackDepth;
    if (params->bFrontRedo || params->bBackRedo) {
        return stored;
    }
    std::int32_t depth = 0;
    switch (params->ucColorMode) {
        case LV_PROP_BLOCK::kColour:
            depth = 32;
            break;
        case LV_PROP_BLOCK::kBlackAndWhite:
            depth = 1;
            break;
        case LV_PROP_BLOCK::kGray:
            depth = 8;
            break;
        case LV_PROP_BLOCK::kColourAuto:
            depth = QDGetColorMode(page, desc, gray, grayDesc, carrierPair ? 1 : 0, margin, level);
            // a page whose print black and white cannot show apart from its paper's grain
            // keeps its tones, rather than become dots or lose its print
            if (depth == 1 && gray != nullptr &&
                GreyPaperHidesPrint(gray, grayDesc, kGrayWhiteLevel) == 1) {
                depth = 8;
            }
            break;
        default:
            break;
    }
    stored = static_cast<std::uint8_t>(depth);
    return stored;
}

bool JudgeFaceBlank(LVIMG* gray, ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                    std::int32_t lines, bool* keep)
{
    bool blank = false;
    if (!params->bFrontRedo && !params->bBackRedo) {
        std::int32_t measure = 0;
        blank = QDIsWhitePage(gray, grayDesc, lines, &measure) == 1;
        (front ? params->bFrontWhite : params->bBackWhite) = blank;
        (front ? params->ulFrontWhiteCount : params->ulBackWhiteCount) =
            static_cast<std::uint32_t>(measure);
    } else {
        blank = front ? params->bFrontWhite : params->bBackWhite;
    }
    return ApplyBlankRule(front, blank, params, keep);
}

bool FaceReadsGray(const LV_IMAGE_PARAMS& params, bool front)
{
    const bool redo = params.bFrontRedo || params.bBackRedo;
    const std::uint8_t depth = front ? params.ucFrontDepth : params.ucBackDepth;
    return (params.ucColorMode == LV_PROP_BLOCK::kColourAuto && !redo) ||
           params.ucColorMode == LV_PROP_BLOCK::kBlackAndWhite || (redo && depth == 1) ||
           params.bBlankSkip || params.bDeskew || params.bOrientation;
}

std::uint32_t RunFace(const FaceModel& model, LVIMG* image, ImageDescription* desc, bool front,
                      LV_IMAGE_PARAMS* params)
{
    FaceChain chain(model, front, params);
    return chain.run(image, desc);
}

}  // namespace lv::devctl

lv::devctl::FaceModel LvDevCtl::faceModelOf(const LV_PROP_BLOCK& props, const char* source,
                                            const char* faceFn, const lv::devctl::FaceTexts& texts,
                                            const std::uint8_t* docGamma,
                                            const std::uint8_t* cardGamma)
{
    return lv::devctl::FaceModel{
        .device = *this,
        .props = props,
        .controller = m_pController,
        .source = source,
        .faceFn = faceFn,
        .texts = texts,
        .colorWorld = m_colorWorld,
        .docGamma = docGamma,
        .cardGamma = cardGamma,
        .fixedPageSize = m_bFixedPageSize.load(),
        .hardwareType = 0,
        .isColorMode = nullptr,
        .isWhitePage = nullptr,
        .twoSided = props.SCAN_FACE == LV_PROP_BLOCK::kBothFaces,
        .cropPaper = nullptr,
    };
}
