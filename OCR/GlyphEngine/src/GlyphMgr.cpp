// The Japanese recognition library over Tesseract: layout of an attached page, the characters
// of a text region (horizontal or vertical), table cells, and up to ten candidates for one
// character. It reads Japanese, simplified and traditional Chinese or Korean, as asked.
//
// Contents
//   the fifteen IDR entry points
//   IDRSetOriginalImage()  the caller's bitmap as an 8-bit gray picture at about 300 ppi
//   readRegion()           one Tesseract pass over a cut-out rectangle into IDR_CHAR records
//   readUnsureLinesAgain() a line read as noise, read again alone and straightened
//   caseLatinRuns()        English words on a Japanese page, their case from the English reader
//   codeOf()               Unicode to the language's code page (932, 936, 950 or 949)
//
// Notes
//   (1) Readers start once per language and thread (across, down, one for single
//       characters) and are reused until IDRTerminateJCharRecog; each runs on its caller's
//       thread alone.
//   (2) The distance of a candidate is (100 - confidence) x 12: sure readings lie far below
//       the acceptance limits of the orientation engine (820 and more), guesses above them.
//   (3) The layout of a page is one reading pass: it gives the regions and their text at
//       once, and the caller's later reads of those regions are handed that text. A region,
//       a cell or a character read on its own is cut out of the picture and read alone, with
//       the page segmentation that fits it (one block, one character): no layout pass.
//   (4) A ruled table (the project's table analysis) is a table region: its grid is the
//       table's structure and its cells take the text read inside them.
//   (5) Positions handed in and out are the caller's pixels; a 600-ppi page is read halved.
//   (6) Words of spaced writing (Latin, Cyrillic, Hangul...) are parted by a space record
//       (code 0x20, the gap's box); ideographs and kana run on without one.
//   (7) Vertical text's symbol boxes come from the reader in its turned frame; its word boxes
//       are right, so a word whose characters' boxes do not fit it shares its box out.
//   (8) A layout reading that may have gone wrong is read again, and the second reading is
//       kept only where the reader is at least as sure of it and it reads the page clearly
//       better. A page read across is read again with its paper set to white where it is not. A
//       page set in columns is read again as one block of columns, never across: its columns are
//       read down by the layout's regions before the two are compared.
//   (9) A line across that the reader read less surely than a line read right is read again on
//       its own, cut out along the page's slant and straightened; the new reading replaces it
//       where the reader is surer of it.
//   (10) An English word on a Japanese page read with a capital after a small letter is read
//       again alone by the reader of English, which may set its case and drop a letter read
//       twice in two cases, never change a letter.
#include "lvlayout/TableAnalysis.h"
#include "lvplat/Export.h"
#include "lvtess/PageScale.h"
#include "lvtess/Readers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iconv.h>
#include <leptonica/allheaders.h>
#include <memory>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

#include "glyph/IdrApi.h"

namespace {

constexpr float kDoubtfulBelow = 60.0f;
constexpr int kCutMargin = 6;  // white pixels around a region read alone

struct Dib
{
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
} __attribute__((packed));
static_assert(sizeof(Dib) == 40);

// What a language is read with and coded in.
struct Language
{
    int id;                // Windows language identifier
    const char* across;    // Tesseract's language data for horizontal text
    const char* down;      // and for vertical text
    const char* codePage;  // of the codes handed out
};

constexpr Language kLanguages[] = {
    {1041, "jpn", "jpn_vert", "CP932"},
    {2052, "chi_sim", "chi_sim", "CP936"},
    {1028, "chi_tra", "chi_tra", "CP950"},
    {1042, "kor", "kor", "CP949"},
};

const Language* languageOf(int id)
{
    for (const Language& l : kLanguages) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

struct Engine
{
    bool charRecog = false;
    bool postProc = false;
    const Language* language = &kLanguages[0];
    PIX* picture = nullptr;  // 8-bit gray, reduced by `factor`
    int factor = 1;
    int width = 0;  // the caller's pixels
    int height = 0;
    int dpi = 0;
    // the text read by the last layout pass, region by region: a region's characters are
    // handed out from here instead of being read a second time
    std::vector<std::pair<IDR_REGION, std::vector<IDR_CHAR>>> read;
    // the ruled table the last layout pass found: its region, grid and the cells' text
    struct Table
    {
        IDR_REGION region{};
        int rows = 0;
        int columns = 0;
        std::vector<IDR_CELL> cells;  // relative to the region's origin, row by row
        std::vector<std::vector<IDR_CHAR>> text;
    };
    std::vector<Table> tables;
};

Engine& engine()
{
    static Engine e;
    return e;
}

enum class Reader
{
    Across,
    Down,
    Single,
    English,  // words in Latin script on a page of another language
};

tesseract::TessBaseAPI* readerFor(Reader which)
{
    const Language& l = *engine().language;
    switch (which) {
        case Reader::Across:
            return lv::tess::reader({l.across, "", false, {}});
        case Reader::Down:
            return lv::tess::reader({l.down, "", false, {}});
        case Reader::Single:
            return lv::tess::reader({l.across, "", false, "lstm_choice_mode=2"});
        case Reader::English:
            return lv::tess::reader({"eng", "", false, {}});
    }
    return nullptr;
}

// Code of one UTF-8 character in the current language's code page: one byte below 0x100,
// else lead byte high. 0 when the character has none.
std::uint16_t codeOf(const std::string& utf8)
{
    // one converter per code page and thread, closed when the thread ends
    struct Converter
    {
        const char* codePage = nullptr;
        iconv_t handle = reinterpret_cast<iconv_t>(-1);
        void open(const char* page)
        {
            if (codePage == page) {
                return;
            }
            close();
            handle = iconv_open(page, "UTF-8");
            codePage = page;
        }
        void close()
        {
            if (handle != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(handle);
            }
            handle = reinterpret_cast<iconv_t>(-1);
        }
        ~Converter() { close(); }
    };
    thread_local Converter converter;
    converter.open(engine().language->codePage);
    const iconv_t cd = converter.handle;
    if (cd == reinterpret_cast<iconv_t>(-1) || utf8.empty()) {
        return 0;
    }
    char in[16] = {};
    std::memcpy(in, utf8.data(), std::min<std::size_t>(utf8.size(), sizeof in - 1));
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    std::size_t inLeft = std::strlen(in);
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
        return 0;
    }
    const std::size_t n = sizeof out - outLeft;
    const auto* b = reinterpret_cast<const unsigned char*>(out);
    if (n == 1) {
        return b[0];
    }
    if (n == 2) {
        return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
    }
    return 0;
}

std::uint16_t distanceOf(float confidence)
{
    const float c = std::clamp(confidence, 0.0f, 100.0f);
    return static_cast<std::uint16_t>((100.0f - c) * 12.0f);
}

// The caller's bitmap as 8-bit gray reduced by the factor; null when its form is not one we
// read.
PIX* grayOf(const Dib& header, const std::uint8_t* palette, const std::uint8_t* rows, int factor)
{
    const int w = header.biWidth;
    const int h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const int bits = header.biBitCount;
    if (w <= 0 || h <= 0 || (bits != 1 && bits != 8 && bits != 24) || header.biCompression != 0) {
        return nullptr;
    }
    // a 1-bit picture's palette has 2 entries, an 8-bit one's 256
    const int entries = bits == 1 ? 2 : 256;
    std::uint8_t levels[256];
    for (int i = 0; i < 256; ++i) {
        if (palette != nullptr && i < entries) {
            const std::uint8_t* q = palette + 4 * i;
            levels[i] = static_cast<std::uint8_t>((114 * q[0] + 587 * q[1] + 299 * q[2]) / 1000);
        } else {
            levels[i] = static_cast<std::uint8_t>(bits == 1 ? (i == 0 ? 0 : 255) : i);
        }
    }
    lv::tess::PictureView view;
    view.form = bits == 1   ? lv::tess::PixelForm::Bits
                : bits == 8 ? lv::tess::PixelForm::Gray
                            : lv::tess::PixelForm::Bgr;
    view.width = w;
    view.height = h;
    // rows are 4-byte aligned; a bitmap that says its size may hold longer rows
    const long long minimal =
        static_cast<long long>((static_cast<std::size_t>(w) * bits + 31) / 32 * 4);
    const long long given = header.biSizeImage / static_cast<std::uint32_t>(h);
    view.bytesPerRow = given >= minimal && given % 4 == 0 ? given : minimal;
    view.pixels = rows;
    view.bottomUp = header.biHeight > 0;
    view.levels = bits == 24 ? nullptr : levels;
    return lv::tess::grayReduced(view, factor);
}

bool inside(int x, int y, int w, int h)
{
    const Engine& e = engine();
    return e.picture != nullptr && w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= e.width &&
           y + h <= e.height;
}

// The rectangle (caller's pixels) cut out of the reduced picture with a white margin; *dx and
// *dy receive the cut's origin in the reduced picture.
PIX* cutOut(int x, int y, int w, int h, int* dx, int* dy)
{
    const Engine& e = engine();
    const int f = e.factor;
    const int left = x / f;
    const int top = y / f;
    const int right = std::max(left, (x + w - 1) / f);
    const int bottom = std::max(top, (y + h - 1) / f);
    BOX* box = boxCreate(left, top, right - left + 1, bottom - top + 1);
    PIX* cut = pixClipRectangle(e.picture, box, nullptr);
    boxDestroy(&box);
    PIX* piece = cut != nullptr ? pixAddBorder(cut, kCutMargin, 255) : nullptr;
    pixDestroy(&cut);
    *dx = left - kCutMargin;
    *dy = top - kCutMargin;
    return piece;
}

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

// The kind of region of the block an iterator is in.
int regionKind(const tesseract::PageIterator& it)
{
    const tesseract::PolyBlockType type = it.BlockType();
    if (type == tesseract::PT_VERTICAL_TEXT) {
        return IDR_VERTICAL_TEXT;
    }
    if (!PTIsTextType(type) && type != tesseract::PT_UNKNOWN && type != tesseract::PT_TABLE) {
        return IDR_PICTURE;
    }
    tesseract::Orientation orientation{};
    tesseract::WritingDirection direction{};
    tesseract::TextlineOrder order{};
    float deskew = 0;
    it.Orientation(&orientation, &direction, &order, &deskew);
    return direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM ||
                   order == tesseract::TEXTLINE_ORDER_RIGHT_TO_LEFT
               ? IDR_VERTICAL_TEXT
               : IDR_HORIZONTAL_TEXT;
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

// The characters of the reader's last recognition, in the caller's pixels (the read picture's
// origin lies at dx, dy of the reduced picture); a line end record closes each line. Where the
// reader saw a blank between two words of a line and both sides are letters of spaced writing
// (Latin, Hangul...), a space record parts them, so their words stay words in the text. Each
// character goes to the list `into` names for its block.
template <class Into>
void collect(tesseract::TessBaseAPI& api, int dx, int dy, Into&& into)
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

IDR_CHAR* copyOut(const std::vector<IDR_CHAR>& chars)
{
    auto* block = static_cast<IDR_CHAR*>(std::calloc(chars.size() + 1, sizeof(IDR_CHAR)));
    if (block != nullptr && !chars.empty()) {
        std::memcpy(block, chars.data(), chars.size() * sizeof(IDR_CHAR));
    }
    return block;
}

template <class Body>
int guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kIdrMemory;
    } catch (...) {
        return kIdrNotStarted;
    }
}

