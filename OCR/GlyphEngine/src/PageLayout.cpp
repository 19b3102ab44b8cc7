// A page's layout and text: the readings of the page in their order, the choice among them,
// and the regions, tables and characters handed to the caller.
//
// Contents
//   readingsInOrder()   the order of a page's readings and the choice among them
//   readLayout()        the page's regions in reading order, its text kept for the caller
//   regionCharacters()  a region's text, from the layout pass or read alone
//   cellCharacters()    a table cell's text, from the layout pass or read alone
//   readOneCharacter()  up to ten candidates for one character
//
// Method
//   The layout of a page is one reading pass across (the reader's own layout analysis): it
//   gives the regions and their text at once. Where that reading may have gone wrong it is
//   read again, and a second reading is kept only where it reads the page clearly better
//   (ChoiceRules.h). The layout is found first, without reading it: in a language read down
//   the page, a page whose blocks are all columns has them read down at once (their reading
//   across would be dropped); in a language read across, a page whose layout is tangled
//   (blocks over each other, or a table, as on an evenly set page of Hangul or ideographs)
//   would have that layout's reading read again, so it is read as one column first, and its
//   layout read only where that one column shows a sign of going wrong too (a second reader,
//   started the first time that happens, then reads the columns, so that the layout found is
//   not found again); any other page goes on to read the layout found.
//   - a page set in columns, in a language read down the page, keeps its columns: its
//     vertical blocks are read down, and where that may have gone wrong the page is read
//     again as one block of columns, never across;
//   - any other page is read again as one column, and that one as one block of lines (no
//     layout at all) where it may have gone wrong too; on paper that is not white both read
//     the page with its paper set to white. A page on which neither its layout nor one
//     column read text is not read as one block: a photograph, whose shades one block reads
//     as characters;
//   - a reading takes another's place only where it reads as text, and a block of the kept
//     reading that reads no text is left out (ChoiceRules.h);
//   - a page read across then has its unsure lines read again alone, and on a Japanese page
//     the English words the reader cased oddly read again by the reader of English.
//
// Notes
//   (1) Positions handed in and out are the caller's pixels; a 600-ppi page is read halved.
//   (2) A region, a cell or a character read on its own is cut out of the picture and read
//       alone, with the page segmentation that fits it (one block, one character).
//   (3) A ruled table (the project's table analysis) is a table region: its grid is the
//       table's structure and its cells take the text read inside them.
#include "PageLayout.h"

#include "Characters.h"
#include "ChoiceRules.h"
#include "LatinCase.h"
#include "LineRereading.h"
#include "Tables.h"

#include "lvtess/Readers.h"

#include <algorithm>
#include <leptonica/allheaders.h>
#include <memory>
#include <optional>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace lv::glyph {

namespace {

void traceReading(const std::string& name, const PageReading& reading, const Verdict& verdict,
                  const char* yes, const char* no)
{
    traceChoice(name + " (" + figuresOf(reading) + "): " + (verdict.yes ? yes : no) + ", " +
                verdict.why);
}

// Whether a page whose reading may have gone wrong is read as one block (`what`) all the same:
// not where no reading so far read text (a photograph, whose layout and one column find none,
// and which one block reads as a page of characters).
bool worthOneBlock(const PageReading& page, const char* what)
{
    const Verdict text = readsAsText(page);
    if (!text.yes) {
        traceChoice(std::string("no reading of the page read text (") + figuresOf(page) +
                    "): final, not read as " + what + ", " + text.why);
    }
    return text.yes;
}

// Leaves out of the kept reading every block whose characters do not read as text: the shades
// of a photograph beside a page's text, which its layout took for a block of text.
void dropBlocksNotText(PageReading* page)
{
    bool dropped = false;
    for (std::size_t i = page->text.size(); i-- > 0;) {
        if (page->kinds[i] == IDR_PICTURE || page->text[i].empty()) {
            continue;
        }
        const Verdict text = blockReadsAsText(page->text[i]);
        if (text.yes) {
            continue;
        }
        traceChoice("block " + std::to_string(i) + " of the kept reading: left out, " + text.why);
        page->leftOut.emplace(page->leftOut.begin(), page->kinds[i], page->boxes[i]);
        const auto at = static_cast<std::ptrdiff_t>(i);
        page->text.erase(page->text.begin() + at);
        page->kinds.erase(page->kinds.begin() + at);
        page->boxes.erase(page->boxes.begin() + at);
        dropped = true;
    }
    if (dropped) {
        tally(page);
    }
}

}  // namespace

