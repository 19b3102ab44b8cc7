// Start-up switches, requests of other applications, the device factory, the property list
// of a scan start, the save-folder probe, the Zarer Aror's close and the power thread's
// hand-over to the main thread.
//
// Contents
//   Request records              only well-formed records are read
//   Start-up                     Info.plist switches, the job folders swept, the OCR engines
//   Requests                     each request answered with its code
//   Device factory               product ids to classes, attaching scanners, the K6200's
//                                button and job end, window operations, power, previews,
//                                a second scanner, sleep
//   Scan start                   the property list, the job's settings taken once, the save
//                                folder probe and a missing save folder
//   The Zarer Aror's close       its codes, the results deleted only when asked
#include "AppFixture.h"

#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvcore/Common.h"
#include "lvcore/OcrLibraryState.h"
#include "lvcore/TempFiles.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvesc/LvDevCtlK6200.h"
#include "lvesc/LvDevCtlK6400.h"
#include "lvkmodels/LvK250DevCtl.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/OsErrors.h"
#include "lvplat/SysLog.h"
#include "lvports/UIErrors.h"
#include "lvusb/UsbDriverErrors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace lv::test {
namespace {

std::uint64_t propValue(const LV_PROP& p, std::size_t width)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p.value.bytes, width);
    return v;
}

const LV_PROP* findProp(const LV_PROP* props, std::uint8_t count, std::uint16_t id)
{
    for (std::uint8_t i = 0; i < count; ++i) {
        if (props[i].id == id) {
            return &props[i];
        }
    }
    return nullptr;
}

// ---- Request records ----

TEST(ExtAppRequestTest, OnlyWellFormedRecordsAreRead)
{
    const std::vector<std::uint8_t> good =
        requestRecord(768, "com.example.dest", "/Apps/D.app", "/x");
    ASSERT_TRUE(readParamsStruct(good));
    EXPECT_EQ("com.example.dest", fieldString(readParamsStruct(good)->szBundleID));

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> bad{{"short", {good.begin(), good.end() - 1}}, {"oversized", good}};
    bad[1].bytes.push_back(0);
    for (const std::size_t field : {std::size_t{4}, std::size_t{260}, std::size_t{516}}) {
        std::vector<std::uint8_t> unterminated = good;
        std::fill(unterminated.begin() + static_cast<long>(field),
                  unterminated.begin() + static_cast<long>(field) + 256, 'A');
        bad.push_back({"unterminated", unterminated});
    }
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readParamsStruct(c.bytes));
    }
}

// ---- Start-up ----

TEST_F(AppFixture, InfoPlistSwitchesAreReadAsTheStartUpKeepsThem)
{
    struct Case
    {
        Dict keys;
        std::uint8_t deviceType;
        std::int32_t usbErrorTimes;
        std::int32_t longPaperCrop;
    };
    const Case cases[] = {
        {{{"DefaultDeviceType", 22}}, 22, 20, 0},
        {{{"DefaultDeviceType", 14}, {"LongPaperCrop", 1}}, 14, 20, 1},
        {{{"DefaultDeviceType", 30}, {"USBErrorTimes", 0}}, 30, 0, 0},
        {{{"DefaultDeviceType", 0}, {"LongPaperCrop", 2}}, 30, 20, 0},
        {{{"DefaultDeviceType", 31}, {"USBErrorTimes", 7}}, 30, 7, 0},
        {{}, 30, 20, 0},
    };
    for (const Case& c : cases) {
        Dict d = info;
        d.insert(c.keys.begin(), c.keys.end());
        writePlist(mainBundle() / "Contents/Info.plist", Value(d));
        USB_ERROR_TIMES = 20;
        start();
        EXPECT_EQ(0u, constructResult);
        EXPECT_EQ(c.deviceType, m_state.DEFAULT_DEVICE_TYPE.load());
        EXPECT_EQ(c.usbErrorTimes, USB_ERROR_TIMES.load());
        EXPECT_EQ(c.longPaperCrop, LONG_PAPER_CROP.load());
        EXPECT_FALSE(g_bIsLoadLibrary.load());  // no OCR control library staged
        stop();
    }
}

TEST_F(AppFixture, MissingInfoPlistFailsTheStartUpWithTheAlertWithoutCode)
{
    fs::remove(mainBundle() / "Contents/Info.plist");
    start();
    EXPECT_EQ(kConstructFailed, constructResult);
    // it says what is wrong and where
    EXPECT_TRUE(recorded("alert Initialization failed! | The manager's description " +
                         (mainBundle() / "Contents/Info.plist").string() +
                         " cannot be used: it does not exist. -> 1"));
    EXPECT_FALSE(recorded("construct"));  // the later steps did not run
}

