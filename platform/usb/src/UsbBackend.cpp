// Helpers shared by the USB backends: codes, the vendor id setting, pipe choice, location
// ids and transfers that wait on the injected clock.
#include "lvplat/UsbBackend.h"

#include "lvplat/Clock.h"

#include <chrono>
#include <cstdlib>
#include <string>

#ifndef LV_USB_VENDOR_DEFAULT
#error "LV_USB_VENDOR_DEFAULT comes from platform/usb/CMakeLists.txt"
#endif

namespace lv::plat {

// Io and a value outside the enumerators both end at the final return; the switch has no default,
// so a compiler can warn about an unhandled status.
std::uint32_t usbStatusCode(UsbStatus status)
{
    switch (status) {
        case UsbStatus::Ok:
            return kUsbOk;
        case UsbStatus::Timeout:
            return kUsbTimeout;
        case UsbStatus::Stall:
            return kUsbPipeStalled;
        case UsbStatus::NoDevice:
            return kUsbNoDevice;
        case UsbStatus::Cancelled:
            return kUsbAborted;
        case UsbStatus::Io:
            break;
    }
    return kUsbError;
}

std::uint16_t usbVendorId()
{
    // Base 0 takes "0x1234" and "4660" alike. A trailing character, as in "12ab", fails the end
    // check, and "-1" wraps to a huge value that the range check refuses.
    const char* text = std::getenv("LUMIVANE_USB_VENDOR");
    if (text && *text) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(text, &end, 0);
        if (end && *end == '\0' && v >= 1 && v <= 0xFFFF) {
            return static_cast<std::uint16_t>(v);
        }
    }
    return LV_USB_VENDOR_DEFAULT;
}

std::uint32_t pickBulkPipes(std::span<const UsbEndpoint> endpoints, UsbBulkPipes* out)
{
    UsbBulkPipes pipes;
    // Fewer than two endpoints leave both pipes 0. Otherwise `out` gets what was found even on
    // failure: two IN endpoints give {0x81, 0} with kUsbError.
    if (endpoints.size() >= 2) {
        for (const UsbEndpoint& e : endpoints) {
            if (e.transferType != kUsbTransferBulk) {
                continue;
            }
            // Bit 7 of the address is the direction, set for IN. The first in list order keeps the
            // slot.
            std::uint8_t& slot = (e.address & 0x80) ? pipes.in : pipes.out;
            if (slot == 0) {
                slot = e.address;  // the lowest numbered one wins
            }
        }
    }
    if (out) {
        *out = pipes;
    }
    return pipes.in != 0 && pipes.out != 0 ? kUsbOk : kUsbError;
}

std::uint32_t usbLocationId(std::uint8_t bus, std::span<const std::uint8_t> ports)
{
    std::uint32_t id = std::uint32_t{bus} << 24;
    int shift = 20;
    // Each port takes four bits from bit 20 down: bus 0x14 with ports 1, 4, 2 gives 0x14142000. A
    // seventh port finds no room and is dropped.
    for (std::uint8_t port : ports) {
        if (shift < 0) {
            break;
        }
        id |= std::uint32_t{port & 0x0Fu} << shift;
        shift -= 4;
    }
    return id;
}

UsbTransfer usbTransferWithin(unsigned timeoutMs, const std::function<UsbTransfer()>& attempt,
                              const std::atomic<bool>* cancelled)
{
    const auto start = lv::clock().monotonicNow();
    const std::chrono::nanoseconds limit = std::chrono::milliseconds(timeoutMs);
    for (;;) {
        UsbTransfer t = attempt();
        // A time-out that moved bytes is returned too, as another attempt would lose their count.
        // One attempt is made even with a limit of 0.
        if (t.status != UsbStatus::Timeout || t.transferred > 0) {
            return t;
        }
        if (cancelled != nullptr && cancelled->load()) {
            return UsbTransfer{UsbStatus::Cancelled, 0};
        }
        if (lv::clock().monotonicNow() - start >= limit) {
            return t;
        }
        lv::clock().sleepFor(std::chrono::milliseconds(kUsbPollStepMs));
    }
}

UsbTransfer runUsbAsyncTransfer(UsbAsyncTransfer& transfer, const std::atomic<bool>& cancelled)
{
    if (const UsbStatus s = transfer.submit(); s != UsbStatus::Ok) {
        return UsbTransfer{s, 0};
    }
    const auto start = lv::clock().monotonicNow();
    const std::chrono::milliseconds step(kUsbPollStepMs);
    bool cancelAsked = false;
    // After cancel() the loop goes on until waitEvents() reports the end, so result() is read only
    // once the transfer is over.
    while (!transfer.waitEvents(step)) {
        // a transfer the scanner answers at once is never cut short
        if (!cancelAsked && cancelled.load() && lv::clock().monotonicNow() - start >= step) {
            transfer.cancel();
            cancelAsked = true;
        }
    }
    return transfer.result();
}

}  // namespace lv::plat
