// The magnification tool against the simulated scanners: the byte codec, the exact EEPROM
// exchanges of both protocol families through the manager's device classes, the tool's start
// on scanners switched on since the manager last ran (the firmware download included), its
// write and refusal paths with the alert each shows, and what it leaves alone (the manager's
// logs, the scanner's stored error report).
#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvcore/SystemVersion.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvdevfactory/DeviceObjects.h"
#include "lvmagadjust/MagAdjustCodec.h"
#include "lvmagadjust/MagAdjustController.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"
#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"
#include "lvsim/Traffic.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"
#include "lvusb/LvUSBDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace lv::magadjust;
using lv::models::DeviceClass;
using lv::sim::Transfer;
using Bytes = std::vector<std::uint8_t>;

// What reads and writes of the EEPROM return before CreateDevice has succeeded.
constexpr std::uint32_t kNotOpen = 0xd0010003;

// Bit 7 is the sign and the low seven bits are tenths: 0x8F is minus 15 tenths, -1.5, and 0x1F is
// 31 tenths, 3.1. The byte 0x80 is the exception: it reads as +12.8, not as a negative zero.
TEST(MagAdjustCodec, ByteFiftySixReadsAndWritesSignMagnitudeTenths)
{
    struct Case
    {
        std::uint8_t byte;
        float value;
    };
    const Case kReads[] = {{0x8F, -1.5f},  {0x0F, 1.5f}, {0x80, 12.8f}, {0x00, 0.0f},
                           {0xFF, -12.7f}, {0x1F, 3.1f}, {0x9F, -3.1f}};
    for (const Case& c : kReads) {
        EXPECT_FLOAT_EQ(c.value, decodeMagAdjust(c.byte)) << int(c.byte);
    }
    EXPECT_EQ(0x8F, encodeMagAdjust(-1.5f));
    EXPECT_EQ(0x0F, encodeMagAdjust(1.5f));
    EXPECT_EQ(7, encodeMagAdjust(0.7f));  // single precision: 0.7f x 10 is 7, not 6.99...
    // Not-a-number has no tenths to store and becomes 0, no adjustment.
    EXPECT_EQ(0, encodeMagAdjust(std::nanf("")));
    // Covers both signs up to the full seven bits. 12.8 stays out of the loop, since its byte 0x80
    // is a special case of reading.
    for (int tenths = -127; tenths <= 127; ++tenths) {
        const float v = static_cast<float>(tenths) / 10.0f;
        EXPECT_FLOAT_EQ(v, decodeMagAdjust(encodeMagAdjust(v))) << tenths;
    }
}

// Copies exactly 16 characters, so the text must be padded with blanks to that length; a shorter
// literal would be read past its end. The tail follows directly, which makes a page with three
// tail bytes 19 bytes long.
Bytes page(const char* text, std::initializer_list<std::uint8_t> tail = {})
{
    Bytes b(text, text + 16);
    b.insert(b.end(), tail);
    return b;
}

// The command bytes start at offset 19 of the 31-byte block, which leaves room for 12. The copy
// does not check this, so a longer list would write past the end.
Bytes commandBlock(std::initializer_list<std::uint8_t> cdb)
{
    Bytes b(31, 0);
    b[0] = 'C';
    std::copy(cdb.begin(), cdb.end(), b.begin() + 19);
    return b;
}

// The status block of a good command, as the simulator sends it.
Bytes goodStatus()
{
    Bytes b(13, 0);
    b[0] = 'S';
    return b;
}

