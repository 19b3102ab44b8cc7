// The in-process simulated USB bus: the test's scanners behind the UsbBackend interface.
#include "lvplat/SimBackend.h"

#include "lvsim/Device.h"

#include <algorithm>

namespace lv::plat {

namespace {

// Keeps a list of plugged simulated devices and answers enumeration, opening and transfers from
// it. A device enters through plug and leaves through unplug, which the device's own attach
// listener can also call; both change the list under m_mutex, release it, and then tell the
// watcher through report. open finds the matching entry and hands out a SimPort that forwards
// transfers to the device and translates its status. Where locks nest, the token's mutex comes
// first, then m_reportMutex, then m_mutex, and new code has to keep that order.
UsbStatus fromSim(lv::sim::UsbStatus s)
{
    switch (s) {
        case lv::sim::UsbStatus::Ok:
            return UsbStatus::Ok;
        case lv::sim::UsbStatus::Timeout:
            return UsbStatus::Timeout;
        case lv::sim::UsbStatus::Stall:
            return UsbStatus::Stall;
        case lv::sim::UsbStatus::NoDevice:
            return UsbStatus::NoDevice;
        // Io leaves the switch for the return below, which also covers a value outside the listed
        // ones.
        case lv::sim::UsbStatus::Io:
            break;
    }
    return UsbStatus::Io;
}

class SimPort final : public UsbPort
{
public:
    // The port borrows the device, which must outlive it. A null device is allowed: transfers then
    // answer NoDevice with 0 bytes.
    explicit SimPort(lv::sim::Device* device) : m_device(device) {}

    UsbTransfer bulkWrite(std::span<const std::uint8_t> bytes, unsigned timeoutMs) override
    {
        if (!m_device) {
            return {UsbStatus::NoDevice, 0};
        }
        return usbTransferWithin(timeoutMs, [&] {
            const lv::sim::UsbTransfer t = m_device->bulkOut(bytes, timeoutMs);
            return UsbTransfer{fromSim(t.status), t.transferred};
        });
    }
    UsbTransfer bulkRead(std::span<std::uint8_t> buffer, unsigned timeoutMs) override
    {
        if (!m_device) {
            return {UsbStatus::NoDevice, 0};
        }
        return usbTransferWithin(timeoutMs, [&] {
            const lv::sim::UsbTransfer t = m_device->bulkIn(buffer, timeoutMs);
            return UsbTransfer{fromSim(t.status), t.transferred};
        });
    }

private:
    lv::sim::Device* m_device;
};

}  // namespace

std::vector<UsbEndpoint> SimBackend::scannerEndpoints()
{
    return {{lv::sim::kBulkInEndpoint, kUsbTransferBulk},
            {lv::sim::kBulkOutEndpoint, kUsbTransferBulk}};
}

SimBackend::SimBackend() { m_token->backend = this; }

SimBackend::~SimBackend()
{
    // Devices may already be gone: their listeners find the backend gone through the token.
    std::lock_guard lock(m_token->mutex);
    // Taking the mutex first waits out a listener that is inside unplug on this backend; later
    // ones see null and do nothing.
    m_token->backend = nullptr;
}

void SimBackend::plug(lv::sim::Device& device)
{
    const UsbDeviceInfo info{device.vendorId(), device.productId(), device.locationId(), true};
    // The listener holds its own copy of the token and not this, so it can run after the backend
    // is gone. It acts on detach only: arrival is reported by the plug call below, and a device
    // that attaches itself again later is not listed until it is plugged again.
    device.setAttachListener([token = m_token, info](bool attachedNow) {
        std::lock_guard lock(token->mutex);
        if (!attachedNow && token->backend) {
            token->backend->unplug(info.locationId);
        }
    });
    device.attach();
    plug(info, scannerEndpoints(), &device);
}

void SimBackend::plug(const UsbDeviceInfo& info, std::vector<UsbEndpoint> endpoints,
                      lv::sim::Device* device)
{
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({info, std::move(endpoints), device});
    }
    // Called after m_mutex is released, because report locks it again to copy the listener.
    report(info, true);
}

void SimBackend::unplug(std::uint32_t locationId)
{
    UsbDeviceInfo info;
    lv::sim::Device* device = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const Entry& e) { return e.info.locationId == locationId; });
        if (it == m_entries.end()) {
            return;
        }
        info = it->info;
        device = it->device;
        // Erased before detach: should detach call the attach listener, the nested unplug finds no
        // entry and returns, so the removal is reported once.
        m_entries.erase(it);
    }
    if (device) {
        device->detach();  // no-op when the device unplugged itself
    }
    report(info, false);
}

std::vector<UsbDeviceInfo> SimBackend::devices()
{
    std::lock_guard lock(m_mutex);
    std::vector<UsbDeviceInfo> out;
    for (const Entry& e : m_entries) {
        out.push_back(e.info);
    }
    return out;
}

// Devices already plugged are not reported to the new listener; devices() lists them. A call to
// the previous listener may still be running when this returns.
std::uint32_t SimBackend::watch(Listener listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
    return kUsbOk;
}

void SimBackend::unwatch()
{
    // report holds this mutex during the listener call, so unwatch waits for a call under way, and
    // none starts on the old listener once it returns.
    std::lock_guard report(m_reportMutex);
    std::lock_guard lock(m_mutex);
    m_listener = nullptr;
}

void SimBackend::report(const UsbDeviceInfo& info, bool arrived)
{
    std::lock_guard report(m_reportMutex);
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the call below runs without m_mutex, which leaves the listener free to
        // call devices() or open().
        listener = m_listener;
    }
    if (listener) {
        listener(info, arrived);
    }
}

std::uint32_t SimBackend::open(const UsbDeviceInfo& device, std::unique_ptr<UsbPort>* out)
{
    out->reset();
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries) {
        // All three ids must match, so a different device now at the same location is not opened
        // in place of the one asked for.
        if (e.info.locationId != device.locationId || e.info.vendorId != device.vendorId ||
            e.info.productId != device.productId) {
            continue;
        }
        UsbBulkPipes pipes;
        const std::uint32_t code = pickBulkPipes(e.endpoints, &pipes);
        if (code == kUsbOk) {
            *out = std::make_unique<SimPort>(e.device);
        }
        // The first match decides: if its endpoints give no usable pipes, that code is returned
        // and *out stays null.
        return code;
    }
    return kUsbNoDevice;
}

}  // namespace lv::plat
