// English words on a Japanese page, their case from the reader of English.
#pragma once

#include "PageReading.h"

namespace lv::glyph {

/// Gives the letters of the words in Latin script on a page of Japanese the case the reader
/// of English reads them in, where the reader of Japanese set a capital after a small letter;
/// no other letter is ever changed. The page's counts follow a letter dropped.
void caseLatinRuns(PageReading* page);

}  // namespace lv::glyph