// Answers the scripted buttons (then 1), keeps each alert's message and runs `during` from
// inside the alert numbered `duringAlert` (from 1): a report that arrives while it is up.
class ScriptedAlerts final : public lv::plat::AlertPort
{
public:
    int run(const lv::plat::AlertRequest& request) override
    {
        // The message is stored before the size is compared, so the alert now being shown is
        // already counted: duringAlert 2 fires inside the second one. An alert raised from within
        // during would be recorded too, and would take the next scripted answer before this one
        // does.
        messages.push_back(request.message);
        if (during && messages.size() == duringAlert) {
            during();
        }
        if (answers.empty()) {
            return 1;
        }
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    // duringAlert keeps its value, which has no effect while during is empty.
    void clear()
    {
        answers.clear();
        messages.clear();
        during = nullptr;
    }

    std::vector<int> answers;
    std::vector<std::string> messages;
    std::function<void()> during;
    std::size_t duringAlert = 1;
};

// Members are public: the case tables' set-up functions reach them.
class MagAdjustSim : public ::testing::Test
{
public:
    MagAdjustSim()
    {
        // Set before the first use of firmwareDir(), whose path goes through the main bundle.
        setenv("LUMIVANE_ROOT", (m_home.root() / "install").c_str(), 1);  // TempHome restores it
        fs::create_directories(firmwareDir());
        for (const fs::directory_entry& nal : fs::directory_iterator(LV_FIRMWARE_DIR)) {
            // The firmware is copied rather than used in place because one of the refusal cases
            // deletes the whole folder.
            fs::copy_file(nal.path(), firmwareDir() / nal.path().filename());
        }
        EXPECT_EQ(0, m_texts.load(LV_MAGADJUST_STRINGS));
        lv::plat::setSysLogForTesting(&m_sysLog);
        // Has to come before a device object is made, since the tests drive the manager's own
        // classes in the form the tool uses.
        LvDevCtl::UseEepromToolBuild();
    }
    // The log is a member of the fixture, so the global pointer to it is cleared before the member
    // is destroyed.
    ~MagAdjustSim() override { lv::plat::setSysLogForTesting(nullptr); }

    static fs::path firmwareDir()
    {
        return lv::paths::mainBundle() / "Contents/Resources/Firmware";
    }

    // A scanner with byte56 in its stored table; an ESC scanner `fresh` runs its loader, as
    // one switched on since the manager last ran.
    void plug(std::uint16_t product, std::uint8_t byte56, bool fresh = false,
              const std::function<void(lv::sim::DeviceConfig&)>& more = {})
    {
        lv::sim::DeviceConfig c;
        c.productId = product;
        c.esc.firmwareRunning = !fresh;
        c.esc.keepTable = true;
        c.esc.table[56] = byte56;
        // Runs after the defaults are set, so a test can override them or fill further bytes of
        // the table.
        if (more) {
            more(c);
        }
        // This destroys the device of an earlier call, so a test that plugs in a loop takes the
        // old one off the bus first.
        m_device = lv::sim::Device::create(c);
        ASSERT_NE(nullptr, m_device);
        m_bus.plug(*m_device);
        if (!esc()) {
            // the command-block scanner's table starts empty: the byte is put there first
            withDevice([&](LvDevCtl& d) {
                std::uint8_t table[256] = {};
                // The write takes its data from the same offset in the buffer as in the EEPROM:
                // count 1 at offset 56 sends table[56], not table[0].
                table[56] = byte56;
                ASSERT_EQ(0u, d.WriteEEPROMInfo(table, 1, 56));
            });
        }
    }
    bool esc() const { return lv::sim::findModel(m_device->productId())->esc(); }
    // The manager's object of the plugged scanner's class, in the tool's build.
    std::unique_ptr<LvDevCtl> deviceFor(LvUSBDriver& driver)
    {
        // The product must be in the model table, as the row is used unchecked. The driver has to
        // outlive the returned object, which is initialised with its address.
        const lv::models::ScannerModel* model =
            lv::models::modelForProductId(m_device->productId());
        std::unique_ptr<LvDevCtl> device = lv::devctl::makeBuiltInDeviceObject(model->deviceClass);
        EXPECT_EQ(0u, device->Initialize(&driver));
        return device;
    }
    // Opens the plugged scanner with a driver of its own for `use`.
    void withDevice(const std::function<void(LvDevCtl&)>& use)
    {
        LvUSBDriver driver(nullptr, m_bus, nullptr);
        ASSERT_EQ(0u, driver.Initialize());
        std::unique_ptr<LvDevCtl> device = deviceFor(driver);
        ASSERT_EQ(0u, device->CreateDevice());
        // A failed ASSERT inside use leaves just that function, so the device is still released
        // afterwards.
        use(*device);
        EXPECT_EQ(0u, device->ReleaseDevice());
    }
    // Byte 56 as the scanner keeps it (read back on a command-block scanner).
    std::uint8_t storedByte56()
    {
        // An ESC scanner's stored table is looked at directly in the simulator, without opening
        // it. This also works after it was unplugged or while it is in its loader; a command-block
        // scanner has to be plugged in and free to open.
        if (esc()) {
            return m_device->escState().stored[56];
        }
        std::uint8_t table[256] = {};
        withDevice([&](LvDevCtl& d) {
            unsigned long count = 0;
            ASSERT_EQ(0u, d.GetEEPROMInfo(table, sizeof table, &count));
        });
        return table[56];
    }
    std::string text(const char* key) const { return *m_texts.lookup(key); }