TEST_F(AppFixture, StartAndEndSweepTheJobFoldersUnlessFilesAreKept)
{
    for (const int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        fs::path page;
        ASSERT_EQ(0, WriteScanTempFile("page", 4, &page, "ScanFiles", ".stemp", 2));
        Dict d = info;
        d.insert_or_assign("DeleteFileMode", Value(keep));
        writePlist(mainBundle() / "Contents/Info.plist", Value(d));
        start();
        EXPECT_EQ(0u, constructResult);
        EXPECT_EQ(keep == 1, fs::exists(page));  // left by a job of an earlier run

        fs::path result;
        ASSERT_EQ(0, WriteScanTempFile("%PDF", 4, &result, "ResultFiles", "result", 1));
        mc->applicationWillTerminate();
        EXPECT_EQ(keep == 1, fs::exists(result));  // a job still open at the end
        stop();
    }
}

TEST_F(AppFixture, OcrStartUpLoadsTheEnginesTheControlLibraryReports)
{
    lv::paths::setLibDirForTesting(LV_FAKE_OCR_DIR);
    void* fake = lv::plat::openLibrary(fs::path(LV_FAKE_OCR_DIR) / "libOCRHub.so",
                                       lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, fake);
    const auto script =
        lv::plat::findFunction<void (*)(short, int, short, short)>(fake, "fakeOcrScript");
    const auto calls = lv::plat::findFunction<int (*)(int*, int)>(fake, "fakeOcrCalls");
    ASSERT_TRUE(script && calls);
    struct Case
    {
        const char* name;
        short enginesResult;
        int mask;
        short japaneseResult;
        short europeanResult;
        std::vector<int> loads;  // LoadLibrary's languages in order
        bool on;
    };
    const Case cases[] = {
        {"european_only", 0, 2, 7, 0, {10}, true},
        {"both", 0, 3, 0, 0, {1, 10}, true},
        {"japanese_only", 0, 1, 0, 7, {1, 10}, false},
        {"japanese_load_fails", 0, 6, 7, 0, {1}, false},
        {"no_engine", 0, 0, 0, 0, {}, false},
        {"engine_query_fails", -50, 2, 0, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::plat::RecordingSysLog console;
        lv::plat::setConsoleForTesting(&console);
        g_bIsLoadLibrary = false;
        script(c.enginesResult, c.mask, c.japaneseResult, c.europeanResult);
        start();
        EXPECT_EQ(0u, constructResult);  // OCR never fails the start-up
        EXPECT_EQ(c.on, g_bIsLoadLibrary.load());
        int made[8] = {};
        const int count = calls(made, 8);
        EXPECT_EQ(c.loads, std::vector<int>(made, made + count));
        if (c.enginesResult == 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(c.mask), m_state.g_nEGInUseNumber.load());
        }
        const auto entries = console.entries();
        const bool noEngineLogged = std::any_of(entries.begin(), entries.end(), [](const auto& e) {
            return e.line.find("OCR engine doesn't exist!") != std::string::npos;
        });
        EXPECT_EQ(std::string(c.name) == "no_engine", noEngineLogged);
        if (c.on) {
            // The shut-down unloads the engines and closes the library.
            mc->applicationWillTerminate();
            EXPECT_FALSE(g_bIsLoadLibrary.load());
            EXPECT_EQ(nullptr, g_pDLLModule.load());
            EXPECT_EQ(count + 1, calls(made, 8));
            EXPECT_EQ(0, made[count]);
        }
        stop();
        if (void* module = g_pDLLModule.exchange(nullptr)) {
            (void)lv::plat::closeLibrary(module);
        }
        lv::plat::setConsoleForTesting(nullptr);
    }
    g_bIsLoadLibrary = false;
    lv::paths::setLibDirForTesting({});
    (void)lv::plat::closeLibrary(fake);
}

// ---- Requests ----

TEST_F(AppFixture, RequestsAreAnsweredWithTheirCodes)
{
    const fs::path app = installApp("Dest.app", "com.example.dest", "1.0", nullptr);
    writePlist(app / "Contents/LumivaneInfo.plist", Value(Dict{{"Label", "Dest"}}));
    patchDomain("Extension App List",
                Array{Dict{{"Application Bundle", "com.example.dest"},
                           {"Application Location", app.string()},
                           {"Application Plist Location", "/Contents/LumivaneInfo.plist"},
                           {"Application Command", 200}}});
    start();
    ASSERT_EQ(0u, constructResult);
    const auto ask = [this](const std::optional<std::vector<std::uint8_t>>& p) {
        return mc->staticAEEventHandlerCallback(p);
    };
    const auto scan = requestRecord(kRequestScan, "com.example.dest", app.string(), "/Contents/x");
    const auto setting = requestRecord(kRequestSetting, "com.example.dest", "", "");

    EXPECT_EQ(0, ask(std::nullopt));
    EXPECT_EQ(0x1000, ask(requestRecord(256, "com.example.dest", "a", "b")));
    EXPECT_EQ(0x1000, ask(requestRecord(kRequestScan, "com.example.dest", "", "b")));
    std::vector<std::uint8_t> shortScan(scan.begin(), scan.end() - 4);
    log->clear();
    EXPECT_EQ(0x1000, ask(shortScan));
    EXPECT_TRUE(log->lines().empty());
    EXPECT_FALSE(sc->status().extAppScan);
    EXPECT_EQ(0x2000, ask(scan));  // no scanner, before the list is consulted
    EXPECT_EQ(0x2001, ask(requestRecord(kRequestSetting, "com.example.other", "", "")));

    sc->setConnectedForTesting(true);  // the status decides from here on
    const std::pair<std::uint32_t, std::int32_t> statuses[] = {
        {1, 0x2002}, {2, 0x2003}, {3, 0x2004}, {4, 0x2005}, {5, 0x1001},
        {6, 0x2007}, {7, 0x2006}, {8, 0x2008}, {11, 0x2007}};
    for (const auto& [status, code] : statuses) {
        setWindowStatus(status);
        EXPECT_EQ(code, ask(scan)) << status;
    }
    sc->setConnectedForTesting(false);
    EXPECT_FALSE(sc->status().extAppScan);

    setWindowStatus(std::nullopt);
    log->clear();
    EXPECT_EQ(0, ask(setting));
    EXPECT_EQ(1u, ui->monitorStatus());
    EXPECT_TRUE(recordedStartingWith("openMainWindow"));
    setWindowStatus(1);
    log->clear();
    EXPECT_EQ(0, ask(setting));  // already open: brought to the front only
    EXPECT_TRUE(recorded("setFrontProcess"));
    EXPECT_FALSE(recordedStartingWith("openMainWindow"));
}

