// The K6200 device class against the simulated K6200: the exchange of a creation from the
// loader (firmware, factory reads, idle measurement, job end), the calibration schedule of
// the button poll and the page start with its error paths, the command additions, and the
// windows, tone table and feeder check of the scan preparation.
//
// Contents
//   Controller, K6200, K6200Test the model on the simulated scanner and its traffic
//   creation ... job end         the loader's exchange, EEPROM failures, factory data kept
//   calibration                  the button poll's schedule, the thermistor, the page start's
//                                calibration and its failures, the AGC block, the gain search
//   commands and preparation     scanner codes 48 and 49, the button's second flag, argument
//                                checks, windows, tone table, feeder check, A3 carrier size,
//                                EEPROM corrections
//   page threads                 the top-edge search, pages not found or too short, card scans
//   RunController, RunK6200      whole runs: continue-scan, the 10.2 run, a failing run's end
#include "lvesc/LvDevCtlK6200.h"

#include "EscTestHome.h"

#include "lvcore/JobSettings.h"
#include "lvcore/JpegFiles.h"
#include "lvcore/SysLogEvents.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TempFiles.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvesc/EscErrors.h"
#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvsim/Device.h"
#include "lvsim/K6200.h"
#include "lvsim/SimBackend.h"
#include "lvsim/Traffic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::sim::FactoryContent;
using lv::sim::Transfer;
using namespace lv::esc;
using Bytes = std::vector<std::uint8_t>;

class Controller final : public QuietScanController
{
public:
    std::int32_t scanClick() override
    {
        ++clicks;
        return 0;
    }
    void scanComplete(LV_PAGE_COMPRESS*, bool) override {}
    std::int32_t continueScanWndOpenning() const override { return continueWindow; }
    std::atomic<int> clicks{0};
    std::atomic<int> continueWindow{0};
};

class K6200 final : public LvDevCtlK6200
{
public:
    using LvDevCtlK6200::m_bModelFlag;
    using LvDevCtlK6200::m_props;
    using LvDevCtlK6200::m_stParaFromEEPROM;
    std::atomic<bool> openedByTest{false};
    /// The page threads do not start: the page start ends with 0xd0010006 and its exchange
    /// is the page start's alone.
    bool refuseThreads = false;

protected:
    bool escDeviceCreated() const override
    {
        return openedByTest || LvDevCtlK6200::escDeviceCreated();
    }
    bool startPageThread(int which, std::thread* handle, void (*entry)(LvDevCtlEsc*)) override
    {
        return !refuseThreads && LvDevCtlK6200::startPageThread(which, handle, entry);
    }
};

// The commands of a traffic record, one word each: the code in hex, with the data byte of
// the one-byte commands that carry a meaning here; a repeated search step (AGC block and
// line read) is written once with a star.
std::vector<std::string> commands(const std::vector<Transfer>& traffic)
{
    std::vector<std::string> out;
    static const char* kDigits = "0123456789ABCDEF";
    for (std::size_t i = 0; i < traffic.size(); ++i) {
        const Transfer& t = traffic[i];
        if (!t.out || t.bytes.size() != 2 || t.bytes[0] != 0x1B) {
            continue;
        }
        const std::uint8_t code = t.bytes[1];
        std::string word{kDigits[code >> 4], kDigits[code & 15]};
        if (code == 0xC2 || code == 0x66 || code == 0xD0 || code == 0xE1 || code == 0xE4) {
            // the data byte follows the first answer
            for (std::size_t j = i + 1; j < traffic.size() && j < i + 4; ++j) {
                if (traffic[j].out && !traffic[j].bytes.empty()) {
                    word += "(" + std::to_string(traffic[j].bytes.back()) + ")";
                    break;
                }
            }
        }
        if (word == "D2" && out.size() >= 2 && out[out.size() - 1] == "C6" &&
            (out[out.size() - 2] == "C6 D2*" || out[out.size() - 2] == "D1")) {
            out.pop_back();
            if (out.back() != "C6 D2*") {
                out.push_back("C6 D2*");
            }
            continue;
        }
        out.push_back(word);
    }
    return out;
}

std::string join(const std::vector<std::string>& words)
{
    std::string s;
    for (const std::string& w : words) {
        s += (s.empty() ? "" : " ") + w;
    }
    return s;
}

class K6200Test : public EscTestHome
{
protected:
    K6200Test()
    {
        const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
        fs::create_directories(resources / "Firmware");
        fs::copy_file(fs::path(LV_ICC_DIR) / "Lumivane K6200.icm",
                      resources / "Lumivane K6200.icm");
        for (const char* name : {"Docmode.gmm", "Bizmode.gmm", "CSNmlMode.gmm", "CSDocMode.gmm"}) {
            std::ofstream out(resources / name, std::ios::binary);
            for (int i = 0; i < 768; ++i) {
                out.put(static_cast<char>(i % 256));
            }
        }
        for (const fs::directory_entry& e : fs::directory_iterator(LV_FIRMWARE_DIR)) {
            fs::copy_file(e.path(), resources / "Firmware" / e.path().filename());
        }
        EXPECT_EQ(0,
                  lv::plist::writeFile(
                      lv::paths::mainBundle() / "Contents/Info.plist",
                      lv::plist::Value(lv::plist::Dict{{"CFBundleShortVersionString", "1.0.0"}})));
        fs::create_directories(resources / "English.lproj");
        fs::copy_file(LV_STRINGS_FILE, resources / "English.lproj/Localizable.strings");
        lv::plat::resetLocalizedStringsForTesting();
        ResetLogEventStateForTesting();
        m_sysLog = std::make_unique<lv::plat::RecordingSysLog>();
        lv::plat::setSysLogForTesting(m_sysLog.get());
        m_model.SetScanController(&m_controller);
    }
    ~K6200Test() override
    {
        (void)m_model.ReleaseDevice();
        lv::plat::setSysLogForTesting(nullptr);
        lv::plat::resetLocalizedStringsForTesting();
        ResetLogEventStateForTesting();
    }

    static lv::sim::DeviceConfig config()
    {
        lv::sim::DeviceConfig c;
        c.productId = 0x1200;
        return c;
    }

