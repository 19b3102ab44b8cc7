// The log tool's scanner watch: model of the connected scanner and the one-scanner rule.
#include "lvlogtool/ScannerWatch.h"

#include "lvcore/ScannerModels.h"
#include "lvusb/LvUSBDriver.h"

namespace lv::logtool {

std::atomic<std::uint16_t> g_Device{0};

const char* modelName(std::uint16_t productId) { return lv::models::escLogName(productId); }

const char* modelPrefix(std::uint16_t productId) { return lv::models::escDumpPrefix(productId); }

ScannerWatch::ScannerWatch(lv::plat::UsbBackend& backend, SecondScanner onSecondScanner)
    : m_backend(backend), m_onSecondScanner(std::move(onSecondScanner))
{
}

ScannerWatch::~ScannerWatch()
{
    if (m_bWatching) {
        m_backend.unwatch();
    }
}

std::uint32_t ScannerWatch::start()
{
    // the listener is armed first, so a scanner plugged in during the walk is not missed;
    // one seen twice counts once (same location)
    const std::uint32_t rc =
        m_backend.watch([this](const lv::plat::UsbDeviceInfo& device, bool arrived) {
            if (arrived) {
                deviceArrived(device);
            } else {
                deviceLeft(device);
            }
        });
    if (rc != lv::plat::kUsbOk) {
        return rc;
    }
    m_bWatching = true;
    for (const lv::plat::UsbDeviceInfo& device : m_backend.devices()) {
        deviceArrived(device);
    }
    return lv::plat::kUsbOk;
}

bool ScannerWatch::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_bIsConnected;
}

void ScannerWatch::deviceArrived(const lv::plat::UsbDeviceInfo& device)
{
    if (device.vendorId != lv::plat::usbVendorId() ||
        !lv::usb::isSupportedProductId(device.productId)) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_bIsConnected) {
            m_bIsConnected = true;
            m_ulLocation = device.locationId;
            g_Device.store(device.productId);
            return;
        }
        if (m_ulLocation == device.locationId) {
            return;  // the attached scanner reported again
        }
    }
    if (m_onSecondScanner) {
        m_onSecondScanner();
    }
}

void ScannerWatch::deviceLeft(const lv::plat::UsbDeviceInfo& device)
{
    std::lock_guard lock(m_mutex);
    if (m_bIsConnected && device.locationId == m_ulLocation) {
        m_bIsConnected = false;
        m_ulLocation = 0;
    }
}

}  // namespace lv::logtool
