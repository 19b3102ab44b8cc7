// The K250/K260 and K270 device classes against the simulated scanner: connection of each
// model, property limits, windows and the pre-read mode, the A3 carrier-sheet size, the
// K270's button, mode pages, paper loading and two-stream reading, whole stacks through the
// threads and every injected fault; the K270's two-sided chain with a carrier sheet.
//
// Contents
//   Controller, Probe, Scan      the scan controller that records, a model probed by product
//   KModelsTest                  identification, property limits, windows and pre-read mode,
//                                the A3 carrier-sheet size
//   the K270                     its pre-read mode and mode pages, its button, ejecting a sheet
//                                left behind, the mixed-mode multi-feed
//   stacks                       whole stacks, a run begun at card size, automatic pages cropped,
//                                every injected fault
//   FakePlugin                   the two-sided carrier sheet
#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcmdblock/DeviceLog.h"
#include "lvcore/JpegFiles.h"
#include "lvcroptest/ScannedPageGen.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctltest/NoTraceFile.h"
#include "lvdevctltest/PrintTilt.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvkmodels/LvK270DevCtl.h"
#include "lvplat/Paths.h"
#include "lvsim/Device.h"
#include "lvsim/Image.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::cmdblock;
using namespace lv::kmodels;
using namespace std::chrono_literals;

struct Face
{
    std::int32_t width;
    std::int32_t height;
    bool front;
    double tilt = 0;  // of its print, when the controller measures it
};

class Controller final : public QuietScanController
{
public:
    std::int32_t scanClick() override
    {
        ++clicks;
        return 0;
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
            return;
        }
        LVIMG* image = page->theLVIMG ? *page->theLVIMG : nullptr;
        const double tilt = image != nullptr && measureTilt
                                ? lv::devctltest::printTilt(*image, page->hDesc->hRes)
                                : 0;
        {
            std::lock_guard lock(mutex);
            faces.push_back(
                {image ? image->width : 0, image ? image->height : 0, page->bFront != 0, tilt});
        }
        if (page->siIMFRStatus == 2 && image != nullptr) {
            // as the scan job keeps a multi-feed sheet for the review: it takes the page by
            // clearing the pointer and copies the description, which stays the chain's
            DisposeLVIMG(image);
            *page->theLVIMG = nullptr;
        }
    }
    std::uint8_t hardWareType() const override { return hardware; }
    void addLastestScanCount() override { ++scanned; }
    bool longPaperCrop() const override { return longCrop; }

    std::vector<Face> takeFaces()
    {
        std::lock_guard lock(mutex);
        return faces;
    }

    std::uint8_t hardware = 10;
    bool longCrop = false;
    bool measureTilt = false;
    std::atomic<int> clicks{0};
    std::atomic<int> scanned{0};
    std::atomic<std::uint32_t> error{0};
    std::atomic<bool> ended{false};
    std::mutex mutex;
    std::vector<Face> faces;  // guarded by mutex
};

// A model with what reaches its page chain recorded, and direct commands on a driver the
// test opened (no button thread, whose pauses would move the manual clock).
template <class Base>
class Probe final : public Base
{
public:
    using Base::m_props;
    std::atomic<bool> openedByTest{false};

    std::uint32_t DoImageProcess(LV_IMAGE_PARAMS* params, bool first) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_lengths.push_back({params->ulFrontLength, params->ulBackLength});
        }
        return Base::DoImageProcess(params, first);
    }
    std::uint32_t DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc, bool front,
                                           LV_IMAGE_PARAMS* params) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_codes.push_back(m_props.PAGES_SIZE_CODE);
        }
        return Base::DoSingleFaceImageProcess(image, desc, front, params);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lengths()
    {
        std::lock_guard lock(m_mutex);
        return m_lengths;
    }
    std::vector<std::uint32_t> codes()
    {
        std::lock_guard lock(m_mutex);
        return m_codes;
    }
    bool fixedPageSize() const { return this->m_bFixedPageSize; }
    void setFixedPageSize(bool fixed) { this->m_bFixedPageSize = fixed; }
    void attach(_A3AttachInterfaceStruct** plugin)
    {
        static int bundle = 0;
        this->SetA3Attach(reinterpret_cast<__CFBundle*>(&bundle), plugin);
    }

protected:
    bool isDeviceCreated() const override { return openedByTest || Base::isDeviceCreated(); }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_lengths;
    std::vector<std::uint32_t> m_codes;
};

using K250 = Probe<LvDevCtlK250>;
using K270 = Probe<LvDevCtlK270>;

LV_PROP prop(std::uint16_t id, const void* value, std::size_t size)
{
    LV_PROP p;
    p.id = id;
    std::memcpy(p.value.bytes, value, size);
    return p;
}

lv::sim::Image pattern(const char* name, std::uint32_t w, std::uint32_t h)
{
    lv::sim::Image image;
    std::string error;
    EXPECT_TRUE(lv::sim::makePattern(name, w, h, &image, &error)) << error;
    return image;
}

