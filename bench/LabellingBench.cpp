// Labelling of an A4 300-dpi text-like page (2480 x 3508, 1 bit): lbl_main2 against
// Leptonica's connected components with bounding boxes (8-connectivity) on the same bitmap,
// in the same run. Prints both component counts and the time ratio.
#include "BenchSupport.h"

#include "lvimg/CABitmap.h"
#include "lvimg/lbl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <leptonica/allheaders.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

/// One glyph of roughly 10-point type at 300 dpi inside a cell at (x, y): a few strokes, now
/// and then a bowl, a detached dot or accent, so that some glyphs are two components.
void drawGlyph(const CABitmap& page, std::mt19937& rng, int x, int y, int w, int h)
{
    const int stroke = 3 + static_cast<int>(rng() % 2);
    const int top = y + static_cast<int>(rng() % (h / 3));
    switch (rng() % 5) {
        case 0:  // stem with a foot bar
            page.FillRect(ARECT2{x + w / 2 - 1, top, x + w / 2 + stroke - 2, y + h - 1}, 1);
            page.FillRect(ARECT2{x + 2, y + h - stroke, x + w - 3, y + h - 1}, 1);
            break;
        case 1:  // bowl
            for (int t = 0; t < stroke; ++t) {
                page.circle(x + w / 2, y + h - w / 2, w / 2 - 1 - t, 1);
            }
            break;
        case 2:  // two stems joined at the top
            page.FillRect(ARECT2{x + 1, top, x + stroke, y + h - 1}, 1);
            page.FillRect(ARECT2{x + w - 1 - stroke, top, x + w - 2, y + h - 1}, 1);
            page.FillRect(ARECT2{x + 1, top, x + w - 2, top + stroke - 1}, 1);
            break;
        case 3:  // diagonal strokes
            for (int t = 0; t < stroke; ++t) {
                page.line(x + t, y + h - 1, x + w / 2 + t, top, 1);
                page.line(x + w / 2 + t, top, x + w - stroke + t, y + h - 1, 1);
            }
            break;
        default:  // stem with a detached dot
            page.FillRect(ARECT2{x + w / 2 - 1, y + h / 3, x + w / 2 + stroke - 2, y + h - 1}, 1);
            page.FillRect(ARECT2{x + w / 2 - 1, y + h / 3 - 2 * stroke - 3, x + w / 2 + stroke - 2,
                                 y + h / 3 - stroke - 3},
                          1);
            break;
    }
}

/// A page of justified-looking text lines with word gaps and a few specks of noise.
CABitmap& textPage()
{
    static CABitmap page = [] {
        CABitmap p;
        if (p.alloc(kWidth, kHeight, 1, 0) != 0) {
            std::fprintf(stderr, "no memory for the page\n");
            std::exit(1);
        }
        std::mt19937 rng(2480);
        for (int y = 180; y + 40 < kHeight - 180; y += 52) {
            int x = 150;
            while (x < kWidth - 180) {
                const int letters = 2 + static_cast<int>(rng() % 8);
                for (int i = 0; i < letters && x < kWidth - 180; ++i) {
                    const int w = 18 + static_cast<int>(rng() % 10);
                    drawGlyph(p, rng, x, y, w, 38);
                    x += w + 4;
                }
                x += 22;
            }
        }
        for (int i = 0; i < 3000; ++i) {
            p.pset(static_cast<int>(rng() % kWidth), static_cast<int>(rng() % kHeight), 1UL);
        }
        return p;
    }();
    return page;
}

/// The same pixels as a Leptonica image (32-bit words, most significant bit leftmost).
PIX* leptonicaPage()
{
    static PIX* pix = [] {
        const CABitmap& page = textPage();
        PIX* p = pixCreate(kWidth, kHeight, 1);
        const int wpl = pixGetWpl(p);
        l_uint32* data = pixGetData(p);
        for (int y = 0; y < kHeight; ++y) {
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * wpl, page.row(y),
                        static_cast<std::size_t>(page.m_bpl));
        }
        pixEndianByteSwap(p);  // our rows are bytes; Leptonica reads native words
        return p;
    }();
    return pix;
}

void BM_lbl_main2(benchmark::State& state)
{
    const CABitmap& page = textPage();
    int count = 0;
    for (auto _ : state) {
        CLbl_data d;
        if (lbl_main2(page, d) != 0) {
            state.SkipWithError("lbl_main2 failed");
            break;
        }
        count = d.count;
        benchmark::DoNotOptimize(d.rects);
    }
    state.counters["components"] = count;
}
BENCHMARK(BM_lbl_main2)->Unit(benchmark::kMillisecond);

void BM_leptonica_pixConnCompBB(benchmark::State& state)
{
    PIX* pix = leptonicaPage();
    int count = 0;
    for (auto _ : state) {
        BOXA* boxa = pixConnCompBB(pix, 8);
        if (boxa == nullptr) {
            state.SkipWithError("pixConnCompBB failed");
            break;
        }
        count = boxaGetCount(boxa);
        boxaDestroy(&boxa);
    }
    state.counters["components"] = count;
}
BENCHMARK(BM_leptonica_pixConnCompBB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    const int result =
        lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
            reporter.printSpeedUp("lbl_main2 vs Leptonica pixConnCompBB (8-connected)",
                                  "BM_lbl_main2", "BM_leptonica_pixConnCompBB");
        });
    PIX* pix = leptonicaPage();
    pixDestroy(&pix);
    return result;
}
