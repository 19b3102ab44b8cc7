// An English typed page for the orientation entry's tests.
#pragma once

#include "lvorienttest/TextPage.h"

#include <algorithm>
#include <cstdint>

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

/// A short note: five lines of 12-point sans text high on an A4 page at 300 dpi, left askew
/// as a sheet fed a little crooked (its right end `drop` pixels lower than its left), then
/// turned clockwise by `turn`.
inline lv::orienttest::GrayPage shortEnglishPage(int turn, int drop)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::sansFont();
    spec.points = 12;
    for (const char* line : {
             "The committee met on Tuesday to review the budget for the coming year.",
             "Several members asked whether the new library would open before winter.",
             "After a long discussion they agreed to postpone the final vote by a week.",
             "Please send your comments to the secretary no later than Friday morning.",
             "The river rose quickly after the storm, and the old bridge was closed.",
         }) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    lv::orienttest::GrayPage flat = lv::orienttest::renderTextPage(spec);
    lv::orienttest::GrayPage askew = flat;
    std::fill(askew.pixels.begin(), askew.pixels.end(), std::uint8_t{255});
    for (int x = 0; x < flat.width; ++x) {
        const int shift = drop * x / flat.width;
        for (int y = std::max(0, -shift); y < flat.height && y + shift < flat.height; ++y) {
            askew.pixels[static_cast<std::size_t>(y + shift) * askew.bpl + x] =
                flat.pixels[static_cast<std::size_t>(y) * flat.bpl + x];
        }
    }
    return lv::orienttest::turnPage(askew, turn);
}

}  // namespace lv::mukitest
