// The processing entry points that turn a recognised carrier sheet into its page or pages:
// one face cut to a fitting size, or front and back united into one page.
//
// STAND-IN: the uniting routines are not part of this build yet. Both entry points answer
// kP2iUnitingNotBuilt and make nothing (no output, no pixels, the result kind untouched), so
// no page is ever faked; the page-level entry point reports that as a failed page.
#pragma once

#include "lvcore/A3AttachInterface.h"
#include "lvimg/ABitmap.h"
#include "lvimg/P2IIMG.h"

namespace lv::p2i {

/// The main road: unite front and back, or make one face a page, as the stored process mode
/// asks.
int p2iunite_processCarrierSheetImage(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind, _P2IIMG front,
                                      _P2IIMG back, int side, int duplex, int direction,
                                      int unitingMode, unsigned short languageId);
/// The offset road: the page cut out of the straightened face inside the given frame.
int p2iunite_processCarrierSheetImage2(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind,
                                       _P2IIMG front, _P2IIMG back, int side, int duplex,
                                       int direction, OFFSET_OPT* frame, int gammaTimesTen,
                                       bool* blankResult);

}  // namespace lv::p2i
