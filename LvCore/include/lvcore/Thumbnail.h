// Thumbnails, monitor previews and the in-place 300-to-200-dpi reduction of scanned pages.
//
// Results: 0; -1001 zero resolution or missing pixels; -1002 no memory; -1003 unsupported
// depth. Result records own an unaligned buffer (bytes per line 4 x width or width) that the
// caller frees with P2iFreeThumbnailImg. Any thread; no state.
#pragma once

#include "lvcore/P2IImage.h"

#include <cstdint>

[[nodiscard]] std::int32_t P2iMakeThumbnail(const _P2IIMG* in, _P2IIMG* out);
/// *basis = 100 for a page shorter than 158 mm, else 50, stored before anything is made.
[[nodiscard]] std::int32_t P2iPreviewZoomImage(const _P2IIMG* in, _P2IIMG* out,
                                               std::uint32_t* basis);
std::int32_t P2iFreeThumbnailImg(_P2IIMG* image);
/// A 300-dpi page of depth 32 or 8 becomes 2/3 of its size at 200 dpi, in place; other
/// resolutions are left alone (0). -1003 for missing pixels or another depth.
[[nodiscard]] std::int32_t LvSvcAutoResoResize(_P2IIMG* page);

/// 2/3 resampling into out's width and height (the caller sizes them).
std::int32_t AutoResize_Color(const _P2IIMG* in, _P2IIMG* out);
std::int32_t AutoResize_Gray(const _P2IIMG* in, _P2IIMG* out);
/// Reduction by the integer factor n into out's width and height.
std::int32_t Resize_Color(const _P2IIMG* in, _P2IIMG* out, std::int32_t n);
std::int32_t Resize_Gray(const _P2IIMG* in, _P2IIMG* out, std::int32_t n);
/// 1-bit in, 8-bit out: every second pixel of every second row of each block, white 255.
std::int32_t Resize_Bw(const _P2IIMG* in, _P2IIMG* out, std::int32_t n);
