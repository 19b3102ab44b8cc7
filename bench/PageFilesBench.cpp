// Page files benchmark: one A4 300-dpi colour page (2480 x 3508) and one 1-bit page.
//
// Ratios printed at the end (each against a baseline measured in the same run):
//   PDF_AddImage colour / bare JPEG compression          at most 1.1
//   PDF_AddImage 1-bit  / memcpy of its data + the write at most 2
//   QDRotateEx by 3 degrees / one copying pass           under 4
#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/PdfPage.h"
#include "lvcore/TraceLog.h"
#include "lvplat/Jpeg.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::int16_t kWidth = 2480;
constexpr std::int16_t kHeight = 3508;
constexpr int kPdfPages = 20;

LVIMG* makePage(std::int32_t depth)
{
    const Rect r{0, 0, kHeight, kWidth};
    LVIMG* p = nullptr;
    if (CreateNewLVIMGPtr(&p, &r, depth) != 0) {
        std::abort();
    }
    // a document-like page: white paper, dark text strokes, a coloured band
    for (std::int32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* row = p->data + static_cast<std::size_t>(y) * p->rowBytes;
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const bool ink = ((x / 7 + y / 11) % 9 == 0) && (y % 40 < 28);
            if (depth == 32) {
                const bool band = y > 300 && y < 700;
                row[4 * x] = 0;
                row[4 * x + 1] = ink ? 20 : band ? 210 : 245;
                row[4 * x + 2] = ink ? 25 : band ? 120 : 244;
                row[4 * x + 3] = ink ? 30 : band ? 60 : 240;
            } else {
                const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
                row[x >> 3] = ink ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            }
        }
    }
    return p;
}

LVIMG* copyOf(const LVIMG* page)
{
    const Rect r{0, 0, static_cast<std::int16_t>(page->height),
                 static_cast<std::int16_t>(page->width)};
    LVIMG* p = nullptr;
    if (CreateNewLVIMGPtr(&p, &r, page->depth) != 0) {
        std::abort();
    }
    std::memcpy(p->data, page->data, page->size);
    return p;
}

const LVIMG& colourPage()
{
    static LVIMG* page = makePage(32);
    return *page;
}

const LVIMG& bitsPage()
{
    static LVIMG* page = makePage(1);
    return *page;
}

fs::path scratch()
{
    const fs::path dir = fs::temp_directory_path() / "lv_bench_pagefiles";
    fs::create_directories(dir);
    return dir;
}

