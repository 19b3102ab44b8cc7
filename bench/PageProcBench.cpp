// Page judgements and page processing on one A4 300-dpi colour page (2480 x 3508) as the
// scanner delivers it: text, a gray photograph, show-through and sensor noise on the
// scanner's background. Prints each routine's time as a multiple of one plain pass over the
// page's pixels (memcpy of the colour page), measured in the same run, and the per-face
// total of the judgements plus gamma against its 60-ms budget, and the vector forms of the
// routines that have them against their 128-bit forms.
//
// The black-and-white chain routine by routine (BM_Bw...), on the typed page of the main
// job's stack (the simulated scanner's text pattern, A4 at 300 dpi, through the scanner's
// JPEG): the gray copy, the skew measurement, the gray adjustment, the mask on the gray page,
// the doubling to 600 dpi, the error diffusion, the 1-bit rows' coding for the PDF and the
// preview, each on the page the step before it made, with each routine's share of their sum.
// The deskew's turn and the orientation decision are measured by lv_bench_rotation and
// lv_bench_orientation.
#include "BenchSupport.h"

#include "lvcore/LVIMG.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/PdfPage.h"
#include "lvimg/BlankJudge.h"
#include "lvimg/ColorJudge.h"
#include "lvimgtest/ScannedPage.h"
#include "lvpageproc/ErrorDiffusion.h"
#include "lvpageproc/Gamma.h"
#include "lvpageproc/GrayAdjust.h"
#include "lvpageproc/Unsharp.h"
#include "lvplat/LevelCounts.h"
#include "lvplat/Vectors.h"
#include "lvsim/Image.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kDpi = 300;

struct Pages
{
    LVIMG* colour = nullptr;
    LVIMG* gray = nullptr;
    LVIMG* blank = nullptr;  // gray copy of a blank back with show-through
    ImageDescription colourDesc;
    ImageDescription grayDesc;
};

LVIMG* pageFrom(const std::vector<std::uint8_t>& pixels, int rowBytes, int depth)
{
    LVIMG* page = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    const std::int32_t err = CreateNewLVIMGPtr(&page, &bounds, depth);
    if (err != 0 || page->rowBytes != rowBytes) {
        std::fprintf(stderr, "no page: %d\n", err);
        std::exit(1);
    }
    std::memcpy(page->data, pixels.data(), page->size);
    return page;
}

const Pages& pages()
{
    static Pages* p = [] {
        auto* ps = new Pages;
        using lv::imgtest::Rgb;
        lv::imgtest::ScannedPage front(kWidth, kHeight, kDpi);
        front.scannerBackground(8, 8, kWidth - 16, kHeight - 16, Rgb{40, 40, 45}, 10);
        front.showThrough(200, 300, 2080, 2900, 25, 1);
        front.text(200, 300, 2080, 1200, Rgb{25, 25, 30}, 2);
        front.photo(400, 1700, 1600, 1000, false, 3);
        front.text(200, 2900, 2080, 300, Rgb{25, 25, 30}, 4);
        front.noise(3, 5);
        lv::imgtest::ScannedPage back(kWidth, kHeight, kDpi);
        back.scannerBackground(8, 8, kWidth - 16, kHeight - 16, Rgb{40, 40, 45}, 10);
        back.showThrough(200, 300, 2080, 2900, 25, 6);
        back.noise(3, 7);
        int bpl = 0;
        const std::vector<std::uint8_t> colour = front.colour(&bpl);
        ps->colour = pageFrom(colour, bpl, 32);
        const std::vector<std::uint8_t> gray = front.gray(&bpl);
        ps->gray = pageFrom(gray, bpl, 8);
        const std::vector<std::uint8_t> blank = back.gray(&bpl);
        ps->blank = pageFrom(blank, bpl, 8);
        for (ImageDescription* d : {&ps->colourDesc, &ps->grayDesc}) {
            d->width = kWidth;
            d->height = kHeight;
            d->hRes = kDpi;
            d->vRes = kDpi;
        }
        ps->colourDesc.depth = 32;
        ps->grayDesc.depth = 8;
        return ps;
    }();
    return *p;
}

