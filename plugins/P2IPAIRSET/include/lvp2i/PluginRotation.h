// The carrier-sheet plug-in's own rotation layer: free rotation of P2i images and plain
// bitmaps (exact turns where the angle allows), quarter turns that move whole pixels, and
// the small point transforms of the uniting. No module state: reentrant.
//
// Pixel handles returned here belong to the caller (abmp_dispose); page images made by
// iplRotateImage and Rotate belong to the caller (DisposeLVIMG). P2i images are viewed as
// plain bitmaps with the image library's pv_copystruct_P2I2abmp.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvimg/ABitmap.h"
#include "lvimg/P2IIMG.h"
#include "lvp2i/UniteRecords.h"

#include <cstdint>

namespace lv::p2i {

/// Rotation options of the uniting code.
struct IN_PARA_BSKEW
{
    float angle = 0;
    std::int32_t option = 0;  // 4: the turned image keeps the size given (iplRotateImage)
};

/// Rotation result: the handle of the rotated pixels in its second word.
struct OUT_PARA_BSKEW
{
    std::int32_t reserved = 0;
    ABMPHANDLE pixels = nullptr;
};

/// Rotates `in` by angle degrees into `out` (its colour order and resolutions kept) and
/// stores the pixel handle in result->pixels. 0, or -2 when no rotated image could be made.
int pvin_abmp_color_rotate_f(_P2IIMG* out, OUT_PARA_BSKEW* result, const _P2IIMG* in,
                             const IN_PARA_BSKEW* options, double angle, int smoothing);

/// Rotates by angle degrees (brought into [0, 360)): whole quarter turns move pixels
/// exactly; 1-bit images turn through the image library's bit rotation; other depths turn
/// through iplRotateImage onto a bitmap that holds the whole turned source. The handle of the
/// new pixels, or null (also for a source narrower or lower than 2 pixels).
ABMPHANDLE abmp_color_rotate_f(ABITMAP* dst, const ABITMAP* src, const IN_PARA_BSKEW* options,
                               double angle, int smoothing);

/// 0 copies the bitmap (rows 4-byte aligned); 90, 180 and 270 turn it clockwise by that much.
/// Any other angle gives null. 8, 24 and 32-bit pixels move whole; 1-bit bitmaps turn through
/// the image library's exact turns; other depths turn to null.
ABMPHANDLE pv_integrot(ABITMAP* dst, const ABITMAP* src, long angle);
ABMPHANDLE pv_integrot90(ABITMAP* dst, const ABITMAP* src);
ABMPHANDLE pv_integrot180(ABITMAP* dst, const ABITMAP* src);
ABMPHANDLE pv_integrot270(ABITMAP* dst, const ABITMAP* src);

/// Turns the source counter-clockwise by angle degrees about its centre onto white: with
/// keepSize the result has dst's width and height with the turned source centred in it,
/// otherwise the source's size. On success dst describes *out's pixels (depth, size, bytes
/// per line) and *out stays with the caller. The rotation's status: 0, -50, or the page
/// services' codes.
std::int32_t iplRotateImage(ABITMAP* dst, const ABITMAP* src, double angle, bool keepSize,
                            LVIMG** out);
std::int32_t iplRotateImage(ABITMAP* dst, const ABITMAP* src, double angle, LVIMG** out);

/// The page turned counter-clockwise by angle degrees about its centre onto a white page of
/// the same size and depth. 0, -50, or the page services' codes.
std::int32_t Rotate(const LVIMG* page, const ImageDescription* description, LVIMG** out,
                    double angle);

/// Point transforms of the uniting (degrees; results truncated toward zero).
void rotatePoint(int* xOut, int* yOut, int x, int y, double degrees, int cx, int cy);
Coor correctBaseCoor(Coor p, double degrees, Coor base, int shiftPositive, int shiftNegative);
Coor calcRelativeValue(Coor p, double degrees, int shiftPositive, int shiftNegative);

/// The rotation layer has no settings file: 0, and def.
int setP2ibskewINIPath();
int getPrivateProfileInt_P2IBSKEW(const char* section, const char* key, int def, const char* file);

}  // namespace lv::p2i
