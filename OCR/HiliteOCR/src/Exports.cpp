// The exported functions of libHiliteOCR.so: each runs its body with every exception turned
// into the library's failure code.
#include "HiliteOCR.h"

#include "lvplat/Errors.h"
#include "lvplat/Export.h"

using namespace lv::hilite;

LV_EXPORT short orvmkocr_OCRInit(int language)
{
    // The braces let this compile only while the constant fits a short, which also holds for the
    // failure codes below.
    return lv::guardCall("orvmkocr_OCRInit", short{kStartFailed},
                         [&] { return ocrInit(language); });
}

LV_EXPORT short orvmkocr_MarkerOCR2(_P2IIMG* page, int colourCount, MARKEROCR_C_INFO colour,
                                    int markerMode, MARKEROCR_OPT options,
                                    MarkerOCR_RESULT_DATA* result)
{
    // An exception is reported as kMemory whatever its cause, so callers can't tell it from a real
    // allocation failure.
    return lv::guardCall("orvmkocr_MarkerOCR2", short{kMemory}, [&] {
        return markerOcr2(page, colourCount, colour, markerMode, options, result);
    });
}

LV_EXPORT short orvmkocr_MarkerOCR(_P2IIMG* page, int colourCount, MARKEROCR_C_INFO colour,
                                   int markerMode, MarkerOCR_RESULT_DATA* result)
{
    // the older entry runs with every option 0
    return lv::guardCall("orvmkocr_MarkerOCR", short{kMemory}, [&] {
        // Both recognition entries share markerOcr2 and the same failure code, so a change to that
        // body reaches callers of either one.
        return markerOcr2(page, colourCount, colour, markerMode, MARKEROCR_OPT{}, result);
    });
}

LV_EXPORT short orvmkocr_FreeResultData(MarkerOCR_RESULT_DATA* result)
{
    // A throw here gives the parameter code, not kMemory.
    return lv::guardCall("orvmkocr_FreeResultData", short{kParameter},
                         [&] { return freeResultData(result); });
}

LV_EXPORT short orvmkocr_OCREnd()
{
    // A throw while ending looks to the caller like a call out of sequence.
    return lv::guardCall("orvmkocr_OCREnd", short{kOutOfSequence}, [] { return ocrEnd(); });
}
