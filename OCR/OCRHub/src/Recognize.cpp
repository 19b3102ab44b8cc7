// Page recognition: the image is prepared for the current engine, recognised through the
// bound wrapper, and the engine's result becomes the word-result list in PDF points.
//
// Contents
//   ExecRecognize()        entry: preparation, recognition, conversion, release
//   prepareEuropean(), prepareJapanese()   resolution reduction and colour conversion
//   ExecABBYYOCRResult()   European page result -> list (one node per character)
//   ExecKNJROCRResult()    Japanese layout -> list (Shift-JIS codes decoded)
//
// Notes
//   (1) Engines read pages at 300 to 600 dpi: 600-dpi colour pages are halved, 1200-dpi
//       black-and-white pages reduced to gray (Japanese engines) or halved (European).
//   (2) Node boxes are the engine's pixel boxes divided by the resolution / 72, with y
//       measured up from the page's bottom edge.
//   (3) A printed line that the engine's layout cut between two blocks is joined again before
//       the list is handed out (ReadingOrder.cpp), and lines read where the page shows no
//       print are left out (TextOnPrint.cpp).
//   (4) Blocks the engine left out because it could not read them surely are counted where
//       they show print (hub().pageTextUnsure), so that the page is named as one whose text
//       could not be read; a photograph's shades show none.
#include "Recognize.h"

#include "AreaRecognition.h"
#include "Engine.h"
#include "ImageRoutines.h"
#include "ReadingOrder.h"
#include "TextOnPrint.h"

#include "lvplat/Strings.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace lv::ocr {

