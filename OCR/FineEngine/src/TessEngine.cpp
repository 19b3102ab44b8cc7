// The European engine over Tesseract.
//
// Contents
//   TessEngine            the engine object: readers per language set, the orientation reader
//   readPage()            one Tesseract pass over a page or a rectangle into layout blocks
//   the object classes    parameters, image document, layout, block, text, paragraph
//
// Method
//   A page document holds an 8-bit gray copy of the caller's pixels (colour by luminance) at
//   about 300 ppi (a 600-ppi page is halved), so every page type goes through Tesseract's own
//   thresholding at the resolution it reads best; a black-and-white page kept at its size
//   stays 1-bit, already the thresholded page Tesseract reads (it makes each word's picture
//   0/255 gray, as the gray copy of such a page was). Every box is mapped back to the
//   caller's pixels. Text blocks keep Tesseract's blocks, paragraphs and lines; a
//   paragraph's text is its lines' characters one after another, words separated by 32, and
//   each line is a slice of it. A block added to a layout is read alone: its rectangle is cut
//   out and read as one block, without a layout pass over the page.
//
// Notes
//   (1) Readers are started once per language set and thread and reused for every later page;
//       each runs on its caller's thread alone.
//   (2) Orientation comes from Tesseract's orientation detection (osd language data).
#include "TessEngine.h"

#include "Tables.h"

#include "lvtess/PageScale.h"
#include "lvtess/Readers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <leptonica/allheaders.h>
#include <sstream>
#include <tesseract/baseapi.h>
#include <tesseract/osdetect.h>
#include <tesseract/resultiterator.h>

namespace fre {

namespace {

constexpr float kSuspiciousBelow = 60.0f;  // symbol confidence, 0-100
constexpr float kMinOrientationConfidence = 1.0f;
// RecognizeBlocks takes this margin off again through the offsets of its Mapping, so both places
// must use the same value or the boxes of added blocks shift.
constexpr int kBlockMargin = 8;  // white pixels around a block read alone

// each thread reads the error of its own last call
thread_local std::string g_lastError;
thread_local bool g_hasError = false;

// ---- the simple objects ----

template <class Interface>
class Owned : public Interface
{
public:
    // Objects of these classes must come from new and must not be touched after this call.
    void Release() override { delete this; }

protected:
    // Virtual so that the delete in Release runs the derived destructor; without that an
    // ImageDocument would not free its picture. Protected so that nothing outside deletes through
    // this class and Release stays the way out.
    virtual ~Owned() = default;
};

class ImageProcessingParams final : public Owned<IImageProcessingParams>
{
public:
    void SetCorrectSkew(bool on) override { correctSkew = on; }
    void SetGrayInput(bool on) override { grayInput = on; }
    bool correctSkew = true;
    bool grayInput = false;
};

class RecognizerParams final : public IRecognizerParams
{
public:
    void Release() override {}  // owned by its page-processing parameters or a block
    // One unknown name refuses the whole list, because tesseractLanguages then returns an empty
    // string; the names set before stay in force. The names are kept as the caller wrote them and
    // turned into Tesseract codes when a page is read or a block is added.
    HRESULT SetTextLanguage(const char* list) override
    {
        if (list == nullptr || tesseractLanguages(list).empty()) {
            setLastError(std::string("Unknown language: ") + (list ? list : "(null)"));
            return FRE_E_INVALIDARG;
        }
        names = list;
        return FRE_OK;
    }
    HRESULT CopyFrom(const IRecognizerParams* other) override
    {
        // The cast gives null both for a null argument and for an object of another class, so one
        // test refuses both.
        const auto* source = dynamic_cast<const RecognizerParams*>(other);
        if (source == nullptr) {
            setLastError("CopyFrom: not recognizer parameters of this engine");
            return FRE_E_INVALIDARG;
        }
        names = source->names;
        return FRE_OK;
    }
    std::string names = "English";
};

class PageProcessingParams final : public Owned<IPageProcessingParams>
{
public:
    IRecognizerParams* RecognizerParams() override { return &recognizer; }
    void SetDetectOrientation(bool on) override { detectOrientation = on; }
    // Qualified with the namespace because the method RecognizerParams() hides the class name
    // inside this class. It is a plain member, lent out by address, so the pointer a caller gets
    // dies with these parameters.
    fre::RecognizerParams recognizer;
    bool detectOrientation = false;
};

class ImageDocument final : public Owned<IImageDocument>
{
public:
    // Frees the picture created in CreateImageDocumentFromMemory; pixDestroy accepts a picture
    // that is still null.
    ~ImageDocument() override { pixDestroy(&pix); }
    int DetectedOrientation() const override { return detected; }
    PIX* pix = nullptr;  // 8-bit gray copy reduced by `factor`, or 1-bit (set bits black)
    int factor = 1;
    int width = 0;  // the caller's pixels
    int height = 0;
    // Stays -1 until AnalyzePage finds an orientation it accepts; otherwise a value of
    // orientationFromRotation.
    int detected = -1;
};

// From the pixels Tesseract read (a reduced page or a cut of it) to the caller's pixels.
struct Mapping
{
    int factor = 1;
    int dx = 0;  // where the read picture's origin lies in the reduced page
    int dy = 0;

