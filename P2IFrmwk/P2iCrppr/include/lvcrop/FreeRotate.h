// Free rotation of a page image by any angle, optionally keeping its size by turning it on an
// enlarged canvas whose margins are painted in the page's own background colour.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvimg/ABitmap.h"

#include <cstdint>

/// Turns *page (described by *pageDesc, depth 1, 8, 32 or 40) by angle degrees counter-
/// clockwise about its centre into a new page *turned (white where nothing of the page lands;
/// a 1-bit page comes back as 8-bit gray). With keepSize, *page is first replaced by a canvas
/// large enough for the turn (its description follows), and *turned is cut back to the width
/// and height of *turnedDesc. 0; -50 for a null argument; -4960 for another depth or when
/// memory runs out. On failure *turned is untouched and everything made is released.
[[nodiscard]] std::int32_t Rotate(LVIMG** page, ImageDescription** pageDesc, LVIMG** turned,
                                  ImageDescription** turnedDesc, double angle, bool keepSize);

/// Fills dst (32-bit x, R, G, B) with a vertical blend from the background colour of src's
/// first row to that of its last row. 0.
std::int32_t space_paint_main(const ABITMAP* src, ABITMAP* dst);
/// Background level of a histogram of n samples: the mean of the samples above the darkest
/// quarter, about half of them; 0 when there are none.
std::int32_t space_paint_cal(const std::int32_t histogram[256], std::int32_t n);
