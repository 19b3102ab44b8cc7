// Cropping and deskew: cuts the detected document out of the page, turning the page straight
// first when a skew is given. Works on page images (LVIMG) with their P2i views.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvcrop/CropTypes.h"

#include <cstdint>

/// Crop modes of _P2ICRPINFO.
inline constexpr std::int32_t kCropModeNormal = 0;
inline constexpr std::int32_t kCropModeNoDeskew = 2;
inline constexpr std::int32_t kCropModeOverWrite = 3;

/// Cuts the document of request out of page (a view of sourcePage).
/// 0: out describes the result; *outPage is a new page the caller owns (for "NoDeskew", a
/// skew other than 0.0 with mode 2, out.data is a buffer freed by P2iFreeCroppedImg instead
/// and *outPage is untouched), and sourcePage, when not null, has been released.
/// -4 result under 20 mm or a turned rectangle outside the turned page; -2 out of memory;
/// -5 the rotation failed. On every failure sourcePage and *outPage are untouched.
/// The request's corners come back converted to rows and sorted in every case.
[[nodiscard]] std::int32_t CropImg(_P2IIMG* page, _P2ICRPINFO* request, _P2IIMG* out,
                                   LVIMG** outPage, LVIMG* sourcePage);
