// Binarisation, Otsu and skew measurement on an A4 300-dpi gray page (2480 x 3508, text-like
// blocks and rules, 1.3 degrees of skew, light falling off toward one edge), against
// Leptonica's counterparts on the same page in the same run. Prints the time ratios.
#include "BenchSupport.h"

#include "lvimg/Gray2Mono.h"
#include "lvimg/Otsu.h"
#include "lvimg/Skew.h"
#include "lvimgtest/SyntheticPage.h"
#include "lvplat/Vectors.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <leptonica/allheaders.h>
#include <map>
#include <string>
#include <vector>

namespace {

const lv::imgtest::GrayPage& grayPage()
{
    // Built once with a fixed seed and kept until the process ends. The pointers that grayRecord
    // and the benchmarks take into its pixels rely on that lifetime.
    static const lv::imgtest::GrayPage page = [] {
        lv::imgtest::PageSpec s;  // A4 at 300 dpi
        s.skewDegrees = 1.3;
        s.ruleEvery = 9;
        s.lightFalloff = 60;
        s.seed = 11;
        return lv::imgtest::makeGrayPage(s);
    }();
    return page;
}

// Describes the shared gray page without copying it. The record only borrows the pixels, so
// nothing that receives it may free or change them.
_P2IIMG grayRecord()
{
    const auto& p = grayPage();
    _P2IIMG r;
    r.data = const_cast<std::uint8_t*>(p.pixels.data());
    r.depth = 8;
    r.width = p.width;
    r.height = p.height;
    r.rowBytes = p.bpl;
    r.size = static_cast<std::uint32_t>(p.pixels.size());
    r.xRes = r.yRes = p.dpi;
    // The end coordinates are inclusive: a width of 2480 gives 2479.
    r.endX = p.width - 1;
    r.endY = p.height - 1;
    return r;
}

// The 1-bit page our skew measurement and Leptonica's both see: the global Otsu result.
const std::vector<unsigned char>& monoBits(int& bpl)
{
    // Filled in by the initialiser of bits below, which runs on the first call only. It has to be
    // static as well, so that later calls can still report the stride.
    static int rowBytes = 0;
    static const std::vector<unsigned char> bits = [] {
        const auto& p = grayPage();
        // Rounds each row up to whole 32-bit words. For 2480 pixels, 2511 / 32 = 78 words, or 312
        // bytes, of which the last 2 are padding.
        rowBytes = ((p.width + 31) / 32) * 4;
        std::vector<unsigned char> b(static_cast<std::size_t>(rowBytes) * p.height);
        filterOtsu(p.pixels.data(), p.width, p.height, p.bpl, 8, 0, b.data(), rowBytes);
        return b;
    }();
    // Must come after bits is initialised, because on the first call the stride is still 0 until
    // then.
    bpl = rowBytes;
    return bits;
}

// Copies the gray page into Leptonica's own format once. Callers share the result and must not
// destroy it.
PIX* leptonicaGray()
{
    static PIX* pix = [] {
        const auto& p = grayPage();
        PIX* x = pixCreate(p.width, p.height, 8);
        for (int y = 0; y < p.height; ++y) {
            // Leptonica counts its stride in 32-bit words, not bytes. It also orders the pixels
            // within each word from the high end, so on a little-endian machine a plain row copy
            // would scramble them; the macro below places each byte correctly.
            l_uint32* line = pixGetData(x) + static_cast<std::size_t>(y) * pixGetWpl(x);
            for (int i = 0; i < p.width; ++i)
                SET_DATA_BYTE(line, i, p.pixels[static_cast<std::size_t>(y) * p.bpl + i]);
        }
        return x;
    }();
    return pix;
}

// Converts the bits from monoBits pixel by pixel, so both skew measurements see the same black and
// white page.
PIX* leptonicaMono()
{
    static PIX* pix = [] {
        const auto& p = grayPage();
        int bpl = 0;
        const auto& bits = monoBits(bpl);
        PIX* x = pixCreate(p.width, p.height, 1);
        for (int y = 0; y < p.height; ++y) {
            l_uint32* line = pixGetData(x) + static_cast<std::size_t>(y) * pixGetWpl(x);
            for (int i = 0; i < p.width; ++i) {
                // The leftmost pixel is the high bit of its byte. Pixel 10 is in byte 1 under mask
                // 0x80 >> 2 = 0x20. Only set bits need writing, since pixCreate returns a cleared
                // image.
                if (bits[static_cast<std::size_t>(y) * bpl + (i >> 3)] & (0x80u >> (i & 7)))
                    SET_DATA_BIT(line, i);
            }
        }
        return x;
    }();
    return pix;
}

void BM_gray2mono(benchmark::State& state)
{
    const _P2IIMG in = grayRecord();
    // The benchmark argument, -1, 0 or 1, goes into the first field and selects the mode that main
    // names in its report.
    const IN_PARA_GR2MO para{static_cast<std::int32_t>(state.range(0)), 0, 0, 0};
    for (auto _ : state) {
        _P2IIMG out;
        if (P2i_gray2mono(&in, &para, &out) != 0) {
            state.SkipWithError("P2i_gray2mono failed");
            break;
        }
        benchmark::DoNotOptimize(out.data);
        // The call hands back a new result each time, so it is released inside the loop and both
        // steps are timed.
        P2i_gray2mono_free(nullptr, nullptr, &out);
    }
}
// Each argument becomes part of the benchmark's name, such as BM_gray2mono/-1, and main looks the
// timings up under those names.
BENCHMARK(BM_gray2mono)->Arg(-1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// the same with the page routines kept to their 128-bit forms
void BM_gray2monoNarrow(benchmark::State& state)
{
    // Stays in force until it is cleared, so it is reset after the run to keep later benchmarks at
    // full width.
    lv::plat::setNarrowVectorsForTesting(true);
    BM_gray2mono(state);
    lv::plat::setNarrowVectorsForTesting(false);
}
// Takes the same arguments as the benchmark above, so that each mode has a narrow partner to be
// divided by.
BENCHMARK(BM_gray2monoNarrow)->Arg(-1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_filterOtsu(benchmark::State& state)
{
    const auto& p = grayPage();
    const int bpl = ((p.width + 31) / 32) * 4;
    // Allocated once and overwritten by each iteration, so the timing covers the thresholding
    // alone, without any memory management.
    std::vector<unsigned char> out(static_cast<std::size_t>(bpl) * p.height);
    for (auto _ : state) {
        filterOtsu(p.pixels.data(), p.width, p.height, p.bpl, 8, 0, out.data(), bpl);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_filterOtsu)->Unit(benchmark::kMillisecond);

void BM_abmp_skew(benchmark::State& state)
{
    const auto& p = grayPage();
    int bpl = 0;
    // Fetched ahead of the loop, so the Otsu pass that produces the bits is not timed. The record
    // below borrows them.
    const auto& bits = monoBits(bpl);
    ABITMAP rec;
    rec.data = const_cast<unsigned char*>(bits.data());
    rec.size = static_cast<std::uint32_t>(bits.size());
    rec.depth = 1;
    rec.width = p.width;
    rec.height = p.height;
    rec.bpl = bpl;
    double angle = 0.0;
    for (auto _ : state) {
        if (abmp_skew(&rec, p.dpi, &angle, 0, nullptr, 10) != 0) {
            state.SkipWithError("abmp_skew failed");
            break;
        }
    }
    // Reports the angle from the last iteration beside the time. It can be held against the 1.3
    // degrees drawn into the page and against Leptonica's counter of the same name.
    state.counters["angle"] = angle;
}
BENCHMARK(BM_abmp_skew)->Unit(benchmark::kMillisecond);

void BM_abmp_skewNarrow(benchmark::State& state)
{
    lv::plat::setNarrowVectorsForTesting(true);
    BM_abmp_skew(state);
    lv::plat::setNarrowVectorsForTesting(false);
}
BENCHMARK(BM_abmp_skewNarrow)->Unit(benchmark::kMillisecond);

void BM_leptonica_otsu(benchmark::State& state)
{
    // Converting the page happens here, outside the timed loop.
    PIX* pix = leptonicaGray();
    for (auto _ : state) {
        PIX* out = nullptr;
        // one tile as large as the page: a global Otsu threshold and its binarisation
        if (pixOtsuAdaptiveThreshold(pix, 4000, 4000, 0, 0, 0.0f, nullptr, &out) != 0) {
            state.SkipWithError("pixOtsuAdaptiveThreshold failed");
            break;
        }
        pixDestroy(&out);
    }
}
BENCHMARK(BM_leptonica_otsu)->Unit(benchmark::kMillisecond);

void BM_leptonica_sauvola(benchmark::State& state)
{
    PIX* pix = leptonicaGray();
    for (auto _ : state) {
        PIX* out = nullptr;
        // A half-width of 7 gives a 15 x 15 window around each pixel. The null arguments decline
        // the mean, deviation and threshold images, so only the binary page is returned and has to
        // be destroyed.
        if (pixSauvolaBinarize(pix, 7, 0.34f, 1, nullptr, nullptr, nullptr, &out) != 0) {
            state.SkipWithError("pixSauvolaBinarize failed");
            break;
        }
        pixDestroy(&out);
    }
}
BENCHMARK(BM_leptonica_sauvola)->Unit(benchmark::kMillisecond);

void BM_leptonica_skew(benchmark::State& state)
{
    // pixFindSkew needs a 1-bit image, hence the thresholded page rather than the gray one.
    PIX* pix = leptonicaMono();
    l_float32 angle = 0.0f;
    l_float32 conf = 0.0f;
    for (auto _ : state) {
        if (pixFindSkew(pix, &angle, &conf) != 0) {
            state.SkipWithError("pixFindSkew failed");
            break;
        }
    }
    state.counters["angle"] = angle;
}
BENCHMARK(BM_leptonica_skew)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        const struct
        {
            const char* ours;
            const char* theirs;
            const char* text;
        } pairs[] = {
            {"BM_filterOtsu", "BM_leptonica_otsu", "filterOtsu vs Leptonica Otsu threshold"},
            {"BM_gray2mono/-1", "BM_leptonica_otsu", "P2i_gray2mono global vs Leptonica Otsu"},
            {"BM_gray2mono/0", "BM_leptonica_sauvola", "P2i_gray2mono mode 0 vs Leptonica Sauvola"},
            {"BM_gray2mono/1", "BM_leptonica_sauvola", "P2i_gray2mono mode 1 vs Leptonica Sauvola"},
            {"BM_abmp_skew", "BM_leptonica_skew", "abmp_skew vs Leptonica pixFindSkew"},
        };
        for (const auto& p : pairs) reporter.printSpeedUp(p.text, p.ours, p.theirs);
        // These are the benchmarks that also have a narrow run. filterOtsu has none, so it is left
        // out.
        for (const char* name :
             {"BM_gray2mono/-1", "BM_gray2mono/0", "BM_gray2mono/1", "BM_abmp_skew"}) {
            std::string narrow(name);
            // The suffix belongs to the function name, so it goes before any argument:
            // BM_gray2mono/-1 becomes BM_gray2monoNarrow/-1. Without a slash it is appended,
            // giving BM_abmp_skewNarrow.
            narrow.insert(narrow.find('/') == std::string::npos ? narrow.size() : narrow.find('/'),
                          "Narrow");
            const double value = reporter.ratio(name, narrow);
            // Only a positive ratio is printed. A value of 0.50 means the full-width run took half
            // the time of the 128-bit one.
            if (value > 0) {
                std::printf("%-20s %6.2f of its 128-bit form\n", name, value);
            }
        }
    });
}
