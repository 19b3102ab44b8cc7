// The European engine's page records, and the ruled tables of a recognised page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fre/FREngine.h"

struct Pix;

namespace fre {

/// A paragraph's text, one record per character (words separated by 32) and its lines as
/// slices of the text.
struct ParagraphData
{
    std::u32string text;
    std::vector<FreLine> lines;
    std::vector<FreCharParams> chars;
};

struct TextData
{
    int orientation = 0;
    std::vector<std::shared_ptr<ParagraphData>> paragraphs;
};

struct BlockData
{
    int type = FRE_BT_TEXT;
    FreRect region{};
    std::shared_ptr<TextData> text;                // null until read
    std::string languages;                         // of a block added to be read by a recognizer
    std::vector<std::shared_ptr<TextData>> cells;  // a table's cells, row by row
};

/// Finds the ruled tables of a recognised page (an 8-bit picture reduced by `factor` from the
/// caller's pixels, in which the blocks are measured) and makes each a table block in the
/// place of the first block it takes text from: every character whose centre lies in one of
/// its cells moves into that cell, in reading order; what is left of a block stays. False
/// when memory runs out (the blocks are then as they were).
bool gatherTables(Pix* page, int factor, std::vector<std::shared_ptr<BlockData>>* blocks);

}  // namespace fre