// ---- Device factory ----

TEST(DeviceFactoryTest, ProductIdsGiveTheirClassAndType)
{
    struct Case
    {
        std::uint16_t product;
        DeviceClass cls;
        std::uint8_t type;
        bool carrierSheet;
    };
    const Case cases[] = {
        {0x1096, DeviceClass::LvDevCtl8830, 0, true},
        {0x10F2, DeviceClass::LvDevCtl8830, 2, true},
        {0x1155, DeviceClass::LvDevCtlK250, 11, true},
        {0x11A2, DeviceClass::LvDevCtlK270, 14, true},
        {0x117F, DeviceClass::LvDevCtlK230, 21, false},
        {0x11ED, DeviceClass::LvDevCtlK6400, 22, false},
        {0x1200, DeviceClass::LvDevCtlK6200, 30, true},
    };
    for (const Case& c : cases) {
        const DeviceFactoryEntry* e = findDeviceFactoryEntry(c.product);
        ASSERT_NE(nullptr, e) << c.product;
        EXPECT_EQ(c.cls, e->deviceClass);
        EXPECT_EQ(c.type, e->deviceType);
        EXPECT_EQ(c.carrierSheet, classTakesCarrierSheet(e->deviceClass));
    }
    EXPECT_EQ(nullptr, findDeviceFactoryEntry(0x1234));
    EXPECT_EQ(0, deviceTypeForProductId(0x1234));
    EXPECT_NE(nullptr, makeBuiltInDeviceObject(DeviceClass::LvDevCtlK6200));
    EXPECT_NE(nullptr, makeBuiltInDeviceObject(DeviceClass::LvDevCtl8830));
    EXPECT_NE(nullptr, makeBuiltInDeviceObject(DeviceClass::LvDevCtlK230));
    const std::unique_ptr<LvDevCtl> k6400 = makeBuiltInDeviceObject(DeviceClass::LvDevCtlK6400);
    EXPECT_NE(nullptr, dynamic_cast<LvDevCtlK6400*>(k6400.get()));
}

