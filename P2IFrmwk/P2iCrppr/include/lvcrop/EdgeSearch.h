// Edge points of a document on the reduced page: a first search on scan lines every 2 or
// 4 mm against the background reference (with rejection of vertical streaks when the
// detection's bTatesujiJudge is set), and a refinement of each point on the strongest gradient peak
// of a 5 mm window.
#pragma once

#include "lvcrop/CropTypes.h"

#include <cstdint>

/// Left and right points on rows; 0, -2 out of memory, or a negative is_point_edge result.
[[nodiscard]] std::int32_t GetEdgeH1(const _P2IIMG* img, const std::uint8_t* ref, bool wide,
                                     EdgeList* out, const CropContext& ctx);
/// Top and bottom points on columns; 0 or -2.
[[nodiscard]] std::int32_t GetEdgeV1(const _P2IIMG* img, const std::uint8_t* ref, bool wide,
                                     EdgeList* out, const CropContext& ctx);
/// Moves the x of every point onto its strongest edge; 0 or -2. The flag is not read.
[[nodiscard]] std::int32_t GetEdgeH2(const _P2IIMG* img, EdgeList* points, bool ignored);
/// Moves the y of every point; with erase, bottom points without a strong edge are dropped.
/// Sets ctx.n1500um for the image.
[[nodiscard]] std::int32_t GetEdgeV2(const _P2IIMG* img, EdgeList* points, bool erase,
                                     CropContext& ctx);

// Building blocks, exposed for the detection and the tests.
std::int32_t GetEdgeHSub(const _P2IIMG* img, const std::uint8_t* m, const std::uint8_t* r,
                         int width, int channel, std::vector<int>& hits,
                         std::vector<int>& leftStripes, std::vector<int>& rightStripes, int k,
                         const CropContext& ctx);
/// 1 edge, 2 not an edge (a known or new streak), -2 out of memory.
std::int32_t is_point_edge(const _P2IIMG* img, const std::uint8_t* r, int x, int channel,
                           std::vector<int>& stripes, int k, int direction, const CropContext& ctx);
/// First and last transition down a column of means m against the reference value r.
void GetEdgeVSub(const _P2IIMG* img, const std::uint8_t* m, std::uint8_t r, std::vector<int>& hits,
                 const CropContext& ctx);
/// Strongest peak of a forward window; 1, out = -1 when there is none.
int GetEdgeFwd(const std::int32_t* grad, int n, bool colour, bool unused, int* out);
/// Strongest peak of a backward window; for bottom points (horizontal clear) 0 when no
/// brightening of more than 32 levels is there, else the maximum below the brightening or
/// ctx.n1500um before it.
int GetEdgeBck(const std::int32_t* grad, int n, bool colour, bool horizontal, int* out,
               const CropContext& ctx);