lv::sim::DeviceConfig product(std::uint16_t id)
{
    lv::sim::DeviceConfig config;
    config.productId = id;
    return config;
}

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Scan
{
    std::uint8_t face = 1;
    std::uint16_t dpi = 300;
    std::uint16_t size = 1;
    std::uint8_t mixed = 0;
    double width = 0;
    double length = 0;
};

class KModelsTest : public ::testing::Test
{
protected:
    KModelsTest()
    {
        LOG_MODE = 0;
        const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
        fs::create_directories(resources);
        for (const char* icc : {"Lumivane K250.icm", "Lumivane K6600.icm"}) {
            fs::copy_file(fs::path(LV_ICC_DIR) / icc, resources / icc);
        }
        for (const char* name : {"Docmode.gmm", "CSNmlMode.gmm", "CSDocMode.gmm", "Bizmode.gmm"}) {
            std::ofstream out(resources / name, std::ios::binary);
            for (int i = 0; i < 768; ++i) {
                out.put(static_cast<char>(i % 256));
            }
        }
    }
    ~KModelsTest() override { LOG_MODE = 0; }

    // Plugs a scanner of the config's product (its bus entry may claim another id).
    void plug(const lv::sim::DeviceConfig& config, std::uint16_t busProduct = 0)
    {
        m_device = lv::sim::Device::create(config);
        ASSERT_NE(nullptr, m_device);
        const lv::plat::UsbDeviceInfo info{m_device->vendorId(),
                                           busProduct ? busProduct : m_device->productId(),
                                           m_device->locationId(), true};
        m_bus.plug(info, lv::sim::SimBackend::scannerEndpoints(), m_device.get());
        m_driver = std::make_unique<LvUSBDriver>(nullptr, m_bus, nullptr);
        ASSERT_EQ(0u, m_driver->Initialize());
    }
    // Sets the model up on the plugged scanner and connects (threads included).
    template <class Model>
    std::uint32_t connect(Model& model)
    {
        model.SetScanController(&m_controller);
        EXPECT_EQ(0u, model.Initialize(m_driver.get()));
        return model.CreateDevice();
    }
    // Opens the plugged scanner for direct commands and scans without the button thread,
    // whose pauses would move the manual clock under a scan's feet.
    template <class Model>
    void open(Model& model, Controller* controller = nullptr)
    {
        model.SetScanController(controller ? controller : &m_controller);
        ASSERT_EQ(0u, model.Initialize(m_driver.get()));
        ASSERT_EQ(0u, m_driver->OpenDevice());
        model.openedByTest = true;
    }
    using Lengths = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Opened
    {
        std::unique_ptr<LvDevCtl8830> model;
        std::function<Lengths()> lengths;  // front and back data of each page processed
    };
    template <class Model>
    Opened openAs(Controller& controller)
    {
        auto m = std::make_unique<Model>();
        Opened o;
        o.lengths = [p = m.get()] { return p->lengths(); };
        open(*m, &controller);
        o.model = std::move(m);
        return o;
    }
    // The model class of the product, opened for scans that report to controller.
    Opened openModel(std::uint16_t product, Controller& controller)
    {
        return product == 0x11A2 ? openAs<K270>(controller) : openAs<K250>(controller);
    }
    static void setProps(LvDevCtl& model, const Scan& s)
    {
        const LV_PROP list[] = {prop(SCAN_FACE, &s.face, 1),
                                prop(SCAN_RES_X, &s.dpi, 2),
                                prop(SCAN_RES_Y, &s.dpi, 2),
                                prop(PAGES_SIZE_CODE, &s.size, 2),
                                prop(MIXEDPAPERSIZE_SUPPORT, &s.mixed, 1),
                                prop(CUST_PAGE_WIDTH, &s.width, 8),
                                prop(CUST_PAGE_LENGTH, &s.length, 8)};
        ASSERT_EQ(0u, model.WriteProps(list, 7));
    }
    static void scan(LvDevCtl& model)
    {
        ASSERT_EQ(0u, model.Start());
        model.waitWhileScanning();
    }
    void expectClean() const
    {
        EXPECT_EQ(0u, m_device->violationCount())
            << (m_device->violations().empty() ? "" : m_device->violations().front());
    }

    NoTraceFile m_noTrace;
    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
    lv::sim::SimBackend m_bus;
    std::unique_ptr<lv::sim::Device> m_device;
    std::unique_ptr<LvUSBDriver> m_driver;
    Controller m_controller;
};

