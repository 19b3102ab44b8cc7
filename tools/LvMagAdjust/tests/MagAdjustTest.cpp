// The magnification tool against the simulated scanners: the byte codec, the exact EEPROM
// exchanges of both protocol families and the tool's start, write and refusal paths.
#include "lvcore/SystemVersion.h"
#include "lvmagadjust/EepromAccess.h"
#include "lvmagadjust/MagAdjustController.h"
#include "lvmagadjust/MagDevice.h"
#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"
#include "lvsim/Traffic.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"
#include "lvusb/LvUSBDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using namespace lv::magadjust;
using lv::sim::Transfer;
using Bytes = std::vector<std::uint8_t>;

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
    EXPECT_EQ(0, encodeMagAdjust(std::nanf("")));
    for (int tenths = -127; tenths <= 127; ++tenths) {
        const float v = static_cast<float>(tenths) / 10.0f;
        EXPECT_FLOAT_EQ(v, decodeMagAdjust(encodeMagAdjust(v))) << tenths;
    }
}

Bytes page(const char* text, std::initializer_list<std::uint8_t> tail = {})
{
    Bytes b(text, text + 16);
    b.insert(b.end(), tail);
    return b;
}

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

class MagAdjustSim : public ::testing::Test
{
protected:
    void plug(std::uint16_t product, std::uint8_t byte56)
    {
        lv::sim::DeviceConfig c;
        c.productId = product;
        c.esc.firmwareRunning = true;
        c.esc.keepTable = true;
        c.esc.table[56] = byte56;
        m_device = lv::sim::Device::create(c);
        ASSERT_NE(nullptr, m_device);
        m_bus.plug(*m_device);
        if (!esc()) {
            // the command-block scanner's table starts empty: the byte is put there first
            withDevice([&](MagDevice& d) {
                std::uint8_t table[256] = {};
                table[56] = byte56;
                ASSERT_EQ(0u, d.eeprom().WriteEEPROMInfo(table, 1, 56));
            });
        }
    }
    bool esc() const { return lv::sim::findModel(m_device->productId())->esc(); }
    // Opens the plugged scanner with a driver of its own for `use`.
    void withDevice(const std::function<void(MagDevice&)>& use)
    {
        LvUSBDriver driver(nullptr, m_bus, nullptr);
        ASSERT_EQ(0u, driver.Initialize());
        std::unique_ptr<MagDevice> device = makeMagDevice(m_device->productId(), driver);
        ASSERT_EQ(0u, device->CreateDevice());
        use(*device);
        EXPECT_EQ(0u, device->ReleaseDevice());
    }
    // Byte 56 as the scanner keeps it (read back on a command-block scanner).
    std::uint8_t storedByte56()
    {
        if (esc()) {
            return m_device->escState().stored[56];
        }
        std::uint8_t table[256] = {};
        withDevice([&](MagDevice& d) {
            unsigned long count = 0;
            ASSERT_EQ(0u, d.eeprom().GetEEPROMInfo(table, sizeof table, &count));
        });
        return table[56];
    }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
    lv::sim::SimBackend m_bus;
    std::unique_ptr<lv::sim::Device> m_device;
};