TEST_F(AppFixture, AttachingScannersCreatesTheirObjectsOrRefusesMissingModels)
{
    start();
    ASSERT_EQ(0u, constructResult);
    // A K6200 from its loader: firmware, factory data, its job end.
    lv::sim::Device& k6200 = plug(0x1200, 0x14600000);
    ASSERT_TRUE(sc->status().connected);
    EXPECT_NE(nullptr,
              dynamic_cast<LvDevCtlK6200*>(sc->deviceObjectOfClass(DeviceClass::LvDevCtlK6200)));
    EXPECT_EQ(30, sc->hardWareType());
    EXPECT_TRUE(k6200.escState().firmwareRunning);
    EXPECT_EQ(1u, k6200.k6200State().jobEnds);
    EXPECT_EQ(1u, k6200.k6200State().factoryReads[0][0]);
    EXPECT_EQ(0u, k6200.violationCount());
    bus.unplug(k6200.locationId());

    // A K230 fresh from the box runs its loader: it gets its firmware, and the revision and
    // the counters are read as its properties.
    lv::sim::Device& k230 = plug(0x117F, 0x14500000);
    ASSERT_TRUE(sc->status().connected);
    LvDevCtl* k230Object = sc->deviceObjectOfClass(DeviceClass::LvDevCtlK230);
    ASSERT_NE(nullptr, dynamic_cast<LvDevCtlK230*>(k230Object));
    EXPECT_EQ(21, sc->hardWareType());
    EXPECT_TRUE(k230.escState().firmwareRunning);
    EXPECT_EQ(1u, k230.escState().downloads);
    LV_PROPVALUE value;
    ASSERT_EQ(0u, k230Object->ReadProps(FIRMWARE_REVISION, &value));
    EXPECT_EQ(0, std::memcmp("0100", value.bytes, 5));
    ASSERT_EQ(0u, k230Object->ReadProps(CONSUME_COUNT1, &value));
    EXPECT_EQ(0u, k230.violationCount());
    bus.unplug(k230.locationId());

    lv::sim::Device& k260 = plug(0x1155, 0x14200000);
    ASSERT_TRUE(sc->status().connected);
    EXPECT_NE(nullptr,
              dynamic_cast<LvDevCtlK250*>(sc->deviceObjectOfClass(DeviceClass::LvDevCtlK250)));
    EXPECT_EQ(11, sc->hardWareType());
    bus.unplug(k260.locationId());

    plug(0x1096);
    ASSERT_TRUE(sc->status().connected);
    LvDevCtl* first = sc->deviceObjectOfClass(DeviceClass::LvDevCtl8830);
    ASSERT_NE(nullptr, dynamic_cast<LvDevCtl8830*>(first));
    EXPECT_EQ(first, g_pobjActiveDeviceCtl.load());
    EXPECT_EQ(0, sc->hardWareType());
    EXPECT_EQ(0x14100000u, sc->status().locationId);
    EXPECT_TRUE(recorded("deviceChange 0"));

    first->setPageIndex(7);
    first->setFreshJob(false);
    bus.unplug(0x14100000);
    EXPECT_FALSE(sc->status().connected);
    EXPECT_TRUE(sc->status().poweredOff);
    plug(0x10E6, 0x14300000);  // the same class again replaces its object
    ASSERT_TRUE(sc->status().connected);
    LvDevCtl* second = sc->deviceObjectOfClass(DeviceClass::LvDevCtl8830);
    EXPECT_EQ(7u, second->pageIndex());
    EXPECT_FALSE(second->freshJob());
    EXPECT_EQ(1, sc->hardWareType());
}

TEST_F(AppFixture, TheK6200ButtonEndsAJobWithAPendingA3HalfAndCancelsAnyOther)
{
    start();
    ASSERT_EQ(0u, constructResult);
    plug(0x1200, 0x14600000);
    ASSERT_TRUE(sc->status().connected);
    auto* k6200 = dynamic_cast<LvDevCtlK6200*>(sc->deviceObject());
    ASSERT_NE(nullptr, k6200);
    // no half pending: the button cancels
    sc->DoScanCancelForK6200();
    EXPECT_EQ(1, sc->status().k6200Button);
    EXPECT_FALSE(recorded("doScanFinishForK6200"));
    // one half scanned and kept: the button ends the job instead
    ASSERT_TRUE(k6200->UpdateA3Pending(true, 1));
    sc->DoScanCancelForK6200();
    EXPECT_EQ(2, sc->status().k6200Button);
    EXPECT_TRUE(recorded("doScanFinishForK6200"));
    // a new job forgets the pending half on the device
    LvDevCtl::ResetK6200A3Flag(k6200);
    EXPECT_FALSE(k6200->a3HalfPending());
}

// The K6200's end-of-job command goes under the device lock: it waits while another thread
// holds the lock, and is dropped when the scanner goes away meanwhile.
TEST_F(AppFixture, TheK6200JobEndTakesTheDeviceLockAndIsDroppedWithoutTheScanner)
{
    start();
    ASSERT_EQ(0u, constructResult);
    lv::sim::Device& scanner = plug(0x1200, 0x14600000);
    ASSERT_TRUE(sc->status().connected);
    const unsigned created = scanner.k6200State().jobEnds;  // the one at device creation
    sc->sentJobEndCommandForK6200();
    EXPECT_EQ(created + 1, scanner.k6200State().jobEnds);

    const auto holdLock = [this] {
        std::uint32_t r = 0;
        while ((r = sc->usbDriver()->LockDevice()) == lv::usb::kDeviceLockBusy) {
            std::this_thread::yield();  // the button thread's poll holds it
        }
        return r;
    };
    ASSERT_EQ(0u, holdLock());
    std::thread waiting([this] { sc->sentJobEndCommandForK6200(); });
    sc->setConnectedForTesting(false);  // gone while the command waits for the lock
    waiting.join();
    EXPECT_EQ(created + 1, scanner.k6200State().jobEnds);
    sc->setConnectedForTesting(true);
    std::thread later([this] { sc->sentJobEndCommandForK6200(); });
    ASSERT_EQ(0u, sc->usbDriver()->UnlockDevice());
    later.join();
    EXPECT_EQ(created + 2, scanner.k6200State().jobEnds);
    EXPECT_EQ(0u, scanner.violationCount());
}

