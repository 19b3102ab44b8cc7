// Pipeline benchmark: a 50-sheet duplex stack of A4 pages at 300 dpi in colour,
// from the simulated 8830 through the scan thread, the transfer thread and the
// page chain into one PDF; and the same stack from the simulated K230, whose host
// does the imaging the 8830 does inside the scanner (raw lines split into the
// faces, corrected and compressed band by band on the K230's own page threads).
// Beside the colour stack, the 8830's black-and-white chain: the main job's stack
// (typed text on both faces) in black and white, each face doubled, diffused and
// coded as 1-bit rows.
//
// Counters
//   pages_per_second  faces written into the PDF per second of real time
//   cpu_per_page      processor seconds of the whole process per face
//   cores             processor time of the whole process over the real time of
//   the run share_<stage>     percent of the summed stage time spent in each
//   stage
//
// The stack runs twice: with the chain as it is, the back face going through
// its steps (decode, distortion, cut, the final step up to its hand-over) on its
// own thread beside the front's, and with both faces decoded and processed on the
// transfer thread one after the other, as the chain did before. The ratio of the
// two runs' transfer-thread time per sheet, of their pages per second and of
// their cores is printed at the end, and so is the K230's pages per second over
// the 8830's.
//
// Method
//   The device class's own steps are timed by a subclass that wraps them
//   (device read: feed, scan and read a sheet, the simulated scanner's own work
//   included; decode with the split of the duplex stream; the chain) and by the
//   scan controller that writes each page into the PDF. PDF_AddImage compresses
//   the page itself, so the JPEG part of that stage is found by compressing the
//   first front and back pages alone and adding them to a second PDF alone, and
//   splitting the stage's time in the same proportion.
//
// Notes
//   (1) The scanner's waits (lamp warm-up, page cycle, readiness polls) run on
//   a clock that
//       moves forward when slept on, so only real work counts.
//   (2) The scan thread and the transfer thread overlap; the shares are of the
//   stages' summed
//       time, so the read share is also how busy the scan thread was.
//   (3) Sheets are put into the feeder a few at a time, so the stack never
//   holds more than a
//       handful of page images.
//   (4) The process is set up as the manager sets itself up: page buffers stay
//       with the heap and the rotation library is open, so the chain turns and
//       cuts pages through it.
#include "ManagerSetUp.h"

#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/PdfPage.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvdevctl/ScanControllerPort.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvplat/Allocator.h"
#include "lvplat/Clock.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvsim/Device.h"
#include "lvsim/Image.h"
#include "lvsim/SimBackend.h"
#include "lvusb/LvUSBDriver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kSheets = 50;
constexpr std::uint16_t kDpi = 300;
constexpr std::uint32_t kWindowWidth = 10624 * kDpi / 1200;  // the 8830's whole window
constexpr std::uint32_t kK230Width = 10368 * kDpi / 1200;    // the K230's paper path
constexpr std::uint32_t kA4Height = 3508;                    // 297 mm at 300 dpi
constexpr std::size_t kSheetsAhead = 2;                      // sheets kept waiting in the feeder
constexpr std::uint32_t kQuality = 512;  // the middle of the 0-1024 compression scale
constexpr int kSampleRounds = 4;         // each sample page compressed and added this often

// Time moves forward when slept on; nobody sleeps for real.
class BenchClock final : public lv::Clock
{
public:
    WallTime wallNow() const override
    {
        return WallTime(std::chrono::duration_cast<WallTime::duration>(
            std::chrono::nanoseconds(kStartNs + m_ns.load())));
    }
    std::chrono::nanoseconds monotonicNow() const override
    {
        return std::chrono::nanoseconds(m_ns.load());
    }
    void sleepFor(std::chrono::nanoseconds d) override
    {
        m_ns += d.count();
        std::this_thread::yield();
    }

private:
    static constexpr std::int64_t kStartNs = 1'600'000'000'000'000'000;
    std::atomic<std::int64_t> m_ns{0};
};

