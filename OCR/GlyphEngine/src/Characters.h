// The reader's results as the library's character records: a recognition's symbols with
// their boxes, codes and distances, space records between words of spaced writing, line end
// records, and the columns of vertical text in their reading order.
#pragma once

#include "Engine.h"

#include <functional>
#include <vector>

namespace tesseract {
class ResultIterator;
}

namespace lv::glyph {

/// Which list a character of the block an iterator is in goes to; null leaves it out.
using CharacterSink = std::function<std::vector<IDR_CHAR>*(const tesseract::ResultIterator&)>;

/// The characters of the reader's last recognition, in the caller's pixels (the read
/// picture's origin lies at dx, dy of the reduced picture); a line end record closes each
/// line. Where the reader saw a blank between two words of a line and both sides are letters
/// of spaced writing (Latin, Hangul...), a space record parts them.
void collect(tesseract::TessBaseAPI& api, int dx, int dy, const CharacterSink& into);

/// Puts the columns of vertical text read as one block in their reading order: right to left
/// within each tier of columns that stand beside each other, tiers from the top down.
void orderColumns(std::vector<IDR_CHAR>* text);

/// Characters of a rectangle read with one reader as one block; a line end record closes
/// each line. 0 or an IDR code.
int readRegion(Reader which, int x, int y, int w, int h, std::vector<IDR_CHAR>* out);

}  // namespace lv::glyph
