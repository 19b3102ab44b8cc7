// The reader's results as the library's character records.
//
// Contents
//   collect()       a recognition's symbols into character, space and line end records
//   orderColumns()  the columns of a block of vertical text right to left, tier by tier
//   readRegion()    one rectangle cut out and read alone as one block
//
// Notes
//   (1) Words of spaced writing (Latin, Cyrillic, Hangul...) are parted by a space record
//       (code 0x20, the gap's box); ideographs and kana run on without one.
//   (2) Vertical text's symbol boxes come from the reader in its turned frame; its word boxes
//       are right, so a word whose characters' boxes do not fit it shares its box out.
#include "Characters.h"

#include "ChoiceRules.h"

#include "lvtess/Readers.h"

#include <algorithm>
#include <cstdlib>
#include <leptonica/allheaders.h>
#include <memory>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace lv::glyph {

namespace {

// The characters of a UTF-8 text, each as its own UTF-8 text.
std::vector<std::string> characters(const std::string& utf8)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        out.push_back(utf8.substr(i, length));
        i += length;
    }
    return out;
}

// The first character of a UTF-8 text; 0 for an empty one.
char32_t firstOf(const std::string& utf8)
{
    if (utf8.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(utf8[0]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && k < static_cast<int>(utf8.size()); ++k) {
        c = (c << 6) | (static_cast<unsigned char>(utf8[static_cast<std::size_t>(k)]) & 0x3F);
    }
    return c;
}

// Whether a character belongs to writing that parts its words with spaces: Latin, Greek and
// Cyrillic letters, digits, their punctuation, and Hangul. Ideographs, kana and the full-width
// forms run on without spaces.
bool spacedWriting(char32_t c)
{
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
        (c >= 0xAC00 && c <= 0xD7AF)) {
        return true;  // Hangul
    }
    return c > 0x20 && c < 0x2E80;
}

// A space record between two characters of a line, over the gap between their boxes.
IDR_CHAR spaceBetween(const IDR_CHAR& before, const IDR_CHAR& after)
{
    IDR_CHAR space{};
    space.candidates[0] = IDR_CANDIDATE{0x20, 0};
    const bool across = std::abs(after.x - before.x) >= std::abs(after.y - before.y);
    if (across) {
        const int from = std::min(before.x + before.width, after.x);
        space.x = from;
        space.width = std::max(2, after.x - from);
        space.y = after.y;
        space.height = after.height;
    } else {
        const int from = std::min(before.y + before.height, after.y);
        space.y = from;
        space.height = std::max(2, after.y - from);
        space.x = after.x;
        space.width = after.width;
    }
    return space;
}

// Gives the characters of one word their boxes when the reader's own do not fit: a reader of
// vertical text gives symbol boxes in its turned frame (empty, or outside their word), and a
// symbol of several characters may leave each a sliver, so the word's box is shared out along
// the line, one equal cell per character.
void fitToWord(std::vector<IDR_CHAR>& chars, const IDR_CHAR& word, bool down)
{
    const int slack = std::max(word.width, word.height) / 4 + 2;
    const bool fits = std::all_of(chars.begin(), chars.end(), [&](const IDR_CHAR& c) {
        return c.width > 1 && c.height > 1 && c.x >= word.x - slack && c.y >= word.y - slack &&
               c.x + c.width <= word.x + word.width + slack &&
               c.y + c.height <= word.y + word.height + slack;
    });
    if (fits || chars.empty()) {
        return;
    }
    const int n = static_cast<int>(chars.size());
    for (int k = 0; k < n; ++k) {
        IDR_CHAR& c = chars[static_cast<std::size_t>(k)];
        if (down) {
            c.x = word.x;
            c.width = word.width;
            c.y = word.y + word.height * k / n;
            c.height = std::max(1, word.y + word.height * (k + 1) / n - c.y);
        } else {
            c.y = word.y;
            c.height = word.height;
            c.x = word.x + word.width * k / n;
            c.width = std::max(1, word.x + word.width * (k + 1) / n - c.x);
        }
    }
}

}  // namespace

