// The rules that decide which way up a page is, on small vote results: when a character vote,
// a line vote or Hangul's shape is sure of its turn, how Hangul's finals check a vote, when a
// page's Latin lines speak against its characters, whether a page shows text, and which turn a
// reading in turns names.
#include "lvdudoru/TurnRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

using lv::dudoru::TurnVerdict;

// Each case: the verdict's code, and a word of its reason.
void expectVerdict(const TurnVerdict& v, int code, const char* word)
{
    EXPECT_EQ(code, v.code) << v.why;
    EXPECT_NE(std::string::npos, v.why.find(word)) << v.why;
}

TEST(TurnRules, ACharacterVoteIsSureWellAheadOfEveryOtherTurnTogether)
{
    struct Case
    {
        const char* name;
        SampleVotes samples;  // none, 1-4, rejected
        int code;
    };
    const Case cases[] = {
        {"six_for_upright", {{0, 6, 0, 0, 0, 0}}, 1},
        {"a_quarter_turn", {{0, 0, 5, 0, 0, 0}}, 2},
        {"two_against_one", {{0, 2, 1, 0, 0, 0}}, 0},
        {"four_against_one", {{0, 4, 0, 1, 0, 0}}, 1},
        {"six_against_three_turns", {{0, 6, 1, 1, 1, 0}}, 1},
        {"seven_against_four", {{0, 7, 2, 0, 2, 0}}, 0},
        {"rejected_and_unread_do_not_count", {{9, 3, 0, 0, 0, 9}}, 1},
        {"even", {{0, 3, 0, 3, 0, 0}}, 0},
        {"nothing_read", {{3, 0, 0, 0, 0, 4}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectVerdict(lv::dudoru::samplesSure(c.samples), c.code,
                      c.code != 0 ? ": sure" : "not sure");
    }
}

TEST(TurnRules, LinesNameAWayUpAndAreSureOfItByTheirCounts)
{
    struct Case
    {
        LineVotes lines;  // up, down, their codes
        bool named;       // as one strip's vote
        int code;         // sure
    };
    const Case cases[] = {
        {{3, 0, 1, 3}, true, 1},  {{0, 3, 1, 3}, true, 3},   {{2, 0, 1, 3}, false, 0},
        {{10, 7, 1, 3}, true, 0}, {{10, 8, 1, 3}, false, 0}, {{6, 2, 1, 3}, true, 1},
        {{7, 3, 1, 3}, true, 0},  {{0, 4, 4, 2}, true, 2},   {{0, 0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines.up << " up, " << c.lines.down << " down");
        EXPECT_EQ(c.named, lv::dudoru::stripLinesName(std::max(c.lines.up, c.lines.down),
                                                      std::min(c.lines.up, c.lines.down)));
        expectVerdict(lv::dudoru::linesSure(c.lines), c.code, c.code != 0 ? "sure" : "not sure");
    }
    // the lines of every tile together: by the code each line gives
    struct Pooled
    {
        const char* name;
        int byCode[5];
        int code;
        int agreed;
    };
    const Pooled pooled[] = {
        {"three_upright", {0, 3, 0, 0, 0}, 1, 1},
        {"ten_against_seven_a_guess", {0, 10, 0, 7, 0}, 5, 0},
        {"a_line_across", {0, 3, 1, 0, 0}, 0, 0},
        {"two_lines", {0, 0, 0, 2, 0}, 0, 3},
        {"one_line", {0, 0, 1, 0, 0}, 0, 0},
        {"on_their_side", {0, 0, 0, 0, 4}, 4, 4},
    };
    for (const Pooled& c : pooled) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, lv::dudoru::pooledLinesSure(c.byCode).code);
        EXPECT_EQ(c.agreed, lv::dudoru::linesAgreed(c.byCode));
    }
}

TEST(TurnRules, HangulsShapeNamesATurnWithEnoughBarsSpreadAsHangulsAndSureOdds)
{
    struct Case
    {
        const char* name;
        HangulOdds odds;  // turn, odds, apart, bars
        int code;
        const char* word;
    };
    const Case cases[] = {
        {"a_full_page", {1, 285.9, 0.21, 485}, 1, ": sure"},
        {"upside_down", {3, 44.6, 0.30, 81}, 3, ": sure"},
        {"odds_short_of_sure", {1, 11.9, 0.21, 60}, 5, "not sure"},
        {"spread_unlike_hangul", {2, 50.0, 0.61, 100}, 0, "not Hangul"},
        {"too_few_bars", {1, 50.0, 0.10, 19}, 0, "not Hangul"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectVerdict(lv::dudoru::hangulShapeSure(c.odds), c.code, c.word);
    }
}

TEST(TurnRules, HangulFinalsCheckAVoteOnBothAxes)
{
    // finals counted on rendered Korean pages in each turn; a reader's vote on one of them
    struct Case
    {
        const char* name;
        int vote;
        HangulFinals finals;  // below, above, right, left
        bool tell;
        int checked;
    };
    const Case cases[] = {
        {"upright, read upright", 1, {11, 0, 9, 2}, true, 1},
        {"upside down, read a quarter turned", 4, {0, 11, 2, 9}, true, 3},
        {"turned a quarter, read the other quarter", 4, {21, 3, 0, 21}, true, 2},
        {"turned three quarters, read so", 4, {2, 9, 11, 0}, true, 4},
        {"only the columns tell: half a turn", 1, {0, 6, 6, 6}, true, 3},
        {"only the rows tell: half a turn", 2, {6, 6, 6, 0}, true, 4},
        {"too few bars: as read", 1, {0, 2, 2, 3}, false, 1},
        {"a quarter turn a few bars put upright: open", 4, {4, 1, 3, 0}, true, 5},
        {"a quarter turn many bars put upright", 2, {11, 1, 9, 0}, true, 1},
        {"no turn: as given", 0, {0, 11, 2, 9}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.tell, lv::dudoru::hangulFinalsTell(c.vote, c.finals));
        EXPECT_EQ(c.checked, lv::dudoru::hangulTurnCheck(c.vote, c.finals).code);
    }
    // lines across read a quarter turned: the columns' finals (as counted on a scanned
    // upside-down page) decide, or nothing does
    struct Across
    {
        int vote;
        HangulFinals finals;
        int checked;
    };
    for (const Across& c :
         {Across{4, {0, 6, 5, 3}, 3}, Across{2, {9, 2, 0, 11}, 1}, Across{4, {2, 2, 5, 3}, 0},
          Across{3, {9, 0, 0, 0}, 3}, Across{1, {0, 9, 0, 0}, 1}}) {
        SCOPED_TRACE(c.vote);
        EXPECT_EQ(c.checked, lv::dudoru::hangulAcrossCheck(c.vote, c.finals).code);
    }
}

TEST(TurnRules, LatinLinesLeaveACharacterVoteOpenOnlyWhereTheyTellAnotherTurn)
{
    struct Whole
    {
        const char* name;
        int judged;
        LineVotes whole;
        int code;  // 5 open, the vote where they are sure of it, 0 no say
    };
    const Whole wholes[] = {
        {"sure_of_another", 1, {0, 12, 1, 3}, 5}, {"sure_of_the_vote", 3, {0, 12, 1, 3}, 3},
        {"not_sure", 1, {2, 1, 1, 3}, 0},         {"no_lines", 1, {0, 0, 0, 0}, 0},
        {"on_their_side", 4, {0, 5, 4, 2}, 5},
    };
    for (const Whole& c : wholes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, lv::dudoru::pageLinesAgainst(c.judged, c.whole).code);
    }
    struct Every
    {
        const char* name;
        int judged;
        int agreed;
        bool hangul;
        int code;
    };
    const Every every[] = {
        {"another_turn", 1, 3, false, 5},
        {"another_turn_on_hangul", 1, 3, true, 1},
        {"the_same_turn", 2, 2, false, 2},
        {"lines_do_not_agree", 1, 0, false, 1},
    };
    for (const Every& c : every) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, lv::dudoru::everyLineAgainst(c.judged, c.agreed, c.hangul).code);
    }
}

