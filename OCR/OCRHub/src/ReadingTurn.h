// Which way up a page reads, told by the Japanese-side engine's own reading of its text.
#pragma once

#include "lvimg/P2IIMG.h"

namespace lv::ocr {

/// Reads the page's text across in its four turns with the current Japanese-side engine (a
/// language of 1 to 4) and sets *degrees to the clockwise turn (0, 90, 180 or 270) whose
/// reading the engine is clearly surest of, or to -1 when no turn is. *degrees is set before
/// the first return. 0, 1 (the engine failed) or 6 (a null argument, or no Japanese-side
/// engine bound for the current language).
int execReadingTurn(_P2IIMG* page, int* degrees);

}  // namespace lv::ocr