// HOME, the XDG folders and the install root in a fresh temporary folder, with
// shared names of our own, so the run never meets a user's files or a running
// manager's device lock.
class ScratchHome
{
public:
    ScratchHome()
    {
        std::string tmpl = (fs::temp_directory_path() / "lv_bench_pipeline-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_root = tmpl;
        const char* const vars[][2] = {{"HOME", "home"},
                                       {"XDG_CONFIG_HOME", "home/.config"},
                                       {"XDG_STATE_HOME", "home/.local/state"},
                                       {"XDG_DATA_HOME", "home/.local/share"},
                                       {"XDG_CACHE_HOME", "home/.cache"},
                                       {"XDG_RUNTIME_DIR", "run"},
                                       {"LUMIVANE_ROOT", "root"}};
        for (const auto& v : vars) {
            const fs::path p = m_root / v[1];
            fs::create_directories(p);
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
            setenv(v[0], p.c_str(), 1);
        }
        lv::paths::setSharedNamePrefixForTesting("lvbench" + std::to_string(getpid()) + ".");
    }
    ~ScratchHome()
    {
        lv::paths::setSharedNamePrefixForTesting("");
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

// The models' colour profiles, identity gamma tables and the K230's firmware in
// the main bundle's resources.
void installResources()
{
    const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
    fs::create_directories(resources);
    for (const char* profile : {"vx-8830QZT3.icm", "Lumivane K230.icm"}) {
        fs::copy_file(fs::path(LV_ICC_DIR) / profile, resources / profile);
    }
    fs::create_directories(resources / "Firmware");
    for (const fs::directory_entry& e : fs::directory_iterator(LV_FIRMWARE_DIR)) {
        fs::copy_file(e.path(), resources / "Firmware" / e.path().filename());
    }
    for (const char* name : {"Docmode.gmm", "CSNmlMode.gmm", "CSDocMode.gmm", "Bizmode.gmm"}) {
        std::ofstream out(resources / name, std::ios::binary);
        for (int i = 0; i < 768; ++i) {
            out.put(static_cast<char>(i % 256));
        }
    }
}

// A photograph-like face: smooth colour fields with fine grain, which JPEG
// finds far harder than a text page.
lv::sim::Image photoPage(std::uint32_t width, std::uint32_t height)
{
    lv::sim::Image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(std::size_t{3} * width * height);
    std::uint32_t seed = 12345;
    std::uint8_t* p = image.rgb.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) % 25) - 12;
            const double u = x / 260.0;
            const double v = y / 340.0;
            const double base[3] = {128 + 90 * std::sin(u) * std::cos(v),
                                    128 + 80 * std::cos(u * 0.7 + v),
                                    120 + 70 * std::sin(u * 0.5 - v * 1.3)};
            for (const double c : base) {
                const int value = static_cast<int>(c) + grain;
                *p++ = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
    }
    return image;
}

lv::sim::Image textPage(std::uint32_t width, std::uint32_t height)
{
    lv::sim::Image image;
    std::string error;
    if (!lv::sim::makePattern("text", width, height, &image, &error)) {
        std::fprintf(stderr, "text page: %s\n", error.c_str());
        std::exit(1);
    }
    return image;
}

LVIMG* copyOf(const LVIMG* page)
{
    const Rect r{0, 0, static_cast<std::int16_t>(page->height),
                 static_cast<std::int16_t>(page->width)};
    LVIMG* p = nullptr;
    if (CreateNewLVIMGPtr(&p, &r, page->depth) != 0) {
        return nullptr;
    }
    std::memcpy(p->data, page->data, page->size);
    return p;
}

std::int64_t since(Steady::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start).count();
}

// Adds up the real time of a step; any thread.
class StageTimer
{
public:
    template <typename F>
    auto time(F&& step)
    {
        const Steady::time_point start = Steady::now();
        auto result = step();
        m_ns += since(start);
        return result;
    }
    void add(std::int64_t ns) { m_ns += ns; }
    double seconds() const { return static_cast<double>(m_ns.load()) / 1e9; }

private:
    std::atomic<std::int64_t> m_ns{0};
};

