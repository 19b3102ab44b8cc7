// The rules that decide which way up a page is from what its votes and readings counted: when
// a vote of characters, of lines or of Hangul's shape is sure of its turn, when Hangul's final
// consonants check a vote, when the lines of a page speak against its characters' vote, when a
// reading of the page in its turns names one, and whether a page shows text at all. Every
// threshold of those decisions is in the block below; each rule gives its answer with the rule
// and the figures that decided it, and the steps of a page's decision make one line of the
// console log.
#pragma once

#include "lvdudoru/CharTest.h"
#include "lvdudoru/Dudoru.h"

#include <string>

namespace lv::dudoru {

// --- thresholds ---------------------------------------------------------------------------
// Characters. A strip's samples of Japanese, Chinese or Korean are each read best in one turn;
// its vote (a unique majority of two or more) can rest on one character read one way more than
// another, and most ideographs read about as well on their side as upright. A turn is sure with
// kSamplesAhead votes more than all the other turns together, and kSamplesTimes as many.
inline constexpr int kSamplesAhead = 3;
inline constexpr int kSamplesTimes = 2;

// Lines. Latin lines stand upright or upside down by their letters' steady edge. A strip's vote
// names a way up with more than kStripLinesOver lines ahead and the other way fewer than
// kStripOtherShare of them (ten lines against seven); it is sure with kLinesAhead lines more
// that way than the other and kLinesTimes as many.
inline constexpr int kStripLinesOver = 2;
inline constexpr double kStripOtherShare = 0.8;
inline constexpr int kLinesAhead = 3;
inline constexpr int kLinesTimes = 3;
// Every line counted on a page naming one other turn than the characters' vote, kAgreedLines
// of them at least, speaks against that vote.
inline constexpr int kAgreedLines = 2;

// Hangul's shape. The sides of its vowels' bars (kHangulFewestBars at least, spread as upright
// Hangul spreads them once turned: at most kHangulMostApart, twice the share of the bars that
// would have to move to other sides) name a turn surely where that turn is likelier than any
// other by odds of kHangulSureOdds (a natural logarithm).
inline constexpr int kHangulFewestBars = 20;
inline constexpr double kHangulMostApart = 0.6;
inline constexpr double kHangulSureOdds = 12.0;

// Hangul's finals. Upside-down Hangul reads about as well as upright Hangul, so a Korean
// character vote is checked against the side of the vowels' bars on which the final consonants
// sit: an axis tells with kHangulFewestFinals bars at least and more than kHangulSideTimes as
// many on one side as on the other. A quarter turn that both axes put back upright with fewer
// than kHangulFewFinalsOfAPage bars in all (a short page's, three lines or so) is no surer than
// the characters.
inline constexpr int kHangulFewestFinals = 3;
inline constexpr int kHangulSideTimes = 2;
inline constexpr int kHangulFewFinalsOfAPage = 4 * kHangulFewestFinals;

// The reading in turns. Read the right way up, lines are read at a mean confidence of 96-99;
// upside down or on their side the reader still names most shapes, at 80-93 on the mean. A turn
// rights the page where it reads kReadingFewest characters at least, at least 1 /
// kReadingAsManyShare as many as the busiest turn, at a mean of kReadingSureEnough at least and
// kReadingClearlySurer points above every other turn.
inline constexpr int kReadingFewest = 8;
inline constexpr int kReadingAsManyShare = 2;
inline constexpr double kReadingSureEnough = 95.0;
inline constexpr double kReadingClearlySurer = 3.0;
// Text on a page. A page shows text where a line of print (three or more character-sized
// shapes in a row, standing clear of other shapes) stands on paper: its paper (the level four
// in five of the gray pixels of its box reach at most) kPaperLevel at least, and its ink (the
// level of the darkest twentieth) kInkContrast levels below that at least. Print is dark ink
// on light paper, white or grey (1-2 on 255 on a page's lines, 4-20 on 243 on grainy grey
// paper); the rows of character-sized specks a photograph's grain, texture and edges make are
// mid-tones on mid-tones (85-96 on 116-124 on a landscape scanned at 150 ppi). A page without
// text is neither turned nor named, nor read in its turns: what the votes read in it is no text.
inline constexpr int kPaperLevel = 160;
inline constexpr int kInkContrast = 96;
// ------------------------------------------------------------------------------------------

/// Codes of a decision: a turn 1-4 (1 upright, 2 turn by 270 degrees, 3 by 180, 4 by 90), no
/// text (0), or text whose way up is open (5).
inline constexpr int kNoText = 0;
inline constexpr int kOpenText = 5;

/// A rule's answer (a code, or 0 where the rule names nothing), with the rule and the figures
/// that gave it ("samples 1:6 2:0 3:0 4:1, 6 against 1: sure").
struct TurnVerdict
{
    int code = 0;
    std::string why;
};

/// The turn the samples' votes name surely; 0 when none is.
TurnVerdict samplesSure(const SampleVotes& votes);

/// Whether a strip's line vote names a way up: `ahead` lines that way, `other` the other way.
bool stripLinesName(int ahead, int other);
/// The code (upCode or downCode) of the way up the lines name surely; 0 when neither is.
TurnVerdict linesSure(const LineVotes& votes);
/// The lines of every tile pooled, by the code each gives (index 1-4): the code most of them
/// give where they name it as one strip's lines would, none across it, and surely; 5 where they
/// name it but not surely (a guess); 0 otherwise.
TurnVerdict pooledLinesSure(const int byCode[5]);
/// The code every counted line gives (index 1-4), kAgreedLines of them at least; 0 otherwise.
int linesAgreed(const int byCode[5]);

/// The turn Hangul's shape names surely; 5 where the bars are Hangul's but no turn is sure; 0
/// where they are too few or not spread as Hangul's.
TurnVerdict hangulShapeSure(const HangulOdds& odds);

/// Whether enough bars (kHangulFewestFinals) lie along the axis of a vote (1-4) to check it, or
/// both axes name a turn.
bool hangulFinalsTell(int vote, const HangulFinals& finals);
/// A decided vote (1-4) checked against the finals: the turn both axes name together; else
/// turned by half a turn when at least kHangulFewestFinals bars, more than twice as many as agree
/// with it, have their finals where that vote's turn puts them above the vowels; else as given.
/// A quarter turn (2 or 4) that both axes put back upright with fewer than
/// kHangulFewFinalsOfAPage bars in all gives 5 (text whose way up is open). Other votes as given.
TurnVerdict hangulTurnCheck(int vote, const HangulFinals& finals);
/// A vote (1-4) of a Korean strip whose lines run across: Korean is set across, so a quarter
/// turn (2 or 4) would stand its lines on end; such a vote gives way to the columns' finals
/// (below: upright 1, above: upside down 3), or to 0 when they do not tell; 1 and 3 as given.
TurnVerdict hangulAcrossCheck(int vote, const HangulFinals& finals);

/// The lines of the whole page against a character vote `judged` (1-4): 5 where they surely
/// name another turn, `judged` where they surely name it, 0 where they are not sure. (Not asked
/// where the shape of the page's Hangul named the turn surely: Hangul's lines read the other
/// way up to the Latin line test, as consistently as Latin lines read the right way up.)
TurnVerdict pageLinesAgainst(int judged, const LineVotes& whole);
/// Every line counted on the page (`agreed` the code they all give, 0 when they do not agree)
/// against a character vote `judged`: 5 where they name another turn on a page without Hangul
/// (whose lines the Latin line test reads the other way up, as consistently), else `judged`.
TurnVerdict everyLineAgainst(int judged, int agreed, bool hangul);

/// The lines of print found on a page, those standing on paper, and the levels of the last one
/// weighed: its paper and its ink.
struct PrintFigures
{
    int lines = 0;
    int onPaper = 0;
    int paper = 0;
    int ink = 0;
};
/// Whether a line of print of the paper and ink levels given stands on paper.
bool printOnPaper(int paper, int ink);
/// Whether the page shows text: 5 (text, its way up open) where a line of print stands on
/// paper, 0 (no text) otherwise. A turn or an open page stands only on a page that shows text.
TurnVerdict textShown(const PrintFigures& print);

/// The turn (degrees clockwise 0, 90, 180, 270) of one reading of a page, the characters read
/// and their confidence summed.
struct TurnReading
{
    int degrees = 0;
    int characters = 0;
    double confidence = 0;
    double mean() const { return characters == 0 ? 0.0 : confidence / characters; }
};
/// The code of the turn a page reads clearly surest in, among `count` readings (the first
/// read wins a tie); 5 where none does.
TurnVerdict readingSure(const TurnReading* readings, int count);

/// "upright (1)", "turn by 270 (2)", ..., "none (0)", "open (5)".
std::string codeName(int code);

// --- the page decision's line ---------------------------------------------------------------
// The steps of the decision in hand: the page engine's passes and the orientation entry add
// each rule that gave the page its code on the way, and the entry writes them as one line of
// the console log. One page at a time, as the engine's other state.

/// Starts the steps of a page's decision (the earlier page's are dropped).
void startPageTrace();
/// Adds a step: what was asked and its verdict ("the Hangul shape: 1 sure, odds 285.9 >= 12.0").
void traceStep(const std::string& what, const TurnVerdict& verdict);
void traceStep(const std::string& step);
/// The steps so far, joined by "; ".
std::string pageTrace();
/// Writes one line to the console log, after "Orientation: ".
void writeDecision(const std::string& line);

}  // namespace lv::dudoru