// The ruled table of the attached picture (the project's table analysis of a black-and-white
// copy, dark below the middle gray): its region in the caller's pixels and its full grid.
// False when there is none.
bool findTable(Engine::Table* out)
{
    Engine& e = engine();
    const int f = e.factor;
    const int w = static_cast<int>(pixGetWidth(e.picture));
    const int h = static_cast<int>(pixGetHeight(e.picture));
    const int bpl = (w + 31) / 32 * 4;
    std::vector<unsigned char> bits(static_cast<std::size_t>(bpl) * static_cast<std::size_t>(h));
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    for (int y = 0; y < h; ++y) {
        const l_uint32* in = data + static_cast<std::size_t>(y) * wpl;
        unsigned char* row = bits.data() + static_cast<std::size_t>(y) * bpl;
        for (int x = 0; x < w; ++x) {
            if (GET_DATA_BYTE(in, x) < 128) {
                row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
    ABITMAP picture;
    picture.data = bits.data();
    picture.depth = 1;
    picture.width = w;
    picture.height = h;
    picture.bpl = bpl;
    picture.size = static_cast<std::uint32_t>(bits.size());
    TABLE_C para;
    (void)table_set_para(&para, nullptr);
    const ARECT area{0, 0, w, h};
    ATABLE found;
    if (table_main(&picture, &area, static_cast<int>(pixGetXRes(e.picture)), &found, &para) != 0) {
        table_free(&found);
        return false;
    }
    ATABLE grid;
    const bool made = table_convert2(&grid, &found) == 0 && grid.rowCount > 0 && grid.colCount > 0;
    table_free(&found);
    if (!made) {
        table_free(&grid);
        return false;
    }
    int left = e.width;
    int top = e.height;
    int right = 0;
    int bottom = 0;
    for (int r = 0; r < grid.rowCount; ++r) {
        for (int c = 0; c < grid.colCount; ++c) {
            const ACELL& cell = grid.rows[r].cells[c];
            if (cell.right < cell.left || cell.bottom < cell.top) {
                continue;  // a place a spanning cell covers
            }
            left = std::min(left, cell.left * f);
            top = std::min(top, cell.top * f);
            right = std::max(right, std::min((cell.right + 1) * f, e.width) - 1);
            bottom = std::max(bottom, std::min((cell.bottom + 1) * f, e.height) - 1);
        }
    }
    if (right < left || bottom < top) {
        table_free(&grid);
        return false;
    }
    out->region = IDR_REGION{IDR_TABLE_REGION, left, top, right - left + 1, bottom - top + 1};
    out->rows = grid.rowCount;
    out->columns = grid.colCount;
    for (int r = 0; r < grid.rowCount; ++r) {
        for (int c = 0; c < grid.colCount; ++c) {
            const ACELL& cell = grid.rows[r].cells[c];
            IDR_CELL box{};
            if (cell.right >= cell.left && cell.bottom >= cell.top) {
                box.x = cell.left * f - left;
                box.y = cell.top * f - top;
                box.width = (cell.right - cell.left + 1) * f;
                box.height = (cell.bottom - cell.top + 1) * f;
            }
            out->cells.push_back(box);
        }
    }
    out->text.resize(out->cells.size());
    table_free(&grid);
    return true;
}

// Whether a cell holds ink away from its rules (a cell the page pass read nothing in, which is
// then read on its own).
bool inkInside(const Engine::Table& table, const IDR_CELL& cell)
{
    const Engine& e = engine();
    const int f = e.factor;
    const int inset = 4;  // reduced pixels kept clear of the rules
    const int left = (table.region.x + cell.x) / f + inset;
    const int top = (table.region.y + cell.y) / f + inset;
    const int right = (table.region.x + cell.x + cell.width) / f - inset;
    const int bottom = (table.region.y + cell.y + cell.height) / f - inset;
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    int dark = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, static_cast<int>(pixGetHeight(e.picture)));
         ++y) {
        const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        for (int x = std::max(left, 0);
             x < std::min(right, static_cast<int>(pixGetWidth(e.picture))); ++x) {
            dark += GET_DATA_BYTE(row, x) < 128 ? 1 : 0;
        }
    }
    return dark >= 20;  // more than a speck
}

// Moves the characters read inside the table's cells from the regions' text into the cells,
// a line end closing each cell's lines. The index of the first region that gave text, where
// the table takes its place in the reading order; the region count when none did.
std::size_t moveIntoTable(Engine::Table* table, const std::vector<int>& kinds,
                          std::vector<std::vector<IDR_CHAR>>* text)
{
    std::size_t first = text->size();
    for (std::size_t i = 0; i < text->size(); ++i) {
        if (kinds[i] == IDR_PICTURE) {
            continue;
        }
        std::vector<IDR_CHAR> kept;
        int lastCell = -1;  // of the line being read
        for (const IDR_CHAR& c : (*text)[i]) {
            const bool lineEnd = c.candidates[0].code == 10 && c.width == 0;
            if (lineEnd) {
                if (lastCell >= 0) {
                    table->text[static_cast<std::size_t>(lastCell)].push_back(c);
                } else if (!kept.empty() && kept.back().candidates[0].code != 10) {
                    kept.push_back(c);
                }
                lastCell = -1;
                continue;
            }
            const int cx = c.x + c.width / 2 - table->region.x;
            const int cy = c.y + c.height / 2 - table->region.y;
            int cell = -1;
            for (std::size_t k = 0; k < table->cells.size() && cell < 0; ++k) {
                const IDR_CELL& b = table->cells[k];
                if (b.width > 0 && cx >= b.x && cx < b.x + b.width && cy >= b.y &&
                    cy < b.y + b.height) {
                    cell = static_cast<int>(k);
                }
            }
            if (cell != lastCell && lastCell >= 0) {
                // the line goes on in another cell: the one it leaves ends its line there
                IDR_CHAR end{};
                end.candidates[0] = IDR_CANDIDATE{10, 0};
                table->text[static_cast<std::size_t>(lastCell)].push_back(end);
            }
            if (cell >= 0) {
                table->text[static_cast<std::size_t>(cell)].push_back(c);
                first = std::min(first, i);
            } else {
                if (lastCell >= 0 && !kept.empty() && kept.back().candidates[0].code != 10) {
                    IDR_CHAR end{};
                    end.candidates[0] = IDR_CANDIDATE{10, 0};
                    kept.push_back(end);
                }
                kept.push_back(c);
            }
            lastCell = cell;
        }
        (*text)[i] = std::move(kept);
    }
    for (std::size_t k = 0; k < table->cells.size(); ++k) {
        IDR_CELL& cell = table->cells[k];
        cell.hasContent = !table->text[k].empty() || inkInside(*table, cell) ? 1 : 0;
    }
    return first;
}

// The table the layout pass found with its region at x, y (and of that size, unless the
// width is negative); null when there is none.
const Engine::Table* tableAt(int x, int y, int width, int height)
{
    for (const Engine::Table& t : engine().tables) {
        if (t.region.x == x && t.region.y == y &&
            (width < 0 || (t.region.width == width && t.region.height == height))) {
            return &t;
        }
    }
    return nullptr;
}

// What one reading pass over the page gave: its blocks, each with its kind, its box in the
// reduced picture (l, t, r, b) and its characters, and the reader's confidence in them.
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
    bool readDown = false;                  // the vertical blocks' text was read with the reader of
                                            // vertical text (else as the layout pass read it)

    int characters() const { return sure + doubtful; }
    double meanConfidence() const
    {
        return characters() == 0 ? 0.0 : confidence / static_cast<double>(characters());
    }
    // the page is set in columns: its vertical blocks cover more of it than its horizontal ones
    bool runsDown() const { return downArea > acrossArea; }
};

