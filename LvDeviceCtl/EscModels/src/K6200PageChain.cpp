// The K6200's page image chain: the chain the ESC models share (EscPageChain.cpp) with the
// K6200's carrier sheets. A carrier sheet holding an A3 document is fed once per half; the
// first half waits in the scan controller until the second arrives and the carrier-sheet
// plug-in unites them, or each half becomes a page of its own.
//
// Contents
//   DoPrepareOptionImageProcessParams()  expected width and length of the page
//   DoImageProcess()                     one page; the A3 state of a one-sided page
//   DoSingleFacePreProcess()             card and carrier-sheet cut-outs, measured heights
//   IsColorMode(), IsWhitePage()         the judgements of the shared chain
//   DoSingleFaceImageProcess()           one face through the shared face chain
//   UpdateA3Pending(), DeleteLastScannedA3SheetImageForK6200...()
//                                        the pending half across runs
//
// Notes
//   (1) A3 states as the scan controller keeps them: 0 no half kept, 2 half 1 kept (half 2
//       awaited), 1 half 2 kept, 3 the pair is complete. The device's pending flag, the half
//       number it remembers and the controller's state change together under m_a3Mutex.
//   (2) The kept half changes hands whole: the controller takes the page image and a copy of
//       its description, and hands both back for the uniting.
//   (3) The plug-in's third process mode (unite unless the back is blank) unites the halves
//       like mode 0: the scanner feeds each half on its own, so there is no back to judge.
#include "EscPageChain.h"
#include "K6200Console.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/MonitorNotification.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvesc/EscErrors.h"
#include "lvesc/K230PageChain.h"
#include "lvesc/LvDevCtlK6200.h"
#include "lvusb/LvUSBDriver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace lv::esc;

namespace {

using P = LV_PROP_BLOCK;
constexpr std::uint16_t kProductId = 0x1200;
constexpr std::uint8_t kHardwareType = 30;
constexpr double kCarrierLengthInches = 13.188976377952757;  // 335 mm
constexpr double kCarrierWidthInches = 8.661417322834646;    // 220 mm
constexpr double kCarrierTopInches = 0.2559055118110236;     // 6.5 mm

constexpr std::uint32_t kOrdinaryPageWhileHalfMissing = 86;
constexpr std::uint32_t kSameHalfTwice = 87;

constexpr const char* kSource = "LvDevCtlK6200";
constexpr const char* kChainFn = "LvDeviceCtl::DoImageProcess";
constexpr const char* kFaceFn = "LvDevCtlK6200::DoSingleFaceImageProcess";

std::uint32_t u32(std::int32_t r) { return static_cast<std::uint32_t>(r); }

std::int64_t down8(std::int64_t v) { return v & ~std::int64_t{7}; }

void fail(int line, std::uint32_t code, const char* text, const char* traceText = nullptr)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), kSource, kChainFn,
                    static_cast<std::int32_t>(code), text);
    LvTraceFailure(kChainFn, 2, static_cast<std::int32_t>(code),
                   traceText != nullptr ? traceText : text);
}

// "Enter Function" and "Exit Function" under the chain's trace name.
class ChainScope
{
public:
    ChainScope() { LvTraceEnter(kChainFn); }
    ~ChainScope() { LvTraceExit(kChainFn); }
    ChainScope(const ChainScope&) = delete;
    ChainScope& operator=(const ChainScope&) = delete;
};

using ImgPtr = lv::devctl::ImagePtr;
using DescPtr = lv::devctl::DescriptionPtr;

}  // namespace

std::uint32_t LvDevCtlK6200::DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE* entry, void** option)
{
    K6200_SCOPE();
    chain::PrepareOptionBlock(entry, m_bMeasuredLength, m_props.PAGES_SIZE_CODE,
                              m_props.CUST_PAGE_WIDTH, m_stWindowInfo.uiXRes, m_stWindowInfo.uiYRes,
                              option);
    return 0;
}

