// Document position detection: the four sides and the skew of a scanned document on a page
// that shows it on the scanner's background, and the engine entries around it.
//
// Results are the engine's codes (CropTypes.h). Engine thread only, one page at a time.
#pragma once

#include "lvcrop/CropTypes.h"

#include <cstdint>

/// Finds the document: -1 for a null page, info or pos (or a page without pixels or of a
/// depth other than 8, 32 or 40); else the result of GetDocPos, or -2 when the sine/cosine
/// table cannot be built. Clears g_GdpInfo first and leaves the detection's flags there.
/// reserved is only logged.
[[nodiscard]] std::int32_t P2iGetDocPos(_P2IIMG* page, _P2IGDPINFO* info, _P2IIMG* reserved,
                                        _P2IDOCPOS* pos);
/// Stores the flags of the last detection (g_GdpInfo); 0.
std::int32_t P2iGetInfo(std::uint32_t* flags);
/// Frees the sine/cosine table; the next detection builds it again.
void DisposeModule();
/// -1 when any argument is null, else 0; does nothing else.
std::int32_t P2iGetCroppedImg(void* a, void* b, void* c);
/// 0; does nothing.
std::int32_t P2iGetProcTime();
std::int32_t P2iGetDocPosTest();

/// Detection with the model's switches, the turn of the page for the models that need it and
/// the fallback when allowed. -8 for a page of 20 mm or less; may change info's sensor X.
/// The page is turned and turned back in place. ctx starts empty: the detection sets its
/// switches and working values and leaves its flags in ctx->GdpInfo.
[[nodiscard]] std::int32_t GetDocPos(_P2IIMG* page, _P2IGDPINFO* info, _P2IDOCPOS* pos,
                                     CropContext* ctx);
/// The main detection on page and its reduced copy mini. 0, -2, -3, -4, -9 or an error of a
/// building block; pos is written on 0 and -9 only.
[[nodiscard]] std::int32_t _GetDocPos(_P2IIMG* page, _P2IIMG* mini, _P2IGDPINFO* info,
                                      _P2IDOCPOS* pos, CropContext& ctx);

/// Sets the five detection switches of ctx for a scanner model (0, 1, anything else as 2).
void SetDetectionSwitches(std::int32_t scannerModel, CropContext* ctx);
