// How a page reads in its four turns, with the Japanese-side engine's own reading of its text.
#pragma once

#include "lvimg/P2IIMG.h"

namespace lv::ocr {

/// Reads the page's text across in its four turns with the current Japanese-side engine (a
/// language of 1 to 4): entry k of `characters` and `confidence` (4 entries each) receive the
/// characters read in the page turned clockwise by k quarters and their confidence (0-100
/// each) summed. `part` 0 reads the whole page; 1 a window of its print (whole lines around its
/// middle, a few square inches of them), *allPrint telling whether the window holds all of it
/// (1, as for the whole page) or not (0). The entries are set before the first return. 0, 1
/// (the engine failed) or 6 (a null argument, a part other than 0 and 1, or no Japanese-side
/// engine bound for the current language). Which turn rights the page is the orientation
/// entry's rule.
int execReadingTurns(_P2IIMG* page, int part, int* characters, double* confidence, int* allPrint);

}  // namespace lv::ocr
