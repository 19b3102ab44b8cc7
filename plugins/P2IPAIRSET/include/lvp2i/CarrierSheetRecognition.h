// Recognition of a page scanned in the carrier sheet: the band of black and white marks
// below its leading edge, and the black vertical line along one side.
//
// Results: 1 carrier sheet, 0 not, -1002 out of memory, 1004 (p2iunite_isCarrierSheetNewEx)
// a missing page or one of neither 8 nor 32 bits. "Process Mode" -1 in the plug-in's domain
// makes every recogniser answer 0. Tuning values are read from the domain at every call.
//
// Module-wide state: the dark threshold of the line search (set by each
// p2iunite_isCarrierSheet) and the uniting log switch. One page at a time.
#pragma once

#include "lvcore/A3AttachInterface.h"
#include "lvimg/ABitmap.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>

namespace lv::p2i {

inline constexpr int kCarrierSheet = 1;
inline constexpr int kNoCarrierSheet = 0;

/// The mark test on the band below the leading edge, inset from both sides. On success
/// *processModeOut is the stored process mode less one (0 staying 0) and *pageSizeCodeOut the
/// domain's "Page Size Code" (1 when absent). Null outputs are skipped.
int p2iunite_isCarrierSheet(const _P2IIMG* page, int* processModeOut, int* pageSizeCodeOut);
/// The mark test inside the caller's frame (tenths of a millimetre; its bottom is not used)
/// after a gamma table of gammaTimesTen / 10. On success both outputs are 1.
int p2iunite_isCarrierSheet2(const _P2IIMG* page, int* processModeOut, int* pageSizeCodeOut,
                             const OFFSET_OPT* frame, int gammaTimesTen);
/// The mark test, then the search for the vertical line in the top 36 mm: *lineSideOut 1 for
/// a line at the left, 2 at the right (left untouched when none is found: answer 0).
int p2iunite_isCarrierSheetNewEx(const _P2IIMG* page, int* processModeOut, int* pageSizeCodeOut,
                                 int* lineSideOut);

/// The two steps of the mark test on a 1-bit band (1 = dark), and the test of one strip.
int isCarrierSheetFirstStep(const _P2IIMG* mono);
int isCarrierSheetSecondStep(const _P2IIMG* mono);
int checkBWRect(const _P2IIMG* strip);

/// 1 when a run of that many pixels at dpi is a black (white) mark's width within its
/// tolerance, bounds included.
int isAdmitWidthBlack(int run, int dpi);
int isAdmitWidthWhite(int run, int dpi);

/// Sets the mono bits of the rectangle's dark pixels (at or below threshold): 8-bit pages
/// rows y1 .. y2 - 1 and columns x1 .. x2 - 1, 32-bit pages both ends included. Mono row r is
/// page row y1 + r. The rectangle is clipped to the page and to the mono image.
void MarkCropToMono(_P2IIMG* mono, const _P2IIMG* page, int threshold, ARECT2 rect);
/// As the 8-bit case for both depths, every value or colour byte first read through the
/// gamma table.
void MarkCropToMonoEx(const _P2IIMG* page, _P2IIMG* mono, int threshold,
                      const unsigned char* gammaTable, ARECT2 rect);

/// The dark threshold the line search uses (the last one p2iunite_isCarrierSheet set).
int darkThreshold();

}  // namespace lv::p2i
