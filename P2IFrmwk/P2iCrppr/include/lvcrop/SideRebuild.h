// Completion and correction of the four sides found by the main detection: a missing left or
// right side, a missing or misplaced top side from the sheet sensor's position, side lines
// that stop short of the bottom edge, and the outline check against the second edge set.
//
// Lines are in the upward frame; after sorting their order is left, bottom, right, top.
// Every routine returns 0 or the code that ends the detection (-2, -4 or a building block's).
#pragma once

#include "lvcrop/CropTypes.h"

#include <cstdint>

/// Centre of the edge points: mean x of v, minus the mean row of h. 0, or -4 when either
/// list is empty.
[[nodiscard]] std::int32_t GetDocCenter(const EdgeList* h, const EdgeList* v, tagPOINT* centre);

/// On the reduced copy, with *n <= 3 lines: adds the side opposite the first steep line,
/// parallel to it ("No Line", -4, when a steep, top or bottom line is missing).
[[nodiscard]] std::int32_t AddSideLineMini(const _P2IIMG* mini, const _P2IGDPINFO* info,
                                           const EdgeList* h, const EdgeList* v, _STRTLINE lines[4],
                                           std::int32_t* n, const CropContext& ctx);
/// In page pixels, with *n <= 3 lines and exactly one steep line: adds the farther side,
/// perpendicular to the bottom line. Nothing is added without a bottom line.
[[nodiscard]] std::int32_t AddSideLinePage(const _P2IIMG* page, const _P2IGDPINFO* info,
                                           const EdgeList* h, const EdgeList* v, _STRTLINE lines[4],
                                           std::int32_t* n, const CropContext& ctx);
/// With three lines: the top line parallel to the bottom line through the sensor point, then
/// the four lines sorted.
[[nodiscard]] std::int32_t AddTopLine(const _P2IIMG* page, const _P2IGDPINFO* info,
                                      const EdgeList* h, const EdgeList* v, _STRTLINE lines[4],
                                      const CropContext& ctx);
/// With four lines: sorts them and moves the top line onto the sensor row when the fitted one
/// is not believable there.
[[nodiscard]] std::int32_t ModifyTopLine(const _P2IIMG* page, const _P2IGDPINFO* info,
                                         const EdgeList* h, const EdgeList* v, _STRTLINE lines[4],
                                         const CropContext& ctx);
/// Replaces a side line that stops more than 1 mm short of where the bottom edge ends by the
/// perpendicular at that end; corners recomputed after a change. lines must be sorted.
[[nodiscard]] std::int32_t CheckVertSLs(const _P2IIMG* page, const EdgeList* v, _STRTLINE lines[4],
                                        tagPOINT corners[4], const CropContext& ctx);
/// Outline check against the second edge set: a side with many points well beyond it moves
/// out onto them (ctx.GdpInfo gets 0x08000000). Errors of the line repair are returned.
[[nodiscard]] std::int32_t ModOutLine4(const _P2IIMG* page, EdgeList* h2, EdgeList* v2,
                                       _STRTLINE lines[4], CropContext& ctx);