// Cancelling while the continue-scan window waits for the other half of an A3 carrier sheet
// drops the half on the scanner object and in the job, and ends the job as cancelled.
TEST_F(AppFixture, ACancelFromTheContinueScanWindowDropsThePendingA3HalfAndEndsTheJob)
{
    start();
    ASSERT_EQ(0u, constructResult);
    plug(0x1200, 0x14600000);
    auto* k6200 = dynamic_cast<LvDevCtlK6200*>(sc->deviceObject());
    ASSERT_NE(nullptr, k6200);
    // a run ended with the first half of an A3 sheet kept, its sheet the job's only one
    ASSERT_TRUE(k6200->UpdateA3Pending(true, 1));
    sc->job().setScanFinishFlag(2);
    sc->job().sheets().put(LV_SHEET_IMG{}, 0);
    sc->job().setLatestScanCount(1);
    sc->job().setScanCanceled(true);
    ui->setMonitorStatus(kStatusError);
    ui->openContinueScanWindow(kUIErrContinueScan, 0);
    EXPECT_TRUE(sc->status().continueScanWindowOpen);
    EXPECT_TRUE(ui->isContinueScanWindowOpenning());

    EXPECT_EQ(0u, sc->cancelScan());
    EXPECT_FALSE(k6200->a3HalfPending());
    EXPECT_EQ(0, sc->job().scanFinishFlag());
    EXPECT_EQ(0u, sc->job().sheets().count());
    EXPECT_EQ(0, sc->job().latestScanCount());
    ASSERT_TRUE(turnUntil([this] { return recorded("doScanCancel"); }));
    EXPECT_TRUE(recorded("openErrorWindow 5 0"));
    EXPECT_FALSE(ui->isContinueScanWindowOpenning());
    EXPECT_FALSE(sc->status().continueScanWindowOpen);
    EXPECT_EQ(kStatusIdle, ui->monitorStatus());
}

TEST_F(AppFixture, WindowOperationsReadAndClearTheScannersCountersAndPower)
{
    start();
    ASSERT_EQ(0u, constructResult);
    std::uint32_t count = 77;
    EXPECT_EQ(0xf0000001u, sc->getManipulateCount1(&count));  // no scanner yet
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0xf0000001u, sc->resetManipulateCount2());
    lv::sim::DeviceConfig config;
    config.productId = 0x117F;
    config.eeprom.counter1 = 15000;
    config.eeprom.counter2 = 7000;
    config.eeprom.counter3 = 3000;
    config.esc.usbPower = true;
    devices.push_back(lv::sim::Device::create(config));
    bus.plug(*devices.back());
    ASSERT_TRUE(sc->status().connected);
    const auto counters = [this] {
        std::array<std::uint32_t, 3> c{};
        EXPECT_EQ(0u, sc->getManipulateCount1(&c[0]));
        EXPECT_EQ(0u, sc->getManipulateCount2(&c[1]));
        EXPECT_EQ(0u, sc->getManipulateCount3(&c[2]));
        return c;
    };
    EXPECT_EQ((std::array<std::uint32_t, 3>{15000, 7000, 3000}), counters());
    EXPECT_EQ(0u, sc->resetManipulateCount2());
    EXPECT_EQ((std::array<std::uint32_t, 3>{15000, 0, 3000}), counters());
    EXPECT_EQ(0u, sc->resetManipulateCount3());
    EXPECT_EQ((std::array<std::uint32_t, 3>{15000, 0, 0}), counters());
    sc->getDevicePower();
    EXPECT_EQ(1, sc->status().powerValue);
    EXPECT_EQ(0u, devices.back()->violationCount());

    // a sheet still up when the application ends is ended first
    sc->terminateApp();
    const std::vector<std::string> e = log->lines();
    EXPECT_NE(std::find(e.begin(), e.end(), "closeAllSheetWindow"), e.end());
    EXPECT_EQ(1, terminations);
}