    // Turns exclusive right and bottom edges into inclusive ones after scaling, so the last
    // reduced pixel is covered in full. With factor 2 and no offset, l = 10 and r = 20 give 20 to
    // 39: the ten reduced pixels 10 to 19, two caller's pixels each.
    FreRect rect(int l, int t, int r, int b) const  // r and b exclusive
    {
        return FreRect{(l + dx) * factor, (t + dy) * factor, (r + dx) * factor - 1,
                       (b + dy) * factor - 1};
    }
    // Maps a single coordinate, not an exclusive edge, so nothing is subtracted: it gives the
    // first caller's row of that reduced row.
    int y(int v) const { return (v + dy) * factor; }
};

// A view on shared data: it stays valid after the layout is cleared or released. The pointer from
// Text() belongs to that data, so a caller must not use it after giving up the objects that hold
// the data.
class Paragraph final : public Owned<IParagraph>
{
public:
    explicit Paragraph(std::shared_ptr<ParagraphData> data) : m_data(std::move(data)) {}
    const char32_t* Text() const override { return m_data->text.data(); }
    int TextLength() const override { return static_cast<int>(m_data->text.size()); }
    int LineCount() const override { return static_cast<int>(m_data->lines.size()); }
    HRESULT GetLine(int index, FreLine* out) const override
    {
        if (out == nullptr || index < 0 || index >= LineCount()) {
            setLastError("GetLine: index out of range");
            return FRE_E_INVALIDARG;
        }
        *out = m_data->lines[static_cast<std::size_t>(index)];
        return FRE_OK;
    }
    HRESULT GetCharParams(int index, FreCharParams* out) const override
    {
        if (out == nullptr || index < 0 || index >= TextLength()) {
            setLastError("GetCharParams: index out of range");
            return FRE_E_INVALIDARG;
        }
        *out = m_data->chars[static_cast<std::size_t>(index)];
        return FRE_OK;
    }

private:
    std::shared_ptr<ParagraphData> m_data;
};

class Text final : public Owned<IText>
{
public:
    explicit Text(std::shared_ptr<TextData> data) : m_data(std::move(data)) {}
    int Orientation() const override { return m_data->orientation; }
    int ParagraphCount() const override { return static_cast<int>(m_data->paragraphs.size()); }
    // Makes a new object at each call, which the caller has to Release. On a bad index the out
    // pointer is left as it was.
    HRESULT GetParagraph(int index, IParagraph** out) const override
    {
        if (out == nullptr || index < 0 || index >= ParagraphCount()) {
            setLastError("GetParagraph: index out of range");
            return FRE_E_INVALIDARG;
        }
        *out = new Paragraph(m_data->paragraphs[static_cast<std::size_t>(index)]);
        return FRE_OK;
    }

private:
    std::shared_ptr<TextData> m_data;
};

class Block final : public Owned<IBlock>
{
public:
    explicit Block(std::shared_ptr<BlockData> data) : m_data(std::move(data)) {}
    int Type() const override { return m_data->type; }
    FreRect Region() const override { return m_data->region; }
    int CellCount() const override { return static_cast<int>(m_data->cells.size()); }
    // Blocks that are not tables have no cells, so any index is refused for them. A table's empty
    // cell still yields a text, one with no paragraphs, which keeps the cell numbering intact.
    HRESULT GetCellText(int index, IText** out) const override
    {
        if (out == nullptr || index < 0 || index >= CellCount()) {
            setLastError("GetCellText: no such cell");
            return FRE_E_INVALIDARG;
        }
        *out = new Text(m_data->cells[static_cast<std::size_t>(index)]);
        return FRE_OK;
    }
    // A text block that was added but not yet read gives an empty text instead of an error.
    // Picture and table blocks are refused; a table's text is reached through GetCellText.
    HRESULT GetText(IText** out) const override
    {
        if (out == nullptr || m_data->type != FRE_BT_TEXT) {
            setLastError("GetText: not a text block");
            return FRE_E_INVALIDARG;
        }
        *out = new Text(m_data->text ? m_data->text : std::make_shared<TextData>());
        return FRE_OK;
    }

private:
    std::shared_ptr<BlockData> m_data;
};

class Layout final : public Owned<ILayout>
{
public:
    int BlockCount() const override { return static_cast<int>(blocks.size()); }
    HRESULT GetBlock(int index, IBlock** out) const override
    {
        if (out == nullptr || index < 0 || index >= BlockCount()) {
            setLastError("GetBlock: index out of range");
            return FRE_E_INVALIDARG;
        }
        *out = new Block(blocks[static_cast<std::size_t>(index)]);
        return FRE_OK;
    }
    // Drops the layout's references only; Block, Text and Paragraph objects handed out earlier
    // keep their data alive.
    void ClearBlocks() override { blocks.clear(); }
    // The region is inclusive, so equal left and right mean one pixel of width and pass the test.
    // A null params fails the cast and is refused. The languages are fixed here as Tesseract
    // codes, so later changes to the parameters do not reach this block; its text stays null until
    // RecognizeBlocks reads it.
    HRESULT AddTextBlock(const FreRect& region, const IRecognizerParams* params) override
    {
        const auto* source = dynamic_cast<const RecognizerParams*>(params);
        if (source == nullptr || region.right < region.left || region.bottom < region.top) {
            setLastError("AddTextBlock: bad region or parameters");
            return FRE_E_INVALIDARG;
        }
        auto block = std::make_shared<BlockData>();
        block->region = region;
        block->languages = tesseractLanguages(source->names);
        blocks.push_back(std::move(block));
        return FRE_OK;
    }
    // Open to the engine and the recognizer, which reach it by casting the ILayout they are given;
    // a layout of another class is refused there.
    std::vector<std::shared_ptr<BlockData>> blocks;
};

class Recognizer final : public Owned<IRecognizer>
{
public:
    explicit Recognizer(TessEngine& engine) : m_engine(engine) {}
    HRESULT RecognizeBlocks(IImageDocument* document, ILayout* layout) override;

private:
    // A reference, not a share: the engine must outlive its recognizers.
    TessEngine& m_engine;
};

// ---- reading ----

std::u32string codePoints(const char* utf8)
{
    // The lead byte tells how many bytes follow, and each of those adds six bits. C3 A9: C3 & 1F
    // is 3, then 3 << 6 | 29 gives E9, one character. A null string gives no characters.
    std::u32string out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (s != nullptr && *s != 0) {
        char32_t c = *s;
        int extra = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        }
        ++s;
        // Stops at the first byte that is not a continuation byte. The closing zero is such a
        // byte, so a sequence cut short does not run past the end of the string.
        for (int i = 0; i < extra && (*s & 0xC0) == 0x80; ++i, ++s) {
            c = (c << 6) | (*s & 0x3F);
        }
        out.push_back(c);
    }
    return out;
}

bool isTextBlock(tesseract::PolyBlockType type)
{
    // Tables and unknown blocks count as text so that their characters can be fetched with GetText
    // and sorted into cells: gatherTables passes over blocks of another type.
    return PTIsTextType(type) || type == tesseract::PT_TABLE || type == tesseract::PT_UNKNOWN;
}

// Clockwise quarter turns: text whose top faces the right of the page needs three of them to stand
// upright, text whose top faces left needs one.
int quarterTurnsToUpright(tesseract::Orientation orientation)
{
    switch (orientation) {
        case tesseract::ORIENTATION_PAGE_RIGHT:
            return 3;
        case tesseract::ORIENTATION_PAGE_DOWN:
            return 2;
        case tesseract::ORIENTATION_PAGE_LEFT:
            return 1;
        default:
            return 0;
    }
}

FreRect boxOf(const tesseract::PageIterator& it, tesseract::PageIteratorLevel level,
              const Mapping& map)
{
    int l = 0;
    int t = 0;
    int r = 0;
    int b = 0;
    // Without a box the result is the zero rectangle, not passed through the mapping.
    if (!it.BoundingBox(level, &l, &t, &r, &b)) {
        return FreRect{0, 0, 0, 0};
    }
    return map.rect(l, t, r, b);  // Tesseract's right and bottom are exclusive
}

// Font size of a word in twentieths of a point: Tesseract's estimate, else the box height.
int fontSizeOf(const tesseract::ResultIterator& it, const FreRect& word, int dpi)
// dpi: of the caller's pixels, in which `word` is measured
{
    bool bold = false;
    bool italic = false;
    bool underlined = false;
    bool mono = false;
    bool serif = false;
    bool smallCaps = false;
    int points = 0;
    int fontId = 0;
    (void)it.WordFontAttributes(&bold, &italic, &underlined, &mono, &serif, &smallCaps, &points,
                                &fontId);
    // The box is inclusive, hence the + 1. A word 50 pixels high at 300 dpi gives 50 * 72 / 300 =
    // 12 points, returned as 240. The dpi must belong to the same pixels as the box, or the size
    // is wrong by the reduction factor.
    if (points <= 0 && dpi > 0) {
        points = static_cast<int>(std::lround((word.bottom - word.top + 1) * 72.0 / dpi));
    }
    // At least one point, so the size is never below 20 even when neither source gives one.
    return std::max(points, 1) * 20;
}

// Every block Tesseract finds in its current image; rectangles in the caller's pixels.
std::vector<std::shared_ptr<BlockData>> readBlocks(tesseract::TessBaseAPI& api, int dpi,
                                                   const Mapping& map)
{
    // Walks the result symbol by symbol and opens a new block, paragraph or line whenever the
    // symbol starts one. The iterator reads the results held by the reader, so callers must finish
    // here before they call Clear().
    std::vector<std::shared_ptr<BlockData>> blocks;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) {
        return blocks;
    }
    using tesseract::RIL_BLOCK;
    using tesseract::RIL_PARA;
    using tesseract::RIL_SYMBOL;
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    std::shared_ptr<BlockData> block;
    std::shared_ptr<ParagraphData> para;
    // Points into the current paragraph's vector of lines. Adding a line may move the vector, so
    // the pointer is taken anew after each push_back and set to null when a new paragraph starts.
    FreLine* line = nullptr;
    FreCharParams wordParams{};
    it->Begin();
    do {
        // In this do-while, continue goes on to the Next() in the condition, so an empty position
        // is passed and does not loop for ever.
        if (it->Empty(RIL_SYMBOL)) {
            continue;
        }
        // a block, paragraph or line starts with a word: the later questions, each a walk
        // over the symbol's line, are asked at a word's first symbol only
        const bool wordStart = it->IsAtBeginningOf(RIL_WORD);
        // The test for a null block makes sure that one exists before any symbol is stored, even
        // if the first symbol met is not reported as a word start.
        if (!block || (wordStart && it->IsAtBeginningOf(RIL_BLOCK))) {
            block = std::make_shared<BlockData>();
            block->region = boxOf(*it, RIL_BLOCK, map);
            block->text = std::make_shared<TextData>();
            tesseract::Orientation orientation = tesseract::ORIENTATION_PAGE_UP;
            tesseract::WritingDirection direction = tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
            tesseract::TextlineOrder order = tesseract::TEXTLINE_ORDER_TOP_TO_BOTTOM;
            float deskew = 0;
            it->Orientation(&orientation, &direction, &order, &deskew);
            block->text->orientation = quarterTurnsToUpright(orientation);
            block->type = isTextBlock(it->BlockType()) ? FRE_BT_TEXT : FRE_BT_PICTURE;
            blocks.push_back(block);
            // A new block forces a new paragraph, and that in turn a new line, whatever the
            // iterator says about those levels. Otherwise text would go on into the previous
            // block's paragraph.
            para.reset();
        }
        if (!para || (wordStart && it->IsAtBeginningOf(RIL_PARA))) {
            para = std::make_shared<ParagraphData>();
            block->text->paragraphs.push_back(para);
            line = nullptr;
        }
        if (line == nullptr || (wordStart && it->IsAtBeginningOf(RIL_TEXTLINE))) {
            FreLine next{};
            next.rect = boxOf(*it, RIL_TEXTLINE, map);
            int x1 = 0;
            int y1 = 0;
            int x2 = 0;
            int y2 = 0;
            // y grows downwards, so on a slanted baseline the larger value is its lower end.
            // Without a baseline the bottom of the line's box stands in; that one is already in
            // the caller's pixels and must not be mapped again.
            next.baseline = it->Baseline(RIL_TEXTLINE, &x1, &y1, &x2, &y2) ? map.y(std::max(y1, y2))
                                                                           : next.rect.bottom;
            // Lines follow each other in the text without a separator. Lines "ab cd" and "ef" make
            // the text "ab cdef" with the slices (0, 5) and (5, 2), so a reader of the text has to
            // use the lines to see the break.
            next.firstChar = static_cast<int>(para->text.size());
            para->lines.push_back(next);
            line = &para->lines.back();
        }
        if (wordStart) {
            const FreRect word = boxOf(*it, RIL_WORD, map);
            const bool firstInLine = static_cast<int>(para->text.size()) == line->firstChar;
            const int size = fontSizeOf(*it, word, dpi);
            // The space takes the size of the word before it, so it must be built before
            // wordParams is replaced below. Its box fills the gap: a word ending at 119 and one
            // starting at 130 give 120 to 129. The first word of a line gets none.
            if (!firstInLine) {
                FreCharParams gap = wordParams;  // the space between two words
                gap.rect = FreRect{wordParams.rect.right + 1, word.top, word.left - 1, word.bottom};
                gap.suspicious = false;
                para->text.push_back(U' ');
                para->chars.push_back(gap);
            }
            wordParams = FreCharParams{word, size, 0, false, false, false, false};
        }
        const std::unique_ptr<char[]> utf8(it->GetUTF8Text(RIL_SYMBOL));
        FreCharParams params = wordParams;
        params.rect = boxOf(*it, RIL_SYMBOL, map);
        // A confidence of exactly 60 is not marked.
        params.suspicious = it->Confidence(RIL_SYMBOL) < kSuspiciousBelow;
        // One symbol may hold several code points, such as a letter and a combining mark. Each
        // gets its own record with the same box, which keeps text and chars equally long;
        // GetCharParams relies on that when it checks its index against the text length.
        for (const char32_t c : codePoints(utf8.get())) {
            para->text.push_back(c);
            para->chars.push_back(params);
        }
        // Counted anew after each symbol, so it takes in the space added before the word as well
        // as the symbol's own characters.
        line->charCount = static_cast<int>(para->text.size()) - line->firstChar;
    } while (it->Next(RIL_SYMBOL));
    return blocks;
}

}  // namespace

