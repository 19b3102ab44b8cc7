// The USB bus as the scanner driver sees it: the devices present, attach and detach
// events, and opening one scanner's bulk pipes. Linux: LibusbBackend; the simulator
// process: SimBackendSocket; tests: lv::sim::SimBackend (sim/bus).
#pragma once

#include "lvplat/UsbPort.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace lv::plat {

/// Result codes of the USB layer, in the numbering the device code tests.
inline constexpr std::uint32_t kUsbOk = 0;
inline constexpr std::uint32_t kUsbError = 0xe00002bc;         // general failure
inline constexpr std::uint32_t kUsbNoDevice = 0xe00002c0;      // gone, or nothing matched
inline constexpr std::uint32_t kUsbExclusive = 0xe00002c5;     // another program holds it
inline constexpr std::uint32_t kUsbNotPermitted = 0xe00002e2;  // no access to the device node
inline constexpr std::uint32_t kUsbNotResponding = 0xe00002ed;
inline constexpr std::uint32_t kUsbPipeStalled = 0xe000404f;
inline constexpr std::uint32_t kUsbTimeout = 0xe0004051;
inline constexpr std::uint32_t kUsbAborted = 0xe00002eb;  // a cancelled transfer

/// The code of a failed transfer's status (kUsbOk for Ok).
std::uint32_t usbStatusCode(UsbStatus status);

/// The scanners' USB vendor id: LUMIVANE_USB_VENDOR (hex with 0x, or decimal) when it holds a
/// number in 1..0xFFFF, else the built-in default. Read at every call.
std::uint16_t usbVendorId();

inline constexpr std::uint8_t kUsbTransferBulk = 2;

struct UsbEndpoint
{
    std::uint8_t address = 0;  // bit 7 set: in
    std::uint8_t transferType = kUsbTransferBulk;
};

struct UsbBulkPipes
{
    std::uint8_t in = 0;   // endpoint address, 0 none
    std::uint8_t out = 0;  // endpoint address, 0 none
};

/// The first bulk-in and the first bulk-out endpoint of an interface, in endpoint order.
/// kUsbOk, or kUsbError when there are fewer than two endpoints or either kind is missing.
[[nodiscard]] std::uint32_t pickBulkPipes(std::span<const UsbEndpoint> endpoints,
                                          UsbBulkPipes* out);

/// Location id of a device from its bus number and port path: the bus in the top byte,
/// then one 4-bit nibble per port from bit 20 down (at most six ports are kept).
std::uint32_t usbLocationId(std::uint8_t bus, std::span<const std::uint8_t> ports);

struct UsbDeviceInfo
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint32_t locationId = 0;
    bool highSpeed = false;  // the device runs at high speed (or faster)
};

/// Hands a task to the thread that is to run it (a program's main loop: lv::plat::MainLoop::post)
/// and returns at once; false when the task was dropped. The backends post their attach and
/// detach events through one, so the USB library needs no event loop of its own.
using UsbEventPoster = std::function<bool(std::function<void()> task)>;

/// Never throws. Thread-safe.
class UsbBackend
{
public:
    /// arrived: true for an attach, false for a detach.
    using Listener = std::function<void(const UsbDeviceInfo& device, bool arrived)>;

    virtual ~UsbBackend() = default;

    /// The devices on the bus now, in bus order (every vendor).
    virtual std::vector<UsbDeviceInfo> devices() = 0;
    /// Starts reporting attaches and detaches that happen from now on (the devices already
    /// present are not reported). Where the listener runs is the backend's to say.
    /// kUsbOk or a failure code; a second call replaces the listener.
    [[nodiscard]] virtual std::uint32_t watch(Listener listener) = 0;
    /// Stops reporting. Call it on the thread the listener runs on: once it returns no
    /// listener call follows (events already on their way are dropped).
    virtual void unwatch() = 0;
    /// Opens the device at device.locationId: configuration 1, the first interface claimed,
    /// its first bulk-in and bulk-out endpoints. kUsbOk and *out, or a failure code and
    /// *out empty.
    [[nodiscard]] virtual std::uint32_t open(const UsbDeviceInfo& device,
                                             std::unique_ptr<UsbPort>* out) = 0;
};

/// Runs one transfer again until it moves bytes, ends otherwise than with a timeout, or
/// timeoutMs have passed on lv::clock() (kUsbPollStepMs between tries). For backends whose
/// device answers at once with "nothing yet" instead of waiting by itself. With `cancelled`
/// set (now or while it waits), a try that moved nothing ends the transfer with Cancelled.
UsbTransfer usbTransferWithin(unsigned timeoutMs, const std::function<UsbTransfer()>& attempt,
                              const std::atomic<bool>* cancelled = nullptr);

/// One asynchronous bulk transfer of a USB library, as runUsbAsyncTransfer drives it.
class UsbAsyncTransfer
{
public:
    virtual ~UsbAsyncTransfer() = default;
    /// Starts the transfer (the library applies its time-out). Ok, or why it did not start.
    virtual UsbStatus submit() = 0;
    /// Handles the library's events for at most `wait`; true once the transfer has completed.
    virtual bool waitEvents(std::chrono::milliseconds wait) = 0;
    /// Asks the library to end the transfer; its completion still comes through waitEvents.
    virtual void cancel() = 0;
    /// The completed transfer's outcome; Cancelled when cancel() ended it.
    virtual UsbTransfer result() const = 0;
};

/// Submits `transfer` and waits for its completion. Once it has waited kUsbPollStepMs on
/// lv::clock() and `cancelled` is set (before or during the wait), it is cancelled and its
/// completion awaited, so the library never holds a finished caller's buffer.
UsbTransfer runUsbAsyncTransfer(UsbAsyncTransfer& transfer, const std::atomic<bool>& cancelled);

}  // namespace lv::plat
