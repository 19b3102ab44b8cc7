// The log tool's watch over the USB bus: which supported scanner is connected (its model
// names the dumps and the archive), and a second supported scanner ends the tool.
#pragma once

#include "lvplat/UsbBackend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace lv::logtool {

/// USB product id of the last supported scanner seen (0 before any); kept after a detach.
/// Any thread may read it.
extern std::atomic<std::uint16_t> g_Device;

/// "K6400" (0x11ED), "K6200" (0x1200) or "K230M" (any other id, or none).
const char* modelName(std::uint16_t productId);
/// "k6400", "k6200" or "k230m", chosen the same way.
const char* modelPrefix(std::uint16_t productId);
/// The model of g_Device.
inline const char* currentModelName() { return modelName(g_Device.load()); }
inline const char* currentModelPrefix() { return modelPrefix(g_Device.load()); }

/// Watches the bus from start() until destruction. The backend's listener thread calls
/// onSecondScanner; everything else is thread-safe.
class ScannerWatch
{
public:
    /// Called once when a supported scanner appears while another one is attached.
    using SecondScanner = std::function<void()>;

    ScannerWatch(lv::plat::UsbBackend& backend, SecondScanner onSecondScanner);
    ~ScannerWatch();
    ScannerWatch(const ScannerWatch&) = delete;
    ScannerWatch& operator=(const ScannerWatch&) = delete;

    /// Looks at the devices present now (two supported scanners call onSecondScanner before
    /// start returns), then reports later attaches and detaches. kUsbOk or the backend's code.
    [[nodiscard]] std::uint32_t start();
    /// bIsConnected: a supported scanner is attached.
    bool isConnected() const;

private:
    void deviceArrived(const lv::plat::UsbDeviceInfo& device);
    void deviceLeft(const lv::plat::UsbDeviceInfo& device);

    lv::plat::UsbBackend& m_backend;
    SecondScanner m_onSecondScanner;
    mutable std::mutex m_mutex;
    bool m_bIsConnected = false;     // guarded by m_mutex
    std::uint32_t m_ulLocation = 0;  // guarded by m_mutex; the attached scanner's location
    bool m_bWatching = false;
};

}  // namespace lv::logtool