// The confidence (0-100) a character was read with, back from its distance.
double confidenceOf(const IDR_CHAR& c)
{
    return 100.0 - static_cast<double>(c.candidates[0].score) / 12.0;
}

// The share of the rectangle's dark pixels (reduced picture) that lie outside every block.
double inkOutside(const std::vector<std::array<int, 4>>& blocks, int left, int top, int right,
                  int bottom)
{
    constexpr int kStep = 2;  // every other pixel of every other row
    constexpr int kDark = 128;
    const Engine& e = engine();
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    right = std::min(right, static_cast<int>(pixGetWidth(e.picture)));
    bottom = std::min(bottom, static_cast<int>(pixGetHeight(e.picture)));
    long long dark = 0;
    long long outside = 0;
    for (int y = std::max(top, 0); y < bottom; y += kStep) {
        const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        for (int x = std::max(left, 0); x < right; x += kStep) {
            if (GET_DATA_BYTE(row, x) >= kDark) {
                continue;
            }
            ++dark;
            const bool covered = std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) {
                return x >= b[0] && x < b[2] && y >= b[1] && y < b[3];
            });
            outside += covered ? 0 : 1;
        }
    }
    return dark == 0 ? 0.0 : static_cast<double>(outside) / static_cast<double>(dark);
}

// The share of the dark pixels inside the reading's text blocks that no word read covers (a
// word's box widened by a quarter of its height, for the marks beside it): the text a reading
// passed over inside its own blocks, such as the ends of lines it cut short.
double textOutsideWords(const PageReading& page)
{
    constexpr int kStep = 2;  // every other pixel of every other row
    constexpr int kDark = 128;
    const Engine& e = engine();
    const int w = static_cast<int>(pixGetWidth(e.picture));
    const int h = static_cast<int>(pixGetHeight(e.picture));
    const int mw = (w + kStep - 1) / kStep;
    const int mh = (h + kStep - 1) / kStep;
    // 1: inside a text block, 2: inside a word as well
    std::vector<std::uint8_t> cover(static_cast<std::size_t>(mw) * static_cast<std::size_t>(mh));
    const auto paint = [&](const std::array<int, 4>& b, int margin, std::uint8_t value) {
        const int x0 = std::clamp(b[0] - margin, 0, w) / kStep;
        const int x1 = (std::clamp(b[2] + margin, 0, w) + kStep - 1) / kStep;
        const int y0 = std::clamp(b[1] - margin, 0, h) / kStep;
        const int y1 = (std::clamp(b[3] + margin, 0, h) + kStep - 1) / kStep;
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = cover.data() + static_cast<std::size_t>(y) * mw;
            for (int x = x0; x < x1; ++x) {
                row[x] = std::max(row[x], value);
            }
        }
    };
    for (std::size_t i = 0; i < page.boxes.size(); ++i) {
        if (page.kinds[i] != IDR_PICTURE) {
            paint(page.boxes[i], 0, 1);
        }
    }
    for (const std::array<int, 4>& b : page.words) {
        paint(b, std::max(2, (b[3] - b[1]) / 4), 2);
    }
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    long long inText = 0;
    long long outside = 0;
    for (int y = 0; y < h; y += kStep) {
        const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        const std::uint8_t* mask = cover.data() + static_cast<std::size_t>(y / kStep) * mw;
        for (int x = 0; x < w; x += kStep) {
            const std::uint8_t m = mask[x / kStep];
            if (m == 0 || GET_DATA_BYTE(row, x) >= kDark) {
                continue;
            }
            ++inText;
            outside += m == 1 ? 1 : 0;
        }
    }
    return inText == 0 ? 0.0 : static_cast<double>(outside) / static_cast<double>(inText);
}

// Whether two text blocks of the reading lie over each other by a tenth of the smaller.
bool overlapping(const PageReading& page)
{
    constexpr int kShare = 10;
    const auto area = [](const std::array<int, 4>& b) {
        return static_cast<long long>(b[2] - b[0]) * (b[3] - b[1]);
    };
    for (std::size_t i = 0; i < page.boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < page.boxes.size(); ++j) {
            if (page.kinds[i] == IDR_PICTURE || page.kinds[j] == IDR_PICTURE) {
                continue;
            }
            const std::array<int, 4>& a = page.boxes[i];
            const std::array<int, 4>& b = page.boxes[j];
            const long long w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
            const long long h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
            if (w > 0 && h > 0 && w * h * kShare > std::min(area(a), area(b))) {
                return true;
            }
        }
    }
    return false;
}

