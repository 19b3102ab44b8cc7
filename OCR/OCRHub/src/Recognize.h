// Page recognition through the bound engine, into the library's word-result list.
#pragma once

#include "lvimg/P2IIMG.h"

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

/// Recognises image (whose pixels it may replace; the caller frees image->data) with the
/// current engine. mode 12 full-page text. pageWidth/pageHeight: the media box in points.
/// *out gets the list head (null when nothing was read); the caller releases the list,
/// also after a failure. hub().pageTextUnsure gets the blocks of text on the page that the
/// engine left out because it could not read them surely (0: none). 0, 1, 6.
int ExecRecognize(_P2IIMG* image, int language, int mode, tagPAGEOCRWORDRESULT** out, int pageWidth,
                  int pageHeight);

/// The European page result as a list. 0, 1 memory, 6 null result or no regions.
int ExecABBYYOCRResult(tagPAGEOCRWORDRESULT** out, const tagOEMOCRPageResult* result, int pageWidth,
                       int pageHeight, float scale);
/// A Japanese layout as a list (layout->bitmap gives the page height). 0 or 6.
int ExecKNJROCRResult(tagPAGEOCRWORDRESULT** out, const XITLOCR_LAYOUT_STRUCTURE* layout,
                      float scale);

/// Releases a European page result at every level; null is fine.
void FreeLPOEMOCRPAGERESULT(tagOEMOCRPageResult* result);
/// Releases a list and clears the pointer.
void OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT** list);

}  // namespace lv::ocr
