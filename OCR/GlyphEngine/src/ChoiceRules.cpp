// The rules that choose a page's text among its readings, and the console log's line for
// each choice.
//
// Contents
//   readsAsText()            a reading's characters read as text, not as a photograph's
//                            shades named as characters
//   blockReadsAsText()       the same of one block
//   passedOverText()         ink outside every block, or a line's end outside every word
//   needsSecondLook()        signs that a page's reading may have gone wrong
//   clearlyBetter()          whether a second reading of a page takes the first one's place
//   lineWorthReadingAgain()  a line across read less surely than a line read right, cut out
//                            across its neighbours or askew, with no character the reader
//                            cannot read at all
//   lineReadBetter()         whether a line read alone takes its first reading's place
//
// Method
//   A page's layout analysis looks for columns, tables, pictures and vertical text; on a page
//   of evenly set Hangul or ideographs, whose characters stand in a grid, it can take the line
//   starts, stacked above each other, for a column or for vertical text of their own, take
//   lines for a table, pass over whole lines, or find no text at all. Such a reading shows it
//   in its own figures: few characters read surely, many guesses, ink outside every block (or,
//   on a page set across, inside its blocks outside every word: a page left askew has its
//   lines' ends cut off), blocks over each other, or vertical blocks where the language is not
//   read down the page or beside horizontal ones. The page is then read again, and the second
//   reading is kept only where it reads better by the reader's own measure.
//
// Notes
//   (1) More characters alone never make a reading better: a reading the reader is less sure
//       of (lines read across a page set in columns) is never kept.
//   (2) A first reading that passed over text has the mean confidence of the part it read,
//       often its surest: a layout that keeps two lines of a short page, or a line but its
//       last word, reads those characters more surely on the mean than a reading of the whole
//       page reads all of them, and a short page's lost word has fewer characters than the
//       count margin asks. A second reading with no sign of going wrong that reads more
//       characters surely takes its place, whatever the means. Never on a page with vertical
//       text in a language read down, which never trades its columns for lines across them.
//   (3) Where the first reading's blocks are tangled and the second's are not, about as many
//       characters as surely are enough: the pieces of a tangled layout's lines stand each in
//       its own block, out of their order and off their line's row, which the confidence of
//       their characters does not show; and the tangled reading reads some characters twice,
//       not all of them in the same boxes, so that it counts more than it read.
//   (4) The reader's own layout analysis finds no text on a photograph, as it finds none on
//       a Latin page's pictures; the readings that make it read the page as one column or one
//       block name its shades as characters, surely enough to count as sure ones (80-89 on
//       the mean), but never as surely as text. Such a reading is no text, whatever it counts.
#include "ChoiceRules.h"

#include "lvplat/SysLog.h"

#include <algorithm>
#include <cstdio>