// Counts the reading's characters, sure and doubtful, and the confidence they were read
// with. Blocks that lie over each other read the same characters twice: a character is counted
// once, where it is first read (a box over half of whose area an earlier one covers is the
// same character read again).
void tally(PageReading* page)
{
    page->sure = 0;
    page->doubtful = 0;
    page->confidence = 0;
    page->downArea = 0;
    page->acrossArea = 0;
    std::vector<const IDR_CHAR*> read;
    const auto again = [&](const IDR_CHAR& c) {
        const long long area = static_cast<long long>(c.width) * c.height;
        for (const IDR_CHAR* d : read) {
            const long long w = std::min(c.x + c.width, d->x + d->width) - std::max(c.x, d->x);
            const long long h = std::min(c.y + c.height, d->y + d->height) - std::max(c.y, d->y);
            const long long other = static_cast<long long>(d->width) * d->height;
            if (w > 0 && h > 0 && 2 * w * h > std::min(area, other)) {
                return true;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < page->text.size(); ++i) {
        const std::array<int, 4>& b = page->boxes[i];
        const long long area = static_cast<long long>(b[2] - b[0]) * (b[3] - b[1]);
        if (page->kinds[i] == IDR_VERTICAL_TEXT) {
            page->downArea += area;
        } else if (page->kinds[i] == IDR_HORIZONTAL_TEXT) {
            page->acrossArea += area;
        }
        if (page->kinds[i] == IDR_PICTURE) {
            continue;
        }
        for (const IDR_CHAR& c : page->text[i]) {
            const std::uint16_t code = c.candidates[0].code;
            if (code == 10 || code == 0x20 || (page->tangled && again(c))) {
                continue;
            }
            (c.attribute < 0 ? page->doubtful : page->sure) += 1;
            page->confidence += confidenceOf(c);
            if (page->tangled) {
                read.push_back(&c);
            }
        }
    }
}

// One reading pass over the rectangle (caller's pixels) with the reader and page segmentation
// given; `kind` forces the kind of every block (0: as the reader's layout found it). The reader
// sees `picture` where one is given (a copy of the page, its ink as it is), else the page.
PageReading readPage(tesseract::TessBaseAPI& api, tesseract::PageSegMode mode, int x, int y,
                     int width, int height, int kind = 0, PIX* picture = nullptr)
{
    const Engine& e = engine();
    const int f = e.factor;
    api.SetPageSegMode(mode);
    api.SetImage(picture != nullptr ? picture : e.picture);
    api.SetSourceResolution(e.dpi / f);
    const int left = x / f;
    const int top = y / f;
    api.SetRectangle(left, top, std::max(1, (x + width) / f - left),
                     std::max(1, (y + height) / f - top));
    PageReading page;
    if (lv::tess::recognise(api) == 0) {
        collect(api, 0, 0, [&](const tesseract::ResultIterator& it) {
            if (page.text.empty() || it.IsAtBeginningOf(tesseract::RIL_BLOCK)) {
                page.text.emplace_back();
                page.kinds.push_back(kind != 0 ? kind : regionKind(it));
                page.vertical = page.vertical || page.kinds.back() == IDR_VERTICAL_TEXT;
                page.horizontal = page.horizontal || page.kinds.back() == IDR_HORIZONTAL_TEXT;
                page.tangled = page.tangled || it.BlockType() == tesseract::PT_TABLE;
                std::array<int, 4> box{};
                it.BoundingBox(tesseract::RIL_BLOCK, &box[0], &box[1], &box[2], &box[3]);
                page.boxes.push_back(box);
            }
            // the region covers its words, also where the block's outline stops short (a
            // word's box, as a symbol's may lie in a turned frame)
            int l = 0;
            int t = 0;
            int r = 0;
            int b = 0;
            if (it.BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) {
                std::array<int, 4>& box = page.boxes.back();
                box = {std::min(box[0], l), std::min(box[1], t), std::max(box[2], r),
                       std::max(box[3], b)};
                if (it.IsAtBeginningOf(tesseract::RIL_WORD)) {
                    page.words.push_back({l, t, r, b});
                }
            }
            return &page.text.back();
        });
    }
    api.Clear();
    page.readDown = kind == IDR_VERTICAL_TEXT;
    if (page.readDown) {
        for (std::vector<IDR_CHAR>& text : page.text) {
            orderColumns(&text);
        }
    }
    page.inkLeftOut =
        inkOutside(page.boxes, left, top, (x + width + f - 1) / f, (y + height + f - 1) / f);
    page.textLeftOut = textOutsideWords(page);
    page.tangled = page.tangled || overlapping(page);
    tally(&page);
    return page;
}

// A copy of the page with its paper set to white, or null where the paper is white already
// (or memory runs out): the levels from the paper's own (the most common level, where it is
// light) down to where its grain ends (the first level below it that fewer than one pixel in 64
// of the paper's peak has) become white; ink and the soft edges of its strokes keep their
// levels. On grey, grainy paper the reader reads the grain into a thin face's strokes: its
// layout may find no text at all, and it reads the lines of a one-column reading of the page
// confidently wrong, characters it reads right on white paper.
PIX* paperWhitened(PIX* picture)
{
    constexpr int kLightFrom = 128;  // a paper darker than this is no paper
    constexpr int kGrainShare = 64;  // of the paper's peak count
    const int w = static_cast<int>(pixGetWidth(picture));
    const int h = static_cast<int>(pixGetHeight(picture));
    const int wpl = pixGetWpl(picture);
    const l_uint32* data = pixGetData(picture);
    std::array<long long, 256> counts{};
    for (int y = 0; y < h; ++y) {
        const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        for (int x = 0; x < w; ++x) {
            ++counts[GET_DATA_BYTE(row, x)];
        }
    }
    const auto peak = std::max_element(counts.begin(), counts.end());
    const int paper = static_cast<int>(peak - counts.begin());
    if (paper < kLightFrom) {
        return nullptr;
    }
    int edge = paper;
    while (edge > 0 && counts[static_cast<std::size_t>(edge - 1)] * kGrainShare >= *peak) {
        --edge;
    }
    if (edge >= 255) {
        return nullptr;
    }
    PIX* white = pixCopy(nullptr, picture);
    if (white == nullptr) {
        return nullptr;
    }
    std::array<l_uint32, 256> level{};
    for (int v = 0; v < 256; ++v) {
        level[static_cast<std::size_t>(v)] = static_cast<l_uint32>(v >= edge ? 255 : v);
    }
    l_uint32* out = pixGetData(white);
    const int outWpl = pixGetWpl(white);
    for (int y = 0; y < h; ++y) {
        l_uint32* row = out + static_cast<std::size_t>(y) * outWpl;
        for (int x = 0; x < w; ++x) {
            SET_DATA_BYTE(row, x, level[GET_DATA_BYTE(row, x)]);
        }
    }
    return white;
}

// Whether the language is read down the page with data of its own.
bool readsDown()
{
    const Language& l = *engine().language;
    return std::strcmp(l.across, l.down) != 0;
}

// A block's rectangle in the caller's pixels, kept inside the picture.
IDR_REGION regionOf(const std::array<int, 4>& box, int kind)
{
    const Engine& e = engine();
    const int f = e.factor;
    const int rx = std::clamp(box[0] * f, 0, e.width - 1);
    const int ry = std::clamp(box[1] * f, 0, e.height - 1);
    const int rw = std::max(1, std::min(box[2] * f, e.width) - rx);
    const int rh = std::max(1, std::min(box[3] * f, e.height) - ry);
    return IDR_REGION{kind, rx, ry, rw, rh};
}

// Reads the vertical blocks of a layout pass again with the reader of vertical text, as their
// regions are read for the caller: the layout pass reads them with the reader of horizontal
// text, whose characters and confidence say nothing of a column. The reading is then told
// by the text the caller gets.
void readColumns(PageReading* page)
{
    for (std::size_t i = 0; i < page->text.size(); ++i) {
        if (page->kinds[i] != IDR_VERTICAL_TEXT) {
            continue;
        }
        const IDR_REGION r = regionOf(page->boxes[i], IDR_VERTICAL_TEXT);
        std::vector<IDR_CHAR> text;
        (void)readRegion(Reader::Down, r.x, r.y, r.width, r.height, &text);
        page->text[i] = std::move(text);
    }
    page->readDown = true;
    tally(page);
}

// The shares of dark pixels a reading may leave out before it is taken to have passed over
// text: of the page's, outside every block, and of its text blocks', outside every word.
constexpr double kInkLeftOut = 0.03;
constexpr double kTextLeftOut = 0.03;

// Whether the page's layout reading may have gone wrong: it found no text to read with
// confidence, many of its characters are guesses, it left ink out of every block, or its
// blocks lie over each other or one was taken for a table. On a page set across, ink inside
// its text blocks that no word it read covers (a page left askew has its lines' ends cut
// off), and a block taken for vertical text in a language that is not read down the page, or
// beside horizontal text, are signs too. A page's layout analysis looks for columns, tables,
// pictures and vertical text; on a page of evenly set Hangul or ideographs, whose characters stand
// in a grid, it can take the line starts, stacked above each other, for a column or for vertical
// text of their own, take lines for a table, pass over whole lines, or find no text at all.
// (Ruled tables are found by the project's own table analysis in every reading.)
// Whether the reading passed over text: it left ink out of every block, or, across, inside
// its blocks out of every word (a page set in columns is read down them after the layout pass,
// whose words are those it read across).
bool passedOverText(const PageReading& page)
{
    return page.inkLeftOut > kInkLeftOut || (!page.runsDown() && page.textLeftOut > kTextLeftOut);
}

bool needsSecondLook(const PageReading& page)
{
    constexpr int kDoubtfulShare = 5;  // one character in five a guess
    const bool across = !page.runsDown();
    const bool columnsAmiss = across && page.vertical && (!readsDown() || page.horizontal);
    return page.sure == 0 || page.doubtful * kDoubtfulShare > page.sure + page.doubtful ||
           passedOverText(page) || page.tangled || columnsAmiss;
}

// Whether the second reading reads the text the first passed over: the first left ink out of
// every block, or, across, inside its blocks out of every word (the end of a line cut short),
// while the second shows no sign of having gone wrong (none left out, no tangle, few guesses)
// and reads more characters with confidence. The first reading's mean confidence is then that
// of the part it read, often its surest: a layout that keeps two lines of a short page, or a
// line but its last word, reads those characters more surely on the mean than a reading of
// the whole page reads all of them, and a short page's lost word has fewer characters than a
// count margin asks. A page with vertical text in a language read down keeps the comparison
// below, which never trades its columns for lines read across them.
bool readsWhatFirstPassedOver(const PageReading& second, const PageReading& first)
{
    if (readsDown() && first.vertical) {
        return false;
    }
    return passedOverText(first) && !needsSecondLook(second) && second.sure > first.sure;
}

// Whether the second reading is the one to keep: it reads what the first passed over (above),
// or it reads the page at least as surely by the reader's own measure (its characters'
// confidence on the mean, a point lower at most), and better: clearly more characters read
// with confidence (two in a hundred more: the characters a layout loses where it cuts its
// lines or passes over them), or about as many with a clearly higher confidence; where the
// first reading's blocks are tangled and the second's are not, about as many as surely are
// enough: the pieces of a tangled layout's lines stand each in its own block, out of their
// order and off their line's row, which the confidence of their characters does not show, so
// that the page's text runs them together. More characters alone never make a reading better:
// a reading the reader is less sure of (lines read across a page set in columns) is never
// kept.
bool clearlyBetter(const PageReading& second, const PageReading& first)
{
    constexpr double kAsConfident = 1.0;           // points of mean confidence
    constexpr double kClearlyMoreConfident = 4.0;  // points of mean confidence
    if (readsWhatFirstPassedOver(second, first)) {
        return true;
    }
    if (second.sure == 0 || second.meanConfidence() < first.meanConfidence() - kAsConfident) {
        return false;
    }
    constexpr int kAboutAsManyShare = 10;  // a tenth fewer at most
    const int margin = std::max(8, first.sure / 50);
    if (second.sure > first.sure + margin) {
        return true;
    }
    if (first.tangled && !second.tangled) {
        // the tangled reading's pieces read some characters twice, not all of them in the
        // same boxes, so that it counts more than it read
        return second.sure * kAboutAsManyShare >= first.sure * (kAboutAsManyShare - 1);
    }
    return second.sure >= first.sure - margin &&
           second.meanConfidence() >= first.meanConfidence() + kClearlyMoreConfident;
}

// A line of a reading across the page: where its characters lie in its block's text (the line
// end record not counted), and how surely they were read.
struct LineSpan
{
    std::size_t from = 0;
    std::size_t to = 0;
    int characters = 0;
    int doubtful = 0;
    double confidence = 0;  // summed
    double meanConfidence() const { return characters == 0 ? 0.0 : confidence / characters; }
};

std::vector<LineSpan> linesOf(const std::vector<IDR_CHAR>& text)
{
    std::vector<LineSpan> lines;
    LineSpan line;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end =
            i == text.size() || (text[i].candidates[0].code == 10 && text[i].width == 0);
        if (end) {
            line.to = i;
            if (line.to > line.from) {
                lines.push_back(line);
            }
            line = LineSpan{};
            line.from = i + 1;
            continue;
        }
        const IDR_CHAR& c = text[i];
        if (c.candidates[0].code == 0x20) {
            continue;
        }
        ++line.characters;
        line.doubtful += c.attribute < 0 ? 1 : 0;
        line.confidence += confidenceOf(c);
    }
    return lines;
}

// The slant of the page's lines (their run down per pixel across): the median of the slants
// of its surely read lines of some length, each fitted to its characters' centres; 0 without
// such a line.
double slantOfLines(const PageReading& page)
{
    constexpr int kFewest = 8;
    std::vector<double> slants;
    for (std::size_t b = 0; b < page.text.size(); ++b) {
        if (page.kinds[b] != IDR_HORIZONTAL_TEXT) {
            continue;
        }
        const std::vector<IDR_CHAR>& text = page.text[b];
        for (const LineSpan& l : linesOf(text)) {
            if (l.characters < kFewest || l.doubtful * 5 > l.characters) {
                continue;
            }
            double n = 0;
            double mx = 0;
            double my = 0;
            for (std::size_t i = l.from; i < l.to; ++i) {
                const IDR_CHAR& c = text[i];
                if (c.candidates[0].code == 0x20 || c.width < 1 || c.height < 1) {
                    continue;
                }
                n += 1;
                mx += c.x + c.width / 2.0;
                my += c.y + c.height / 2.0;
            }
            mx /= n;
            my /= n;
            double sxx = 0;
            double sxy = 0;
            for (std::size_t i = l.from; i < l.to; ++i) {
                const IDR_CHAR& c = text[i];
                if (c.candidates[0].code == 0x20 || c.width < 1 || c.height < 1) {
                    continue;
                }
                const double dx = c.x + c.width / 2.0 - mx;
                sxx += dx * dx;
                sxy += dx * (c.y + c.height / 2.0 - my);
            }
            if (sxx > 0) {
                slants.push_back(sxy / sxx);
            }
        }
    }
    if (slants.empty()) {
        return 0;
    }
    std::nth_element(slants.begin(),
                     slants.begin() + static_cast<std::ptrdiff_t>(slants.size() / 2), slants.end());
    return slants[slants.size() / 2];
}

// The band of the reduced picture along a line, straightened: `length` by `thickness` pixels
// whose middle row runs through (cx, cy) at the slant given, each pixel taken between its four
// neighbours of the picture (white beyond its edges). Null when memory runs out.
PIX* straightBand(double cx, double cy, double slant, int length, int thickness)
{
    const Engine& e = engine();
    PIX* band = pixCreate(length, thickness, 8);
    if (band == nullptr) {
        return nullptr;
    }
    const double norm = std::sqrt(1 + slant * slant);
    const double dx = 1 / norm;  // along the line
    const double dy = slant / norm;
    const int w = static_cast<int>(pixGetWidth(e.picture));
    const int h = static_cast<int>(pixGetHeight(e.picture));
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    const auto at = [&](int x, int y) -> double {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            return 255;
        }
        return GET_DATA_BYTE(data + static_cast<std::size_t>(y) * wpl, x);
    };
    l_uint32* out = pixGetData(band);
    const int outWpl = pixGetWpl(band);
    for (int v = 0; v < thickness; ++v) {
        l_uint32* row = out + static_cast<std::size_t>(v) * outWpl;
        for (int u = 0; u < length; ++u) {
            const double a = u - length / 2.0;
            const double c = v - thickness / 2.0;
            const double x = cx + a * dx - c * dy;
            const double y = cy + a * dy + c * dx;
            const int x0 = static_cast<int>(std::floor(x));
            const int y0 = static_cast<int>(std::floor(y));
            const double fx = x - x0;
            const double fy = y - y0;
            const double value = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                 fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
            SET_DATA_BYTE(row, u, static_cast<l_uint32>(std::lround(value)));
        }
    }
    pixSetResolution(band, e.dpi / e.factor, e.dpi / e.factor);
    return band;
}

