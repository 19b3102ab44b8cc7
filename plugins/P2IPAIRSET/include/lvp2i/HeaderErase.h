// Painting the carrier sheet's printed header white on a deskewed black-and-white face, and
// small bitmap utilities of the uniting: a white paint of 1-bit columns, a right-edge eraser,
// the paste of a face into a joined page and the rotation of the offset road.
#pragma once

#include "lvimg/CABitmap.h"
#include "lvimg/P2IIMG.h"
#include "lvp2i/PluginRotation.h"
#include "lvp2i/UniteRecords.h"

#include <cstdint>
#include <vector>

namespace lv::p2i {

/// Per column of a face: the first and last row to paint white.
struct eraseHLineInf
{
    std::vector<std::int32_t> startY;
    std::vector<std::int32_t> endY;
};

/// Both arrays, zeroed, one entry per column; 0 or -1002.
int init_eraseHLineInf(eraseHLineInf* record, int columns);
int free_eraseHLineInf(eraseHLineInf* record);
/// Clears the bits of rows startY[x] .. endY[x] of every column x of a 1-bit face. 0.
int pasteWhiteColorForMONO(p2iunite_Image* face, const eraseHLineInf* record);

/// Paints every column white from the face's top down to the bottom of the header line
/// below basePoint.y; below the line at most 4 mm of a touching object goes, except next to
/// the fold (joined pages) or either edge (one-sided pages), where the vertical line is.
/// 0; 1001 not 1-bit or an unknown kindOfProc/basePointPos pair; 1002 no header line;
/// -1002. The face is changed only on success.
int eraseHLine(p2iunite_Image* face, const p2iunite_ImageControlInf& record);

/// Clears the bytes holding the last 1 mm + 1 columns of every row of a 1-bit bitmap.
void eraseRightVLine(CABitmap* bitmap);

/// Copies every row of the crop into the 32-bit page from row 0: at the page's left edge
/// when basePointPos is 2, right-aligned otherwise. 1001 when the page is not 32-bit.
int pasteCropImage(CABitmap* page, const CABitmap* crop, const p2iunite_ImageControlInf* record);

/// Rotates a 1, 24 or 32-bit image (else -1003) by the input's angle onto a canvas that holds
/// it whole; the pixel handle goes to output->pixels. 0 or -1002.
int p2i_rotate_f(const _P2IIMG* source, const IN_PARA_BSKEW* input, _P2IIMG* destination,
                 OUT_PARA_BSKEW* output);

}  // namespace lv::p2i