namespace {

std::string withCode(const char* text, int code)
{
    return std::string(text) + " err:[" + std::to_string(code) + "]";
}

// Appends a zero-filled node; null when out of memory.
tagPAGEOCRWORDRESULT* append(tagPAGEOCRWORDRESULT** head, tagPAGEOCRWORDRESULT** tail)
{
    auto* node = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
    if (node == nullptr) {
        return nullptr;
    }
    if (*tail != nullptr) {
        (*tail)->next = node;
    } else {
        *head = node;
    }
    *tail = node;
    return node;
}

// Replaces the image's pixels by their half-size copy. 0, or 1 when out of memory.
int halve(_P2IIMG* image, const char* failure)
{
    _P2IIMG half{};
    if (P2iResizeMain(image, &half) != 1) {
        logLine(failure);
        return kOcrProcessFailed;
    }
    std::free(image->data);
    *image = half;
    return kOcrOk;
}

// 32-bit to 24-bit B,G,R in place. False when out of memory.
bool dropAlpha(_P2IIMG* image)
{
    std::uint8_t* rgb = nullptr;
    if (DelAlphaChanelFromPictData(&rgb, image->data, image->rowBytes, image->width, image->height,
                                   image->colorOrder) != 0) {
        return false;
    }
    std::free(image->data);
    image->data = rgb;
    image->depth = 24;
    image->colorOrder = 1;
    image->rowBytes = rows24(image->width);
    image->size =
        static_cast<std::uint32_t>(image->rowBytes) * static_cast<std::uint32_t>(image->height);
    return true;
}

// 1-bit page to gray at 1/block of its size, resolution `dpi`. 0 or 1.
int reduceBits(_P2IIMG* image, int block, std::int32_t dpi)
{
    std::uint8_t* gray = nullptr;
    long w = 0;
    long h = 0;
    const auto reduce = block == 3 ? GrayImg33Ex : GrayImg22Ex;
    if (reduce(image->data, static_cast<std::uint16_t>(image->width),
               static_cast<std::uint16_t>(image->height), image->rowBytes,
               static_cast<std::uint8_t>(image->colorOrder), 0, &gray, &w, &h) != 1) {
        logLine(block == 3 ? "ExecRecognize GrayImg error." : "ExecRecognize GrayImg22Ex error.");
        return kOcrProcessFailed;
    }
    std::free(image->data);
    image->data = gray;
    image->depth = 8;
    image->width = static_cast<std::int32_t>(w);
    image->height = static_cast<std::int32_t>(h);
    image->rowBytes = rows8(image->width);
    image->size = static_cast<std::uint32_t>(image->rowBytes) * static_cast<std::uint32_t>(h);
    image->xRes = image->yRes = dpi;
    image->endX = image->width - 1;
    image->endY = image->height - 1;
    return kOcrOk;
}

enum class Prepared
{
    Ready,
    NoWords,  // the run goes on without text for this page
    Failed,   // code set
};

Prepared prepareJapanese(_P2IIMG* image, int engine, int* code)
{
    const std::int32_t dpi = image->xRes;
    if (image->depth == 1) {
        int rc = kOcrOk;
        if (dpi >= 1151 && dpi <= 1249) {
            rc = engine == kEngineKanji ? reduceBits(image, 3, 400) : reduceBits(image, 2, 600);
        } else if (dpi >= 551 && dpi <= 649 && engine == kEngineKanji) {
            rc = reduceBits(image, 2, 300);
        }
        *code = rc;
        return rc == kOcrOk ? Prepared::Ready : Prepared::Failed;
    }
    if (dpi >= 551 && dpi <= 649) {
        if (image->depth == 32 && !dropAlpha(image)) {
            logLine("ExecRecognize DelAlphaChanel error.");
            return Prepared::NoWords;
        }
        *code = halve(image, "ExecRecognize pP2iDst malloc error.");
        return *code == kOcrOk ? Prepared::Ready : Prepared::Failed;
    }
    return Prepared::Ready;
}

Prepared prepareEuropean(_P2IIMG* image, int* code)
{
    const std::int32_t dpi = image->xRes;
    if (dpi >= 551) {
        if (image->depth == 32 && !dropAlpha(image)) {
            logLine("ExecRecognize ABBYY DelAlphaChanel error.");
            return Prepared::NoWords;
        }
        if (image->depth == 24 || image->depth == 8 || (image->depth == 1 && dpi >= 1151)) {
            *code = halve(image, "ExecRecognize ABBYY pP2iDst malloc error.");
            if (*code != kOcrOk) {
                return Prepared::Failed;
            }
        }
    }
    if (image->depth == 32) {
        // the engine takes 24-bit rows: the conversion turns the record itself
        BITMAPINFOHEADER* dib = nullptr;
        if (get_daisi_to_dib2(image, &dib) != 0) {
            logLine("ExecRecognize ABBYY pstBmpInfo malloc error.");
            *code = kOcrParameter;
            return Prepared::Failed;
        }
        std::free(dib);
    }
    return Prepared::Ready;
}

// The blocks the wrapper's last page recognition left out because it could not read them
// surely (none where it tells none).
std::vector<XITLOCR_AREA> areasLeftOut(const JapaneseSide& j)
{
    std::vector<XITLOCR_AREA> areas;
    if (j.getLeftOutText == nullptr) {
        return areas;
    }
    const int n = j.getLeftOutText(nullptr, 0);
    if (n <= 0) {
        return areas;
    }
    areas.resize(static_cast<std::size_t>(n));
    const int got = j.getLeftOutText(areas.data(), n);
    areas.resize(static_cast<std::size_t>(std::clamp(got, 0, n)));
    return areas;
}

// `leftOut` receives the blocks the engine left out because it could not read them surely.
int recognizeJapanese(_P2IIMG* image, int engine, tagPAGEOCRWORDRESULT** out,
                      std::vector<XITLOCR_AREA>* leftOut)
{
    JapaneseSide& j = hub().japanese;
    int code = kOcrOk;
    switch (prepareJapanese(image, engine, &code)) {
        case Prepared::NoWords:
            return kOcrOk;
        case Prepared::Failed:
            return code;
        case Prepared::Ready:
            break;
    }
    const float scale = static_cast<float>(image->xRes) / 72.0f;
    BITMAPINFOHEADER* bitmap = nullptr;
    if (get_daisi_to_dib(image, &bitmap) != 0) {
        logLine("ExecRecognize pstBmpInfo malloc error.");
        return kOcrParameter;
    }
    XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
    const int rc = j.execRecognition(bitmap, &layout, 0);
    *leftOut = areasLeftOut(j);
    int result = kOcrOk;
    if (rc != 0 || layout == nullptr) {
        logLine(withCode("ExecRecognize ExecRecognition error.", rc));
        result = kOcrProcessFailed;
    } else {
        layout->bitmap = bitmap;  // the conversion reads the page height from it
        const int converted = ExecKNJROCRResult(out, layout, scale);
        if (converted != 0) {
            logLine(withCode("ExecRecognize OCRResult error.", converted));
            result = kOcrProcessFailed;
        }
    }
    if (layout != nullptr) {
        (void)j.freeRecogResult(layout);
    }
    if (engine == kEngineKanji) {
        std::free(bitmap);  // the outside library keeps the bitmap it was given
    }
    return result;
}

int recognizeEuropean(_P2IIMG* image, int mode, tagPAGEOCRWORDRESULT** out, int pageWidth,
                      int pageHeight)
{
    EuropeanSide& e = hub().european;
    int code = kOcrOk;
    switch (prepareEuropean(image, &code)) {
        case Prepared::NoWords:
            return kOcrOk;
        case Prepared::Failed:
            return code;
        case Prepared::Ready:
            break;
    }
    const float scale = static_cast<float>(image->xRes) / 72.0f;
    int rc = e.prePareImage(hub().g_iLangID);
    if (rc != 0) {
        logLine(withCode("ExecRecognize ABBYY abPrePareImage error.", rc));
        return kOcrProcessFailed;
    }
    tagOEMOCRPageResult* page = nullptr;
    rc = e.execRecognition(image, mode, nullptr, &page);
    int result = kOcrOk;
    if (rc != 0) {
        logLine(withCode("ExecRecognize ABBYY abExecRecognition error.", rc));
        result = kOcrProcessFailed;
    } else {
        const int converted = ExecABBYYOCRResult(out, page, pageWidth, pageHeight, scale);
        if (converted != 0) {
            logLine(withCode("ExecRecognize ABBYY OCRResult error.", converted));
            result = kOcrProcessFailed;
        }
    }
    FreeLPOEMOCRPAGERESULT(page);
    return result;
}

int recogniseAreasEuropean(_P2IIMG* image, bool gapFill, std::uint8_t lineOrientation, short kind,
                           MarkerOCR_RESULT_DATA* result)
{
    HubState& h = hub();
    if (image->depth == 32) {
        BITMAPINFOHEADER* dib = nullptr;
        const bool converted = get_daisi_to_dib2(image, &dib) == 0;
        std::free(dib);
        if (!converted) {
            return kOcrParameter;
        }
    }
    int engine = h.european.prePareImage(h.g_iLangID);
    if (engine != 0) {
        logLine(withCode("ExecRecogOneArea, abPrePareImage failed.", engine));
        return kOcrProcessFailed;
    }
    engine = h.european.execRecogOneArea(image, gapFill ? 1 : 0, lineOrientation, kind, result);
    if (engine != 0) {
        logLine(withCode("ExecRecogOneArea, abExecRecogOneArea failed.", engine));
        return kOcrProcessFailed;
    }
    return kOcrOk;
}

}  // namespace

