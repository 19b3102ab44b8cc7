// The rules that decide which way up a page is, and the console log's line of each page's
// decision.
//
// Contents
//   samplesSure()          a Japanese, Chinese or Korean character vote sure of its turn
//   stripLinesName(), linesSure(), pooledLinesSure(), linesAgreed()
//                          Latin lines naming a way up, and surely
//   hangulShapeSure()      the sides of Hangul's bars sure of a turn
//   hangulFinalsTell(), hangulTurnCheck(), hangulAcrossCheck()
//                          a Korean character vote checked by the finals' side
//   pageLinesAgainst(), everyLineAgainst()
//                          Latin lines speaking against a character vote
//   printOnPaper(), textShown()
//                          whether a page shows text: print on paper
//   readingSure()          the turn a page reads clearly surest in
//   startPageTrace(), traceStep(), pageTrace(), writeDecision()
//                          the steps of a page's decision, one console line
//
// Notes
//   (1) A vote that names a turn it is not sure of leaves the page open (5), to be settled by a
//       reading of its text or named as kept as fed: leaving a page open never turns it, a
//       wrong turn would, in silence.
//   (2) Each rule keeps the integer truncations it was tuned with (trunc(0.8 x L)).
#include "lvdudoru/TurnRules.h"

#include "lvdudoru/P2icMuki.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace lv::dudoru {

namespace {

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...)
{
    char text[240];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The other side's code of a turn: half a turn away.
int halfTurnFrom(int code) { return (code + 1) % 4 + 1; }

}  // namespace

TurnVerdict samplesSure(const SampleVotes& votes)
{
    int best = 1;
    int all = 0;
    for (int v = 1; v <= 4; ++v) {
        best = votes.count[v] > votes.count[best] ? v : best;
        all += votes.count[v];
    }
    const int ahead = votes.count[best];
    const int others = all - ahead;
    const bool sure = ahead - others >= kSamplesAhead && ahead >= kSamplesTimes * others;
    return {sure ? best : 0,
            printed("samples 1:%d 2:%d 3:%d 4:%d rejected %d, %d for %d against %d: %s",
                    votes.count[1], votes.count[2], votes.count[3], votes.count[4], votes.count[5],
                    ahead, best, others, sure ? "sure" : "not sure")};
}

bool stripLinesName(int ahead, int other)
{
    return ahead - other > kStripLinesOver && other < static_cast<int>(kStripOtherShare * ahead);
}

TurnVerdict linesSure(const LineVotes& votes)
{
    const int L = std::max(votes.up, votes.down);
    const int S = std::min(votes.up, votes.down);
    const bool sure = L - S >= kLinesAhead && S * kLinesTimes <= L;
    const int code = votes.up > votes.down ? votes.upCode : votes.downCode;
    return {sure ? code : 0, printed("lines %d for %d, %d for %d: %s", votes.up, votes.upCode,
                                     votes.down, votes.downCode, sure ? "sure" : "not sure")};
}

TurnVerdict pooledLinesSure(const int byCode[5])
{
    int best = 1;
    for (int code = 2; code <= 4; ++code) {
        best = byCode[code] > byCode[best] ? code : best;
    }
    const int opposite = halfTurnFrom(best);
    const int across = byCode[best % 4 + 1] + byCode[opposite % 4 + 1];
    const std::string figures = printed("lines of every tile 1:%d 2:%d 3:%d 4:%d", byCode[1],
                                        byCode[2], byCode[3], byCode[4]);
    if (across != 0 || !stripLinesName(byCode[best], byCode[opposite])) {
        return {0, figures + ": no way up"};
    }
    const TurnVerdict sure = linesSure({byCode[best], byCode[opposite], best, opposite});
    return {sure.code == best ? best : kOpenText,
            figures + (sure.code == best ? ": sure" : ": not sure")};
}

int linesAgreed(const int byCode[5])
{
    int code = 0;
    for (int c = 1; c <= 4; ++c) {
        if (byCode[c] != 0) {
            if (code != 0) {
                return 0;
            }
            code = c;
        }
    }
    return code != 0 && byCode[code] >= kAgreedLines ? code : 0;
}