TEST_F(KModelsTest, EachModelIsIdentifiedByItsProductField)
{
    struct Case
    {
        std::uint16_t device;  // the scanner simulated
        std::uint16_t bus;     // the product id the bus reports
        bool k270;
        std::uint32_t code;
    };
    const Case cases[] = {
        {0x10FE, 0x10FE, false, 0},
        {0x1135, 0x1135, false, 0},
        {0x1155, 0x1155, false, 0},
        {0x116F, 0x116F, false, 0},
        {0x1135, 0x116F, false, kWrongProduct},  // a K260M reporting the K250M's field
        {0x11A2, 0x11A2, false, kWrongProduct},  // the K250 class does not take the K270
        {0x11A2, 0x11A2, true, 0},
        {0x10FE, 0x11A2, true, kWrongProduct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device << " on " << c.bus);
        lv::sim::DeviceConfig config;
        config.productId = c.device;
        config.locationId = 0x14100000u + static_cast<std::uint32_t>(&c - cases);
        config.revision = "0B07";
        plug(config, c.bus);
        std::unique_ptr<LvDevCtl8830> model;
        std::uint32_t r = 0;
        if (c.k270) {
            auto m = std::make_unique<K270>();
            r = connect(*m);
            model = std::move(m);
        } else {
            auto m = std::make_unique<K250>();
            r = connect(*m);
            model = std::move(m);
        }
        EXPECT_EQ(c.code, r);
        EXPECT_EQ(c.code == 0, model->isDeviceOpen());
        if (c.code == 0) {
            EXPECT_EQ(0, std::memcmp("0B07", model->props().FIRMWARE_REVISION, 5));
            EXPECT_EQ(lv::localNow().year % 100, m_device->eeprom().year);  // first-use date
            EXPECT_EQ(0u, model->ReleaseDevice());
        }
        expectClean();
        m_bus.unplug(config.locationId);
    }
}

TEST_F(KModelsTest, PropertiesAreCheckedWithEachModelsLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        bool k270;
        Scan scan;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"k250_a4", false, {3, 300, 1, 2}, 0},
        {"k250_face_4", false, {4, 300, 1}, kScanFaceError},
        {"k250_601_dpi", false, {1, 601, 1}, kXResolutionError},
        {"k250_8_75_wide", false, {1, 300, 0x8002, 0, 8.75, 10}, kPaperSizeError},
        {"k270_8_75_wide", true, {1, 300, 0x8002, 0, 8.75, 10}, kPaperSizeError},
        {"k250_34_5_long", false, {1, 300, 0x8002, 0, 8, 34.5}, kPaperSizeError},
        {"k270_34_5_long", true, {1, 300, 0x8002, 0, 8, 34.5}, 0},
        {"k270_34_6_long", true, {1, 300, 0x8002, 0, 8, 34.6}, kPaperSizeError},
        {"k270_34_5_at_600_dpi", true, {1, 600, 0x8002, 0, 8, 34.5}, 0},
        {"k250_too_narrow", false, {1, 150, 0x8002, 0, 0.05, 10}, kPaperSizeError},
        {"k250_nan_width", false, {1, 300, 0x8002, 0, nan, 10}, kPaperSizeError},
        {"k270_nan_length", true, {1, 300, 0x8002, 0, 8, nan}, kPaperSizeError},
        {"k250_mixed_3", false, {1, 300, 1, 3}, kMixedPaperError},
        {"k270_mixed_2", true, {1, 300, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K250 k250;
        K270 k270;
        LvDevCtl8830& model = c.k270 ? static_cast<LvDevCtl8830&>(k270) : k250;
        setProps(model, c.scan);
        EXPECT_EQ(c.code, model.DoCheckPropList());
    }
}

TEST_F(KModelsTest, WindowsAndThePreReadModeFollowThePageSize)
{
    plug(product(0x11A2));
    K270 model;
    open(model);
    struct Case
    {
        std::uint16_t code;
        std::uint32_t result;
        std::uint32_t length;  // of the K250 window
        std::uint32_t width;
        bool fixed;
        std::uint32_t preReadLength;  // 0: no pre-read size
    };
    const Case cases[] = {
        {1, 0, 14032, 9921, true, 14032},
        {52, 0, 6992, 4724, true, 6992},
        {0x8036, 0, 4252, 10448, true, 4252},
        {0x8001, 0, 17628, 10448, false, 18024},
        {0x8003, 0, 41424, 10448, false, 42360},
        {0x8002, 0, 12000, 9600, true, 12000},  // 10 x 8 inches
        {6, kPageSizeNotSupported, 12000, 9600, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        setProps(model, {1, 300, c.code, 0, 8.0, 10.0});
        EXPECT_EQ(c.result, model.DoSetWindowInfo());
        EXPECT_EQ(c.length, model.window().ulLength);
        EXPECT_EQ(c.length, model.window().ulPaperLength);
        EXPECT_EQ(c.width, model.window().ulWidth);
        if (c.result == 0) {
            EXPECT_EQ(c.fixed, model.fixedPageSize());
        }
        std::uint32_t length = 0;
        std::uint32_t width = 0;
        EXPECT_EQ(c.preReadLength != 0, model.preReadSize(c.code, &length, &width));
        if (c.preReadLength != 0) {
            EXPECT_EQ(c.preReadLength, length);
            EXPECT_EQ(c.width, width);
        }
    }
    expectClean();
}

TEST_F(KModelsTest, OnlyLongAutomaticPagesHaveTheA3CarrierSheetSize)
{
    struct Case
    {
        std::uint16_t size;
        double millimetres;
        bool a3;
    };
    const Case cases[] = {
        {0x8003, 900, true}, {0x8003, 365, false}, {0x8003, 366, true},
        {0x8001, 366, true}, {4, 900, false},      {0x8001, 0, false},
    };
    K270 model;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.millimetres);
        model.m_props.PAGES_SIZE_CODE = c.size;
        model.m_props.SCAN_RES_Y = 300;
        const auto lines = static_cast<unsigned long>(c.millimetres * 300 / 25.4);
        EXPECT_EQ(c.a3, model.IsA3CarrierSheetSize(lines));
    }
}