    // A scanner of `c` on the bus, the driver started.
    void plugDevice(const lv::sim::DeviceConfig& c)
    {
        m_device = lv::sim::Device::create(c);
        ASSERT_NE(nullptr, m_device);
        m_bus.plug({m_device->vendorId(), m_device->productId(), m_device->locationId(), true},
                   lv::sim::SimBackend::scannerEndpoints(), m_device.get());
        if (!m_driverStarted) {
            ASSERT_EQ(0u, m_driver.Initialize());
            m_driverStarted = true;
        }
    }
    void plug(const lv::sim::DeviceConfig& c)
    {
        ASSERT_NO_FATAL_FAILURE(plugDevice(c));
        ASSERT_EQ(0u, m_model.Initialize(&m_driver));
    }
    // Plugs a scanner for a model of its own and opens it for direct calls; unplugged by
    // unplugSession().
    void openSession(const lv::sim::DeviceConfig& c, K6200& model)
    {
        ASSERT_NO_FATAL_FAILURE(plugDevice(c));
        model.SetScanController(&m_controller);
        ASSERT_EQ(0u, model.Initialize(&m_driver));
        ASSERT_EQ(0u, m_driver.OpenDevice());
        model.openedByTest = true;
    }
    void unplugSession()
    {
        m_driver.CloseDevice();
        m_bus.unplug(m_device->locationId());
    }
    // Plugs a scanner and opens it for direct calls, without the button thread.
    void open(const lv::sim::DeviceConfig& c)
    {
        plug(c);
        ASSERT_EQ(0u, m_driver.OpenDevice());
        m_model.openedByTest = true;
    }
    // Opened and created, as the manager leaves it.
    void created(const lv::sim::DeviceConfig& c)
    {
        open(c);
        ASSERT_EQ(0u, m_model.DoCreateDevice());
    }
    // A page of the given resolution and size code.
    void page(std::uint16_t dpi, std::uint32_t sizeCode = 1)
    {
        m_model.m_props.SCAN_FACE = 1;
        m_model.m_props.SCAN_RES_X = dpi;
        m_model.m_props.SCAN_RES_Y = dpi;
        m_model.m_props.PAGES_SIZE_CODE = sizeCode;
        ASSERT_EQ(0u, m_model.DoSetWindowInfo());
    }
    bool logged(const char* codeAndSeverity) const
    {
        for (const auto& e : m_sysLog->entries()) {
            if (e.line.find(std::string("[") + codeAndSeverity) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::string violations() const
    {
        const auto v = m_device->violations();
        return v.empty() ? "" : v.front();
    }

    lv::sim::SimBackend m_bus;
    std::unique_ptr<lv::sim::Device> m_device;
    LvUSBDriver m_driver{nullptr, m_bus, nullptr};
    bool m_driverStarted = false;
    Controller m_controller;
    K6200 m_model;
    std::unique_ptr<lv::plat::RecordingSysLog> m_sysLog;
};

// The idle measurement of one class: AGC search with the lamp off and on, the new values
// sent, then 16 black and 80 white lines, the feeder and the thermistor read again.
const char* const kMeasure =
    "33 03 D0(0) D1 C6 D2* D0(1) D1 C6 D2* C6 D0(0) D1 D2 D0(1) D1 D2 33 B5 ";

TEST_F(K6200Test, CreationFromTheLoaderReadsTheFactoryDataMeasuresAndEndsWithJobEnd)
{
    open(config());
    m_device->recordTraffic(true);
    ASSERT_EQ(0u, m_model.DoCreateDevice());
    const std::string sent = join(commands(m_device->takeTraffic()));
    // firmware; factory AGC blocks of both classes; both classes measured inside one
    // bracket; status, LED, identity, first date, the connection event's table; job end
    const std::string expected = std::string("03 06 16 03 ") +
                                 "C2(0) C2(1) D1 66(1) D1 66(1) C2(0) " + kMeasure + kMeasure +
                                 "C2(1) 03 E1(1) 03 13 24 14 34 24 65";
    EXPECT_EQ(expected, sent);
    EXPECT_EQ(0u, m_device->violationCount()) << violations();

    const lv::sim::K6200Snapshot k = m_device->k6200State();
    EXPECT_EQ(1u, k.factoryReads[0][0]);  // the AGC block at 300 dpi
    EXPECT_EQ(1u, k.factoryReads[1][0]);  // and at 600 dpi
    EXPECT_EQ(0u, k.factoryReads[0][1]);  // the tables wait for a page
    EXPECT_EQ(1u, k.jobEnds);
    const EFFECTIVE_CLB& e = m_model.effectiveClb();
    for (int c = 2; c <= 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(e.bEnable[c]);
        EXPECT_FALSE(e.bSend[c]);
        EXPECT_TRUE(e.bUpdateAGCShading[c]);
        EXPECT_EQ(0, e.dwOccurClbErr[c]);
        EXPECT_EQ(25, e.byThermistor[c]);
        EXPECT_EQ(std::uint64_t{300}, e.nAGCNextCalcTime[c]);
        EXPECT_EQ(2u * k6200::kLineWords[c - 2], e.stShdPrm[c].ulShdSize);
        EXPECT_TRUE(m_model.agcPrm(c).bEnable);
        // at the gain found the brightest white samples lie in the search's band
        // (36864..40960; fewer than ten may stick out), the black ones at its offset
        const std::uint32_t pixels = c == 2 ? 2592 : 5184;
        std::uint16_t brightest = 0;
        for (std::uint32_t x = 0; x < pixels; ++x) {
            brightest = std::max(brightest, e.stShdPrm[c].uiWsaShdTbl[x]);
        }
        EXPECT_GE(brightest, 36864);
        EXPECT_LE(brightest, 41100);
        EXPECT_GE(e.stShdPrm[c].uiBaShdTbl[pixels / 2], 4096 - 200);
        EXPECT_LE(e.stShdPrm[c].uiBaShdTbl[pixels / 2], 8192);
        EXPECT_EQ(e.stAGCPrm[c].uiGain_Front, m_model.agcPrm(c).stAGC.uiGain_Front);
    }
    EXPECT_TRUE(m_device->escState().firmwareRunning);
    EXPECT_EQ(0, std::memcmp("0100", m_model.props().FIRMWARE_REVISION, 5));
}

TEST_F(K6200Test, CreationKeepsEepromFailuresButStillEndsTheJob)
{
    lv::sim::DeviceConfig c = config();
    c.esc.table[190] = 1;  // a stored error report: told, then marked with E2TWrite + E2PWrite
    c.esc.keepTable = true;
    c.esc.table[96] = 26;  // a first-use date is already stored
    c.esc.table[97] = 1;
    c.esc.table[98] = 2;
    c.esc.faults.push_back({0x34, 0, lv::sim::EscFaultKind::Nak, 0x11, 1});
    open(c);
    m_device->recordTraffic(true);
    EXPECT_EQ(kHardwareFault, m_model.DoCreateDevice());
    const std::vector<std::string> sent = commands(m_device->takeTraffic());
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ("24 14 34 03 65", join({sent.end() - 5, sent.end()}));
    EXPECT_EQ(1u, m_device->k6200State().jobEnds);
    EXPECT_TRUE(logged("01001]"));
}

TEST_F(K6200Test, ButtonPollMeasuresAgainWhenTheTimerOrTheThermistorSaysSo)
{
    lv::sim::DeviceConfig c = config();
    // creation measures at 25 (two classes), then the polls read 25 until the change to 30
    c.k6200.thermistor = {{25, 0}, {25, 0}, {25, 0}, {25, 0}, {30, 0}};
    created(c);
    const auto reads = [this] { return m_device->k6200State().calibrationReads; };
    unsigned before = reads();
    // a quiet poll: schedule checked, nothing measured
    m_device->recordTraffic(true);
    EXPECT_EQ(0u, m_model.DoButtonDectect());
    EXPECT_EQ("33 B5 C2(0) B5 C2(1) 33", join(commands(m_device->takeTraffic())));
    EXPECT_EQ(before, reads());
    // the thermistor moves: the next poll measures both classes again
    EXPECT_EQ(0u, m_model.DoButtonDectect());
    EXPECT_GT(reads(), before);
    EXPECT_EQ(30, m_model.effectiveClb().byThermistor[2]);
    EXPECT_EQ(30, m_model.effectiveClb().byThermistor[3]);
    // the timer: nothing until 300 s after the measurement, then both classes again
    before = reads();
    m_clock.advance(std::chrono::seconds(299));
    EXPECT_EQ(0u, m_model.DoButtonDectect());
    EXPECT_EQ(before, reads());
    m_clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(0u, m_model.DoButtonDectect());
    EXPECT_GT(reads(), before);
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

TEST_F(K6200Test, AThermistorChangeWithPaperWaitingDropsTheCalibrationAfter300Seconds)
{
    lv::sim::DeviceConfig c = config();
    c.k6200.thermistor = {{40, 0}, {40, 0}, {45, 0}};
    created(c);
    lv::sim::Sheet sheet;
    m_device->addSheet(sheet);  // paper waits: no idle measurement
    EXPECT_EQ(0u, m_model.DoButtonDectect());
    EXPECT_TRUE(m_model.effectiveClb().bEnable[2]);
    EXPECT_NE(0u, m_model.effectiveClb().nChgThermistorTime[2]);
    m_clock.advance(std::chrono::seconds(300));
    EXPECT_EQ(0u, m_model.DoButtonDectect());
    EXPECT_FALSE(m_model.effectiveClb().bEnable[2]);
    EXPECT_FALSE(m_model.agcPrm(2).bEnable);
    EXPECT_EQ(0u, m_model.effectiveClb().nChgThermistorTime[2]);
}

TEST_F(K6200Test, TheButtonThreadChecksTheScheduleEvery100Milliseconds)
{
    plug(config());
    ASSERT_EQ(0u, m_model.CreateDevice());
    const auto start = m_clock.monotonicNow();
    const std::size_t firstBrackets = m_device->k6200State().brackets.size();
    // each poll opens and closes one bracket; wait for a few of them
    for (int i = 0; i < 20000 && m_device->k6200State().brackets.size() < firstBrackets + 10; ++i) {
        std::this_thread::yield();
    }
    ASSERT_EQ(0u, m_model.ReleaseDevice());
    const std::size_t polls = (m_device->k6200State().brackets.size() - firstBrackets) / 2;
    ASSERT_GE(polls, 5u);
    const auto elapsed = m_clock.monotonicNow() - start;
    // one 100 ms pause before every poll (the first one counted may have paused before the
    // start, the last pass may have paused without polling); short waits elsewhere on the same
    // clock add a few milliseconds, far less than a pause
    EXPECT_GE(elapsed, std::chrono::milliseconds(100) * (polls - 1));
    EXPECT_LE(elapsed,
              std::chrono::milliseconds(100) * (polls + 1) + std::chrono::milliseconds(50));
}

TEST_F(K6200Test, PageStartSendsTheCalibrationOnceAndReadsTheFactoryTablesOnce)
{
    created(config());
    page(300);
    m_model.refuseThreads = true;
    m_device->recordTraffic(true);
    // the calibration goes out, then the scan window; the page threads do not start
    EXPECT_EQ(kThreadFailure, m_model.DoStartScan());
    EXPECT_EQ("33 24 33 B5 C2(0) C2(1) E1(1) D1 66(2) 66(3) 66(4) D1 C6 D1 C3 C4 D1",
              join(commands(m_device->takeTraffic())));
    lv::sim::K6200Snapshot k = m_device->k6200State();
    EXPECT_EQ(1u, k.factoryReads[0][1]);
    EXPECT_EQ(1u, k.factoryReads[0][2]);
    EXPECT_EQ(1u, k.factoryReads[0][3]);
    EXPECT_EQ(0u, k.factoryReads[1][1]);  // the other class is read when it scans
    EXPECT_TRUE(m_model.effectiveClb().bSend[2]);
    EXPECT_EQ(2u, m_device->escState().shadingTables);
    // the scanner got the window of the page: 300 dpi, full width
    const Bytes w = m_device->escState().window;
    ASSERT_EQ(72u, w.size());
    EXPECT_EQ(8, w[34]);
    EXPECT_EQ(3160u, (w[22] << 24) | (w[23] << 16) | (w[24] << 8) | w[25]);
    // a second page: nothing read, nothing sent again
    m_device->recordTraffic(true);
    EXPECT_EQ(kThreadFailure, m_model.DoStartScan());
    EXPECT_EQ("33 24 33 B5 C2(0) C2(1) E1(1) D1", join(commands(m_device->takeTraffic())));
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

TEST_F(K6200Test, PageStartFailsWithTheCodeOfWhatIsMissing)
{
    struct Case
    {
        const char* name;
        FactoryContent tables;
        bool paperWaiting;        // no idle measurement at creation
        std::uint8_t thermistor;  // EEPROM byte 9: the factory data serve at this reading
        std::uint32_t code;
        std::uint8_t opticalError;
        const char* event;
    };
    const Case cases[] = {
        {"tables_never_written", FactoryContent::Zero, false, 0, kHardwareFault, 7, "10000] ERR"},
        {"tables_erased", FactoryContent::AllOnes, false, 0, kHardwareFault, 7, "10000] ERR"},
        {"nothing_measured", FactoryContent::Valid, true, 0, k6200::kNoEffectiveCalibration, 0,
         nullptr},
        {"factory_data_at_the_same_warmth", FactoryContent::Valid, true, 25, kThreadFailure, 0,
         nullptr},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        lv::sim::DeviceConfig c = config();
        for (int kind = 1; kind < 4; ++kind) {
            c.k6200.factory[0][kind] = t.tables;
        }
        c.esc.table[9] = t.thermistor;
        K6200 model;
        model.refuseThreads = true;
        openSession(c, model);
        if (t.paperWaiting) {
            m_device->addSheet(lv::sim::Sheet{});
        }
        ASSERT_EQ(0u, model.DoCreateDevice());
        model.m_props.SCAN_FACE = 1;
        model.m_props.SCAN_RES_X = model.m_props.SCAN_RES_Y = 300;
        model.m_props.PAGES_SIZE_CODE = 1;
        ASSERT_EQ(0u, model.DoSetWindowInfo());
        m_sysLog = std::make_unique<lv::plat::RecordingSysLog>();
        lv::plat::setSysLogForTesting(m_sysLog.get());
        EXPECT_EQ(t.code, model.DoStartScan());
        EXPECT_EQ(t.opticalError, m_device->escState().opticalError);
        if (t.event != nullptr) {
            EXPECT_TRUE(logged(t.event));
        }
        EXPECT_EQ(0u, m_device->violationCount()) << violations();
        unplugSession();
    }
}

TEST_F(K6200Test, AFailedAgcBlocksTheClassUntilTheFeederCoverIsOpened)
{
    lv::sim::DeviceConfig c = config();
    c.esc.faces[0].dead = true;  // no signal: the gain never reaches its band
    created(c);
    EXPECT_EQ(130, m_model.effectiveClb().dwOccurClbErr[2]);
    EXPECT_EQ(130, m_model.effectiveClb().dwOccurClbErr[3]);
    page(300);
    const unsigned reads = m_device->k6200State().calibrationReads;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kAgcFailed, m_model.DoStartScan());
        EXPECT_EQ(2, m_device->escState().opticalError);
        EXPECT_EQ(0u, m_model.DoButtonDectect());
    }
    EXPECT_EQ(reads, m_device->k6200State().calibrationReads);  // no further measurement
    EXPECT_TRUE(logged("10000] ERR"));
    m_device->setCoverOpen(true);
    EXPECT_EQ(0u, m_model.DoButtonDectect());
    EXPECT_EQ(0, m_model.effectiveClb().dwOccurClbErr[2]);
    EXPECT_EQ(0, m_model.effectiveClb().dwOccurClbErr[3]);
    m_device->setCoverOpen(false);
}

TEST_F(K6200Test, ScannerCodes48And49HaveTheirOwnResults)
{
    EXPECT_EQ(0xd0040060u, LvDevCtlK6200::GetProperError(0x48));
    EXPECT_EQ(0xd0040070u, LvDevCtlK6200::GetProperError(0x49));
    EXPECT_EQ(0xd004001au, EscCommands::GetProperError(0x48));
    EXPECT_EQ(kNoPaper, LvDevCtlK6200::GetProperError(0x42));
    // after a refusal the status names 48h
    lv::sim::DeviceConfig c = config();
    c.esc.firmwareRunning = true;
    c.esc.faults.push_back({0x65, 0, lv::sim::EscFaultKind::Nak, 0x48, 1});
    open(c);
    EXPECT_EQ(0xd0040060u, m_model.JobEnd());
}

TEST_F(K6200Test, TheButtonReadsAsPressedForThreeMoreSecondsWithItsSecondFlag)
{
    lv::sim::DeviceConfig c = config();
    c.esc.firmwareRunning = true;
    open(c);
    m_clock.advance(std::chrono::seconds(100) - m_clock.monotonicNow());
    m_device->pressButton(true);  // with the second flag
    K6200_ADF_INFO adf;
    ASSERT_EQ(0u, m_model.GetADFInformation(&adf));
    EXPECT_EQ(0x05, adf.byInfo[1] & 0x05);
    for (int second = 100; second <= 103; ++second) {
        m_clock.advance(std::chrono::seconds(second) - m_clock.monotonicNow() +
                        std::chrono::milliseconds(999));
        adf = K6200_ADF_INFO{};
        ASSERT_EQ(0u, m_model.GetADFInformation(&adf));
        EXPECT_EQ(0x05, adf.byInfo[1] & 0x05) << second;
    }
    m_clock.advance(std::chrono::milliseconds(1));  // second 104
    adf = K6200_ADF_INFO{};
    ASSERT_EQ(0u, m_model.GetADFInformation(&adf));
    EXPECT_EQ(0, adf.byInfo[1] & 0x05);
    // the poll reports the press as state 3 and clears the hold itself
    m_device->pressButton(true);
    const int clicks = m_controller.clicks;
    ASSERT_EQ(0u, m_model.DoButtonDectect());
    EXPECT_EQ(clicks + 1, m_controller.clicks);
    EXPECT_TRUE(m_model.m_bModelFlag);
    adf = K6200_ADF_INFO{};
    ASSERT_EQ(0u, m_model.GetADFInformation(&adf));
    EXPECT_EQ(0, adf.byInfo[1] & 0x05);
}

TEST_F(K6200Test, CommandArgumentsAreCheckedBeforeTheScannerSeesThem)
{
    lv::sim::DeviceConfig c = config();
    c.esc.firmwareRunning = true;
    open(c);
    m_device->recordTraffic(true);
    std::vector<std::uint8_t> buffer(31808);
    EXPECT_EQ(kBadArgument, m_model.GetFactoryClbData(true, 2, 600, buffer.data(), 17824));
    EXPECT_EQ(kBadArgument, m_model.GetFactoryClbData(true, 1, 300, buffer.data(), 29));
    EXPECT_EQ(kBadArgument, m_model.GetFactoryClbData(true, 5, 300, buffer.data(), 28));
    EXPECT_EQ(kBadArgument, m_model.SendAgcShdStartEnd(2));
    EXPECT_EQ(kBadArgument, m_model.WriteFactoryClb(5));
    EXPECT_TRUE(m_device->takeTraffic().empty());
    // valid: the whole table arrives after the AGC window
    m_device->recordTraffic(true);
    EXPECT_EQ(0u, m_model.GetFactoryClbData(true, 2, 600, buffer.data(), 31808));
    EXPECT_EQ("D1 66(2)", join(commands(m_device->takeTraffic())));
    EXPECT_EQ(lv::sim::factoryWord(2, 5), buffer[10] | (buffer[11] << 8));
    EXPECT_EQ(0u, m_model.WriteFactoryClb(4));
    EXPECT_EQ(std::vector<std::uint8_t>{4}, m_device->k6200State().factoryWrites);
    // a refused window stops the read before 66h
    m_device->addEscFault({0xD1, 0, lv::sim::EscFaultKind::Nak, 0x32, 1});
    m_device->recordTraffic(true);
    EXPECT_NE(0u, m_model.GetFactoryClbData(true, 1, 300, buffer.data(), 28));
    EXPECT_EQ("D1 03", join(commands(m_device->takeTraffic())));
}

TEST_F(K6200Test, WindowsUseTheFullSensorWidthWithoutRounding)
{
    struct Case
    {
        std::uint16_t dpi;
        std::uint32_t size;
        std::uint32_t width;
        std::uint32_t length;
        std::uint16_t raw;
        std::uint32_t rawWidth;
        std::uint32_t bytesPerLine;
        std::uint16_t dmaLines;
        bool overScanOnly;  // the length reserve is the over-read alone
    };
    const Case cases[] = {
        {150, 1, 1240, 1754, 300, 2592, 8912, 58, false},
        {300, 0x8001, 2592, 4456, 300, 2592, 8912, 58, true},
        {301, 1, 2488, 3519, 600, 5184, 15904, 32, false},
    };
    lv::sim::DeviceConfig c = config();
    c.esc.firmwareRunning = true;
    open(c);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.dpi);
        page(t.dpi, t.size);
        const K6200_WINDOW_INFO& w = m_model.pageWindow();
        EXPECT_EQ(t.width, w.ulWidth);
        EXPECT_EQ(t.length, w.ulLength);
        ASSERT_EQ(0u, m_model.DoScanModeSetting());
        EXPECT_EQ(3, m_device->escState().overScan);  // always on at the scanner
        m_model.CalcRawWindowInfo();
        const K6200_WINDOW_INFO& r = m_model.rawWindow(0);
        EXPECT_EQ(t.raw, r.uiXRes);
        EXPECT_EQ(t.rawWidth, r.ulWidth);
        EXPECT_EQ(t.bytesPerLine, r.ulBytesPerLine);
        EXPECT_EQ(t.dmaLines, r.uiDMALines);
        const double rawY = r.uiYRes;
        const std::uint32_t over = static_cast<std::uint32_t>(std::ceil(222.5 * rawY / 25.4));
        const std::uint32_t scan = static_cast<std::uint32_t>(std::ceil(rawY * 6.5 / 25.4));
        const std::uint32_t lines =
            static_cast<std::uint32_t>(std::trunc(rawY / t.dpi * w.ulLength)) + 2;
        EXPECT_EQ(lines + (t.overScanOnly ? over : over + 2 * scan), r.ulLength);
        EXPECT_EQ(0u, m_model.SetWindow(&r, kWndDescScan, 0));
        const Bytes d = m_device->escState().window;
        EXPECT_EQ(t.raw == 300 ? 3160u : 5360u, (d[24] << 8) | d[25]);
    }
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

TEST_F(K6200Test, ToneTableIs256SixteenBitEntriesOfAGamma18Curve)
{
    lv::sim::DeviceConfig c = config();
    c.esc.firmwareRunning = true;
    open(c);
    ASSERT_EQ(0u, m_model.DoSendLUTTable());
    const Bytes lut = m_device->escState().lut;
    ASSERT_EQ(512u, lut.size());
    const auto entry = [&lut](int i) { return lut[2 * i] | (lut[2 * i + 1] << 8); };
    EXPECT_EQ(0, entry(0));
    EXPECT_EQ(0xFF00, entry(255));
    EXPECT_EQ(174 * 256, entry(128));  // 255 x (128/255)^(1/1.8), rounded
    for (int i = 1; i < 256; ++i) {
        EXPECT_GE(entry(i), entry(i - 1)) << i;
    }
}

TEST_F(K6200Test, FeederCheckNamesTheConditionAndLogsItsEvent)
{
    struct Case
    {
        const char* name;
        std::uint8_t byte0;
        std::uint32_t code;
        const char* event;
    };
    const Case cases[] = {
        {"pick_sensor_only", 0x10, kNoPaper, "00301] ERR"},
        {"hopper_empty", 0x40, kNoPaper, "00301] ERR"},
        {"cover_open", 0x20, kCoverOpen, "00302] ERR"},
        {"paper_at_the_top", 0x80, kPaperJam, nullptr},
    };
    lv::sim::DeviceConfig c = config();
    c.esc.firmwareRunning = true;
    for (const Case& t : cases) {
        c.k6200.feederBits.push_back({t.byte0, 0});
    }
    open(c);
    m_device->addSheet(lv::sim::Sheet{});  // paper in the feeder unless a case says otherwise
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        m_sysLog = std::make_unique<lv::plat::RecordingSysLog>();
        lv::plat::setSysLogForTesting(m_sysLog.get());
        EXPECT_EQ(t.code, m_model.DoADFCheck());
        if (t.event != nullptr) {
            EXPECT_TRUE(logged(t.event));
        } else {
            EXPECT_FALSE(logged("00301]") || logged("00302]"));
        }
    }
    EXPECT_EQ(0u, m_model.DoADFCheck());
}

TEST_F(K6200Test, A3CarrierSheetNeedsAMeasuredSizeAndItsLength)
{
    m_model.m_props.SCAN_RES_Y = 300;
    m_model.m_props.PAGES_SIZE_CODE = 0x8001;
    EXPECT_FALSE(m_model.IsA3CarrierSheetSize(4318));
    EXPECT_TRUE(m_model.IsA3CarrierSheetSize(4319));
    EXPECT_FALSE(m_model.IsA3CarrierSheetSize(0));
    m_model.m_props.PAGES_SIZE_CODE = 1;
    EXPECT_FALSE(m_model.IsA3CarrierSheetSize(9999));
}

TEST_F(K6200Test, EepromCorrectionsOfTheK6200)
{
    struct Case
    {
        std::uint8_t byte9;
        std::uint8_t reading;
        std::int8_t thermal;
    };
    const Case cases[] = {{255, 3, 0}, {40, 6, 5}, {40, 7, 0}};
    for (const Case& t : cases) {
        SCOPED_TRACE(static_cast<int>(t.reading));
        lv::sim::DeviceConfig c = config();
        c.esc.firmwareRunning = true;
        c.esc.table[9] = t.byte9;
        c.esc.table[56] = 0x83;
        c.esc.thermistor = {t.reading, 0};
        K6200 model;
        openSession(c, model);
        ASSERT_EQ(0u, model.GetParamsFromEEPROM());
        const K230_PARA_FROM_EEPROM& p = model.paraFromEEPROM();
        EXPECT_EQ(t.thermal, p.s8YThermistorMagnification[0]);
        EXPECT_EQ(t.thermal, p.s8YThermistorMagnification[1]);
        EXPECT_EQ(t.byte9, p.u8Thermistor);
        EXPECT_EQ(3, p.s8YUserMagnificaiton[0]);
        EXPECT_EQ(3, p.s8YUserMagnificaiton[1]);
        unplugSession();
    }
}

TEST_F(K6200Test, GainSearchWalksUpFromTheValueInForceUntilTooBright)
{
    // a face whose band at the offset found holds gains 40 to 42; 43 is too bright
    lv::sim::DeviceConfig c = config();
    c.esc.faces[0].white = 31500;
    open(c);
    m_device->recordTraffic(true);
    ASSERT_EQ(0u, m_model.DoCreateDevice());
    const std::vector<Transfer> traffic = m_device->takeTraffic();
    // the gains of the AGC blocks the 300-dpi measurement sends with the lamp on
    std::vector<int> gains;
    bool lampOn = false;
    for (std::size_t i = 0; i + 3 < traffic.size(); ++i) {
        const Bytes& b = traffic[i].bytes;
        if (!traffic[i].out || b.size() != 2 || b[0] != 0x1B) {
            continue;
        }
        if (b[1] == 0xD0) {
            const bool on = traffic[i + 2].bytes == Bytes{1};
            if (lampOn && !on) {
                break;  // the black lines of the shading measurement
            }
            lampOn = on;
        } else if (b[1] == 0xC6 && lampOn) {
            const Bytes& block = traffic[i + 2].bytes;
            gains.push_back((block[10] << 8) | block[11]);  // big-endian
        }
    }
    // from the factory gain 40 (reference) one step at a time; the last block is the result
    EXPECT_EQ((std::vector<int>{40, 41, 42, 43, 42}), gains);
    EXPECT_EQ(42, m_model.effectiveClb().stAGCPrm[2].uiGain_Front);
}

TEST_F(K6200Test, InitializationForgetsAMissingA3Half)
{
    struct A3Controller final : public QuietScanController
    {
        void scanComplete(LV_PAGE_COMPRESS*, bool) override {}
        std::int32_t scanFinishFlag() const override { return flag; }
        bool hasPreviousFace() const override { return kept; }
        void setScanFlag(std::int32_t f) override { flag = f; }
        std::int32_t flag = 1;
        bool kept = false;
    };
    for (const bool kept : {false, true}) {
        A3Controller controller;
        controller.kept = kept;
        K6200 model;
        model.SetScanController(&controller);
        std::string profile;
        ASSERT_EQ(0u, model.DoInitailize(&profile));
        EXPECT_EQ("Lumivane K6200.icm", profile);
        EXPECT_EQ(kept ? 1 : 0, controller.flag);
    }
    fs::remove(lv::paths::mainBundle() / "Contents/Resources/CSDocMode.gmm");
    K6200 model;
    std::string profile;
    EXPECT_EQ(kGeneralFailure, model.DoInitailize(&profile));
}

TEST_F(K6200Test, FactoryDataSurviveANewCreationOnlyWhileTheScannerStillHoldsThem)
{
    m_model.refuseThreads = true;
    created(config());
    page(300);
    EXPECT_EQ(kThreadFailure, m_model.DoStartScan());  // the tables of class 2 are read
    ASSERT_EQ(2u * 8912, m_model.factoryClb().stShdFactory[2].ulShdSize);
    // the firmware is current now: one table is compared, the cache kept
    m_device->recordTraffic(true);
    ASSERT_EQ(0u, m_model.DoCreateDevice());
    const std::string sent = join(commands(m_device->takeTraffic()));
    EXPECT_EQ(0u, sent.find("03 13 C2(0) C2(1) D1 66(4) C2(0) C2(1) 03 E1(1)")) << sent;
    EXPECT_EQ(2u * 8912, m_model.factoryClb().stShdFactory[2].ulShdSize);
    EXPECT_EQ(1u, m_device->k6200State().factoryReads[0][0]);  // no new AGC block read
}

// ---- page threads and the main scan thread ---------------------------------------------

// A sheet of one colour, `lines` long, the width of A4, drawn at 300 dpi.
lv::sim::Sheet a4Sheet(std::uint32_t lines)
{
    lv::sim::Sheet sheet;
    sheet.dpi = 300;
    sheet.front.width = 2480;
    sheet.front.height = lines;
    sheet.front.rgb.resize(std::size_t{2480} * lines * 3);
    for (std::size_t i = 0; i < sheet.front.rgb.size(); i += 3) {
        sheet.front.rgb[i] = 200;
        sheet.front.rgb[i + 1] = 100;
        sheet.front.rgb[i + 2] = 50;
    }
    return sheet;
}

struct Decoded
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> xrgb;
};