std::uint32_t LvDevCtlK6200::DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool,
                                                    LV_IMAGE_PARAMS* params)
{
    K6200_SCOPE();
    if (image == nullptr || *image == nullptr || desc == nullptr || params == nullptr) {
        K6200_CONSOLE(u32(-50), "AutoSize failed");
        return u32(-50);
    }
    const std::uint32_t size = m_props.PAGES_SIZE_CODE;
    const bool card = size == P::kPageBusinessCard || size == P::kPageCardAcross;
    const bool carrier = carrierSheetFound();
    const auto* block = static_cast<const K230_OPTION_PARAMS*>(params->pOption);
    const std::int64_t height = (*image)->height;
    const std::int64_t width = std::min<std::int64_t>((*image)->width, desc->width);
    std::int64_t top = 0;
    std::int64_t left = 0;
    std::int64_t bottom = 0;
    std::int64_t right = 0;
    if (!card && !carrier) {
        // no cut-out: the page only takes the length measured for it
        std::int64_t length = block != nullptr ? block->ulLength : 0;
        if (block != nullptr && block->bLengthKnown == 1) {
            length = down8(length);
        }
        // a page is only ever shortened; its buffer holds no more lines than it has
        if (length > 0 && length < height) {
            (*image)->height = static_cast<std::int32_t>(length);
            (*image)->size = (*image)->rowBytes * static_cast<std::int32_t>(length);
            desc->height = static_cast<std::int16_t>(length);
        }
        return 0;
    }
    const std::int64_t carrierLength =
        down8(static_cast<std::int64_t>(params->usResY * kCarrierLengthInches));
    const std::int64_t carrierWidth =
        down8(static_cast<std::int64_t>(params->usResX * kCarrierWidthInches));
    if (card && !carrier) {
        const chain::CardCut cut = chain::CardCutOf(block, params->usResY, m_bFixedPageSize.load());
        bottom = cut.length;
        right = cut.width;
    } else if (card) {
        bottom = std::min(carrierLength, height);
        right = carrierWidth;
    } else {
        top = down8(static_cast<std::int64_t>(params->usResY * kCarrierTopInches));
        bottom = std::min(std::min(carrierLength, height) + top, height);
        left = (desc->width - carrierWidth) >> 1;
        right = left + carrierWidth;
    }
    // a cut beyond the page keeps the page's own extent instead of failing the page
    if (left < 0 || right > width) {
        left = right = 0;
    }
    if (bottom < 0 || bottom > height || top >= bottom) {
        top = bottom = 0;
    }
    const std::int32_t r =
        chain::CutOut(image, desc, top, left, bottom, right, params->ucColorMode != 2);
    if (r != 0) {
        K6200_CONSOLE(u32(r), "AutoSize failed");
        return u32(r);
    }
    return 0;
}

std::uint8_t LvDevCtlK6200::IsColorMode(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                                        ImageDescription* grayDesc, bool front,
                                        LV_IMAGE_PARAMS* params)
{
    const bool carrierPair = carrierSheetFound() && carrierSheetKind() != 0 && params->bDuplex;
    return chain::JudgeDepth(page, desc, gray, grayDesc, front, params, carrierPair);
}

bool LvDevCtlK6200::IsWhitePage(LVIMG* gray, ImageDescription* grayDesc, bool front,
                                LV_IMAGE_PARAMS* params, bool* keep)
{
    return chain::JudgeBlank(gray, grayDesc, front, params, m_props.PAGES_SIZE_CODE, keep);
}

std::uint32_t LvDevCtlK6200::DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc,
                                                      bool front, LV_IMAGE_PARAMS* params)
{
    K6200_SCOPE();
    lv::devctl::FaceModel model =
        faceModel(m_props, kSource, kFaceFn, chain::kK6200Texts, kProductId);
    model.carrierSheet = carrierSheetFound();
    model.carrierGamma = m_pCSGammaTable;
    model.carrierDocGamma = m_pCSDocGammaTable;
    model.recordRotation = true;
    return lv::devctl::RunFace(model, image, desc, front, params);
}

