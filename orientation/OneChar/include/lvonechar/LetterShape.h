// Upright-or-upside-down vote of one Latin letter by its 5 x 5 density pattern, against a
// built-in table of the 62 digits and letters.
#pragma once

#include <cstdint>

/// One letter of the reference table.
struct NINSIKI_DIC
{
    const char* label;         // the full-width character, UTF-8 (informational)
    std::int32_t flag;         // 1: a best match with this letter tells the line's direction
    std::int32_t norm;         // sum of the squares of the pattern
    std::uint8_t pattern[25];  // 5 x 5 density 0-21, row by row from the top
    std::uint8_t spare[3];
};

/// The digits 0-9, then a-z, then A-Z.
extern const NINSIKI_DIC ninsiki_dic[];
extern const int ninsiki_dic_num;  // 62

/// A letter's 5 x 5 pattern, the same turned by 180 degrees (the values in reverse order),
/// and their common squared norm.
struct LETTER_PATTERN
{
    std::uint8_t upright[25];
    std::uint8_t turned[25];
    std::int32_t norm;
};

/// Compares the upright and the turned pattern with every table entry in order; the
/// strictly best similarity decides: 1 the letter stands upright, 2 upside down (its
/// turned pattern matched a letter that tells the direction), 0 no evidence. Never fails.
int jug_one_yama(const LETTER_PATTERN* letter);
