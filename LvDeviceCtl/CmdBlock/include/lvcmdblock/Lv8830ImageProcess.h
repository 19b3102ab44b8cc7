// The 8830 family's page processing: the per-page option block, the two judgements of the
// per-face chain (colour depth, blank face with its redo rules), the page widths of the
// paper sizes, the property checks and the image-test entry. LvDevCtl8830's chain
// operations (Lv8830ImageProcess.cpp) are built from these.
#pragma once

#include "lvdevctl/LvDevCtl.h"
#include "lvdevctl/PageChainServices.h"

#include <cstdint>

/// Per-page option block, allocated with calloc by DoPrepareOptionImageProcessParams and
/// freed by the transfer thread after the page.
struct LV8830_OPTION_IMAGE_PARAMS
{
    std::uint8_t ucLengthKnown;  // 1: ulPageLength came from the scanner or the card length
    std::uint32_t ulPageWidth;   // pixels; 0 when the paper size has no fixed width
    std::uint32_t ulPageLength;  // pixels; 0 when unknown
    std::int8_t scOffsetFront;
    std::int8_t scOffsetBack;
    std::uint16_t uiPositionOffsetFront;
    std::uint16_t uiPositionOffsetBack;
    std::int32_t slDistorFactor[14];  // front A-G, then back A-G
};

namespace lv::devctl::chain8830 {

inline constexpr std::uint32_t kDistortionInitFailed = 0xd0040029;
inline constexpr std::uint32_t kHandOverFailed = 0xd0040028;
inline constexpr std::uint32_t kScanFaceError = 0xd0040025;
inline constexpr std::uint32_t kResXError = 0xd004001c;
inline constexpr std::uint32_t kResYError = 0xd004001d;
inline constexpr std::uint32_t kPaperSizeError = 0xd004001b;
inline constexpr std::uint32_t kColorModeError = 0xd004001e;
inline constexpr std::uint32_t kGammaTypeError = 0xd0040020;
inline constexpr std::uint32_t kBlankSkipError = 0xd0040021;
inline constexpr std::uint32_t kDirectionError = 0xd004002a;
inline constexpr std::uint32_t kInclinationError = 0xd0040022;
inline constexpr std::uint32_t kCompressTypeError = 0xd0040023;

/// Checks the stored properties before a scan: 0, or the code of the first failing check
/// (with its text in *text when given).
std::uint32_t CheckPropList(const LV_PROP_BLOCK& props, const char** text = nullptr);

/// Depth of a face (1, 8 or 32; 0 for an unknown colour mode); on a second pass the depth
/// stored for the face. carrierJudgement: the page is a carrier-sheet page of kind 0 in a
/// duplex scan. level: the model's colour judgement level.
std::uint8_t IsColorMode(LVIMG* image, ImageDescription* desc, LVIMG* gray,
                         ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                         bool carrierJudgement, std::int32_t level);

/// Whether the face is blank, judged once (first pass) over lines (0: the whole page); *keep
/// tells whether a blank face stays. Applies ApplyBlankRule.
bool IsWhitePage(LVIMG* gray, ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                 std::int32_t lines, bool* keep);

/// The columns [*left, *right) a fed sheet covers on a face of the whole scan path (depth 32
/// or 8): the columns clearly lighter than the backing seen at the path's two outer edges.
/// False when the face shows no darker backing at its edges (the sheet fills the path) or
/// no sheet at all.
bool SheetAcross(const LVIMG& face, std::int32_t* left, std::int32_t* right);

// Shared with the other models' chains.
using lv::devctl::ApplyBlankRule;
using lv::devctl::DoTPProcess;
using lv::devctl::ImageTestEntry;
using lv::devctl::PageWidthInches;
using lv::devctl::SetImageTestEntry;

}  // namespace lv::devctl::chain8830