    // The order of the members matters: the home folder exists before the constructor body builds
    // paths in it, and the clock's scope, declared after the clock, ends before the clock is
    // destroyed.
    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
    lv::plat::RecordingSysLog m_sysLog;
    lv::plat::StringsTable m_texts;
    lv::sim::SimBackend m_bus;
    std::unique_ptr<lv::sim::Device> m_device;
};

TEST_F(MagAdjustSim, CommandBlockModelReadsAndWritesThroughDiagnosticPages)
{
    plug(0x11A2, 0x8F);
    LvUSBDriver driver(nullptr, m_bus, nullptr);
    ASSERT_EQ(0u, driver.Initialize());
    std::unique_ptr<LvDevCtl> device = deviceFor(driver);
    std::uint8_t table[256] = {};
    // A value that can't be a result, so that the refused read is seen to set the count to 0.
    unsigned long count = 99;
    m_device->recordTraffic(true);
    EXPECT_EQ(kNotOpen, device->GetEEPROMInfo(table, sizeof table, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(kNotOpen, device->WriteEEPROMInfo(table, 1, 56));
    EXPECT_TRUE(m_device->takeTraffic().empty());  // nothing sent to a closed device

    ASSERT_EQ(0u, device->CreateDevice());
    (void)m_device->takeTraffic();
    ASSERT_EQ(0u, device->GetEEPROMInfo(table, sizeof table, &count));
    EXPECT_EQ(256u, count);
    EXPECT_EQ(0x8F, table[56]);
    Bytes eeprom(table, table + 256);
    // The length stands in bytes 3 and 4 of each command: 0x0010 announces the 16-byte page, and
    // 0x0100 asks for 256 bytes of table. The table is followed by a status block of its own.
    EXPECT_EQ("", lv::sim::firstDifference(
                      m_device->takeTraffic(),
                      {Transfer::write(commandBlock({0x1D, 0, 0, 0, 0x10, 0})),
                       Transfer::write(page("DEBUG,E2T,RED   ")), Transfer::read(goodStatus()),
                       Transfer::write(commandBlock({0x1C, 0, 0, 1, 0, 0})), Transfer::read(eeprom),
                       Transfer::read(goodStatus())}));

    table[56] = encodeMagAdjust(1.5f);
    ASSERT_EQ(0u, device->WriteEEPROMInfo(table, 1, 56));
    // The length grows to 0x13, 19 bytes: the 16 of the text, then offset 0x38 (56), count 1 and
    // the value 0x0F, 15 tenths. A second command with a bare page follows, and each of the two
    // has its status read.
    EXPECT_EQ("", lv::sim::firstDifference(
                      m_device->takeTraffic(),
                      {Transfer::write(commandBlock({0x1D, 0, 0, 0, 0x13, 0})),
                       Transfer::write(page("DEBUG,E2T,WRT   ", {0x38, 0x01, 0x0F})),
                       Transfer::read(goodStatus()),
                       Transfer::write(commandBlock({0x1D, 0, 0, 0, 0x10, 0})),
                       Transfer::write(page("DEBUG,E2P,WRT   ")), Transfer::read(goodStatus())}));
    EXPECT_TRUE(m_device->violations().empty());
    // Released before the check below, which opens the same scanner through another driver.
    EXPECT_EQ(0u, device->ReleaseDevice());
    EXPECT_EQ(0x0F, storedByte56());
}

// The table came, but the scanner's last status block of the read is not good: the read is
// refused with 0xd0020005, the status is kept and said on the console.
TEST_F(MagAdjustSim, CommandBlockReadWhoseFinalStatusIsNotGoodIsRefusedThoughTheTableCame)
{
    plug(0x1096, 0x8F);
    LvUSBDriver driver(nullptr, m_bus, nullptr);
    ASSERT_EQ(0u, driver.Initialize());
    std::unique_ptr<LvDevCtl> device = deviceFor(driver);
    ASSERT_EQ(0u, device->CreateDevice());
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    m_device->recordTraffic(true);
    // Armed after the open, so that the failure falls on the table read tested here.
    m_device->failNextStatus(0x1C);  // RECEIVE DIAGNOSTIC RESULTS
    std::uint8_t table[256] = {};
    unsigned long count = 0;
    EXPECT_EQ(0xd0020005u, device->GetEEPROMInfo(table, sizeof table, &count));
    // The console object is local, so it is taken out of use as soon as the read is done.
    lv::plat::setConsoleForTesting(nullptr);
    // The buffer and the count are filled in although the read is refused, so a caller has to go
    // by the return value and not by the count.
    EXPECT_EQ(256u, count);
    EXPECT_EQ(0x8F, table[56]);
    Bytes checkCondition = goodStatus();
    // Byte 9 of the 13-byte block is the one the device object keeps as its last diagnostic
    // status.
    checkCondition[9] = 0x02;
    EXPECT_EQ("", lv::sim::firstDifference(
                      m_device->takeTraffic(),
                      {Transfer::write(commandBlock({0x1D, 0, 0, 0, 0x10, 0})),
                       Transfer::write(page("DEBUG,E2T,RED   ")), Transfer::read(goodStatus()),
                       Transfer::write(commandBlock({0x1C, 0, 0, 1, 0, 0})),
                       Transfer::read(Bytes(table, table + 256)), Transfer::read(checkCondition)}));
    // The status getter belongs to the command-block class, not to the base the factory returns.
    const auto* cmdBlock = dynamic_cast<const LvDevCtl8830*>(device.get());
    ASSERT_NE(nullptr, cmdBlock);
    EXPECT_EQ(0x02, cmdBlock->lastDiagnosticStatus());
    const auto lines = console.entries();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& e) {
        return e.line.find("Status not good") != std::string::npos;
    }));
    EXPECT_TRUE(m_device->violations().empty());
    EXPECT_EQ(0u, device->ReleaseDevice());
}

