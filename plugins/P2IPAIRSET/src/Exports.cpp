// The exported entry points of the carrier-sheet plug-in: the factory the manager finds
// through the bundle's Info.plist, and the functions the image test mode binds by name.
#include "lvp2i/A3Attach.h"
#include "lvp2i/CarrierSheetProcessing.h"
#include "lvp2i/CarrierSheetRecognition.h"
#include "lvp2i/P2iErrors.h"
#include "lvp2i/UniteLog.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"

// These C entry points pass their arguments on unchanged to functions of the same name in lv::p2i,
// which do the work. Those that recognise a sheet, build an image, create the factory object or
// set up the log mode run inside guardCall, which receives the entry's name, a value of the
// entry's return type and a lambda. The two paper-parameter entries call straight through.
LV_EXPORT void* A3Factory(void* allocator, const CFUUIDBytes* type)
{
    // The cast gives guardCall a void* to work with; a bare nullptr would have the type
    // std::nullptr_t.
    return lv::guardCall("A3Factory", static_cast<void*>(nullptr),
                         [&] { return lv::p2i::A3Factory(allocator, type); });
}

LV_EXPORT int p2iunite_isCarrierSheet(_P2IIMG* page, int* processModeOut, int* pageSizeCodeOut)
{
    return lv::guardCall("p2iunite_isCarrierSheet", 0, [&] {
        // The namespace must stay in front of the name: unqualified, it would find this exported
        // function and call it again without end.
        return lv::p2i::p2iunite_isCarrierSheet(page, processModeOut, pageSizeCodeOut);
    });
}

LV_EXPORT int p2iunite_isCarrierSheet2(_P2IIMG* page, int* processModeOut, int* pageSizeCodeOut,
                                       OFFSET_OPT* frame, int gammaTimesTen)
{
    // The value handed to guardCall is 0, as in the other recognition entries.
    return lv::guardCall("p2iunite_isCarrierSheet2", 0, [&] {
        return lv::p2i::p2iunite_isCarrierSheet2(page, processModeOut, pageSizeCodeOut, frame,
                                                 gammaTimesTen);
    });
}

LV_EXPORT int p2iunite_isCarrierSheetNewEx(_P2IIMG* page, int* processModeOut, int* pageSizeCodeOut,
                                           int* lineSideOut)
{
    return lv::guardCall("p2iunite_isCarrierSheetNewEx", 0, [&] {
        return lv::p2i::p2iunite_isCarrierSheetNewEx(page, processModeOut, pageSizeCodeOut,
                                                     lineSideOut);
    });
}

LV_EXPORT int p2iunite_processCarrierSheetImage(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind,
                                                _P2IIMG front, _P2IIMG back, int side, int duplex,
                                                int direction, int unitingMode,
                                                unsigned short languageId)
{
    // Here the value is an error code, not the 0 of the recognition entries, because 0 is no
    // failure code for this call.
    return lv::guardCall("p2iunite_processCarrierSheetImage", lv::p2i::kP2iNoMemory, [&] {
        return lv::p2i::p2iunite_processCarrierSheetImage(
            out, outPixels, kind, front, back, side, duplex, direction, unitingMode, languageId);
    });
}

LV_EXPORT int p2iunite_processCarrierSheetImage2(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind,
                                                 _P2IIMG front, _P2IIMG back, int side, int duplex,
                                                 int direction, OFFSET_OPT* frame,
                                                 int gammaTimesTen, bool* blankResult)
{
    return lv::guardCall("p2iunite_processCarrierSheetImage2", lv::p2i::kP2iNoMemory, [&] {
        // This variant takes a frame, a gamma value and blankResult where the first one takes
        // unitingMode and languageId.
        return lv::p2i::p2iunite_processCarrierSheetImage2(out, outPixels, kind, front, back, side,
                                                           duplex, direction, frame, gammaTimesTen,
                                                           blankResult);
    });
}

LV_EXPORT int LogModeInit()
{
    return lv::guardCall("LogModeInit", 0, [] { return lv::p2i::LogModeInit(); });
}

LV_EXPORT void changeLocalPaperSizeParam(int* out) { lv::p2i::changeLocalPaperSizeParam(out); }

LV_EXPORT double getP2IPAIRSET_CustomParam(int n, bool first)
{
    return lv::p2i::getP2IPAIRSET_CustomParam(n, first);
}