_P2IIMG viewOf(const LVIMG* page, const ImageDescription& desc)
{
    _P2IIMG v;
    if (LVIMG2P2IIMG(page, &desc, &v) != 0) {
        std::exit(1);
    }
    return v;
}

void BM_PlainPass(benchmark::State& state)
{
    const LVIMG* page = pages().colour;
    std::vector<std::uint8_t> copy(page->size);
    for (auto _ : state) {
        std::memcpy(copy.data(), page->data, page->size);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

// The 8-bit gray copy of the colour page the chain makes for its judgements and the
// orientation decision, with the processor's widest vectors and with 128-bit ones.
void grayCopy(benchmark::State& state, bool narrow)
{
    lv::plat::setNarrowVectorsForTesting(narrow);
    for (auto _ : state) {
        LVIMG* gray = nullptr;
        benchmark::DoNotOptimize(GetGrayScaleCopy(pages().colour, &gray, nullptr));
        DisposeLVIMG(gray);
    }
    lv::plat::setNarrowVectorsForTesting(false);
}

void BM_GrayCopy(benchmark::State& state) { grayCopy(state, false); }
BENCHMARK(BM_GrayCopy)->Unit(benchmark::kMillisecond);

void BM_GrayCopyNarrow(benchmark::State& state) { grayCopy(state, true); }
BENCHMARK(BM_GrayCopyNarrow)->Unit(benchmark::kMillisecond);

// The gray page's level counts, and the colour page's preview made from its rows as a pass
// over the page hands them on, with the processor's widest vectors and with 128-bit ones.
void levelCounts(benchmark::State& state, bool narrow)
{
    const LVIMG* gray = pages().gray;
    lv::plat::setNarrowVectorsForTesting(narrow);
    for (auto _ : state) {
        std::uint64_t counts[256] = {};
        lv::plat::addLevelCounts(gray->data, gray->width, gray->height, gray->rowBytes, counts);
        benchmark::DoNotOptimize(counts);
    }
    lv::plat::setNarrowVectorsForTesting(false);
}

void BM_LevelCounts(benchmark::State& state) { levelCounts(state, false); }
BENCHMARK(BM_LevelCounts)->Unit(benchmark::kMillisecond);

void BM_LevelCountsNarrow(benchmark::State& state) { levelCounts(state, true); }
BENCHMARK(BM_LevelCountsNarrow)->Unit(benchmark::kMillisecond);

void previewFromRows(benchmark::State& state, bool narrow)
{
    const LVIMG* colour = pages().colour;
    lv::plat::setNarrowVectorsForTesting(narrow);
    for (auto _ : state) {
        lv::core::PreviewFromRows rows(colour, &pages().colourDesc);
        rows.add(colour->data, 0, colour->height);
        std::uint32_t basis = 0;
        LVIMG* preview = rows.take(colour, &pages().colourDesc, &basis);
        benchmark::DoNotOptimize(preview);
        DisposeLVIMG(preview);
    }
    lv::plat::setNarrowVectorsForTesting(false);
}

void BM_PreviewFromRows(benchmark::State& state) { previewFromRows(state, false); }
BENCHMARK(BM_PreviewFromRows)->Unit(benchmark::kMillisecond);

void BM_PreviewFromRowsNarrow(benchmark::State& state) { previewFromRows(state, true); }
BENCHMARK(BM_PreviewFromRowsNarrow)->Unit(benchmark::kMillisecond);

void BM_ColourJudgement(benchmark::State& state)
{
    const _P2IIMG colour = viewOf(pages().colour, pages().colourDesc);
    const _P2IIMG gray = viewOf(pages().gray, pages().grayDesc);
    int result = 0;
    for (auto _ : state) {
        std::int32_t level = 0;
        result = P2iGetBestDepthEx(&colour, &level, &gray, _P2IDOptG{});
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel("depth " + std::to_string(result));
}
BENCHMARK(BM_ColourJudgement)->Unit(benchmark::kMillisecond);

void BM_BlankJudgement(benchmark::State& state)
{
    const _P2IIMG blank = viewOf(pages().blank, pages().grayDesc);
    int result = 0;
    for (auto _ : state) {
        std::uint32_t level = 1;
        std::uint8_t option[20] = {};
        int count = 0;
        result = P2iJugWhitePaper3(&blank, &level, 0, 0, option, &count);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(result == 1 ? "blank" : "not blank");
}
BENCHMARK(BM_BlankJudgement)->Unit(benchmark::kMillisecond);

void BM_Gamma(benchmark::State& state)
{
    std::uint8_t table[768];
    for (int i = 0; i < 768; ++i) {
        table[i] = GammaDocRemap(static_cast<std::uint8_t>(i % 256));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(GammaConvert(pages().colour, table));
    }
}
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond);

void BM_UnsharpMask(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            LvSvcDoUSM2(pages().colour, &pages().colourDesc, 0, UsmSettingsBlock{}, nullptr));
    }
}
BENCHMARK(BM_UnsharpMask)->Unit(benchmark::kMillisecond);

// The gray page's adjustment as the chain makes it before the orientation decision: the
// histogram, then the level stretch, on a fresh copy of the page each time (the copy is
// timed too, and is one plain pass of the gray page, a quarter of the colour one). Its
// narrow form keeps the level counts and the level table to 16 bytes at a time, as on
// processors with neither 512-bit byte permutes nor 256-bit vectors.
void grayAdjust(benchmark::State& state, bool narrow)
{
    const LVIMG* gray = pages().gray;
    LVIMG* work = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    if (CreateNewLVIMGPtr(&work, &bounds, 8) != 0) {
        std::exit(1);
    }
    ImageDescription desc = pages().grayDesc;
    lv::pageproc::setNarrowGrayRowsForTesting(narrow);
    lv::plat::setNarrowVectorsForTesting(narrow);
    for (auto _ : state) {
        std::memcpy(work->data, gray->data, gray->size);
        benchmark::DoNotOptimize(AdjustGrayImage(&work, &desc, 25, 230, 0, 0));
        benchmark::ClobberMemory();
    }
    lv::pageproc::setNarrowGrayRowsForTesting(false);
    lv::plat::setNarrowVectorsForTesting(false);
    DisposeLVIMG(work);
}

void BM_GrayAdjust(benchmark::State& state) { grayAdjust(state, false); }
BENCHMARK(BM_GrayAdjust)->Unit(benchmark::kMillisecond);

void BM_GrayAdjustNarrow(benchmark::State& state) { grayAdjust(state, true); }
BENCHMARK(BM_GrayAdjustNarrow)->Unit(benchmark::kMillisecond);

void BM_ErrorDiffusion(benchmark::State& state)
{
    for (auto _ : state) {
        ImageDescription desc = pages().grayDesc;
        LVIMG* out = nullptr;
        benchmark::DoNotOptimize(ErrorDifusion(pages().gray, &desc, &out, 0, nullptr));
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_ErrorDiffusion)->Unit(benchmark::kMillisecond);

// ---- the black-and-white chain ----

// The typed page at each step of the black-and-white chain, each made by the step before.
struct TextPages
{
    LVIMG* colour = nullptr;     // as decoded from the scanner's JPEG
    LVIMG* gray = nullptr;       // its gray copy
    LVIMG* stretched = nullptr;  // levels stretched
    LVIMG* sharpened = nullptr;  // then sharpened
    LVIMG* doubled = nullptr;    // 600 dpi
    LVIMG* mono = nullptr;       // diffused
    ImageDescription colourDesc;
    ImageDescription grayDesc;
    ImageDescription doubledDesc;
    ImageDescription monoDesc;
};

constexpr int kSimJpegQuality = 90;  // the simulated scanner's default
constexpr std::int32_t kBwUnsharpStrength = 150;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "the black-and-white pages: %s failed\n", what);
        std::exit(1);
    }
}