TEST_F(MagAdjustSim, EscModelWritesWorkingCopyThenStoresIt)
{
    plug(0x11ED, 0x8F);
    LvUSBDriver driver(nullptr, m_bus, nullptr);
    ASSERT_EQ(0u, driver.Initialize());
    std::unique_ptr<LvDevCtl> device = deviceFor(driver);
    ASSERT_EQ(0u, device->CreateDevice());
    std::uint8_t table[256] = {};
    unsigned long count = 0;
    ASSERT_EQ(0u, device->GetEEPROMInfo(table, sizeof table, &count));
    EXPECT_EQ(0x8F, table[56]);
    // Recording starts after the read, so the list holds the write alone.
    m_device->recordTraffic(true);
    table[56] = 0x0F;
    ASSERT_EQ(0u, device->WriteEEPROMInfo(table, 1, 56));
    // The command 1B 14 is acknowledged with 0x06 before its data goes out: offset 56, count 1,
    // value 15. The command 1B 34 then stores the table, and is sent after the data was
    // acknowledged too.
    EXPECT_EQ("",
              lv::sim::firstDifference(m_device->takeTraffic(),
                                       {Transfer::write({0x1B, 0x14}), Transfer::read({0x06}),
                                        Transfer::write({0x38, 0x01, 0x0F}), Transfer::read({0x06}),
                                        Transfer::write({0x1B, 0x34}), Transfer::read({0x06})}));
    EXPECT_EQ(0x0F, storedByte56());

    // a refused working-copy write is returned as it is and nothing is stored
    m_device->addEscFault({0x14, 0, lv::sim::EscFaultKind::WrongAnswer, 0x99});
    table[56] = 0x22;
    EXPECT_NE(0u, device->WriteEEPROMInfo(table, 1, 56));
    // The scanner answered 0x99 in place of the acknowledgement, so the store command must not
    // appear among the bytes sent; it would make a half-done write permanent.
    for (const Transfer& t : m_device->takeTraffic()) {
        EXPECT_FALSE(t.out && t.bytes == Bytes({0x1B, 0x34}));
    }
    EXPECT_EQ(0x0F, storedByte56());
    EXPECT_EQ(0u, device->ReleaseDevice());
}

