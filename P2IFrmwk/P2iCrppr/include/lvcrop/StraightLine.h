// Straight-line finder of the crop engine: a Hough transform of the edge points in tenths of
// a degree, clustering of the strongest peaks into line groups and the choice of a reference
// line, one parallel and two perpendicular lines, with the skew they show.
#pragma once

#include "lvcrop/CropTypes.h"

#include <cstdint>

/// Size of the peak list.
inline constexpr int kPeakCount = 384;

/// Number of lines written (0 .. 4), or -2 when the accumulator cannot be allocated. The
/// points lie in an image of maxDim pixels a side; scale multiplies the line distances;
/// fine selects the fine fit. skew is written whenever lines come back. Needs gpSinCos.
/// Peaks closer than ctx.nRhDiff are merged; a fine fit whose top line is well supported
/// sets ctx.bTopSLOK.
[[nodiscard]] std::int32_t GetStraightLine(std::int32_t maxDim, const EdgeList* h,
                                           const EdgeList* v, double scale, bool fine,
                                           _STRTLINE lines[4], double* skew, CropContext& ctx);
/// Moves entries index .. last - 1 one place up (the one at last is lost) and stores the new
/// triple at index.
void UpdateRhTh(int rhos[], int thetas[], int votes[], int index, int last, int rho, int theta,
                int vote);