void sharpenGray(LVIMG* page, ImageDescription* desc)
{
    const UnsharpParams strength{0, kBwUnsharpStrength};
    check(LvSvcDoUSM2(page, desc, 0, UsmSettingsBlock{}, &strength) == 0, "the mask");
}

const TextPages& textPages()
{
    static TextPages* p = [] {
        auto* t = new TextPages;
        lv::sim::Image sheet;
        std::string error;
        check(lv::sim::makePattern("text", kWidth, kHeight, &sheet, &error), "the text pattern");
        lv::sim::Image scanned;
        check(
            lv::sim::decodeJpeg(lv::sim::encodeJpeg(sheet, kDpi, kDpi, kSimJpegQuality), &scanned),
            "the JPEG round trip");
        const Rect bounds{0, 0, kHeight, kWidth};
        check(CreateNewLVIMGPtr(&t->colour, &bounds, 32) == 0, "CreateNewLVIMGPtr");
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* in = scanned.rgb.data() + std::size_t{3} * kWidth * y;
            std::uint8_t* out = t->colour->data + static_cast<std::size_t>(y) * t->colour->rowBytes;
            for (int x = 0; x < kWidth; ++x) {
                out[4 * x] = 0;
                std::memcpy(out + 4 * x + 1, in + 3 * x, 3);
            }
        }
        t->colourDesc.width = kWidth;
        t->colourDesc.height = kHeight;
        t->colourDesc.hRes = kDpi;
        t->colourDesc.vRes = kDpi;
        t->colourDesc.depth = 32;
        t->grayDesc = t->colourDesc;
        check(GetGrayScaleCopy(t->colour, &t->gray, &t->grayDesc) == 0, "the gray copy");
        for (LVIMG** page : {&t->stretched, &t->sharpened}) {
            check(CreateNewLVIMGPtr(page, &bounds, 8) == 0, "CreateNewLVIMGPtr");
        }
        std::memcpy(t->stretched->data, t->gray->data, t->gray->size);
        check(AdjustGrayImage(&t->stretched, &t->grayDesc, 25, 230, 0, 0) == 0, "the adjustment");
        std::memcpy(t->sharpened->data, t->stretched->data, t->stretched->size);
        sharpenGray(t->sharpened, &t->grayDesc);
        t->doubledDesc = t->grayDesc;
        std::int32_t library = 0;
        check(QDGray2TimeScale(t->sharpened, &t->doubledDesc, &t->doubled, &library) == 0,
              "the doubling");
        t->monoDesc = t->doubledDesc;
        check(ErrorDifusion(t->doubled, &t->monoDesc, &t->mono, 0, nullptr) == 0, "the diffusion");
        return t;
    }();
    return *p;
}

