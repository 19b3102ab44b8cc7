// The searchable-PDF runs as the product does them: libOCRHub.so with the European engine
// reads rendered A4 300-dpi English text pages (gray JPEG, as the page writer stores them).
//
//   BM_SearchableRun   the destinations' run: a PDF of 4 pages and its searchable copy, on
//                      the calling thread alone, beside BM_WritePages (the same pages
//                      written without recognition). Goal: at most 2.5 s per page per core.
//   BM_JobRun/pages:N/workers:W   the scan job's step after its last sheet: N pages (1, 5,
//                      50) rebuilt from their one-page files as the job wrote them, read by
//                      the recognition workers beside the run's own thread (W 1) or in this
//                      process alone (W 0, the worker program moved away). Each run is made
//                      on a thread of its own, as the scan job makes it. Reported: wall
//                      seconds, and processor seconds per page of the run's thread and its
//                      workers together.
//   BM_StopDuringAPage/after_ms:D   the scan job's step over one page read in this process,
//                      stopped (SetExecPDF(0), as a cancel or the manager's SIGTERM stops it)
//                      D ms after the page's reading began: the seconds from the stop to the
//                      run's return, which the manager waits for before it ends.
//
// The summary sets N pages' wall time against N times one page's (1 would be no gain from the
// cores; 1 / workers is the most they give), the processor time per page with workers against
// in-process at 1, 5 and 50 pages (goal: at most 1.1), and 50 pages with workers against 50
// in-process.
//
// LV_BENCH_KEEP_PDF=<folder>: the 4-page PDF and the job's 5- and 50-page result files are
// also copied there (pages.pdf, job5.pdf, job50.pdf), so that another program can be given
// the same pages (bench/searchable-compare).
#include "BenchSupport.h"

#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 4;
constexpr int kJobPages[] = {1, 5, 50};
constexpr int kMostJobPages = 50;
constexpr int kVariants = 5;  // distinct pages, repeated through a job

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

// Processor seconds of the ended and reaped children (the recognition workers).
double childrenCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A page of 11-point text, its lines in the order that `variant` gives, as a gray JPEG.
std::vector<std::uint8_t> textPage(int variant)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    for (int i = 0; i < 36; ++i) {
        spec.lines.push_back(lv::orienttest::utf32(kText[(i + variant) % 5]));
    }
    const lv::orienttest::GrayPage page = lv::orienttest::renderTextPage(spec);
    lv::plat::JpegEncodeOptions options;
    options.quality = 80;
    std::vector<std::uint8_t> jpeg;
    if (lv::plat::jpegCompress(
            page.pixels.data(), lv::plat::JpegPixels::Gray8, static_cast<std::uint32_t>(page.width),
            static_cast<std::uint32_t>(page.height), static_cast<std::uint32_t>(page.bpl), options,
            jpeg) != lv::plat::JpegStatus::Ok) {
        return {};
    }
    return jpeg;
}

struct Setup
{
    fs::path root;
    fs::path lib;
    fs::path input;
    void* hub = nullptr;
    ExecSearchPDFWithFileURLsFn run = nullptr;
    ExecSearchablePDFWithUrlsFn jobRun = nullptr;
    SetLangAndEngineFn setLanguage = nullptr;
    std::vector<std::vector<std::uint8_t>> jpegs;  // the distinct pages
    std::vector<fs::path> onePageFiles;            // the job's, in page order
    std::map<int, fs::path> jobFiles;              // by page count