bool decodeJpeg(const std::uint8_t* data, std::size_t size, Decoded* out)
{
    const auto status = lv::plat::jpegDecompress(
        std::vector<std::uint8_t>(data, data + size), lv::plat::JpegPixels::XRGB32, 1ULL << 30,
        [out](const lv::plat::JpegInfo& info, std::size_t& rowBytes) {
            out->width = info.width;
            out->height = info.height;
            rowBytes = std::size_t{info.width} * 4;
            out->xrgb.resize(rowBytes * info.height);
            return out->xrgb.data();
        });
    return status == lv::plat::JpegStatus::Ok;
}

TEST_F(K6200Test, TopEdgeSearchDropsTheLinesAboveTheEdgeAndItsShadow)
{
    // 300 dpi without corrections: the shadow below the edge is 9 lines, the over-scan strip
    // 77, the scanner ends the image 77 lines behind the sheet
    struct Case
    {
        const char* name;
        std::uint32_t sizeCode;
        std::uint32_t edge;   // raw line of the sheet's leading edge
        std::uint32_t kept;   // strip lines in front of the page
        std::uint8_t topRed;  // the page's first line: the sheet, or the backing above it
    };
    const Case cases[] = {
        // the sheet's red 200 as the sensor sees paper on the light backing
        {"fixed size, edge in the first transfer", 1, 20, 0, lv::sim::k6200PaperLevel(200, false)},
        {"fixed size, edge in a later transfer", 1, 130, 0, lv::sim::k6200PaperLevel(200, false)},
        {"over-scan keeps what lay above", 0x8001, 20, 29, 250},
        {"over-scan keeps at most 6.5 mm", 0x8001, 130, 77, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig cfg = config();
        cfg.k6200.leadingEdge600 = 2 * c.edge;
        K6200 model;
        openSession(cfg, model);
        ASSERT_EQ(0u, model.DoCreateDevice());
        m_device->addSheet(a4Sheet(600));
        model.m_props.SCAN_FACE = 1;
        model.m_props.SCAN_RES_X = model.m_props.SCAN_RES_Y = 300;
        model.m_props.PAGES_SIZE_CODE = c.sizeCode;
        ASSERT_EQ(0u, model.DoScanModeSetting());
        ASSERT_EQ(0u, model.DoSetWindowInfo());
        ASSERT_EQ(0u, model.PaperControl(true));
        ASSERT_EQ(0u, model.DoStartScan());
        char* front = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(0u, model.DoGetImageData(&front, &size, nullptr, nullptr));
        ASSERT_NE(nullptr, front);
        std::unique_ptr<char, decltype(&std::free)> owned(front, &std::free);
        // the measured lengths without the edge's lines and the 9 below it, with the strip
        const std::uint32_t dropped = c.edge + 9;
        EXPECT_EQ(c.edge + 600 + 77 - dropped + c.kept, model.adfImageInfo().wImageLength[0]);
        EXPECT_EQ(c.edge + 600 - dropped + c.kept, model.adfImageInfo().wPaperLength[0]);
        Decoded page;
        ASSERT_TRUE(decodeJpeg(reinterpret_cast<const std::uint8_t*>(front), size, &page));
        EXPECT_EQ(model.imageLines(0), page.height);
        EXPECT_NEAR(model.adfImageInfo().wImageLength[0], page.height, 3.0);
        EXPECT_NEAR(c.topRed, page.xrgb[4 * 100 + 1], 8.0);
        EXPECT_EQ(0u, m_device->violationCount()) << violations();
        EXPECT_EQ(0u, m_device->k6200State().cancels);
        unplugSession();
    }
}

TEST_F(K6200Test, PagesThatCannotBeFoundOrAreTooShortFailWithTheirCode)
{
    struct Case
    {
        const char* name;
        bool darkBacking;
        std::uint32_t edge;
        std::uint32_t lines;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"the reference shows no light backing", true, 20, 600, kPageFailure},
        {"no edge within 222.5 mm", false, 2700, 100, kPageFailure},
        {"shorter than 20 mm", false, 20, 200, kPageFailure},
        {"20 mm is enough", false, 20, 246, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig cfg = config();
        cfg.k6200.leadingEdge600 = 2 * c.edge;
        cfg.k6200.darkBacking = c.darkBacking;
        K6200 model;
        openSession(cfg, model);
        ASSERT_EQ(0u, model.DoCreateDevice());
        m_device->addSheet(a4Sheet(c.lines));
        model.m_props.SCAN_FACE = 1;
        model.m_props.SCAN_RES_X = model.m_props.SCAN_RES_Y = 300;
        model.m_props.PAGES_SIZE_CODE = 1;
        ASSERT_EQ(0u, model.DoScanModeSetting());
        ASSERT_EQ(0u, model.DoSetWindowInfo());
        ASSERT_EQ(0u, model.PaperControl(true));
        ASSERT_EQ(0u, model.DoStartScan());
        char* front = nullptr;
        unsigned long size = 0;
        EXPECT_EQ(c.code, model.DoGetImageData(&front, &size, nullptr, nullptr));
        EXPECT_EQ(c.code == 0, front != nullptr);
        std::free(front);
        EXPECT_EQ(c.code == 0 ? 0u : 1u, m_device->k6200State().cancels);
        EXPECT_EQ(0u, model.DoClearDeviceDataBuf(false));
        EXPECT_EQ(0u, m_device->violationCount()) << violations();
        unplugSession();
    }
}

TEST_F(K6200Test, TwoSidedCardScanHandsOverTheFrontAloneEndingThreeLinesAfterThePaper)
{
    lv::sim::DeviceConfig cfg = config();
    cfg.k6200.leadingEdge600 = 40;
    K6200 model;
    openSession(cfg, model);
    ASSERT_EQ(0u, model.DoCreateDevice());
    m_device->addSheet(a4Sheet(500));
    model.m_props.SCAN_FACE = 3;
    model.m_props.SCAN_RES_X = model.m_props.SCAN_RES_Y = 300;
    model.m_props.PAGES_SIZE_CODE = 53;
    ASSERT_EQ(0u, model.DoScanModeSetting());
    ASSERT_EQ(0u, model.DoSetWindowInfo());
    ASSERT_EQ(0u, model.PaperControl(true));
    ASSERT_EQ(0u, model.DoStartScan());
    char* front = nullptr;
    char* back = nullptr;
    unsigned long frontSize = 0;
    unsigned long backSize = 0;
    ASSERT_EQ(0u, model.DoGetImageData(&front, &frontSize, &back, &backSize));
    EXPECT_NE(nullptr, front);
    EXPECT_EQ(nullptr, back);
    EXPECT_EQ(0u, backSize);
    std::free(front);
    // the card ends 3 lines after the paper: 500 lines of sheet, less the 9 below the edge
    EXPECT_EQ(500u - 9 + 3, model.adfImageInfo().wImageLength[0]);
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
    unplugSession();
}

// The scan controller of a whole run: its job settings, and how the run ended.
class RunController final : public QuietScanController
{
public:
    std::shared_ptr<const lv::settings::JobSettings> jobSettings() const override
    {
        return settings;
    }
    std::int32_t occurScanError(std::uint32_t code) override
    {
        error = code;
        return 0;
    }
    void scanComplete(LV_PAGE_COMPRESS* page, bool last) override
    {
        if (page == nullptr && last) {
            ++completions;
        }
    }
    std::shared_ptr<lv::settings::JobSettings> settings =
        std::make_shared<lv::settings::JobSettings>();
    std::atomic<std::uint32_t> error{0};
    std::atomic<int> completions{0};
};

// A K6200 whose page chain records each page's front and may hold the first page back, and
// whose notifications to the monitor are counted.
class RunK6200 final : public LvDevCtlK6200
{
public:
    using LvDevCtlK6200::m_props;
    std::uint32_t DoImageProcess(LV_IMAGE_PARAMS* params, bool) override
    {
        Decoded d;
        if (params->pFrontData != nullptr &&
            decodeJpeg(reinterpret_cast<const std::uint8_t*>(params->pFrontData),
                       params->ulFrontLength, &d)) {
            std::lock_guard lock(m_mutex);
            heights.push_back(d.height);
        }
        if (++m_pages == 1 && holdFirstPage) {
            holdFirstPage();
        }
        return 0;
    }
    int posted(MonitorCommandID id)
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(m_posts.begin(), m_posts.end(), id));
    }
    std::vector<std::uint32_t> pageHeights()
    {
        std::lock_guard lock(m_mutex);
        return heights;
    }
    std::function<void()> holdFirstPage;

