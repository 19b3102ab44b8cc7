// Stand-in for the marker OCR library until the recognition libraries are built: it cannot
// start, finds no marked area and never produces recognised text.
#include "lvscanjob/OcrLibraries.h"

#define LV_EXPORT extern "C" __attribute__((visibility("default")))

LV_EXPORT short orvmkocr_OCRInit(int) { return -1; }

LV_EXPORT short orvmkocr_MarkerOCR2(void*, int, MARKEROCR_C_INFO, int, MARKEROCR_OPT,
                                    MarkerOCR_RESULT_DATA* result)
{
    if (result != nullptr) {
        *result = MarkerOCR_RESULT_DATA{};
    }
    return -1;
}

LV_EXPORT short orvmkocr_FreeResultData(MarkerOCR_RESULT_DATA* result)
{
    return result == nullptr ? -4001 : 0;
}

LV_EXPORT short orvmkocr_OCREnd() { return -4005; }  // never started