int ExecRecognize(_P2IIMG* image, int, int mode, tagPAGEOCRWORDRESULT** out, int pageWidth,
                  int pageHeight)
{
    if (image == nullptr || out == nullptr || image->data == nullptr ||
        checkDLLModule(0) != kOcrOk) {
        return kOcrParameter;
    }
    HubState& h = hub();
    h.pageTextUnsure = 0;
    const int engine = h.g_iEngineID;
    int rc = kOcrParameter;
    std::vector<XITLOCR_AREA> leftOut;
    switch (engine) {
        case kEngineKanji:
        case kEngineOutside:
            rc = recognizeJapanese(image, engine, out, &leftOut);
            break;
        case kEngineFine:
            rc = recognizeEuropean(image, mode, out, pageWidth, pageHeight);
            break;
        default:
            logLine("No OCREngine and execute Failed");
            return kOcrParameter;
    }
    if (rc == kOcrOk) {
        joinLineFragments(out);  // lines the engine's layout cut in two are one again
        // the edges of the sheet, rules and a photograph's texture read as characters are
        // no text for the layer
        // (the Japanese side's bitmap left the page's rows bottom up)
        (void)dropReadingsOffPrint(*image, engine != kEngineFine, out);
    }
    // blocks the engine left out unread: text it could not read where they show print (the
    // page is named at the scan's end), a photograph's shades where they show none
    h.pageTextUnsure = areasOnPrint(*image, engine != kEngineFine, leftOut);
    return rc;
}

