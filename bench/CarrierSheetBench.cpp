// Carrier-sheet recognition benchmark: one A3-length page at 300 dpi (297 x 420 mm), the
// 8-bit gray copy the device objects hand the plug-in.
//
// Ratios printed at the end (each against a baseline measured in the same run):
//   QDIsCarrierSheet of a carrier sheet / the gray copy of its colour page   under 0.2
//   QDIsCarrierSheet of a plain page / the gray copy of its colour page      under 0.2
#include "BenchSupport.h"

#include "lvcore/LVIMG.h"
#include "lvcore/TraceLog.h"
#include "lvp2i/A3Attach.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kDpi = 300;
constexpr std::int16_t kWidth = 3508;   // 297 mm
constexpr std::int16_t kHeight = 4960;  // 420 mm

LVIMG* newPage(std::int32_t depth)
{
    const Rect r{0, 0, kHeight, kWidth};
    LVIMG* p = nullptr;
    if (CreateNewLVIMGPtr(&p, &r, depth) != 0) {
        std::abort();
    }
    return p;
}

// A colour page: white, with the carrier sheet's marks and side line when asked for, and
// lines of text below them.
LVIMG* colourPage(bool carrier)
{
    LVIMG* p = newPage(32);
    const double mm = kDpi / 25.4;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = p->data + static_cast<std::size_t>(y) * p->rowBytes;
        for (int x = 0; x < kWidth; ++x) {
            const double xm = x / mm;
            const double ym = y / mm;
            bool dark = false;
            if (carrier) {
                dark = (xm >= 4 && xm < 9) || (ym >= 5 && ym < 15 && xm >= 36 && xm < 297 - 36 &&
                                               static_cast<int>((xm - 36) / 4) % 2 == 0);
            }
            dark = dark || (ym > 40 && static_cast<int>(ym) % 6 < 3 && (x / 37) % 5 != 0 &&
                            xm > 20 && xm < 277);
            row[4 * x] = 0;
            std::memset(row + 4 * x + 1, dark ? 20 : 240, 3);
        }
    }
    return p;
}

struct Fixture
{
    LVIMG* colour = nullptr;
    LVIMG* gray = nullptr;
    ImageDescription desc;
    explicit Fixture(bool carrier) : colour(colourPage(carrier))
    {
        desc.width = kWidth;
        desc.height = kHeight;
        desc.depth = 32;
        desc.hRes = desc.vRes = kDpi;
        ImageDescription grayDesc = desc;
        if (GetGrayScaleCopy(colour, &gray, &grayDesc) != 0) {
            std::abort();
        }
        desc = grayDesc;
    }
};

const Fixture& sheet()
{
    static Fixture f(true);
    return f;
}

const Fixture& plain()
{
    static Fixture f(false);
    return f;
}

void BM_GrayCopy(benchmark::State& state)
{
    const Fixture& f = sheet();
    for (auto _ : state) {
        ImageDescription d = f.desc;
        LVIMG* gray = nullptr;
        if (GetGrayScaleCopy(f.colour, &gray, &d) != 0) {
            state.SkipWithError("gray copy failed");
        }
        DisposeLVIMG(gray);
    }
}
BENCHMARK(BM_GrayCopy)->Unit(benchmark::kMillisecond);

void recognise(benchmark::State& state, const Fixture& f, int expected)
{
    ImageDescription d = f.desc;
    for (auto _ : state) {
        int mode = 0;
        int side = 0;
        if (lv::p2i::QDIsCarrierSheet(f.gray, &d, &mode, false, &side) != expected) {
            state.SkipWithError("unexpected answer");
        }
    }
}

void BM_IsCarrierSheetSheet(benchmark::State& state) { recognise(state, sheet(), 1); }
BENCHMARK(BM_IsCarrierSheetSheet)->Unit(benchmark::kMillisecond);

void BM_IsCarrierSheetPlain(benchmark::State& state) { recognise(state, plain(), 0); }
BENCHMARK(BM_IsCarrierSheetPlain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    dwTrcOnOffFlg = 0;  // no trace ring is open here
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        std::printf("\nRatios measured in this run:\n");
        reporter.printRatio("QDIsCarrierSheet carrier sheet / gray copy", "BM_IsCarrierSheetSheet",
                            "BM_GrayCopy", 0.2);
        reporter.printRatio("QDIsCarrierSheet plain page / gray copy", "BM_IsCarrierSheetPlain",
                            "BM_GrayCopy", 0.2);
    });
}
