// Erasing the thin dark shadow a fed sheet casts along an edge: at the top edge of the page,
// or at a given row (below which everything is whitened).
//
// The search runs on a black-and-white copy of a band of the page, turned so that the shadow
// is always found by scanning up from the band's bottom, column by column: a thin, nearly
// straight band of roughly constant thickness is a shadow; a thick bar or a slope is not.
// One page at a time on the caller's thread; nothing throws.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvimg/CABitmap.h"

#include <cstdint>

/// One column of the searched bitmap: rows of the run(s) taken as its shadow; all 0: none.
struct OneColShadow
{
    std::int32_t top = 0;  // highest row (smallest index)
    std::int32_t bottom = 0;
    std::int32_t thickness = 0;
};

/// One run of adjacent shadow columns.
struct Shadow
{
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t length = 0;
    std::uint8_t flag = 0;  // 1: judged a shadow, painted
};

/// Mode 0: shadow at the top edge; mode 2: shadow at the row `position` (clamped to the
/// page), after which every row from the band's last row to the bottom is whitened. Other
/// modes and position 0 change nothing. 0, or -4960 when memory runs out (the page is then
/// unchanged). Pages of depth 32, 8 (or 40) and 1.
[[nodiscard]] std::int32_t QDEraseShadow(LVIMG* page, const ImageDescription* desc,
                                         std::int32_t mode, std::int32_t position);
/// Searches and paints one band in place. Direction 0 turns it by 180 degrees first; 2 uses
/// it as it is. 0; -1001 a position outside 0..height, an unsupported depth or a failed
/// binarisation; -1002 a failed colour conversion or turn, or out of memory.
int eraseShadow(_P2IIMG* band, std::int32_t direction, std::int32_t position);
/// Black-and-white copy of a 32-bit image (gray = (150 G + 77 R + 29 B) >> 8, then the
/// image library's binarisation); release with P2i_gray2mono_free. 0 or -2.
int pv_ColorToMono(const _P2IIMG* colour, _P2IIMG* mono);
/// The bitmap becomes a view of the image's pixels, with its resolution.
void changeCABitmap(CABitmap* bitmap, const _P2IIMG* image);
/// The image record describes the bitmap's pixels.
void changeP2IIMG(_P2IIMG* image, const CABitmap* bitmap);
/// The column search, judgement and painting on the (turned) 1-bit bitmap. band is the 8- or
/// 32-bit band to paint, or null to paint the bitmap itself. 0 or -1002.
int privateDeleteShadow_forTATE(CABitmap* bitmap, std::int32_t position, _P2IIMG* band,
                                std::int32_t direction);
/// Sets the flag of each shadow that is thin, long, straight and near the position.
void judgeShadow(Shadow* shadows, const OneColShadow* columns, std::int32_t count,
                 std::int32_t xRes, std::int32_t width, std::int32_t windowBottom,
                 std::int32_t mode, std::int32_t belowDepth);
/// Whitens each flagged column of the bitmap from its top row to the last row.
void paintWhite_Tate(CABitmap* bitmap, const Shadow* shadows, std::int32_t count,
                     const OneColShadow* columns);
/// Sets bytes 1..3 (32-bit) or the byte (8-bit) of rows top..bottom of each flagged column.
void paintWhite_TateForColor(_P2IIMG* band, const Shadow* shadows, std::int32_t count,
                             const OneColShadow* columns);
void paintWhite_TateForGray(_P2IIMG* band, const Shadow* shadows, std::int32_t count,
                            const OneColShadow* columns);
/// The same with rows and columns exchanged (shadows along the left edge).
void paintWhite(CABitmap* bitmap, const Shadow* shadows, std::int32_t count,
                const OneColShadow* rows);
void paintWhiteForColor(_P2IIMG* band, const Shadow* shadows, std::int32_t count,
                        const OneColShadow* rows);
