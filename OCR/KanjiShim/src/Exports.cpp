// The exported functions of libKanjiShim.so: each runs its body with every exception turned
// into the wrapper's "other failure" code.
#include "KanjiShim.h"

#include "lvplat/Errors.h"
#include "lvplat/Export.h"

using namespace lv::kanji;

// An exception here comes back as kNotLoaded, the same code orvLoadLibrary returns when the engine
// cannot be opened or bound, so a caller has one load failure to test for.
LV_EXPORT int orvocrwrp_LoadLibrary()
{
    return lv::guardCall("orvocrwrp_LoadLibrary", kNotLoaded, [] { return orvLoadLibrary(); });
}

LV_EXPORT int orvocrwrp_UnLoadLibrary()
{
    return lv::guardCall("orvocrwrp_UnLoadLibrary", kOther, [] { return orvUnLoadLibrary(); });
}

LV_EXPORT int orvocrwrp_InitInstance(int language)
{
    return lv::guardCall("orvocrwrp_InitInstance", kOther,
                         [&] { return orvInitInstance(language); });
}

LV_EXPORT int orvocrwrp_ExitInstance()
{
    return lv::guardCall("orvocrwrp_ExitInstance", kOther, [] { return orvExitInstance(); });
}

// The last parameter is ignored; it only holds its place in the exported signature.
LV_EXPORT int orvocrwrp_ExecRecognition(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                                        int /*reserved*/)
{
    return lv::guardCall("orvocrwrp_ExecRecognition", kOther,
                         [&] { return orvExecRecognition(bitmap, out); });
}

LV_EXPORT int orvocrwrp_ExecRecogSlctArea(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                                          XITLOCR_AREA* area)
{
    return lv::guardCall("orvocrwrp_ExecRecogSlctArea", kOther,
                         [&] { return orvExecRecogSlctArea(bitmap, out, area); });
}

// param arrives by value and is passed on whole; the long before it is ignored.
LV_EXPORT int orvocrwrp_ExecRecogOneArea(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                                         XITLOCR_AREA* area, long /*reserved*/, XITLOCR_PARAM param)
{
    return lv::guardCall("orvocrwrp_ExecRecogOneArea", kOther,
                         [&] { return orvExecRecogOneArea(bitmap, out, area, param); });
}

LV_EXPORT int orvocrwrp_FreeRecogResult(XITLOCR_LAYOUT_STRUCTURE* result)
{
    return lv::guardCall("orvocrwrp_FreeRecogResult", kOther,
                         [&] { return orvFreeRecogResult(result); });
}

LV_EXPORT int orvocrwrp_ExecRecogOneChar(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM param,
                                         MUKI_SPACE_SIZE* area, tagCharColor* out)
{
    return lv::guardCall("orvocrwrp_ExecRecogOneChar", kOther,
                         [&] { return orvExecRecogOneChar(image, param, area, out); });
}

// The fallback is 0 and not an error code, because the return value is a count of areas: a caller
// would take kOther for that many blocks.
LV_EXPORT int orvocrwrp_GetLeftOutText(XITLOCR_AREA* areas, int capacity)
{
    return lv::guardCall("orvocrwrp_GetLeftOutText", 0,
                         [&] { return orvGetLeftOutText(areas, capacity); });
}

// There is no return value to carry a code, so an exception ends here without the caller learning
// of it.
LV_EXPORT void orvocrwrp_SetStopQuery(int (*stopRequested)(void))
{
    lv::guardVoid("orvocrwrp_SetStopQuery", [&] { orvSetStopQuery(stopRequested); });
}

LV_EXPORT int orvocrwrp_SetLanguage(int language)
{
    return lv::guardCall("orvocrwrp_SetLanguage", kOther, [&] { return orvSetLanguage(language); });
}

// Needs no loaded library. Only the low 16 bits count, so 1041 and 65536 + 1041 both give 1. It
// answers for orvInitInstance, which takes 1041 alone; orvSetLanguage accepts three more ids, and
// those give 0 here.
LV_EXPORT int IsSupportedLANGID(int language)
{
    return static_cast<std::uint16_t>(language) == 1041 ? 1 : 0;
}
