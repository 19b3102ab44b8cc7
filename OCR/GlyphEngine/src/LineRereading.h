// A line across that the reader read less surely than a line read right, read again alone.
#pragma once

#include "PageReading.h"

namespace lv::glyph {

/// Reads again, each on its own, the lines of a reading across the page that its reader read
/// as guesses while it read others surely, and keeps a line's new reading where the reader is
/// clearly surer of it; the page's counts follow.
void readUnsureLinesAgain(PageReading* page);

}  // namespace lv::glyph