// Reads again, each on its own, the lines of a reading across the page that its reader read
// as guesses while it read others surely, and keeps a line's new reading where the reader is
// clearly surer of it. A page left a degree or two askew has lines longer than their height's
// worth of slant: the layout cuts such a line out as the rectangle around it, with the ends of
// its neighbours inside, and the reader may read the one line as noise while every other line
// reads right. A page-wide second look does not see one bad line among many, nor would reading
// the page again in another layout mend it; the line alone, cut out along its slant and
// straightened, reads as the others do.
void readUnsureLinesAgain(PageReading* page)
{
    // a line read right is read at a mean confidence of 98.5-99.5, one the reader turned into
    // noise at 93-97.5: the reader is sure of its guesses, only less so. A new reading is kept
    // only where it reads as a line read right does, clearly surer than the first: a second
    // reading of a line read about as well (96-98) can be surer by a point or so of a few
    // other characters, which is no better reading.
    constexpr double kUnsureBelow = 98.0;
    constexpr double kReadRight = 98.9;
    constexpr int kFewest = 4;             // characters of a line worth reading again
    constexpr double kClearlySurer = 1.0;  // points of mean confidence the new reading gains
    constexpr int kKeptShare = 3;          // the new reading keeps two thirds of the characters
    const Engine& e = engine();
    const int f = e.factor;
    tesseract::TessBaseAPI* api = nullptr;
    double slant = 0;
    bool slantKnown = false;
    for (std::size_t b = 0; b < page->text.size(); ++b) {
        if (page->kinds[b] != IDR_HORIZONTAL_TEXT) {
            continue;
        }
        std::vector<IDR_CHAR>& text = page->text[b];
        const std::vector<LineSpan> lines = linesOf(text);
        // from the last line up, so that a replaced line leaves the places of those before it
        for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
            if (l->characters < kFewest || l->meanConfidence() >= kUnsureBelow) {
                continue;
            }
            if (lv::tess::stopAsked()) {
                return;
            }
            if (api == nullptr) {
                api = readerFor(Reader::Across);
                if (api == nullptr) {
                    return;
                }
            }
            if (!slantKnown) {
                slant = slantOfLines(*page);
                slantKnown = true;
            }
            // the line's middle, length and height, in the reduced picture
            double n = 0;
            double cx = 0;
            double cy = 0;
            int left = e.width;
            int right = 0;
            std::vector<int> heights;
            for (std::size_t i = l->from; i < l->to; ++i) {
                const IDR_CHAR& c = text[i];
                if (c.width < 1 || c.height < 1 || c.candidates[0].code == 0x20) {
                    continue;
                }
                n += 1;
                cx += (c.x + c.width / 2.0) / f;
                cy += (c.y + c.height / 2.0) / f;
                left = std::min(left, c.x);
                right = std::max(right, c.x + c.width);
                heights.push_back(c.height);
            }
            if (heights.empty()) {
                continue;
            }
            cx /= n;
            cy /= n;
            std::nth_element(heights.begin(),
                             heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                             heights.end());
            const int height = heights[heights.size() / 2] / f;
            const int length = (right - left) / f + 2 * height;
            const int thickness = 2 * height + 2 * kCutMargin;
            PIX* band = straightBand(cx, cy, slant, length, thickness);
            if (band == nullptr) {
                return;
            }
            api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            api->SetImage(band);
            api->SetSourceResolution(e.dpi / f);
            std::vector<IDR_CHAR> again;
            if (lv::tess::recognise(*api) == 0) {
                collect(*api, 0, 0, [&](const tesseract::ResultIterator&) { return &again; });
            }
            api->Clear();
            pixDestroy(&band);
            // back from the band to the caller's pixels: each box's middle turned back along
            // the slant, its size kept
            const double norm = std::sqrt(1 + slant * slant);
            const double dx = 1 / norm;
            const double dy = slant / norm;
            std::vector<IDR_CHAR> line;
            LineSpan read;
            for (IDR_CHAR c : again) {
                if (c.candidates[0].code == 10 && c.width == 0) {
                    continue;
                }
                const double a = (c.x + c.width / 2.0) / f - length / 2.0;
                const double d = (c.y + c.height / 2.0) / f - thickness / 2.0;
                const double x = (cx + a * dx - d * dy) * f;
                const double y = (cy + a * dy + d * dx) * f;
                c.x = std::clamp(static_cast<int>(std::lround(x - c.width / 2.0)), 0, e.width - 1);
                c.y =
                    std::clamp(static_cast<int>(std::lround(y - c.height / 2.0)), 0, e.height - 1);
                c.width = std::max(1, std::min(c.width, e.width - c.x));
                c.height = std::max(1, std::min(c.height, e.height - c.y));
                if (c.candidates[0].code != 0x20) {
                    ++read.characters;
                    read.confidence += confidenceOf(c);
                }
                line.push_back(c);
            }
            if (read.characters * kKeptShare < l->characters * (kKeptShare - 1) ||
                read.meanConfidence() < kReadRight ||
                read.meanConfidence() < l->meanConfidence() + kClearlySurer) {
                continue;
            }
            text.erase(text.begin() + static_cast<std::ptrdiff_t>(l->from),
                       text.begin() + static_cast<std::ptrdiff_t>(l->to));
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(l->from), line.begin(),
                        line.end());
        }
    }
    tally(page);
}

