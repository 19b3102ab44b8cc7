// Edge images and edge points of the K6200 (scanner model 2): 5 x 5 averaged copy of the
// 100-dpi page, signed horizontal and vertical gradient images with stripe damping of the
// scanner's background, and the side searches on them. Output images own a new pixel buffer
// (delete[]).
#pragma once

#include "lvcrop/CropTypes.h"

#include <cstdint>

/// 150 to 100 dpi; -1 unless the page is 150 x 150 dpi, -2, 0. dst's depth is preset.
[[nodiscard]] std::int32_t K6200_GetMiniImg(const _P2IIMG* page, _P2IIMG* dst);
/// K6200_GetMiniImg of the page turned by 180 degrees, read from the page as it lies.
[[nodiscard]] std::int32_t K6200_GetMiniImgOfHalfTurn(const _P2IIMG* page, _P2IIMG* dst);
[[nodiscard]] std::int32_t K6200_GetAveImg(const _P2IIMG* mini, _P2IIMG* ave);
[[nodiscard]] std::int32_t K6200_GetEdgeHImg(const _P2IIMG* ave, _P2IIMG* gradH);
[[nodiscard]] std::int32_t K6200_GetEdgeVImg(const _P2IIMG* ave, _P2IIMG* gradV);
int K6200_RmvEdgeHImg(_P2IIMG* gradH, int limit);
int K6200_RmvEdgeVImg(_P2IIMG* gradV, int limit);
void K6200_GetEdgeVSub(const _P2IIMG* ave, const _P2IIMG* gradV, int x, int* top, int* bottom);
int K6200_GetEdgeV(const _P2IIMG* ave, const _P2IIMG* gradV, bool wide, EdgeList* v);
int K6200_RmvEdgeV(const _P2IIMG* ave, const _P2IIMG* gradV, bool wide, EdgeList* v,
                   const EdgeList* h);
/// 1 accept, 2 reject.
int K6200_IsPointEdge(const _P2IIMG* ave, const _P2IIMG* gradV, int x, std::vector<int>& stripes,
                      int k, int direction);
int K6200_GetEdgeH(const _P2IIMG* ave, const _P2IIMG* gradH, const _P2IIMG* gradV, bool wide,
                   EdgeList* h);
