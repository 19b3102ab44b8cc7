// The searchable-PDF run as the product does it: libOCRHub.so with the European engine reads
// a PDF of rendered A4 300-dpi text pages (gray JPEG, as the page writer stores them) and
// writes its searchable copy, beside writing the same pages without recognition.
//
// Reported: CPU seconds per page of the run on the calling thread (the engine reads on that
// thread alone), wall seconds per page, and the ratio run / writing. The goal is at most 2.5 s per
// page per core.
//
// LV_BENCH_KEEP_PDF=<path>: the input PDF is also copied there, so that another program can
// be given the same pages (bench/searchable-compare).
#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 4;

const char* const kText[] = {
    "Invoices, letters and receipts become searchable files with their own names.",
    "The quick brown fox jumps over the lazy dog while the patient keeper of the",
    "old lighthouse gathers driftwood along the shore. Every morning he climbs the",
    "spiral stairs to polish the great lamp, checking the brass fittings and glass.",
    "Please return the signed copy of the agreement before the end of next month.",
};

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Setup
{
    fs::path root;
    fs::path input;
    void* hub = nullptr;
    ExecSearchPDFWithFileURLsFn run = nullptr;
    std::vector<std::uint8_t> jpeg;  // one page

    Setup()
    {
        root = fs::temp_directory_path() / ("lv-searchable-bench-" + std::to_string(::getpid()));
        const fs::path lib = root / "Lib";
        fs::create_directories(lib / "Intel");
        fs::create_symlink(LV_OCRHUB_MODULE, lib / "libOCRHub.so");
        fs::create_symlink(LV_FINESHIM_MODULE, lib / "libFineShim.so");
        fs::create_symlink(LV_FRENGINE_MODULE, lib / "Intel/libFREngine.so");
        ::setenv("LUMIVANE_ROOT", root.c_str(), 1);
        lv::paths::setLibDirForTesting(lib);
        // a full page of 11-point text
        lv::orienttest::TextPageSpec spec;
        spec.font = lv::orienttest::serifFont();
        for (int i = 0; i < 36; ++i) {
            spec.lines.push_back(lv::orienttest::utf32(kText[i % 5]));
        }
        const lv::orienttest::GrayPage page = lv::orienttest::renderTextPage(spec);
        lv::plat::JpegEncodeOptions options;
        options.quality = 80;
        if (lv::plat::jpegCompress(
                page.pixels.data(), lv::plat::JpegPixels::Gray8,
                static_cast<std::uint32_t>(page.width), static_cast<std::uint32_t>(page.height),
                static_cast<std::uint32_t>(page.bpl), options, jpeg) != lv::plat::JpegStatus::Ok) {
            return;
        }
        input = root / "pages.pdf";
        if (writePages(input) != 0) {
            return;
        }
        if (const char* keep = std::getenv("LV_BENCH_KEEP_PDF")) {
            std::error_code ec;
            fs::copy_file(input, keep, fs::copy_options::overwrite_existing, ec);
        }
        hub =
            lv::plat::openLibrary(lib / "libOCRHub.so", lv::plat::kOpenNow | lv::plat::kOpenLocal);
        if (hub == nullptr) {
            return;
        }
        const auto load = lv::plat::findFunction<LoadLibraryFn>(hub, "LoadLibrary");
        const auto init = lv::plat::findFunction<InitEngineFn>(hub, "InitEngine");
        if (load(kLangEnglish) == 0 && init(kLangEnglish) == 0) {
            run = lv::plat::findFunction<ExecSearchPDFWithFileURLsFn>(hub,
                                                                      "ExecSearchPDFWithFileURLs");
        }
    }
    ~Setup()
    {
        if (hub != nullptr) {
            lv::plat::findFunction<FreeEngineFn>(hub, "FreeEngine")();
            lv::plat::findFunction<UnLoadLibraryFn>(hub, "UnLoadLibrary")();
            (void)lv::plat::closeLibrary(hub);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    int writePages(const fs::path& path) const
    {
        lv::plat::PdfWriter writer;
        if (writer.open(path, "Lumivane bench") != 0) {
            return -1;
        }
        for (int p = 0; p < kPages; ++p) {
            if (writer.addJpegPage(595.0f, 842.0f, jpeg, 2480, 3508, 1) != 0) {
                return -1;
            }
        }
        return writer.close();
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_SearchableRun(benchmark::State& state)
{
    Setup& s = setup();
    if (s.run == nullptr) {
        state.SkipWithError("the OCR control library did not start");
        return;
    }
    const std::string in = s.input.string();
    const std::string out = (s.root / "searchable.pdf").string();
    const char* inputs[] = {in.c_str()};
    const char* outputs[] = {out.c_str()};
    const LvUrlList sources{1, inputs};
    const LvUrlList destinations{1, outputs};
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        std::filesystem::remove(out);
        const double c0 = threadCpu();
        const auto w0 = std::chrono::steady_clock::now();
        if (s.run(&sources, 0, kLangEnglish, nullptr, nullptr, &destinations, kPages, 1) != 0) {
            state.SkipWithError("the searchable run failed");
            return;
        }
        cpu += threadCpu() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    const double pages = static_cast<double>(state.iterations()) * kPages;
    state.counters["cpu_s_per_page"] = cpu / pages;
    state.counters["wall_s_per_page"] = wall / pages;
}
BENCHMARK(BM_SearchableRun)->Iterations(2)->Unit(benchmark::kSecond);

// The floor: the same pages written without recognition.
void BM_WritePages(benchmark::State& state)
{
    Setup& s = setup();
    const fs::path out = s.root / "plain.pdf";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(out);  // the writer never replaces a file
        state.ResumeTiming();
        if (s.writePages(out) != 0) {
            state.SkipWithError("the pages could not be written");
            return;
        }
    }
}
BENCHMARK(BM_WritePages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
