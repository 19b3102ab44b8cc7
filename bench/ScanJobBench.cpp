// The main job's pipeline: a 50-sheet two-sided stack from the in-process simulated 8830 through
// the page chain into one PDF, in pages per second, and the share of each stage.
//
// Stages are timed here, around the product's own calls, never inside product code:
//   read     bulk transfers of the USB port (the scan thread)
//   decode   the base chain's queued-page step outside the per-face chain (JPEG decode, split)
//   chain    the 8830 per-face chain without the hand-over
//   jpeg     compressing a colour page, as the PDF writer does (measured on a copy of the page)
//   pdf      adding the page to the PDF, less the JPEG time of its page
// The staged run compresses colour pages twice and keeps a sheet's faces on one thread, so
// that the stages add up to the transfer thread's time; pages per second come from the plain
// run, which runs as the manager does (the back face beside the front).
#include "ManagerSetUp.h"

#include "lvapptest/TestStaging.h"
#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvcore/JpegFiles.h"
#include "lvcore/PdfPage.h"
#include "lvcore/TraceLog.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvplat/Paths.h"
#include "lvplat/UsbBackend.h"
#include "lvplat/UsbPort.h"
#include "lvsim/Device.h"
#include "lvsim/Image.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum Stage
{
    kRead,
    kDecode,
    kChain,
    kJpeg,
    kPdf,
    kStages
};
constexpr const char* kStageNames[kStages] = {"read", "decode", "chain", "jpeg", "pdf"};

struct Stages
{
    std::array<std::atomic<std::int64_t>, kStages> ns{};  // written by the device threads

    void add(Stage s, Clock::duration d)
    {
        ns[s] += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }
};

class TimingPort final : public lv::plat::UsbPort
{
public:
    TimingPort(std::unique_ptr<lv::plat::UsbPort> port, Stages& stages)
        : m_port(std::move(port)), m_stages(stages)
    {
    }
    lv::plat::UsbTransfer bulkWrite(std::span<const std::uint8_t> bytes, unsigned ms) override
    {
        const auto t0 = Clock::now();
        const lv::plat::UsbTransfer t = m_port->bulkWrite(bytes, ms);
        m_stages.add(kRead, Clock::now() - t0);
        return t;
    }
    lv::plat::UsbTransfer bulkRead(std::span<std::uint8_t> buffer, unsigned ms) override
    {
        const auto t0 = Clock::now();
        const lv::plat::UsbTransfer t = m_port->bulkRead(buffer, ms);
        m_stages.add(kRead, Clock::now() - t0);
        return t;
    }
    lv::plat::UsbStatus clearHalt(bool in) override { return m_port->clearHalt(in); }

private:
    std::unique_ptr<lv::plat::UsbPort> m_port;
    Stages& m_stages;
};

class TimingBackend final : public lv::plat::UsbBackend
{
public:
    TimingBackend(lv::plat::UsbBackend& bus, Stages& stages) : m_bus(bus), m_stages(stages) {}
    std::vector<lv::plat::UsbDeviceInfo> devices() override { return m_bus.devices(); }
    std::uint32_t watch(Listener listener) override { return m_bus.watch(std::move(listener)); }
    void unwatch() override { m_bus.unwatch(); }
    std::uint32_t open(const lv::plat::UsbDeviceInfo& device,
                       std::unique_ptr<lv::plat::UsbPort>* out) override
    {
        std::unique_ptr<lv::plat::UsbPort> port;
        const std::uint32_t r = m_bus.open(device, &port);
        if (r == 0 && port) {
            *out = std::make_unique<TimingPort>(std::move(port), m_stages);
        }
        return r;
    }

private:
    lv::plat::UsbBackend& m_bus;
    Stages& m_stages;
};

// Writes every face into one PDF, as page arrival does for a job without file splitting.
class PdfController final : public QuietScanController
{
public:
    PdfController(const fs::path& pdf, Stages* stages)
        : m_folder(pdf.parent_path()), m_stages(stages)
    {
        fs::path url = pdf;
        ok = PDF_Start(&url, &m_pdf) == 0;
    }
    ~PdfController() override { (void)PDF_End(&m_pdf); }