int ExecABBYYOCRResult(tagPAGEOCRWORDRESULT** out, const tagOEMOCRPageResult* result, int,
                       int pageHeight, float scale)
{
    if (result == nullptr || (result->regionCount > 0 && result->regions == nullptr)) {
        return kOcrParameter;
    }
    tagPAGEOCRWORDRESULT* tail = *out;
    while (tail != nullptr && tail->next != nullptr) {
        tail = tail->next;
    }
    const auto height = static_cast<float>(pageHeight);
    for (int r = 0; r < result->regionCount; ++r) {
        const tagOEMOCRTextRegionResults& region = result->regions[r];
        for (int l = 0; l < region.lineCount && region.lines != nullptr; ++l) {
            const tagOEMOCRTextLineResults& line = region.lines[l];
            for (int w = 0; w < line.wordCount && line.words != nullptr; ++w) {
                const tagOEMOCRWordResults& word = line.words[w];
                for (const std::uint32_t* c = word.text; c != nullptr && *c != 0; ++c) {
                    tagPAGEOCRWORDRESULT* node = append(out, &tail);
                    if (node == nullptr) {
                        logLine("ExecABBYYOCRResult, oneWordResult1 Memory not enough.");
                        return kOcrProcessFailed;
                    }
                    node->left = static_cast<int>(static_cast<float>(word.left) / scale);
                    node->right = static_cast<int>(static_cast<float>(word.right) / scale);
                    node->top = static_cast<int>(height - static_cast<float>(word.top) / scale);
                    node->bottom =
                        static_cast<int>(height - static_cast<float>(word.bottom) / scale);
                    node->code = static_cast<std::uint16_t>(*c & 0xFFFF);
                    node->fontSize = word.fontSize / 20;
                }
                if (w + 1 < line.wordCount) {
                    tagPAGEOCRWORDRESULT* space = append(out, &tail);
                    if (space == nullptr) {
                        logLine("ExecABBYYOCRResult, oneWordResult2 Memory not enough.");
                        return kOcrProcessFailed;
                    }
                    space->code = 32;
                }
            }
            tagPAGEOCRWORDRESULT* end = append(out, &tail);
            if (end == nullptr) {
                logLine("ExecABBYYOCRResult, oneWordResult3 Memory not enough.");
                return kOcrProcessFailed;
            }
            end->code = 10;
        }
    }
    return kOcrOk;
}