// The characters of the reader's last recognition, in the caller's pixels (the read picture's
// origin lies at dx, dy of the reduced picture); a line end record closes each line. Where the
// reader saw a blank between two words of a line and both sides are letters of spaced writing
// (Latin, Hangul...), a space record parts them, so their words stay words in the text. Each
// character goes to the list `into` names for its block.
void collect(tesseract::TessBaseAPI& api, int dx, int dy, const CharacterSink& into)
{
    const int f = engine().factor;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) {
        return;
    }
    const auto boxOf = [&](tesseract::PageIteratorLevel level) {
        int l = 0;
        int t = 0;
        int r = 0;
        int b = 0;
        IDR_CHAR box{};
        if (it->BoundingBox(level, &l, &t, &r, &b)) {
            box.x = (l + dx) * f;
            box.y = (t + dy) * f;
            box.width = (r - l) * f;
            box.height = (b - t) * f;
        }
        return box;
    };
    // the line's last character so far, and whether it is of spaced writing
    bool lineOpen = false;
    IDR_CHAR last{};
    bool lastSpaced = false;
    bool down = false;  // the line runs down the page
    // the word being read: its box, its characters, and whether a blank comes before it
    IDR_CHAR word{};
    std::vector<IDR_CHAR> chars;
    std::vector<bool> spaced;
    bool wordGap = false;
    it->Begin();
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            lineOpen = false;
            const IDR_CHAR line = boxOf(tesseract::RIL_TEXTLINE);
            down = line.height > line.width;
        }
        if (it->Empty(tesseract::RIL_SYMBOL)) {
            continue;
        }
        std::vector<IDR_CHAR>* out = into(*it);
        if (out == nullptr) {
            continue;
        }
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) || chars.empty()) {
            word = boxOf(tesseract::RIL_WORD);
            chars.clear();
            spaced.clear();
            // the reader's own word gap: a word that follows its neighbour without a blank (a
            // Hangul syllable read as a word of its own) joins it
            wordGap = it->IsAtBeginningOf(tesseract::RIL_WORD) && it->BlanksBeforeWord() > 0;
        }
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        const IDR_CHAR symbol = boxOf(tesseract::RIL_SYMBOL);
        const float confidence = it->Confidence(tesseract::RIL_SYMBOL);
        // a symbol may hold several characters (a Hangul syllable run): each gets its share
        // of the box
        const std::vector<std::string> parts = characters(text ? text.get() : "");
        const int n = static_cast<int>(parts.size());
        for (int k = 0; k < n; ++k) {
            const std::string& part = parts[static_cast<std::size_t>(k)];
            const std::uint16_t code = codeOf(part);
            if (code == 0) {
                continue;
            }
            IDR_CHAR c = symbol;
            c.x = symbol.x + symbol.width * k / n;
            c.width = symbol.x + symbol.width * (k + 1) / n - c.x;
            c.candidates[0] = IDR_CANDIDATE{code, distanceOf(confidence)};
            c.attribute = confidence < kDoubtfulBelow ? -1 : 0;
            chars.push_back(c);
            spaced.push_back(spacedWriting(firstOf(part)));
        }
        const bool lineEnds = it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_SYMBOL);
        if ((lineEnds || it->IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL)) &&
            !chars.empty()) {
            fitToWord(chars, word, down);
            if (wordGap && lineOpen && lastSpaced && spaced.front()) {
                out->push_back(spaceBetween(last, chars.front()));
            }
            out->insert(out->end(), chars.begin(), chars.end());
            lineOpen = true;
            last = chars.back();
            lastSpaced = spaced.back();
            chars.clear();
            spaced.clear();
        }
        if (lineEnds) {
            IDR_CHAR end{};
            end.candidates[0] = IDR_CANDIDATE{10, 0};
            out->push_back(end);
            lineOpen = false;
        }
    } while (it->Next(tesseract::RIL_SYMBOL));
}