    std::int32_t occurScanError(std::uint32_t code) override
    {
        error = code;
        return 0;
    }
    void scanComplete(LV_PAGE_COMPRESS*, bool) override {}
    std::int32_t scanCompleteResult(LV_PAGE_COMPRESS* page, bool) override
    {
        if (page == nullptr || page->theLVIMG == nullptr || *page->theLVIMG == nullptr) {
            return 0;
        }
        const auto t0 = Clock::now();
        Clock::duration jpeg{};
        if (m_stages != nullptr && page->uiImageType == 0) {
            JpegHandle data = nullptr;
            const auto j0 = Clock::now();
            (void)QTJPEG_CompressJPEG(*page->theLVIMG, page->hDesc, kQuality, 0, &data);
            jpeg = Clock::now() - j0;
            DisposeJpegHandle(data);
        }
        const auto p0 = Clock::now();
        PdfAddImageOptions options;
        options.quality = kQuality;
        options.volume = m_folder;
        options.pageCount = ++pages;
        const std::int32_t r = PDF_AddImage(m_pdf, page, options, &m_totals);
        if (m_stages != nullptr) {
            m_stages->add(kJpeg, jpeg);
            m_stages->add(kPdf, std::max(Clock::now() - p0 - jpeg, Clock::duration{}));
            m_handOver +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        }
        return r;
    }

    std::int64_t handOverNs() const { return m_handOver.load(); }

    static constexpr std::uint32_t kQuality = 389;  // the default profile's compression rate
    bool ok = false;
    std::atomic<std::uint32_t> error{0};
    std::atomic<std::uint32_t> pages{0};

private:
    fs::path m_folder;
    Stages* m_stages;
    PdfContextRef m_pdf = nullptr;
    PdfFileTotals m_totals;
    std::atomic<std::int64_t> m_handOver{0};
};

// Times the queued-page step and the per-face chain around the product's own calls.
class TimedModel final : public LvDevCtl8830
{
public:
    std::uint32_t DoImageProcess(LV_IMAGE_PARAMS* params, bool first) override
    {
        const auto t0 = Clock::now();
        const std::uint32_t r = LvDevCtl8830::DoImageProcess(params, first);
        m_process +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        return r;
    }
    std::uint32_t DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc, bool front,
                                           LV_IMAGE_PARAMS* params) override
    {
        const auto t0 = Clock::now();
        const std::uint32_t r = LvDevCtl8830::DoSingleFaceImageProcess(image, desc, front, params);
        m_face += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        return r;
    }
    std::atomic<std::int64_t> m_process{0};
    std::atomic<std::int64_t> m_face{0};
};

constexpr int kSheets = 50;
constexpr std::uint16_t kDpi = 150;

lv::sim::Image pattern(const char* name)
{
    lv::sim::Image image;
    std::string error;
    // A4 at 150 dpi, as wide as the whole scan window
    (void)lv::sim::makePattern(name, 10624 * kDpi / 1200, 1754, &image, &error);
    return image;
}