protected:
    bool escDeviceCreated() const override { return true; }
    void postToMonitor(MonitorCommandID id) override
    {
        std::lock_guard lock(m_mutex);
        m_posts.push_back(id);
    }

private:
    std::mutex m_mutex;
    std::vector<MonitorCommandID> m_posts;  // guarded by m_mutex
    std::vector<std::uint32_t> heights;     // guarded by m_mutex
    std::atomic<int> m_pages{0};
};

// `model` reporting to `controller`, opened and created through `driver` as the manager
// leaves it before a run.
void createForRun(RunK6200& model, RunController& controller, LvUSBDriver& driver)
{
    model.SetScanController(&controller);
    ASSERT_EQ(0u, model.Initialize(&driver));
    ASSERT_EQ(0u, driver.OpenDevice());
    ASSERT_EQ(0u, model.DoCreateDevice());
}

// A run of one-sided black-and-white A4 pages at 300 dpi, from its start to its end.
void runToTheEnd(RunK6200& model)
{
    model.m_props.SCAN_FACE = 1;
    model.m_props.SCAN_RES_X = model.m_props.SCAN_RES_Y = 300;
    model.m_props.PAGES_SIZE_CODE = 1;
    model.m_props.COLOR_MODE = 0;
    ASSERT_EQ(0u, model.Start());
    model.waitWhileScanning();
}

