// PaperCrop on an A4 300-dpi colour page with 3 degrees of skew, against unpaper's deskew and
// border detection on the same page image, run as a process in the same run, and against a
// bare libjpeg-turbo decode of the same page. PaperCrop runs as in the manager, which turns
// pages through the rotation library it opens at start-up, and with the crop engine's own turn
// (what it uses when no rotation library is open). The turn and cut alone are measured as the
// crop makes them (only the kept part drawn) and as it made them before (the whole page
// turned onto a grown canvas, then the part copied out), by the page services and by the
// rotation library. The detection of the document's position is measured alone and with the
// check of the found sides against the print that the crop makes after it. Prints the time
// ratios.
//
// The allocator keeps freed page buffers as the manager has it do, so that no run pays for
// faulting in fresh page-sized memory that the manager does not pay for either.
#include "BenchSupport.h"

#include "lvcore/LVIMG.h"
#include "lvcore/PageImageServices.h"
#include "lvcrop/DocPos.h"
#include "lvcrop/PaperCrop.h"
#include "lvcrop/SideCheck.h"
#include "lvcroptest/ScannedPageGen.h"
#include "lvplat/Allocator.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Jpeg.h"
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

/// The rotation library, opened once; the manager opens it at start-up, so that the crop turns
/// the page through it.
void* rotationLibrary()
{
    static void* const module =
        lv::plat::openLibrary(LV_IPPWRAP_MODULE, lv::plat::kOpenNow | lv::plat::kOpenGlobal);
    return module;
}