// Whether a character read is one of the code page's one-byte Latin characters (letters,
// digits, their punctuation).
bool latinCharacter(const IDR_CHAR& c)
{
    const std::uint16_t code = c.candidates[0].code;
    return code > 0x20 && code < 0x7F && c.width > 0;
}

// Gives the letters of the words in Latin script on a page of Japanese the case the reader of
// English reads them in. The reader of Japanese reads Latin letters among kana and kanji, but
// it judges a letter's case by what Japanese text around it makes likely, not by the word, and
// now and then sets a capital inside an English word after a small letter ("deliVery",
// "instalL") where a letter of much the same shape in both cases stands, or reads such a
// letter twice, once in each case ("instalLL", "ThanKk"). A line holding such a word is read
// again by the reader of English, which reads the kana and kanji as noise but the word as a
// word: where it reads the same letters, cased otherwise, its case is kept, and where it reads
// them with one of a pair of the same letter in two cases less, that one is dropped (its box
// joins its twin's). No other letter is ever changed, and a word the reader of English does
// not read so keeps what it has.
void caseLatinRuns(PageReading* page)
{
    constexpr int kJapanese = 1041;
    const Engine& e = engine();
    if (e.language->id != kJapanese) {
        return;
    }
    const auto lower = [](std::string t) {
        for (char& c : t) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return t;
    };
    tesseract::TessBaseAPI* api = nullptr;
    bool anyDropped = false;
    // the page's counts follow the characters dropped, on every way out
    const auto done = [&] {
        if (anyDropped) {
            tally(page);
        }
    };
    for (std::size_t b = 0; b < page->text.size(); ++b) {
        if (page->kinds[b] != IDR_HORIZONTAL_TEXT) {
            continue;
        }
        std::vector<IDR_CHAR>& text = page->text[b];
        const std::vector<LineSpan> lines = linesOf(text);
        // from the last line back, so that a character dropped leaves the lines before it
        for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
            const LineSpan& line = *l;
            // the line's runs of Latin characters (spaces between them left out) with a capital
            // after a small letter of the same word
            struct Run
            {
                std::vector<std::size_t> at;  // the run's characters in the text
                std::string letters;
                std::vector<bool> wordStart;  // the character follows a space
            };
            std::vector<Run> odd;
            Run run;
            const auto close = [&] {
                for (std::size_t k = 1; k < run.letters.size(); ++k) {
                    if (!run.wordStart[k] &&
                        std::isupper(static_cast<unsigned char>(run.letters[k])) != 0 &&
                        std::islower(static_cast<unsigned char>(run.letters[k - 1])) != 0) {
                        odd.push_back(run);
                        break;
                    }
                }
                run = Run{};
            };
            bool spaced = false;
            for (std::size_t i = line.from; i < line.to; ++i) {
                if (latinCharacter(text[i])) {
                    run.at.push_back(i);
                    run.letters.push_back(static_cast<char>(text[i].candidates[0].code));
                    run.wordStart.push_back(spaced);
                    spaced = false;
                } else if (text[i].candidates[0].code == 0x20) {
                    spaced = true;
                } else {
                    close();
                    spaced = false;
                }
            }
            close();
            if (odd.empty()) {
                continue;
            }
            if (lv::tess::stopAsked() ||
                (api == nullptr && (api = readerFor(Reader::English)) == nullptr)) {
                done();
                return;
            }
            // the line's height, which each run's piece takes
            int top = e.height;
            int bottom = 0;
            for (std::size_t i = line.from; i < line.to; ++i) {
                const IDR_CHAR& c = text[i];
                if (c.width > 0 && c.height > 0 && c.candidates[0].code != 0x20) {
                    top = std::min(top, c.y);
                    bottom = std::max(bottom, c.y + c.height);
                }
            }
            const int room = (bottom - top) / 4;
            for (auto r = odd.rbegin(); r != odd.rend(); ++r) {
                // the run alone, so that the kana and kanji beside it are not read into it
                int left = e.width;
                int right = 0;
                for (const std::size_t i : r->at) {
                    left = std::min(left, text[i].x);
                    right = std::max(right, text[i].x + text[i].width);
                }
                const int x = std::max(0, left - room / 2);
                const int y = std::max(0, top - room);
                const int w = std::min(e.width, right + room / 2) - x;
                const int h = std::min(e.height, bottom + room) - y;
                if (w < 2 || h < 2) {
                    continue;
                }
                int dx = 0;
                int dy = 0;
                PIX* piece = cutOut(x, y, w, h, &dx, &dy);
                if (piece == nullptr) {
                    done();
                    return;
                }
                api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
                api->SetImage(piece);
                api->SetSourceResolution(e.dpi / e.factor);
                std::string theirs;
                if (lv::tess::recognise(*api) == 0) {
                    const std::unique_ptr<char[]> read(api->GetUTF8Text());
                    for (const char* q = read ? read.get() : ""; *q != '\0'; ++q) {
                        if (*q != ' ' && *q != '\n') {
                            theirs.push_back(*q);
                        }
                    }
                }
                api->Clear();
                pixDestroy(&piece);
                const std::string folded = lower(theirs);
                // where the word stands once in the English reading, or npos
                const auto once = [&](const std::string& word) {
                    const std::size_t at = folded.find(word);
                    return at != std::string::npos && folded.find(word, at + 1) == std::string::npos
                               ? at
                               : std::string::npos;
                };
                std::vector<std::size_t> at = r->at;
                const std::string word = lower(r->letters);
                std::size_t from = once(word);
                std::size_t twin = 0;  // the kept one of a letter read twice, with `dropped`
                std::size_t dropped = 0;
                for (std::size_t k = 1; from == std::string::npos && k < word.size(); ++k) {
                    if (word[k] != word[k - 1] || r->letters[k] == r->letters[k - 1]) {
                        continue;
                    }
                    const std::string fewer = word.substr(0, k) + word.substr(k + 1);
                    from = once(fewer);
                    if (from != std::string::npos) {
                        twin = at[k - 1];
                        dropped = at[k];
                        at.erase(at.begin() + static_cast<std::ptrdiff_t>(k));
                    }
                }
                if (from == std::string::npos) {
                    continue;  // not read letter for letter, or not told apart
                }
                for (std::size_t k = 0; k < at.size(); ++k) {
                    text[at[k]].candidates[0].code = static_cast<unsigned char>(theirs[from + k]);
                }
                if (dropped != twin) {
                    IDR_CHAR& kept = text[twin];
                    const IDR_CHAR& gone = text[dropped];
                    const int farX = std::max(kept.x + kept.width, gone.x + gone.width);
                    const int farY = std::max(kept.y + kept.height, gone.y + gone.height);
                    kept.x = std::min(kept.x, gone.x);
                    kept.y = std::min(kept.y, gone.y);
                    kept.width = farX - kept.x;
                    kept.height = farY - kept.y;
                    text.erase(text.begin() + static_cast<std::ptrdiff_t>(dropped));
                    anyDropped = true;
                }
            }
        }
    }
    done();
}

}  // namespace