// The scan controller of the run: every face goes into the open PDF as the
// page-arrival step saves it; the first front and back are kept to time
// compression alone afterwards.
class PdfController final : public QuietScanController
{
public:
    explicit PdfController(PdfContextRef pdf, fs::path folder)
        : m_pdf(pdf), m_folder(std::move(folder))
    {
    }
    ~PdfController() override
    {
        for (LVIMG*& sample : m_samples) {
            DisposeLVIMG(sample);
        }
    }

    std::int32_t occurScanError(std::uint32_t code) override
    {
        error = code;
        return 0;
    }
    void scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        if (page == nullptr) {
            ended = isLastPage;
        }
    }
    std::int32_t scanCompleteResult(LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        if (page == nullptr || page->theLVIMG == nullptr || *page->theLVIMG == nullptr) {
            scanComplete(page, isLastPage);
            return 0;
        }
        LVIMG*& sample = m_samples[page->bFront != 0 ? 0 : 1];
        if (sample == nullptr) {
            sample = copyOf(*page->theLVIMG);
            sampleType = page->uiImageType;
        }
        PdfAddImageOptions options;
        options.quality = kQuality;
        options.volume = m_folder;
        options.pageCount = pages + 1;
        PdfFileTotals totals;
        totals.pdfMakeThreadLock = m_threadLock;
        const std::int32_t r =
            pdfAdd.time([&] { return PDF_AddImage(m_pdf, page, options, &totals); });
        m_threadLock = totals.pdfMakeThreadLock;
        if (r == 0) {
            ++pages;
        }
        return r;
    }

    /// The first front (0) and back (1) as the chain handed them over; the
    /// controller's.
    const LVIMG* sample(int face) const { return m_samples[face]; }

    StageTimer pdfAdd;  // compression and the PDF write of every page
    std::atomic<std::uint32_t> pages{0};
    std::atomic<std::uint32_t> error{0};
    std::atomic<bool> ended{false};
    std::uint16_t sampleType = 0;  // transfer thread, read after the run

private:
    PdfContextRef m_pdf;
    fs::path m_folder;
    LVIMG* m_samples[2] = {nullptr, nullptr};  // transfer thread, read after the run
    bool m_threadLock = false;
};

// The faces of a two-sided sheet as the chain took them before the back went
// beside the front: both halves of the split stream decoded on the transfer
// thread, one after the other, so the back's decode adds to the sheet's time
// there (its steps follow the front's: the model runs them one after the
// other).
class OneThreadFaces final : public lv::devctl::TwoSidedFaces
{
public:
    explicit OneThreadFaces(LvDevCtl& device) : m_device(device) {}

    std::uint32_t take(LV_IMAGE_PARAMS& params) override
    {
        m_params = &params;
        std::uint8_t* d0 = reinterpret_cast<std::uint8_t*>(params.pFrontData);
        params.pFrontData = nullptr;
        std::uint8_t* d1 = nullptr;
        m_frontLength = params.ulFrontLength;
        ImageDescription* split = nullptr;
        const std::int32_t r = QTJPEG_SplitJPEG(&d0, &d1, &m_frontLength, &m_backLength, &split);
        m_front.reset(d0);
        m_back.reset(d1);
        m_split.reset(split);
        if (r != 0 || !m_split || !m_back) {
            return r != 0 ? static_cast<std::uint32_t>(r) : 1;
        }
        m_split->hRes = params.usResX;
        m_split->vRes = params.usResY;
        return 0;
    }
    std::uint32_t decodeFront(bool first, lv::devctl::ImagePtr* image,
                              lv::devctl::DescriptionPtr* desc) override
    {
        if (first) {
            if (const std::uint32_t r = m_device.DoStartImageProcessing(m_split.get(), m_params);
                r != 0) {
                return r;
            }
        }
        if (const std::uint32_t r = decode(true, &m_backImage, &m_backDesc); r != 0) {
            return r;
        }
        return decode(false, image, desc);
    }
    std::uint32_t decodeBack(lv::devctl::ImagePtr* image, lv::devctl::DescriptionPtr* desc) override
    {
        *image = std::move(m_backImage);
        *desc = std::move(m_backDesc);
        return 0;
    }
    std::uint32_t decodeAgain(bool front, lv::devctl::ImagePtr* image,
                              lv::devctl::DescriptionPtr* desc) override
    {
        return decode(!front, image, desc);
    }
    void release(bool) override {}

private:
    std::uint32_t decode(bool back, lv::devctl::ImagePtr* image, lv::devctl::DescriptionPtr* desc)
    {
        desc->reset(NewImageDescription());
        if (!*desc) {
            return 1;
        }
        **desc = *m_split;
        LVIMG* raw = nullptr;
        const std::int32_t r =
            QTJPEG_ReadSplitedJPEG(back ? m_back.get() : m_front.get(),
                                   back ? m_backLength : m_frontLength, desc->get(), &raw);
        image->reset(raw);
        return r != 0 || raw == nullptr ? 1 : 0;
    }

