// Result codes of the ESC-command models' buffers and imaging engine.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>

namespace lv::esc {

// Device codes of the buffers, the command layer and the device classes.
inline constexpr std::uint32_t kNoMemory = 9;
// Covers a failed parameter check in general; the codes from kPaperSize to kScanFace, with
// kDirection and kMixedPaper, name the one setting at fault.
inline constexpr std::uint32_t kBadArgument = 0xd0000001;
inline constexpr std::uint32_t kNotCreated = 0xd0010003;
inline constexpr std::uint32_t kBufferTimeout = 0xd0010005;
// One of the three failures BeginScanningThread can return, beside kNoMemory and kGeneralFailure.
inline constexpr std::uint32_t kThreadFailure = 0xd0010006;
inline constexpr std::uint32_t kCommandWriteFailed = 0xd0020001;
inline constexpr std::uint32_t kDataWriteFailed = 0xd0020003;
// Shared by answers and data, so the code alone does not tell which read failed; writes have a
// code for each.
inline constexpr std::uint32_t kReadFailed = 0xd0020004;
// The scanner answered and refused the command, whereas kUnknownAnswer stands for an answer byte
// that was not recognised.
inline constexpr std::uint32_t kNak = 0xd0020006;
inline constexpr std::uint32_t kUnknownAnswer = 0xd0020007;
inline constexpr std::uint32_t kShortData = 0xd0020008;
// CancelReadImageData ends the waits in the four page buffers with this code. An imaging thread
// that was cancelled still returns 0, so the code marks an interrupted wait and not a failed page.
inline constexpr std::uint32_t kCancelled = 0xd0020009;
// Shares its first text with kNoCustomWrite, so only the number tells a failed read from a failed
// write.
inline constexpr std::uint32_t kNoCustomRead = 0xd0030003;
inline constexpr std::uint32_t kNoCustomWrite = 0xd0030005;
inline constexpr std::uint32_t kWrongVendor = 0xd0040001;
inline constexpr std::uint32_t kWrongProduct = 0xd0040002;
inline constexpr std::uint32_t kPaperJam = 0xd0040004;
// Stands out of numeric order here, and is distinct from kPaperSize (0xd004001b), which has its
// own row and text.
inline constexpr std::uint32_t kPageSizeError = 0xd0040009;
inline constexpr std::uint32_t kCoverOpen = 0xd0040005;
inline constexpr std::uint32_t kNoPaper = 0xd0040006;
inline constexpr std::uint32_t kDoubleFeed = 0xd0040007;
inline constexpr std::uint32_t kHardwareFault = 0xd004000d;
inline constexpr std::uint32_t kAgcFailed = 0xd004000f;
inline constexpr std::uint32_t kScannerCondition46 = 0xd0040010;
inline constexpr std::uint32_t kScannerCondition = 0xd0040019;
inline constexpr std::uint32_t kScannerError = 0xd004001a;
// The values from here on have gaps, for example 0xd004001e is followed by 0xd0040020, so a code
// cannot be worked out by counting from its neighbour.
inline constexpr std::uint32_t kPaperSize = 0xd004001b;
inline constexpr std::uint32_t kXResolution = 0xd004001c;
inline constexpr std::uint32_t kYResolution = 0xd004001d;
inline constexpr std::uint32_t kColorMode = 0xd004001e;
inline constexpr std::uint32_t kGammaType = 0xd0040020;
inline constexpr std::uint32_t kBlankSkip = 0xd0040021;
inline constexpr std::uint32_t kInclination = 0xd0040022;
inline constexpr std::uint32_t kCompressType = 0xd0040023;
inline constexpr std::uint32_t kScanFace = 0xd0040025;
inline constexpr std::uint32_t kHandOverFailed = 0xd0040028;
inline constexpr std::uint32_t kDirection = 0xd004002a;
inline constexpr std::uint32_t kMixedPaper = 0xd0040034;
inline constexpr std::uint32_t kShutterClosed = 0xd0040041;
/// The K6200's page failures: no top edge, a backing it does not expect, a short sheet.
inline constexpr std::uint32_t kPageFailure = 0xd0040080;
// Lies outside the 0xd... range, as kNoMemory does, so a test of the top digit would miss both.
// Keep all 32 bits: cut to 16, 0x10009 becomes 9, which is kNoMemory.
inline constexpr std::uint32_t kFirmwareFailed = 0x10009;
inline constexpr std::uint32_t kGeneralFailure = 0xf0000001;

// Each row pairs a code with two texts, the second empty where there is none. A new constant above
// needs its own row here. Success, 0, has no row.
inline constexpr ErrorInfo kErrors[] = {
    {kNoMemory, "out of memory", "mem not enough"},
    {kBadArgument, "bad argument", "Checking parameters failed"},
    {kNotCreated, "device not created", "device not created"},
    {kBufferTimeout, "buffer wait timed out", ""},
    {kThreadFailure, "thread not started", ""},
    {kCommandWriteFailed, "command write failed", ""},
    {kDataWriteFailed, "data write failed", ""},
    {kReadFailed, "answer or data read failed", ""},
    {kNak, "command refused (NAK)", "Returned Code = NCK"},
    {kUnknownAnswer, "unrecognised answer byte", "unrecognized ESC Code "},
    {kShortData, "not enough data", "Not enough data to get"},
    {kCancelled, "cancelled", ""},
    {kNoCustomRead, "no custom property", ""},
    {kNoCustomWrite, "no custom property", ""},
    {kWrongVendor, "vendor not correct", "vendor not correct"},
    {kWrongProduct, "product not correct", "productID not correct"},
    {kPaperJam, "paper jam", ""},
    {kCoverOpen, "cover open", ""},
    {kNoPaper, "no paper", ""},
    {kDoubleFeed, "double feed", ""},
    {kPageSizeError, "page size not supported", "Page size error"},
    {kHardwareFault, "scanner hardware fault", ""},
    {kAgcFailed, "gain adjustment failed", ""},
    {kScannerCondition46, "scanner condition 46h", ""},
    {kScannerCondition, "scanner condition", ""},
    {kScannerError, "scanner error", ""},
    {kPaperSize, "paper size", "Paper size error"},
    {kXResolution, "horizontal resolution", "X directory DPI error"},
    {kYResolution, "vertical resolution", "Y Directory DPI error"},
    {kColorMode, "colour mode", "Color mode select error"},
    {kGammaType, "gamma conversion type", "GAMMA convert type error"},
    {kBlankSkip, "blank skip", "Blank skip error"},
    {kInclination, "inclination adjustment", "Inclination adjust error"},
    {kCompressType, "compression type", "Compress type error"},
    {kScanFace, "scan face", "Scan face error"},
    {kHandOverFailed, "page not taken by the scan job", "CompressImage Failed."},
    {kDirection, "direction adjustment", "Direction adjust error"},
    {kMixedPaper, "mixed paper size", "Mixed paper size error"},
    {kShutterClosed, "shutter closed", "CM_HWERR_TMP_SHUTERCLOSE"},
    {kPageFailure, "page not found or too short", ""},
    {kFirmwareFailed, "firmware download failed", "Downloading firmware failed"},
    {kGeneralFailure, "general failure", ""},
};
// Checked while compiling, so a code entered twice stops the build instead of leaving two texts
// for one number.
static_assert(codesAreUnique(kErrors));

// Results of FirmImage::ExecImageProc, CreateJpegStream and TransEndImage.
inline constexpr std::int32_t kImageBlockDone = 0;
// Results above zero are orderly ends and those below zero are failures, so a caller testing for
// "not 0" would take a normal page end for an error.
inline constexpr std::int32_t kImageCancelled = 2;
// TransEndImage returns this when it closes the page with the lines already produced; if it only
// shortens the block, it returns 0.
inline constexpr std::int32_t kImagePageEnded = 3;
inline constexpr std::int32_t kImageNoMemory = -2;
inline constexpr std::int32_t kImageMissingArgument = -3;
inline constexpr std::int32_t kImageFailed = -99;

// Kept apart from kErrors because these are signed results of the imaging engine, not device
// codes. Unlike that table it has a row for 0. EndSheet's -1002 is not among them.
inline constexpr ErrorInfo kImageResults[] = {
    {kImageBlockDone, "block appended", ""},
    {kImageCancelled, "cancelled", ""},
    {kImagePageEnded, "page ended", ""},
    {kImageNoMemory, "out of memory or a step failed", ""},
    {kImageMissingArgument, "geometry or corrections missing or unusable", ""},
    {kImageFailed, "buffer or JPEG operation failed", ""},
};
static_assert(codesAreUnique(kImageResults));

// Results of the remap kernels.
inline constexpr std::int32_t kRemapOk = 0;
// RemapImg reports this refusal as a null buffer, the same as when memory runs out, so its callers
// cannot tell the two apart.
inline constexpr std::int32_t kRemapBadArgument = -50;

}  // namespace lv::esc