// One run of the stack; false when the job did not write every face.
bool runStack(const fs::path& pdf, Stages* stages, TimedModel* model, std::uint32_t* pages)
{
    lv::sim::DeviceConfig config;  // a calibrated unit: neutral lens, centred faces
    config.eeprom.hosei[6] = config.eeprom.hosei[13] = 10000;
    config.eeprom.positionFront = config.eeprom.positionBack = 2656;
    auto device = lv::sim::Device::create(config);
    static const lv::sim::Image text = pattern("text");
    static const lv::sim::Image bars = pattern("bars");
    for (int i = 0; i < kSheets; ++i) {
        lv::sim::Sheet sheet;
        sheet.front = i % 2 ? bars : text;
        sheet.back = text;
        device->addSheet(std::move(sheet));
    }
    lv::sim::SimBackend sim;
    sim.plug(*device);
    Stages unused;
    TimingBackend bus(sim, stages != nullptr ? *stages : unused);
    LvUSBDriver driver{nullptr, bus, nullptr};
    PdfController controller(pdf, stages);
    model->SetScanController(&controller);
    model->setFacesInParallelForTesting(stages == nullptr);
    if (!controller.ok || driver.Initialize() != 0 || model->Initialize(&driver) != 0 ||
        model->CreateDevice() != 0) {
        return false;
    }
    const std::uint8_t face = 3;
    const std::uint16_t size = 1;   // A4
    const std::uint8_t colour = 1;  // colour pages, stored as JPEG
    LV_PROP props[5];
    const std::pair<std::uint16_t, std::pair<const void*, std::size_t>> values[] = {
        {SCAN_FACE, {&face, 1}},
        {SCAN_RES_X, {&kDpi, 2}},
        {SCAN_RES_Y, {&kDpi, 2}},
        {PAGES_SIZE_CODE, {&size, 2}},
        {COLOR_MODE, {&colour, 1}}};
    for (std::size_t i = 0; i < 5; ++i) {
        props[i].id = values[i].first;
        std::memcpy(props[i].value.bytes, values[i].second.first, values[i].second.second);
    }
    if (model->WriteProps(props, 5) != 0 || model->Start() != 0) {
        return false;
    }
    model->waitWhileScanning();
    (void)model->ReleaseDevice();
    if (stages != nullptr) {
        // the per-face chain includes the hand-over; the queued-page step includes the chain
        const std::int64_t faces = model->m_face.load();
        stages->ns[kChain] += faces - controller.handOverNs();
        stages->ns[kDecode] += model->m_process.load() - faces;
    }
    *pages = controller.pages.load();
    return controller.error.load() == 0 && *pages == 2u * kSheets;
}

class ScanJob : public benchmark::Fixture
{
public:
    void SetUp(benchmark::State&) override
    {
        m_home = std::make_unique<lv::test::TempHome>();
        m_scoped = std::make_unique<lv::test::ScopedClock>(m_clock);
        lv::test::stageScannerResources(lv::paths::mainBundle());
        (void)InitLog();
    }
    void TearDown(benchmark::State&) override
    {
        (void)TerminateLog();
        m_scoped.reset();
        m_home.reset();
    }

protected:
    fs::path pdf() const { return m_home->home() / "job.pdf"; }

    lv::test::ManualClock m_clock;  // lamp warm-up and paper cycles take no real time
    std::unique_ptr<lv::test::TempHome> m_home;
    std::unique_ptr<lv::test::ScopedClock> m_scoped;
};

BENCHMARK_DEFINE_F(ScanJob, SimulatorToPdf)(benchmark::State& state)
{
    std::uint32_t pages = 0;
    for (auto _ : state) {
        TimedModel model;
        if (!runStack(pdf(), nullptr, &model, &pages)) {
            state.SkipWithError("the job did not write every face");
            return;
        }
        fs::remove(pdf());
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK_REGISTER_F(ScanJob, SimulatorToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_DEFINE_F(ScanJob, StageShares)(benchmark::State& state)
{
    Stages stages;
    std::uint32_t pages = 0;
    for (auto _ : state) {
        TimedModel model;
        if (!runStack(pdf(), &stages, &model, &pages)) {
            state.SkipWithError("the job did not write every face");
            return;
        }
        fs::remove(pdf());
    }
    double total = 0;
    for (const auto& ns : stages.ns) {
        total += static_cast<double>(ns.load());
    }
    for (int s = 0; s < kStages; ++s) {
        state.counters[std::string(kStageNames[s]) + "_%"] =
            total > 0 ? 100.0 * static_cast<double>(stages.ns[s].load()) / total : 0.0;
    }
}
BENCHMARK_REGISTER_F(ScanJob, StageShares)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (!lv::bench::setUpAsTheManager(LV_IPPWRAP_MODULE)) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
