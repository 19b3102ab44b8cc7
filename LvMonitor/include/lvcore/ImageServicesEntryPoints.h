// Entry points of the image library and of page image processing that the page image
// services call. Until those libraries provide them, ImageServicesStandIn.cpp links
// stand-ins that do nothing and answer kImageLibraryNotAvailable.
#pragma once

#include "lvcore/P2IImage.h"
#include "lvimg/ABitmap.h"
#include "lvimg/BlankJudge.h"  // P2iJugWhitePaper2, P2iJugWhitePaper3
#include "lvimg/ColorJudge.h"  // P2iGetBestDepth*, _P2IDOptG

#include <cstdint>

/// What every stand-in returns: the routine is not available in this build.
inline constexpr std::int32_t kImageLibraryNotAvailable = -1010;

int P2i_gray_scale(const _P2IIMG* in, const std::uint32_t param[4], _P2IIMG* out);
int P2i_gray2mono(const _P2IIMG* in, const std::int32_t param[2], _P2IIMG* out);
int P2i_gray2mono_free(int, int, _P2IIMG* image);
int pv_copystruct_P2I2abmp(const _P2IIMG* in, ABITMAP* out, int);
int abmp_skew(ABITMAP* bitmap, int xResolution, double* angle, int, int, int);
int color_skew_degree(const _P2IIMG* page, double* angle, int);