// Puts the columns of vertical text read as one block in their reading order: right to left
// within each tier of columns that stand beside each other, tiers from the top down. A
// reader's one block of columns can give a column after its left-hand neighbour (a short
// column ending a paragraph pulls the next one after it), which runs the page's text out of
// order. Each column ends with its line end record.
void orderColumns(std::vector<IDR_CHAR>* text)
{
    struct Column
    {
        std::size_t from = 0;
        std::size_t to = 0;  // past its line end
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        int tier = 0;
    };
    std::vector<Column> columns;
    Column c;
    bool boxed = false;
    for (std::size_t i = 0; i < text->size(); ++i) {
        const IDR_CHAR& ch = (*text)[i];
        const bool end = ch.candidates[0].code == 10 && ch.width == 0;
        if (!end && ch.width > 0 && ch.height > 0) {
            c.left = boxed ? std::min(c.left, ch.x) : ch.x;
            c.top = boxed ? std::min(c.top, ch.y) : ch.y;
            c.right = boxed ? std::max(c.right, ch.x + ch.width) : ch.x + ch.width;
            c.bottom = boxed ? std::max(c.bottom, ch.y + ch.height) : ch.y + ch.height;
            boxed = true;
        }
        if (end || i + 1 == text->size()) {
            c.to = i + 1;
            if (boxed) {
                columns.push_back(c);
            } else if (!columns.empty()) {
                columns.back().to = c.to;  // an empty column goes with the one before
            } else {
                return;  // nothing boxed to order by
            }
            c = Column{};
            c.from = i + 1;
            boxed = false;
        }
    }
    if (columns.size() < 2 || columns.back().to != text->size()) {
        return;
    }
    // tiers: columns whose heights overlap, chained
    std::vector<std::size_t> byTop(columns.size());
    for (std::size_t i = 0; i < byTop.size(); ++i) {
        byTop[i] = i;
    }
    std::sort(byTop.begin(), byTop.end(),
              [&](std::size_t a, std::size_t b) { return columns[a].top < columns[b].top; });
    int tier = 0;
    int reach = columns[byTop[0]].bottom;
    for (const std::size_t i : byTop) {
        if (columns[i].top >= reach) {
            ++tier;
        }
        reach = std::max(reach, columns[i].bottom);
        columns[i].tier = tier;
    }
    std::vector<Column> ordered = columns;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Column& a, const Column& b) {
        return a.tier != b.tier ? a.tier < b.tier : a.right + a.left > b.right + b.left;
    });
    std::vector<IDR_CHAR> out;
    out.reserve(text->size());
    for (const Column& k : ordered) {
        out.insert(out.end(), text->begin() + static_cast<std::ptrdiff_t>(k.from),
                   text->begin() + static_cast<std::ptrdiff_t>(k.to));
    }
    *text = std::move(out);
}

// Characters of a rectangle read with one reader; a line end record closes each line.
int readRegion(Reader which, int x, int y, int w, int h, std::vector<IDR_CHAR>* out)
{
    Engine& e = engine();
    tesseract::TessBaseAPI* api = readerFor(which);
    if (api == nullptr) {
        return kIdrNoDictionary;
    }
    int dx = 0;
    int dy = 0;
    PIX* piece = cutOut(x, y, w, h, &dx, &dy);
    if (piece == nullptr) {
        return kIdrMemory;
    }
    const int f = e.factor;
    api->SetPageSegMode(which == Reader::Down ? tesseract::PSM_SINGLE_BLOCK_VERT_TEXT
                                              : tesseract::PSM_SINGLE_BLOCK);
    api->SetImage(piece);
    api->SetSourceResolution(e.dpi / f);
    if (lv::tess::recognise(*api) != 0) {
        api->Clear();
        pixDestroy(&piece);
        return kIdrNothing;
    }
    collect(*api, dx, dy, [out](const tesseract::ResultIterator&) { return out; });
    if (which == Reader::Down) {
        orderColumns(out);
    }
    api->Clear();
    pixDestroy(&piece);
    return out->empty() ? kIdrNothing : 0;
}

}  // namespace lv::glyph
