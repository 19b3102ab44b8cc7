// Measuring a carrier-sheet face by its printed lines: the skew of the header line, the
// first row below it, the position and side of the vertical line along the fold, and the two
// corrections for a document that does not lie square in the sheet. Black-and-white (1-bit)
// bitmaps, set bit = black; lengths in millimetres turned into dots with the bitmap's own
// resolutions. Results go into the face's control record.
#pragma once

#include "lvimg/CABitmap.h"
#include "lvp2i/UniteRecords.h"

#include <cstdint>

namespace lv::p2i {

/// Skew in degrees (positive: the line descends to the right) of the widest object of a
/// strip holding the header line. 0 written; 1 no reliable skew (nothing written); -1002.
int calcCarrierSheetSkew(double* skew, const CABitmap& strip);
/// The header line inside the rectangle p1-p2 of a 1-bit face: in the upper half of the face
/// basePoint.y becomes the row 4 mm below the line's top edge; in the lower half
/// paperHeightMaxCoor becomes the row 0.3 mm above the bottom line's lower edge.
/// 0; 1001 no line; 1002 not 1-bit; -1002.
int calcInsideYCoorBlackHLine(p2iunite_ImageControlInf* record, p2iunite_Image face, Coor p1,
                              Coor p2);
/// basePoint.x (the vertical line's outer edge) and basePointPos (1 left, 2 right).
/// 0; 1001 no line or both sides equally dark; 1002 not 1-bit.
int calcXCoorBlackVLine(p2iunite_ImageControlInf* record, p2iunite_Image face);
/// A document running past the fold line: by less than 1 mm the base point moves onto its
/// edge; by more the face is turned anew from the unrotated face and the header erased again.
/// 0; 1004 either face not 1-bit; -1002; eraseHLine's code.
int correctMissingImage(p2iunite_Image unrotated, p2iunite_Image* deskewed,
                        p2iunite_ImageControlInf* record);
/// The face composed without turning: the base point carried back into the unrotated frame,
/// copyOffsetY set, the skew 0, the deskewed face replaced by a copy of the unrotated one and
/// the base point moved onto a document that runs past the fold line.
/// 0; 1004 either face not 1-bit; 1003 basePointPos neither 1 nor 2; -1002; eraseHLine's code.
int correctCompositeImage(p2iunite_Image unrotated, p2iunite_Image* deskewed,
                          p2iunite_ImageControlInf* record);
/// The angle as a multiple of 0.05 degrees: trunc((d + 0.04) / 0.05) x 0.05.
void correctDegree(double* degrees);
/// Mean and variance over the first n - 1 values, divided by n.
void calcAvgCov(double* mean, double* variance, const std::int32_t* values, int n);

}  // namespace lv::p2i