// The tool's controller with scripted answers.
class MagAdjustTool : public MagAdjustSim
{
public:
    // The functions refer to the fixture, so a controller built from them must be destroyed before
    // it.
    MagAdjustPorts ports()
    {
        MagAdjustPorts p;
        p.alerts = &m_alerts;
        p.usb = &m_bus;
        p.checkAdminRight = [this] { return m_admin; };
        p.anotherInstanceRuns = [this] { return m_another; };
        // Counts down: with m_managerRuns at 2 the first two questions are answered yes and later
        // ones no. The counter stops at 0.
        p.managerRuns = [this] { return m_managerRuns > 0 ? m_managerRuns-- > 0 : false; };
        p.quit = [this] { ++m_quits; };
        return p;
    }
    // Resets the scripted answers and counters but leaves the bus and the plugged scanner alone.
    void reset()
    {
        m_alerts.clear();
        m_quits = 0;
        m_admin = 0;
        m_another = false;
        m_managerRuns = 0;
    }
    std::vector<std::string> texts(std::initializer_list<const char*> keys) const
    {
        std::vector<std::string> out;
        for (const char* key : keys) {
            out.push_back(text(key));
        }
        return out;
    }

    ScriptedAlerts m_alerts;
    std::int32_t m_admin = 0;
    bool m_another = false;
    int m_managerRuns = 0;
    int m_quits = 0;
};

TEST_F(MagAdjustTool, ScannersSwitchedOnSinceTheManagerRanGetFirmwareAndAreAdjusted)
{
    struct Case
    {
        std::uint16_t product;
        bool fresh;
    };
    // Two ESC scanners in their loader, one with its firmware running, and a command-block
    // scanner, which has no firmware to send.
    const Case kCases[] = {{0x11ED, true}, {0x1200, true}, {0x11ED, false}, {0x11A2, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product << (c.fresh ? " fresh" : ""));
        reset();
        plug(c.product, 0x8F, c.fresh);
        LvMagAdjustController tool(ports(), m_texts);
        ASSERT_TRUE(tool.start()) << testing::PrintToString(m_alerts.messages);
        if (c.fresh) {
            // Exactly one download: opening the scanner again within the same run must not send
            // the firmware a second time.
            EXPECT_EQ(1u, m_device->escState().downloads);
            EXPECT_TRUE(m_device->escState().firmwareRunning);
        }
        EXPECT_FLOAT_EQ(-1.5f, tool.MagAdjust());
        m_device->recordTraffic(true);
        m_alerts.answers = {2};  // the confirmation's cancel: back to the window
        tool.doOK(1.5f);
        EXPECT_TRUE(m_device->takeTraffic().empty());  // nothing written
        m_device->recordTraffic(false);
        EXPECT_EQ(0, m_quits);
        // The same request again, now confirmed: the byte is written and the tool asks to quit.
        // The messages were not cleared in between, so both confirmations are expected below.
        m_alerts.answers = {1};
        tool.doOK(1.5f);
        EXPECT_EQ(1, m_quits);
        EXPECT_EQ(texts({"AlertConfirmMsg", "AlertConfirmMsg"}), m_alerts.messages);
        EXPECT_EQ(0x0F, storedByte56());
        EXPECT_TRUE(m_device->violations().empty()) << m_device->violations().front();
        m_bus.unplug(m_device->locationId());
    }
    EXPECT_TRUE(m_sysLog.entries().empty());  // the manager's log is not the tool's to write
}

