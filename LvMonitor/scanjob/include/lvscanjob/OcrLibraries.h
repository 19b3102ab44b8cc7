// The exported functions of the marker OCR library (libHiliteOCR.so) as the scan job binds
// them by name, and the records it shares; those of the OCR control library (libOCRHub.so)
// are in ocrhub/OCRHub.h. Results are read as 16-bit values.
#pragma once

#include <cstdint>

#include "ocrhub/OCRHub.h"

extern "C" {

struct MARKEROCR_OPT
{
    int ScannerType;
    int Reserved1;
    int Reserved2;
};

struct MARKEROCR_C_INFO
{
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t B;
};

/// Filled by orvmkocr_MarkerOCR2, freed by orvmkocr_FreeResultData.
struct MarkerOCR_RESULT_DATA
{
    int ColorAreaNum;
    int Reserved1;
    void* Reserved2;
    std::uint32_t* RecogResult;  // each area's text closed by 0xFFFE
    int RecogResultCount;        // codes in RecogResult
    int Reserved3;
};

typedef short (*OrvMkOcrInitFn)(int language);
typedef short (*OrvMkOcrMarkerOCR2Fn)(void* page, int reserved, MARKEROCR_C_INFO colour,
                                      int markerMode, MARKEROCR_OPT options,
                                      MarkerOCR_RESULT_DATA* result);
typedef short (*OrvMkOcrFreeResultDataFn)(MarkerOCR_RESULT_DATA* result);
typedef short (*OrvMkOcrEndFn)(void);
}