// The tray icon asks the scanner for its power each time it is drawn: the K230 family on
// bus power (power value 1) shows the bus-power picture as soon as it is connected.
TEST_F(AppFixture, TheTrayIconShowsTheBusPowerTheScannerReports)
{
    struct Case
    {
        const char* name;
        std::uint16_t productId;
        bool powerValue;
        const char* picture;
    };
    const Case cases[] = {
        {"k230m_power_1", 0x117F, true, "BusPowerLumivaneMonitor.icns"},
        {"k230m_power_0", 0x117F, false, "LumivaneMonitor.icns"},
        {"k6400_power_1", 0x11ED, true, "BusPowerLumivaneMonitor.icns"},
        {"k6200_power_1", 0x1200, true, "LumivaneMonitor.icns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        ASSERT_EQ(0u, constructResult);
        EXPECT_TRUE(recorded("dockIcon DisconnectedLumivaneMonitor.icns"));
        lv::sim::DeviceConfig config;
        config.productId = c.productId;
        config.esc.usbPower = c.powerValue;
        devices.push_back(lv::sim::Device::create(config));
        bus.plug(*devices.back());
        ASSERT_TRUE(sc->status().connected);
        EXPECT_TRUE(turnUntil([&] { return recorded(std::string("dockIcon ") + c.picture); }))
            << c.picture;
        bus.unplug(devices.back()->locationId());
        stop();
    }
}

TEST_F(AppFixture, PreviewsOfTheTransferThreadReachTheWindowsOnTheMainThread)
{
    start();
    ASSERT_EQ(0u, constructResult);
    std::thread transfer([] { EXPECT_EQ(0, SetPreview2Monitor({0xFF, 0xD8})); });
    transfer.join();
    EXPECT_FALSE(recorded("addScanPreviewImage"));  // not on the transfer thread
    EXPECT_TRUE(turnUntil([this] { return recorded("addScanPreviewImage"); }));
}

TEST_F(AppFixture, SecondScannerIsRememberedWhileBusyAndAlertedFromTheMainThreadWhenIdle)
{
    start();
    plug(0x1096);
    ASSERT_TRUE(sc->status().connected);
    setWindowStatus(kStatusScanning);
    EXPECT_EQ(0u, sc->deviceChange(true));
    EXPECT_TRUE(sc->status().secondScannerPending);
    EXPECT_FALSE(recordedStartingWith("alert"));

    // From the power thread the alert waits for the main thread.
    setWindowStatus(std::nullopt);
    std::thread power([this] { (void)sc->deviceChange(true); });
    power.join();
    EXPECT_FALSE(recordedStartingWith("alert"));
    EXPECT_TRUE(m_state.m_bAppExitError.load());
    ASSERT_TRUE(turnUntil([this] { return terminations == 1; }));
    EXPECT_TRUE(recorded("alert Lumivane Manager | MoreThanOneScanner -> 1"));
    EXPECT_EQ(kStatusError, ui->monitorStatus());
    m_state.m_bAppExitError = false;
}

TEST_F(AppFixture, SleepIsRefusedWhileBusyAndReleasesTheScannerOnlyWhenTheInterfaceIsBusy)
{
    start();
    plug(0x1096);
    ASSERT_TRUE(sc->status().connected);
    LvDevCtl* device = g_pobjActiveDeviceCtl.load();
    const auto onPowerThread = [this](lv::plat::PowerMessage m) {
        bool allowed = false;
        std::thread power([&] { allowed = sc->SystemPowerCallback(m); });
        power.join();
        return allowed;
    };
    using lv::plat::PowerMessage;

    setWindowStatus(kStatusMultiFeed);  // the multi-feed review is open
    EXPECT_FALSE(onPowerThread(PowerMessage::CanSystemSleep));
    EXPECT_FALSE(device->buttonPollingPaused());
    EXPECT_TRUE(sc->status().connected);

    setWindowStatus(kStatusIdle);  // idle: sleep is allowed and nothing is released
    EXPECT_TRUE(onPowerThread(PowerMessage::CanSystemSleep));
    EXPECT_TRUE(onPowerThread(PowerMessage::SystemWillSleep));
    EXPECT_TRUE(sc->status().connected);
    EXPECT_FALSE(sc->status().asleep);
    EXPECT_TRUE(onPowerThread(PowerMessage::SystemHasPoweredOn));  // the scanner answers
    EXPECT_TRUE(sc->status().connected);
    EXPECT_FALSE(device->buttonPollingPaused());

    setWindowStatus(kStatusError);  // an error is shown: the scanner is given up
    EXPECT_TRUE(onPowerThread(PowerMessage::SystemWillSleep));
    EXPECT_FALSE(sc->status().connected);
    EXPECT_TRUE(sc->status().asleep);
    EXPECT_TRUE(sc->status().poweredOff);
    EXPECT_FALSE(sc->status().sleepAlertPending);  // no scan was running

    // Back to idle, "AddDeviceByController" looks for the scanner again.
    setWindowStatus(std::nullopt);
    PostAddDeviceByController();
    EXPECT_TRUE(sc->status().connected);
    EXPECT_FALSE(sc->status().asleep);
}

// ---- Scan start ----

TEST_F(AppFixture, DuplexMenuCommandWritesTheEighteenRecordListAndStartsTheScanner)
{
    const fs::path folder = m_home.root() / "Scans";
    fs::create_directories(folder);
    start();
    lv::sim::Device& scanner = plug(0x1096);
    scanner.addSheet(lv::sim::Sheet{});
    ASSERT_TRUE(sc->status().connected);
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, folder.string()));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();

    sc->sendCommondToMonitor(kCommandDuplexScan);
    const std::vector<LV_PROP> props = sc->lastWrittenProperties();
    ASSERT_EQ(18u, props.size()) << ::testing::PrintToString(log->lines());
    const std::uint16_t order[] = {COLOR_MODE,       SCAN_RES_X,         SCAN_RES_Y,
                                   MONO_LEVEL,       GAMMA_CONV_TYPE,    BLANK_SKIP,
                                   DIRECTION_ADJUST, PAGES_PER_FILE,     PAGES_SIZE_CODE,
                                   COMPRESS_TYPE,    COMPRESS_LEVEL,     BIZCARD_COMPRESS_LEVEL,
                                   SCAN_FACE,        INCLINATION_ADJUST, MIXEDPAPERSIZE_SUPPORT,
                                   DOCUMENT_MODE,    RESO_MODE,          VENDRICK_APP};
    for (std::size_t i = 0; i < 18; ++i) {
        EXPECT_EQ(order[i], props[i].id) << i;
    }
    EXPECT_EQ(3u, propValue(props[12], 1));  // both faces
    EXPECT_EQ(1u, propValue(props[9], 1));   // compress type
    EXPECT_TRUE(recorded("openScanWindow 1"));
    EXPECT_TRUE(recorded("status 6"));
    // The run ends and the job with it.
    ASSERT_TRUE(turnUntil([this] { return ui->monitorStatus() == kStatusIdle; }));
    EXPECT_FALSE(sc->job().scanOrProcessing());
    EXPECT_GE(steps->facesReceived(), 1u);
}