TurnVerdict hangulShapeSure(const HangulOdds& odds)
{
    const std::string figures = printed("Hangul bars %d, likeliest %d at odds %.1f, %.2f apart",
                                        odds.bars, odds.turn, odds.odds, odds.apart);
    if (odds.bars < kHangulFewestBars || odds.apart > kHangulMostApart) {
        return {0, figures + ": not Hangul's"};
    }
    if (odds.odds >= kHangulSureOdds) {
        return {odds.turn, figures + ": sure"};
    }
    return {kOpenText, figures + ": not sure"};
}

namespace {

// The finals that agree with a vote's turn and those against it (where that turn puts them
// above the vowels), along the vote's axis.
bool finalsOfTurn(int vote, const HangulFinals& finals, int* agree, int* against)
{
    switch (vote) {
        case 1:
            *agree = finals.below;
            *against = finals.above;
            return true;
        case 2:
            *agree = finals.left;
            *against = finals.right;
            return true;
        case 3:
            *agree = finals.above;
            *against = finals.below;
            return true;
        case 4:
            *agree = finals.right;
            *against = finals.left;
            return true;
        default:
            return false;
    }
}

// The side on which most of one axis's bars have their finals: 1 for `first`, -1 for `second`,
// 0 when too few bars or neither side has more than kHangulSideTimes the other's.
int finalsSide(int first, int second)
{
    if (first + second < kHangulFewestFinals) {
        return 0;
    }
    return first > kHangulSideTimes * second ? 1 : second > kHangulSideTimes * first ? -1 : 0;
}

// The turn both axes' finals give together: in upright Hangul the bars along the columns have
// their finals below and those along the rows on their right, and a turn takes both sides with
// it (a quarter turn clockwise puts them left and below); 0 unless both axes tell.
int turnOfBothAxes(const HangulFinals& finals)
{
    const int vertical = finalsSide(finals.below, finals.above);
    const int horizontal = finalsSide(finals.right, finals.left);
    if (vertical == 0 || horizontal == 0) {
        return 0;
    }
    if (vertical > 0) {
        return horizontal > 0 ? 1 : 2;
    }
    return horizontal < 0 ? 3 : 4;
}

std::string finalsFigures(int vote, const HangulFinals& finals)
{
    return printed("characters' %d, finals below %d above %d right %d left %d", vote, finals.below,
                   finals.above, finals.right, finals.left);
}

}  // namespace

bool hangulFinalsTell(int vote, const HangulFinals& finals)
{
    int agree = 0;
    int against = 0;
    if (!finalsOfTurn(vote, finals, &agree, &against)) {
        return false;
    }
    return agree + against >= kHangulFewestFinals || turnOfBothAxes(finals) != 0;
}

TurnVerdict hangulTurnCheck(int vote, const HangulFinals& finals)
{
    const std::string figures = finalsFigures(vote, finals);
    int agree = 0;
    int against = 0;
    if (!finalsOfTurn(vote, finals, &agree, &against)) {
        return {vote, figures + ": no vote to check"};
    }
    // each axis alone leaves two turns open (finals below: upright or a quarter clockwise); the
    // two together name one
    if (const int both = turnOfBothAxes(finals); both != 0) {
        // a quarter turn the characters read, which a short page's few finals put back upright:
        // the few finals are no surer than the characters, and the page is left open (as fed,
        // as upright would leave it) for the reading of its text to settle
        const int bars = finals.below + finals.above + finals.right + finals.left;
        if ((vote == 2 || vote == 4) && both == 1 && bars < kHangulFewFinalsOfAPage) {
            return {kOpenText, figures + printed(": a quarter turn %d bars put upright", bars)};
        }
        return {both, figures + printed(": both axes name %d", both)};
    }
    if (against >= kHangulFewestFinals && against > kHangulSideTimes * agree) {
        return {halfTurnFrom(vote), figures + ": finals against it, half a turn"};
    }
    return {vote, figures + ": as read"};
}

TurnVerdict hangulAcrossCheck(int vote, const HangulFinals& finals)
{
    const std::string figures = finalsFigures(vote, finals) + ", lines across";
    if (vote != 2 && vote != 4) {
        return {vote, figures + ": as read"};
    }
    const int side = finalsSide(finals.below, finals.above);
    const int code = side > 0 ? 1 : side < 0 ? 3 : 0;
    return {code, figures + (code != 0 ? ": the columns' finals" : ": the finals do not tell")};
}

