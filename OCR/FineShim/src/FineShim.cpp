// The European engine wrapper: binding, engine start, page objects, page recognition and
// orientation.
//
// Contents
//   abocrLoadLibrary() / abocrUnLoadLibrary()   the engine library and its five entry points
//   abocrPrePareImage()    new layout and parameters with the page's languages
//   abocrExecRecognition() orientation only (mode 11) or the page's text
//   buildPageResult()      regions, lines and words out of the engine's layout
//
// Notes
//   (1) The page result is allocated as its reader releases it: the page record and the line
//       arrays with malloc, the region and word arrays with new[], word texts with malloc.
//   (2) A colour page whose colour order is 1 has its red and blue bytes exchanged in the
//       caller's buffer, for the engine reads red first; the exchange stays.
#include "FineShim.h"

#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "ocrimage/IdcdRoutines.h"

namespace lv::fine {

namespace {

// Binds the engine library at run time, takes one page at a time through it and turns the engine's
// layout into plain C records. All steps share the single state behind shim(): library handle,
// entry points, engine, and the current page's layout, parameters and image document. The order is
// load, abocrPrePareImage, then abocrExecRecognition or the area reading, and unload at the end;
// the engine itself starts with the first preparation and outlives the pages. These functions take
// no lock of their own, so calls must follow one another.
constexpr int kModeOrientation = 11;
constexpr std::size_t kMaxWordLetters = 127;

// Takes the pointer by reference and clears it, so releasing twice does nothing. abocrExitInstance
// depends on this, as it runs before each preparation and again at unload.
template <class T>
void releaseObject(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// the engine's notes go to the console log, never to the terminal
void printLine(const std::string& text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Info, text);
}

// Encodes zero-terminated 32-bit codes as UTF-8; null gives an empty string. For example 0x20AC
// takes the three-byte branch and becomes E2 82 AC.
std::string utf8Of(const char32_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        const char32_t c = *text;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// "ABBYYLog" of the main application's Info.plist, 0 when it cannot be read.
int engineLogSwitch()
{
    const std::filesystem::path info = lv::paths::mainBundle() / "Contents/Info.plist";
    // With an error code the test reports a failure as "not there" instead of throwing.
    std::error_code ec;
    if (!std::filesystem::exists(info, ec)) {
        printLine("ABBYYLog - info.plist path Error");
        return 0;
    }
    lv::plist::Value dict;
    if (lv::plist::readFile(info, &dict) != 0 || !dict.isDict()) {
        printLine("ABBYYLog - infoDict Creation Error");
        return 0;
    }
    const lv::plist::Value* value = dict.find("ABBYYLog");
    // A value of another type counts like a missing one. The caller opens the log for exactly 1,
    // so each of these failures means no log.
    if (value == nullptr || !value->isInt()) {
        printLine("ABBYYLog - get ABBYYKey's Value Failed");
        return 0;
    }
    return static_cast<int>(*value->asInt());
}

// The low bits hold 2 for style 1, 3 for style 2 and 1 for the rest; underline and strikeout are
// added as bits. Style 2 with underline gives 3 | 0x10 = 0x13.
int styleFlags(const fre::FreCharParams& p)
{
    int flags = p.style == 1 ? 2 : p.style == 2 ? 3 : 1;
    if (p.underlined) {
        flags |= 0x10;
    }
    if (p.strikeout) {
        flags |= 0x20;
    }
    return flags;
}

// These characters end a word and never become part of one, so a word record holds neither blanks
// nor the 0xAC and 0xFFFC marks.
bool isSeparator(char32_t c)
{
    return c == 9 || c == 32 || c == 0xAC || c == 0x2028 || c == 0xFFFC;
}

// For words that are still in the vector only. Once they are copied into a line's array, the array
// owns their texts.
void freeWords(std::vector<tagOEMOCRWordResults>& words)
{
    for (tagOEMOCRWordResults& w : words) {
        std::free(w.text);
        w.text = nullptr;
    }
    words.clear();
}

// Texts come from calloc and the array from new[], so each needs its own way of release.
void freeLine(tagOEMOCRTextLineResults& line)
{
    for (int w = 0; w < line.wordCount && line.words != nullptr; ++w) {
        std::free(line.words[w].text);
    }
    delete[] line.words;
    line.words = nullptr;
}

// The words of one line; false when out of memory or the engine failed.
bool collectWords(const fre::IParagraph& para, const fre::FreLine& line,
                  std::vector<tagOEMOCRWordResults>* words)
{
    std::u32string letters;
    int confidenceSum = 0;
    tagOEMOCRWordResults word{};
    const char32_t* text = para.Text();
    // Closes the word gathered so far. Style, size and serif mark come from the character that
    // ended it, which is the separator, or the last letter of the line. There must be at least one
    // letter, because the confidence divides by their number; both callers see to that.
    auto finish = [&](const fre::FreCharParams& ender) {
        // The extra element stays zero from calloc and ends the text.
        auto* copy = static_cast<std::uint32_t*>(std::calloc(letters.size() + 1, 4));
        if (copy == nullptr) {
            return false;
        }
        for (std::size_t i = 0; i < letters.size(); ++i) {
            copy[i] = letters[i];
        }
        word.text = copy;
        word.styleFlags = styleFlags(ender);
        word.fontSize = ender.fontSize;
        word.mark = ender.serifStyle ? 1 : 2;
        // The mean over the letters, rounded down: four letters with one suspicious give 350 / 4 =
        // 87.
        word.confidence = confidenceSum / static_cast<int>(letters.size());
        words->push_back(word);
        letters.clear();
        confidenceSum = 0;
        word = tagOEMOCRWordResults{};
        return true;
    };
    for (int i = 0; i < line.charCount; ++i) {
        const int index = line.firstChar + i;
        fre::FreCharParams params{};
        if (para.GetCharParams(index, &params) != fre::FRE_OK) {
            // Words finished before the failure stay in the vector, and the caller has to free
            // them.
            return false;
        }
        const char32_t c = text[index];
        if (isSeparator(c) || letters.size() == kMaxWordLetters) {
            if (!letters.empty() && !finish(params)) {
                return false;
            }
            continue;
        }
        confidenceSum += params.suspicious ? 50 : 100;
        // The first letter sets the left edge. Later ones move the right edge and widen top and
        // bottom, so the box encloses letters of different heights.
        if (letters.empty()) {
            word.left = params.rect.left;
            word.top = params.rect.top;
            word.bottom = params.rect.bottom;
        }
        // A top of 0 counts as not set: it never replaces a real value, and a word that began with
        // 0 takes the next letter's top.
        if (params.rect.top != 0 && (word.top == 0 || params.rect.top < word.top)) {
            word.top = params.rect.top;
        }
        if (params.rect.bottom > word.bottom) {
            word.bottom = params.rect.bottom;
        }
        word.right = params.rect.right;
        letters.push_back(c);
        // The last letter of a line has no separator behind it, so the word must be closed here or
        // it would be lost.
        if (i == line.charCount - 1 && !finish(params)) {
            return false;
        }
    }
    return true;
}

// The lines of one text; false when out of memory or the engine failed.
bool collectLines(const fre::IText& text, std::vector<tagOEMOCRTextLineResults>* lines)
{
    for (int p = 0; p < text.ParagraphCount(); ++p) {
        fre::IParagraph* para = nullptr;
        // On failure the lines collected so far remain in the vector for the caller to free.
        if (text.GetParagraph(p, &para) != fre::FRE_OK) {
            return false;
        }
        bool ok = true;
        for (int l = 0; ok && l < para->LineCount(); ++l) {
            fre::FreLine line{};
            if (para->GetLine(l, &line) != fre::FRE_OK) {
                ok = false;
                // Leaves the loop instead of the function, so that the paragraph below is still
                // released.
                break;
            }
            const fre::FreRect& r = line.rect;
            // A line whose box is all zero has no place on the page and is left out.
            if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) {
                continue;
            }
            std::vector<tagOEMOCRWordResults> words;
            if (!collectWords(*para, line, &words)) {
                freeWords(words);
                ok = false;
                break;
            }
            // A line of separators alone yields no words and gets no record, so a line in the
            // result has at least one word.
            if (words.empty()) {
                continue;
            }
            // A baseline of INT_MAX is handed on as 0x7FFFFF; other values pass unchanged.
            tagOEMOCRTextLineResults out{r.left,
                                         r.top,
                                         r.right,
                                         r.bottom,
                                         line.baseline == INT_MAX ? 0x7FFFFF : line.baseline,
                                         static_cast<int>(words.size()),
                                         nullptr};
            out.words = new (std::nothrow) tagOEMOCRWordResults[words.size()];
            if (out.words == nullptr) {
                freeWords(words);
                ok = false;
                break;
            }
            // Copies the text pointers, not the texts. From here the array owns them, and the
            // vector must not be passed to freeWords any more.
            std::copy(words.begin(), words.end(), out.words);
            lines->push_back(out);
        }
        para->Release();
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Also fits a half-built page: the record starts zeroed, and regionCount covers only regions whose
// line array is complete.
void freePage(tagOEMOCRPageResult* page)
{
    for (int r = 0; r < page->regionCount && page->regions != nullptr; ++r) {
        tagOEMOCRTextRegionResults& region = page->regions[r];
        for (int l = 0; l < region.lineCount && region.lines != nullptr; ++l) {
            freeLine(region.lines[l]);
        }
        std::free(region.lines);
    }
    delete[] page->regions;
    std::free(page);
}

int regionDegrees(int orientation)
{
    switch (orientation) {
        case 1:
            return 90;
        case 2:
            return 180;
        case 3:
            return 270;
        default:
            return 0;
    }
}

}  // namespace

// One object for the whole library, made on first use. Unloading resets it in place, so references
// taken earlier stay valid.
ShimState& shim()
{
    static ShimState state;
    return state;
}

// English is added to each language, and an unknown id reads English alone. The names are the
// engine's own, separated by commas, and the strings are constants that nobody frees.
const char* languagesFor(int ocrLangId)
{
    switch (ocrLangId) {
        case kLangGerman:
            return "German,GermanNewSpelling,English";
        case kLangFrench:
            return "French,English";
        case kLangItalian:
            return "Italian,English";
        case kLangSpanish:
            return "Spanish,English";
        case kLangPortuguese:
            return "PortugueseBrazilian,English";
        case kLangRussian:
            return "Russian,English";
        case kLangTurkish:
            return "Turkish,English";
        default:
            return "English";
    }
}

// Read with the orientation values described in TessEngine.h, the result is the clockwise turn
// that sets the page upright: a page lying a quarter clockwise (2) needs 270. An unknown value
// gives -1.
int degreesFor(int orientation)
{
    switch (orientation) {
        case 0:
            return 0;
        case 1:
            return 90;
        case 2:
            return 270;
        case 3:
            return 180;
        default:
            return -1;
    }
}

// Logs the engine's last error. GetErrorInfo is bound after SysFreeString, so when the first is
// set the second is too.
void printEngineError()
{
    ShimState& s = shim();
    fre::BSTR text = nullptr;
    if (s.GetErrorInfo == nullptr || s.GetErrorInfo(&text) != fre::FRE_OK || text == nullptr) {
        printLine("Unknown error");
        return;
    }
    // The engine's string is kept in the state until the next error or the unload; the former one
    // is returned to the engine here.
    if (s.errorDescription != nullptr) {
        s.SysFreeString(s.errorDescription);
    }
    s.errorDescription = text;
    printLine(utf8Of(text));
}

// May be called again: an open module is kept and its functions are looked up anew. When a
// required function is missing the result is 2 while the module stays open, until
// abocrUnLoadLibrary closes it.
int abocrLoadLibrary()
{
    ShimState& s = shim();
    if (s.module == nullptr) {
        s.module = lv::plat::openLibrary(lv::paths::libDir() / "Intel/libFREngine.so",
                                         lv::plat::kOpenNow | lv::plat::kOpenLocal);
    }
    if (s.module == nullptr) {
        return 2;
    }
    s.SetEngineFolder = lv::plat::findFunction<FreSetEngineFolderFn>(s.module, "SetEngineFolder");
    if (s.SetEngineFolder == nullptr) {
        return 2;
    }
    s.SysFreeString = lv::plat::findFunction<FreSysFreeStringFn>(s.module, "SysFreeString");
    if (s.SysFreeString == nullptr) {
        return 2;
    }
    s.GetEngineObject = lv::plat::findFunction<FreGetEngineObjectFn>(s.module, "GetEngineObject");
    if (s.GetEngineObject == nullptr) {
        return 2;
    }
    s.DeinitializeEngine =
        lv::plat::findFunction<FreDeinitializeEngineFn>(s.module, "DeinitializeEngine");
    if (s.DeinitializeEngine == nullptr) {
        return 2;
    }
    s.GetErrorInfo = lv::plat::findFunction<FreGetErrorInfoFn>(s.module, "GetErrorInfo");
    if (s.GetErrorInfo == nullptr) {
        return 2;
    }
    // The one optional function, so a library without it still loads. A query registered before
    // loading is passed on at this point.
    s.SetStopQuery = lv::plat::findFunction<FreSetStopQueryFn>(s.module, "SetStopQuery");
    if (s.SetStopQuery != nullptr) {
        s.SetStopQuery(s.stopQuery);
    }
    return 0;
}

void abocrSetStopQuery(int (*stopRequested)(void))
{
    ShimState& s = shim();
    s.stopQuery = stopRequested;
    if (s.SetStopQuery != nullptr) {
        s.SetStopQuery(stopRequested);
    }
}

// The order matters: page objects first, then the engine, then the error string, and the library
// last, because the code that releases all of them lives in it.
int abocrUnLoadLibrary()
{
    ShimState& s = shim();
    (void)abocrExitInstance();
    if (s.engine != nullptr) {
        s.engine = nullptr;
        if (s.DeinitializeEngine != nullptr) {
            (void)s.DeinitializeEngine();
        }
    }
    if (s.errorDescription != nullptr && s.SysFreeString != nullptr) {
        s.SysFreeString(s.errorDescription);
    }
    s.errorDescription = nullptr;
    (void)lv::plat::closeLibrary(s.module);
    const auto stopQuery = s.stopQuery;
    // Clears the function pointers, which would otherwise lead into a closed library.
    s = ShimState{};
    s.stopQuery = stopQuery;  // the caller's, for the engine loaded next
    return 0;
}

// Starts the engine once and returns true at once when it already runs. Without a loaded library
// GetEngineObject is null and the start fails.
bool startEngine()
{
    ShimState& s = shim();
    if (s.engine != nullptr) {
        return true;
    }
    if (s.GetEngineObject == nullptr) {
        return false;
    }
    (void)s.SetEngineFolder("");
    // Success with a null engine counts as failure too, so callers can use the pointer after true
    // without testing it.
    if (s.GetEngineObject(&s.engine) != fre::FRE_OK || s.engine == nullptr) {
        s.engine = nullptr;
        printEngineError();
        return false;
    }
    // Logging is an extra: whatever fails below, the engine still counts as started.
    if (engineLogSwitch() == 1) {
        const std::filesystem::path folder = lv::paths::logsDir();
        std::error_code ec;
        bool ready = std::filesystem::is_directory(folder, ec);
        if (!ready) {
            printLine("/Library/Logs/Lumivane/ isn't existed!!");
            // create_directories also returns false when the folder is already there; without an
            // error code that is good enough.
            ready = std::filesystem::create_directories(folder, ec) || !ec;
            if (!ready) {
                printLine("create /Lumivane/ Error!!!");
            }
        }
        if (ready) {
            s.engine->SetLogFile((folder / "ABBYY.log").c_str());
        }
    }
    return true;
}

// Opens a new page. The old objects go first, because the create calls below would overwrite their
// pointers, and the new ones stay in the state for both page and area reading.
int abocrPrePareImage(int ocrLangId)
{
    ShimState& s = shim();
    (void)abocrExitInstance();
    if (!startEngine()) {
        return 1;
    }
    // Evaluated from left to right, so the language is set only when both objects exist. What was
    // made before a failure stays in the state and goes with the next abocrExitInstance.
    if (s.engine->CreateLayout(&s.g_pLayout) != fre::FRE_OK ||
        s.engine->CreatePageProcessingParams(&s.g_pParams) != fre::FRE_OK ||
        s.g_pParams->RecognizerParams()->SetTextLanguage(languagesFor(ocrLangId)) != fre::FRE_OK) {
        printEngineError();
        return 1;
    }
    return 0;
}

// Puts the caller's pixels into g_pImageDoc. Any depth other than 1 and 8 is treated as colour.
fre::HRESULT openPageImage(_P2IIMG* image)
{
    ShimState& s = shim();
    const int type = image->depth == 1   ? fre::FRE_CT_BLACK_WHITE
                     : image->depth == 8 ? fre::FRE_CT_GRAY
                                         : fre::FRE_CT_COLOUR;
    fre::IImageProcessingParams* ipp = nullptr;
    fre::HRESULT rc = s.engine->CreateImageProcessingParams(&ipp);
    if (rc != fre::FRE_OK) {
        return rc;
    }
    // Keeps the engine's boxes in the pixels of the page as it was handed in.
    ipp->SetCorrectSkew(false);
    if (type == fre::FRE_CT_GRAY) {
        ipp->SetGrayInput(true);
    }
    if (type == fre::FRE_CT_COLOUR && image->colorOrder == 1) {
        lv::ocr::invertRGB(image->data, image->width, image->height, image->rowBytes);
    }
    // The former document has to go first, since the create call writes over its pointer.
    releaseObject(s.g_pImageDoc);
    rc = s.engine->CreateImageDocumentFromMemory(type, image->width, image->height, image->rowBytes,
                                                 image->xRes, image->yRes, image->data, ipp,
                                                 &s.g_pImageDoc);
    ipp->Release();
    return rc;
}

int abocrExecRecognition(_P2IIMG* image, int mode, int* degrees, tagOEMOCRPageResult** out)
{
    ShimState& s = shim();
    // The engine is asked for last, so a call without a prepared page fails before it could start
    // one.
    if (image == nullptr || image->data == nullptr || s.g_pLayout == nullptr ||
        s.g_pParams == nullptr || !startEngine()) {
        printLine("Unknown error");
        return 1;
    }
    if (s.stopQuery != nullptr && s.stopQuery() != 0) {
        return 1;  // the caller no longer wants the page: it is not even handed to the engine
    }
    if (openPageImage(image) != fre::FRE_OK) {
        printEngineError();
        return 1;
    }
    // Only analyses the page; no text is read and out is ignored. The answer comes from the image
    // document, not from the layout. Detection stays switched on in g_pParams until
    // abocrPrePareImage makes new parameters.
    if (mode == kModeOrientation) {
        s.g_pParams->SetDetectOrientation(true);
        if (s.engine->AnalyzePage(s.g_pImageDoc, s.g_pParams, s.g_pLayout) != fre::FRE_OK) {
            printEngineError();
            return 1;
        }
        if (degrees != nullptr) {
            *degrees = degreesFor(s.g_pImageDoc->DetectedOrientation());
        }
        return 0;
    }
    // Tested only here, because the orientation mode works without it.
    if (out == nullptr) {
        printLine("Unknown error");
        return 1;
    }
    if (s.engine->AnalyzeAndRecognizePage(s.g_pImageDoc, s.g_pParams, s.g_pLayout) != fre::FRE_OK) {
        printEngineError();
        return 1;
    }
    bool failed = false;
    // The state merely remembers the page. The caller gets it through out and has to release it;
    // neither abocrExitInstance nor the unload does.
    s.g_lpPage = buildPageResult(s.g_pLayout, &failed);
    *out = s.g_lpPage;
    // A null page without this flag means that the record, its regions or a line array could not
    // be allocated, and then the engine has no message to fetch.
    if (failed) {
        printEngineError();
    }
    return s.g_lpPage != nullptr ? 0 : 1;
}

// Drops the page's objects but keeps the engine, so the next page need not start it again.
int abocrExitInstance()
{
    ShimState& s = shim();
    releaseObject(s.g_pImageDoc);
    releaseObject(s.g_pParams);
    releaseObject(s.g_pLayout);
    return 0;
}

tagOEMOCRPageResult* buildPageResult(fre::ILayout* layout, bool* failed)
{
    *failed = false;
    auto* page = static_cast<tagOEMOCRPageResult*>(std::calloc(1, sizeof(tagOEMOCRPageResult)));
    if (page == nullptr) {
        return nullptr;
    }
    // Text and table blocks are held until the end of the function, others are released at once.
    // Knowing their number first allows one array for all regions.
    std::vector<fre::IBlock*> blocks;
    for (int b = 0; b < layout->BlockCount(); ++b) {
        fre::IBlock* block = nullptr;
        if (layout->GetBlock(b, &block) != fre::FRE_OK) {
            *failed = true;
            break;
        }
        if (block->Type() == fre::FRE_BT_TEXT || block->Type() == fre::FRE_BT_TABLE) {
            blocks.push_back(block);
        } else {
            block->Release();
        }
    }
    bool ok = !*failed;
    if (ok && !blocks.empty()) {
        // Sized for each block held, although blocks without lines are skipped later; regionCount
        // tells how many entries are in use.
        page->regions = new (std::nothrow) tagOEMOCRTextRegionResults[blocks.size()]{};
        ok = page->regions != nullptr;
    }
    for (std::size_t b = 0; ok && b < blocks.size(); ++b) {
        fre::IBlock& block = *blocks[b];
        std::vector<tagOEMOCRTextLineResults> lines;
        int orientation = 0;
        auto readText = [&](fre::IText* text, bool first) {
            // A table has one text per cell but the region only one orientation, so the first cell
            // decides.
            if (first) {
                orientation = text->Orientation();
            }
            const bool read = collectLines(*text, &lines);
            // Released whether the lines could be read or not, so the branches below need not
            // think of it.
            text->Release();
            return read;
        };
        fre::IText* text = nullptr;
        if (block.Type() == fre::FRE_BT_TEXT) {
            ok = block.GetText(&text) == fre::FRE_OK && readText(text, true);
        } else {
            for (int c = 0; ok && c < block.CellCount(); ++c) {
                ok = block.GetCellText(c, &text) == fre::FRE_OK && readText(text, c == 0);
            }
        }
        if (!ok) {
            *failed = true;
            // These lines are not in the page yet, so freePage could not reach them.
            for (tagOEMOCRTextLineResults& line : lines) {
                freeLine(line);
            }
            break;
        }
        // Skipped blocks leave no hole, because the next region is written at regionCount and not
        // at b: of five blocks with two empty ones, entries 0 to 2 are filled.
        if (lines.empty()) {
            continue;
        }
        tagOEMOCRTextRegionResults& region = page->regions[page->regionCount];
        const fre::FreRect r = block.Region();
        region = tagOEMOCRTextRegionResults{
            regionDegrees(orientation),     1,      r.left, r.top, r.right, r.bottom,
            static_cast<int>(lines.size()), nullptr};
        region.lines = static_cast<tagOEMOCRTextLineResults*>(
            std::malloc(lines.size() * sizeof(tagOEMOCRTextLineResults)));
        if (region.lines == nullptr) {
            // regionCount has not moved yet, so freePage will pass over this region and its lines
            // must be freed here.
            for (tagOEMOCRTextLineResults& line : lines) {
                freeLine(line);
            }
            ok = false;
            break;
        }
        std::copy(lines.begin(), lines.end(), region.lines);
        // Counted only once the line array is filled; freePage depends on that.
        ++page->regionCount;
    }
    // Reached on success and on failure alike, since the loops above leave by break.
    for (fre::IBlock* block : blocks) {
        block->Release();
    }
    if (!ok) {
        freePage(page);
        return nullptr;
    }
    // A page without text is a success: the record is returned with a count of 0 and no array.
    if (page->regionCount == 0) {
        delete[] page->regions;
        page->regions = nullptr;
    }
    return page;
}

}  // namespace lv::fine