TEST_F(KModelsTest, TheK270SendsItsPreReadModeAndFourModePages)
{
    plug(product(0x11A2));
    K270 model;
    open(model);
    const fs::path log = deviceLogFolder() / "DeviceLog.log";
    LOG_MODE = 1;
    setProps(model, {1, 300, 6});
    EXPECT_EQ(kPageSizeNotSupported, model.DoScanModeSetting());
    EXPECT_FALSE(fs::exists(log)) << "nothing is sent for a size without a window";
    const std::uint8_t page36[8] = {0x36, 0x06, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(kModePageNotSupported, model.ModeSelect(page36));
    EXPECT_FALSE(fs::exists(log));

    setProps(model, {1, 300, 0x8003, 2});
    ASSERT_EQ(0u, model.DoScanModeSetting());
    LOG_MODE = 0;
    const std::string text = readAll(log);
    // "SET PRE READMODE", 300 x 300 dpi, 10448 wide, 42360 long, 05h
    EXPECT_NE(std::string::npos, text.find("01 2C 01 2C 00 00 28 D0 00 00 A5 78 05 00 00 00 "));
    for (const char* page : {"3C 06 00 80 00 C0 00 00", "38 06 D0 00 00 00 00 00",
                             "35 06 00 81 00 00 00 00", "3A 06 C0 00 00 00 00 00"}) {
        EXPECT_NE(std::string::npos, text.find(std::string("00 00 00 00 ") + page)) << page;
    }
    EXPECT_LT(text.find("Set PreRead Mode"), text.find("Mode Select"));
    expectClean();
}

TEST_F(KModelsTest, TheK270ButtonCarriesTheLongPageRequest)
{
    plug(product(0x11A2));
    K270 model;
    ASSERT_EQ(0u, connect(model));
    m_device->pressButton(true);
    while (m_controller.clicks < 1) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(model.longPageRequested());
    m_device->pressButton(false);
    while (m_controller.clicks < 2) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(model.longPageRequested());
    EXPECT_EQ(0u, model.ReleaseDevice());
    expectClean();
}

TEST_F(KModelsTest, TheK270EjectsASheetLeftInTheScanner)
{
    for (const std::uint8_t mixed : {0, 2}) {
        SCOPED_TRACE(int{mixed});
        lv::sim::DeviceConfig config = product(0x11A2);
        config.locationId = 0x14200000u + mixed;
        plug(config);
        for (int i = 0; i < 2; ++i) {
            lv::sim::Sheet sheet;
            sheet.front = pattern("text", 200, 300);
            sheet.fault = lv::sim::SheetFault::MultiFeed;  // flagged in mixed-paper mode 2
            m_device->addSheet(std::move(sheet));
        }
        K270 model;
        open(model);
        setProps(model, {1, 300, 1, mixed});
        ASSERT_EQ(0u, model.DoScanModeSetting());
        bool first = true;
        bool ended = false;
        ASSERT_EQ(0u, model.DoLoadPaper(&first, &ended));
        EXPECT_FALSE(first);
        // the sheet is never read: the next load finds it still in the paper path
        EXPECT_EQ(mixed == 2 ? lv::devctl::kMultiFeed : 0u, model.DoLoadPaper(&first, &ended));
        EXPECT_TRUE(ended);
        EXPECT_EQ(1u, m_device->sheetsWaiting());
        ended = false;
        // the path is free again; the scanner keeps its multi-feed flag until a sheet feeds,
        // and a flag found before a feed holds the next sheet back until it was reported
        EXPECT_EQ(mixed == 2 ? lv::devctl::kMultiFeed : 0u, model.DoLoadPaper(&first, &ended));
        EXPECT_FALSE(ended);
        EXPECT_EQ(mixed == 2 ? 1u : 0u, m_device->sheetsWaiting());
        if (mixed == 2) {
            EXPECT_EQ(0u, model.DoLoadPaper(&first, &ended));
            EXPECT_EQ(0u, m_device->sheetsWaiting());
        }
        expectClean();
        m_driver->CloseDevice();
        m_bus.unplug(config.locationId);
    }
}

// In mixed-paper mode 2 the scanner shows a sheet's multi feed only in the status read before
// the next feed: the next sheet stays in the feeder and is the first of the next run, never
// fed through unscanned.
TEST_F(KModelsTest, TheK270FeedsNoSheetPastAMixedModeMultiFeed)
{
    lv::sim::DeviceConfig config = product(0x11A2);
    config.locationId = 0x14300000u;
    plug(config);
    for (int i = 0; i < 4; ++i) {
        lv::sim::Sheet sheet;
        sheet.front = pattern("text", 600, 900);
        if (i == 2) {
            sheet.fault = lv::sim::SheetFault::MultiFeed;
        }
        m_device->addSheet(std::move(sheet));
    }
    Controller controller;
    controller.hardware = 14;
    Opened opened = openModel(0x11A2, controller);
    setProps(*opened.model, {1, 150, 1, 2});
    scan(*opened.model);
    EXPECT_EQ(lv::devctl::kMultiFeed, controller.error.load());
    EXPECT_EQ(3u, opened.lengths().size());  // the flagged sheet's page is kept for the review
    EXPECT_EQ(1u, m_device->sheetsWaiting());

    controller.error = 0;
    scan(*opened.model);  // the user goes on after the review
    EXPECT_EQ(0u, controller.error.load());
    EXPECT_EQ(4u, opened.lengths().size());
    EXPECT_EQ(0u, m_device->sheetsWaiting());
    m_driver->CloseDevice();
    expectClean();
    m_bus.unplug(config.locationId);
}

TEST_F(KModelsTest, StacksScanEndToEnd)
{
    struct Case
    {
        const char* name;
        std::uint16_t product;
        Scan scan;
        std::chrono::milliseconds cycle;
    };
    const Case cases[] = {
        {"k250_duplex", 0x10FE, {3, 300, 1}, 2s},         {"k270_duplex", 0x11A2, {3, 300, 1}, 2s},
        {"k270_duplex_at_once", 0x11A2, {3, 300, 1}, 0s}, {"k270_front", 0x11A2, {1, 300, 1}, 1s},
        {"k270_back", 0x11A2, {2, 300, 1}, 0s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig config = product(c.product);
        config.locationId = 0x14300000u + static_cast<std::uint32_t>(&c - cases);
        config.pageCycle = c.cycle;
        config.lampWarmUp = 2s;
        plug(config);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        const char* names[] = {"bars", "text", "gradient"};
        for (std::uint32_t i = 0; i < 3; ++i) {
            lv::sim::Sheet sheet;
            // longer than a business card: no card copies; as wide as the A4 window at
            // 300 dpi, so the window sees the sheet's own pixels
            sheet.front = pattern(names[i], 2480, 1900 + 40 * i);
            sheet.back = pattern("text", 2480, 1900 + 40 * i);
            const auto size = [](const lv::sim::Image& image, unsigned restart = 0) {
                return static_cast<std::uint32_t>(
                    lv::sim::encodeJpeg(image, 300, 300, 90, restart).size());
            };
            if (c.product != 0x11A2 && c.scan.face == 3) {
                const lv::sim::Image both = lv::sim::sideBySide(sheet.front, sheet.back);
                expected.push_back({size(both, both.width / 2 / 8), 0});
            } else if (c.scan.face == 3) {
                expected.push_back({size(sheet.front), size(sheet.back)});
            } else {
                expected.push_back({size(c.scan.face == 2 ? sheet.back : sheet.front), 0});
            }
            m_device->addSheet(std::move(sheet));
        }
        ASSERT_GT(expected[1].first, 65536u) << "a stream spans more than one chunk";
        Controller controller;
        controller.hardware = c.product == 0x11A2 ? 14 : 10;
        Opened opened = openModel(c.product, controller);
        LvDevCtl8830* model = opened.model.get();
        setProps(*model, c.scan);
        scan(*model);
        EXPECT_EQ(0u, controller.error.load());
        EXPECT_TRUE(controller.ended);
        EXPECT_EQ(expected, opened.lengths());
        EXPECT_EQ(c.scan.face == 3 ? 6u : 3u, controller.takeFaces().size());
        EXPECT_EQ(3, controller.scanned.load());
        m_driver->CloseDevice();
        expectClean();
        m_bus.unplug(config.locationId);
    }
}

TEST_F(KModelsTest, ARunBegunAtCardSizeSnapsEveryPage)
{
    lv::sim::DeviceConfig config = product(0x1155);
    plug(config);
    // 55 mm, 90 mm and 55 mm long at 300 dpi
    for (const std::uint32_t lines : {650u, 1063u, 650u}) {
        lv::sim::Sheet sheet;
        sheet.front = pattern("text", 600, lines);
        m_device->addSheet(std::move(sheet));
    }
    K250 model;
    open(model);
    setProps(model, {1, 300, 53});
    scan(model);
    EXPECT_EQ(0u, m_controller.error.load());
    EXPECT_EQ((std::vector<std::uint32_t>{0x8036, 53, 0x8036}), model.codes());
    expectClean();
}

TEST_F(KModelsTest, AutomaticPagesAreCroppedUnlessLongPagesAreLeftWhole)
{
    for (const bool longCrop : {false, true}) {
        SCOPED_TRACE(longCrop);
        lv::sim::DeviceConfig config = product(0x10FE);
        config.locationId = 0x14400000u + longCrop;
        plug(config);
        lv::sim::Sheet sheet;
        sheet.front = pattern("bars", 600, 2201);  // 186 mm: no card copy
        m_device->addSheet(std::move(sheet));
        Controller controller;
        controller.longCrop = longCrop;
        K250 model;
        open(model, &controller);
        setProps(model, {1, 300, 0x8003});
        scan(model);
        EXPECT_EQ(0u, controller.error.load());
        const std::vector<Face> faces = controller.takeFaces();
        ASSERT_EQ(1u, faces.size());
        if (longCrop) {
            // only cut to the measured paper length, a multiple of 8 lines: the whole width
            // of the window, 10448 at 300 dpi, backing included
            EXPECT_EQ(2612, faces[0].width);
            EXPECT_EQ(2200, faces[0].height);
            EXPECT_EQ(0, model.faceEndingFreshJob());
        } else {
            // the crop either found the document or names the page it could not crop
            EXPECT_TRUE(faces[0].width != 600 || model.faceEndingFreshJob() == 1);
        }
        m_driver->CloseDevice();
        expectClean();
        m_bus.unplug(config.locationId);
    }
}

TEST_F(KModelsTest, APageKeptWholeIsTurnedByItsPrintsSkewNotByOneItsCropCouldNotConfirm)
{
    // Short notes of white paper on a white backing a little darker, the scan filling the
    // paper path: the crop fits the document's sides to the few lines of print, turned some
    // degrees from the sheet, and keeps the page whole. Each face goes on uncut or cut to the
    // note, never turned by that fit: straightened by its print's skew where the deskew's
    // measurement finds it, else as scanned.
    struct Case
    {
        int dpi;
        double skew;
        int backing;
        std::uint32_t seed;
    };
    const Case cases[] = {{200, 3.0, 252, 2576}, {150, 0.0, 252, 2574}, {150, -3.0, 250, 2527}};
    int keptWhole = 0;
    int straightened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + std::to_string(c.skew) + " degrees");
        lv::sim::DeviceConfig config = product(0x10FE);
        config.locationId = 0x14500000u + static_cast<std::uint32_t>(&c - cases);
        plug(config);
        lv::croptest::ScanSpec spec;
        spec.docWidthMm = 100;
        spec.docHeightMm = 75;
        spec.kind = lv::croptest::DocKind::Note;
        spec.dpi = c.dpi;
        spec.skewDegrees = c.skew;
        spec.seed = c.seed;
        spec.sensorXmm = 101.4;  // the back's sheet sensor
        spec.sensorYmm = 6.4;
        spec.pageWidthMm = 10448 / 1200.0 * 25.4;  // the automatic size's window
        spec.background = c.backing;
        spec.paper = 255;
        spec.shadowMm = 0;
        spec.centreXmm = lv::croptest::centreXFor(spec, 0.2);
        const lv::croptest::ScannedPage scanned = lv::croptest::makeScannedPage(spec);
        ASSERT_TRUE(lv::croptest::fits(scanned));
        lv::sim::Sheet sheet;
        sheet.front.width = static_cast<std::uint32_t>(scanned.width);
        sheet.front.height = static_cast<std::uint32_t>(scanned.height);
        for (int y = 0; y < scanned.height; ++y) {
            for (int x = 0; x < scanned.width; ++x) {
                const std::uint8_t* p =
                    &scanned.pixels[static_cast<std::size_t>(y) * scanned.rowBytes +
                                    4 * static_cast<std::size_t>(x)];
                sheet.front.rgb.insert(sheet.front.rgb.end(), p + 1, p + 4);
            }
        }
        sheet.back = sheet.front;
        sheet.dpi = static_cast<unsigned>(c.dpi);
        m_device->addSheet(std::move(sheet));
        Controller controller;
        controller.measureTilt = true;
        K250 model;
        open(model, &controller);
        setProps(model, {3, static_cast<std::uint16_t>(c.dpi), 0x8001});
        model.m_props.COLOR_MODE = LV_PROP_BLOCK::kGray;
        scan(model);
        EXPECT_EQ(0u, controller.error.load());
        const std::vector<Face> faces = controller.takeFaces();
        ASSERT_EQ(2u, faces.size());
        for (const Face& f : faces) {
            const bool whole = f.width > 1.2 * scanned.docWidthPx;  // the scan, not the note
            keptWhole += whole;
            SCOPED_TRACE(std::string(f.front ? "front" : "back") +
                         (whole ? ", kept whole" : ", cut"));
            EXPECT_LE(std::fabs(f.tilt), std::fabs(c.skew) + 0.5);  // never turned away
            straightened += c.skew != 0 && std::fabs(f.tilt) < 0.5;
        }
        m_driver->CloseDevice();
        expectClean();
        m_bus.unplug(config.locationId);
    }
    EXPECT_GE(keptWhole, 4);
    EXPECT_GE(straightened, 2);
}

