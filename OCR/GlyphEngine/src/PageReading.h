// One reading pass over the attached page and the figures that tell how it went: its blocks
// with their kind, box and characters, the reader's confidence in them, and the ink it passed
// over.
#pragma once

#include "Engine.h"

#include <array>
#include <cstddef>
#include <tesseract/publictypes.h>
#include <utility>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace lv::glyph {

/// What one reading pass over the page gave: its blocks, each with its kind, its box in the
/// reduced picture (l, t, r, b) and its characters, and the reader's confidence in them.
struct PageReading
{
    std::vector<std::vector<IDR_CHAR>> text;
    std::vector<int> kinds;
    std::vector<std::array<int, 4>> boxes;
    int sure = 0;             // characters read with confidence
    int doubtful = 0;         // characters read as guesses
    double confidence = 0;    // the reader's confidence, summed over those characters
    bool vertical = false;    // a block was taken for vertical text
    bool horizontal = false;  // and one for horizontal text
    bool tangled = false;     // blocks lie over each other, or one was taken for a table
    double inkLeftOut = 0;    // share of the dark pixels outside every block
    double textLeftOut = 0;   // share of the dark pixels of the text blocks outside every
                              // word read in them
    std::vector<std::array<int, 4>> words;  // boxes of the words read (reduced picture)
    long long downArea = 0;                 // area of the blocks taken for vertical text
    long long acrossArea = 0;               // and of those taken for horizontal text
    bool readDown = false;  // the vertical blocks' text was read with the reader of vertical
                            // text (else as the layout pass read it)
    // the blocks left out of the kept reading because their characters did not read as text
    // (text read unsurely, or a photograph's shades): their kind and box, in page order
    std::vector<std::pair<int, std::array<int, 4>>> leftOut;

    int characters() const { return sure + doubtful; }
    double meanConfidence() const
    {
        return characters() == 0 ? 0.0 : confidence / static_cast<double>(characters());
    }
    /// The page is set in columns: its vertical blocks cover more of it than its horizontal
    /// ones.
    bool runsDown() const { return downArea > acrossArea; }
};

/// One reading pass over the rectangle (caller's pixels) with the reader and page
/// segmentation given; `kind` forces the kind of every block (0: as the reader's layout found
/// it). The reader sees `picture` where one is given (a copy of the page), else the page.
/// `laidOut`: the reader holds the page and its layout from layoutAlone() (mode and picture are
/// then those of that call), which it reads without finding it again.
PageReading readPage(tesseract::TessBaseAPI& api, tesseract::PageSegMode mode, int x, int y,
                     int width, int height, int kind = 0, PIX* picture = nullptr,
                     bool laidOut = false);

/// The blocks the reader's layout analysis finds on the rectangle (caller's pixels), without
/// reading them: their kinds and boxes, with no text. The reader keeps the page and its layout,
/// so that readPage(..., laidOut = true) reads that layout; any other reading clears it first.
PageReading layoutAlone(tesseract::TessBaseAPI& api, int x, int y, int width, int height);

/// Reads the vertical blocks of a layout pass again with the reader of vertical text, as their
/// regions are read for the caller.
void readColumns(PageReading* page);

/// Counts the reading's characters again, sure and doubtful, and the confidence they were read
/// with (after its text changed).
void tally(PageReading* page);

/// Whether two characters' boxes are the same ink read twice: their overlap covers over half
/// of the smaller.
bool sameInk(const IDR_CHAR& a, const IDR_CHAR& b);

/// Drops from the reading's text every character that is the same ink as one read before it
/// (blocks that lie over each other read it twice), with a line that was read before in full;
/// the number of characters dropped.
int dropRepeats(PageReading* page);

/// A copy of the page with its paper set to white, or null where the paper is white already
/// (or memory runs out).
PIX* paperWhitened(PIX* picture);

/// A line of a reading: where its characters lie in its block's text (the line end record not
/// counted), and how surely they were read.
struct LineSpan
{
    std::size_t from = 0;
    std::size_t to = 0;
    int characters = 0;
    int doubtful = 0;
    double confidence = 0;  // summed
    double worst = 100;     // the lowest confidence of its characters
    int top = 0;            // the top of its highest character, the foot of its lowest
    int bottom = 0;
    int charHeight = 0;  // its characters' median height
    double meanConfidence() const { return characters == 0 ? 0.0 : confidence / characters; }
    /// How many of its characters' heights its characters reach over, top to foot (1 where
    /// they stand in one row; 0 without a character of some size).
    double rowsReached() const
    {
        return charHeight < 1 ? 0.0 : static_cast<double>(bottom - top) / charHeight;
    }
};

std::vector<LineSpan> linesOf(const std::vector<IDR_CHAR>& text);

}  // namespace lv::glyph
