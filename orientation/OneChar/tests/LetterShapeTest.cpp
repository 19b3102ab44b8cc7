// Up/down vote of one letter against the built-in letter table.
#include "lvonechar/LetterShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Builds letter patterns from the built-in table and checks which way jug_one_yama votes: 1 for
// upright, 2 for turned, 0 for no opinion. letterFrom fills both orientations from one table row,
// reversing the values for the turned one, and needs a single norm because reversal keeps the sum
// of squares.
LETTER_PATTERN letterFrom(const std::uint8_t (&upright)[25])
{
    LETTER_PATTERN p{};
    std::copy(std::begin(upright), std::end(upright), p.upright);
    std::reverse_copy(std::begin(upright), std::end(upright), p.turned);
    for (const std::uint8_t v : upright) {
        p.norm += v * v;
    }
    return p;
}

const NINSIKI_DIC& letter(const char* label)
{
    for (int i = 0; i < ninsiki_dic_num; ++i) {
        if (std::strcmp(ninsiki_dic[i].label, label) == 0) {
            return ninsiki_dic[i];
        }
    }
    ADD_FAILURE() << label;
    return ninsiki_dic[0];
}

TEST(LetterShape, BestMatchOfTheUprightOrTurnedPatternVotes)
{
    ASSERT_EQ(62, ninsiki_dic_num);
    const NINSIKI_DIC& b = letter("ｂ");  // tells the direction
    const NINSIKI_DIC& o = letter("ｏ");  // reads the same either way
    EXPECT_EQ(1, b.flag);
    EXPECT_EQ(0, o.flag);

    const LETTER_PATTERN upright = letterFrom(b.pattern);
    EXPECT_EQ(1, jug_one_yama(&upright));
    // Swapping the two arrays stands for the same letter seen upside down; the norm holds for
    // both.
    LETTER_PATTERN upsideDown = upright;
    std::swap(upsideDown.upright, upsideDown.turned);
    EXPECT_EQ(2, jug_one_yama(&upsideDown));
    const LETTER_PATTERN round = letterFrom(o.pattern);
    EXPECT_EQ(0, jug_one_yama(&round));
    const std::uint8_t nothing[25] = {};
    const LETTER_PATTERN blank = letterFrom(nothing);
    EXPECT_EQ(0, jug_one_yama(&blank));
}

}  // namespace
