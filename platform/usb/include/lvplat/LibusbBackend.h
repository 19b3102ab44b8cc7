// The USB bus of this machine through libusb-1.0.
#pragma once

#include "lvplat/UsbBackend.h"

#include <memory>

namespace lv::plat {

/// Attach and detach events come from libusb's hot-plug callbacks on an event thread of
/// this object and are handed to the poster given at construction (the program's main loop),
/// so the listener runs on the thread the poster serves (`post` must not be empty). Without a
/// usable libusb context (no USB on the machine) every call reports no devices, and open gives
/// kUsbNoDevice.
class LibusbBackend final : public UsbBackend
{
public:
    explicit LibusbBackend(UsbEventPoster post);
    ~LibusbBackend() override;
    LibusbBackend(const LibusbBackend&) = delete;
    LibusbBackend& operator=(const LibusbBackend&) = delete;

    /// kUsbOk when libusb started; its failure code otherwise.
    std::uint32_t initResult() const;

    std::vector<UsbDeviceInfo> devices() override;
    [[nodiscard]] std::uint32_t watch(Listener listener) override;
    void unwatch() override;
    [[nodiscard]] std::uint32_t open(const UsbDeviceInfo& device,
                                     std::unique_ptr<UsbPort>* out) override;

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

/// The USB code of a libusb error number (LIBUSB_ERROR_*).
std::uint32_t usbCodeFromLibusb(int libusbError);

}  // namespace lv::plat
