// PaperCrop on an A4 300-dpi colour page with 3 degrees of skew, against unpaper's deskew and
// border detection on the same page image, run as a process in the same run. Prints the
// time ratio.
#include "lvcore/LVIMG.h"
#include "lvcrop/PaperCrop.h"
#include "lvcroptest/ScannedPageGen.h"
#include "lvplat/Launcher.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

/// The page of a face the detection turns (upsideDown) or not.
lv::croptest::ScannedPage makeA4(bool upsideDown)
{
    {
        lv::croptest::ScanSpec s;  // A4 on a K6400 front face, leading edge at the sensor
        s.docWidthMm = 210;
        s.docHeightMm = 297;
        s.dpi = 300;
        s.depth = 32;
        s.skewDegrees = 3.0;
        s.pageWidthMm = 250;
        s.centreXmm = 125;
        s.sensorYmm = 14.0;  // room for the corner that leads at 3 degrees
        s.sensorXmm = upsideDown ? 101.6 : 118.4;
        s.upsideDown = upsideDown;
        s.streaks = 2;
        s.seed = 5;
        return lv::croptest::makeScannedPage(s);
    }
}

const lv::croptest::ScannedPage& a4Page(bool upsideDown = true)
{
    static const lv::croptest::ScannedPage turned = makeA4(true);
    static const lv::croptest::ScannedPage straight = makeA4(false);
    return upsideDown ? turned : straight;
}

/// Argument: the USB product id (K6400: the front face is turned for the detection; model 0:
/// not turned).
void BM_PaperCrop(benchmark::State& state)
{
    const auto productId = static_cast<std::int32_t>(state.range(0));
    const auto& sp = a4Page(productId == kProductK6400);
    const Rect bounds{0, 0, static_cast<std::int16_t>(sp.height),
                      static_cast<std::int16_t>(sp.width)};
    for (auto _ : state) {
        state.PauseTiming();
        LVIMG* page = nullptr;
        if (CreateNewLVIMGPtr(&page, &bounds, 32) != 0) {
            state.SkipWithError("no page");
            return;
        }
        std::memcpy(page->data, sp.pixels.data(), sp.pixels.size());
        ImageDescription desc;
        desc.width = static_cast<std::uint16_t>(sp.width);
        desc.height = static_cast<std::uint16_t>(sp.height);
        desc.hRes = desc.vRes = sp.dpi;
        desc.depth = 32;
        ImageDescription* d = &desc;
        LVIMG* out = nullptr;
        state.ResumeTiming();
        const std::int32_t r = PaperCrop(page, &d, 1, 1, productId, &out);
        state.PauseTiming();
        if (r != 0) {
            DisposeLVIMG(page);
            state.SkipWithError("PaperCrop failed");
            return;
        }
        DisposeLVIMG(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PaperCrop)
    ->Arg(kProductK6400)
    ->Arg(0x10FE)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The page as a binary PPM in a temporary folder, written once.
std::filesystem::path ppmFile()
{
    static const std::filesystem::path path = [] {
        const auto& sp = a4Page();
        auto dir = std::filesystem::temp_directory_path() / "lv_cropdetect_bench";
        std::filesystem::create_directories(dir);
        auto file = dir / "page.ppm";
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << sp.width << ' ' << sp.height << "\n255\n";
        std::vector<char> row(static_cast<std::size_t>(sp.width) * 3);
        for (int y = 0; y < sp.height; ++y) {
            const std::uint8_t* p = sp.pixels.data() + static_cast<std::size_t>(y) * sp.rowBytes;
            for (int x = 0; x < sp.width; ++x) {
                std::memcpy(&row[static_cast<std::size_t>(x) * 3], p + x * 4 + 1, 3);
            }
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        return file;
    }();
    return path;
}

void BM_unpaper(benchmark::State& state)
{
    const auto in = ppmFile();
    const auto out = in.parent_path() / "out.ppm";
    for (auto _ : state) {
        int status = -1;
        // deskew and border detection are on by default; the page's dpi is given
        const std::int32_t r = lv::plat::runAndWait(
            {"unpaper", "--overwrite", "--dpi", "300", "--no-noisefilter", "--no-blurfilter",
             "--no-grayfilter", "--no-blackfilter", in.string(), out.string()},
            &status);
        if (r != 0 || status != 0) {
            state.SkipWithError("unpaper could not be run");
            return;
        }
    }
}
BENCHMARK(BM_unpaper)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Console output as usual, keeping each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                seconds[run.run_name.function_name +
                        (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.seconds.find("BM_PaperCrop/" + std::to_string(kProductK6400));
    const auto theirs = reporter.seconds.find("BM_unpaper");
    if (ours != reporter.seconds.end() && theirs != reporter.seconds.end() && ours->second > 0) {
        std::printf("PaperCrop is %.1fx faster than unpaper per page (target: 10x, under 150 ms)\n",
                    theirs->second / ours->second);
    }
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "lv_cropdetect_bench");
    return 0;
}
