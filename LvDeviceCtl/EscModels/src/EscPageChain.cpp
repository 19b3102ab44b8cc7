// What the ESC-command models' page chains share: their texts and crop for the face chain
// every model shares (lvdevctl/FaceChain.h), the option block, the judgements of depth and
// blankness, and the two-sided page as one JPEG stream per face. The models' own files supply
// what differs (K230PageChain.cpp, K6200PageChain.cpp).
//
// Contents
//   kK230Texts, kK6200Texts    the face chain's console texts of each model
//   CropPaper()                the document cut out of an automatic or long page
//   PrepareOptionBlock()       expected width and length of a page
//   CardCutOf(), CutOut()      the card cut-out's extent and the cut itself
//   JudgeDepth(), JudgeBlank() the judgements, stored per face for a second pass
//   StreamFaces                the faces of a two-sided page, a JPEG stream each
#include "EscPageChain.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/TraceLog.h"
#include "lvcrop/PaperCrop.h"
#include "lvdevctl/PageChainServices.h"
#include "lvesc/EscErrors.h"

#include <cstdlib>

namespace lv::esc::chain {

// Holds the page steps that the ESC models share around the common face chain.
// PrepareOptionBlock() stores page-size code, width and length in a heap block, which
// PageSizeCodeOf() and CardCutOf() read back later. StreamFaces moves both JPEG streams out of the
// page parameters with take(), which has to come first, then decodes a face on request and keeps
// its stream until decodeAgain() or release(). The entries below are positional, so their order
// must follow the members of FaceTexts.
const lv::devctl::FaceTexts kK230Texts = {
    "Getting gray scale copy failed",                  // firstGray
    "GetGrayScaleCopy failed",                         // firstGrayTrace
    "The PaperCrop() function returns an error",       // cropFailed
    false,                                             // cropNoMemoryOnly
    "QDRotate failed",                                 // deskewTrace
    "The QDEraseShadow() function returns an error",   // eraseShadow
    "RotateImageWithIPP failed",                       // rotateLibrary
    "QDRotate_f failed",                               // rotatePlain
    "RotateImageWithIPP failed",                       // rotateMonoLibrary
    "QDRotate_f failed",                               // rotateMonoPlain
    true,                                              // rotateFollowUp
    "MathImageCW failed",                              // matchColour
    "gammaConvert failed",                             // gamma
    "gammaConvert failed",                             // carrierGamma
    "Unsharp failed",                                  // colourUnsharp
    "The LvSvcDoUSM2() function returns an error",     // monoUnsharp
    "The Mac_DoUSM() function returns an error",       // plainUnsharp
    "Unsharp failed",                                  // unsharpTrace
    "GetGrayScaleCopy failed",                         // finalGray
    nullptr,                                           // finalGrayTrace
    "GetGray2TimeGWord failed",                        // doubleSize
    "GetGray2TimeGWorld failed",                       // doubleSizeTrace
    "The QDGray2Mono() function returns an error",     // grayToMono
    "The ErrorDifusion3() function returns an error",  // diffusionDoubling
    "The ErrorDifusion() function returns an error",   // diffusion
    "GetGrayScaleCopy failed",                         // binariseTrace
    "DoProcessPreviewImage",                           // previewSkipped
    "DoProcessPreviewImage",                           // previewPage
    "scanComplete failed",                             // handOver
};

// the K6200's own texts; the others as the K230's
const lv::devctl::FaceTexts kK6200Texts = [] {
    // Starts from a full copy, so a change to a K230 text also reaches the K6200 unless it is
    // replaced below. kK230Texts must stay defined above this table, because objects in one source
    // file are initialised in order of definition.
    lv::devctl::FaceTexts t = kK230Texts;
    t.firstGray = "GetGrayScaleCopy failed";
    t.cropFailed = "Memory not enought";
    t.cropNoMemoryOnly = true;
    t.eraseShadow = "QDEraseShadow failed";
    t.rotateLibrary = t.rotateMonoLibrary = "The RotateImageWithIPP()function returns an error";
    t.rotatePlain = t.rotateMonoPlain = "The QDRotate_f() function returns an error";
    t.rotateFollowUp = false;
    t.matchColour = "MatchImageCW failed";
    t.gamma = "GammaConvert failed";
    t.carrierGamma = "CammaVonvert failed";
    t.plainUnsharp = "The MAC_DoUSM() function returns an error";
    t.doubleSize = "GetGray2TimeGWorld failed";
    return t;
}();

lv::devctl::FaceCrop CropPaper(std::int32_t productId, LVIMG* page, ImageDescription* desc,
                               bool front, LVIMG** out)
{
    // The report's skew fields are copied whatever the code is, so a caller has to look at
    // crop.code as well.
    PaperCropReport report;
    lv::devctl::FaceCrop crop;
    crop.code = PaperCrop(page, &desc, 1, front ? 1 : 0, productId, out, &report);
    crop.noMemory = crop.code == kPaperCropNoMemory;
    crop.skewMeasured = report.skewMeasured;
    crop.skew = report.skew;
    return crop;
}

namespace {

using P = LV_PROP_BLOCK;
// At 300 lines per inch this gives 649.6, stored as 649 lines.
constexpr double kCardLengthInches = 2.1653543307086616;    // 55 mm
// At 300 lines per inch this gives 12.99, which the integer cast in CardCutOf() turns into 12
// lines.
constexpr double kCutShortenInches = 0.043307086614173235;  // 1.1 mm
// Stands in for a missing image when AutoSize() reports 0 but delivers none, so CutOut() cannot
// return success without a page.
constexpr std::int32_t kMallocFailed = -108;

using BytesPtr = lv::devctl::JpegBytesPtr;

// Keeps the bit pattern of a negative code: -50 becomes 0xFFFFFFCE, and the cast back to a signed
// value for the log restores it.
std::uint32_t u32(std::int32_t r) { return static_cast<std::uint32_t>(r); }

// The line number comes from the caller, so the log points at the failing step and not at this
// helper.
void fail(int line, const char* source, const char* function, std::int32_t code, const char* text,
          const char* traceText = nullptr)
{
    lv::devctl::LogFaceFailure(line, source, function, code, text, traceText);
}

}  // namespace

void PrepareOptionBlock(const LV_SCAN_IMAGE* entry, bool measured, std::uint32_t pageSizeCode,
                        double customWidth, double xRes, double yRes, void** option)
{
    // Zeroed memory leaves bLengthKnown at 0 for pages that are neither measured nor the small
    // card. The block comes from calloc(), so whoever receives it through *option must release it
    // with free().
    auto* block = static_cast<K230_OPTION_PARAMS*>(std::calloc(1, sizeof(K230_OPTION_PARAMS)));
    if (block != nullptr) {
        block->ulPageSizeCode = pageSizeCode;
        if (measured) {
            // The length counts as known even without an entry; it is then 0.
            block->bLengthKnown = 1;
            block->ulLength = entry != nullptr ? entry->info.ulPaperLength : 0;
        } else if (pageSizeCode == P::kPageCardAcross) {
            block->bLengthKnown = 1;
            block->ulLength = static_cast<std::uint32_t>(yRes * kCardLengthInches);
        }
        // Converting a double outside the target's range is undefined in C++, so both bounds are
        // tested before the cast. A width of 8.5 inches at 300 pixels per inch gives 2550.
        const double pixels = xRes * lv::devctl::PageWidthInches(pageSizeCode, customWidth);
        // truncated into 0 .. 2^32 - 1; a custom width that is no number gives none
        block->ulWidth = pixels >= 4294967295.0 ? 4294967295u
                         : pixels > 0.0         ? static_cast<std::uint32_t>(pixels)
                                                : 0;
    }
    // A failed allocation still writes null to *option, so the caller does not keep a stale
    // pointer. Without a place to store it, the block is freed at once.
    if (option != nullptr) {
        *option = block;
    } else {
        std::free(block);
    }
}

// A code of 0 in the block counts as not set, and a missing params or option block is treated the
// same way; each case falls back to `current`.
std::uint32_t PageSizeCodeOf(const LV_IMAGE_PARAMS* params, std::uint32_t current)
{
    const auto* block =
        params != nullptr ? static_cast<const K230_OPTION_PARAMS*>(params->pOption) : nullptr;
    return block != nullptr && block->ulPageSizeCode != 0 ? block->ulPageSizeCode : current;
}

// Example for the small card at 300 lines per inch with an automatic size: 649 lines less 12 are
// 637, and rounding down to a multiple of 8 gives 632. Without a block both extents stay 0.
CardCut CardCutOf(const K230_OPTION_PARAMS* block, std::uint16_t yRes, bool fixedPageSize)
{
    CardCut cut;
    if (block == nullptr) {
        return cut;
    }
    cut.width = block->ulWidth;
    cut.length = block->ulLength;
    if (!fixedPageSize) {
        // The product is truncated before it is subtracted, and the subtraction is signed, so a
        // length shorter than the cut goes below zero instead of wrapping to a huge value.
        cut.length -= static_cast<std::int64_t>(yRes * kCutShortenInches);
    }
    if (block->bLengthKnown == 1) {
        // Clearing the low three bits must follow the shortening; done earlier, the result would
        // no longer be a multiple of 8.
        cut.length &= ~std::int64_t{7};
    }
    return cut;
}

// The coordinates are narrowed to 16 bits, so callers must keep them within -32768 to 32767. On
// failure *image still holds the old page and stays owned by the caller.
std::int32_t CutOut(LVIMG** image, ImageDescription* desc, std::int64_t top, std::int64_t left,
                    std::int64_t bottom, std::int64_t right, bool notMono)
{
    Point topLeft;
    topLeft.v = static_cast<std::int16_t>(top);
    topLeft.h = static_cast<std::int16_t>(left);
    Point bottomRight;
    bottomRight.v = static_cast<std::int16_t>(bottom);
    bottomRight.h = static_cast<std::int16_t>(right);
    LVIMG* out = nullptr;
    const std::int32_t r = AutoSize(*image, desc, topLeft, bottomRight, notMono ? 1 : 0, &out);
    if (r != 0 || out == nullptr) {
        // An image delivered together with an error code is dropped here, since the caller never
        // sees it.
        DisposeLVIMG(out);
        return r != 0 ? r : kMallocFailed;
    }
    // The old page is released only now that its replacement exists, because AutoSize() reads from
    // it.
    DisposeLVIMG(*image);
    *image = out;
    return 0;
}

std::uint8_t JudgeDepth(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                        ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                        bool carrierPair)
{
    return lv::devctl::JudgeFaceDepth(page, desc, gray, grayDesc, front, params, carrierPair, 16,
                                      1);
}

// params must not be null for fixed page sizes, since their line count is read from it; a count of
// 0 stands for the whole page.
bool JudgeBlank(LVIMG* gray, ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                std::uint32_t pageSizeCode, bool* keep)
{
    // automatic and long pages are judged whole; others over the document's own lines
    const std::int32_t lines = pageSizeCode == P::kPageAutomatic || pageSizeCode == P::kPageLong
                                   ? 0
                                   : static_cast<std::int32_t>(params->ulPaperLength);
    return lv::devctl::JudgeFaceBlank(gray, grayDesc, front, params, lines, keep);
}

std::uint32_t StreamFaces::take(LV_IMAGE_PARAMS& params)
{
    // Only the pointer is kept, and decode() reads the resolution through it, so params must
    // outlive the decoding.
    m_params = &params;
    m_front.reset(reinterpret_cast<std::uint8_t*>(params.pFrontData));
    m_back.reset(reinterpret_cast<std::uint8_t*>(params.pBackData));
    m_frontLength = params.ulFrontLength;
    m_backLength = params.ulBackLength;
    // Ownership has moved to m_front and m_back; clearing the fields keeps a later cleanup of
    // params from freeing the same streams again.
    params.pFrontData = params.pBackData = nullptr;
    params.ulFrontLength = params.ulBackLength = 0;
    return 0;
}

std::uint32_t StreamFaces::decodeFront(bool first, lv::devctl::ImagePtr* image,
                                       lv::devctl::DescriptionPtr* desc)
{
    std::uint32_t r = decode(m_front, m_frontLength, desc, image, "ReadJPEG failed", nullptr);
    // Image processing starts only after a successful decode and only when `first` is set, because
    // it needs the filled description. If the start fails, its code is returned although image and
    // description are already with the caller.
    if (r == 0 && first && (r = m_device.DoStartImageProcessing(desc->get(), m_params)) != 0) {
        fail(__LINE__, m_source, m_function, static_cast<std::int32_t>(r), m_startText, "");
    }
    return r;
}

std::uint32_t StreamFaces::decodeBack(lv::devctl::ImagePtr* image, lv::devctl::DescriptionPtr* desc)
{
    // The stream is left in place, as in decodeFront(), so that decodeAgain() can read it for a
    // second pass.
    return decode(m_back, m_backLength, desc, image, m_backText, m_backTrace);
}

std::uint32_t StreamFaces::decodeAgain(bool front, lv::devctl::ImagePtr* image,
                                       lv::devctl::DescriptionPtr* desc)
{
    BytesPtr& jpeg = front ? m_front : m_back;
    const std::uint32_t r =
        decode(jpeg, front ? m_frontLength : m_backLength, desc, image,
               front ? "QTJPEG_ReadJPEG (face) failed" : "QTJPEG_ReadJPEG (back) failed", nullptr);
    // The stream is dropped whether or not decoding succeeded, so this works once per face;
    // another decode of that face would find no stream and fail with -50.
    jpeg.reset();
    return r;
}

std::uint32_t StreamFaces::decode(const BytesPtr& jpeg, std::uint32_t length,
                                  lv::devctl::DescriptionPtr* desc, lv::devctl::ImagePtr* image,
                                  const char* text, const char* traceText) const
{
    ImageDescription* d = nullptr;
    LVIMG* i = nullptr;
    // A face without a stream does not reach the decoder; it fails with -50 and is logged like a
    // decoder error.
    const std::int32_t r =
        jpeg ? QTJPEG_ReadJPEG(jpeg.get(), length, &d, &i) : static_cast<std::int32_t>(-50);
    // Both results go to their owners before the check, so a half-delivered pair is still released
    // when decoding fails.
    desc->reset(d);
    image->reset(i);
    if (r != 0 || d == nullptr || i == nullptr) {
        // A code of 0 with a missing image or description becomes kGeneralFailure, so callers can
        // rely on 0 meaning that both exist.
        const std::uint32_t code = r != 0 ? u32(r) : kGeneralFailure;
        fail(__LINE__, m_source, m_function, static_cast<std::int32_t>(code), text, traceText);
        return code;
    }
    // The resolution is taken from the page parameters and replaces whatever the decoder put into
    // the description.
    d->hRes = m_params->usResX;
    d->vRes = m_params->usResY;
    return 0;
}

}  // namespace lv::esc::chain