PageReading readingsInOrder(int x, int y, int width, int height)
{
    Engine& e = engine();
    tesseract::TessBaseAPI* api = readerFor(Reader::Across);
    if (api == nullptr) {
        return PageReading{};
    }
    traceChoice(std::string(language().across) + " page of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels at " + std::to_string(e.dpi) + " ppi");
    const bool down = readsDown();
    PageReading page;
    if (down) {
        // the layout alone first: a page of columns alone is read down, its columns not read
        // across first; any other page goes on to read the layout found
        page = layoutAlone(*api, x, y, width, height);
        const bool columnsAlone =
            !page.kinds.empty() && std::all_of(page.kinds.begin(), page.kinds.end(),
                                               [](int k) { return k == IDR_VERTICAL_TEXT; });
        if (!columnsAlone) {
            page = readPage(*api, tesseract::PSM_AUTO, x, y, width, height, 0, nullptr, true);
        } else {
            api->Clear();
            traceChoice("layout alone: " + std::to_string(page.kinds.size()) +
                        " blocks, all columns: read down, not across first");
        }
    } else {
        page = layoutAlone(*api, x, y, width, height);
    }
    // a page read across whose layout alone is tangled: the reading of that layout will be
    // read again, so the page is read as one column first, and the layout read only where the
    // one column shows signs of going wrong too
    const auto destroy = [](PIX* p) { pixDestroy(&p); };
    std::unique_ptr<PIX, decltype(destroy)> white(nullptr, destroy);
    bool whitened = false;
    std::optional<PageReading> column;  // the one-column reading, where read first
    bool columnFinal = false;
    bool layoutHeld = true;  // the reader still holds the layout it found alone
    if (!down) {
        if (page.tangled) {
            // where this thread has a second reader, it reads the column, so that the first
            // keeps the layout it found for where the column shows a sign of going wrong
            tesseract::TessBaseAPI* second = startedReaderFor(Reader::AcrossAgain);
            layoutHeld = second != nullptr;
            if (!layoutHeld) {
                api->Clear();
                second = api;
            }
            white.reset(paperWhitened(e.picture));
            whitened = true;
            PageReading first = readPage(*second, tesseract::PSM_SINGLE_COLUMN, x, y, width, height,
                                         0, white.get());
            const Verdict look = needsSecondLook(first, down);
            traceReading("layout alone tangled, one column first", first, look,
                         "read again by its layout", "final");
            columnFinal = !look.yes;
            column = std::move(first);
            if (!columnFinal && !layoutHeld) {
                // the layout is found again here; a second reader, started once, spares that on
                // the thread's later pages (a thread whose columns never go wrong starts none)
                const bool started = readerFor(Reader::AcrossAgain) != nullptr;
                traceChoice(started ? "the layout is found again; a second reader now keeps it on "
                                      "later pages"
                                    : "the layout is found again; no second reader");
                api = readerFor(Reader::Across);  // asking for a reader may end the thread's others
                if (api == nullptr) {
                    return PageReading{};
                }
            }
        }
        if (columnFinal) {
            api->Clear();
            page = std::move(*column);
        } else {
            page = readPage(*api, tesseract::PSM_AUTO, x, y, width, height, 0, nullptr, layoutHeld);
        }
    }
    if (columnFinal) {
        // the one column read first, with no sign of going wrong, is the page's reading
    } else if (down && page.runsDown()) {
        readColumns(&page);
        tesseract::TessBaseAPI* downReader = readerFor(Reader::Down);
        const Verdict look = needsSecondLook(page, down);
        traceReading("layout reading, columns read down", page, look, "read again as one block",
                     "final");
        if (downReader != nullptr && look.yes && worthOneBlock(page, "one block of columns")) {
            PageReading other = readPage(*downReader, tesseract::PSM_SINGLE_BLOCK_VERT_TEXT, x, y,
                                         width, height, IDR_VERTICAL_TEXT);
            const Verdict better = clearlyBetter(other, page, down);
            traceReading("one block of columns", other, better, "kept", "not kept");
            if (better.yes) {
                page = std::move(other);
            }
        }
    } else {
        std::string current = "layout reading";  // the reading the page has now
        for (const tesseract::PageSegMode again :
             {tesseract::PSM_SINGLE_COLUMN, tesseract::PSM_SINGLE_BLOCK}) {
            const Verdict look = needsSecondLook(page, down);
            traceReading(current, page, look, "read again", "final");
            if (!look.yes ||
                (again == tesseract::PSM_SINGLE_BLOCK && !worthOneBlock(page, "one block"))) {
                break;
            }
            if (!whitened) {
                white.reset(paperWhitened(e.picture));
                whitened = true;
            }
            std::string name = again == tesseract::PSM_SINGLE_COLUMN ? "one column" : "one block";
            if (white != nullptr) {
                name += " on white paper";
            }
            PageReading other = again == tesseract::PSM_SINGLE_COLUMN && column.has_value()
                                    ? std::move(*column)
                                    : readPage(*api, again, x, y, width, height, 0, white.get());
            const Verdict better = clearlyBetter(other, page, down);
            traceReading(name, other, better, "kept", "not kept");
            if (better.yes) {
                page = std::move(other);
                current = name;
            }
        }
    }
    dropBlocksNotText(&page);
    if (!page.readDown) {
        readUnsureLinesAgain(&page);
        caseLatinRuns(&page);
    }
    return page;
}

