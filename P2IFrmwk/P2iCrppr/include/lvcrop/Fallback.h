// Fallback document detection: the document taken as a rectangle whose sides run through the
// outermost edge points at the angle that brings all edge points closest to them.
#pragma once

#include "lvcrop/CropTypes.h"

#include <cstdint>

/// 0, -2, -3, -4, -9 or an error of a building block. On 0 pos holds the negated skew and
/// the sorted corners; on -9 the skew as found and the unsorted corners.
[[nodiscard]] std::int32_t _GetDocPos2(_P2IIMG* page, _P2IIMG* mini, _P2IGDPINFO* info,
                                       _P2IDOCPOS* pos, CropContext& ctx);
/// Best rectangle angle: coarse over -45 .. 43 degrees in 2-degree steps, fine over
/// *skew +- 2 degrees in 0.2-degree steps. 0 with lines (left, bottom, right, top) and *skew
/// in degrees; -4 when h or v is empty. image is not used.
[[nodiscard]] std::int32_t GetSkewAngle(const _P2IIMG* image, const EdgeList* h, const EdgeList* v,
                                        bool fine, _STRTLINE lines[4], double* skew);
/// Extreme points at an angle: smallest u, largest v, largest u, smallest v (u, v the turned
/// coordinates); the first in list order wins ties. 0.
std::int32_t GetEdgePnt(const EdgeList* points, tagPOINT extreme[4], tagPOINT turned[4],
                        double sinA, double cosA);
