// USB driver: which attaches and detaches are reported, which scanner opens, raw transfer
// codes and time-outs, and the device lock across processes.
#include "lvusb/LvUSBDriver.h"

#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"
#include "lvusb/UsbDriverErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using lv::plat::UsbDeviceInfo;
using lv::sim::SimBackend;
using namespace lv::usb;
using namespace std::chrono_literals;

// The attach/detach callback is a plain function: it records into this list.
std::vector<bool> g_events;
void recordEvent(bool arrived) { g_events.push_back(arrived); }

// A scan controller that connects every reported scanner, as its device factory does.
class Controller final : public ControllerState
{
public:
    std::uint32_t connectingDeviceLocationID() const override { return location; }
    std::uint8_t hardwareType() const override { return type; }
    std::uint8_t defaultDeviceType() const override { return 30; }
    std::atomic<std::uint32_t> location{0};
    std::atomic<std::uint8_t> type{0};
};

class LvUSBDriverTest : public ::testing::Test
{
protected:
    LvUSBDriverTest() { g_events.clear(); }
    std::unique_ptr<lv::sim::Device> scanner(std::uint32_t location, std::uint16_t product = 0x1096)
    {
        lv::sim::DeviceConfig config;
        config.productId = product;
        config.locationId = location;
        return lv::sim::Device::create(config);
    }
    // The controller's deviceChange: connected to whatever the driver says is current.
    void connect(const LvUSBDriver& driver) { m_controller.location = driver.locationId(); }

    lv::test::TempHome m_home;
    SimBackend m_bus;
    Controller m_controller;
};

TEST_F(LvUSBDriverTest, OnlySupportedProductsOfTheScannersVendorAreReportedOnce)
{
    struct Case
    {
        const char* name;
        std::uint16_t vendor;  // 0: the scanners' vendor id
        std::uint16_t product;
        bool reported;
    };
    const Case cases[] = {
        {"first_8830", 0, 0x1096, true},
        {"k270", 0, 0x11A2, true},
        {"k6200", 0, 0x1200, true},
        {"unknown_product", 0, 0x1097, false},
        {"other_vendor", 0x04B8, 0x1096, false},
    };
    LvUSBDriver driver(recordEvent, m_bus, &m_controller);
    ASSERT_EQ(0u, driver.Initialize());
    std::uint32_t location = 0x14100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        const std::uint16_t before = driver.productId();
        const std::uint16_t vendor = c.vendor ? c.vendor : lv::plat::usbVendorId();
        location += 0x10000;
        m_bus.plug({vendor, c.product, location, true}, SimBackend::scannerEndpoints());
        EXPECT_EQ(c.reported ? std::vector<bool>{true} : std::vector<bool>{}, g_events);
        EXPECT_EQ(c.reported ? c.product : before, driver.productId());
        EXPECT_EQ(c.reported, driver.locationId() == location);
    }
}

TEST_F(LvUSBDriverTest, ScannersPresentAtStartAreReportedAndARewalkOfTheConnectedOneIsNot)
{
    auto present = scanner(0x14100000);
    m_bus.plug(*present);
    LvUSBDriver driver(recordEvent, m_bus, &m_controller);
    ASSERT_EQ(0u, driver.Initialize());
    EXPECT_EQ(std::vector<bool>{true}, g_events);
    connect(driver);
    LvUSBDriver::AddDeviceForController();
    EXPECT_EQ(std::vector<bool>{true}, g_events);  // same device: nothing more
}

TEST_F(LvUSBDriverTest, OnlyTheConnectedScannersDetachIsReportedAndItClearsTheLocation)
{
    auto first = scanner(0x14100000);
    auto second = scanner(0x14200000);
    LvUSBDriver driver(recordEvent, m_bus, &m_controller);
    ASSERT_EQ(0u, driver.Initialize());
    m_bus.plug(*first);
    connect(driver);
    m_bus.plug(*second);  // not connected: the controller keeps the first
    g_events.clear();

    m_bus.unplug(0x14200000);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(0x14200000u, driver.locationId());
    m_bus.unplug(0x14100000);
    EXPECT_EQ(std::vector<bool>{false}, g_events);
    EXPECT_EQ(0u, driver.locationId());
    EXPECT_FALSE(driver.isRemoving());
}

