// Carrier-sheet recognition benchmark: one A3-length page at 300 dpi (297 x 420 mm), the
// 8-bit gray copy the device objects hand the plug-in.
//
// Ratios printed at the end (each against a baseline measured in the same run):
//   QDIsCarrierSheet of a carrier sheet / the gray copy of its colour page   under 0.2
//   QDIsCarrierSheet of a plain page / the gray copy of its colour page      under 0.2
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

// Keeps the time per iteration of every run for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                perIteration[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void ratio(const RecordingReporter& r, const char* what, const std::string& a, const std::string& b,
           double target)
{
    const auto ia = r.perIteration.find(a);
    const auto ib = r.perIteration.find(b);
    if (ia == r.perIteration.end() || ib == r.perIteration.end() || ib->second <= 0) {
        return;
    }
    const double value = ia->second / ib->second;
    std::printf("%-52s %6.2f  (target %.1f) %s\n", what, value, target,
                value <= target ? "ok" : "ABOVE TARGET");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    dwTrcOnOffFlg = 0;  // no trace ring is open here
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios measured in this run:\n");
    ratio(reporter, "QDIsCarrierSheet carrier sheet / gray copy", "BM_IsCarrierSheetSheet",
          "BM_GrayCopy", 0.2);
    ratio(reporter, "QDIsCarrierSheet plain page / gray copy", "BM_IsCarrierSheetPlain",
          "BM_GrayCopy", 0.2);
    benchmark::Shutdown();
    return 0;
}
