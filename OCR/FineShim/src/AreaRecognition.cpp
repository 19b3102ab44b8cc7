// Marker-area recognition of the European engine wrapper: the text inside each marked area
// of a page, one text per area closed by 0xFFFE, into the result's RecogResult.
//
// Contents
//   abocrExecRecogOneArea()  copy, prepare, recognise, hand over, undo the preparation
//   recognizeBlocks()        each area's crop read as one text block (area types 1 and 4)
//   recognizePageWise()      each area's crop read as a small page, blocks as the fallback
//   readAreaText()           the characters of the engine's layout that lie in the area
//
// Notes
//   (1) The text of every area ends with 0xFFFE, also after a failure, so that the reader
//       matches texts to areas; the record only receives the text when the whole call
//       succeeded.
//   (2) Crops grow by the margin and, with gap filling, to the white gap around the
//       characters the area cuts, never beyond the page.
#include "FineShim.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ocrimage/IdcdRoutines.h"
#include "ocrimage/ResultText.h"

namespace lv::fine {

namespace {

// Reads the text inside marked rectangles of a page into one zero-terminated string of 32-bit
// codes. The entry point converts the caller's image into a private copy, recognizeAreas picks the
// reading by area type and mode, and both readings take an area through cropOf, cropDocument, the
// engine and readAreaText. They share the layout, parameters and image document in shim(), so
// abocrPrePareImage must have run before, and each area replaces what the former one left there.
// An error code from an inner step becomes 1 at the entry point.
constexpr int kParameter = -4001;
constexpr int kNoEngineObject = -1005;
constexpr int kEngineFailure = -1007;
constexpr int kMemory = -2001;
constexpr char32_t kAreaEnd = 0xFFFE;
// Closes the text of one block or table cell, so an area that spans two blocks gets two of these
// before its single kAreaEnd.
constexpr char32_t kTextEnd = 0xFFFF;

using lv::ocr::ImgArea;

// State of one recognition, to which the areas append their text in order. The fallback of
// recognizePageWise uses a second Call, because recognizeBlocks formats the whole string it is
// given and would otherwise rework the areas already read.
struct Call
{
    IDCD_IMAGE* image;
    bool gapFill;
    MarkerOCR_RESULT_DATA* result;
    std::u32string text;  // the library-wide result string of one call
};

// Both rectangles include their edges, so a character that starts at x = 100 still belongs to an
// area whose right edge is 100.
bool overlaps(const fre::FreRect& c, const ImgArea& a)
{
    return c.left <= a.right && c.top <= a.bottom && c.right >= a.left && c.bottom >= a.top;
}

// Appends one engine text to out. The shift dx, dy is the crop's origin on the page and brings
// character boxes back to the coordinates of the area. An engine error ends the text early,
// without its end mark.
void readText(const fre::IText& text, const ImgArea& area, int dx, int dy, std::u32string& out)
{
    for (int p = 0; p < text.ParagraphCount(); ++p) {
        fre::IParagraph* para = nullptr;
        if (text.GetParagraph(p, &para) != fre::FRE_OK) {
            printEngineError();
            return;
        }
        const char32_t* codes = para->Text();
        for (int l = 0; l < para->LineCount(); ++l) {
            fre::FreLine line{};
            if (para->GetLine(l, &line) != fre::FRE_OK) {
                printEngineError();
                para->Release();
                return;
            }
            char32_t last = 0;
            for (int i = 0; i < line.charCount; ++i) {
                fre::FreCharParams params{};
                if (para->GetCharParams(line.firstChar + i, &params) != fre::FRE_OK) {
                    printEngineError();
                    para->Release();
                    return;
                }
                const fre::FreRect moved{params.rect.left + dx, params.rect.top + dy,
                                         params.rect.right + dx, params.rect.bottom + dy};
                const char32_t c = codes[line.firstChar + i];
                last = c;
                // Blanks and line breaks are kept wherever they lie; only letters and the 0xFFFC
                // placeholder are tested against the area. A reading without a single letter
                // inside the area can therefore still leave blanks and line feeds in out.
                if (c == 9 || c == 32) {
                    out.push_back(32);
                } else if (c == 0x2028) {
                    out.push_back(10);
                } else if (c == 0x3000) {
                    out.push_back(0x3000);
                } else if (c == 0xAC) {
                    // a soft hyphen at a line end is no letter
                } else if (c == 0xFFFC) {
                    if (overlaps(moved, area)) {
                        out.push_back(U'?');
                    }
                } else if (overlaps(moved, area)) {
                    out.push_back(c);
                }
            }
            // A line that ended with 0x2028 has already put its line feed; a second one here would
            // show as an empty line.
            if (last != 0x2028) {
                out.push_back(10);
            }
        }
        para->Release();
    }
    // The line feed after the last line becomes the end mark, so "ab" and its line feed end as
    // "ab" and 0xFFFF. A text without paragraphs gets the mark alone, even when out already holds
    // earlier areas.
    if (!out.empty() && out.back() == 10) {
        out.back() = kTextEnd;
    } else {
        out.push_back(kTextEnd);
    }
}

// Collects text blocks and the cells of tables in layout order; other block types give nothing.
// Errors are only logged here, so the area counts as read with whatever arrived before.
void readAreaText(fre::ILayout& layout, const ImgArea& area, int dx, int dy, std::u32string& out)
{
    for (int b = 0; b < layout.BlockCount(); ++b) {
        fre::IBlock* block = nullptr;
        if (layout.GetBlock(b, &block) != fre::FRE_OK) {
            printEngineError();
            return;
        }
        fre::IText* text = nullptr;
        if (block->Type() == fre::FRE_BT_TEXT) {
            if (block->GetText(&text) == fre::FRE_OK) {
                readText(*text, area, dx, dy, out);
                text->Release();
            } else {
                printEngineError();
            }
        } else if (block->Type() == fre::FRE_BT_TABLE) {
            for (int c = 0; c < block->CellCount(); ++c) {
                if (block->GetCellText(c, &text) == fre::FRE_OK) {
                    readText(*text, area, dx, dy, out);
                    text->Release();
                }
            }
        }
        block->Release();
    }
}

ImgArea areaOf(const MARKEROCR_C_AREA& a) { return ImgArea{a.st_x, a.st_y, a.ed_x, a.ed_y}; }

// The crop of one area: the area grown by the margin and clamped, then widened to the white
// gap with gap filling. 0 or the boundary search's code (negated).
int cropOf(const IDCD_IMAGE& image, const ImgArea& area, int margin, bool gapFill, ImgArea* crop,
           bool* whole)
{
    const int w = image.width;
    const int h = image.height;
    *whole = area.left == 0 && area.top == 0 && area.right == w - 1 && area.bottom == h - 1;
    *crop = area;
    if (*whole) {
        return 0;
    }
    // Comparing before adding keeps each side within the page. With w = 1000 and margin = 30, left
    // 20 becomes 0 and left 50 becomes 20; right 960 becomes 990, while right 975 is not below 969
    // and becomes 999.
    ImgArea grown{};
    grown.left = margin < area.left ? area.left - margin : 0;
    grown.top = margin < area.top ? area.top - margin : 0;
    grown.right = area.right < w - margin - 1 ? area.right + margin : w - 1;
    grown.bottom = area.bottom < h - margin - 1 ? area.bottom + margin : h - 1;
    *crop = grown;
    // The search gets both the marked area and the grown one, and replaces the crop set above with
    // its own.
    if (gapFill) {
        const int rc = lv::ocr::SearchBoundary(&image, area, grown, crop);
        if (rc != 0) {
            return -rc;
        }
    }
    return 0;
}

// A depth the engine has no colour type for gives -1, which both readings test before they touch
// any engine object.
int colourTypeOf(const IDCD_IMAGE& image)
{
    switch (image.depth) {
        case 1:
            return fre::FRE_CT_BLACK_WHITE;
        case 8:
            return fre::FRE_CT_GRAY;
        case 24:
            return fre::FRE_CT_COLOUR;
        default:
            return -1;
    }
}

// The crop's image document into g_pImageDoc; *cut receives a 1-bit copy when one was made.
int cropDocument(const IDCD_IMAGE& image, const ImgArea& crop, fre::IImageProcessingParams* ipp,
                 std::uint8_t** cut)
{
    ShimState& s = shim();
    *cut = nullptr;
    const void* pixels = nullptr;
    int bpl = image.bpl;
    // A 1-bit crop may begin in the middle of a byte, where no pointer can point, so its bits are
    // cut into a buffer of their own. Grey and colour crops need no copy.
    if (image.depth == 1) {
        const int rc = lv::ocr::CutBinary(crop, &image, cut);
        if (rc != 0) {
            return -rc;
        }
        if (*cut != nullptr) {
            pixels = *cut;
            // Rows of the cut are padded to 32 bits: a crop from 0 to 99 is 100 pixels wide, (99 +
            // 32) / 32 gives 4 words, hence 16 bytes.
            bpl = (crop.right - crop.left + 32) / 32 * 4;
        } else {
            pixels = image.data;
        }
    } else {
        const int bytes = image.depth / 8;
        // Points at the crop's first pixel inside the page and keeps the page's row length, so the
        // engine steps over the rest of each row. At 24 bits a crop.left of 10 is 30 bytes in. The
        // casts make the product run in size_t rather than int.
        pixels = image.data + static_cast<std::size_t>(crop.top) * image.bpl +
                 static_cast<std::size_t>(crop.left) * bytes;
    }
    // The create call below overwrites the pointer, so the former area's document has to be
    // released first.
    if (s.g_pImageDoc != nullptr) {
        s.g_pImageDoc->Release();
        s.g_pImageDoc = nullptr;
    }
    if (s.engine->CreateImageDocumentFromMemory(
            colourTypeOf(image), crop.right - crop.left + 1, crop.bottom - crop.top + 1, bpl,
            image.dpi, image.dpi, pixels, ipp, &s.g_pImageDoc) != fre::FRE_OK) {
        printEngineError();
        return kEngineFailure;
    }
    return 0;
}

// The failing area has no end mark yet, so counting starts with it. If the second of three areas
// fails, from is 1 and two marks are added to the one already there, which makes three.
void closeRemaining(std::u32string& text, int from, int count)
{
    for (int i = from; i < count; ++i) {
        text.push_back(kAreaEnd);
    }
}

// The formatter works on wide strings. Where wchar_t has 32 bits, as on Linux and macOS, each code
// passes there and back whole.
void formatText(std::u32string& text)
{
    std::wstring wide(text.begin(), text.end());
    lv::ocr::FormatResultStringMain(wide);
    text.assign(wide.begin(), wide.end());
}

// Each area read as one text block; with `dropLastEnd` the final 0xFFFE goes (fallback use).
int recognizeBlocks(Call& call, const IDCD_IMAGE& image, const MARKEROCR_C_AREA* areas, int count,
                    int type)
{
    ShimState& s = shim();
    if (colourTypeOf(image) < 0) {
        return kParameter;
    }
    // Both objects are made by abocrPrePareImage and dropped by abocrExitInstance; nothing here
    // creates them.
    if (s.g_pLayout == nullptr || s.g_pParams == nullptr) {
        return kNoEngineObject;
    }
    fre::IImageProcessingParams* ipp = nullptr;
    fre::IRecognizer* recognizer = nullptr;
    if (s.engine->CreateImageProcessingParams(&ipp) != fre::FRE_OK ||
        s.engine->CreateRecognizer(&recognizer) != fre::FRE_OK) {
        // The recognizer is only asked for once the parameters exist, so at this point ipp is the
        // one object that may need releasing.
        printEngineError();
        if (ipp != nullptr) {
            ipp->Release();
        }
        return kNoEngineObject;
    }
    // Character boxes are brought back to the page by a plain shift, which holds only while the
    // engine leaves the crop unturned.
    ipp->SetCorrectSkew(false);
    // The margin follows the resolution: at 300 dpi type 1 grows by 300 * 125 / 200 = 187 pixels
    // and type 4 by 30. Without gap filling the crop is the area itself.
    const int margin = call.gapFill ? image.dpi * (type == 1 ? 125 : 20) / 200 : 0;
    int rc = 0;
    int i = 0;
    for (; i < count; ++i) {
        const ImgArea area = areaOf(areas[i]);
        ImgArea crop{};
        bool whole = false;
        rc = cropOf(image, area, margin, call.gapFill, &crop, &whole);
        std::uint8_t* cut = nullptr;
        if (rc == 0) {
            rc = cropDocument(image, crop, ipp, &cut);
        }
        if (rc == 0) {
            // The layout is shared by all areas, so the blocks of the former area must go before
            // the new one is added.
            s.g_pLayout->ClearBlocks();
            if (s.g_pLayout->AddTextBlock(
                    fre::FreRect{0, 0, crop.right - crop.left, crop.bottom - crop.top},
                    s.g_pParams->RecognizerParams()) != fre::FRE_OK ||
                recognizer->RecognizeBlocks(s.g_pImageDoc, s.g_pLayout) != fre::FRE_OK) {
                printEngineError();
                rc = kEngineFailure;
            }
        }
        if (rc == 0) {
            // The filter is the marked area, not the grown crop, so letters that were read only
            // because of the margin are dropped again.
            readAreaText(*s.g_pLayout, area, crop.left, crop.top, call.text);
            call.text.push_back(kAreaEnd);
        }
        // Released only after the area has been read, because the document was built on this
        // buffer. It is null for grey and colour pages, which free accepts.
        std::free(cut);
        if (rc != 0) {
            break;
        }
    }
    recognizer->Release();
    ipp->Release();
    if (rc != 0) {
        // The loop was left by break, so i still names the area that failed.
        closeRemaining(call.text, i, count);
        return rc;
    }
    // Runs once over all areas together, after the last one succeeded; a failed call leaves its
    // text unformatted.
    formatText(call.text);
    return 0;
}

// Each area's crop analysed and read as a page; an area that yields nothing readable is read
// again as blocks.
int recognizePageWise(Call& call, const IDCD_IMAGE& image, const MARKEROCR_C_AREA* areas, int count)
{
    ShimState& s = shim();
    if (colourTypeOf(image) < 0) {
        return kParameter;
    }
    if (s.g_pLayout == nullptr || s.g_pParams == nullptr) {
        return kNoEngineObject;
    }
    fre::IImageProcessingParams* ipp = nullptr;
    if (s.engine->CreateImageProcessingParams(&ipp) != fre::FRE_OK) {
        printEngineError();
        return kNoEngineObject;
    }
    ipp->SetCorrectSkew(false);
    const int margin = call.gapFill ? image.dpi * 20 / 200 : 0;
    int rc = 0;
    int i = 0;
    for (; i < count; ++i) {
        const ImgArea area = areaOf(areas[i]);
        ImgArea crop{};
        bool whole = false;
        rc = cropOf(image, area, margin, call.gapFill, &crop, &whole);
        std::uint8_t* cut = nullptr;
        if (rc == 0) {
            rc = cropDocument(image, crop, ipp, &cut);
        }
        if (rc == 0 && s.engine->AnalyzeAndRecognizePage(s.g_pImageDoc, s.g_pParams, s.g_pLayout) !=
                           fre::FRE_OK) {
            printEngineError();
            rc = kEngineFailure;
        }
        if (rc == 0) {
            const std::size_t start = call.text.size();
            readAreaText(*s.g_pLayout, area, crop.left, crop.top, call.text);
            bool readable = false;
            // Only a character outside this list shows that something was read. Line feeds, blanks
            // and end marks appear even when no letter lies in the area, and a question mark may
            // merely stand for a 0xFFFC placeholder.
            for (std::size_t k = start; k < call.text.size(); ++k) {
                const char32_t c = call.text[k];
                if (c != 10 && c != U'?' && c != 32 && c != U'^' && c != 0x3000 && c != kTextEnd) {
                    readable = true;
                }
            }
            if (!readable) {
                Call fallback{call.image, call.gapFill, call.result, {}};
                int fb = 0;
                // The cut already holds the crop's bits, so it is described as a small page of its
                // own and read again without another look at the large one. The piece borrows the
                // buffer, which is freed below after the fallback is done.
                if (image.depth == 1 && cut != nullptr) {
                    IDCD_IMAGE piece = image;
                    piece.width = static_cast<std::uint16_t>(crop.right - crop.left + 1);
                    piece.height = static_cast<std::uint16_t>(crop.bottom - crop.top + 1);
                    piece.bpl = static_cast<std::uint16_t>((piece.width + 31) / 32 * 4);
                    piece.data = cut;
                    piece.length = static_cast<std::uint32_t>(piece.bpl) * piece.height;
                    piece.rgbOrder = 1;
                    piece.bwBlack = 1;
                    // The area spans the whole piece, so cropOf returns it unchanged and adds
                    // neither margin nor gap search.
                    const MARKEROCR_C_AREA all{0, static_cast<std::uint16_t>(piece.width - 1),
                                               0, static_cast<std::uint16_t>(piece.height - 1),
                                               0, 0,
                                               0, 0,
                                               0};
                    fb = recognizeBlocks(fallback, piece, &all, 1, 4);
                } else {
                    fb = recognizeBlocks(fallback, image, areas, count, 4);
                }
                if (fb != 0) {
                    rc = kEngineFailure;
                } else {
                    // recognizeBlocks has closed its area itself. That mark is taken off, because
                    // the common one is added below and two would shift later texts to the wrong
                    // areas.
                    if (!fallback.text.empty() && fallback.text.back() == kAreaEnd) {
                        fallback.text.pop_back();
                    }
                    // Appended behind what the page reading left; that text is not removed.
                    call.text += fallback.text;
                }
            }
            if (rc == 0) {
                call.text.push_back(kAreaEnd);
            }
        }
        std::free(cut);
        if (rc != 0) {
            break;
        }
    }
    ipp->Release();
    if (rc != 0) {
        closeRemaining(call.text, i, count);
    }
    return rc;
}

// What preparing the image changed, to undo it after the call.
struct Preparation
{
    bool prepared = false;
    bool changed = false;
};

// Brings the pixels to the order and polarity the engine is given. Colour and 1-bit pages are
// changed only when their flag is 0, and the flag is then set to 1; 8-bit pages have no flag
// tested here and are inverted each time.
Preparation prepare(IDCD_IMAGE& image)
{
    Preparation p;
    p.prepared = true;
    if (image.depth == 24 && image.rgbOrder == 0) {
        lv::ocr::invertRGB(image.data, image.width, image.height, image.bpl);
        image.rgbOrder = 1;
        p.changed = true;
    } else if (image.depth == 8) {
        lv::ocr::invertBW(image.data, image.height, image.bpl);
        p.changed = true;
    } else if (image.depth == 1 && image.bwBlack == 0) {
        lv::ocr::invertBW(image.data, image.height, image.bpl);
        image.bwBlack = 1;
        p.changed = true;
    }
    return p;
}

// Applies the same routine a second time, so it relies on each inversion being its own opposite
// and on the depth being the same as in prepare().
void undo(IDCD_IMAGE& image, const Preparation& p)
{
    if (!p.changed) {
        return;
    }
    if (image.depth == 24) {
        lv::ocr::invertRGB(image.data, image.width, image.height, image.bpl);
        image.rgbOrder = 0;
    } else if (image.depth == 8) {
        lv::ocr::invertBW(image.data, image.height, image.bpl);
    } else if (image.depth == 1) {
        lv::ocr::invertBW(image.data, image.height, image.bpl);
        image.bwBlack = 0;
    }
}

int recognizeAreas(IDCD_IMAGE* image, bool gapFill, int mode, int type,
                   MarkerOCR_RESULT_DATA* result)
{
    if (image == nullptr || result == nullptr) {
        return kParameter;
    }
    // The former text goes before anything else can fail, so after an error the record holds null
    // and not an old result. The pointer must be null or come from malloc.
    std::free(result->RecogResult);
    result->RecogResult = nullptr;
    if (shim().engine == nullptr) {
        return kNoEngineObject;
    }
    if (result->ColorAreaNum > 0 && result->area == nullptr) {
        return kParameter;
    }
    Call call{image, gapFill, result, {}};
    const Preparation p = prepare(*image);
    // A count of zero or less runs no area and still succeeds, with a string built from no areas.
    const int count = result->ColorAreaNum > 0 ? result->ColorAreaNum : 0;
    int rc = 0;
    if (type == 1) {
        rc = recognizeBlocks(call, *image, result->area, count, 1);
    } else if (type == 4 && mode > 1) {
        // Mode matters for type 4 only: above 1 each crop is analysed as a page, otherwise it is
        // read as a single block. Type 1 ignores the mode.
        rc = recognizePageWise(call, *image, result->area, count);
    } else if (type == 4) {
        rc = recognizeBlocks(call, *image, result->area, count, 4);
    } else {
        rc = kParameter;
    }
    if (rc == 0) {
        // One element more than the text, for the closing 0: 5 codes take 6 * 4 = 24 bytes. The
        // record owns the block, and the next call on it releases it with free.
        auto* text = static_cast<std::uint32_t*>(
            std::malloc((call.text.size() + 1) * sizeof(std::uint32_t)));
        if (text == nullptr) {
            rc = kMemory;
        } else {
            for (std::size_t i = 0; i < call.text.size(); ++i) {
                text[i] = call.text[i];
            }
            text[call.text.size()] = 0;
            result->RecogResult = text;
        }
    }
    // No path returns between prepare() and here, so failures also restore the image.
    undo(*image, p);
    return rc;
}

}  // namespace

int abocrExecRecogOneArea(_P2IIMG* image, int gapFill, int mode, int areaType,
                          MarkerOCR_RESULT_DATA* result)
{
    if (image == nullptr || image->data == nullptr || result == nullptr) {
        return 1;
    }
    // Preparation inverts pixels in place, so it works on this copy and leaves the caller's image
    // as it was. The copy's pixels belong to this call and are released below with free, whatever
    // the result; a null pointer here means that the conversion failed.
    IDCD_IMAGE copy{};
    lv::ocr::P2IIMG2IDCDIMAGE(image, &copy, lv::ocr::IdcdFlavour::European);
    if (copy.data == nullptr) {
        return 1;
    }
    const int rc = recognizeAreas(&copy, gapFill != 0, mode, areaType, result);
    std::free(copy.data);
    return rc == 0 ? 0 : 1;
}

}  // namespace lv::fine
