// The USB bus of the unit tests and benchmarks: simulated scanners plugged in and out by
// the test, in the same process. The product never links it; the manager reaches the
// simulator process through lvplat/SimBackendSocket.h.
#pragma once

#include "lvplat/UsbBackend.h"

#include <memory>
#include <mutex>
#include <vector>

namespace lv::sim {

class Device;

/// Listener calls run on the thread that plugs or unplugs (for a scanner unplugged by its
/// own fault, the thread whose transfer saw it), outside the backend's lock. Transfers that
/// find nothing to move are tried again until their time-out has passed on lv::clock().
/// Thread-safe.
class SimBackend final : public lv::plat::UsbBackend
{
public:
    /// The endpoints of the simulated scanners: one bulk-in and one bulk-out pipe.
    static std::vector<lv::plat::UsbEndpoint> scannerEndpoints();

    SimBackend();
    ~SimBackend() override;
    SimBackend(const SimBackend&) = delete;
    SimBackend& operator=(const SimBackend&) = delete;

    /// Plugs a simulated scanner in (ids and location from the device; attached when it is
    /// not yet). Its own unplugging (a fault of a sheet, detach()) is reported too while the
    /// backend lives. unplug() must not be called for a device that is already destroyed.
    void plug(Device& device);
    /// Plugs in a device with the given ids and endpoints; transfers reach `device` when
    /// given, else they fail with NoDevice.
    void plug(const lv::plat::UsbDeviceInfo& info, std::vector<lv::plat::UsbEndpoint> endpoints,
              Device* device = nullptr);
    /// Pulls the device at the location out (nothing when there is none).
    void unplug(std::uint32_t locationId);

    std::vector<lv::plat::UsbDeviceInfo> devices() override;
    [[nodiscard]] std::uint32_t watch(Listener listener) override;
    void unwatch() override;
    [[nodiscard]] std::uint32_t open(const lv::plat::UsbDeviceInfo& device,
                                     std::unique_ptr<lv::plat::UsbPort>* out) override;

private:
    struct Entry
    {
        lv::plat::UsbDeviceInfo info;
        std::vector<lv::plat::UsbEndpoint> endpoints;
        Device* device = nullptr;
    };

    void report(const lv::plat::UsbDeviceInfo& info, bool arrived);

    std::mutex m_mutex;  // guards m_entries and m_listener
    std::vector<Entry> m_entries;
    Listener m_listener;
    std::mutex m_reportMutex;  // held around listener calls, so unwatch waits for them
    // Shared with the devices' listeners: the backend while it lives, then null.
    struct Token
    {
        std::mutex mutex;  // held while a device's own unplug reaches the backend
        SimBackend* backend = nullptr;
    };
    std::shared_ptr<Token> m_token = std::make_shared<Token>();
};

}  // namespace lv::sim
