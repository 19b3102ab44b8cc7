// The rotation library's operations on page images: deskew on a canvas of the page's size (or
// into the page itself) or on one grown to hold a crop rectangle (or only the rectangle's part
// of that canvas), quarter and half turns, and the centred turn of a bitmap onto a canvas of
// another size.
// libIPPWrap.so exports them under these names.
//
// Results are 16-bit codes returned sign-extended: 0; -50 bad argument; -2 the depth cannot
// be turned or the turn failed; -3 not a quarter or half turn; -4 not drawn in place; -108 out of
// memory (from the page allocation); -1001 any failure of UniteImageIplRotateImage.
//
// `out` must point to a null page pointer. On success *out is a new page the caller frees
// with DisposeLVIMG; on every failure whatever *out held is disposed of and *out is null
// (UniteImageIplRotateImage leaves *out untouched on failure). Depths: 8 and 40 one byte a
// pixel, 24 three, 32 four (x, R, G, B); 1-bit pages are not turned.
//
// Reentrant: no shared state; any thread.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvimg/ABitmap.h"
#include "lvipp/RotateKernel.h"

#include <cstdint>

namespace lv::ipp {

inline constexpr std::int32_t kParamErr = -50;
inline constexpr std::int32_t kRotateFailed = -2;
inline constexpr std::int32_t kNotQuarterTurn = -3;
inline constexpr std::int32_t kUniteFailed = -1001;
inline constexpr std::int32_t kNotInPlace = -4;  // DeskewImageInPlaceWithIPP: use a canvas

/// Turns the page by angle degrees (positive: counter-clockwise on the screen) about its
/// centre onto a canvas of the same size. fillWhite whitens the canvas first (a 1-bit page
/// then gives -50); without it the uncovered canvas is black (zero bytes).
[[nodiscard]] std::int32_t DeskewImageWithIPP(LVIMG* page, ImageDescription* description,
                                              LVIMG** out, double angle, std::int32_t interpolation,
                                              bool fillWhite);

/// DeskewImageWithIPP's turn drawn into the page itself, for a white-filled deskew of a few
/// degrees: the page then holds the very bytes DeskewImageWithIPP's canvas would, with no
/// second page made. -4 (the page untouched) when the turn cannot be drawn in place (a page
/// laid out otherwise than a new canvas of its size, no white fill, a steep turn, or no
/// memory for its few lines); the caller then turns it onto a canvas. -50 bad argument, -2
/// the turn failed. drawn(row, y, context), when given, gets each turned row once its bytes
/// are final (see rotateCenterInPlace), so that a copy of the turned page can be made while
/// its rows are at hand.
[[nodiscard]] std::int32_t DeskewImageInPlaceWithIPP(LVIMG* page, ImageDescription* description,
                                                     double angle, std::int32_t interpolation,
                                                     bool fillWhite, DrawnRow drawn = nullptr,
                                                     void* context = nullptr);

/// As DeskewImageWithIPP on a canvas grown to hold *cropRect: a negative top or left grows
/// the canvas by that many rows or columns and moves the page down or right by as many;
/// the canvas then reaches at least cropRect's bottom and right. *cropRect is rewritten into
/// the canvas's frame (top and left at least 0). A null cropRect gives -50.
[[nodiscard]] std::int32_t DeskewImageWithIPPEx(LVIMG* page, ImageDescription* description,
                                                LVIMG** out, double angle,
                                                std::int32_t interpolation, bool fillWhite,
                                                Rect* cropRect);

/// DeskewImageWithIPPEx's turn without its canvas: draws into `kept` only the part of the
/// grown canvas that *cropRect, rewritten as DeskewImageWithIPPEx rewrites it, covers, the
/// very bytes that canvas holds there, and rewrites *cropRect. `kept` is the caller's page,
/// exactly as wide and high as that rectangle and with the description's bytes per pixel; it
/// stays the caller's on every result. The codes are DeskewImageWithIPPEx's (a `kept` of
/// another size or depth gives -50); on failure *cropRect is untouched.
[[nodiscard]] std::int32_t DeskewKeptPartWithIPP(LVIMG* page, ImageDescription* description,
                                                 LVIMG* kept, double angle,
                                                 std::int32_t interpolation, bool fillWhite,
                                                 Rect* cropRect);

/// Quarter turns (angle truncated: 90 and -270 clockwise, 270 and -90 counter-clockwise)
/// and half turns (180, -180), pixel for pixel; any other angle gives -3.
[[nodiscard]] std::int32_t RotateImageWithIPP(LVIMG* page, ImageDescription* description,
                                              LVIMG** out, double angle,
                                              std::int32_t interpolation);

/// Turns the source about its centre onto a new page of the destination's size and depth
/// (white for 32 bits), the source's centre on the destination's centre. The angle is taken
/// as clockwise after bringing it to at most 180 (so 270 turns a quarter counter-clockwise).
/// On success destination->data points at the new page's pixels, laid out with the
/// destination's bytes per line. Only 8 and 32 bits are turned; both records must have the
/// same depth.
[[nodiscard]] std::int32_t UniteImageIplRotateImage(ABITMAP* destination, const ABITMAP* source,
                                                    double angle, LVIMG** out);

/// Fills a QuickDraw rectangle from left, top, right, bottom; returns bottom.
std::int16_t LvSetRect(Rect* rect, std::int16_t left, std::int16_t top, std::int16_t right,
                       std::int16_t bottom);

}  // namespace lv::ipp