void BM_BwGrayCopy(benchmark::State& state)
{
    for (auto _ : state) {
        LVIMG* gray = nullptr;
        ImageDescription desc = textPages().colourDesc;
        benchmark::DoNotOptimize(GetGrayScaleCopy(textPages().colour, &gray, &desc));
        DisposeLVIMG(gray);
    }
}
BENCHMARK(BM_BwGrayCopy)->Unit(benchmark::kMillisecond);

void BM_BwSkewMeasure(benchmark::State& state)
{
    for (auto _ : state) {
        double angle = 0;
        bool need = false;
        benchmark::DoNotOptimize(
            QDNeedKatamuki(textPages().gray, &textPages().grayDesc, &angle, &need));
    }
}
BENCHMARK(BM_BwSkewMeasure)->Unit(benchmark::kMillisecond);

// The adjustment and the mask work in place: each round starts from a copy of the page the
// step before made (the copy, a quarter of a colour plain pass, is timed too).
void grayStep(benchmark::State& state, const LVIMG* from, void (*step)(LVIMG**, ImageDescription*))
{
    LVIMG* work = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    check(CreateNewLVIMGPtr(&work, &bounds, 8) == 0, "CreateNewLVIMGPtr");
    for (auto _ : state) {
        std::memcpy(work->data, from->data, from->size);
        ImageDescription desc = textPages().grayDesc;
        step(&work, &desc);
        benchmark::ClobberMemory();
    }
    DisposeLVIMG(work);
}

void BM_BwGrayAdjust(benchmark::State& state)
{
    grayStep(state, textPages().gray, [](LVIMG** page, ImageDescription* desc) {
        benchmark::DoNotOptimize(AdjustGrayImage(page, desc, 25, 230, 0, 0));
    });
}
BENCHMARK(BM_BwGrayAdjust)->Unit(benchmark::kMillisecond);

void BM_BwUnsharpMask(benchmark::State& state)
{
    grayStep(state, textPages().stretched,
             [](LVIMG** page, ImageDescription* desc) { sharpenGray(*page, desc); });
}
BENCHMARK(BM_BwUnsharpMask)->Unit(benchmark::kMillisecond);

