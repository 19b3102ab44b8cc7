// The page image chain the ESC-command models share: the option block, the judgements of
// depth and blankness, the two-sided page as a JPEG stream per face, and one face from the
// crop to the hand-over. The K230 (and the K6400 after it) and the K6200 each give it what
// they read of their device object; the K6200 adds its carrier-sheet halves.
#pragma once

#include "lvdevctl/LvDevCtl.h"
#include "lvdevctl/ScanControllerPort.h"
#include "lvesc/K230PageChain.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace lv::esc::chain {

/// Console texts in which the models' face chains differ.
struct FaceTexts
{
    const char* firstGray;       // the gray copy for the colour judgement
    const char* firstGrayTrace;  // its trace text
    const char* cropFailed;      // a crop error; console line only for 9 when noMemoryOnly
    bool cropNoMemoryOnly;       //
    const char* eraseShadow;     // the shadow band
    const char* rotateLibrary;   // the turn through the rotation library
    const char* rotatePlain;     // the turn without it
    bool rotateFollowUp;         // a second line "QDRotate failed" after the turn's
    const char* matchColour;     // colour matching
    const char* gamma;           // the document table
    const char* carrierGamma;    // the carrier-sheet table after colour matching
    const char* plainUnsharp;    // the 8-bit unsharp mask
    const char* doubleSize;      // doubling before the diffusion
};

extern const FaceTexts kK230Texts;
extern const FaceTexts kK6200Texts;

/// What one face's chain reads of the device object and asks of it, taken once per face.
struct FaceModel
{
    LvDevCtl& device;
    LV_PROP_BLOCK props;  // as the page was scanned: its own page-size code
    lv::devctl::ScanControllerPort* controller;
    const char* source;  // module of console lines
    const char* faceFn;  // trace name of the face's step
    const FaceTexts& texts;
    CMWorldRef colorWorld;
    const std::uint8_t* docGamma;   // "Docmode.gmm"
    const std::uint8_t* cardGamma;  // "Bizmode.gmm"
    bool fixedPageSize;
    std::int32_t productId;
    std::uint8_t hardwareType;  // of the device class, when there is no controller
    std::atomic<std::int32_t>* cropErrorFace;
    /// The model's IsColorMode and IsWhitePage.
    std::function<std::uint8_t(LVIMG*, ImageDescription*, LVIMG*, ImageDescription*, bool,
                               LV_IMAGE_PARAMS*)>
        isColorMode;
    std::function<bool(LVIMG*, ImageDescription*, bool, LV_IMAGE_PARAMS*, bool*)> isWhitePage;

    // Carrier sheets of the K6200: the page is a carrier-sheet half or a united pair; it is
    // not cropped, deskewed or shadow-erased, has its own blank test and gamma tables.
    bool carrierSheet = false;
    const std::uint8_t* carrierGamma = nullptr;     // "CSNmlMode.gmm"
    const std::uint8_t* carrierDocGamma = nullptr;  // "CSDocMode.gmm"
    /// The sheet record keeps the quarter turns of the orientation.
    bool recordRotation = false;
};

/// One face through the chain to the scan controller; always consumes image and desc.
/// 0 or the failing step's code.
std::uint32_t RunFace(const FaceModel& model, LVIMG* image, ImageDescription* desc, bool front,
                      LV_IMAGE_PARAMS* params);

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