TEST_F(MagAdjustSim, CommandBlockModelReadsAndWritesThroughDiagnosticPages)
{
    plug(0x11A2, 0x8F);
    LvUSBDriver driver(nullptr, m_bus, nullptr);
    ASSERT_EQ(0u, driver.Initialize());
    std::unique_ptr<MagDevice> device = makeMagDevice(0x11A2, driver);
    std::uint8_t table[256] = {};
    unsigned long count = 99;
    m_device->recordTraffic(true);
    EXPECT_EQ(kDeviceNotCreated, device->eeprom().GetEEPROMInfo(table, sizeof table, &count));
    EXPECT_EQ(kDeviceNotCreated, device->eeprom().WriteEEPROMInfo(table, 1, 56));
    EXPECT_TRUE(m_device->takeTraffic().empty());  // nothing sent to a closed device

    ASSERT_EQ(0u, device->CreateDevice());
    (void)m_device->takeTraffic();
    ASSERT_EQ(0u, device->eeprom().GetEEPROMInfo(table, sizeof table, &count));
    EXPECT_EQ(256u, count);
    EXPECT_EQ(0x8F, table[56]);
    Bytes eeprom(table, table + 256);
    EXPECT_EQ("", lv::sim::firstDifference(
                      m_device->takeTraffic(),
                      {Transfer::write(commandBlock({0x1D, 0, 0, 0, 0x10, 0})),
                       Transfer::write(page("DEBUG,E2T,RED   ")), Transfer::read(goodStatus()),
                       Transfer::write(commandBlock({0x1C, 0, 0, 1, 0, 0})), Transfer::read(eeprom),
                       Transfer::read(goodStatus())}));

    table[56] = encodeMagAdjust(1.5f);
    ASSERT_EQ(0u, device->eeprom().WriteEEPROMInfo(table, 1, 56));
    EXPECT_EQ("", lv::sim::firstDifference(
                      m_device->takeTraffic(),
                      {Transfer::write(commandBlock({0x1D, 0, 0, 0, 0x13, 0})),
                       Transfer::write(page("DEBUG,E2T,WRT   ", {0x38, 0x01, 0x0F})),
                       Transfer::read(goodStatus()),
                       Transfer::write(commandBlock({0x1D, 0, 0, 0, 0x10, 0})),
                       Transfer::write(page("DEBUG,E2P,WRT   ")), Transfer::read(goodStatus())}));
    EXPECT_TRUE(m_device->violations().empty());
    EXPECT_EQ(0u, device->ReleaseDevice());
    EXPECT_EQ(0x0F, storedByte56());
}

TEST_F(MagAdjustSim, EscModelWritesWorkingCopyThenStoresIt)
{
    plug(0x11ED, 0x8F);
    LvUSBDriver driver(nullptr, m_bus, nullptr);
    ASSERT_EQ(0u, driver.Initialize());
    std::unique_ptr<MagDevice> device = makeMagDevice(0x11ED, driver);
    ASSERT_EQ(0u, device->CreateDevice());
    std::uint8_t table[256] = {};
    unsigned long count = 0;
    ASSERT_EQ(0u, device->eeprom().GetEEPROMInfo(table, sizeof table, &count));
    EXPECT_EQ(0x8F, table[56]);
    m_device->recordTraffic(true);
    table[56] = 0x0F;
    ASSERT_EQ(0u, device->eeprom().WriteEEPROMInfo(table, 1, 56));
    EXPECT_EQ("",
              lv::sim::firstDifference(m_device->takeTraffic(),
                                       {Transfer::write({0x1B, 0x14}), Transfer::read({0x06}),
                                        Transfer::write({0x38, 0x01, 0x0F}), Transfer::read({0x06}),
                                        Transfer::write({0x1B, 0x34}), Transfer::read({0x06})}));
    EXPECT_EQ(0x0F, storedByte56());

    // a refused working-copy write is returned as it is and nothing is stored
    m_device->addEscFault({0x14, 0, lv::sim::EscFaultKind::WrongAnswer, 0x99});
    table[56] = 0x22;
    EXPECT_NE(0u, device->eeprom().WriteEEPROMInfo(table, 1, 56));
    for (const Transfer& t : m_device->takeTraffic()) {
        EXPECT_FALSE(t.out && t.bytes == Bytes({0x1B, 0x34}));
    }
    EXPECT_EQ(0x0F, storedByte56());
}

TEST_F(MagAdjustSim, EscScannerStillInItsLoaderIsNotOpened)
{
    lv::sim::DeviceConfig c;
    c.productId = 0x11ED;
    m_device = lv::sim::Device::create(c);
    m_bus.plug(*m_device);
    LvUSBDriver driver(nullptr, m_bus, nullptr);
    ASSERT_EQ(0u, driver.Initialize());
    std::unique_ptr<MagDevice> device = makeMagDevice(0x11ED, driver);
    EXPECT_EQ(kFirmwareFailed, device->CreateDevice());
    EXPECT_FALSE(device->isOpen());
}