TEST_F(LvUSBDriverTest, OpenDeviceTakesOnlyTheLastAttachedLocation)
{
    auto older = scanner(0x14100000);
    auto newer = scanner(0x14200000);
    LvUSBDriver driver(recordEvent, m_bus, &m_controller);
    ASSERT_EQ(0u, driver.Initialize());
    m_bus.plug(*older);
    m_bus.plug(*newer);
    ASSERT_EQ(0u, driver.OpenDevice());
    EXPECT_TRUE(driver.isValid());
    EXPECT_EQ(0x0200, driver.usbReleaseNumber());
    // The transfer reaches the newer scanner: only it sees the malformed block.
    const std::uint8_t junk[1] = {0};
    EXPECT_EQ(0u, driver.RawWriteData(junk, 1));
    EXPECT_EQ(0u, older->violationCount());
    EXPECT_EQ(1u, newer->violationCount());
    driver.CloseDevice();
    EXPECT_FALSE(driver.isValid());

    connect(driver);
    m_bus.unplug(0x14200000);  // the current scanner leaves: nothing is current now
    EXPECT_EQ(kGeneralFailure, driver.OpenDevice());
    EXPECT_EQ(lv::plat::kUsbNoDevice, driver.lastError());
    EXPECT_FALSE(driver.isValid());
}

TEST_F(LvUSBDriverTest, AScannerWithoutABulkPairDoesNotOpen)
{
    LvUSBDriver driver(recordEvent, m_bus, &m_controller);
    ASSERT_EQ(0u, driver.Initialize());
    const UsbDeviceInfo info{lv::plat::usbVendorId(), 0x1096, 0x14100000, false};
    m_bus.plug(info, {{0x81, lv::plat::kUsbTransferBulk}, {0x82, lv::plat::kUsbTransferBulk}});
    EXPECT_EQ(kGeneralFailure, driver.OpenDevice());
    EXPECT_FALSE(driver.isValid());
    EXPECT_NE(0u, driver.lastError());
}