TEST_F(AppFixture, TheScanStartTakesTheJobsSettingsOnceForTheWholeJob)
{
    const fs::path folder = m_home.root() / "Scans";
    fs::create_directories(folder);
    start();
    lv::sim::Device& scanner = plug(0x1096);
    scanner.addSheet(lv::sim::Sheet{});
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, folder.string()));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileNameHead, std::string_view("Job")));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();

    sc->sendCommondToMonitor(kCommandDuplexScan);
    ASSERT_EQ(kStatusScanning, ui->monitorStatus());
    const auto taken = sc->jobSettings();
    EXPECT_EQ(folder.string(), taken->saveFolder);
    EXPECT_EQ("Job", taken->fileNameHead);
    // a change while the job runs reaches the store, not the job
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileNameHead, std::string_view("Later")));
    EXPECT_EQ("Job", sc->jobSettings()->fileNameHead);
    ASSERT_TRUE(turnUntil([this] { return ui->monitorStatus() == kStatusIdle; }));
    EXPECT_EQ(taken, sc->jobSettings());
}

TEST_F(AppFixture, PropertyValuesFollowTheSettings)
{
    start();
    struct Case
    {
        const char* name;
        unsigned long setting;
        long value;
        std::int32_t lang;
        std::uint16_t prop;
        std::size_t width;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"600 dpi", kCfgResolutions, 4, 0, SCAN_RES_Y, 2, 600},
        {"automatic resolution", kCfgResolutions, 5, 0, RESO_MODE, 1, 1},
        {"darkest", kCfgMMR2, -5, 0, MONO_LEVEL, 1, 23},
        {"middle", kCfgMMR2, 0, 0, MONO_LEVEL, 1, 138},
        {"lightest", kCfgMMR2, 5, 0, MONO_LEVEL, 1, 255},
        {"paper 2 English", kCfgPageSizeCode, 2, 0, PAGES_SIZE_CODE, 2, 3},
        {"paper 2 Japanese", kCfgPageSizeCode, 2, 11, PAGES_SIZE_CODE, 2, 1},
        {"quality 3", kCfgQTbl, 3, 0, COMPRESS_LEVEL, 1, 0x99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        ASSERT_EQ(0, NConfigMethods::SetConfig(c.setting, c.value));
        m_state.LANG_ID = c.lang;
        LV_PROP props[20];
        std::uint8_t count = 0;
        ASSERT_EQ(0u, sc->makePropertyArray(props, kScanSimplex, &count));
        EXPECT_EQ(18, count);
        const LV_PROP* p = findProp(props, count, c.prop);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.expected, propValue(*p, c.width));
        EXPECT_EQ(1u, propValue(*findProp(props, count, SCAN_FACE), 1));
        NConfigMethods::CloseConfig();
    }
    m_state.LANG_ID = 0;

    // Quality 0 cannot be sent.
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgQTbl, 0L));
    LV_PROP props[20];
    std::uint8_t count = 0;
    EXPECT_EQ(kPropertyListFailed, sc->makePropertyArray(props, kScanDuplex, &count));

    // A custom size below two inches is raised and marked unsupported.
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgQTbl, 2L));
    ASSERT_EQ(0, NConfigMethods::SetCustomPageConfig(1, std::string_view("Slip"), 1.5, 11.0, 0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgCustomPagesizeCode,
                                           NConfigMethods::GetCustomPageSizeIDByIndex(1)));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgPageSizeCode, 11L));
    sc->setHardWareType(10);
    ASSERT_EQ(0u, sc->makePropertyArray(props, kScanDuplex, &count));
    EXPECT_EQ(20, count);
    double width = 0;
    double length = 0;
    std::memcpy(&width, findProp(props, count, CUST_PAGE_WIDTH)->value.bytes, 8);
    std::memcpy(&length, findProp(props, count, CUST_PAGE_LENGTH)->value.bytes, 8);
    EXPECT_DOUBLE_EQ(2.0, width);
    EXPECT_DOUBLE_EQ(11.0, length);
    EXPECT_FALSE(sc->job().supportCustomSize());
}