void BM_BwDoubling(benchmark::State& state)
{
    for (auto _ : state) {
        ImageDescription desc = textPages().grayDesc;
        LVIMG* out = nullptr;
        std::int32_t library = 0;
        benchmark::DoNotOptimize(QDGray2TimeScale(textPages().sharpened, &desc, &out, &library));
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_BwDoubling)->Unit(benchmark::kMillisecond);

void BM_BwErrorDiffusion(benchmark::State& state)
{
    for (auto _ : state) {
        ImageDescription desc = textPages().doubledDesc;
        LVIMG* out = nullptr;
        benchmark::DoNotOptimize(ErrorDifusion(textPages().doubled, &desc, &out, 0, nullptr));
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_BwErrorDiffusion)->Unit(benchmark::kMillisecond);

void BM_BwPdfCoding(benchmark::State& state)
{
    LVIMG* mono = textPages().mono;
    ImageDescription desc = textPages().monoDesc;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const LV_PAGE_COMPRESS page{2, &mono, &desc, 0, 1, nullptr};
        PreparedPageEncoding encoded;
        PreparePageEncoding(page, 0, true, &encoded);
        bytes = encoded.bytes.size();
        benchmark::DoNotOptimize(encoded.bytes.data());
    }
    state.SetLabel(std::to_string(bytes / 1024) + " KB");
}
BENCHMARK(BM_BwPdfCoding)->Unit(benchmark::kMillisecond);

void BM_BwPreview(benchmark::State& state)
{
    for (auto _ : state) {
        LVIMG* preview = nullptr;
        std::uint32_t basis = 0;
        benchmark::DoNotOptimize(
            QDPreviewZoomImg(textPages().mono, &textPages().monoDesc, &preview, &basis));
        DisposeLVIMG(preview);
    }
}
BENCHMARK(BM_BwPreview)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    pages();
    textPages();
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        const double pass = reporter.seconds("BM_PlainPass");
        if (pass > 0) {
            std::printf("\nA4 300-dpi colour page (%d x %d); one plain pass (memcpy) = %.2f ms\n",
                        kWidth, kHeight, pass * 1e3);
            for (const char* name :
                 {"BM_GrayCopy", "BM_GrayCopyNarrow", "BM_LevelCounts", "BM_LevelCountsNarrow",
                  "BM_PreviewFromRows", "BM_PreviewFromRowsNarrow", "BM_ColourJudgement",
                  "BM_BlankJudgement", "BM_Gamma", "BM_UnsharpMask", "BM_GrayAdjust",
                  "BM_GrayAdjustNarrow", "BM_ErrorDiffusion"}) {
                const double t = reporter.seconds(name);
                if (t > 0) {
                    std::printf("%-26s %8.2f ms = %6.1f plain passes\n", name, t * 1e3, t / pass);
                }
            }
        }
        for (const char* name :
             {"BM_GrayCopy", "BM_LevelCounts", "BM_PreviewFromRows", "BM_GrayAdjust"}) {
            const double value = reporter.ratio(name, std::string(name) + "Narrow");
            if (value > 0) {
                std::printf("%-26s %6.2f of its 128-bit form\n", name, value);
            }
        }
        double face = 0.0;
        for (const char* name : {"BM_ColourJudgement", "BM_BlankJudgement", "BM_Gamma"}) {
            face += reporter.seconds(name);
        }
        std::printf("judgements + gamma per face: %.2f ms (budget 60 ms)\n", face * 1e3);
        const char* const bw[] = {"BM_BwGrayCopy",    "BM_BwSkewMeasure", "BM_BwGrayAdjust",
                                  "BM_BwUnsharpMask", "BM_BwDoubling",    "BM_BwErrorDiffusion",
                                  "BM_BwPdfCoding",   "BM_BwPreview"};
        double chain = 0.0;
        for (const char* name : bw) {
            chain += reporter.seconds(name);
        }
        if (chain > 0) {
            std::printf("\nBlack-and-white chain on the typed A4 300-dpi page: %.2f ms\n",
                        chain * 1e3);
            for (const char* name : bw) {
                const double t = reporter.seconds(name);
                if (t > 0) {
                    std::printf("%-26s %8.2f ms = %5.1f %%\n", name, t * 1e3, 100 * t / chain);
                }
            }
        }
    });
}
