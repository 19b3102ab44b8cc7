// The measurement both page roads make of one carrier-sheet face: the header line's offset,
// skew and row, the black-and-white face and its deskewed copy with the header erased.
#pragma once

#include "lvimg/CABitmap.h"
#include "lvp2i/UniteRecords.h"

namespace lv::p2i::detail {

/// Names of the step images of one road and side.
struct FaceDumpNames
{
    const char* smooth;
    const char* offset;  // null: no dump
    const char* mark;
    const char* skew;
    const char* mono;
    const char* deskewed;
};

/// The faces a measurement leaves behind: the unrotated black-and-white face and the
/// deskewed one (replaced by the corrections). Both are freed by the destructor.
struct MeasuredFace
{
    CABitmap mono;
    p2iunite_Image deskewed{};
    MeasuredFace() = default;
    MeasuredFace(const MeasuredFace&) = delete;
    MeasuredFace& operator=(const MeasuredFace&) = delete;
    ~MeasuredFace();
};

/// Measures the 32-bit face (notThirtyTwo is the road's code for another depth): the skew of
/// the header line (0 beyond 5.3 degrees), basePoint.y below the line, paperHeightMaxCoor,
/// and with findVLine the vertical line; the header of the deskewed face painted white.
/// 0 or the first failing step's code.
int measureFaceHeader(p2iunite_ImageControlInf* record, const p2iunite_Image& face,
                      const FaceDumpNames& names, bool findVLine, int notThirtyTwo,
                      MeasuredFace* out);

/// Logs "format" with one value when the uniting log is on.
void logValue(const char* format, int value);
void logValue(const char* format, double value);
/// The labelled objects whose width or height reaches the noise size.
bool countsAsObject(int x1, int y1, int x2, int y2, int noise);

}  // namespace lv::p2i::detail
