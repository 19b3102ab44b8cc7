// Error diffusion of an 8-bit gray page into a new 1-bit page (set bit black), tuned for
// documents: edges drawn sharply, very dark and light areas decided directly, mid-tones
// dithered on 2 x 2 cells with the Floyd-Steinberg weights.
//
// Any thread, one page at a time; nothing throws. The output belongs to the caller
// (DisposeLVIMG).
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

/// Same-size page. Level -5..5 (others act as 0); higher is darker. *out is null on every
/// failure. 0; -50 for a null argument, an input whose depth field is not 8, a new page
/// without pixels or a page larger than a page rectangle can hold (65,535 pixels a side);
/// CreateNewLVIMGPtr's code when it fails; -4960 when the error rows cannot be had. On
/// success desc's data size and depth (1) follow the output. The fifth argument is not read.
[[nodiscard]] std::int16_t ErrorDifusion(const LVIMG* in, ImageDescription* desc, LVIMG** out,
                                         std::int32_t level, std::int32_t*);
/// Twice the width, height and resolution, each output pixel from interpolated gray values;
/// desc also gets the doubled size and resolutions.
[[nodiscard]] std::int16_t ErrorDifusion3(const LVIMG* in, ImageDescription* desc, LVIMG** out,
                                          std::int32_t level, std::int32_t*);
/// Twice the size, each decided input pixel written as a 2 x 2 block.
[[nodiscard]] std::int16_t ErrorDifusion2(const LVIMG* in, ImageDescription* desc, LVIMG** out,
                                          std::int32_t level, std::int32_t*);

/// The diffusions proper: a white level, b mark level, m cell threshold, d black level,
/// e edge contrast. 1, or 0 when the error rows cannot be had. out must be zero-filled.
int img_errdifu(const _P2IIMG* in, _P2IIMG* out, int a, int b, int m, int d, int e);
int img_errdifu2(const _P2IIMG* in, _P2IIMG* out, int a, int b, int m, int d, int e);
int img_errdifu3(const _P2IIMG* in, _P2IIMG* out, int a, int b, int m, int d, int e);

/// Frees image->data (std::free) and clears it; 1.
int ErrorDifusion_free(void*, void*, _P2IIMG* image, void*);
