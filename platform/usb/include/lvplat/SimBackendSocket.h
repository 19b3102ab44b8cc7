// The USB bus of the scanner simulator process, reached over its Unix socket.
#pragma once

#include "lvplat/UsbBackend.h"

#include <filesystem>
#include <memory>

namespace lv::plat {

/// Connects at construction. The simulator's attach and detach events are handed to the
/// poster given at construction (the program's main loop), so the listener runs on the
/// thread the poster serves; a lost connection
/// counts as a detach. One request is on the wire at a time; transfers that find nothing
/// to move are tried again until their time-out has passed on lv::clock(), and a transfer
/// whose reply does not come within its time-out ends with UsbStatus::Timeout (a silent
/// simulator holds no caller for longer). A port's cancelTransfers() wakes a transfer that
/// waits for a reply. Thread-safe.
///
/// With a `timeoutDivisor` above 1 (a test's scanner that stops answering), a transfer that
/// finds nothing to move gives up when that part of its time-out has passed; a reply that is
/// merely slow is still waited for as long as the whole time-out.
class SimBackendSocket final : public UsbBackend
{
public:
    SimBackendSocket(const std::filesystem::path& socketPath, UsbEventPoster post,
                     unsigned timeoutDivisor = 1);
    ~SimBackendSocket() override;
    SimBackendSocket(const SimBackendSocket&) = delete;
    SimBackendSocket& operator=(const SimBackendSocket&) = delete;

    /// kUsbOk once connected; kUsbNoDevice when the simulator could not be reached.
    std::uint32_t connectResult() const;

    std::vector<UsbDeviceInfo> devices() override;
    [[nodiscard]] std::uint32_t watch(Listener listener) override;
    void unwatch() override;
    [[nodiscard]] std::uint32_t open(const UsbDeviceInfo& device,
                                     std::unique_ptr<UsbPort>* out) override;
    /// For a process that is ending: ends the connection, so transfers waiting for the
    /// simulator return NoDevice at once, as do later ones. Any thread may call it.
    void interrupt();

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;  // shared with the ports it opened
};

}  // namespace lv::plat