void BM_JpegCompressColour(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    lv::plat::JpegEncodeOptions o;
    o.quality = lv::plat::jpegQualityFromScale(512);
    o.xDpi = o.yDpi = 300;
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        if (lv::plat::jpegCompress(page.data, lv::plat::JpegPixels::XRGB32, kWidth, kHeight,
                                   page.rowBytes, o, out) != lv::plat::JpegStatus::Ok) {
            state.SkipWithError("compression failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_JpegCompressColour)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_JpegDecompressColour(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    JpegHandle data = nullptr;
    if (QTJPEG_CompressJPEG(&page, &desc, 512, 0, &data) != 0) {
        state.SkipWithError("compression failed");
        return;
    }
    for (auto _ : state) {
        ImageDescription* d = nullptr;
        LVIMG* decoded = nullptr;
        if (QTJPEG_ReadJPEG(data->data(), static_cast<std::uint32_t>(data->size()), &d, &decoded) !=
            0) {
            state.SkipWithError("decoding failed");
        }
        DisposeLVIMG(decoded);
        DisposeImageDescription(d);
    }
    DisposeJpegHandle(data);
}
BENCHMARK(BM_JpegDecompressColour)->Unit(benchmark::kMillisecond);

void addPages(benchmark::State& state, const LVIMG& source, std::uint16_t type)
{
    fs::path url = scratch() / (type == 0 ? "colour.pdf" : "bits.pdf");
    fs::remove(url);
    PdfContextRef pdf = nullptr;
    if (PDF_Start(&url, &pdf) != 0) {
        state.SkipWithError("PDF_Start failed");
        return;
    }
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    desc.depth = static_cast<std::int16_t>(source.depth);
    PdfFileTotals totals;
    LVIMG* page = type == 0 ? copyOf(&source) : nullptr;
    for (auto _ : state) {
        PdfAddImageOptions options;
        options.quality = 512;
        options.volume = url.parent_path();
        options.pageCount = 1;
        LVIMG* current = type == 0 ? page : const_cast<LVIMG*>(&source);
        LV_PAGE_COMPRESS compress{type, &current, &desc, 0, 1};
        if (PDF_AddImage(pdf, &compress, options, &totals) != 0) {
            state.SkipWithError("PDF_AddImage failed");
            break;
        }
        if (type == 0) {
            state.PauseTiming();  // the colour page is disposed once compressed
            page = copyOf(&source);
            state.ResumeTiming();
        }
    }
    DisposeLVIMG(page);
    if (PDF_End(&pdf) != 0) {
        state.SkipWithError("PDF_End failed");
    }
    fs::remove(url);
}

void BM_PdfAddImageColour(benchmark::State& state) { addPages(state, colourPage(), 0); }
BENCHMARK(BM_PdfAddImageColour)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_PdfAddImageBits(benchmark::State& state) { addPages(state, bitsPage(), 2); }
BENCHMARK(BM_PdfAddImageBits)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

// What writing a 1-bit page cannot go below: copying its data and writing it to a file.
void BM_MemcpyAndWriteBits(benchmark::State& state)
{
    const LVIMG& page = bitsPage();
    std::vector<std::uint8_t> buffer(page.size);
    const fs::path path = scratch() / "raw.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (auto _ : state) {
        std::memcpy(buffer.data(), page.data, page.size);
        std::fwrite(buffer.data(), 1, buffer.size(), f);
    }
    std::fclose(f);
    fs::remove(path);
}
BENCHMARK(BM_MemcpyAndWriteBits)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

// One pass over the page's pixels copying them into a new page, as a rotation must.
void BM_CopyPassColour(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    for (auto _ : state) {
        LVIMG* out = copyOf(&page);
        benchmark::DoNotOptimize(out->data);
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_CopyPassColour)->Unit(benchmark::kMillisecond);

void BM_QDRotateExColour3Degrees(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    ImageDescription desc;
    desc.depth = 32;
    for (auto _ : state) {
        Rect rect{0, 0, kHeight, kWidth};
        LVIMG* out = nullptr;
        if (QDRotateEx(&page, &desc, &out, 3.0, &rect) != 0) {
            state.SkipWithError("QDRotateEx failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_QDRotateExColour3Degrees)->Unit(benchmark::kMillisecond);

void BM_ThumbnailColour(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    ImageDescription desc;
    desc.depth = 32;
    desc.hRes = desc.vRes = 300;
    for (auto _ : state) {
        LVIMG* out = nullptr;
        if (QDCreateThumbNailImg(&page, &desc, &out) != 0) {
            state.SkipWithError("thumbnail failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_ThumbnailColour)->Unit(benchmark::kMillisecond);

void BM_ThumbnailBits(benchmark::State& state)
{
    const LVIMG& page = bitsPage();
    ImageDescription desc;
    desc.depth = 1;
    desc.hRes = desc.vRes = 300;
    for (auto _ : state) {
        LVIMG* out = nullptr;
        if (QDCreateThumbNailImg(&page, &desc, &out) != 0) {
            state.SkipWithError("thumbnail failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_ThumbnailBits)->Unit(benchmark::kMillisecond);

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
    std::printf("%-48s %6.2f  (target %.1f) %s\n", what, value, target,
                value <= target ? "ok" : "ABOVE TARGET");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    dwTrcOnOffFlg = 0;  // no trace ring is open here; page writers normally log into one
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios measured in this run:\n");
    ratio(reporter, "PDF_AddImage colour / JPEG compression", "BM_PdfAddImageColour/iterations:20",
          "BM_JpegCompressColour/iterations:20", 1.1);
    ratio(reporter, "PDF_AddImage 1-bit / memcpy + write", "BM_PdfAddImageBits/iterations:20",
          "BM_MemcpyAndWriteBits/iterations:20", 2.0);
    ratio(reporter, "QDRotateEx 3 degrees / one copying pass", "BM_QDRotateExColour3Degrees",
          "BM_CopyPassColour", 4.0);
    benchmark::Shutdown();
    return 0;
}
