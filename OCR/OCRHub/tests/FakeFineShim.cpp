// A scripted European engine wrapper for the tests: the exports of libFineShim.so with
// results and recognised lines set by the test through fakeshim_script. Built twice: once
// complete and once without abocr_LoadLibrary (FAKE_WITHOUT_LOAD).
//
// In a recognition worker process the test has no handle on the wrapper: in a process where
// it was never scripted the lines come from the environment (LV_FAKESHIM_LINES), as does the
// load result (LV_FAKESHIM_LOAD_RESULT), and LV_FAKESHIM_KILLED_AT_DEPTH=d ends the process as
// a kill would when it is given a page of depth d; LV_FAKESHIM_START_MARK=path makes the file
// once the wrapper has loaded its engine, just before the worker says that it started, and
// LV_FAKESHIM_END_MARK=path makes it as the process ends, after all it wrote to its run. In the
// lines, the word "{page}" stands for a word made from the page's pixels, which tells pages
// apart.
#include "FakeFineShim.h"

#include "lvplat/Export.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

FakeScript g_script;
FakeCalls g_calls;
bool g_scripted = false;
int (*g_stopQuery)(void) = nullptr;

// A value of the environment, in a process the test did not script; null otherwise.
const char* unscripted(const char* name) { return g_scripted ? nullptr : std::getenv(name); }

// A worker's wrapper marks the end of its process when the environment asks for it.
__attribute__((destructor)) void markTheEnd()
{
    if (const char* mark = unscripted("LV_FAKESHIM_END_MARK")) {
        std::ofstream(mark) << "ended\n";
    }
}

// The first scripted recognition waits for the file the script names (a minute at most).
void waitForScriptedFile()
{
    const char* file = g_script.waitForFile;
    g_script.waitForFile = nullptr;
    for (int i = 0; file != nullptr && i < 6000 && !std::filesystem::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

const char* scriptedText()
{
    if (g_script.lines != nullptr) {
        return g_script.lines;
    }
    const char* fromEnvironment = unscripted("LV_FAKESHIM_LINES");
    return fromEnvironment != nullptr ? fromEnvironment : "";
}

std::string pageWord(const _P2IIMG& image)
{
    std::uint64_t sum = 0;
    for (std::int64_t i = 0;
         image.data != nullptr && i < std::int64_t{image.rowBytes} * image.height; ++i) {
        sum = sum * 31 + image.data[i];
    }
    return "p" + std::to_string(sum % 1000000007u);
}

std::vector<std::vector<std::string>> scriptedLines(const _P2IIMG& image)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(scriptedText());
    std::string line;
    while (std::getline(text, line)) {
        std::vector<std::string> words;
        std::istringstream in(line);
        std::string word;
        while (in >> word) {
            words.push_back(word == "{page}" ? pageWord(image) : word);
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
    const auto lines = scriptedLines(image);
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
    g_scripted = true;
    g_script = *script;
    g_calls = FakeCalls{};
}

LV_EXPORT const FakeCalls* fakeshim_calls() { return &g_calls; }

#ifndef FAKE_WITHOUT_LOAD
LV_EXPORT int abocr_LoadLibrary()
{
    ++g_calls.load;
    const char* load = unscripted("LV_FAKESHIM_LOAD_RESULT");
    const int result = load != nullptr ? std::atoi(load) : g_script.loadResult;
    if (const char* mark = unscripted("LV_FAKESHIM_START_MARK"); mark != nullptr && result == 0) {
        std::ofstream(mark) << "started\n";
    }
    return result;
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
    if (const char* depth = unscripted("LV_FAKESHIM_KILLED_AT_DEPTH");
        depth != nullptr && std::atoi(depth) == image->depth) {
        std::raise(SIGKILL);
    }
    waitForScriptedFile();
    ++g_calls.recognise;
    g_calls.mode = mode;
    g_calls.depth = image->depth;
    g_calls.dpi = image->xRes;
    g_calls.width = image->width;
    if (g_script.recogniseResult != 0) {
        return g_script.recogniseResult;
    }
    if (mode == 12 && g_calls.recognise <= 32 &&
        (g_script.endlessPages & (1u << (g_calls.recognise - 1))) != 0) {
        // bounded all the same, so that a stop query that never answers fails the test
        for (int word = 0; word < 100000; ++word) {
            if (g_script.wordTaken != nullptr) {
                g_script.wordTaken();
            }
            if (g_stopQuery != nullptr && g_stopQuery() != 0) {
                break;
            }
        }
        return 1;
    }
    if (mode == 11) {
        *degrees = g_script.degrees;
        return 0;
    }
    *out = makePage(*image);
    return 0;
}

LV_EXPORT void abocr_SetStopQuery(int (*stopRequested)(void)) { g_stopQuery = stopRequested; }

LV_EXPORT int abocr_ExecRecogOneArea(_P2IIMG*, int, int, int, MarkerOCR_RESULT_DATA*) { return 0; }

LV_EXPORT int abocr_ExitInstance()
{
    ++g_calls.exit;
    return g_script.exitResult;
}
