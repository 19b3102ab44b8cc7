// The page crop entry of the device classes and the cropping entries of the crop engine's
// plain-function interface. Engine thread only, one page at a time; PaperCrop itself may be
// called from several threads (a sheet's faces side by side), one crop running at a time.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvcrop/CropTypes.h"

#include <cstdint>

/// Own codes of PaperCrop besides the engine's.
inline constexpr std::int32_t kPaperCropNoMemory = 9;  // fatal for the page
inline constexpr std::int32_t kPaperCropBadArgument = -50;

/// USB product ids that choose the detection tuning.
inline constexpr std::int32_t kProductK230 = 0x1156;
inline constexpr std::int32_t kProductK230b = 0x117F;
inline constexpr std::int32_t kProductK6400 = 0x11ED;
inline constexpr std::int32_t kProductK6200 = 0x1200;

/// Finds, cuts and straightens the document of one page face. cropFlag 1 cuts the inner
/// rectangle of the turned corners, 0 the rectangle through the side midpoints without a turn.
/// 0: *outPage is a new page the caller owns, page has been released and (*desc)'s width and
/// height are the new page's. Otherwise page and *outPage are untouched and the caller still
/// owns page: -50 null page, desc, *desc or outPage; 9 out of memory; an engine code (-1,
/// -3, -4, -5, -8, -9).
[[nodiscard]] std::int32_t PaperCrop(LVIMG* page, ImageDescription** desc, std::uint8_t cropFlag,
                                     std::uint8_t frontFace, std::int32_t usbProductId,
                                     LVIMG** outPage);

/// What the detection of a page crop measured, for the caller of a crop that failed.
struct PaperCropReport
{
    /// The detection found the document and its sides passed the check against the print
    /// (its cut failed), or found it running off the page: skew holds its skew. A page the
    /// side check kept whole reports none: its found turn may be its print's.
    bool skewMeasured = false;
    double skew = 0.0;  // degrees, the turn the cut would have made
};

/// PaperCrop, and what its detection measured in *report (written on every path; may be
/// null).
[[nodiscard]] std::int32_t PaperCrop(LVIMG* page, ImageDescription** desc, std::uint8_t cropFlag,
                                     std::uint8_t frontFace, std::int32_t usbProductId,
                                     LVIMG** outPage, PaperCropReport* report);

/// -1 for a null page, crop or out; else the result of CropImg (logged when logging is on).
/// The fourth argument is not used.
[[nodiscard]] std::int32_t P2iCropping(_P2IIMG* page, _P2ICRPINFO* crop, _P2IIMG* out,
                                       _P2IIMG* reserved, LVIMG** outPage, LVIMG* sourcePage);
/// Frees the pixel buffer of a "NoDeskew" result (and clears the record's pointer); -1 for null.
std::int32_t P2iFreeCroppedImg(_P2IIMG* img);
