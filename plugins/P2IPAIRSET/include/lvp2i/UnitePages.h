// The two page roads of the carrier sheet: front and back faces of a folded sheet joined
// into one page of a fitting double size, or one face cut to a fitting single size.
//
// Inputs are 32-bit faces (x, R, G, B) with their resolutions. The output image describes
// pixels in a new handle that the caller disposes of (abmp_dispose) after copying them; on
// failure nothing is handed out. Both roads read the stored page-size record and the
// plug-in's settings: one page at a time.
#pragma once

#include "lvimg/ABitmap.h"
#include "lvimg/CABitmap.h"
#include "lvimg/P2IIMG.h"
#include "lvp2i/UniteRecords.h"

#include <cstdint>

namespace lv::p2i {

/// The joined page: the face whose fold line lies at its left fills the right half and the
/// other the left half. 0; 1004 a face missing or not 32-bit; 1001 both fold lines on the
/// same side; 1005 no size chosen or the front not placed; -1002; the measurement's codes.
int p2iunite_getUniteFBImage(_P2IIMG* out, ABMPHANDLE* outPixels, const _P2IIMG* front,
                             const _P2IIMG* back, int direction, int unitingMode,
                             unsigned short languageId);
/// Measures one face of a joined page into its record (rectangles of every half size,
/// content fit, shadow and bottom). 0 or a code.
int calcPICI(p2iunite_ImageControlInf* record, p2iunite_Image* face,
             const p2iunite_FormalPaperInf* table, int sizeCode, int direction, int shadowPos,
             int unitingMode);
/// Turns the colour face upright and copies its part of the chosen size into the page.
/// 0; 1001 unknown side or a page not 32-bit; -1003 the turn failed.
int cropImageForColor(CABitmap* page, const _P2IIMG& colour, const p2iunite_ImageControlInf& record,
                      int sizeIndex);

/// One face (selector 0 front, 1 back) as a page of a fitting size with its deskewed content
/// centred on white. 0; 1002 front missing or not 32-bit, back asked for without a back, or
/// another selector; 1004 the size choice failed; -1002; the measurement's and crop's codes.
int p2iunite_getSimplexImage(_P2IIMG* out, ABMPHANDLE* outPixels, const _P2IIMG* front,
                             const _P2IIMG* back, int direction, int selector, int unitingMode,
                             unsigned short languageId);
/// Measures one face of a one-sided page: its content rectangle and size fit. 0 or a code.
int calcPICIForSimplex(p2iunite_ImageControlInf* record, p2iunite_Image* face,
                       const p2iunite_FormalPaperInf* table, int sizeCode, int direction,
                       int shadowPos);
/// The face's content rectangle out of the upright colour face. An empty (cleared) rectangle
/// gives an empty crop. 0, -1003 or -1002.
int cropImageForColorSimplex(CABitmap* crop, const _P2IIMG* colour,
                             const p2iunite_ImageControlInf& record, int sizeCode);
/// The crop centred on the page; of a larger crop the middle part. 1001 when the page is not
/// 32-bit.
int pasteCropImageSimplex(CABitmap* page, const CABitmap* crop);

namespace detail {
/// A handle of at least `bytes` bytes, filled with 0xFF; null when memory runs out.
ABMPHANDLE newWhiteBlock(std::size_t rowBytes, std::size_t rows);
/// The colour face turned counter-clockwise by degrees onto a canvas of the given size with
/// the face centred; the caller owns *canvas (released with abmp_dispose). 0 or -1003.
int turnOntoCanvas(const _P2IIMG& colour, double degrees, int width, int height, CABitmap* canvas);
}  // namespace detail

}  // namespace lv::p2i