int readLayout(int x, int y, int width, int height, std::vector<IDR_REGION>* found)
{
    Engine& e = engine();
    if (readerFor(Reader::Across) == nullptr) {
        return kIdrNoDictionary;
    }
    e.read.clear();
    e.tables.clear();
    e.leftOut.clear();
    PageReading page = readingsInOrder(x, y, width, height);
    for (const auto& [kind, box] : page.leftOut) {
        e.leftOut.push_back(regionOf(box, kind));
    }
    if (page.tangled) {
        // blocks over each other read the same lines twice: the caller gets each line once
        const int dropped = dropRepeats(&page);
        traceChoice("the kept reading's blocks lie over each other: " + std::to_string(dropped) +
                    " characters read twice dropped");
    }
    std::vector<std::vector<IDR_CHAR>>& text = page.text;
    std::size_t tableAtIndex = text.size();
    std::vector<bool> hadText(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        hadText[i] = !text[i].empty();
    }
    if (Table table; findTable(&table)) {
        tableAtIndex = moveIntoTable(&table, page.kinds, &text);
        if (tableAtIndex < text.size()) {
            e.tables.push_back(std::move(table));
        }
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == tableAtIndex) {
            found->push_back(e.tables.back().region);
        }
        if (hadText[i] && text[i].empty()) {
            continue;  // all its text lies in the table
        }
        // back to the caller's pixels, kept inside the picture
        const IDR_REGION region = regionOf(page.boxes[i], page.kinds[i]);
        found->push_back(region);
        if (page.kinds[i] == IDR_HORIZONTAL_TEXT ||
            (page.kinds[i] == IDR_VERTICAL_TEXT && page.readDown)) {
            e.read.emplace_back(region, std::move(text[i]));
        }
    }
    return 0;
}