void setLastError(const std::string& text)
{
    g_lastError = text;
    g_hasError = true;
}

// Hands the error over once: the flag is cleared and the text moved out, so a second call reports
// none. The returned text has a meaning only when *had is true.
std::string takeLastError(bool* had)
{
    *had = g_hasError;
    g_hasError = false;
    return std::move(g_lastError);
}

std::string tesseractLanguages(const std::string& names)
{
    // Two spellings of German share one code, which is why duplicates are dropped by code and not
    // by name.
    static const std::map<std::string, std::string> kCodes = {
        {"English", "eng"}, {"German", "deu"},  {"GermanNewSpelling", "deu"},   {"French", "fra"},
        {"Italian", "ita"}, {"Spanish", "spa"}, {"PortugueseBrazilian", "por"}, {"Russian", "rus"},
        {"Turkish", "tur"},
    };
    std::string out;
    std::vector<std::string> seen;
    std::stringstream list(names);
    std::string name;
    // "German,GermanNewSpelling,English" becomes "deu+eng", in the order of first mention. Names
    // must match exactly and blanks are not trimmed, so "English, German" fails on " German".
    while (std::getline(list, name, ',')) {
        const auto found = kCodes.find(name);
        if (found == kCodes.end()) {
            return {};
        }
        if (std::find(seen.begin(), seen.end(), found->second) == seen.end()) {
            seen.push_back(found->second);
            out += (out.empty() ? "" : "+") + found->second;
        }
    }
    return out;
}