TEST_F(MagAdjustTool, RefusalsShowTheirAlertAndEndTheTool)
{
    struct Case
    {
        const char* name;
        std::uint16_t product;  // 0: no scanner
        std::vector<const char*> alerts;
        // Called after the scanner is plugged in and before the tool starts, so it can alter the
        // scanner as well as the ports.
        std::function<void(MagAdjustTool&)> setUp;
        bool fresh = false;
        // Needed where the first button would not end the start. With the manager running, 1 asks
        // again, finds it still there, and 2 gives up.
        std::vector<int> answers = {};
    };
    const Case kCases[] = {
        {"system older than 10.4",
         0x11ED,
         {"AlertOSUnsupportMsg"},
         [](MagAdjustTool&) { lv::core::setEmulatedSystemVersionForTesting(0x1039); }},
        {"administrator denied",
         0x11ED,
         {"AlertUserUnaccessMsg"},
         [](MagAdjustTool& t) { t.m_admin = -60005; }},
        {"another tool runs",
         0x11ED,
         {"AlertLaunchingMsg"},
         [](MagAdjustTool& t) { t.m_another = true; }},
        {"manager running: try again, then cancel",
         0x11ED,
         {"AlertManagerLaunchedMsg", "AlertManagerLaunchedMsg"},
         [](MagAdjustTool& t) { t.m_managerRuns = 5; },
         false,
         {1, 2}},
        {"no scanner", 0, {"AlertConnectFailedMsg"}, {}},
        // a K230 just switched on is opened (its firmware sent) before it is refused
        {"K230 is not adjustable", 0x1156, {"AlertDeviceUnsupportMsg"}, {}, true},
        {"no firmware for a scanner in its loader",
         0x11ED,
         {"AlertFailedGetDeviceListMsg"},
         [](MagAdjustTool&) { fs::remove_all(firmwareDir()); },
         true},
        {"table unreadable",
         0x11ED,
         {"AlertReadEEPROMFailedMsg"},
         [](MagAdjustTool& t) {
             // the read after those the open makes itself fails
             t.m_device->recordTraffic(true);
             // Opens and closes the scanner once without doing anything, to count the table reads
             // that belong to an open.
             t.withDevice([](LvDevCtl&) {});
             unsigned reads = 0;
             for (const Transfer& x : t.m_device->takeTraffic()) {
                 reads += x.out && x.bytes == Bytes({0x1B, 0x24}) ? 1 : 0;
             }
             t.m_device->recordTraffic(false);
             // If the open makes two reads, the third is the one to fail. Counting them keeps the
             // case right when the number of reads in an open changes.
             t.m_device->addEscFault({0x24, 0, lv::sim::EscFaultKind::Io, 0, reads + 1});
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.product) {
            plug(c.product, 0, c.fresh);
        }
        m_alerts.answers = c.answers;
        if (c.setUp) {
            c.setUp(*this);
        }
        {
            LvMagAdjustController tool(ports(), m_texts);
            EXPECT_FALSE(tool.start());
        }
        // Put back after each case, since the emulated version is global and would otherwise
        // refuse the following cases as well.
        lv::core::setEmulatedSystemVersionForTesting(0);
        EXPECT_EQ(1, m_quits);
        std::vector<std::string> expected;
        for (const char* key : c.alerts) {
            expected.push_back(text(key));
        }
        EXPECT_EQ(expected, m_alerts.messages);
        // Without a product, m_device still holds the scanner of the case before, which says
        // nothing about this one.
        if (c.product) {
            if (std::string(c.name) == "K230 is not adjustable") {
                EXPECT_EQ(1u, m_device->escState().downloads);
            }
            EXPECT_EQ(0, storedByte56());
            m_bus.unplug(m_device->locationId());
        }
        // The case without firmware removed the folder; it is filled again so that later cases do
        // not depend on their place in the table.
        if (!fs::exists(firmwareDir())) {
            fs::create_directories(firmwareDir());
            for (const fs::directory_entry& nal : fs::directory_iterator(LV_FIRMWARE_DIR)) {
                fs::copy_file(nal.path(), firmwareDir() / nal.path().filename());
            }
        }
    }
}

TEST_F(MagAdjustTool, ScannerLeavingOrSecondScannerArrivingEndsWithoutWriting)
{
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second scanner" : "unplugged");
        reset();
        plug(0x11ED, 0x8F);
        // Starts with one scanner. No event loop runs here: the alert and the quit are expected as
        // soon as the plug or unplug call returns.
        LvMagAdjustController tool(ports(), m_texts);
        ASSERT_TRUE(tool.start());
        std::unique_ptr<lv::sim::Device> other;
        if (second) {
            lv::sim::DeviceConfig c;
            c.productId = 0x1200;
            // A location of its own, by which the second scanner is later unplugged without
            // touching the first.
            c.locationId = 0x14200000;
            other = lv::sim::Device::create(c);
            m_bus.plug(*other);
        } else {
            m_bus.unplug(m_device->locationId());
        }
        EXPECT_EQ(1, m_quits);
        EXPECT_EQ(texts({second ? "AlertManyScannerMsg" : "AlertConnectFailedMsg"}),
                  m_alerts.messages);
        // Confirms that the byte is untouched; in the unplugged case this relies on reading the
        // simulator's stored table without opening the scanner.
        EXPECT_EQ(0x8F, storedByte56());
        if (second) {
            m_bus.unplug(other->locationId());
            m_bus.unplug(m_device->locationId());
        }
    }
}

