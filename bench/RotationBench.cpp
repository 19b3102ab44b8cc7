// Rotation library benchmark: one A4 300-dpi colour page (2480 x 3508).
//
// Ratios printed at the end (each against a baseline measured in the same run):
//   DeskewImageWithIPP 3 degrees / QDRotate 3 degrees      at most 1.5
//   DeskewImageWithIPP 3 degrees / one copying pass        under 4
//   RotateImageWithIPP 90 degrees / QDRotate_f 90 degrees  at most 1.5
#include "BenchSupport.h"

#include "lvcore/LVIMG.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/TraceLog.h"
#include "lvipp/IPPWrap.h"
#include "lvipp/RotateKernel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Both sides fit in 16 bits, and products with them are widened before they are used as byte
// offsets, as in the row address below.
constexpr std::int16_t kWidth = 2480;
constexpr std::int16_t kHeight = 3508;

// Makes a page of the fixed size at the given depth. The rectangle takes the height before the
// width. A nonzero status ends the process, so callers use the result without testing it, and they
// own it until DisposeLVIMG.
LVIMG* newPage(std::int32_t depth)
{
    const Rect r{0, 0, kHeight, kWidth};
    LVIMG* p = nullptr;
    if (CreateNewLVIMGPtr(&p, &r, depth) != 0) {
        std::abort();
    }
    return p;
}

// A document-like colour page: white paper, dark strokes, a coloured band.
const LVIMG& colourPage()
{
    // Drawn once, on the first call, and kept for the rest of the process, so the benchmarks all
    // read identical pixels.
    static LVIMG* page = [] {
        LVIMG* p = newPage(32);
        for (std::int32_t y = 0; y < kHeight; ++y) {
            std::uint8_t* row = p->data + static_cast<std::size_t>(y) * p->rowBytes;
            for (std::int32_t x = 0; x < kWidth; ++x) {
                // Strokes are 7 pixels wide and recur every 63 pixels. At y = 0, x = 0 to 6 and x
                // = 63 to 69 are ink, because 63 / 7 = 9. Each further 11 rows shift the pattern 7
                // pixels left, and rows 28 to 39 of every 40 stay free of ink, like gaps between
                // text lines.
                const bool ink = ((x / 7 + y / 11) % 9 == 0) && (y % 40 < 28);
                // Covers rows 301 to 699. Ink is tested first below, so strokes stay dark inside
                // the band.
                const bool band = y > 300 && y < 700;
                // Each pixel takes four bytes, with the first held at zero and the colour in the
                // other three.
                row[4 * x] = 0;
                row[4 * x + 1] = ink ? 20 : band ? 210 : 245;
                row[4 * x + 2] = ink ? 25 : band ? 120 : 244;
                row[4 * x + 3] = ink ? 30 : band ? 60 : 240;
            }
        }
        return p;
    }();
    return *page;
}

ImageDescription colourDesc()
{
    ImageDescription d;
    d.width = kWidth;
    d.height = kHeight;
    d.depth = 32;
    d.hRes = d.vRes = 300;
    return d;
}

// The baseline for a single pass over the page. Allocating and releasing the output are timed
// along with the copy, as they are in the rotation benchmarks.
void BM_CopyPassColour(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    for (auto _ : state) {
        LVIMG* out = newPage(32);
        // Copying page.size bytes is in bounds because both pages come from newPage(32) with the
        // same sides.
        std::memcpy(out->data, page.data, page.size);
        benchmark::DoNotOptimize(out->data);
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_CopyPassColour)->Unit(benchmark::kMillisecond);

void BM_DeskewImageWithIPP3Degrees(benchmark::State& state)
{
    ImageDescription desc = colourDesc();
    for (auto _ : state) {
        LVIMG* out = nullptr;
        // The cast only fits the parameter type. The page is shared with the other benchmarks, so
        // a write through this pointer would change their input too.
        if (lv::ipp::DeskewImageWithIPP(const_cast<LVIMG*>(&colourPage()), &desc, &out, 3.0, 2,
                                        true) != 0) {
            state.SkipWithError("deskew failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_DeskewImageWithIPP3Degrees)->Unit(benchmark::kMillisecond);

// The same turn with the samples drawn in 256-bit vectors only, as on processors without
// 512-bit ones.
void BM_DeskewImageWithIPP3Degrees256(benchmark::State& state)
{
    // The switch outlives this function, so it is turned off again after the run; otherwise later
    // deskews would also be held to 256 bits. Sharing the body keeps the two timings alike in all
    // else.
    lv::ipp::setNo512SamplingForTesting(true);
    BM_DeskewImageWithIPP3Degrees(state);
    lv::ipp::setNo512SamplingForTesting(false);
}
BENCHMARK(BM_DeskewImageWithIPP3Degrees256)->Unit(benchmark::kMillisecond);

void BM_QDRotate3Degrees(benchmark::State& state)
{
    const ImageDescription desc = colourDesc();
    for (auto _ : state) {
        LVIMG* out = nullptr;
        if (QDRotate(&colourPage(), &desc, &out, 3.0) != 0) {
            state.SkipWithError("QDRotate failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_QDRotate3Degrees)->Unit(benchmark::kMillisecond);

void BM_RotateImageWithIPP90Degrees(benchmark::State& state)
{
    ImageDescription desc = colourDesc();
    for (auto _ : state) {
        LVIMG* out = nullptr;
        if (lv::ipp::RotateImageWithIPP(const_cast<LVIMG*>(&colourPage()), &desc, &out, 90.0, 2) !=
            0) {
            state.SkipWithError("turn failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_RotateImageWithIPP90Degrees)->Unit(benchmark::kMillisecond);

void BM_QDRotate_f90Degrees(benchmark::State& state)
{
    for (auto _ : state) {
        // Rebuilt for each turn, since QDRotate_f gets a pointer it can write through. Each
        // iteration thus starts from 2480 x 3508, whatever the last one left behind.
        ImageDescription desc = colourDesc();
        LVIMG* out = nullptr;
        if (QDRotate_f(&colourPage(), &desc, &out, 90.0) != 0) {
            state.SkipWithError("QDRotate_f failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_QDRotate_f90Degrees)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    dwTrcOnOffFlg = 0;  // no trace ring is open here
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        std::printf("\nRatios measured in this run:\n");
        // Results are looked up by registered name, so renaming a benchmark function means
        // changing its strings here as well.
        reporter.printRatio("DeskewImageWithIPP 3 degrees / QDRotate 3 degrees",
                            "BM_DeskewImageWithIPP3Degrees", "BM_QDRotate3Degrees", 1.5);
        reporter.printRatio("DeskewImageWithIPP 3 degrees / one copying pass",
                            "BM_DeskewImageWithIPP3Degrees", "BM_CopyPassColour", 4.0);
        // On a processor without 512-bit vectors both sides sample the same way, so this ratio
        // should sit near 1 and measure little but noise.
        reporter.printRatio("DeskewImageWithIPP 3 degrees, processor's widest / 256-bit",
                            "BM_DeskewImageWithIPP3Degrees", "BM_DeskewImageWithIPP3Degrees256",
                            1.0);
        reporter.printRatio("RotateImageWithIPP 90 degrees / QDRotate_f 90 degrees",
                            "BM_RotateImageWithIPP90Degrees", "BM_QDRotate_f90Degrees", 1.5);
    });
}