// The tool's controller with scripted answers.
class MagAdjustTool : public MagAdjustSim
{
protected:
    MagAdjustPorts ports()
    {
        MagAdjustPorts p;
        p.alerts = m_alerts.get();
        p.usb = &m_bus;
        p.checkAdminRight = [this] { return m_admin; };
        p.anotherInstanceRuns = [] { return false; };
        p.managerRuns = [this] { return m_managerRuns > 0 ? m_managerRuns-- > 0 : false; };
        p.quit = [this] { ++m_quits; };
        return p;
    }
    std::unique_ptr<lv::plat::RecordingAlertPort> m_alerts =
        std::make_unique<lv::plat::RecordingAlertPort>();
    lv::plat::StringsTable m_texts;  // empty: every alert shows "Unkonw String"
    std::int32_t m_admin = 0;
    int m_managerRuns = 0;
    int m_quits = 0;
};

TEST_F(MagAdjustTool, SupportedModelsShowTheirValueAndWriteTheConfirmedOne)
{
    for (const std::uint16_t product : {0x11ED, 0x11A2}) {
        SCOPED_TRACE(product);
        plug(product, 0x8F);
        LvMagAdjustController tool(ports(), m_texts);
        ASSERT_TRUE(tool.start());
        EXPECT_FLOAT_EQ(-1.5f, tool.MagAdjust());
        m_device->recordTraffic(true);
        m_alerts->answerWith({2});  // the confirmation's cancel: back to the window
        tool.doOK(1.5f);
        EXPECT_TRUE(m_device->takeTraffic().empty());  // nothing written
        m_device->recordTraffic(false);
        EXPECT_EQ(0, m_quits);
        m_alerts->answerWith({1});
        tool.doOK(1.5f);
        EXPECT_EQ(0x0F, storedByte56());
        EXPECT_EQ(1, m_quits);
        EXPECT_EQ(2u, m_alerts->requests().size());  // the two confirmations only
        m_bus.unplug(m_device->locationId());
        m_alerts = std::make_unique<lv::plat::RecordingAlertPort>();
        m_quits = 0;
    }
}

TEST_F(MagAdjustTool, RefusalsShowTheirAlertAndEndTheTool)
{
    struct Case
    {
        const char* name;
        std::uint16_t product;  // 0: no scanner
        std::int32_t admin;
        int managerRuns;
        std::vector<int> answers;
        std::size_t alerts;
        std::uint32_t system = 0;  // 0: the emulated one
    };
    const Case kCases[] = {
        {"K230 is not adjustable", 0x1156, 0, 0, {}, 1},
        {"no scanner", 0, 0, 0, {}, 1},
        {"administrator denied", 0x11ED, -60005, 0, {}, 1},
        {"manager running: try again, then cancel", 0x11ED, 0, 5, {1, 2}, 2},
        {"system older than 10.4", 0x11ED, 0, 0, {}, 1, 0x1039},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.product) {
            plug(c.product, 0);
        }
        m_alerts = std::make_unique<lv::plat::RecordingAlertPort>();
        m_alerts->answerWith(c.answers);
        m_admin = c.admin;
        m_managerRuns = c.managerRuns;
        m_quits = 0;
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        {
            LvMagAdjustController tool(ports(), m_texts);
            EXPECT_FALSE(tool.start());
        }
        lv::core::setEmulatedSystemVersionForTesting(0);
        EXPECT_EQ(1, m_quits);
        EXPECT_EQ(c.alerts, m_alerts->requests().size());
        if (c.product) {
            EXPECT_EQ(0, storedByte56());
            m_bus.unplug(m_device->locationId());
        }
    }
}

TEST_F(MagAdjustTool, UnplugWhileWindowIsOpenEndsWithoutWriting)
{
    plug(0x11ED, 0x8F);
    LvMagAdjustController tool(ports(), m_texts);
    ASSERT_TRUE(tool.start());
    m_bus.unplug(m_device->locationId());
    EXPECT_EQ(1, m_quits);
    EXPECT_EQ(1u, m_alerts->requests().size());
    EXPECT_EQ(0x8F, storedByte56());
}

}  // namespace
