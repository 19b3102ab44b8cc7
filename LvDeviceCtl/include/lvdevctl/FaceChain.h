// One face of a page through the image chain every model shares, from the crop to the
// hand-over: gray copy, depth and blank judgements, card copy, blank drop, deskew, shadow
// band, orientation, colour, sharpening, binarisation, previews and the hand-over. A model
// gives what it reads of its device object and the hooks where it differs (FaceModel).
#pragma once

#include "lvdevctl/LvDevCtl.h"
#include "lvdevctl/ScanControllerPort.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace lv::devctl {

/// Console texts in which the models' face chains differ. A null trace text traces the
/// console text itself.
struct FaceTexts
{
    const char* firstGray;          // the gray copy for the colour judgement
    const char* firstGrayTrace;     // its trace text
    const char* cropFailed;         // a crop error; console line only for "no memory" when
    bool cropNoMemoryOnly;          //   cropNoMemoryOnly
    const char* deskewTrace;        // trace of a failed deskew turn
    const char* eraseShadow;        // the shadow band
    const char* rotateLibrary;      // turning a colour or gray page through the rotation library
    const char* rotatePlain;        // the same without it
    const char* rotateMonoLibrary;  // turning the gray copy of a black-and-white page
    const char* rotateMonoPlain;    //
    bool rotateFollowUp;            // a second line "QDRotate failed" after the turn's
    const char* matchColour;        // colour matching
    const char* gamma;              // the document table
    const char* carrierGamma;       // the carrier-sheet table after colour matching
    const char* colourUnsharp;      // the unsharp mask of a colour or gray page
    const char* monoUnsharp;        // the same of a black-and-white page
    const char* plainUnsharp;       // the 8-bit unsharp mask
    const char* unsharpTrace;       //
    const char* finalGray;          // the gray page of an 8-bit face
    const char* finalGrayTrace;     //
    const char* doubleSize;         // doubling before the diffusion
    const char* doubleSizeTrace;    //
    const char* grayToMono;         // binarisation by threshold (gamma type 1)
    const char* diffusionDoubling;  // the diffusion that doubles the page
    const char* diffusion;          // the diffusion of a doubled page
    const char* binariseTrace;      //
    const char* previewSkipped;     // a skipped mark's preview
    const char* previewPage;        // the face's own preview
    const char* handOver;           // the scan controller refused the page
};

/// What a model's crop of an automatic or long page gave.
struct FaceCrop
{
    std::int32_t code = 0;
    bool noMemory = false;      // the page cannot go on
    bool skewMeasured = false;  // the detection measured the document's skew
    double skew = 0.0;
};

/// What one face's chain reads of the device object and asks of it, taken once per face.
struct FaceModel
{
    LvDevCtl& device;
    LV_PROP_BLOCK props;  // as the page was scanned: its own page-size code
    ScanControllerPort* controller;
    const char* source;  // module of console lines
    const char* faceFn;  // trace name of the face's step
    const FaceTexts& texts;
    CMWorldRef colorWorld;
    const std::uint8_t* docGamma;   // "Docmode.gmm"
    const std::uint8_t* cardGamma;  // "Bizmode.gmm"
    bool fixedPageSize;
    std::uint8_t hardwareType;  // of the device class, when there is no controller
    /// The model's IsColorMode and IsWhitePage.
    std::function<std::uint8_t(LVIMG*, ImageDescription*, LVIMG*, ImageDescription*, bool,
                               LV_IMAGE_PARAMS*)>
        isColorMode;
    std::function<bool(LVIMG*, ImageDescription*, bool, LV_IMAGE_PARAMS*, bool*)> isWhitePage;
    /// Both faces of a sheet are scanned: a blank back decides the skipped marks of both.
    bool twoSided;
    /// Cuts the document out of an automatic or long page into *out (the page released on
    /// success); none: such pages go on as scanned.
    std::function<FaceCrop(LVIMG* page, ImageDescription* desc, bool front, LVIMG** out)> cropPaper;
    /// Receives sheet * 2 + face of a page the crop could not cut out (with cropPaper).
    std::atomic<std::int32_t>* cropErrorFace = nullptr;
    /// The card copy of an automatic or long page measures the document by the length the
    /// scanner reported (otherwise by the page's height).
    bool reportedLength = true;
    /// The shadow band of a black-and-white fixed-size front lies at its top (otherwise, as
    /// on the back, around the document's end).
    bool frontShadowAtTop = true;
    /// Strength of the unsharp mask below 600 dpi, and whether pages of every depth get it
    /// (otherwise colour, gray and black-and-white pages).
    std::int32_t unsharpStrength = 100;
    bool unsharpEveryDepth = false;

    // Carrier sheets: the page is a carrier-sheet half or a united pair; it is not cropped,
    // deskewed or shadow-erased, gets no card copy, has its own blank test and gamma tables.
    bool carrierSheet = false;
    const std::uint8_t* carrierGamma = nullptr;     // "CSNmlMode.gmm"
    const std::uint8_t* carrierDocGamma = nullptr;  // "CSDocMode.gmm"
    /// The face on which a united pair shows its preview and skip mark.
    bool unitedPairShownFront = true;
    /// The sheet record keeps the quarter turns of the orientation.
    bool recordRotation = false;
    /// The gray copy the model's cut made of the page (none: null or empty): the chain takes
    /// it for its first gray copy when the page is still the one it was made of, and drops it
    /// otherwise.
    EarlyGray* earlyGray = nullptr;
};

/// Whether the chain reads a gray copy of the face's page as it arrives (the colour
/// judgement, a black-and-white page, the blank test, deskew or orientation): where a model's
/// cut may make it in its own pass (EarlyGray).
bool FaceReadsGray(const LV_IMAGE_PARAMS& params, bool front);

/// The depth of a face (1, 8 or 32; 0 for an unknown colour mode) by the colour mode, judged
/// in automatic mode (carrierPair: a carrier sheet whose two faces make one page; margin and
/// level: the model's judgement tuning), stored per face; on a second pass the stored depth.
/// In automatic mode a page judged black and white whose print cannot be told from its grey
/// paper's grain (GreyPaperHidesPrint) is gray.
std::uint8_t JudgeFaceDepth(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                            ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                            bool carrierPair, std::int32_t margin, std::int32_t level);
/// Whether a face is blank, judged on the first pass over lines (0: the whole page) and
/// stored per face, with the keep-and-redo rule of two-sided sheets (ApplyBlankRule).
bool JudgeFaceBlank(LVIMG* gray, ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                    std::int32_t lines, bool* keep);

/// One console line of a failing page step and, when the trace mask asks, its level-3 trace
/// line (traceText: its own text, null: the console text, empty: none).
void LogFaceFailure(int line, const char* source, const char* function, std::int32_t code,
                    const char* text, const char* traceText = nullptr);

/// One face through the chain to the scan controller; always consumes image and desc.
/// 0 or the failing step's code.
std::uint32_t RunFace(const FaceModel& model, LVIMG* image, ImageDescription* desc, bool front,
                      LV_IMAGE_PARAMS* params);

}  // namespace lv::devctl
