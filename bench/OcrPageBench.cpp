// Recognition of a rendered A4 300-dpi English page (40 lines of 11-point text) through the
// European engine wrapper, the step that dominates a searchable-PDF run, beside the floor of
// handing the same page to the engine without reading it.
//
// Reported: seconds per page on one core (the wrappers limit the engine to one thread), and
// the ratio recognition / hand-over. The goal is at most 2.5 s per page per core.
#include "FineShim.h"

#include "lvorienttest/TextPage.h"
#include "lvplat/Paths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Page
{
    lv::orienttest::GrayPage gray;
    _P2IIMG image;
};

Page& page()
{
    static Page p = [] {
        Page made;
        lv::orienttest::TextPageSpec spec;
        for (int i = 0; i < 40; ++i) {
            spec.lines.push_back(lv::orienttest::utf32(
                "Invoices, letters and receipts become searchable files with their own names."));
        }
        spec.font = lv::orienttest::serifFont();
        made.gray = lv::orienttest::renderTextPage(spec);
        made.image.data = made.gray.pixels.data();
        made.image.depth = 8;
        made.image.width = made.gray.width;
        made.image.height = made.gray.height;
        made.image.rowBytes = made.gray.bpl;
        made.image.size = static_cast<std::uint32_t>(made.gray.bpl * made.gray.height);
        made.image.xRes = made.image.yRes = 300;
        return made;
    }();
    return p;
}

void loadEngine()
{
    static const bool loaded = [] {
        const fs::path lib =
            fs::temp_directory_path() / ("ocr-bench-" + std::to_string(::getpid()));
        fs::create_directories(lib / "Intel");
        std::error_code ec;
        fs::create_symlink(LV_FRENGINE_MODULE, lib / "Intel/libFREngine.so", ec);
        lv::paths::setLibDirForTesting(lib);
        return lv::fine::abocrLoadLibrary() == 0;
    }();
    if (!loaded) {
        std::abort();
    }
}

void freePage(tagOEMOCRPageResult* result)
{
    for (int r = 0; r < result->regionCount; ++r) {
        for (int l = 0; l < result->regions[r].lineCount; ++l) {
            for (int w = 0; w < result->regions[r].lines[l].wordCount; ++w) {
                std::free(result->regions[r].lines[l].words[w].text);
            }
            delete[] result->regions[r].lines[l].words;
        }
        std::free(result->regions[r].lines);
    }
    delete[] result->regions;
    std::free(result);
}

void BM_RecognisePage(benchmark::State& state)
{
    loadEngine();
    for (auto _ : state) {
        (void)lv::fine::abocrPrePareImage(kLangEnglish);
        tagOEMOCRPageResult* result = nullptr;
        if (lv::fine::abocrExecRecognition(&page().image, 0, nullptr, &result) != 0) {
            state.SkipWithError("recognition failed");
            break;
        }
        freePage(result);
    }
}
BENCHMARK(BM_RecognisePage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the page handed to the engine and its layout analysed for orientation only.
void BM_HandOverPage(benchmark::State& state)
{
    loadEngine();
    for (auto _ : state) {
        (void)lv::fine::abocrPrePareImage(kLangEnglish);
        int degrees = 0;
        (void)lv::fine::abocrExecRecognition(&page().image, 11, &degrees, nullptr);
        benchmark::DoNotOptimize(degrees);
    }
}
BENCHMARK(BM_HandOverPage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