    Setup()
    {
        root = fs::temp_directory_path() / ("lv-searchable-bench-" + std::to_string(::getpid()));
        lib = root / "Lib";
        fs::create_directories(lib / "Intel");
        fs::create_symlink(LV_OCRHUB_MODULE, lib / "libOCRHub.so");
        fs::create_symlink(LV_FINESHIM_MODULE, lib / "libFineShim.so");
        fs::create_symlink(LV_FRENGINE_MODULE, lib / "Intel/libFREngine.so");
        ::setenv("LUMIVANE_ROOT", root.c_str(), 1);
        lv::paths::setLibDirForTesting(lib);
        for (int v = 0; v < kVariants; ++v) {
            jpegs.push_back(textPage(v));
            if (jpegs.back().empty()) {
                return;
            }
        }
        input = root / "pages.pdf";
        if (writePages(input, kPages) != 0 || !writeJob()) {
            return;
        }
        if (const char* keep = std::getenv("LV_BENCH_KEEP_PDF")) {
            std::error_code ec;
            fs::copy_file(input, fs::path(keep) / "pages.pdf", fs::copy_options::overwrite_existing,
                          ec);
            for (const int n : {5, 50}) {
                fs::copy_file(jobFiles[n], fs::path(keep) / ("job" + std::to_string(n) + ".pdf"),
                              fs::copy_options::overwrite_existing, ec);
            }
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
            jobRun = lv::plat::findFunction<ExecSearchablePDFWithUrlsFn>(
                hub, "ExecSearchablePDFWithUrls");
            setLanguage = lv::plat::findFunction<SetLangAndEngineFn>(hub, "SetLangAndEngine");
        }
    }
    ~Setup()
    {
        closeHub();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Ends the engine while the thread that used it still has its readers: at the end of
    // main, not when statics go.
    void closeHub()
    {
        if (hub != nullptr) {
            lv::plat::findFunction<FreeEngineFn>(hub, "FreeEngine")();
            lv::plat::findFunction<UnLoadLibraryFn>(hub, "UnLoadLibrary")();
            (void)lv::plat::closeLibrary(hub);
            hub = nullptr;
        }
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    // `pages` pages, the distinct ones in turn from `first` on.
    int writePages(const fs::path& path, int pages, int first = 0) const
    {
        lv::plat::PdfWriter writer;
        if (writer.open(path, "Lumivane bench") != 0) {
            return -1;
        }
        for (int p = 0; p < pages; ++p) {
            if (writer.addJpegPage(595.0f, 842.0f, jpegs[(first + p) % kVariants], 2480, 3508, 1) !=
                0) {
                return -1;
            }
        }
        return writer.close();
    }

    // The job's files as the scan job leaves them for its searchable step: a one-page PDF
    // per page, and the result file of each page count.
    bool writeJob()
    {
        for (int p = 0; p < kMostJobPages; ++p) {
            onePageFiles.push_back(root / ("page" + std::to_string(p) + ".pdf"));
            if (writePages(onePageFiles.back(), 1, p) != 0) {
                return false;
            }
        }
        for (const int n : kJobPages) {
            jobFiles[n] = root / ("job" + std::to_string(n) + ".pdf");
            if (writePages(jobFiles[n], n) != 0) {
                return false;
            }
        }
        return true;
    }

    // With or without the worker program beside the library.
    void useWorkers(bool on) const
    {
        const fs::path program = lib / "lumivane-ocr-worker";
        std::error_code ec;
        fs::remove(program, ec);
        if (on) {
            fs::create_symlink(LV_OCR_WORKER_BIN, program, ec);
        }
    }
};

Setup* g_setup = nullptr;

Setup& setup()
{
    static Setup s;
    g_setup = &s;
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
        if (s.writePages(out, kPages) != 0) {
            state.SkipWithError("the pages could not be written");
            return;
        }
    }
}
BENCHMARK(BM_WritePages)->Unit(benchmark::kMillisecond);

std::map<std::string, double> g_cpuPerPage;  // by benchmark name

// The searchable file a job run wrote, kept to compare the two ways.
fs::path searchableOf(const Setup& s, int pages, bool workers)
{
    return s.root / ("searchable-" + std::to_string(pages) + (workers ? "-workers" : "") + ".pdf");
}

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string jobName(int pages, int workers)
{
    return "BM_JobRun/pages:" + std::to_string(pages) + "/workers:" + std::to_string(workers);
}

void BM_JobRun(benchmark::State& state)
{
    Setup& s = setup();
    if (s.jobRun == nullptr) {
        state.SkipWithError("the OCR control library did not start");
        return;
    }
    const int pages = static_cast<int>(state.range(0));
    const bool workers = state.range(1) != 0;
    s.useWorkers(workers);
    const std::string in = s.jobFiles[pages].string();
    const std::string out = searchableOf(s, pages, workers).string();
    std::vector<std::string> onePage;
    for (int p = 0; p < pages; ++p) {
        onePage.push_back(s.onePageFiles[p].string());
    }
    std::vector<const char*> onePagePointers;
    for (const std::string& p : onePage) {
        onePagePointers.push_back(p.c_str());
    }
    const char* inputs[] = {in.c_str()};
    const char* outputs[] = {out.c_str()};
    const LvUrlList results{1, inputs};
    const LvUrlList pageFiles{pages, onePagePointers.data()};
    const LvUrlList finals{1, outputs};
    (void)s.setLanguage(kLangEnglish);
    // on a thread of its own, as the scan job runs the step: its readers start with it
    const auto runOnce = [&](double* used) {
        std::filesystem::remove(out);
        short rc = 0;
        std::thread run([&] {
            const double c0 = threadCpu() + childrenCpu();
            rc = s.jobRun(&results, 0, kLangEnglish, nullptr, nullptr, &pageFiles, 0, &finals);
            *used = threadCpu() + childrenCpu() - c0;
        });
        run.join();
        return rc;
    };
    // the process's first run sets up what every later one reuses: it is made once untimed,
    // so that the row measured first pays no more than the others
    static bool warm = false;
    if (!warm) {
        warm = true;
        double ignored = 0;
        if (runOnce(&ignored) != 0) {
            state.SkipWithError("the searchable run failed");
            return;
        }
    }
    double cpu = 0;
    for (auto _ : state) {
        double used = 0;
        const short rc = runOnce(&used);
        if (rc != 0) {
            state.SkipWithError("the searchable run failed");
            return;
        }
        cpu += used;
    }
    const double perPage = cpu / (static_cast<double>(state.iterations()) * pages);
    state.counters["cpu_s_per_page"] = perPage;
    g_cpuPerPage[jobName(pages, workers ? 1 : 0)] = perPage;
    s.useWorkers(false);
}
BENCHMARK(BM_JobRun)
    ->ArgNames({"pages", "workers"})
    // each page count in both ways one after the other, so that the two meet the same load
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({5, 1})
    ->Args({5, 0})
    ->Args({50, 1})
    ->Args({50, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

std::atomic<bool> g_pageBegun{false};

void notePageBegun(int, int, int) { g_pageBegun = true; }

void BM_StopDuringAPage(benchmark::State& state)
{
    Setup& s = setup();
    const auto stop =
        s.hub != nullptr ? lv::plat::findFunction<SetExecPDFFn>(s.hub, "SetExecPDF") : nullptr;
    if (s.jobRun == nullptr || stop == nullptr) {
        state.SkipWithError("the OCR control library did not start");
        return;
    }
    s.useWorkers(false);
    const std::string in = s.jobFiles[1].string();
    const std::string page = s.onePageFiles[0].string();
    const std::string out = (s.root / "stopped.pdf").string();
    const char* inputs[] = {in.c_str()};
    const char* pages[] = {page.c_str()};
    const char* outputs[] = {out.c_str()};
    const LvUrlList results{1, inputs};
    const LvUrlList pageFiles{1, pages};
    const LvUrlList finals{1, outputs};
    (void)s.setLanguage(kLangEnglish);
    const auto after = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        std::filesystem::remove(out);
        g_pageBegun = false;
        short rc = 0;
        std::thread run([&] {
            rc =
                s.jobRun(&results, 0, kLangEnglish, notePageBegun, nullptr, &pageFiles, 0, &finals);
        });
        while (!g_pageBegun) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(after);
        const auto t0 = std::chrono::steady_clock::now();
        (void)stop(0);
        run.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (rc != 0) {
            state.SkipWithError("the stopped run failed");
            return;
        }
    }
}
BENCHMARK(BM_StopDuringAPage)
    ->ArgName("after_ms")
    ->Arg(0)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(1500)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void printCpuRatio(const char* what, const std::string& ours, const std::string& alone)
{
    const auto a = g_cpuPerPage.find(ours);
    const auto b = g_cpuPerPage.find(alone);
    if (a != g_cpuPerPage.end() && b != g_cpuPerPage.end() && b->second > 0) {
        const double value = a->second / b->second;
        std::printf("%-52s %6.2f  (target 1.1) %s\n", what, value,
                    value <= 1.1 ? "ok" : "ABOVE TARGET");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return lv::bench::runBenchmarks(argc, argv, [](const lv::bench::RatioReporter& r) {
        const double one = r.seconds(jobName(1, 1));
        for (const int n : {5, 50}) {
            const double many = r.seconds(jobName(n, 1));
            if (one > 0 && many > 0) {
                std::printf(
                    "%d pages' wall time over %d x one page's %17.2f  (%.1f s after the "
                    "last sheet; %.1f s for one page)\n",
                    n, n, many / (n * one), many, one);
            }
        }
        r.printSpeedUp("50 pages, workers against this process alone", jobName(50, 1),
                       jobName(50, 0));
        const double page = r.seconds(jobName(1, 0));
        for (const int after : {0, 500, 1000, 1500}) {
            const double stopped =
                r.seconds("BM_StopDuringAPage/after_ms:" + std::to_string(after));
            if (page > 0 && stopped > 0) {
                std::printf(
                    "stop %4d ms into a page read here, over the page's own time %7.2f  "
                    "(%.2f s to stop; %.1f s a page)\n",
                    after, stopped / page, stopped, page);
            }
        }
        for (const int n : kJobPages) {
            printCpuRatio(
                ("processor time per page, " + std::to_string(n) + " pages, workers / in-process")
                    .c_str(),
                jobName(n, 1), jobName(n, 0));
        }
        for (const int n : kJobPages) {
            if (g_setup == nullptr) {
                break;
            }
            const fs::path a = searchableOf(*g_setup, n, true);
            const fs::path b = searchableOf(*g_setup, n, false);
            if (fs::exists(a) && fs::exists(b)) {
                std::printf("%d pages: the files written with workers and alone are %s\n", n,
                            fileBytes(a) == fileBytes(b) ? "the same, byte for byte" : "DIFFERENT");
            }
        }
        if (g_setup != nullptr) {
            g_setup->closeHub();
        }
    });
}