std::uint32_t LvDevCtlK6200::DoImageProcess(LV_IMAGE_PARAMS* params, bool first)
{
    if (params == nullptr) {
        return kGeneralFailure;
    }
    if (params->bDuplex) {
        chain::StreamFaces faces(*this, kSource, kChainFn,
                                 "The DoStartImageProcessing() function returns an error",
                                 "QTJPEG_READJPEG (back) failed", "QTJPEG_ReadJPEG (back) failed");
        return runPageChain(params, first, faces, kSource, kChainFn);
    }
    const ChainScope scope;
    (void)SendNotificationQueueToMonitor(MonitorCommandID::StatusImageHandling, 0);
    params->bFrontWhite = params->bBackWhite = false;
    params->ulFrontWhiteCount = params->ulBackWhiteCount = 0;
    params->bFrontRedo = params->bBackRedo = false;
    params->ucFrontDepth = params->ucBackDepth = 0;

    LV_SHEET_IMG sheet;
    const std::size_t index =
        static_cast<std::size_t>(m_pController != nullptr ? m_pController->IMFRStartIndex() : 0) +
        pageIndex();
    const bool haveSheet =
        m_pController != nullptr && m_pController->sheetArray().read(index, &sheet);

    // the front: decoded, its data gone
    lv::devctl::JpegBytesPtr jpeg(reinterpret_cast<std::uint8_t*>(params->pFrontData));
    params->pFrontData = nullptr;
    ImageDescription* descRaw = nullptr;
    LVIMG* imageRaw = nullptr;
    const std::int32_t rj =
        jpeg ? QTJPEG_ReadJPEG(jpeg.get(), params->ulFrontLength, &descRaw, &imageRaw) : -50;
    DescPtr desc(descRaw);
    ImgPtr image(imageRaw);
    jpeg.reset();
    if (rj != 0 || !desc || !image) {
        const std::uint32_t code = rj != 0 ? u32(rj) : kGeneralFailure;
        fail(__LINE__, code, "ReadJPEG failed");
        return code;
    }
    desc->hRes = params->usResX;
    desc->vRes = params->usResY;
    std::uint32_t r = 0;
    if (first && (r = DoStartImageProcessing(desc.get(), params)) != 0) {
        fail(__LINE__, r, "The DoStartImageProcessing() function returns an error");
        return r;
    }

    const bool carrier = haveSheet && sheet.carrierSheet != 0;
    setCarrierSheetFound(carrier);
    const std::uint8_t mode = carrierSheetKind();
    std::int32_t state = 0;
    if ((r = decideA3State(carrier, static_cast<std::uint32_t>(sheet.carrierSheetValue), mode,
                           &state)) != 0) {
        fail(__LINE__, r, "A3CarrierSheet failed");
        return r;
    }

    auto preProcess = [&](ImgPtr& page) {
        LVIMG* raw = page.release();
        const std::uint32_t p = DoSingleFacePreProcess(&raw, desc.get(), true, params);
        page.reset(raw);
        if (p != 0) {
            fail(__LINE__, p, "SingleFacePreProcess failed");
        }
        return p;
    };
    auto reduce = [&](ImgPtr& page) -> std::uint32_t {
        if (m_props.RESO_MODE != 1) {
            return 0;
        }
        LVIMG* raw = page.release();
        const std::int32_t p = DoAutoResoResize(&raw, desc.get(), true, params);
        page.reset(raw);
        if (p != 0) {
            fail(__LINE__, u32(p), "DoAutoResoResize failed");
        }
        return u32(p);
    };
    auto final = [&](ImgPtr& page, const char* text) {
        const std::uint32_t p =
            DoSingleFaceImageProcess(page.release(), desc.release(), true, params);
        if (p != 0) {
            fail(__LINE__, p, text);
        }
        return p;
    };
    // the plug-in's uniting: a pair (second non-null) or one half alone
    auto unite = [&](ImgPtr* out, LVIMG* firstHalf, ImageDescription* firstDesc, LVIMG* secondHalf,
                     ImageDescription* secondDesc) -> std::uint32_t {
        _A3AttachInterfaceStruct* plugin = carrierSheetPlugin();
        LVIMG* raw = nullptr;
        bool flag = false;
        std::int32_t u = -50;
        if (plugin != nullptr && plugin->QDUniteImages != nullptr) {
            const bool pair = secondHalf != nullptr;
            const std::int32_t lang = m_pController != nullptr ? m_pController->langId() : 0;
            const int hardware =
                m_pController != nullptr ? m_pController->hardWareType() : kHardwareType;
            u = plugin->QDUniteImages(&raw, firstHalf, firstDesc, secondHalf, secondDesc, 0,
                                      pair ? 1 : 0, m_props.DIRECTION_ADJUST, &flag, false,
                                      hardware, lang == 0 ? 0x409 : 0);
        }
        out->reset(raw);
        if (u != 0 || !raw) {
            out->reset();
            ConsoleLogPrint(static_cast<std::uint16_t>(__LINE__), kSource, kChainFn, u,
                            "QDUniteImages");
            LvTraceFailure(kChainFn, 2, static_cast<std::int32_t>(lv::devctl::kUniteFailed),
                           "QDUniteImages.");
            return lv::devctl::kUniteFailed;
        }
        return 0;
    };

    if ((r = preProcess(image)) != 0) {
        return r;
    }
    bool keptFirstHalf = false;
    if (!carrier) {
        if ((r = reduce(image)) != 0 || (r = final(image, "SingleFaceImageProcess failed")) != 0) {
            return r;
        }
    } else {
        (void)SendNotificationQueueToMonitor(MonitorCommandID::StatusCarrierSheet, 0);
        if (mode != 1 && state == 3) {
            // the second half: united with the kept first into one page
            LVIMG* keptRaw = nullptr;
            ImageDescription* keptDescRaw = nullptr;
            const bool kept =
                m_pController != nullptr && m_pController->takeA3Image(&keptRaw, &keptDescRaw);
            ImgPtr keptHalf(keptRaw);
            DescPtr keptDesc(keptDescRaw);
            if (!kept) {
                fail(__LINE__, lv::devctl::kUniteFailed, "QDUniteImages", "QDUniteImages.");
                return lv::devctl::kUniteFailed;
            }
            ImgPtr united;
            r = unite(&united, keptHalf.get(), keptDesc.get(), image.get(), desc.get());
            image.reset();
            keptHalf.reset();
            m_pController->releaseA3Image();
            if (r != 0 || (r = reduce(united)) != 0 ||
                (r = final(united, "SingleFaceImageProcess failed")) != 0) {
                return r;
            }
        } else if (mode != 1) {
            // the first half: its preview now, the page kept by the controller
            if ((r = DoProcessPreviewImage(image.get(), desc.get(), false, true,
                                           haveSheet ? &sheet : nullptr)) != 0) {
                fail(__LINE__, r, "DoProcessPreviewImage", "DoProcessPreviewImage.");
                return r;
            }
            if (haveSheet) {
                const LV_SHEET_IMG s = sheet;
                (void)m_pController->sheetArray().update(index, [&s](LV_SHEET_IMG& t) {
                    t.frontPreviewFile = s.frontPreviewFile;
                    t.frontSkipped = s.frontSkipped;
                });
            }
            if (m_pController != nullptr) {
                m_pController->setA3Image(image.release(), desc.get());
            }
            keptFirstHalf = true;
        } else {
            // each half a page of its own
            ImgPtr single;
            if ((r = unite(&single, image.get(), desc.get(), nullptr, nullptr)) != 0) {
                return r;
            }
            image.reset();
            if ((r = reduce(single)) != 0 ||
                (r = final(single, "SingleFaceImageProcess Back failed")) != 0) {
                return r;
            }
        }
    }
    if (!keptFirstHalf) {
        setPageIndex(pageIndex() + 1);
        (void)SendNotificationQueueToMonitor(MonitorCommandID::UpdateScanSheetCount, 0);
    }
    if (m_pController != nullptr) {
        m_pController->addLastestScanCount();
    }
    return 0;
}