int ExecKNJROCRResult(tagPAGEOCRWORDRESULT** out, const XITLOCR_LAYOUT_STRUCTURE* layout,
                      float scale)
{
    if (layout == nullptr || layout->chars == nullptr || layout->bitmap == nullptr) {
        return kOcrParameter;
    }
    tagPAGEOCRWORDRESULT* tail = *out;
    while (tail != nullptr && tail->next != nullptr) {
        tail = tail->next;
    }
    const auto height = static_cast<float>(layout->bitmap->biHeight);
    // the codes are in the code page of the page's language (Japanese, simplified Chinese,
    // traditional Chinese, Korean)
    const char* codePage = japaneseSideCodePage(hub().g_iLangID);
    for (int i = 0; i + 1 < layout->charCount; ++i) {
        const tagCharColor* record = layout->chars[i];
        if (record == nullptr) {
            continue;
        }
        const std::uint16_t code = record->candidates[0].code;
        if (code >= 0xFFFD) {
            continue;
        }
        const bool lineEnd = code == 10 || code == 11 || code == 12;
        char16_t unit = 10;
        if (!lineEnd) {
            std::string bytes;
            if (code > 255) {
                bytes += static_cast<char>(code >> 8);
            }
            bytes += static_cast<char>(code & 0xFF);
            std::u16string text;
            if (!lv::plat::decodeCodePage(codePage, bytes, &text) || text.empty()) {
                continue;
            }
            unit = text[0];
        }
        const float fontSize = static_cast<float>(record->size) / scale;
        if (!lineEnd &&
            (fontSize == 0 || record->right <= record->left || record->bottom <= record->top)) {
            continue;
        }
        tagPAGEOCRWORDRESULT* node = append(out, &tail);
        if (node == nullptr) {
            continue;
        }
        node->code = static_cast<std::uint16_t>(unit);
        node->fontSize = fontSize;
        node->direction = record->vertical;
        node->left = static_cast<int>(record->left / scale);
        node->right = static_cast<int>(record->right / scale);
        node->top = static_cast<int>((height - record->top) / scale);
        node->bottom = static_cast<int>((height - record->bottom) / scale);
    }
    return kOcrOk;
}

int execRecogOneArea(_P2IIMG* image, bool gapFill, std::uint8_t lineOrientation, short kind,
                     MarkerOCR_RESULT_DATA* result)
{
    HubState& h = hub();
    int rc = kOcrParameter;
    if (image != nullptr && result != nullptr && checkDLLModule(0) == kOcrOk) {
        switch (h.g_iEngineID) {
            case kEngineKanji:
            case kEngineOutside:
                if (const int engine =
                        KNJR_ExecRecogOneArea(image, gapFill, lineOrientation, kind, result);
                    engine != 0) {
                    logLine(withCode("KNJR_ExecRecogOneArea failed.", engine));
                    rc = kOcrProcessFailed;
                } else {
                    rc = kOcrOk;
                }
                break;
            case kEngineFine:
                rc = recogniseAreasEuropean(image, gapFill, lineOrientation, kind, result);
                break;
            default:
                break;
        }
    }
    if (rc != kOcrOk) {
        logLine(rc == kOcrParameter ? "Parameter Error." : "Process Error.");
    }
    return rc;
}

void FreeLPOEMOCRPAGERESULT(tagOEMOCRPageResult* result)
{
    if (result == nullptr) {
        return;
    }
    for (int r = result->regionCount - 1; r >= 0 && result->regions != nullptr; --r) {
        tagOEMOCRTextRegionResults& region = result->regions[r];
        for (int l = region.lineCount - 1; l >= 0 && region.lines != nullptr; --l) {
            tagOEMOCRTextLineResults& line = region.lines[l];
            for (int w = line.wordCount - 1; w >= 0 && line.words != nullptr; --w) {
                std::free(line.words[w].text);
                std::free(line.words[w].reserved2);
            }
            delete[] line.words;
        }
        std::free(region.lines);
    }
    delete[] result->regions;
    std::free(result);
}

void OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT** list)
{
    if (list == nullptr) {
        return;
    }
    while (*list != nullptr) {
        tagPAGEOCRWORDRESULT* next = (*list)->next;
        std::free(*list);
        *list = next;
    }
}

}  // namespace lv::ocr