// A scanner that keeps answering without data (busy, an unlisted condition, empty reads) is
// shown as not answering while the run still waits on it, and the notice goes before the run
// ends; no other fault shows it.
TEST_F(KModelsTest, EveryFaultEndsTheRunWithItsCode)
{
    struct Case
    {
        const char* name;
        std::uint16_t product;
        Scan scan;
        lv::sim::SheetFault fault;  // of the second sheet
        unsigned busyPolls;
        int sheets;
        std::uint32_t code;
        std::size_t pages;  // pages that reached the transfer thread
        bool clean;
    };
    using F = lv::sim::SheetFault;
    const Case cases[] = {
        {"k250_no_paper", 0x10FE, {1, 150, 1}, F::None, 0, 0, kNoPaper, 0, true},
        {"k250_jam", 0x10FE, {1, 150, 1}, F::Jam, 0, 2, kPaperJam, 1, true},
        {"k250_multi_feed", 0x10FE, {1, 150, 1}, F::MultiFeed, 0, 2, kDoubleFeed, 1, true},
        {"k270_no_paper", 0x11A2, {1, 150, 1}, F::None, 0, 0, kNoPaper, 0, true},
        {"k270_jam", 0x11A2, {1, 150, 1}, F::Jam, 0, 2, kPaperJam, 1, true},
        {"k270_duplex_jam", 0x11A2, {3, 150, 1}, F::Jam, 0, 2, kPaperJam, 1, true},
        {"k270_cover_open_later", 0x11A2, {1, 150, 1}, F::CoverOpen, 0, 2, 0xd0040027, 1, true},
        {"k270_multi_feed", 0x11A2, {1, 150, 1}, F::MultiFeed, 0, 2, kDoubleFeed, 1, true},
        {"k270_mixed_multi_feed",
         0x11A2,
         {1, 150, 1, 2},
         F::MultiFeed,
         0,
         3,
         lv::devctl::kMultiFeed,
         2,
         true},
        {"k270_no_data", 0x11A2, {1, 150, 1}, F::None, 1000000, 2, kPaperJam, 1, true},
        {"k270_duplex_no_data", 0x11A2, {3, 150, 1}, F::None, 1000000, 2, kPaperJam, 1, true},
        {"k270_stall", 0x11A2, {1, 150, 1}, F::StallIn, 0, 2, kDataInFailed, 1, true},
        {"k270_unlisted_sense", 0x11A2, {1, 150, 1}, F::UnlistedSense, 0, 2, kPaperJam, 1, true},
        {"k270_empty_reads", 0x11A2, {1, 150, 1}, F::EmptyReads, 0, 2, kPaperJam, 1, true},
        {"k250_unlisted_sense",
         0x10FE,
         {1, 150, 1},
         F::UnlistedSense,
         0,
         2,
         kDataInFailed,
         1,
         true},
        {"k250_empty_reads", 0x10FE, {1, 150, 1}, F::EmptyReads, 0, 2, kDataInFailed, 1, true},
        {"k260_unlisted_sense",
         0x1155,
         {1, 150, 1},
         F::UnlistedSense,
         0,
         2,
         kDataInFailed,
         1,
         true},
        {"k260_empty_reads", 0x1155, {1, 150, 1}, F::EmptyReads, 0, 2, kDataInFailed, 1, true},
        {"k270_unplug", 0x11A2, {3, 150, 1}, F::Unplug, 0, 2, kCommandNotWritten, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig config = product(c.product);
        config.locationId = 0x14500000u + static_cast<std::uint32_t>(&c - cases) * 0x10000;
        plug(config);
        std::vector<bool> told;
        m_driver->setSilenceObserver([&told](bool silent) { told.push_back(silent); });
        for (int i = 0; i < c.sheets; ++i) {
            lv::sim::Sheet sheet;
            sheet.front = pattern("text", 600, 900);
            if (i == 1) {
                sheet.fault = c.fault;
                sheet.busyPolls = c.busyPolls;
            }
            m_device->addSheet(std::move(sheet));
        }
        Controller controller;
        controller.hardware = c.product == 0x11A2 ? 14 : c.product == 0x1155 ? 11 : 10;
        Opened opened = openModel(c.product, controller);
        LvDevCtl8830* model = opened.model.get();
        setProps(*model, c.scan);
        scan(*model);
        EXPECT_EQ(c.code, controller.error.load());
        EXPECT_FALSE(controller.ended);
        EXPECT_EQ(c.pages, opened.lengths().size());
        const bool silent =
            c.fault == F::UnlistedSense || c.fault == F::EmptyReads || c.busyPolls > 0;
        const std::vector<bool> expected =
            silent ? std::vector<bool>{true, false} : std::vector<bool>{};
        EXPECT_EQ(expected, told);
        m_driver->CloseDevice();
        ASSERT_EQ(0u, m_driver->LockDevice());  // the run gave the scanner back
        EXPECT_EQ(0u, m_driver->UnlockDevice());
        if (c.clean) {
            expectClean();
        }
        m_bus.unplug(config.locationId);
    }
}

// A carrier-sheet plug-in that takes every long page for a carrier sheet of the kind set,
// and unites the faces into a page as wide as both.
struct FakePlugin
{
    static inline std::atomic<int> kind{0};
    static inline std::atomic<int> unites{0};

    static int isCarrierSheet(LVIMG*, ImageDescription*, int* k, bool, int* value)
    {
        *k = kind;
        *value = 7;
        return 1;
    }
    static int unite(LVIMG** out, LVIMG* front, ImageDescription* frontDesc, LVIMG* back,
                     ImageDescription* backDesc, int, int both, int, bool*, bool, int,
                     unsigned short)
    {
        ++unites;
        const Rect bounds{0, 0, static_cast<std::int16_t>(front->height),
                          static_cast<std::int16_t>(front->width + (back ? back->width : 0))};
        if (both != 1 || CreateNewLVIMGPtr(out, &bounds, 32) != 0) {
            return -50;
        }
        std::memset((*out)->data, 0xFF, (*out)->size);
        for (ImageDescription* d : {frontDesc, backDesc}) {
            if (d != nullptr) {
                d->width = static_cast<std::uint16_t>((*out)->width);
                d->height = static_cast<std::uint16_t>((*out)->height);
                d->dataSize = (*out)->size;
            }
        }
        return 0;
    }
};

TEST_F(KModelsTest, ATwoSidedCarrierSheetGivesThePagesOfItsKind)
{
    _A3AttachInterfaceStruct table{};  // the chain calls the page slots only
    table.QDIsCarrierSheet = &FakePlugin::isCarrierSheet;
    table.QDUniteImages = &FakePlugin::unite;
    _A3AttachInterfaceStruct* tablePointer = &table;
    struct Case
    {
        int kind;
        std::vector<std::int32_t> widths;  // of the pages handed over
        int separate;                      // the sheet's separate-carrier-pages field
    };
    // both faces are cut to the carrier sheet's 220 mm (1296 dots) first
    const Case cases[] = {{0, {2592}, 0}, {1, {2592, 2592}, 1}, {5, {}, 0}};
    plug(product(0x11A2));  // the model's colour world needs its driver; nothing is sent
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        FakePlugin::kind = c.kind;
        Controller controller;
        LV_SHEET_IMG sheet;
        controller.sheets.put(sheet, 1);
        K270 model;
        model.SetScanController(&controller);
        model.attach(&tablePointer);
        ASSERT_EQ(0u, model.Initialize(m_driver.get()));
        setProps(model, {3, 150, 0x8003});
        model.m_props.COLOR_MODE = 1;   // colour pages keep their size
        model.setFixedPageSize(false);  // as the window of a long page sets it
        LV_IMAGE_PARAMS params;
        params.bDuplex = true;
        params.usResX = params.usResY = 150;
        params.ucColorMode = 1;
        params.ulPaperLength = 2200;  // 372 mm
        const auto jpeg = [](const char* name, char** data, std::uint32_t* length) {
            const std::vector<std::uint8_t> bytes =
                lv::sim::encodeJpeg(pattern(name, 1400, 2200), 150, 150, 90);
            *data = static_cast<char*>(std::malloc(bytes.size()));
            std::memcpy(*data, bytes.data(), bytes.size());
            *length = static_cast<std::uint32_t>(bytes.size());
        };
        jpeg("text", &params.pFrontData, &params.ulFrontLength);
        jpeg("bars", &params.pBackData, &params.ulBackLength);
        ASSERT_EQ(0u, model.DoImageProcess(&params, true));
        EXPECT_EQ(nullptr, params.pFrontData);
        EXPECT_EQ(nullptr, params.pBackData);
        std::vector<std::int32_t> widths;
        for (const Face& f : controller.takeFaces()) {
            widths.push_back(f.width);
        }
        EXPECT_EQ(c.widths, widths);
        EXPECT_EQ(1u, model.pageIndex());
        LV_SHEET_IMG after;
        ASSERT_TRUE(controller.sheets.read(0, &after));
        EXPECT_EQ(1, after.carrierSheet);
        EXPECT_EQ(7, after.carrierSheetValue);
        EXPECT_EQ(c.separate, after.separateCarrierPages);
    }
}

}  // namespace
