// Small measuring routines of the carrier sheet shared by recognition and uniting: a
// horizontal smoothing, a plain binarisation, the offset of the sheet's top edge, the row of
// its black horizontal line and the side of the other layer's shadow. No state.
//
// Codes: 0; 1004 a missing or unusable image or argument; -1002 out of memory.
#pragma once

#include "lvimg/CABitmap.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>

namespace lv::p2i {

/// The first of the top trunc(hdpi x 15 / 25.4) rows of an 8 or 32-bit image in which a pixel
/// differs by more than 50 (in a colour byte) from the pixel two places to its right; 0 when
/// there is none, the image is shorter or of another depth. Returns 0.
int calcCarrierSheetOffset(int* offset, const CABitmap* image);

/// The average top row of the black horizontal line below row y of a 1-bit image, measured
/// in the columns 15 mm inside either edge after keeping only the widest object of the band
/// around y. 0, 1004 or -1002.
int calcBlackHLineOffset(const CABitmap& mono, int y, int* lineY);

/// On which side of a face the other layer's shadow lies: 1 or 2. 0, or 1004 for a null
/// position.
int getShadowPos(int unitingMode, int side, int* position);

/// A new image of the frame (top, bottom, left, right in pixels, inclusive; null: the whole
/// page) smoothed along its rows by a 1 x 3 mean. Rows are 4-byte aligned; free it with
/// freeSmoothImage. 0, 1004 for a null or not 8 or 32-bit source or a frame off the page,
/// -1002.
int getSmoothImage(const _P2IIMG* source, _P2IIMG* smoothed, const int* frame);
void freeSmoothImage(_P2IIMG* smoothed);

/// Binarises a 32-bit image (x, R, G, B) into a cleared 1-bit one: a pixel whose luminance
/// is at or below the threshold becomes 1.
void simple_RGBToMonoImg2(const unsigned char* source, int width, int height, int sourceRowBytes,
                          unsigned int threshold, unsigned char* destination,
                          int destinationRowBytes);

}  // namespace lv::p2i