// The codes do not follow the angle (90 gives 2, 180 gives 3, 270 gives 1), so they cannot be
// worked out by dividing by 90, and they differ from the counts of quarterTurnsToUpright. Other
// angles give -1, the same as nothing detected.
int orientationFromRotation(int clockwiseDegrees)
{
    switch (clockwiseDegrees) {
        case 0:
            return 0;
        case 90:
            return 2;
        case 180:
            return 3;
        case 270:
            return 1;
        default:
            return -1;
    }
}

TessEngine::TessEngine(std::string dataFolder) : m_dataFolder(std::move(dataFolder)) {}

TessEngine::~TessEngine() { lv::tess::endReaders(); }

// The returned reader belongs to the lv::tess reader store: callers clear it after use and do not
// delete it. The log file is part of the key. On null the error text is already set, so callers
// just return a failure code.
tesseract::TessBaseAPI* TessEngine::reader(const std::string& languages)
{
    lv::tess::ReaderKey key{languages, m_dataFolder, false, {}};
    if (!m_logFile.empty()) {
        key.variables = "debug_file=" + m_logFile;
    }
    tesseract::TessBaseAPI* api = lv::tess::reader(key);
    if (api == nullptr) {
        setLastError("The language data \"" + languages + "\" could not be loaded");
    }
    return api;
}

