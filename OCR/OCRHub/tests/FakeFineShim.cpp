// A scripted European engine wrapper for the tests: the exports of libFineShim.so with
// results and recognised lines set by the test through fakeshim_script. Built twice: once
// complete and once without abocr_LoadLibrary (FAKE_WITHOUT_LOAD).
#include "FakeFineShim.h"

#include "lvplat/Export.h"

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

FakeScript g_script;
FakeCalls g_calls;

std::vector<std::vector<std::string>> scriptedLines()
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(g_script.lines != nullptr ? g_script.lines : "");
    std::string line;
    while (std::getline(text, line)) {
        std::vector<std::string> words;
        std::istringstream in(line);
        std::string word;
        while (in >> word) {
            words.push_back(word);
        }
        lines.push_back(words);
    }
    return lines;
}

// Allocated the way the wrapper contract says: page and line arrays with malloc, region
// and word arrays with new[], texts with malloc.
tagOEMOCRPageResult* makePage(const _P2IIMG& image)
{
    auto* page = static_cast<tagOEMOCRPageResult*>(std::calloc(1, sizeof(tagOEMOCRPageResult)));
    const auto lines = scriptedLines();
    if (g_script.emptyResult != 0 || lines.empty()) {
        return page;  // no text: no regions
    }
    const double dpi = image.xRes;
    page->regionCount = 1;
    page->regions = new tagOEMOCRTextRegionResults[1]{};
    tagOEMOCRTextRegionResults& region = page->regions[0];
    region.kind = 1;
    region.lineCount = static_cast<int>(lines.size());
    region.lines = static_cast<tagOEMOCRTextLineResults*>(
        std::calloc(lines.size(), sizeof(tagOEMOCRTextLineResults)));
    for (std::size_t l = 0; l < lines.size(); ++l) {
        tagOEMOCRTextLineResults& line = region.lines[l];
        line.wordCount = static_cast<int>(lines[l].size());
        line.words = new tagOEMOCRWordResults[lines[l].size()]{};
        for (std::size_t w = 0; w < lines[l].size(); ++w) {
            tagOEMOCRWordResults& word = line.words[w];
            const std::string& t = lines[l][w];
            word.left = static_cast<int>(dpi * (0.5 + 1.5 * w));
            word.right = word.left + static_cast<int>(dpi * 0.15 * t.size());
            word.top = static_cast<int>(dpi * (0.5 + 0.5 * l));
            word.bottom = word.top + static_cast<int>(dpi * 0.2);
            word.fontSize = 240;  // 12 pt
            word.text = static_cast<std::uint32_t*>(std::calloc(t.size() + 1, 4));
            for (std::size_t c = 0; c < t.size(); ++c) {
                word.text[c] = static_cast<unsigned char>(t[c]);
            }
        }
    }
    return page;
}

}  // namespace

LV_EXPORT void fakeshim_script(const FakeScript* script)
{
    g_script = *script;
    g_calls = FakeCalls{};
}

LV_EXPORT FakeCalls fakeshim_calls() { return g_calls; }

#ifndef FAKE_WITHOUT_LOAD
LV_EXPORT int abocr_LoadLibrary()
{
    ++g_calls.load;
    return g_script.loadResult;
}
#endif

LV_EXPORT int abocr_UnLoadLibrary() { return 0; }

LV_EXPORT int abocr_PrePareImage(int language)
{
    ++g_calls.prepare;
    g_calls.language = language;
    return g_script.prepareResult;
}

LV_EXPORT int abocr_ExecRecognition(_P2IIMG* image, int mode, int* degrees,
                                    tagOEMOCRPageResult** out)
{
    ++g_calls.recognise;
    g_calls.mode = mode;
    g_calls.depth = image->depth;
    g_calls.dpi = image->xRes;
    g_calls.width = image->width;
    if (g_script.recogniseResult != 0) {
        return g_script.recogniseResult;
    }
    if (mode == 11) {
        *degrees = g_script.degrees;
        return 0;
    }
    *out = makePage(*image);
    return 0;
}

LV_EXPORT int abocr_ExecRecogOneArea(_P2IIMG*, int, int, int, MarkerOCR_RESULT_DATA*) { return 0; }

LV_EXPORT int abocr_ExitInstance()
{
    ++g_calls.exit;
    return g_script.exitResult;
}