    LvDevCtl& m_device;
    LV_IMAGE_PARAMS* m_params = nullptr;
    lv::devctl::JpegBytesPtr m_front;
    lv::devctl::JpegBytesPtr m_back;
    std::uint32_t m_frontLength = 0;
    std::uint32_t m_backLength = 0;
    lv::devctl::DescriptionPtr m_split;
    lv::devctl::ImagePtr m_backImage;
    lv::devctl::DescriptionPtr m_backDesc;
};

// A scanner model (the 8830 or the K230) with its steps timed, and the feeder
// topped up before each page is read.
template <typename Model>
class TimedModel final : public Model
{
public:
    TimedModel(lv::sim::Device& device, bool backBeside, std::uint32_t sheetWidth, bool textBack)
        : m_device(device), m_backBeside(backBeside)
    {
        this->setFacesInParallelForTesting(backBeside);
        m_text = textPage(sheetWidth, kA4Height);
        m_back = textBack ? m_text : photoPage(sheetWidth, kA4Height);
    }

    /// Puts sheets into the feeder until a few wait or the stack is all in.
    void feed()
    {
        while (m_fed < kSheets && m_device.sheetsWaiting() < kSheetsAhead) {
            lv::sim::Sheet sheet;
            sheet.front = m_text;
            sheet.back = m_back;
            m_device.addSheet(std::move(sheet));
            ++m_fed;
        }
    }

    std::uint32_t DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                 unsigned long* backLength) override
    {
        feed();
        return read.time(
            [&] { return Model::DoGetImageData(front, frontLength, back, backLength); });
    }
    std::uint32_t DoLoadPaper(bool* firstSheet, bool* noMorePaper) override
    {
        return read.time([&] { return Model::DoLoadPaper(firstSheet, noMorePaper); });
    }
    std::uint32_t DoStartScan() override
    {
        return read.time([&] { return Model::DoStartScan(); });
    }
    std::uint32_t DoAdjustmentAfterPageScan(bool firstPage, LV_IMAGEDATA_INFO* info) override
    {
        return read.time([&] { return Model::DoAdjustmentAfterPageScan(firstPage, info); });
    }
    std::uint32_t DoImageProcess(LV_IMAGE_PARAMS* params, bool first) override
    {
        if constexpr (std::is_same_v<Model, LvDevCtl8830>) {
            if (!m_backBeside && params != nullptr && params->bDuplex) {
                return transfer.time([&] {
                    OneThreadFaces faces(*this);
                    return this->runPageChain(params, first, faces, "LvDevCtl",
                                              "LvDevCtl::DoImageProcess");
                });
            }
        }
        return transfer.time([&] { return Model::DoImageProcess(params, first); });
    }
    std::uint32_t DoDistortion(LVIMG** image, ImageDescription* desc, bool front) override
    {
        return chain.time([&] { return Model::DoDistortion(image, desc, front); });
    }
    std::uint32_t DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool front,
                                         LV_IMAGE_PARAMS* params) override
    {
        return chain.time(
            [&] { return Model::DoSingleFacePreProcess(image, desc, front, params); });
    }
    std::uint32_t DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc, bool front,
                                           LV_IMAGE_PARAMS* params) override
    {
        return chain.time(
            [&] { return Model::DoSingleFaceImageProcess(image, desc, front, params); });
    }

    StageTimer read;      // feeding, scanning and reading a sheet, the scanner's work
                          // included (the K230: the host's imaging threads too)
    StageTimer transfer;  // all of a sheet's processing on the transfer thread
    StageTimer chain;     // the chain's steps, the hand-over to the PDF included

