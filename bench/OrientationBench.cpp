// The orientation decision for an A4 page at 300 dpi (2480 x 3508, 8-bit gray) rendered with
// real fonts: an English page by the page engine's line test, upright and upside down, and
// a Russian page by the line-edge check. The floor is the adaptive binarisation of the whole
// page, which the tile pass does once per tile before any judgement; the ratio of each
// decision to it is printed as a counter.
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/P2icMuki.h"
#include "lvimg/Gray2Mono.h"
#include "lvorienttest/PageViews.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/Vectors.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using lv::orienttest::GrayPage;

// Lines are taken in rotation, so the page can be longer than the text: with n = 8 and count = 40
// every English line appears five times. n must be above zero whenever count is, because it is the
// divisor.
std::vector<std::u32string> paragraph(const char* const* text, int n, int count)
{
    std::vector<std::u32string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(lv::orienttest::utf32(text[i % n]));
    }
    return out;
}

const char* const kEnglish[] = {
    "The quick brown fox jumps over the lazy dog while the patient",
    "keeper of the old lighthouse gathers driftwood along the shore.",
    "Every morning he climbs the spiral stairs to polish the great lamp,",
    "checking the brass fittings and the heavy glass for any sign of frost.",
    "His daughter sends letters from the city, describing bright streets,",
    "busy markets and the quiet gardens where she likes to read in spring.",
    "He keeps each letter in a wooden box beside the logbook, which records",
    "the weather, the passing ships and the height of every tide by hand.",
};

const char* const kRussian[] = {
    "Старый смотритель маяка каждое утро поднимается по",
    "винтовой лестнице, чтобы протереть большую лампу и",
    "проверить медные крепления.",
    "Его дочь пишет письма из города, где она учится, и",
    "рассказывает о шумных улицах, ярких витринах и тихих",
    "садах, в которых так приятно читать весной.",
};

// The first call renders all three pages and later calls return references to the same ones, so
// rendering is paid once per process. Index 0 is English upright, 1 the same page turned by 180
// degrees, 2 Russian; which is not range-checked.
GrayPage& page(int which)
{
    static GrayPage pages[3];
    static bool made = false;
    if (!made) {
        lv::orienttest::TextPageSpec spec;
        spec.font = lv::orienttest::serifFont();
        spec.lines = paragraph(kEnglish, 8, 40);
        pages[0] = lv::orienttest::renderTextPage(spec);
        pages[1] = lv::orienttest::turnPage(pages[0], 180);
        // Only the lines change here, so the Russian page keeps the font set for the English one.
        spec.lines = paragraph(kRussian, 6, 40);
        pages[2] = lv::orienttest::renderTextPage(spec);
        made = true;
    }
    return pages[which];
}

// Carries the seconds per page from the floor benchmark to decide(). It stays 0 when a filter
// leaves the floor out, and x_floor is then not reported.
double g_floorSeconds = 0;

void BM_FloorWholePageBinarisation(benchmark::State& state)
{
    // The first call of page() renders here, ahead of the timed loop.
    _P2IIMG in = lv::orienttest::grayView(page(0));
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Parameters and output are made anew in each round, and the output is released before the
        // clock is read, so the floor includes allocating and freeing the result.
        const IN_PARA_GR2MO para;
        _P2IIMG out;
        benchmark::DoNotOptimize(P2i_gray2mono(&in, &para, &out));
        (void)P2i_gray2mono_free(nullptr, nullptr, &out);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    g_floorSeconds = total / static_cast<double>(state.iterations());
}

// The body shared by the orientation benchmarks. Its own clock covers init, recognition and end,
// but not the making of the page view; s_per_page and x_floor come from that clock, while the
// library's printed time spans the whole loop body.
void decide(benchmark::State& state, int which, int lang, std::uint16_t request,
            std::uint32_t flags)
{
    int dir = 0;
    double total = 0;
    for (auto _ : state) {
        _P2IIMG in = lv::orienttest::grayView(page(which));
        const auto t0 = std::chrono::steady_clock::now();
        (void)dudoru_init(flags);
        // The language goes in twice, through this global and through the pointer in the call
        // below, and both have to agree.
        g_nInitSupportLangMode = lang;
        benchmark::DoNotOptimize(P2ICMUKI_recog(&in, &dir, &lang, 1, &request));
        (void)P2ICMUKI_end();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double perPage = total / static_cast<double>(state.iterations());
    // Holds the code of the last round only, since dir is overwritten each time.
    state.counters["code"] = dir;
    state.counters["s_per_page"] = perPage;
    if (g_floorSeconds > 0) {
        state.counters["x_floor"] = perPage / g_floorSeconds;
    }
}

void BM_EnglishUpright(benchmark::State& state) { decide(state, 0, 10, MUKI_REQ_PAGE, 0); }
// the same with the page routines kept to their 128-bit forms
void BM_EnglishUprightNarrow(benchmark::State& state)
{
    // The switch outlives this function, so it is put back after the run; otherwise the
    // upside-down and Russian pages, registered later, would be timed in the narrow forms too.
    lv::plat::setNarrowVectorsForTesting(true);
    decide(state, 0, 10, MUKI_REQ_PAGE, 0);
    lv::plat::setNarrowVectorsForTesting(false);
}
void BM_EnglishUpsideDown(benchmark::State& state) { decide(state, 1, 10, MUKI_REQ_PAGE, 0); }
void BM_RussianLineEdges(benchmark::State& state) { decide(state, 2, 16, 7, kDudoruJapanese); }

// Has to stay first: benchmarks run in the order of registration, and the others divide by the
// floor it leaves behind.
BENCHMARK(BM_FloorWholePageBinarisation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnglishUpright)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnglishUprightNarrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnglishUpsideDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RussianLineEdges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