namespace lv::glyph {

namespace {

std::string printed(const char* format, double a, double b)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

namespace {

Verdict readAsText(int characters, double mean)
{
    if (characters == 0) {
        return {false, "no text: nothing read"};
    }
    if (mean < kTextFrom) {
        return {false, printed("no text: mean %.1f < %.0f", mean, kTextFrom)};
    }
    return {true, printed("read as text: mean %.1f >= %.0f", mean, kTextFrom)};
}

}  // namespace

Verdict readsAsText(const PageReading& page)
{
    return readAsText(page.characters(), page.meanConfidence());
}

Verdict blockReadsAsText(const std::vector<IDR_CHAR>& text)
{
    int characters = 0;
    double confidence = 0;
    for (const IDR_CHAR& c : text) {
        if (!isLineEnd(c) && c.candidates[0].code != 0x20) {
            ++characters;
            confidence += confidenceOf(c);
        }
    }
    return readAsText(characters, characters == 0 ? 0.0 : confidence / characters);
}

Verdict passedOverText(const PageReading& page)
{
    if (page.inkLeftOut > kInkLeftOut) {
        return {true,
                printed("ink left out of every block %.3f > %.2f", page.inkLeftOut, kInkLeftOut)};
    }
    if (!page.runsDown() && page.textLeftOut > kTextLeftOut) {
        return {true,
                printed("text left out of every word %.3f > %.2f", page.textLeftOut, kTextLeftOut)};
    }
    return {false, "no text passed over"};
}

Verdict needsSecondLook(const PageReading& page, bool readsDown)
{
    if (page.sure == 0) {
        return {true, "nothing read surely"};
    }
    if (page.doubtful * kGuessShare > page.sure + page.doubtful) {
        return {true, printed("guesses %.0f of %.0f characters", page.doubtful,
                              page.sure + page.doubtful)};
    }
    if (Verdict passed = passedOverText(page); passed.yes) {
        return passed;
    }
    if (page.tangled) {
        return {true, "blocks tangled"};
    }
    const bool across = !page.runsDown();
    if (across && page.vertical && (!readsDown || page.horizontal)) {
        return {true, "vertical blocks on a page read across"};
    }
    if (page.vertical && !readsDown) {
        return {true, "vertical blocks in a language not read down"};
    }
    return {false, "no sign of going wrong"};
}

Verdict clearlyBetter(const PageReading& second, const PageReading& first, bool readsDown)
{
    if (Verdict text = readsAsText(second); !text.yes) {
        return text;
    }
    if (!(readsDown && first.vertical) && passedOverText(first).yes &&
        !needsSecondLook(second, readsDown).yes && second.sure > first.sure) {
        return {true, printed("reads what the first passed over: %.0f sure > %.0f", second.sure,
                              first.sure)};
    }
    if (second.sure == 0) {
        return {false, "nothing read surely"};
    }
    if (second.meanConfidence() < first.meanConfidence() - kPageAsSure) {
        return {false, printed("less sure: mean %.1f < %.1f", second.meanConfidence(),
                               first.meanConfidence() - kPageAsSure)};
    }
    const int margin = std::max(kMoreAtLeast, first.sure / kMoreShare);
    if (second.sure > first.sure + margin) {
        return {true, printed("more read surely: %.0f > %.0f", second.sure, first.sure + margin)};
    }
    if (first.tangled && !second.tangled) {
        const bool aboutAsMany =
            second.sure * kAboutAsManyShare >= first.sure * (kAboutAsManyShare - 1);
        return {aboutAsMany, printed(aboutAsMany ? "untangled, about as many: %.0f of %.0f sure"
                                                 : "untangled, too few: %.0f of %.0f sure",
                                     second.sure, first.sure)};
    }
    if (second.sure < first.sure - margin) {
        return {false, printed("fewer read surely: %.0f < %.0f", second.sure, first.sure - margin)};
    }
    const bool surer = second.meanConfidence() >= first.meanConfidence() + kPageClearlySurer;
    return {surer, printed(surer ? "about as many, clearly surer: mean %.1f >= %.1f"
                                 : "about as many, not clearly surer: mean %.1f < %.1f",
                           second.meanConfidence(), first.meanConfidence() + kPageClearlySurer)};
}

Verdict lineWorthReadingAgain(const LineSpan& line)
{
    if (line.characters < kLineFewest) {
        return {false, "too short"};
    }
    if (line.meanConfidence() >= kLineUnsureBelow) {
        return {false, "read surely"};
    }
    if (line.worst < kLineUnreadableBelow) {
        return {false, printed("a character the reader cannot read, at %.1f < %.0f: read no "
                               "better alone",
                               line.worst, kLineUnreadableBelow)};
    }
    if (line.rowsReached() < kLineOffRowFrom) {
        return {false, printed("its characters in one row, %.2f of their heights < %.1f: cut "
                               "out as it stands",
                               line.rowsReached(), kLineOffRowFrom)};
    }
    return {true, "read less surely than a line read right"};
}

Verdict lineReadBetter(const LineSpan& again, const LineSpan& first)
{
    if (again.characters * kLineKeptShare < first.characters * (kLineKeptShare - 1)) {
        return {false,
                printed("too few characters: %.0f of %.0f", again.characters, first.characters)};
    }
    if (again.meanConfidence() < kLineReadRight) {
        return {false, printed("not read as a line read right: mean %.1f < %.1f",
                               again.meanConfidence(), kLineReadRight)};
    }
    if (again.meanConfidence() < first.meanConfidence() + kLineClearlySurer) {
        return {false, printed("not clearly surer: mean %.1f < %.1f", again.meanConfidence(),
                               first.meanConfidence() + kLineClearlySurer)};
    }
    return {true, printed("read right and surer: mean %.1f over %.1f", again.meanConfidence(),
                          first.meanConfidence())};
}

std::string figuresOf(const PageReading& page)
{
    char text[240];
    std::snprintf(text, sizeof text,
                  "%d sure, %d guesses, mean %.1f, ink left out %.3f, text left out %.3f%s%s",
                  page.sure, page.doubtful, page.meanConfidence(), page.inkLeftOut,
                  page.textLeftOut, page.tangled ? ", tangled" : "",
                  page.runsDown() ? ", in columns" : "");
    return text;
}

void traceChoice(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Info, "GlyphMgr: " + line);
}

}  // namespace lv::glyph