int regionCharacters(int x, int y, int width, int height, bool vertical, std::vector<IDR_CHAR>* out)
{
    Engine& e = engine();
    const auto cached = std::find_if(e.read.begin(), e.read.end(), [&](const auto& r) {
        return vertical == (r.first.kind == IDR_VERTICAL_TEXT) && r.first.x == x &&
               r.first.y == y && r.first.width == width && r.first.height == height;
    });
    if (cached != e.read.end()) {
        *out = std::move(cached->second);
        e.read.erase(cached);
        return out->empty() ? kIdrNothing : 0;
    }
    return readRegion(vertical ? Reader::Down : Reader::Across, x, y, width, height, out);
}

int cellCharacters(const IDR_TABLE& table, const IDR_CELL& cell, bool vertical,
                   std::vector<IDR_CHAR>* out)
{
    const Table* found = tableAt(table.x, table.y, -1, 0);  // by its origin
    const std::ptrdiff_t index = &cell - table.cells;
    if (found == nullptr || index < 0 || index >= static_cast<std::ptrdiff_t>(found->text.size())) {
        return -1;
    }
    *out = found->text[static_cast<std::size_t>(index)];
    if (!out->empty()) {
        return 0;
    }
    // the page pass read nothing here: the cell is read on its own, clear of its rules
    const int inset = 4 * engine().factor;
    if (cell.width <= 2 * inset || cell.height <= 2 * inset) {
        return kIdrNothing;
    }
    return readRegion(vertical ? Reader::Down : Reader::Across, table.x + cell.x + inset,
                      table.y + cell.y + inset, cell.width - 2 * inset, cell.height - 2 * inset,
                      out);
}

int readOneCharacter(int x, int y, int width, int height, IDR_CHAR* out)
{
    const Engine& e = engine();
    // the character on a white margin of a quarter of its size, as a reader expects
    const int f = e.factor;
    PIX* piece = nullptr;
    {
        BOX* box = boxCreate(x / f, y / f, std::max(1, width / f), std::max(1, height / f));
        PIX* cut = pixClipRectangle(e.picture, box, nullptr);
        boxDestroy(&box);
        const int margin = std::max(width, height) / f / 4 + 4;
        piece = cut != nullptr ? pixAddBorder(cut, margin, 255) : nullptr;
        pixDestroy(&cut);
    }
    if (piece == nullptr) {
        return kIdrMemory;
    }
    tesseract::TessBaseAPI* reader = readerFor(Reader::Single);
    if (reader == nullptr) {
        pixDestroy(&piece);
        return kIdrNoDictionary;
    }
    tesseract::TessBaseAPI& api = *reader;
    api.SetPageSegMode(tesseract::PSM_SINGLE_CHAR);
    api.SetImage(piece);
    api.SetSourceResolution(e.dpi / f);
    const int recognised = lv::tess::recognise(api);
    out->x = x;
    out->y = y;
    out->width = width;
    out->height = height;
    int n = 0;
    std::unique_ptr<tesseract::ResultIterator> it(recognised == 0 ? api.GetIterator() : nullptr);
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        const std::unique_ptr<char[]> best(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        const float confidence = it->Confidence(tesseract::RIL_SYMBOL);
        if (const std::uint16_t code = codeOf(best ? best.get() : ""); code != 0) {
            out->candidates[n++] = IDR_CANDIDATE{code, distanceOf(confidence)};
        }
        out->attribute = confidence < kDoubtfulBelow ? -1 : 0;
        tesseract::ChoiceIterator choices(*it);
        do {
            const char* text = choices.GetUTF8Text();
            const std::uint16_t code = codeOf(text != nullptr ? text : "");
            bool seen = code == 0;
            for (int k = 0; k < n && !seen; ++k) {
                seen = out->candidates[k].code == code;
            }
            if (!seen && n < 10) {
                out->candidates[n++] = IDR_CANDIDATE{code, distanceOf(choices.Confidence())};
            }
        } while (n < 10 && choices.Next());
    }
    api.Clear();
    pixDestroy(&piece);
    if (n == 0) {
        out->attribute = -1;  // read, but nothing found: a box without candidates
    }
    return 0;
}

}  // namespace lv::glyph
