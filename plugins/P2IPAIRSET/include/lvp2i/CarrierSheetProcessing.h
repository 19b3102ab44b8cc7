// The processing entry points that turn a recognised carrier sheet into its page or pages:
// one face cut to a fitting size, or front and back united into one page.
//
// Codes: 0 (also when nothing was made for this call); 1003 process mode out of range; 1004 a
// missing or unusable input image (or a rotation error of the offset road); 1005 the blank
// test failed, or the offset road found no skew or no header line; -1002 out of memory;
// otherwise the page roads' codes as they came. On success *out describes pixels in
// *outPixels, which the caller disposes of (abmp_dispose); on failure nothing is handed out.
// One page at a time: the stored page-size record and the settings are read at every call.
#pragma once

#include "lvcore/A3AttachInterface.h"
#include "lvimg/ABitmap.h"
#include "lvimg/P2IIMG.h"

namespace lv::p2i {

/// The main road, by the stored process mode (0 unite, 1 each face a page, 2 unite unless
/// the back is blank). *kind: 0 nothing made, 1 one face made a page, 2 united.
int p2iunite_processCarrierSheetImage(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind, _P2IIMG front,
                                      _P2IIMG back, int side, int duplex, int direction,
                                      int unitingMode, unsigned short languageId);
/// The offset road: forwards to __p2iunite_processCarrierSheetImageForEScan.
int p2iunite_processCarrierSheetImage2(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind,
                                       _P2IIMG front, _P2IIMG back, int side, int duplex,
                                       int direction, OFFSET_OPT* frame, int gammaTimesTen,
                                       bool* blankResult);
/// The page cut out of the straightened face inside the frame (tenths of a millimetre), its
/// top at the carrier sheet's header line; *blankResult tells whether the content is blank.
/// Never writes *kind.
int __p2iunite_processCarrierSheetImageForEScan(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind,
                                                _P2IIMG front, _P2IIMG back, int side, int duplex,
                                                int direction, OFFSET_OPT* frame, int gammaTimesTen,
                                                bool* blankResult);
/// Rows from the frame's top to the sheet's top edge in a 32-bit image (0 when not found).
/// 0.
int calcCarrierSheetOffsetForEScan(int* offset, const _P2IIMG* image, double topMillimetres);

}  // namespace lv::p2i
