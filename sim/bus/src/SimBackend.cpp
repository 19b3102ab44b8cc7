// The in-process simulated USB bus: the test's scanners behind the UsbBackend interface.
#include "lvsim/SimBackend.h"

#include "lvsim/Device.h"

#include <algorithm>
#include <atomic>

namespace lv::sim {

namespace plat = lv::plat;

namespace {

// The device layer and the platform layer each have their own UsbStatus. Io leaves the switch by
// break, so the last return serves both Io and a value outside the enumeration.
plat::UsbStatus fromSim(UsbStatus s)
{
    switch (s) {
        case UsbStatus::Ok:
            return plat::UsbStatus::Ok;
        case UsbStatus::Timeout:
            return plat::UsbStatus::Timeout;
        case UsbStatus::Stall:
            return plat::UsbStatus::Stall;
        case UsbStatus::NoDevice:
            return plat::UsbStatus::NoDevice;
        case UsbStatus::Io:
            break;
    }
    return plat::UsbStatus::Io;
}

// One opened connection to a simulated device. It stays usable as an object after the unplug: the
// entry is gone from the bus, but the detached device itself then answers NoDevice.
class SimPort final : public plat::UsbPort
{
public:
    explicit SimPort(Device* device) : m_device(device) {}

    plat::UsbTransfer bulkWrite(std::span<const std::uint8_t> bytes, unsigned timeoutMs) override
    {
        if (!m_device) {
            return {plat::UsbStatus::NoDevice, 0};
        }
        // The flag goes in by address, so a cancelTransfers() from another thread can be seen
        // while this transfer is still being retried.
        return plat::usbTransferWithin(
            timeoutMs,
            [&] {
                const UsbTransfer t = m_device->bulkOut(bytes, timeoutMs);
                return plat::UsbTransfer{fromSim(t.status), t.transferred};
            },
            &m_cancelled);
    }
    plat::UsbTransfer bulkRead(std::span<std::uint8_t> buffer, unsigned timeoutMs) override
    {
        if (!m_device) {
            return {plat::UsbStatus::NoDevice, 0};
        }
        return plat::usbTransferWithin(
            timeoutMs,
            [&] {
                const UsbTransfer t = m_device->bulkIn(buffer, timeoutMs);
                return plat::UsbTransfer{fromSim(t.status), t.transferred};
            },
            &m_cancelled);
    }
    plat::UsbStatus clearHalt(bool in) override
    {
        if (!m_device) {
            return plat::UsbStatus::NoDevice;
        }
        return fromSim(m_device->clearStall(in ? Pipe::BulkIn : Pipe::BulkOut));
    }
    // The flag stays set until resumeTransfers(), so it applies to later transfers on this port as
    // well as the one under way.
    void cancelTransfers() override { m_cancelled = true; }
    void resumeTransfers() override { m_cancelled = false; }

private:
    // Not owned, so the device must outlive the port. Null for a device plugged in without a
    // simulated scanner behind it.
    Device* m_device;
    std::atomic<bool> m_cancelled{false};
};

}  // namespace

std::vector<plat::UsbEndpoint> SimBackend::scannerEndpoints()
{
    return {{kBulkInEndpoint, plat::kUsbTransferBulk}, {kBulkOutEndpoint, plat::kUsbTransferBulk}};
}

SimBackend::SimBackend() { m_token->backend = this; }

// Taking the token's lock waits for a device's own unplug that is still running inside the
// backend, so the members are not destroyed under it.
SimBackend::~SimBackend()
{
    // Devices may already be gone: their listeners find the backend gone through the token.
    std::lock_guard lock(m_token->mutex);
    m_token->backend = nullptr;
}

void SimBackend::plug(Device& device)
{
    const plat::UsbDeviceInfo info{device.vendorId(), device.productId(), device.locationId(),
                                   true};
    // The listener keeps the token, not the backend, because the device may call it after the
    // backend is gone. Attach notices are ignored, as plug() reports the arrival itself.
    device.setAttachListener([token = m_token, info](bool attachedNow) {
        std::lock_guard lock(token->mutex);
        if (!attachedNow && token->backend) {
            token->backend->unplug(info.locationId);
        }
    });
    device.attach();
    plug(info, scannerEndpoints(), &device);
}

void SimBackend::plug(const plat::UsbDeviceInfo& info, std::vector<plat::UsbEndpoint> endpoints,
                      Device* device)
{
    {
        // The lock ends with this block because report() takes m_mutex again, and a std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard lock(m_mutex);
        m_entries.push_back({info, std::move(endpoints), device});
    }
    report(info, true);
}

void SimBackend::unplug(std::uint32_t locationId)
{
    plat::UsbDeviceInfo info;
    Device* device = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const Entry& e) { return e.info.locationId == locationId; });
        if (it == m_entries.end()) {
            return;
        }
        info = it->info;
        device = it->device;
        // The entry goes before detach() is called. The detach listener comes back into unplug(),
        // finds nothing at this location and returns, so one removal gives one report.
        m_entries.erase(it);
    }
    if (device) {
        device->detach();  // no-op when the device unplugged itself
    }
    report(info, false);
}

std::vector<plat::UsbDeviceInfo> SimBackend::devices()
{
    std::lock_guard lock(m_mutex);
    std::vector<plat::UsbDeviceInfo> out;
    for (const Entry& e : m_entries) {
        out.push_back(e.info);
    }
    return out;
}

std::uint32_t SimBackend::watch(Listener listener)
{
    // A new listener replaces the former one, and devices already plugged in are not reported to
    // it.
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
    return plat::kUsbOk;
}

void SimBackend::unwatch()
{
    // Same lock order as report(), which avoids a deadlock between them. A listener must not call
    // unwatch(), since its thread already holds m_reportMutex.
    std::lock_guard report(m_reportMutex);
    std::lock_guard lock(m_mutex);
    m_listener = nullptr;
}

void SimBackend::report(const plat::UsbDeviceInfo& info, bool arrived)
{
    std::lock_guard report(m_reportMutex);
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that m_mutex is free during the call, which lets the listener use devices() or
        // open().
        listener = m_listener;
    }
    if (listener) {
        listener(info, arrived);
    }
}

std::uint32_t SimBackend::open(const plat::UsbDeviceInfo& device,
                               std::unique_ptr<plat::UsbPort>* out)
{
    out->reset();
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries) {
        // All three ids must match, unlike unplug(), which goes by location alone. A stale record
        // of another model at the same location therefore ends in kUsbNoDevice.
        if (e.info.locationId != device.locationId || e.info.vendorId != device.vendorId ||
            e.info.productId != device.productId) {
            continue;
        }
        plat::UsbBulkPipes pipes;
        const std::uint32_t code = plat::pickBulkPipes(e.endpoints, &pipes);
        if (code == plat::kUsbOk) {
            *out = std::make_unique<SimPort>(e.device);
        }
        return code;
    }
    return plat::kUsbNoDevice;
}

}  // namespace lv::sim
