// What the ESC-command models' page chains share: the face chain's texts and crop, the option
// block, the judgements of depth and blankness and the two-sided page as a JPEG stream per
// face. The K230 (and the K6400 after it) and the K6200 each give the face chain what they
// read of their device object; the K6200 adds its carrier-sheet halves.
#pragma once

#include "lvdevctl/FaceChain.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvdevctl/ScanControllerPort.h"
#include "lvesc/K230PageChain.h"

#include <cstdint>

namespace lv::esc::chain {

/// The face chain's console texts of the K230 (and the K6400) and of the K6200.
extern const lv::devctl::FaceTexts kK230Texts;
extern const lv::devctl::FaceTexts kK6200Texts;

/// The document cut out of an automatic or long page by the crop tuning of productId.
lv::devctl::FaceCrop CropPaper(std::int32_t productId, LVIMG* page, ImageDescription* desc,
                               bool front, LVIMG** out);

/// A new K230_OPTION_PARAMS into *option (null when it cannot be allocated): the page-size
/// code the page was scanned with, the measured length when `measured`, the small card's own
/// length, and the width of the paper size.
void PrepareOptionBlock(const LV_SCAN_IMAGE* entry, bool measured, std::uint32_t pageSizeCode,
                        double customWidth, double xRes, double yRes, void** option);
/// The page-size code a page's option block carries, else `current`.
std::uint32_t PageSizeCodeOf(const LV_IMAGE_PARAMS* params, std::uint32_t current);

/// Width and length of the card cut-out: the option block's, the length 1.1 mm shorter for
/// automatic sizes and rounded down to 8 lines when it is known.
struct CardCut
{
    std::int64_t width = 0;
    std::int64_t length = 0;
};
CardCut CardCutOf(const K230_OPTION_PARAMS* block, std::uint16_t yRes, bool fixedPageSize);

/// Copies the rectangle [top, bottom) x [left, right) of *image into a new page (the
/// description receives its size); the old page is replaced on success. 0 or AutoSize's code.
std::int32_t CutOut(LVIMG** image, ImageDescription* desc, std::int64_t top, std::int64_t left,
                    std::int64_t bottom, std::int64_t right, bool notMono);

/// The depth of IsColorMode: by the colour mode, judged in automatic mode (carrierPair: the
/// page is a carrier sheet whose two faces make one page), stored per face; on a second
/// pass the stored depth.
std::uint8_t JudgeDepth(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                        ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                        bool carrierPair);
/// The blank test of IsWhitePage over the document's lines (the whole page for automatic
/// and long sizes), stored per face, with the keep-and-redo rule of two-sided sheets.
bool JudgeBlank(LVIMG* gray, ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                std::uint32_t pageSizeCode, bool* keep);

/// A two-sided page of the ESC models: one JPEG stream per face, each decoded on its own.
class StreamFaces final : public lv::devctl::TwoSidedFaces
{
public:
    /// startText: the console line of a failing DoStartImageProcessing; backText and
    /// backTrace: those of a failing back decode.
    StreamFaces(LvDevCtl& device, const char* source, const char* function, const char* startText,
                const char* backText, const char* backTrace)
        : m_device(device),
          m_source(source),
          m_function(function),
          m_startText(startText),
          m_backText(backText),
          m_backTrace(backTrace)
    {
    }

    std::uint32_t take(LV_IMAGE_PARAMS& params) override;
    std::uint32_t decodeFront(bool first, lv::devctl::ImagePtr* image,
                              lv::devctl::DescriptionPtr* desc) override;
    std::uint32_t decodeBack(lv::devctl::ImagePtr* image,
                             lv::devctl::DescriptionPtr* desc) override;
    std::uint32_t decodeAgain(bool front, lv::devctl::ImagePtr* image,
                              lv::devctl::DescriptionPtr* desc) override;
    void release(bool front) override { (front ? m_front : m_back).reset(); }

private:
    std::uint32_t decode(const lv::devctl::JpegBytesPtr& jpeg, std::uint32_t length,
                         lv::devctl::DescriptionPtr* desc, lv::devctl::ImagePtr* image,
                         const char* text, const char* traceText) const;

    LvDevCtl& m_device;
    const char* m_source;
    const char* m_function;
    const char* m_startText;
    const char* m_backText;
    const char* m_backTrace;
    LV_IMAGE_PARAMS* m_params = nullptr;
    lv::devctl::JpegBytesPtr m_front;
    lv::devctl::JpegBytesPtr m_back;
    std::uint32_t m_frontLength = 0;
    std::uint32_t m_backLength = 0;
};

}  // namespace lv::esc::chain