TEST(TurnRules, APageShowsTextWhereALineOfPrintStandsOnPaper)
{
    struct Case
    {
        const char* name;
        int paper;
        int ink;
        bool onPaper;
    };
    const Case lines[] = {
        {"black_on_white", 255, 0, true},
        {"on_grainy_grey_paper", 243, 20, true},
        {"a_photographs_grain_on_grass", 124, 85, false},
        {"light_but_faint", 200, 110, false},
        {"dark_paper", 159, 0, false},
        {"at_the_limits", 160, 64, true},
    };
    for (const Case& c : lines) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.onPaper, lv::dudoru::printOnPaper(c.paper, c.ink));
    }
    expectVerdict(lv::dudoru::textShown({0, 0, 0, 0}), 0, "no line of print");
    expectVerdict(lv::dudoru::textShown({12, 0, 121, 88}), 0, "none on paper");
    expectVerdict(lv::dudoru::textShown({3, 1, 255, 0}), 5, "on paper");
}

TEST(TurnRules, AReadingInTurnsNamesTheTurnItReadsClearlySurestIn)
{
    using Reading = lv::dudoru::TurnReading;
    // readings in the order they are weighed (0, 180, 90, 270): characters and their mean
    const auto readings = [](int c0, double m0, int c1, double m1, int c2, double m2, int c3,
                             double m3) {
        return std::array<Reading, 4>{Reading{0, c0, c0 * m0}, Reading{180, c1, c1 * m1},
                                      Reading{90, c2, c2 * m2}, Reading{270, c3, c3 * m3}};
    };
    struct Case
    {
        const char* name;
        std::array<Reading, 4> read;
        int code;
        const char* word;
    };
    const Case cases[] = {
        // an eight-line Chinese page, upright
        {"upright", readings(166, 99.0, 160, 83.4, 163, 85.1, 171, 82.9), 1, "clearly surest"},
        {"a_quarter_clockwise", readings(60, 84.0, 58, 85.0, 61, 97.5, 60, 86.0), 4, "clearly"},
        {"three_quarters", readings(60, 84.0, 58, 85.0, 61, 86.0, 60, 97.5), 2, "clearly"},
        {"upside_down", readings(60, 84.0, 58, 98.0, 61, 86.0, 60, 85.0), 3, "clearly"},
        // a dense Korean page in a face the reader reads less surely
        {"none_sure_enough", readings(678, 94.6, 753, 91.8, 608, 90.8, 601, 90.3), 5,
         "none sure enough"},
        {"not_clearly_surer", readings(100, 97.0, 100, 94.5, 100, 90.0, 100, 90.0), 5,
         "not clearly surer"},
        {"too_few_characters", readings(7, 99.0, 6, 80.0, 7, 80.0, 7, 80.0), 5, "too few"},
        {"fewer_than_half_the_busiest", readings(40, 99.0, 81, 85.0, 60, 85.0, 60, 85.0), 5,
         "too few"},
        {"half_the_busiest", readings(40, 99.0, 80, 85.0, 60, 85.0, 60, 85.0), 1, "clearly"},
        {"nothing_read", readings(0, 0, 0, 0, 0, 0, 0, 0), 5, "too few"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectVerdict(lv::dudoru::readingSure(c.read.data(), 4), c.code, c.word);
    }
}

}  // namespace
