// A scripted Japanese engine wrapper for the tests: the exports of libKanjiShim.so and
// ovocrwrp.so. Every page reads as one character (Shift-JIS 0x82A0) followed by the end
// mark; what it was given is kept for fakekanji_calls.
#include "FakeKanjiShim.h"

#include "lvplat/Export.h"

#include <cstdlib>

#include "ocrhub/OCRHub.h"

namespace {

FakeKanjiCalls g_calls;
XITLOCR_LAYOUT_STRUCTURE g_layout;
tagCharColor g_chars[2];
tagCharColor* g_pointers[2];
bool g_ownsBitmaps = false;  // as the outside library, which keeps the pages it is given
BITMAPINFOHEADER* g_bitmap = nullptr;

}  // namespace

LV_EXPORT void fakekanji_owns_bitmaps(int owns) { g_ownsBitmaps = owns != 0; }

LV_EXPORT FakeKanjiCalls fakekanji_calls() { return g_calls; }

LV_EXPORT int orvocrwrp_ExecBinarize(void*, void*) { return 0; }
LV_EXPORT int orvocrwrp_FreeBinarize(void*) { return 0; }
LV_EXPORT int orvocrwrp_LoadLibrary() { return 0; }
LV_EXPORT int orvocrwrp_UnLoadLibrary() { return 0; }

LV_EXPORT int orvocrwrp_InitInstance(int language)
{
    ++g_calls.init;
    g_calls.language = language;
    return 0;
}

LV_EXPORT int orvocrwrp_ExitInstance()
{
    ++g_calls.exit;
    return 0;
}

LV_EXPORT int orvocrwrp_ExecRecognition(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** layout,
                                        int)
{
    ++g_calls.recognise;
    g_bitmap = bitmap;
    g_calls.bitCount = bitmap->biBitCount;
    g_calls.width = bitmap->biWidth;
    g_calls.height = bitmap->biHeight;
    g_calls.dpi = bitmap->biXPelsPerMeter * 100 / 3937;
    g_layout = XITLOCR_LAYOUT_STRUCTURE{};
    g_chars[0] = tagCharColor{};
    g_chars[0].candidates[0].code = 0x82A0;
    g_chars[0].left = 1;
    g_chars[0].top = 1;
    g_chars[0].right = 9;
    g_chars[0].bottom = 9;
    g_chars[0].size = 8;
    g_chars[1] = tagCharColor{};
    g_chars[1].candidates[0].code = 0xFFFE;
    g_pointers[0] = &g_chars[0];
    g_pointers[1] = &g_chars[1];
    g_layout.chars = g_pointers;
    g_layout.charCount = 2;
    *layout = &g_layout;
    return 0;
}

LV_EXPORT int orvocrwrp_FreeRecogResult(XITLOCR_LAYOUT_STRUCTURE* layout)
{
    g_calls.freedLayout += layout == &g_layout ? 1 : 0;
    if (g_ownsBitmaps) {
        std::free(g_bitmap);
        g_bitmap = nullptr;
    }
    return 0;
}

LV_EXPORT int orvocrwrp_ExecRecogOneChar(MUKI_CHAR_IMAGE, MUKI_CHAR_PARAM, MUKI_SPACE_SIZE*,
                                         tagCharColor* out)
{
    out->candidates[0].code = 0x82A0;
    out->candidates[0].score = 7;
    out->left = 3;
    out->top = 4;
    return 0;
}

LV_EXPORT int orvocrwrp_ExecRecogOneArea(BITMAPINFOHEADER*, XITLOCR_LAYOUT_STRUCTURE**, void*, long,
                                         void*)
{
    return 0;
}
