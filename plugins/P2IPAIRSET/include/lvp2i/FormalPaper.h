// The working records of the carrier-sheet uniting, the table of formal paper sizes, the
// rectangle each size covers on a face, the test of which sizes the content fits in and the
// rule that picks the fittest size.
//
// Codes: 0; 1001 an invalid kind or side; -1002 out of memory. One page at a time: the
// sizes read the stored page-size record and the plug-in's settings.
#pragma once

#include "lvimg/lbl.h"
#include "lvp2i/UniteRecords.h"

#include <cstdint>

namespace lv::p2i {

/// An empty bitmap for the face, side 0, deleteFlag 1. 0 or -1002.
int init_p2iunite_Image(p2iunite_Image* image);
/// With deleteFlag 1 the bitmap's own pixels are released and the bitmap deleted (a view
/// releases nothing of the pixels it shows). 0.
int free_p2iunite_Image(p2iunite_Image* image);
/// White pixels of depth 1 or 32 (else 1001) with the resolutions; 0 or -1002.
int alloc_p2iunite_Image(p2iunite_Image* image, int width, int height, int depth, int xRes,
                         int yRes);

/// Every field 0 but kindOfProc, and the two zeroed per-size arrays; 0 or -1002.
int init_p2iunite_ImageControlInf(p2iunite_ImageControlInf* record, int kindOfProc);
/// Frees the per-size arrays. 0.
int free_p2iunite_ImageControlInf(p2iunite_ImageControlInf* record);

/// Fills the 25 rows: the fixed sizes, the five custom sizes of the stored page-size record,
/// and the states for the size code (99: the built states; another code: 1 for its row, 0
/// for the rest). "SPECIAL_CUSTOM_MODE" 1 with a fixed code resizes row 8.
void createFormalPaperInf(p2iunite_FormalPaperInf* table, int sizeCode);
/// Each row becomes one half of a folded sheet: width := height / 2, height := width.
void reCalcFormalPaperInf(p2iunite_FormalPaperInf* table);

/// The rectangle of every size on the face's content image, anchored at the fold side.
/// 1001 when basePointPos is neither 1 nor 2.
int calc4CoorsFormalPaper(p2iunite_ImageControlInf* record, const p2iunite_FormalPaperInf* table,
                          p2iunite_Image face);
/// Record 0 of cornerCoors: the size centred on 106 mm (turned by contentSkew). 0.
int calcSpecifiedSizeCoor(p2iunite_ImageControlInf* record, int sizeCode,
                          const p2iunite_FormalPaperInf* table, p2iunite_Image face, int x);
/// contentPutinPaper and hasContent of a joined page's face from its labelled content. 0.
int calcPaperSizeContentsPutin(p2iunite_ImageControlInf* record, const LBL_DATA& labels, int xRes,
                               int yRes);
/// Record 0 of cornerCoors (the content rectangle) and contentPutinPaper of a one-sided page.
/// A face without content gets an empty (all zero) rectangle that every size holds. 0.
int calcContentSize(p2iunite_ImageControlInf* record, const LBL_DATA& labels,
                    const p2iunite_FormalPaperInf* table, p2iunite_Image content);
/// The size to use for the faces: the size code when it is not 99, else the smallest
/// candidate the content fits in. 1001 for an invalid combination of kinds; *sizeOut is left
/// alone when a one-sided page fits nothing.
int calcFittestPaperSize(int* sizeOut, const p2iunite_ImageControlInf& front,
                         const p2iunite_ImageControlInf& back, const p2iunite_FormalPaperInf* table,
                         int sizeCode, unsigned short languageId);

}  // namespace lv::p2i