std::uint32_t LvDevCtlK6200::decideA3State(bool carrier, std::uint32_t half, std::uint8_t mode,
                                           std::int32_t* state)
{
    std::lock_guard lock(m_a3Mutex);
    lv::devctl::ScanControllerPort* ctl = m_pController;
    const std::int32_t flag = ctl != nullptr ? ctl->scanFinishFlag() : 0;
    const bool missing = flag == 1 || flag == 2;
    auto set = [&](std::int32_t s) {
        *state = s;
        if (ctl != nullptr) {
            ctl->setScanFlag(s);
        }
    };
    if (!carrier) {
        if (missing) {
            return kOrdinaryPageWhileHalfMissing;
        }
        set(0);
        return 0;
    }
    if (mode == 1) {
        set(0);
        return 0;
    }
    if (missing) {
        if (half == m_ulKeptA3Half) {
            return kSameHalfTwice;
        }
        m_ulKeptA3Half = 0;
        set(3);
        return 0;
    }
    if (half != 1 && half != 2) {
        return kBadArgument;
    }
    m_ulKeptA3Half = half;
    set(half == 1 ? 2 : 1);
    return 0;
}

bool LvDevCtlK6200::UpdateA3Pending(bool carrierSheet, std::int32_t processModeSetting)
{
    std::lock_guard lock(m_a3Mutex);
    const bool pending = carrierSheet && !m_bA3Pending.load() && processModeSetting == 1;
    m_bA3Pending = pending;
    return pending;
}

