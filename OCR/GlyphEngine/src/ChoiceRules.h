// The rules that choose a page's text among its readings: when a reading may have gone wrong
// and the page is read again, when a second reading takes the first one's place, and when a
// line read again alone takes its line's place. Every threshold of those choices is in the
// block below; each rule gives its answer with the rule and the figures that decided it, for
// the console log.
#pragma once

#include "PageReading.h"

#include <string>
#include <vector>

namespace lv::glyph {

// --- thresholds ---------------------------------------------------------------------------
// Characters. The reader's confidence of a character (0-100) below which it is a guess.
inline constexpr float kDoubtfulBelow = 60.0f;

// A page's reading may have gone wrong (and is read again) where
//   one character in kGuessShare or more is a guess,
//   more than kInkLeftOut of the page's dark pixels lie outside every block, or
//   (across) more than kTextLeftOut of its text blocks' dark pixels lie outside every word.
inline constexpr int kGuessShare = 5;
inline constexpr double kInkLeftOut = 0.03;
inline constexpr double kTextLeftOut = 0.03;

// A second reading of a page takes the first one's place where the reader is as sure of it on
// the mean (kPageAsSure points lower at most) and it reads
//   more characters surely by a margin of kMoreAtLeast, or one in kMoreShare of the first's
//   if more (the characters a layout loses where it cuts its lines or passes over them),
//   about as many (the margin fewer at most) kPageClearlySurer points surer on the mean, or,
//   where only the first reading's blocks are tangled, one in kAboutAsManyShare fewer at most.
inline constexpr double kPageAsSure = 1.0;
inline constexpr int kMoreAtLeast = 8;
inline constexpr int kMoreShare = 50;
inline constexpr double kPageClearlySurer = 4.0;
inline constexpr int kAboutAsManyShare = 10;

// Lines across. A line read right reads at a mean confidence of 98.5-99.5, one the reader
// turned into noise at 93-97.5: the reader is sure of its guesses, only less so. A line of
// kLineFewest characters or more read below kLineUnsureBelow is read again alone; the new
// reading takes its place where it reads as a line read right does (kLineReadRight at least),
// kLineClearlySurer points surer than the first, keeping (kLineKeptShare - 1) in
// kLineKeptShare of its characters at least. A second reading of a line read about as well
// (96-98) can be surer by a point or so of a few other characters, which is no better reading.
// A line is not read again where one of its characters reads below kLineUnreadableBelow: a
// mark the reader cannot read at all (it gives such a mark 0-8), which it reads no better
// alone, and which keeps a line of 20-30 characters 3-5 points below a line read right
// whatever the others read. A line its layout cut short or across reads its doubtful
// characters at 15-85, and is read again.
// Nor is a line whose characters stand in one row, reaching over fewer than kLineOffRowFrom of
// their heights top to foot (1.0-1.6 on a page set straight): the layout cut it out as it
// stands, and alone it reads as it did. A line cut across its neighbours' ends, or left askew,
// has characters reaching into the rows beside it (1.8-3.1), and is read again.
inline constexpr int kLineFewest = 4;
inline constexpr double kLineUnsureBelow = 98.0;
inline constexpr double kLineUnreadableBelow = 10.0;
inline constexpr double kLineOffRowFrom = 1.7;
inline constexpr double kLineReadRight = 98.9;
inline constexpr double kLineClearlySurer = 1.0;
inline constexpr int kLineKeptShare = 3;

// The page's slant is measured on lines of kSlantFewest characters or more, of which fewer
// than one in kGuessShare is a guess.
inline constexpr int kSlantFewest = 8;

// Text. The reader reads a block of text at a mean confidence of 94-99.5, a line of it that it
// turned into noise at 93 and more. Made to read a photograph (its shading, grain and edges)
// as one block, it names shapes as characters at 80-89 on the mean, a few short lines up to 95.
// A reading, or a block of one, whose characters read below kTextFrom on the mean is no text:
// such a reading takes no other's place, a page whose layout and one column read no text is
// not read as one block (which names every shade of a photograph, and takes the most time),
// and a block of the kept reading that reads no text is left out.
inline constexpr double kTextFrom = 90.0;
// ------------------------------------------------------------------------------------------

/// A rule's answer, the rule that gave it and its figures ("ink left out 0.041 > 0.03").
struct Verdict
{
    bool yes = false;
    std::string why;
};

/// Whether a reading's characters read as text: some are read, kTextFrom on the mean at least.
Verdict readsAsText(const PageReading& page);

/// The same of one block's characters (its text, line end and space records left out).
Verdict blockReadsAsText(const std::vector<IDR_CHAR>& text);

/// Whether the reading passed over text: it left ink out of every block, or, across, inside
/// its blocks out of every word.
Verdict passedOverText(const PageReading& page);

/// Whether the page's reading may have gone wrong, so that it is read again. `readsDown`: the
/// language is read down the page with data of its own.
Verdict needsSecondLook(const PageReading& page, bool readsDown);

/// Whether the second reading of a page takes the first one's place.
Verdict clearlyBetter(const PageReading& second, const PageReading& first, bool readsDown);

/// Whether a line of a reading across is read again alone.
Verdict lineWorthReadingAgain(const LineSpan& line);

/// Whether a line's reading alone takes the place of its first reading.
Verdict lineReadBetter(const LineSpan& again, const LineSpan& first);

/// The reading's figures for the console log ("412 sure, 3 guesses, mean 96.1, ...").
std::string figuresOf(const PageReading& page);

/// Writes one line of the engine's choices to the console log.
void traceChoice(const std::string& line);

}  // namespace lv::glyph
