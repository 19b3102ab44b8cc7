// Repair of a fitted outline against its edge points: side points not backed by top or
// bottom points are dropped, a side line placed too far in moves outward, and a line settles
// on the distance at which most points near it lie. Lines only ever move parallel.
#pragma once

#include "lvcrop/CropTypes.h"

#include <cstdint>

/// 0 when both sides kept enough points, -4 otherwise; erases points from h and leaves v
/// sorted by x, largest first.
[[nodiscard]] std::int32_t RmvBadEdge2(const _P2IIMG* img, EdgeList* h, EdgeList* v);
/// 1 when the line of the given side was moved onto its outermost point, 0 when not.
int ModOutLine1(const _P2IIMG* img, EdgeList* h, EdgeList* v, _STRTLINE* line, std::int32_t side);
/// 0 (line possibly moved), or -2 out of memory.
[[nodiscard]] std::int32_t ModSkewLine1(const _P2IIMG* img, EdgeList* points, _STRTLINE* line);