/// Arguments: the USB product id (K6400: the front face is turned for the detection; model 0:
/// not turned), and 1 to turn through the rotation library as the manager does, 0 for the
/// crop engine's own turn of the kept part.
void BM_PaperCrop(benchmark::State& state)
{
    const auto productId = static_cast<std::int32_t>(state.range(0));
    const bool library = state.range(1) != 0;
    if (library && rotationLibrary() == nullptr) {
        state.SkipWithError("no rotation library");
        return;
    }
    g_hRotationLibrary = library ? rotationLibrary() : nullptr;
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
    g_hRotationLibrary = nullptr;
}
// the first run of a process also loads the engine's tables: enough runs that it does not count
BENCHMARK(BM_PaperCrop)
    ->Args({kProductK6400, 1})
    ->Args({0x10FE, 1})
    ->Args({kProductK6400, 0})
    ->Args({0x10FE, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

/// The detection of the document's position on the K6400 front face's page, as PaperCrop asks
/// for it, without (argument 0) and with (1) the check of the found sides against the print
/// that PaperCrop makes on every page it cuts.
void BM_Detection(benchmark::State& state)
{
    const bool sideCheck = state.range(0) != 0;
    const auto& sp = a4Page(true);
    const Rect bounds{0, 0, static_cast<std::int16_t>(sp.height),
                      static_cast<std::int16_t>(sp.width)};
    LVIMG* page = nullptr;
    if (CreateNewLVIMGPtr(&page, &bounds, 32) != 0) {
        state.SkipWithError("no page");
        return;
    }
    ImageDescription desc;
    desc.width = static_cast<std::uint16_t>(sp.width);
    desc.height = static_cast<std::uint16_t>(sp.height);
    desc.hRes = desc.vRes = sp.dpi;
    desc.depth = 32;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(page->data, sp.pixels.data(), sp.pixels.size());
        state.ResumeTiming();
        _P2IGDPINFO info;
        info.reserved = 0;
        info.sensorPosX = 118.4;
        info.sensorPosY = 6.3;
        info.scanSide = 0;
        info.gammaInfo = 1;
        info.eScanMode = 0;
        info.scannerModel = 1;
        _P2IIMG view;
        _P2IDOCPOS pos;
        if (LVIMG2P2IIMG(page, &desc, &view) != 0 ||
            (P2iGetDocPos(&view, &info, nullptr, &pos) & 0xFFFF) != 0 ||
            (sideCheck && lv::crop::detail::checkSides(view, &pos) != kCropOk)) {
            state.SkipWithError("no position found");
            break;
        }
        benchmark::DoNotOptimize(pos);
    }
    DisposeLVIMG(page);
}
BENCHMARK(BM_Detection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

/// The straight page's A4 part, turned by 3 degrees: the rectangle a Normal cut keeps.
Rect keptRectangle(const lv::croptest::ScannedPage& sp)
{
    const int w = 2480;
    const int h = 3508;
    const int left = (sp.width - w) / 2;
    const int top = (sp.height - h) / 2;
    return Rect{static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
                static_cast<std::int16_t>(top + h), static_cast<std::int16_t>(left + w)};
}

LVIMG scannedView(const lv::croptest::ScannedPage& sp)
{
    return LVIMG{const_cast<std::uint8_t*>(sp.pixels.data()), 32, sp.width, sp.height, sp.rowBytes,
                 static_cast<std::uint32_t>(sp.pixels.size())};
}

ImageDescription scannedDesc(const lv::croptest::ScannedPage& sp)
{
    ImageDescription desc;
    desc.width = static_cast<std::uint16_t>(sp.width);
    desc.height = static_cast<std::uint16_t>(sp.height);
    desc.hRes = desc.vRes = sp.dpi;
    desc.depth = 32;
    return desc;
}

/// What the turn-and-cut benchmarks turn: the scanned page, the A4 part the crop keeps, and
/// the bounds of the result page that receives it.
struct TurnInput
{
    LVIMG page;
    ImageDescription desc;
    Rect keep;
    Rect bounds;
};

TurnInput turnInput()
{
    const auto& sp = a4Page(false);
    const Rect keep = keptRectangle(sp);
    return {scannedView(sp), scannedDesc(sp), keep,
            Rect{0, 0, static_cast<std::int16_t>(keep.bottom - keep.top),
                 static_cast<std::int16_t>(keep.right - keep.left)}};
}

/// The kept part of a page turned onto the grown canvas (at rect) copied into the result page.
void copyKeptPart(const LVIMG& turned, const Rect& rect, LVIMG* result)
{
    for (int r = 0; r < result->height; ++r) {
        std::memcpy(result->data + static_cast<std::size_t>(r) * result->rowBytes,
                    turned.data + static_cast<std::size_t>(rect.top + r) * turned.rowBytes +
                        static_cast<std::size_t>(rect.left) * 4,
                    static_cast<std::size_t>(result->width) * 4);
    }
}

/// The turn and cut as the crop makes it: the kept part drawn straight into the result page.
void BM_TurnKeptPart(benchmark::State& state)
{
    const TurnInput in = turnInput();
    const LVIMG& page = in.page;
    const ImageDescription& desc = in.desc;
    const Rect& keep = in.keep;
    const Rect& bounds = in.bounds;
    for (auto _ : state) {
        LVIMG* result = nullptr;
        Rect rect = keep;
        if (CreateNewLVIMGPtr(&result, &bounds, 32) != 0 ||
            lv::core::rotateKeptPart(&page, &desc, 3.0, &rect, result) != 0) {
            DisposeLVIMG(result);
            state.SkipWithError("turn failed");
            return;
        }
        benchmark::DoNotOptimize(result->data);
        DisposeLVIMG(result);
    }
}
BENCHMARK(BM_TurnKeptPart)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The turn and cut as the crop made it before: the whole page turned onto the grown canvas,
/// then the kept part copied into the result page.
void BM_TurnWholePageThenCut(benchmark::State& state)
{
    const TurnInput in = turnInput();
    const LVIMG& page = in.page;
    const ImageDescription& desc = in.desc;
    const Rect& keep = in.keep;
    const Rect& bounds = in.bounds;
    for (auto _ : state) {
        LVIMG* turned = nullptr;
        LVIMG* result = nullptr;
        Rect rect = keep;
        if (QDRotateEx(&page, &desc, &turned, 3.0, &rect) != 0 ||
            CreateNewLVIMGPtr(&result, &bounds, 32) != 0) {
            DisposeLVIMG(turned);
            state.SkipWithError("turn failed");
            return;
        }
        copyKeptPart(*turned, rect, result);
        DisposeLVIMG(turned);
        benchmark::DoNotOptimize(result->data);
        DisposeLVIMG(result);
    }
}
BENCHMARK(BM_TurnWholePageThenCut)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The same two through the rotation library, as the crop makes them with the library open:
/// the kept part drawn straight into the result page (argument 1), or the whole page turned
/// onto the grown canvas and the kept part copied out (0).
void BM_LibraryTurn(benchmark::State& state)
{
    if (rotationLibrary() == nullptr) {
        state.SkipWithError("no rotation library");
        return;
    }
    g_hRotationLibrary = rotationLibrary();
    const bool keptPart = state.range(0) != 0;
    TurnInput in = turnInput();
    LVIMG& page = in.page;
    ImageDescription& desc = in.desc;
    const Rect& keep = in.keep;
    const Rect& bounds = in.bounds;
    for (auto _ : state) {
        LVIMG* turned = nullptr;
        LVIMG* result = nullptr;
        Rect rect = keep;
        if (CreateNewLVIMGPtr(&result, &bounds, 32) != 0 ||
            (keptPart ? DeskewKeptPartWithIPP(&page, &desc, result, 3.0, 2, true, &rect)
                      : DeskewImageWithIPPEx(&page, &desc, &turned, 3.0, 2, true, &rect)) != 0) {
            DisposeLVIMG(result);
            state.SkipWithError("turn failed");
            break;
        }
        if (!keptPart) {
            copyKeptPart(*turned, rect, result);
            DisposeLVIMG(turned);
        }
        benchmark::DoNotOptimize(result->data);
        DisposeLVIMG(result);
    }
    g_hRotationLibrary = nullptr;
}
BENCHMARK(BM_LibraryTurn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The floor: a bare libjpeg-turbo decode of the same page (the manager decodes every colour
/// page once), into a buffer kept across runs.
void BM_JpegDecodeOfThePage(benchmark::State& state)
{
    const auto& sp = a4Page(true);
    lv::plat::JpegEncodeOptions o;
    o.quality = lv::plat::jpegQualityFromScale(512);
    o.xDpi = o.yDpi = 300;
    std::vector<std::uint8_t> jpeg;
    if (lv::plat::jpegCompress(
            sp.pixels.data(), lv::plat::JpegPixels::XRGB32, static_cast<std::uint32_t>(sp.width),
            static_cast<std::uint32_t>(sp.height), static_cast<std::size_t>(sp.rowBytes), o,
            jpeg) != lv::plat::JpegStatus::Ok) {
        state.SkipWithError("compression failed");
        return;
    }
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        const auto status =
            lv::plat::jpegDecompress(jpeg, lv::plat::JpegPixels::XRGB32, std::uint64_t{1} << 30,
                                     [&](const lv::plat::JpegInfo& info, std::size_t& rowBytes) {
                                         rowBytes = static_cast<std::size_t>(info.width) * 4;
                                         pixels.resize(rowBytes * info.height);
                                         return pixels.data();
                                     });
        if (status != lv::plat::JpegStatus::Ok) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_JpegDecodeOfThePage)->Unit(benchmark::kMillisecond)->UseRealTime();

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

}  // namespace

int main(int argc, char** argv)
{
    (void)lv::plat::reusePageBuffers();
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        auto time = [&](const std::string& name) { return reporter.seconds(name); };
        const double ours = time("BM_PaperCrop/" + std::to_string(kProductK6400) + "/1");
        const double ownTurn = time("BM_PaperCrop/" + std::to_string(kProductK6400) + "/0");
        const double unpaper = time("BM_unpaper");
        const double decode = time("BM_JpegDecodeOfThePage");
        const double kept = time("BM_TurnKeptPart");
        const double whole = time("BM_TurnWholePageThenCut");
        const double libraryKept = time("BM_LibraryTurn/1");
        const double libraryWhole = time("BM_LibraryTurn/0");
        const double detection = time("BM_Detection/0");
        const double checked = time("BM_Detection/1");
        if (ours > 0 && unpaper > 0) {
            std::printf(
                "PaperCrop is %.1fx faster than unpaper per page (target: 10x, under 150 ms)\n",
                unpaper / ours);
        }
        if (ours > 0 && decode > 0) {
            std::printf("PaperCrop / bare JPEG decode of the page: %.2f (target: at most 1)\n",
                        ours / decode);
        }
        if (ownTurn > 0 && decode > 0) {
            std::printf("PaperCrop with its own turn of the kept part / bare JPEG decode: %.2f\n",
                        ownTurn / decode);
        }
        if (detection > 0 && checked > 0) {
            std::printf(
                "detection with the side check / detection alone: %.2f (the check: "
                "%.1f ms a page)\n",
                checked / detection, (checked - detection) * 1000);
        }
        if (kept > 0 && whole > 0) {
            std::printf("turn and cut of the kept part / whole page turned then cut: %.2f\n",
                        kept / whole);
        }
        if (libraryKept > 0 && libraryWhole > 0) {
            std::printf(
                "rotation library: turn of the kept part / whole page turned then cut: %.2f\n",
                libraryKept / libraryWhole);
        }
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / "lv_cropdetect_bench");
    });
}