TEST_F(AppFixture, SaveFolderProbeSkipsTakenNamesAndStopsAtTheEndOfItsRange)
{
    start();
    const fs::path folder = m_home.root() / "Scans";
    fs::create_directories(folder);
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, folder.string()));
    writeText(folder / "CheckFolderValid0000000000", "");
    EXPECT_EQ(0, sc->checkSaveFolder());
    EXPECT_TRUE(fs::exists(folder / "CheckFolderValid0000000000"));
    EXPECT_FALSE(fs::exists(folder / "CheckFolderValid0000000001"));

    writeText(folder / "CheckFolderValid0000000001", "");
    writeText(folder / "CheckFolderValid0000000002", "");
    sc->setSaveFolderProbeRangeForTesting(3);
    EXPECT_EQ(kSaveFolderFull, sc->checkSaveFolder());

    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, std::string_view("")));
    EXPECT_EQ(-50, sc->checkSaveFolder());
}

// A home without the default save folder gets it made, as the desktop makes the user's
// folders; a folder the user chose is never made: the scan ends before the first sheet with
// the save folder's own error (not the merge error, which claimed pages were kept).
TEST_F(AppFixture, AMissingDefaultSaveFolderIsMadeAndAnyOtherStopsTheScanWithItsOwnError)
{
    start();
    const fs::path pictures = lv::paths::userDir(lv::paths::UserDir::Pictures);
    const fs::path chosen = m_home.root() / "Gone" / "Scans";
    struct Case
    {
        fs::path folder;
        std::int32_t result;
        bool exists;
    };
    const Case cases[] = {
        {pictures, 0, true},
        {pictures.string() + "/", 0, true},
        {chosen, lv::os::fnfErr, false},
    };
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        fs::remove_all(pictures);
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, c.folder.string()));
        EXPECT_EQ(c.result, sc->checkSaveFolder());
        EXPECT_EQ(c.exists, fs::is_directory(c.folder));
    }
    writeText(chosen.parent_path(), "a file where the folder should be");
    EXPECT_EQ(lv::os::fnfErr, sc->checkSaveFolder());
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();

    // the whole scan start: nothing is fed, the error window gets the folder's error
    lv::sim::Device& scanner = plug(0x1096);
    scanner.addSheet(lv::sim::Sheet{});
    log->clear();
    sc->sendCommondToMonitor(kCommandDuplexScan);
    EXPECT_TRUE(recordedStartingWith("doWithError " + std::to_string(kUiErrSaveFolderUnusable)))
        << ::testing::PrintToString(log->lines());
    EXPECT_FALSE(recordedStartingWith("openScanWindow"));
    EXPECT_EQ(1u, scanner.sheetsWaiting());
    EXPECT_TRUE(recorded("status 7"));
}

// ---- The Zarer Aror's close ----

// Only the code of a yes to "delete the scanned files?" deletes them; the codes that open
// the settings to change the resolution or the file format keep them.
TEST_F(AppFixture, ZararArorCloseCodesDeleteResultsOnlyWhenAskedAndOpenTheSettingsTab)
{
    start();
    ASSERT_EQ(0u, constructResult);
    struct Case
    {
        std::int32_t code;
        bool reopenError;
        bool deleted;
        long tab;       // 0: the settings window stays shut
        bool showNext;  // the Zarer Aror's box: show it after the next scan too
        bool modeAfter;
    };
    const Case cases[] = {{17, false, false, 3, true, true},
                          {34, false, false, 4, true, true},
                          {0x10008, false, true, 0, true, true},
                          {0, false, false, 0, true, true},
                          {17, true, false, 0, true, true},
                          // the box cleared turns the Zarer Aror mode off, whatever the code
                          {0, false, false, 0, false, false},
                          {17, false, false, 3, false, false},
                          // a failed reopening is no answer from the window: the mode stays
                          {17, true, false, 0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code << (c.reopenError ? " reopen error" : "")
                                          << (c.showNext ? "" : " box cleared"));
        const fs::path result = m_home.root() / "result.pdf";
        writeText(result, "%PDF");
        sc->job().setResultFiles({result});
        ui->setBundleInstanceForTesting(true, c.showNext, c.code);
        m_state.m_bHopdeck = 1;
        log->clear();
        lv::plat::Notification n{"QMCLOSE", nullptr, nullptr};
        if (c.reopenError) {
            n.userInfo = std::make_shared<const Dict>(Dict{{"QMREOPENERROR", 0x10000001}});
        }
        lv::plat::NotificationCenter::defaultCenter().post(n);
        EXPECT_EQ(c.deleted, !fs::exists(result));
        EXPECT_TRUE(sc->job().resultFiles().empty());
        EXPECT_EQ(c.tab != 0, recorded("openMainWindow tab " + std::to_string(c.tab)));
        EXPECT_EQ(c.modeAfter ? 1 : 0, m_state.m_bHopdeck.load());
        presenter->close(lv::coord::WindowId::Settings);
        setWindowStatus(std::nullopt);
    }
    m_state.m_bHopdeck = 0;
}

}  // namespace
}  // namespace lv::test