HRESULT TessEngine::CreateImageProcessingParams(IImageProcessingParams** out)
{
    if (out == nullptr) {
        return FRE_E_INVALIDARG;
    }
    *out = new ImageProcessingParams;
    return FRE_OK;
}

HRESULT TessEngine::CreateImageDocumentFromMemory(int colourType, int width, int height,
                                                  int bytesPerRow, int xResolution, int yResolution,
                                                  const void* pixels, const IImageProcessingParams*,
                                                  IImageDocument** out)
{
    if (out == nullptr) {
        return FRE_E_INVALIDARG;
    }
    *out = nullptr;
    // Least bytes a row needs: 17 black-and-white pixels take (17 + 7) / 8 = 3. Worked out in long
    // long because three times a large width would overflow an int. An unknown colour type falls
    // into the last case here and is refused by the test below.
    const long long minRow = colourType == FRE_CT_BLACK_WHITE ? (width + 7LL) / 8
                             : colourType == FRE_CT_GRAY      ? width
                                                              : 3LL * width;
    if (pixels == nullptr || width <= 0 || height <= 0 || bytesPerRow < minRow ||
        colourType < FRE_CT_BLACK_WHITE || colourType > FRE_CT_COLOUR || xResolution <= 0 ||
        yResolution <= 0) {
        setLastError("CreateImageDocumentFromMemory: bad image description");
        return FRE_E_INVALIDARG;
    }
    lv::tess::PictureView view;
    view.form = colourType == FRE_CT_BLACK_WHITE ? lv::tess::PixelForm::Bits
                : colourType == FRE_CT_GRAY      ? lv::tess::PixelForm::Gray
                                                 : lv::tess::PixelForm::Rgb;
    view.width = width;
    view.height = height;
    view.bytesPerRow = bytesPerRow;
    view.pixels = static_cast<const std::uint8_t*>(pixels);
    view.blackBit = 1;
    // Taken from the horizontal resolution alone and applied to both axes.
    const int factor = lv::tess::reductionFor(xResolution);
    PIX* pix = lv::tess::readablePage(view, factor);
    if (pix == nullptr) {
        setLastError("CreateImageDocumentFromMemory: out of memory");
        return FRE_E_OUTOFMEMORY;
    }
    // The picture's resolution shrinks with it: 600 dpi at factor 2 is stored as 300. The readers
    // are told this value, and multiplying it by the factor gives the caller's dpi back for the
    // font sizes.
    pixSetResolution(pix, xResolution / factor, yResolution / factor);
    auto* document = new ImageDocument;
    // The document owns the picture from here on and frees it in its destructor.
    document->pix = pix;
    document->factor = factor;
    document->width = width;
    document->height = height;
    *out = document;
    return FRE_OK;
}