TEST_F(MagAdjustTool, SessionSwitchWhileAnAlertIsUpIsNotActedOn)
{
    plug(0x11ED, 0x8F);
    LvMagAdjustController tool(ports(), m_texts);
    ASSERT_TRUE(tool.start());
    m_device->addEscFault({0x14, 0, lv::sim::EscFaultKind::WrongAnswer, 0x99});
    // while the write's failure is shown, the login session comes back: no second alert
    // and no new open
    m_alerts.during = [&] { tool.switchHandler(true); };
    // The first alert is the confirmation, the second the write failure. The one scripted answer
    // goes to the first, and the second gets the default 1.
    m_alerts.duringAlert = 2;
    m_alerts.answers = {1};
    tool.doOK(1.5f);  // yes: the write fails
    EXPECT_EQ(texts({"AlertConfirmMsg", "AlertWriteEEPROMFailedMsg"}), m_alerts.messages);
    // One quit, from the failed write: the session report that came during the alert adds none.
    EXPECT_EQ(1, m_quits);
    EXPECT_EQ(0x8F, storedByte56());
}

TEST_F(MagAdjustTool, StoredErrorReportIsLeftForTheManager)
{
    // The scanner starts in its loader, so the open runs its full course, download included, with
    // the report waiting in bytes 190 and 191.
    plug(0x11ED, 0x8F, true, [](lv::sim::DeviceConfig& c) {
        c.esc.table[190] = 1;  // a report the manager has not told yet
        c.esc.table[191] = 0x77;
    });
    LvMagAdjustController tool(ports(), m_texts);
    ASSERT_TRUE(tool.start());
    // Both the working table and the stored copy must still hold the mark; clearing either would
    // lose the report before the manager has told it.
    EXPECT_EQ(1, m_device->escState().table[190]);
    EXPECT_EQ(1, m_device->escState().stored[190]);
    EXPECT_TRUE(m_sysLog.entries().empty());
    // Cancelling asks to quit directly, with no scripted answer needed.
    tool.doCancel();
    EXPECT_EQ(1, m_quits);
}

}  // namespace
