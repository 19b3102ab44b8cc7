// The exported functions of libFineShim.so: each runs its body with every exception turned
// into the failure result 1.
#include "FineShim.h"

#include "lvplat/Errors.h"
#include "lvplat/Export.h"

// Gives the functions of lv::fine plain exported names. Each forwarding entry hands its own name,
// a failure value and a lambda to the guard, so that no exception crosses the library boundary;
// loading fails with 2, the value abocrLoadLibrary itself uses, and the others with 1. Arguments
// pass through unchecked, since the called functions test them.
LV_EXPORT int abocr_LoadLibrary()
{
    return lv::guardCall("abocr_LoadLibrary", 2, [] { return lv::fine::abocrLoadLibrary(); });
}

LV_EXPORT int abocr_UnLoadLibrary()
{
    return lv::guardCall("abocr_UnLoadLibrary", 1, [] { return lv::fine::abocrUnLoadLibrary(); });
}

LV_EXPORT int abocr_PrePareImage(int ocrLangId)
{
    return lv::guardCall("abocr_PrePareImage", 1,
                         [&] { return lv::fine::abocrPrePareImage(ocrLangId); });
}

LV_EXPORT int abocr_ExecRecognition(_P2IIMG* image, int mode, int* degrees,
                                    tagOEMOCRPageResult** out)
{
    return lv::guardCall("abocr_ExecRecognition", 1,
                         [&] { return lv::fine::abocrExecRecognition(image, mode, degrees, out); });
}

LV_EXPORT int abocr_ExecRecogOneArea(_P2IIMG* image, int gapFill, int mode, int areaType,
                                     MarkerOCR_RESULT_DATA* result)
{
    return lv::guardCall("abocr_ExecRecogOneArea", 1, [&] {
        return lv::fine::abocrExecRecogOneArea(image, gapFill, mode, areaType, result);
    });
}

// There is no result to report a failure with, hence the guard without a failure value. It may be
// called before loading, as the query is remembered.
LV_EXPORT void abocr_SetStopQuery(int (*stopRequested)(void))
{
    lv::guardVoid("abocr_SetStopQuery", [&] { lv::fine::abocrSetStopQuery(stopRequested); });
}

LV_EXPORT int abocr_ExitInstance()
{
    return lv::guardCall("abocr_ExitInstance", 1, [] { return lv::fine::abocrExitInstance(); });
}

LV_EXPORT int abocr_ExecRecogSlctArea() { return 0; }

LV_EXPORT int abocr_ExecRecognitionResult() { return 0; }