private:
    lv::sim::Device& m_device;
    const bool m_backBeside;  // false: both faces on the transfer thread
    lv::sim::Image m_text;
    lv::sim::Image m_back;
    int m_fed = 0;  // scan thread
};

// The stack's settings; `colour` is the colour setting minus one (1 colour, 2 black and
// white).
std::uint32_t writeProps(LvDevCtl& model, std::uint8_t colour)
{
    const std::uint8_t face = 3;  // both
    const std::uint16_t dpi = kDpi;
    const std::uint16_t size = 1;  // A4
    const std::pair<std::uint16_t, std::pair<const void*, std::size_t>> values[] = {
        {SCAN_FACE, {&face, 1}},
        {SCAN_RES_X, {&dpi, 2}},
        {SCAN_RES_Y, {&dpi, 2}},
        {PAGES_SIZE_CODE, {&size, 2}},
        {COLOR_MODE, {&colour, 1}}};
    LV_PROP props[std::size(values)];
    for (std::size_t i = 0; i < std::size(values); ++i) {
        props[i].id = values[i].first;
        std::memcpy(props[i].value.bytes, values[i].second.first, values[i].second.second);
    }
    return model.WriteProps(props, std::size(values));
}

// The part of compressing and adding the sample pages to a PDF that compressing
// alone takes (0 to 1); negative when a step fails.
double jpegFractionOfPdfAdd(const PdfController& controller, const fs::path& folder)
{
    if (controller.sampleType != 0) {
        return 0;  // 1-bit pages: no JPEG (their rows are coded in the chain, before the hand-over)
    }
    fs::path url = folder / "samples.pdf";
    PdfContextRef pdf = nullptr;
    if (PDF_Start(&url, &pdf) != 0) {
        return -1;
    }
    StageTimer jpeg;
    StageTimer add;
    PdfFileTotals totals;
    bool ok = true;
    for (int round = 0; round < 2 * kSampleRounds && ok; ++round) {
        const int face = round % 2;
        const LVIMG* sample = controller.sample(face);
        if (sample == nullptr) {
            ok = false;
            break;
        }
        ImageDescription desc;
        desc.hRes = desc.vRes = kDpi;
        desc.depth = static_cast<std::int16_t>(sample->depth);
        JpegHandle data = nullptr;
        ok = jpeg.time([&] {
            return QTJPEG_CompressJPEG(sample, &desc, kQuality, controller.sampleType, &data);
        }) == 0;
        DisposeJpegHandle(data);
        LVIMG* page = copyOf(sample);  // the writer takes the page it compressed
        LV_PAGE_COMPRESS compress{controller.sampleType, &page, &desc, 0,
                                  static_cast<std::uint8_t>(face == 0)};
        PdfAddImageOptions options;
        options.quality = kQuality;
        options.volume = folder;
        options.pageCount = static_cast<std::uint32_t>(round + 1);
        ok = ok && page != nullptr &&
             add.time([&] { return PDF_AddImage(pdf, &compress, options, &totals); }) == 0;
        DisposeLVIMG(page);
    }
    ok = PDF_End(&pdf) == 0 && ok;
    if (!ok || add.seconds() <= 0) {
        return -1;
    }
    return std::min(1.0, jpeg.seconds() / add.seconds());
}

// The runs: the 8830's chain as it is, the 8830 with both faces decoded on one
// thread, the K230, and the 8830's chain in black and white.
enum Run
{
    kFacesOnOneThread = 0,
    kBackBeside = 1,
    kK230 = 2,
    kBlackAndWhite = 3,
};

