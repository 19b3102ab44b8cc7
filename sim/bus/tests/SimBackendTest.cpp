// The in-process simulated bus: plugs and unplugs, opening, and transfers that wait on the
// injected clock.
#include "lvsim/SimBackend.h"

#include "lvsim/Device.h"
#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace lv::plat;
using lv::sim::SimBackend;

// The default location equals the one in DeviceConfig, and the first test's expected events repeat
// it.
std::unique_ptr<lv::sim::Device> makeScanner(std::uint32_t location = 0x14100000)
{
    lv::sim::DeviceConfig config;
    config.locationId = location;
    return lv::sim::Device::create(config);
}

TEST(SimBackend, ReportsPlugsAndOpensOnlyWhatIsPluggedWithABulkPair)
{
    SimBackend bus;
    std::vector<std::pair<std::uint32_t, bool>> events;
    // The watch starts before the first plug because earlier arrivals are not replayed.
    ASSERT_EQ(kUsbOk, bus.watch([&](const UsbDeviceInfo& d, bool arrived) {
        events.emplace_back(d.locationId, arrived);
    }));
    auto scanner = makeScanner();
    bus.plug(*scanner);
    const UsbDeviceInfo odd{0x1234, 0x0001, 0x22000000, false};
    bus.plug(odd, {{0x81, kUsbTransferBulk}});  // one endpoint only
    ASSERT_EQ(2u, bus.devices().size());

    std::unique_ptr<UsbPort> port;
    // The device is on the bus, so the refusal comes from its endpoints: it has a bulk-in pipe but
    // no bulk-out pipe.
    EXPECT_EQ(kUsbError, bus.open(odd, &port));
    EXPECT_FALSE(port);
    EXPECT_EQ(kUsbOk, bus.open(bus.devices()[0], &port));
    ASSERT_TRUE(port);

    // The notice runs through the attach listener into unplug() on this thread, so the list is
    // already shorter when detach() returns.
    scanner->detach();  // the scanner's own unplug reaches the bus
    EXPECT_EQ(1u, bus.devices().size());
    bus.unplug(odd.locationId);
    bus.unplug(odd.locationId);  // a second unplug of the same place says nothing
    const std::vector<std::pair<std::uint32_t, bool>> expected = {
        {0x14100000, true}, {0x22000000, true}, {0x14100000, false}, {0x22000000, false}};
    EXPECT_EQ(expected, events);
    std::uint8_t buffer[13];
    // The port was opened before the detach and still points at the living scanner, which reports
    // itself unplugged.
    EXPECT_EQ(UsbStatus::NoDevice, port->bulkRead(buffer, 1000).status);
}

TEST(SimBackend, ATransferWithNothingToMoveWaitsItsWholeTimeOut)
{
    lv::test::ManualClock clock;
    // The manual clock is in place before the bus and the scanner exist, so the long time-outs
    // pass in simulated time.
    lv::test::ScopedClock scoped(clock);
    SimBackend bus;
    auto scanner = makeScanner();
    bus.plug(*scanner);
    std::unique_ptr<UsbPort> port;
    ASSERT_EQ(kUsbOk, bus.open(bus.devices()[0], &port));
    // Both rounds use the same port, so the second also shows that a timed-out read leaves it
    // usable.
    for (unsigned timeout : {20000u, 60000u}) {
        SCOPED_TRACE(timeout);
        const auto before = clock.monotonicNow();
        std::uint8_t buffer[13];
        const UsbTransfer t = port->bulkRead(buffer, timeout);
        const auto waited = clock.monotonicNow() - before;
        EXPECT_EQ(UsbStatus::Timeout, t.status);
        EXPECT_GE(waited, std::chrono::milliseconds(timeout));
        // The last retry may overshoot by up to one poll step. For 20000 the wait must be at least
        // 20000 ms and less than 20001 ms plus kUsbPollStepMs.
        EXPECT_LT(waited, std::chrono::milliseconds(timeout + kUsbPollStepMs + 1));
    }
}

}  // namespace