HRESULT TessEngine::CreateLayout(ILayout** out)
{
    if (out == nullptr) {
        return FRE_E_INVALIDARG;
    }
    *out = new Layout;
    return FRE_OK;
}

HRESULT TessEngine::CreatePageProcessingParams(IPageProcessingParams** out)
{
    if (out == nullptr) {
        return FRE_E_INVALIDARG;
    }
    *out = new PageProcessingParams;
    return FRE_OK;
}

HRESULT TessEngine::CreateRecognizer(IRecognizer** out)
{
    if (out == nullptr) {
        return FRE_E_INVALIDARG;
    }
    *out = new Recognizer(*this);
    return FRE_OK;
}

HRESULT TessEngine::AnalyzePage(IImageDocument* document, const IPageProcessingParams* params,
                                ILayout* layout)
{
    auto* doc = dynamic_cast<ImageDocument*>(document);
    const auto* pp = dynamic_cast<const PageProcessingParams*>(params);
    if (doc == nullptr || pp == nullptr || layout == nullptr) {
        setLastError("AnalyzePage: missing document, parameters or layout");
        return FRE_E_INVALIDARG;
    }
    // Cleared first, so a document analysed again does not keep an older answer when detection is
    // off or fails.
    doc->detected = -1;
    if (!pp->detectOrientation) {
        return FRE_OK;
    }
    tesseract::TessBaseAPI* osd = lv::tess::reader({"osd", m_dataFolder, true, {}});
    if (osd == nullptr) {
        setLastError("The orientation data \"osd\" could not be loaded");
        return FRE_E_NOTSTARTED;
    }
    osd->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    osd->SetImage(doc->pix);
    osd->SetSourceResolution(pixGetXRes(doc->pix));
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float scriptConfidence = 0;
    // A failed or too uncertain detection is no error: the call still succeeds and
    // DetectedOrientation() stays -1.
    if (osd->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence) &&
        confidence >= kMinOrientationConfidence) {
        doc->detected = orientationFromRotation(degrees);
    }
    osd->Clear();
    return FRE_OK;
}