TEST_F(LvUSBDriverTest, RawTransfersNeedAnOpenScannerAndReportStalls)
{
    auto device = scanner(0x14100000);
    LvUSBDriver driver(recordEvent, m_bus, &m_controller);
    ASSERT_EQ(0u, driver.Initialize());
    m_bus.plug(*device);
    std::uint8_t buffer[13] = {};
    unsigned long count = 99;
    EXPECT_EQ(kNoScannerOpen, driver.RawReadData(buffer, sizeof buffer, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(kNoScannerOpen, driver.RawWriteData(buffer, 1));
    EXPECT_EQ(0u, device->violationCount());  // USB untouched

    ASSERT_EQ(0u, driver.OpenDevice());
    // A malformed block leaves a status to read; writing again meanwhile stalls the pipe.
    ASSERT_EQ(0u, driver.RawWriteData(buffer, 1));
    EXPECT_EQ(kGeneralFailure, driver.RawWriteData(buffer, 1));
    EXPECT_EQ(lv::plat::kUsbPipeStalled, driver.lastError());

    driver.CloseDevice();
    EXPECT_EQ(kNoScannerOpen, driver.RawReadData(buffer, sizeof buffer, &count));
}

// TEST UNIT READY as one command block and its status; the status byte or -1.
int testUnitReady(LvUSBDriver& driver)
{
    std::uint8_t block[31] = {0x43};  // 'C', the six CDB bytes from byte 19 all zero
    if (driver.RawWriteData(block, sizeof block) != 0) {
        return -1;
    }
    std::uint8_t status[13] = {};
    unsigned long count = 0;
    if (driver.RawReadData(status, sizeof status, &count) != 0 || count != 13 ||
        status[0] != 0x53) {
        return -1;
    }
    return status[9] & 0x3E;
}

// A halted pipe stays halted at the scanner until the host clears it. The driver clears it
// after the transfer that met it and when it opens the scanner, so the next command block
// reaches the scanner; the stall itself is still reported.
TEST_F(LvUSBDriverTest, NoHaltedPipeOutlivesItsStallOrAReopening)
{
    auto device = scanner(0x14100000);
    LvUSBDriver driver(recordEvent, m_bus, &m_controller);
    ASSERT_EQ(0u, driver.Initialize());
    m_bus.plug(*device);
    ASSERT_EQ(0u, driver.OpenDevice());
    std::uint8_t junk[1] = {};
    ASSERT_EQ(0u, driver.RawWriteData(junk, 1));  // a malformed block: a status waits
    EXPECT_EQ(kGeneralFailure, driver.RawWriteData(junk, 1));
    EXPECT_EQ(lv::plat::kUsbPipeStalled, driver.lastError());
    EXPECT_NE(-1, testUnitReady(driver));
    driver.CloseDevice();

    // another program leaves the pipe halted
    const auto found = m_bus.devices();
    ASSERT_EQ(1u, found.size());
    std::unique_ptr<lv::plat::UsbPort> other;
    ASSERT_EQ(lv::plat::kUsbOk, m_bus.open(found[0], &other));
    (void)other->bulkWrite({junk, 1}, 1000);
    ASSERT_EQ(lv::plat::UsbStatus::Stall, other->bulkWrite({junk, 1}, 1000).status);
    other.reset();
    ASSERT_EQ(0u, driver.OpenDevice());
    EXPECT_NE(-1, testUnitReady(driver));
}

TEST_F(LvUSBDriverTest, ReadTimeOutFollowsTheHardwareType)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    auto device = scanner(0x14100000);
    LvUSBDriver driver(recordEvent, m_bus, &m_controller);
    ASSERT_EQ(0u, driver.Initialize());
    m_bus.plug(*device);
    ASSERT_EQ(0u, driver.OpenDevice());
    struct Case
    {
        std::uint8_t type;
        std::chrono::seconds waited;
    };
    for (const Case c : {Case{0, 20s}, Case{14, 20s}, Case{20, 60s}, Case{30, 60s}}) {
        SCOPED_TRACE(int{c.type});
        m_controller.type = c.type;
        const auto before = clock.monotonicNow();
        std::uint8_t buffer[13];
        unsigned long count = 99;
        EXPECT_EQ(kGeneralFailure, driver.RawReadData(buffer, sizeof buffer, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(lv::plat::kUsbTimeout, driver.lastError());
        const auto waited = clock.monotonicNow() - before;
        EXPECT_GE(waited, c.waited);
        EXPECT_LT(waited, c.waited + 1s);  // 59 s of silence still waits at type 20 and up
    }
}

TEST_F(LvUSBDriverTest, TheDeviceLockExcludesAForkedProcessAndIsNotRecursive)
{
    LvUSBDriver driver(recordEvent, m_bus, &m_controller);
    ASSERT_EQ(0u, driver.LockDevice());
    EXPECT_EQ(kDeviceLockBusy, driver.LockDevice());

    const pid_t pid = fork();
    if (pid == 0) {
        SimBackend bus;
        LvUSBDriver other(nullptr, bus, nullptr);
        const std::uint32_t r = other.LockDevice();
        _exit(r == kDeviceLockBusy ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(0u, driver.UnlockDevice());
    EXPECT_EQ(0u, driver.LockDevice());  // a second driver of this user meets the same lock
    {
        SimBackend bus;
        LvUSBDriver second(nullptr, bus, nullptr);
        EXPECT_EQ(kDeviceLockBusy, second.LockDevice());
    }
    EXPECT_EQ(0u, driver.UnlockDevice());
}

}  // namespace