std::uint32_t LvDevCtlK6200::keptA3Half() const
{
    std::lock_guard lock(m_a3Mutex);
    return m_ulKeptA3Half;
}

void LvDevCtlK6200::DeleteLastScannedA3SheetImageForK6200()
{
    K6200_SCOPE();
    std::lock_guard lock(m_a3Mutex);
    lv::devctl::ScanControllerPort* ctl = m_pController;
    if (ctl == nullptr || ctl->IMFRStartIndex() <= 0) {
        return;
    }
    const std::int32_t previous = ctl->IMFRStartIndex() - 1;
    LV_SHEET_IMG sheet;
    if (!ctl->sheetArray().read(static_cast<std::size_t>(previous), &sheet) ||
        sheet.a3Pending == 0) {
        m_bA3Pending = false;  // nothing to drop
        return;
    }
    // the half-sheet's record now counts as the first sheet of this run
    ctl->setIMFRStartIndex(previous);
    ctl->setScanFlag(0);
    ctl->releaseA3Image();
    m_ulKeptA3Half = 0;
    m_bA3Pending = false;
}

void LvDevCtlK6200::DeleteLastScannedA3SheetImageForK6200WhenStopScan()
{
    K6200_SCOPE();
    std::lock_guard lock(m_a3Mutex);
    lv::devctl::ScanControllerPort* ctl = m_pController;
    if (!m_bA3Pending.load() || ctl == nullptr) {
        return;
    }
    if (ctl->lastestScanCount() > 0) {
        // the kept half's sheet: a kept first half does not advance the page index
        ctl->removeSheetImageWithIndex(ctl->IMFRStartIndex() +
                                       static_cast<std::int32_t>(pageIndex()));
        ctl->removeLastestScan();
    }
    ctl->setScanFlag(0);
    ctl->releaseA3Image();
    m_ulKeptA3Half = 0;
    m_bA3Pending = false;
}

void LvDevCtlK6200::clearA3Pending()
{
    std::lock_guard lock(m_a3Mutex);
    m_bA3Pending = false;
    m_ulKeptA3Half = 0;  // the controller releases its half and state with it
}

void LvDevCtlK6200::dropA3HalfWhenStopScan()
{
    DeleteLastScannedA3SheetImageForK6200WhenStopScan();
}