void setStopQuery(int (*stopRequested)(void)) { lv::tess::setStopQuery(stopRequested); }

HRESULT TessEngine::AnalyzeAndRecognizePage(IImageDocument* document,
                                            const IPageProcessingParams* params, ILayout* layout)
{
    auto* doc = dynamic_cast<ImageDocument*>(document);
    const auto* pp = dynamic_cast<const PageProcessingParams*>(params);
    auto* target = dynamic_cast<Layout*>(layout);
    if (doc == nullptr || pp == nullptr || target == nullptr) {
        setLastError("AnalyzeAndRecognizePage: missing document, parameters or layout");
        return FRE_E_INVALIDARG;
    }
    // a reading that is to stop starts neither the reader (its first start loads the language
    // data) nor the page's layout
    constexpr const char* kStopped = "The reading of the page was stopped";
    if (lv::tess::stopAsked()) {
        setLastError(kStopped);
        return FRE_E_FAIL;
    }
    tesseract::TessBaseAPI* api = reader(tesseractLanguages(pp->recognizer.names));
    if (api == nullptr) {
        return FRE_E_NOTSTARTED;
    }
    // Asked a second time because loading the language data may have taken a while.
    if (lv::tess::stopAsked()) {
        setLastError(kStopped);
        return FRE_E_FAIL;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(doc->pix);
    // Has to come after SetImage, as Tesseract's interface asks for.
    api->SetSourceResolution(pixGetXRes(doc->pix));
    bool stopped = false;
    if (lv::tess::recognise(*api, &stopped) != 0) {
        api->Clear();
        setLastError(stopped ? kStopped : "The page could not be recognised");
        return FRE_E_FAIL;
    }
    // The word boxes are already in the caller's pixels, so the dpi passed is the caller's too:
    // 300 * 2 = 600 for a halved page. The whole page was read, so the mapping has no offset.
    // Blocks that were in the layout before are replaced.
    target->blocks = readBlocks(*api, pixGetXRes(doc->pix) * doc->factor, Mapping{doc->factor});
    api->Clear();
    // ruled tables become table blocks whose cells hold the text read inside them
    if (!gatherTables(doc->pix, doc->factor, &target->blocks)) {
        // gatherTables changes the list only as its last step, so the layout still holds the text
        // blocks as read although the call fails.
        setLastError("AnalyzeAndRecognizePage: out of memory");
        return FRE_E_OUTOFMEMORY;
    }
    return FRE_OK;
}

void TessEngine::SetLogFile(const char* path) { m_logFile = path == nullptr ? "" : path; }

HRESULT Recognizer::RecognizeBlocks(IImageDocument* document, ILayout* layout)
{
    auto* doc = dynamic_cast<ImageDocument*>(document);
    auto* target = dynamic_cast<Layout*>(layout);
    if (doc == nullptr || target == nullptr) {
        setLastError("RecognizeBlocks: missing document or layout");
        return FRE_E_INVALIDARG;
    }
    const int f = doc->factor;
    const int width = static_cast<int>(pixGetWidth(doc->pix));
    const int height = static_cast<int>(pixGetHeight(doc->pix));
    // Reads text blocks one by one, including those that already have a text; tables and pictures
    // are passed over. The first failure ends the loop, and blocks read before it keep their new
    // text.
    for (auto& block : target->blocks) {
        if (block->type != FRE_BT_TEXT) {
            continue;
        }
        tesseract::TessBaseAPI* api = m_engine.reader(block->languages);
        if (api == nullptr) {
            return FRE_E_NOTSTARTED;
        }
        // the block's rectangle in the reduced page, cut out with a white margin so that
        // characters at its edge are read whole
        const FreRect r = block->region;
        // Left and top are clamped first because they are the lower limits for right and bottom,
        // so the cut is at least one pixel wide and high even for a region off the page. With f =
        // 2, a region from 100 to 299 becomes 50 to 149, a box 100 wide.
        const int left = std::clamp(r.left / f, 0, width - 1);
        const int top = std::clamp(r.top / f, 0, height - 1);
        const int right = std::clamp(r.right / f, left, width - 1);
        const int bottom = std::clamp(r.bottom / f, top, height - 1);
        BOX* box = boxCreate(left, top, right - left + 1, bottom - top + 1);
        PIX* cut = pixClipRectangle(doc->pix, box, nullptr);
        boxDestroy(&box);
        // Set bits are black in a 1-bit picture, so white is 0 there but 255 in a gray one.
        const l_uint32 white = pixGetDepth(doc->pix) == 1 ? 0 : 255;
        PIX* piece = cut != nullptr ? pixAddBorder(cut, kBlockMargin, white) : nullptr;
        pixDestroy(&cut);
        if (piece == nullptr) {
            setLastError("RecognizeBlocks: out of memory");
            return FRE_E_OUTOFMEMORY;
        }
        pixSetResolution(piece, pixGetXRes(doc->pix), pixGetYRes(doc->pix));
        api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        api->SetImage(piece);
        api->SetSourceResolution(pixGetXRes(doc->pix));
        const int rc = lv::tess::recognise(*api);
        auto text = std::make_shared<TextData>();
        if (rc == 0) {
            // The piece starts one margin outside the block. With left = 100 the offset is 92, so
            // a character at x = 8 in the piece lies at 100 in the reduced page and at 200 in the
            // caller's pixels when f is 2.
            const Mapping map{f, left - kBlockMargin, top - kBlockMargin};
            // Even in single-block mode the result is taken as a list of blocks; their paragraphs
            // are joined into one text in the order found.
            for (const auto& found : readBlocks(*api, pixGetXRes(doc->pix) * f, map)) {
                for (const auto& para : found->text->paragraphs) {
                    text->paragraphs.push_back(para);
                }
            }
        }
        api->Clear();
        pixDestroy(&piece);
        if (rc != 0) {
            setLastError("The block could not be recognised");
            return FRE_E_FAIL;
        }
        // Set only after a successful reading, so a failed block keeps the text it had. Text
        // objects fetched earlier go on showing the old text, while Block objects share this
        // record and give the new one.
        block->text = std::move(text);
    }
    return FRE_OK;
}

}  // namespace fre
