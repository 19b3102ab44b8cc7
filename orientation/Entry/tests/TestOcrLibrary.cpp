// A stand-in OCR control library for the orientation entry's tests: the five entries the
// entry binds (FreeEngine left out when built with LV_TEST_WITHOUT_FREE_ENGINE) and the page
// reading's turn, counting their calls, with a layout analysis and a reading that answer what
// the test set. Loaded from the
// test's library folder as the product loads the real one.
#include "lvdudoru/MukiEntries.h"
#include "lvplat/Export.h"

namespace {

constexpr int kAsThePage = -2;
constexpr int kWindowFails = -3;  // the reading of the window fails, as of a strip of edge
int g_layoutAnswer = 0;
int g_readingAnswer = -1;
int g_windowAnswer = kAsThePage;  // the reading of a window of the print
int g_windowHoldsAll = 1;
// InitEngine, layout, one character, SetLangAndEngine, FreeEngine, reading turn
int g_calls[6] = {};

}  // namespace

/// Degrees the layout analysis reports.
LV_EXPORT void TestOcrLibrary_setLayoutAnswer(int degrees) { g_layoutAnswer = degrees; }

/// The turn the page reads clearly best in, in degrees (-1: none).
LV_EXPORT void TestOcrLibrary_setReadingAnswer(int degrees) { g_readingAnswer = degrees; }

/// The turn a window of the page's print reads clearly best in (-2: as the whole page), and
/// whether the window holds all the print.
LV_EXPORT void TestOcrLibrary_setWindowAnswer(int degrees, int holdsAll)
{
    g_windowAnswer = degrees;
    g_windowHoldsAll = holdsAll;
}

/// Calls of one entry (the order above) since the last reset.
LV_EXPORT int TestOcrLibrary_calls(int which)
{
    return which >= 0 && which < 6 ? g_calls[which] : -1;
}

LV_EXPORT void TestOcrLibrary_reset()
{
    g_layoutAnswer = 0;
    g_readingAnswer = -1;
    g_windowAnswer = kAsThePage;
    g_windowHoldsAll = 1;
    for (int& c : g_calls) {
        c = 0;
    }
}

LV_EXPORT short InitEngine(int /*language*/)
{
    ++g_calls[0];
    return 0;
}

LV_EXPORT int ExecMuki_Layout_analisys(_P2IIMG* page, int /*unused*/, int* degrees)
{
    ++g_calls[1];
    if (page == nullptr || degrees == nullptr) {
        return 6;
    }
    *degrees = g_layoutAnswer;
    return 0;
}

LV_EXPORT int ExecMuki_OneChar(MUKI_CHAR_IMAGE /*image*/, MUKI_CHAR_PARAM /*param*/,
                               MUKI_SPACE_SIZE* /*space*/, MUKI_CHAR_RESULT* /*result*/)
{
    ++g_calls[2];
    return -1;  // no Japanese engine here
}

// The reading in turns: forty characters in each turn, read at a mean of 85 in each but the
// answer's, read at 98; a window of the page's print answers as set for it.
LV_EXPORT int ExecMuki_ReadingTurns(_P2IIMG* page, int part, int* characters, double* confidence,
                                    int* allPrint)
{
    ++g_calls[5];
    if (page == nullptr || characters == nullptr || confidence == nullptr || allPrint == nullptr) {
        return 6;
    }
    if (part == 1 && g_windowAnswer == kWindowFails) {
        return 1;
    }
    const int answer = part == 1 && g_windowAnswer != kAsThePage ? g_windowAnswer : g_readingAnswer;
    for (int k = 0; k < 4; ++k) {
        characters[k] = 40;
        confidence[k] = 40 * (answer == 90 * k ? 98.0 : 85.0);
    }
    *allPrint = part == 1 ? g_windowHoldsAll : 1;
    return 0;
}

LV_EXPORT int SetLangAndEngine(int /*language*/)
{
    ++g_calls[3];
    return 0;
}

#ifndef LV_TEST_WITHOUT_FREE_ENGINE
LV_EXPORT short FreeEngine()
{
    ++g_calls[4];
    return 0;
}
#endif
