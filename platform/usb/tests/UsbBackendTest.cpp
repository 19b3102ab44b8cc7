// USB backends: pipe choice, location ids, the vendor setting, the simulator's socket and
// the libusb device-list walk.
#include "lvplat/UsbBackend.h"

#include "lvplat/LibusbBackend.h"
#include "lvplat/MainLoop.h"
#include "lvplat/SimBackendSocket.h"
#include "lvsim/Device.h"
#include "lvsim/SocketServer.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using namespace lv::plat;
using namespace std::chrono_literals;

struct PipeCase
{
    const char* name;
    std::vector<UsbEndpoint> endpoints;
    std::uint32_t code;
    UsbBulkPipes pipes;
};

TEST(UsbBackend, PickBulkPipesTakesTheFirstBulkPairOrFails)
{
    const std::uint8_t interrupt = 3;
    const PipeCase cases[] = {
        {"pair", {{0x81, 2}, {0x02, 2}}, kUsbOk, {0x81, 0x02}},
        {"lowest_wins", {{0x03, 2}, {0x83, 2}, {0x81, 2}, {0x02, 2}}, kUsbOk, {0x83, 0x03}},
        {"interrupt_skipped", {{0x81, interrupt}, {0x82, 2}, {0x01, 2}}, kUsbOk, {0x82, 0x01}},
        {"one_endpoint", {{0x81, 2}}, kUsbError, {0, 0}},
        {"no_out", {{0x81, 2}, {0x82, 2}}, kUsbError, {0x81, 0}},
        {"no_bulk_in", {{0x81, interrupt}, {0x02, 2}}, kUsbError, {0, 0x02}},
    };
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        UsbBulkPipes pipes{9, 9};
        EXPECT_EQ(c.code, pickBulkPipes(c.endpoints, &pipes));
        EXPECT_EQ(c.pipes.in, pipes.in);
        EXPECT_EQ(c.pipes.out, pipes.out);
    }
}

TEST(UsbBackend, LocationIdPacksBusAndPortPath)
{
    const std::uint8_t path[] = {1, 4, 2};
    EXPECT_EQ(0x14142000u, usbLocationId(0x14, path));
    const std::uint8_t deep[] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(0x03123456u, usbLocationId(3, deep));
    EXPECT_EQ(0x02000000u, usbLocationId(2, {}));
}

TEST(UsbBackend, VendorIdComesFromTheSettingWhenItIsANumber)
{
    struct Case
    {
        const char* value;  // null: unset
        std::uint16_t expected;
    };
    const std::uint16_t fallback = lv::sim::kDefaultVendorId;  // the two defaults agree
    const Case cases[] = {
        {nullptr, fallback}, {"0x1234", 0x1234},    {"4660", 4660},     {"", fallback},
        {"0", fallback},     {"0x10000", fallback}, {"12ab", fallback}, {"-1", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            setenv("LUMIVANE_USB_VENDOR", c.value, 1);
        } else {
            unsetenv("LUMIVANE_USB_VENDOR");
        }
        EXPECT_EQ(c.expected, usbVendorId());
    }
    unsetenv("LUMIVANE_USB_VENDOR");
}

std::unique_ptr<lv::sim::Device> makeScanner(std::uint32_t location = 0x14100000)
{
    lv::sim::DeviceConfig config;
    config.locationId = location;
    return lv::sim::Device::create(config);
}

class SocketBackendTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char arg0[] = "lvplat_usb_tests";
            static char* argv[] = {arg0, nullptr};
            new QCoreApplication(argc, argv);  // kept for the whole test program
        }
    }
    lv::test::TempHome m_home;
};

TEST_F(SocketBackendTest, SeesTheSimulatorsScannerTransfersAndReportsItsDetachOnTheMainLoop)
{
    auto scanner = makeScanner(0x14200000);
    std::string error;
    const auto socketPath = m_home.root() / "sim.sock";
    auto server = lv::sim::SocketServer::start(*scanner, socketPath, &error);
    ASSERT_TRUE(server) << error;

    SimBackendSocket bus(socketPath);
    ASSERT_EQ(kUsbOk, bus.connectResult());
    const auto present = bus.devices();
    ASSERT_EQ(1u, present.size());
    EXPECT_EQ(0x14200000u, present[0].locationId);
    EXPECT_EQ(scanner->productId(), present[0].productId);

    std::vector<bool> events;
    ASSERT_EQ(kUsbOk, bus.watch([&](const UsbDeviceInfo&, bool arrived) {
        EXPECT_TRUE(MainLoop::isMainThread());
        events.push_back(arrived);
    }));
    std::unique_ptr<UsbPort> port;
    ASSERT_EQ(kUsbOk, bus.open(present[0], &port));
    {
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        std::uint8_t buffer[13];
        const auto before = clock.monotonicNow();
        EXPECT_EQ(UsbStatus::Timeout, port->bulkRead(buffer, 500).status);
        EXPECT_GE(clock.monotonicNow() - before, 500ms);
    }
    scanner->detach();
    EXPECT_TRUE(MainLoop::runUntil([&] { return !events.empty(); }, 10s));
    EXPECT_EQ(std::vector<bool>{false}, events);
    EXPECT_TRUE(bus.devices().empty());
    server->stop();
}

TEST(SocketBackend, ANoSimulatorPathGivesNoDevice)
{
    lv::test::TempHome home;
    SimBackendSocket bus(home.root() / "absent.sock");
    EXPECT_EQ(kUsbNoDevice, bus.connectResult());
    EXPECT_TRUE(bus.devices().empty());
}

TEST(LibusbBackend, WalksTheDeviceListWithoutFindingAScannerHere)
{
    LibusbBackend bus;
    const std::uint16_t vendor = usbVendorId();
    for (const UsbDeviceInfo& d : bus.devices()) {
        EXPECT_NE(vendor, d.vendorId) << "a scanner is plugged into this machine";
    }
    std::unique_ptr<UsbPort> port;
    EXPECT_EQ(kUsbNoDevice, bus.open({vendor, 0x1096, 0x14100000, true}, &port));
    EXPECT_FALSE(port);
}

}  // namespace