// Per run, for the closing ratios.
struct RunFigures
{
    double transferPerSheet = 0;  // transfer-thread seconds per sheet
    double pagesPerSecond = 0;
    double cores = 0;
    double cpuPerPage = 0;  // processor seconds per face
};
std::map<int, RunFigures> g_runs;

template <typename Model>
void runStack(benchmark::State& state, Run run)
{
    const bool backBeside = run != kFacesOnOneThread;
    const bool k230 = run == kK230;
    const bool blackAndWhite = run == kBlackAndWhite;
    for (auto _ : state) {
        ScratchHome home;
        BenchClock clock;
        lv::setClockForTesting(&clock);
        installResources();
        lv::sim::DeviceConfig config;
        if (k230) {
            config.productId = 0x117F;  // fresh from its loader: the device's creation
                                        // downloads the firmware before the timed scan
        } else {
            config.eeprom.hosei[6] = config.eeprom.hosei[13] = 10000;  // a lens that moves nothing
            config.eeprom.positionFront = config.eeprom.positionBack = 2656;
        }
        // the K230's lamp is ready at once: its host retries the lamp command without
        // sleeping, so on this clock a warm-up would never pass
        config.lampWarmUp = k230 ? std::chrono::milliseconds(0) : std::chrono::seconds(10);
        config.pageCycle = std::chrono::milliseconds(600);
        auto device = lv::sim::Device::create(config);
        lv::sim::SimBackend bus;
        bus.plug(*device);
        LvUSBDriver driver{nullptr, bus, nullptr};

        const fs::path folder = home.root() / "home";
        fs::path url = folder / "stack.pdf";
        PdfContextRef pdf = nullptr;
        std::string failure;
        if (PDF_Start(&url, &pdf) != 0) {
            failure = "PDF_Start failed";
        }
        PdfController controller(pdf, folder);
        TimedModel<Model> model(*device, backBeside, k230 ? kK230Width : kWindowWidth,
                                blackAndWhite);
        model.SetScanController(&controller);
        if (failure.empty() &&
            (driver.Initialize() != 0 || model.Initialize(&driver) != 0 ||
             model.CreateDevice() != 0 || writeProps(model, blackAndWhite ? 2 : 1) != 0)) {
            failure = "the simulated scanner did not open";
        }
        const Steady::time_point start = Steady::now();
        const std::clock_t cpuStart = std::clock();
        if (failure.empty()) {
            model.feed();
            if (model.Start() != 0) {
                failure = "the scan did not start";
            }
            // the benchmark's own wait: it polls gently so that the scan and transfer
            // threads keep the processors to themselves
            while (model.isScanning()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        const double wall = static_cast<double>(since(start)) / 1e9;
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        if (PDF_End(&pdf) != 0 && failure.empty()) {
            failure = "PDF_End failed";
        }
        (void)model.ReleaseDevice();
        const double fraction = jpegFractionOfPdfAdd(controller, folder);
        lv::setClockForTesting(nullptr);

        if (failure.empty() && (controller.error != 0 || !controller.ended)) {
            failure = "the scan ended with error " + std::to_string(controller.error.load());
        }
        if (failure.empty() && controller.pages != 2u * kSheets) {
            failure = std::to_string(controller.pages.load()) + " of " +
                      std::to_string(2 * kSheets) + " pages reached the PDF";
        }
        if (failure.empty() && device->violationCount() != 0) {
            failure = "the scanner saw a protocol violation";
        }
        if (failure.empty() && fraction < 0) {
            failure = "the sample pages could not be compressed alone";
        }
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.SetIterationTime(wall);

        // The chain's steps include the hand-over, which is the PDF stage; the rest
        // of the transfer thread's work per sheet is decoding and splitting the
        // duplex stream.
        const double pdfAdd = controller.pdfAdd.seconds();
        const double stages[] = {
            model.read.seconds(),
            std::max(0.0, model.transfer.seconds() - model.chain.seconds()),
            std::max(0.0, model.chain.seconds() - pdfAdd),
            pdfAdd * fraction,
            pdfAdd * (1 - fraction),
        };
        const char* const names[] = {"share_read", "share_decode", "share_chain", "share_jpeg",
                                     "share_pdf"};
        double total = 0;
        for (const double s : stages) {
            total += s;
        }
        state.counters["pages_per_second"] = controller.pages / wall;
        state.counters["cores"] = cpu / wall;
        state.counters["cpu_per_page"] = cpu / controller.pages;
        g_runs[run] = {model.transfer.seconds() / kSheets, controller.pages / wall, cpu / wall,
                       cpu / controller.pages};
        std::printf(
            "\n%d-sheet duplex stack (%s), %u pages, %.2f s: %.2f pages per "
            "second, "
            "%.2f cores, %.3f processor seconds per page\n",
            kSheets,
            k230            ? "K230"
            : blackAndWhite ? "8830 in black and white, the back beside the front"
            : backBeside    ? "8830, the back beside the front"
                            : "8830, faces one after the other",
            controller.pages.load(), wall, controller.pages / wall, cpu / wall,
            cpu / controller.pages);
        std::printf("%-14s %10s %8s\n", "stage", "seconds", "share");
        for (std::size_t i = 0; i < std::size(stages); ++i) {
            const double share = total > 0 ? 100 * stages[i] / total : 0;
            state.counters[names[i]] = share;
            std::printf("%-14s %10.2f %7.1f%%\n", names[i] + 6, stages[i], share);
        }
        std::printf("PDF size %.1f MB\n\n",
                    static_cast<double>(fs::file_size(url)) / (1024.0 * 1024.0));
    }
}
void BM_DuplexStackToPdf(benchmark::State& state)
{
    const auto run = static_cast<Run>(state.range(0));
    if (run == kK230) {
        runStack<LvDevCtlK230>(state, run);
    } else {
        runStack<LvDevCtl8830>(state, run);
    }
}
BENCHMARK(BM_DuplexStackToPdf)
    ->Arg(kBackBeside)
    ->Arg(kFacesOnOneThread)
    ->Arg(kK230)
    ->Arg(kBlackAndWhite)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!lv::bench::setUpAsTheManager(LV_IPPWRAP_MODULE)) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    dwTrcOnOffFlg = 0;  // no trace ring is open here
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_runs.count(kFacesOnOneThread) != 0 && g_runs.count(kBackBeside) != 0 &&
        g_runs[kFacesOnOneThread].transferPerSheet > 0 &&
        g_runs[kFacesOnOneThread].pagesPerSecond > 0 && g_runs[kFacesOnOneThread].cores > 0) {
        const RunFigures& beside = g_runs[kBackBeside];
        const RunFigures& after = g_runs[kFacesOnOneThread];
        std::printf(
            "the back beside the front / both faces on one thread:\n"
            "  transfer-thread time per sheet %.2f, pages per second %.2f, cores %.2f\n",
            beside.transferPerSheet / after.transferPerSheet,
            beside.pagesPerSecond / after.pagesPerSecond, beside.cores / after.cores);
    }
    if (g_runs.count(kK230) != 0 && g_runs.count(kBackBeside) != 0 &&
        g_runs[kBackBeside].pagesPerSecond > 0) {
        std::printf(
            "K230 / 8830 (the same stack, imaging on the host / in the scanner):\n"
            "  pages per second %.2f\n",
            g_runs[kK230].pagesPerSecond / g_runs[kBackBeside].pagesPerSecond);
    }
    if (g_runs.count(kBlackAndWhite) != 0 && g_runs.count(kBackBeside) != 0 &&
        g_runs[kBackBeside].cpuPerPage > 0) {
        std::printf(
            "8830 black and white / colour (the back beside the front):\n"
            "  processor seconds per page %.3f / %.3f = %.2f, pages per second %.2f\n",
            g_runs[kBlackAndWhite].cpuPerPage, g_runs[kBackBeside].cpuPerPage,
            g_runs[kBlackAndWhite].cpuPerPage / g_runs[kBackBeside].cpuPerPage,
            g_runs[kBlackAndWhite].pagesPerSecond / g_runs[kBackBeside].pagesPerSecond);
    }
    return 0;
}