TEST_F(K6200Test, ContinueScanTakesASheetInsertedWhileTheFirstIsProcessed)
{
    struct Case
    {
        const char* name;
        long continueScan;
        bool buttonWhileWaiting;
        unsigned sheetsFed;
        int buttonPosts;
    };
    const Case cases[] = {
        {"continue-scan off: one sheet", 0, false, 1, 0},
        {"continue-scan on: the second sheet in the same run", 1, false, 2, 0},
        {"a button press while waiting ends the intake", 1, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig cfg = config();
        cfg.k6200.leadingEdge600 = 40;
        const auto created = m_clock.monotonicNow();
        ASSERT_NO_FATAL_FAILURE(plugDevice(cfg));
        RunController controller;
        controller.settings->continueScanForK6200 = c.continueScan;
        RunK6200 model;
        ASSERT_NO_FATAL_FAILURE(createForRun(model, controller, m_driver));
        const auto start = m_clock.monotonicNow();
        m_device->addSheet(a4Sheet(300));
        lv::sim::Sheet second = a4Sheet(400);
        second.insertAt = std::chrono::duration_cast<std::chrono::milliseconds>(start - created) +
                          std::chrono::milliseconds(1000);
        m_device->addSheet(std::move(second));
        if (c.buttonWhileWaiting) {
            m_device->pressButton(false, std::chrono::milliseconds(300));
        }
        // the first page stays in processing until the second sheet has had its chance
        model.holdFirstPage = [&] {
            // processing takes its time: the clock moves on while the page is held
            while (m_device->k6200State().sheetsFed < 2 &&
                   m_clock.monotonicNow() - start < std::chrono::seconds(3)) {
                m_clock.advance(std::chrono::milliseconds(1));
                std::this_thread::yield();
            }
        };
        ASSERT_NO_FATAL_FAILURE(runToTheEnd(model));
        EXPECT_EQ(0u, controller.error.load());
        EXPECT_EQ(1, controller.completions.load());
        EXPECT_EQ(c.sheetsFed, m_device->k6200State().sheetsFed);
        EXPECT_EQ(c.sheetsFed, m_device->k6200State().sheetsReleased);
        EXPECT_EQ(c.sheetsFed, controller.sheets.count());
        EXPECT_EQ(c.sheetsFed, model.pageHeights().size());
        EXPECT_EQ(c.buttonPosts, model.posted(MonitorCommandID::ScanButtonAtImageProcessing));
        EXPECT_EQ(1, model.posted(MonitorCommandID::StatusScanning));
        EXPECT_EQ(0u, m_device->violationCount()) << violations();
        unplugSession();
    }
}

// On 10.2 the K6200 scans through the base's thread that keeps the pages in memory, sheet
// after sheet, and its JPEG compressions take turns in the critical region.
TEST_F(K6200Test, On102TheSheetsGoThroughTheBasesThreadInMemory)
{
    struct System
    {
        System() { lv::core::setEmulatedSystemVersionForTesting(0x1028); }
        ~System()
        {
            lv::core::setEmulatedSystemVersionForTesting(0);
            gQTThreadSafe = true;
        }
    } system;
    lv::sim::DeviceConfig cfg = config();
    cfg.k6200.leadingEdge600 = 40;
    plug(cfg);
    RunController controller;
    controller.settings->continueScanForK6200 = 0;  // not the model's own thread: both sheets
    RunK6200 model;
    ASSERT_NO_FATAL_FAILURE(createForRun(model, controller, m_driver));
    m_device->addSheet(a4Sheet(300));
    m_device->addSheet(a4Sheet(400));
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(model));
    EXPECT_EQ(0u, controller.error.load());
    EXPECT_EQ(1, controller.completions.load());
    EXPECT_EQ(2u, m_device->k6200State().sheetsFed);
    EXPECT_EQ(2u, model.pageHeights().size());
    EXPECT_EQ(2u, controller.sheets.count());
    EXPECT_EQ(1u, model.maxQueuedPages());
    EXPECT_FALSE(gQTThreadSafe.load());
    std::string folder;
    ASSERT_EQ(0, GetTempFolder(&folder, "ScanFiles"));
    EXPECT_TRUE(fs::is_empty(folder));  // no page went through a file
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
    unplugSession();
}

