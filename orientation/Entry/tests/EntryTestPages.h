// An English typed page for the orientation entry's tests.
#pragma once

#include "lvorienttest/TextPage.h"

namespace lv::mukitest {

/// 24 lines of 11-point serif text on an A4 page at 300 dpi, turned clockwise by `turn`.
inline lv::orienttest::GrayPage englishPage(int turn)
{
    static const char* const kText[] = {
        "The quick brown fox jumps over the lazy dog while the patient",
        "keeper of the old lighthouse gathers driftwood along the shore.",
        "Every morning he climbs the spiral stairs to polish the great lamp,",
        "checking the brass fittings and the heavy glass for any sign of frost.",
        "His daughter sends letters from the city, describing bright streets,",
        "busy markets and the quiet gardens where she likes to read in spring.",
        "He keeps each letter in a wooden box beside the logbook, which records",
        "the weather, the passing ships and the height of every tide by hand.",
    };
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    for (int i = 0; i < 24; ++i) {
        spec.lines.push_back(lv::orienttest::utf32(kText[i % 8]));
    }
    return lv::orienttest::turnPage(lv::orienttest::renderTextPage(spec), turn);
}

}  // namespace lv::mukitest