LV_EXPORT int IDRInitJCharRecog(int)
{
    return guarded([] {
        Engine& e = engine();
        // the calling thread's readers start now, so that missing language data is told here
        if (readerFor(Reader::Across) == nullptr || readerFor(Reader::Down) == nullptr ||
            readerFor(Reader::Single) == nullptr) {
            return kIdrNoDictionary;
        }
        e.charRecog = true;
        return 0;
    });
}

LV_EXPORT void IDRSetStopQuery(int (*stopRequested)(void))
{
    lv::tess::setStopQuery(stopRequested);
}

LV_EXPORT int IDRSetLanguage(int languageId)
{
    const Language* l = languageOf(languageId);
    if (l == nullptr) {
        return kIdrNoDictionary + 1;  // 513: language not offered
    }
    engine().language = l;
    return 0;
}

LV_EXPORT int IDRInitJPostProc()
{
    engine().postProc = engine().charRecog;
    return engine().postProc ? 0 : kIdrNotStarted;
}

LV_EXPORT int IDRSetPostProcMode(int) { return engine().postProc ? 0 : kIdrNotStarted; }

LV_EXPORT int IDRTerminateJPostProc()
{
    engine().postProc = false;
    return 0;
}

LV_EXPORT int IDRTerminateJCharRecog()
{
    Engine& e = engine();
    e.charRecog = false;
    e.read.clear();
    e.tables.clear();
    lv::tess::endReaders();
    pixDestroy(&e.picture);
    return 0;
}

LV_EXPORT int IDRSetOriginalImage(const void* bitmapInfo, int xDpi, int)
{
    return guarded([&] {
        Engine& e = engine();
        pixDestroy(&e.picture);
        e.read.clear();
        e.tables.clear();
        e.dpi = 0;
        e.width = 0;
        e.height = 0;
        e.factor = 1;
        if (bitmapInfo == nullptr) {
            return 0;
        }
        if (!e.charRecog) {
            return kIdrNotStarted;
        }
        Dib header{};
        std::memcpy(&header, bitmapInfo, sizeof header);
        const auto* base = static_cast<const std::uint8_t*>(bitmapInfo);
        const std::uint32_t colours =
            header.biBitCount <= 8
                ? (header.biClrUsed != 0 ? header.biClrUsed : (1u << header.biBitCount))
                : 0;
        const std::uint8_t* palette = colours != 0 ? base + header.biSize : nullptr;
        const std::uint8_t* rows = base + header.biSize + 4 * colours;
        if (colours != 0 && colours < (1u << header.biBitCount)) {
            palette = nullptr;  // a short palette: the values are the levels
        }
        const int dpi = xDpi > 0 ? xDpi : 300;
        const int factor = lv::tess::reductionFor(dpi);
        e.picture = grayOf(header, palette, rows, factor);
        if (e.picture == nullptr) {
            return kIdrBadRect;
        }
        e.dpi = dpi;
        e.factor = factor;
        e.width = header.biWidth;
        e.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        pixSetResolution(e.picture, dpi / factor, dpi / factor);
        return 0;
    });
}

