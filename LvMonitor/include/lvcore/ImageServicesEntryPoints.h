// Entry points of the image library and of page image processing that the page image
// services call. Until those libraries provide them, ImageServicesStandIn.cpp links
// stand-ins that do nothing and answer kImageLibraryNotAvailable.
#pragma once

#include "lvcore/P2IImage.h"
#include "lvimg/ABitmap.h"

#include <cstdint>

/// What every stand-in returns: the routine is not available in this build.
inline constexpr std::int32_t kImageLibraryNotAvailable = -1010;

/// Mono-or-gray option record; only the first word (gray option flag) is read.
struct _P2IDOptG
{
    std::uint32_t word[5] = {};
};

int P2i_gray_scale(const _P2IIMG* in, const std::uint32_t param[4], _P2IIMG* out);
int P2i_gray2mono(const _P2IIMG* in, const std::int32_t param[2], _P2IIMG* out);
int P2i_gray2mono_free(int, int, _P2IIMG* image);
int pv_copystruct_P2I2abmp(const _P2IIMG* in, ABITMAP* out, int);
int abmp_skew(ABITMAP* bitmap, int xResolution, double* angle, int, int, int);
int color_skew_degree(const _P2IIMG* page, double* angle, int);
int P2iJugWhitePaper3(const _P2IIMG* page, std::uint32_t* option, int, int, std::uint8_t record[20],
                      int* result);
int P2iJugWhitePaper2(const _P2IIMG* page, std::uint32_t* option, int, int,
                      std::uint8_t record[20]);
int P2iGetBestDepth(const _P2IIMG* colour, std::int32_t* level, int, int);
int P2iGetBestDepthEx(const _P2IIMG* colour, std::int32_t* level, const _P2IIMG* gray,
                      _P2IDOptG option);
int P2iGetBestDepthEx2(const _P2IIMG* colour, int mode, int level, std::uint32_t, std::uint32_t,
                       const _P2IIMG* gray, _P2IDOptG option);