TurnVerdict pageLinesAgainst(int judged, const LineVotes& whole)
{
    const TurnVerdict sure = whole.upCode != 0 ? linesSure(whole) : TurnVerdict{0, "no lines"};
    const std::string figures = "the page's " + sure.why;
    if (sure.code == 0) {
        return {0, figures};
    }
    return sure.code != judged ? TurnVerdict{kOpenText, figures + printed(", against %d", judged)}
                               : TurnVerdict{judged, figures + printed(", for %d", judged)};
}

TurnVerdict everyLineAgainst(int judged, int agreed, bool hangul)
{
    if (agreed == 0 || agreed == judged) {
        return {judged, printed("lines counted agree on %d: none against %d", agreed, judged)};
    }
    if (hangul) {
        return {judged, printed("every line names %d, on a page of Hangul: no vote", agreed)};
    }
    return {kOpenText, printed("every line names %d, against %d", agreed, judged)};
}

bool printOnPaper(int paper, int ink)
{
    return paper >= kPaperLevel && paper - ink >= kInkContrast;
}

TurnVerdict textShown(const PrintFigures& print)
{
    if (print.onPaper > 0) {
        return {kOpenText,
                printed("a line of print on paper (ink %d on %d)", print.ink, print.paper)};
    }
    if (print.lines == 0) {
        return {kNoText, "no line of print"};
    }
    return {kNoText, printed("%d lines of print, none on paper (the last ink %d on %d)",
                             print.lines, print.ink, print.paper)};
}

TurnVerdict readingSure(const TurnReading* readings, int count)
{
    if (count <= 0) {
        return {kOpenText, "nothing read"};
    }
    int best = 0;
    int most = 0;
    for (int i = 0; i < count; ++i) {
        most = std::max(most, readings[i].characters);
        if (readings[i].mean() > readings[best].mean()) {
            best = i;
        }
    }
    double next = 0;
    for (int i = 0; i < count; ++i) {
        if (i != best) {
            next = std::max(next, readings[i].mean());
        }
    }
    const TurnReading& b = readings[best];
    std::string figures;
    for (int i = 0; i < count; ++i) {
        figures += printed("%s%d: %d at %.1f", i == 0 ? "" : ", ", readings[i].degrees,
                           readings[i].characters, readings[i].mean());
    }
    if (b.characters < kReadingFewest || b.characters * kReadingAsManyShare < most) {
        return {kOpenText, figures + printed(": too few read at %d", b.degrees)};
    }
    if (b.mean() < kReadingSureEnough) {
        return {kOpenText,
                figures + printed(": none sure enough, %.1f < %.1f", b.mean(), kReadingSureEnough)};
    }
    if (b.mean() < next + kReadingClearlySurer) {
        return {kOpenText, figures + printed(": %d not clearly surer, %.1f < %.1f", b.degrees,
                                             b.mean(), next + kReadingClearlySurer)};
    }
    return {directionCodeOfDegrees(b.degrees), figures + printed(": %d clearly surest", b.degrees)};
}

std::string codeName(int code)
{
    switch (code) {
        case 0:
            return "none (0)";
        case 1:
            return "upright (1)";
        case 2:
            return "turn by 270 (2)";
        case 3:
            return "turn by 180 (3)";
        case 4:
            return "turn by 90 (4)";
        case 5:
            return "open (5)";
        default:
            return printed("code %d", code);
    }
}

namespace {

std::vector<std::string>& steps()
{
    static std::vector<std::string> s;
    return s;
}

}  // namespace

void startPageTrace() { steps().clear(); }

void traceStep(const std::string& what, const TurnVerdict& verdict)
{
    steps().push_back(what + ": " + verdict.why + " -> " + codeName(verdict.code));
}

void traceStep(const std::string& step) { steps().push_back(step); }

std::string pageTrace()
{
    std::string line;
    for (const std::string& s : steps()) {
        line += (line.empty() ? "" : "; ") + s;
    }
    return line;
}

void writeDecision(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Info, "Orientation: " + line);
}

}  // namespace lv::dudoru