LV_EXPORT int IDRColorLayoutRecog(int x, int y, int width, int height, IDR_REGION** regions,
                                  int* count)
{
    return guarded([&] {
        Engine& e = engine();
        if (regions == nullptr || count == nullptr) {
            return kIdrBadRect;
        }
        *regions = nullptr;
        *count = 0;
        if (!e.charRecog || e.picture == nullptr) {
            return kIdrNotStarted;
        }
        if (!inside(x, y, width, height)) {
            return kIdrBadRect;
        }
        tesseract::TessBaseAPI* api = readerFor(Reader::Across);
        if (api == nullptr) {
            return kIdrNoDictionary;
        }
        e.read.clear();
        e.tables.clear();
        PageReading page = readPage(*api, tesseract::PSM_AUTO, x, y, width, height);
        if (readsDown() && page.runsDown()) {
            // a page set in columns keeps its columns: a reading that may have gone wrong is
            // read again as one block of columns, never across
            readColumns(&page);
            tesseract::TessBaseAPI* down = readerFor(Reader::Down);
            if (down != nullptr && needsSecondLook(page)) {
                PageReading other = readPage(*down, tesseract::PSM_SINGLE_BLOCK_VERT_TEXT, x, y,
                                             width, height, IDR_VERTICAL_TEXT);
                if (clearlyBetter(other, page)) {
                    page = std::move(other);
                }
            }
        } else {
            // a reading that may have gone wrong is read again as one column, and that one as
            // one block of lines (no layout at all) when it may have gone wrong too; on paper
            // that is not white, both read the page with its paper set to white
            const auto destroy = [](PIX* p) { pixDestroy(&p); };
            std::unique_ptr<PIX, decltype(destroy)> white(nullptr, destroy);
            bool whitened = false;
            for (const tesseract::PageSegMode again :
                 {tesseract::PSM_SINGLE_COLUMN, tesseract::PSM_SINGLE_BLOCK}) {
                if (!needsSecondLook(page)) {
                    break;
                }
                if (!whitened) {
                    white.reset(paperWhitened(e.picture));
                    whitened = true;
                }
                PageReading other = readPage(*api, again, x, y, width, height, 0, white.get());
                if (clearlyBetter(other, page)) {
                    page = std::move(other);
                }
            }
        }
        if (!page.readDown) {
            readUnsureLinesAgain(&page);
            caseLatinRuns(&page);
        }
        std::vector<IDR_REGION> found;
        std::vector<std::vector<IDR_CHAR>>& text = page.text;
        std::size_t tableAt = text.size();
        Engine::Table table;
        std::vector<bool> hadText(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            hadText[i] = !text[i].empty();
        }
        if (findTable(&table)) {
            tableAt = moveIntoTable(&table, page.kinds, &text);
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i == tableAt) {
                found.push_back(table.region);
                e.tables.push_back(std::move(table));
            }
            if (hadText[i] && text[i].empty()) {
                continue;  // all its text lies in the table
            }
            // back to the caller's pixels, kept inside the picture
            const IDR_REGION region = regionOf(page.boxes[i], page.kinds[i]);
            found.push_back(region);
            if (page.kinds[i] == IDR_HORIZONTAL_TEXT ||
                (page.kinds[i] == IDR_VERTICAL_TEXT && page.readDown)) {
                e.read.emplace_back(region, std::move(text[i]));
            }
        }
        auto* block = static_cast<IDR_REGION*>(std::calloc(found.size() + 1, sizeof(IDR_REGION)));
        if (block == nullptr) {
            return kIdrMemory;
        }
        std::copy(found.begin(), found.end(), block);
        *regions = block;
        *count = static_cast<int>(found.size());
        return 0;
    });
}

LV_EXPORT int IDRFreeRegionInf(IDR_REGION* regions)
{
    std::free(regions);
    return 0;
}

LV_EXPORT int IDRColorPartCharRecog(int, int x, int y, int width, int height, int vertical,
                                    int* status, IDR_CHAR** chars, int* count)
{
    return guarded([&] {
        Engine& e = engine();
        if (status == nullptr || chars == nullptr || count == nullptr) {
            return kIdrBadRect;
        }
        *chars = nullptr;
        *count = 0;
        *status = -1;  // one call hands every character of the region
        if (!e.charRecog || e.picture == nullptr) {
            return kIdrNotStarted;
        }
        if (!inside(x, y, width, height)) {
            return kIdrBadRect;
        }
        std::vector<IDR_CHAR> found;
        const auto cached = std::find_if(e.read.begin(), e.read.end(), [&](const auto& r) {
            return (vertical != 0) == (r.first.kind == IDR_VERTICAL_TEXT) && r.first.x == x &&
                   r.first.y == y && r.first.width == width && r.first.height == height;
        });
        if (cached != e.read.end()) {
            found = std::move(cached->second);
            e.read.erase(cached);
            if (found.empty()) {
                return kIdrNothing;
            }
        } else if (const int rc = readRegion(vertical != 0 ? Reader::Down : Reader::Across, x, y,
                                             width, height, &found);
                   rc != 0) {
            return rc;
        }
        *chars = copyOut(found);
        if (*chars == nullptr) {
            return kIdrMemory;
        }
        *count = static_cast<int>(found.size());
        return 0;
    });
}

LV_EXPORT int IDRFreeCandInf(IDR_CHAR* chars)
{
    std::free(chars);
    return 0;
}

// The structure of the ruled table the layout pass found at the rectangle; "no structure"
// for any other rectangle.
LV_EXPORT int IDRColorTableStructureRecog(int x, int y, int width, int height, IDR_TABLE** table)
{
    return guarded([&] {
        if (table == nullptr) {
            return kIdrBadRect;
        }
        *table = nullptr;
        const Engine::Table* found = tableAt(x, y, width, height);
        if (found == nullptr) {
            return kIdrNothing;
        }
        auto* out = static_cast<IDR_TABLE*>(std::calloc(1, sizeof(IDR_TABLE)));
        auto* cells =
            static_cast<IDR_CELL*>(std::calloc(found->cells.size() + 1, sizeof(IDR_CELL)));
        if (out == nullptr || cells == nullptr) {
            std::free(out);
            std::free(cells);
            return kIdrMemory;
        }
        std::copy(found->cells.begin(), found->cells.end(), cells);
        out->x = x;
        out->y = y;
        out->rows = found->rows;
        out->cellsPerRow = found->columns;
        out->cells = cells;
        *table = out;
        return 0;
    });
}

LV_EXPORT int IDRFreeTableInf(IDR_TABLE* table)
{
    if (table != nullptr) {
        std::free(table->cells);
        std::free(table);
    }
    return 0;
}

LV_EXPORT int IDRColorCellCharRecog(const IDR_TABLE* table, const IDR_CELL* cell, int vertical,
                                    IDR_CHAR** chars, int* count)
{
    if (table == nullptr || cell == nullptr || chars == nullptr || count == nullptr) {
        return kIdrBadRect;
    }
    // a cell of the table the layout pass read hands out the text read in it
    const Engine::Table* found = tableAt(table->x, table->y, -1, 0);  // by its origin
    const std::ptrdiff_t index = cell - table->cells;
    if (found != nullptr && index >= 0 && index < static_cast<std::ptrdiff_t>(found->text.size())) {
        return guarded([&] {
            std::vector<IDR_CHAR> text = found->text[static_cast<std::size_t>(index)];
            *chars = nullptr;
            *count = 0;
            if (text.empty()) {
                // the page pass read nothing here: the cell is read on its own, clear of its
                // rules
                const int inset = 4 * engine().factor;
                if (cell->width <= 2 * inset || cell->height <= 2 * inset) {
                    return kIdrNothing;
                }
                if (const int rc =
                        readRegion(vertical != 0 ? Reader::Down : Reader::Across,
                                   table->x + cell->x + inset, table->y + cell->y + inset,
                                   cell->width - 2 * inset, cell->height - 2 * inset, &text);
                    rc != 0) {
                    return rc;
                }
            }
            *chars = copyOut(text);
            if (*chars == nullptr) {
                return kIdrMemory;
            }
            *count = static_cast<int>(text.size());
            return 0;
        });
    }
    int status = 0;
    return IDRColorPartCharRecog(1, table->x + cell->x, table->y + cell->y, cell->width,
                                 cell->height, vertical, &status, chars, count);
}

LV_EXPORT int IDRColorRecogOneChar(int x, int y, int width, int height, IDR_CHAR* out)
{
    return guarded([&] {
        Engine& e = engine();
        if (out == nullptr) {
            return kIdrBadRect;
        }
        *out = IDR_CHAR{};
        if (!e.charRecog || e.picture == nullptr) {
            return kIdrNotStarted;
        }
        if (!inside(x, y, width, height)) {
            return kIdrBadRect;
        }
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
        std::unique_ptr<tesseract::ResultIterator> it(recognised == 0 ? api.GetIterator()
                                                                      : nullptr);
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
    });
}
