// The exported functions of the marker OCR library (libHiliteOCR.so) as the scan job binds
// them by name, and the records it shares; those of the OCR control library (libOCRHub.so)
// are in ocrhub/OCRHub.h, the marker records in ocrhub/MarkerRecords.h. Results are read as
// 16-bit values.
#pragma once

#include <cstdint>

#include "ocrhub/MarkerRecords.h"
#include "ocrhub/OCRHub.h"

extern "C" {

typedef short (*OrvMkOcrInitFn)(int language);
typedef short (*OrvMkOcrMarkerOCR2Fn)(_P2IIMG* page, int reserved, MARKEROCR_C_INFO colour,
                                      int markerMode, MARKEROCR_OPT options,
                                      MarkerOCR_RESULT_DATA* result);
typedef short (*OrvMkOcrFreeResultDataFn)(MarkerOCR_RESULT_DATA* result);
typedef short (*OrvMkOcrEndFn)(void);
}