TEST_F(K6200Test, ARunEndsWithTheCodeOfItsFailureAndPostsPaperOutForError48)
{
    struct Case
    {
        const char* name;
        lv::sim::EscFault fault;
        std::uint32_t error;
        unsigned sheetsFed;
        unsigned pagesProcessed;
        int paperOutPosts;
    };
    // ESC D4h is sent twice per sheet (take in, release): its third arrival takes in the
    // second sheet
    const Case cases[] = {
        {"cover opened as the second sheet is taken in",
         {0xD4, 2, lv::sim::EscFaultKind::Nak, 0x44, 3},
         lv::devctl::kCoverOpenNotFirst,
         1,
         1,
         0},
        {"cover opened as the first sheet is taken in",
         {0xD4, 2, lv::sim::EscFaultKind::Nak, 0x44, 1},
         lv::devctl::kCoverOpenNotFirst,
         0,
         0,
         0},
        {"scanner error 48h while the page is read",
         {0xD3, 0, lv::sim::EscFaultKind::Nak, 0x48, 2},
         k6200::kScannerCode48,
         1,
         0,
         1},
        // the scanner sends a block 16 bytes short: the read ends, and the page with it
        {"a block of the page arrives short",
         {0xD3, 1, lv::sim::EscFaultKind::ShortRead, 16, 2},
         kShortData,
         1,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig cfg = config();
        cfg.k6200.leadingEdge600 = 40;
        ASSERT_NO_FATAL_FAILURE(plugDevice(cfg));
        RunController controller;
        controller.settings->continueScanForK6200 = 1;
        RunK6200 model;
        ASSERT_NO_FATAL_FAILURE(createForRun(model, controller, m_driver));
        m_device->addSheet(a4Sheet(300));
        m_device->addSheet(a4Sheet(300));  // already waiting when the first has been read
        m_device->addEscFault(c.fault);
        ASSERT_NO_FATAL_FAILURE(runToTheEnd(model));
        EXPECT_EQ(c.error, controller.error.load());
        EXPECT_EQ(0, controller.completions.load());  // an error run never completes
        EXPECT_EQ(c.sheetsFed, m_device->k6200State().sheetsFed);
        EXPECT_EQ(c.sheetsFed, m_device->k6200State().sheetsReleased);  // none left inside
        EXPECT_EQ(c.pagesProcessed, model.pageHeights().size());
        EXPECT_EQ(c.paperOutPosts, model.posted(MonitorCommandID::ScanButtonAtPaperOut));
        EXPECT_FALSE(m_device->k6200State().sheetInPath);
        EXPECT_EQ(0u, m_device->violationCount()) << violations();
        unplugSession();
    }
}

}  // namespace
