// Reduction and free rotation of an A4 300-dpi text-like page (2480 x 3508, 1 bit), against
// Leptonica's rank reduction and its rotations by sampling and by area map of the same bitmap,
// in the same run (area mapping on the page converted to 8 bits beforehand). Prints how many
// times as fast ours is.
#include "BenchSupport.h"

#include "lvimg/CABitmap.h"
#include "lvimg/abmp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <leptonica/allheaders.h>
#include <map>
#include <numbers>
#include <random>
#include <string>

namespace {

constexpr int kPageWidth = 2480;
constexpr int kPageHeight = 3508;
constexpr double kSkewDegrees = 1.7;  // a typical scanned-page skew

// Lines of 40-pixel type: words of letter cells, each letter a stem, a bar and now and then
// a second stem, with margins and paragraph gaps; roughly 8 % black like printed text.
const CABitmap& page()
{
    static CABitmap* p = [] {
        auto* b = new CABitmap;
        if (b->alloc(kPageWidth, kPageHeight, 1, 0) != 0) {
            std::fprintf(stderr, "no memory for the page\n");
            std::exit(1);
        }
        std::mt19937 rng(2480);
        for (int top = 240; top + 40 < kPageHeight - 240; top += 58) {
            if (rng() % 9 == 0) {
                continue;  // paragraph gap
            }
            int x = 200;
            const int lineEnd = kPageWidth - 200 - static_cast<int>(rng() % 400);
            while (x < lineEnd) {
                const int letters = 2 + static_cast<int>(rng() % 8);
                for (int i = 0; i < letters && x < lineEnd; ++i, x += 26) {
                    const int asc = rng() % 3 == 0 ? 0 : 12;
                    b->FillRect(ARECT2{x + 2, top + asc, x + 5, top + 39}, 1);
                    const int bar = top + 14 + static_cast<int>(rng() % 20);
                    b->FillRect(ARECT2{x + 2, bar, x + 19, bar + 3}, 1);
                    if (rng() % 2 == 0) {
                        b->FillRect(ARECT2{x + 16, top + 14, x + 19, top + 39}, 1);
                    }
                }
                x += 24;  // word space
            }
        }
        return b;
    }();
    return *p;
}

// The same bitmap as a Leptonica image (32-bit words, leftmost pixel in the top bit).
PIX* leptPage()
{
    static PIX* p = [] {
        const CABitmap& b = page();
        PIX* pix = pixCreate(b.m_width, b.m_height, 1);
        l_uint32* data = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        for (int y = 0; y < b.m_height; ++y) {
            const unsigned char* row = b.row(y);
            for (int w = 0; w < wpl; ++w) {
                l_uint32 word = 0;
                for (int k = 0; k < 4; ++k) {
                    const int i = 4 * w + k;
                    word = (word << 8) | (i < b.m_bpl ? row[i] : 0u);
                }
                data[y * wpl + w] = word;
            }
        }
        return pix;
    }();
    return p;
}

void BM_n_small(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    ABITMAP in;
    page().getABITMAP(in);
    for (auto _ : state) {
        ABITMAP out;
        ABMPHANDLE h = abmp_n_small(&out, &in, factor, 1);
        if (h == nullptr) {
            state.SkipWithError("abmp_n_small failed");
            return;
        }
        benchmark::DoNotOptimize(out.data);
        abmp_dispose(h);
    }
}
BENCHMARK(BM_n_small)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_LeptReduceRankBinary(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    PIX* src = leptPage();
    for (auto _ : state) {
        // level 1 keeps a pixel when any of its block is black, as mode 1 does
        PIX* out = factor == 2   ? pixReduceRankBinaryCascade(src, 1, 0, 0, 0)
                   : factor == 4 ? pixReduceRankBinaryCascade(src, 1, 1, 0, 0)
                                 : pixReduceRankBinaryCascade(src, 1, 1, 1, 0);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
}
BENCHMARK(BM_LeptReduceRankBinary)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_abmp_rotate_f(benchmark::State& state)
{
    ABITMAP in;
    page().getABITMAP(in);
    for (auto _ : state) {
        ABITMAP out;
        ABMPHANDLE h = abmp_rotate_f(&out, &in, kSkewDegrees, 0);
        if (h == nullptr) {
            state.SkipWithError("abmp_rotate_f failed");
            return;
        }
        benchmark::DoNotOptimize(out.data);
        abmp_dispose(h);
    }
}
BENCHMARK(BM_abmp_rotate_f)->Unit(benchmark::kMillisecond);

void BM_rotate(benchmark::State& state)
{
    for (auto _ : state) {
        CABitmap out;
        if (out.rotate(page(), kSkewDegrees, 0) != 0) {
            state.SkipWithError("rotate failed");
            return;
        }
        benchmark::DoNotOptimize(out.m_data);
    }
}
BENCHMARK(BM_rotate)->Unit(benchmark::kMillisecond);

void BM_LeptRotateBySampling(benchmark::State& state)
{
    PIX* src = leptPage();
    const float rad = static_cast<float>(kSkewDegrees * std::numbers::pi / 180.0);
    for (auto _ : state) {
        PIX* out = pixRotateBySampling(src, kPageWidth / 2, kPageHeight / 2, rad, L_BRING_IN_WHITE);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
}
BENCHMARK(BM_LeptRotateBySampling)->Unit(benchmark::kMillisecond);

// Area mapping works on gray images: the page is converted to 8 bits once, outside the timing.
void BM_LeptRotateAM(benchmark::State& state)
{
    static PIX* src = pixConvert1To8(nullptr, leptPage(), 255, 0);
    const float rad = static_cast<float>(kSkewDegrees * std::numbers::pi / 180.0);
    for (auto _ : state) {
        PIX* out = pixRotateAM(src, rad, L_BRING_IN_WHITE);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
}
BENCHMARK(BM_LeptRotateAM)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    page();
    leptPage();
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        std::printf("\nA4 300-dpi page, %.1f%% black; rotation by %.1f degrees\n",
                    100.0 * static_cast<double>(page().CountBit()) / (kPageWidth * kPageHeight),
                    kSkewDegrees);
        for (const char* arg : {"/2", "/4", "/8"}) {
            const std::string ours = std::string("BM_n_small") + arg;
            const std::string peer = std::string("BM_LeptReduceRankBinary") + arg;
            reporter.printSpeedUp((ours + " vs " + peer).c_str(), ours, peer);
        }
        for (const std::string ours : {"BM_abmp_rotate_f", "BM_rotate"}) {
            for (const std::string peer : {"BM_LeptRotateBySampling", "BM_LeptRotateAM"}) {
                reporter.printSpeedUp((ours + " vs " + peer).c_str(), ours, peer);
            }
        }
    });
}
