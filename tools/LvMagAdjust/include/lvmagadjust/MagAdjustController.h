// The magnification tool's controller: start-up checks, the scanner's attach and detach,
// reading byte 56 of the EEPROM table and writing a confirmed new value.
#pragma once

#include "lvcore/ScannerModels.h"
#include "lvmagadjust/MagAdjustCodec.h"
#include "lvplat/AlertPort.h"
#include "lvplat/Strings.h"
#include "lvplat/UsbBackend.h"
#include "lvusb/LvUSBDriver.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class LvDevCtl;

namespace lv::magadjust {

/// What the controller needs of the system; tests pass their own.
struct MagAdjustPorts
{
    lv::plat::AlertPort* alerts = nullptr;
    lv::plat::UsbBackend* usb = nullptr;
    /// 0 when the user may act as an administrator.
    std::function<std::int32_t()> checkAdminRight;
    /// True when another LvMagAdjust runs.
    std::function<bool()> anotherInstanceRuns;
    /// True while the manager runs.
    std::function<bool()> managerRuns;
    /// Ends the application (after the current call returns).
    std::function<void()> quit;
    /// Waits (the session's return before a new attach): lv::clock() by default.
    std::function<void(std::chrono::milliseconds)> wait;
};

/// Main thread only; the USB driver's attach and detach reports must reach deviceChange on
/// the main thread. The device objects are the manager's classes, opened as the manager opens
/// them (firmware download of the ESC-command models included), in the tool's build
/// (LvDevCtl::UseEepromToolBuild, which the constructor sets for the process).
class LvMagAdjustController
{
public:
    /// texts: the tool's Localizable table.
    LvMagAdjustController(MagAdjustPorts ports, const lv::plat::StringsTable& texts);
    ~LvMagAdjustController();
    LvMagAdjustController(const LvMagAdjustController&) = delete;
    LvMagAdjustController& operator=(const LvMagAdjustController&) = delete;

    /// The start-up checks, the driver start and the EEPROM read. True when the window may
    /// be shown; false when an alert ended the tool (quit was called).
    bool start();
    /// OK in the window with the value entered: the confirmation; yes writes and quits,
    /// cancel keeps the window.
    void doOK(float entered);
    /// Cancel or the close box: quits without writing.
    void doCancel();
    /// The driver's report: true for an attach.
    void deviceChange(bool attached);
    /// The login session became active (true) or inactive.
    void switchHandler(bool active);

    /// The value shown, rounded to one decimal.
    float MagAdjust() const { return m_fAdjust; }
    void setMagAdjust(float value);
    /// The window's limits and default.
    static constexpr float kMaximum = 3.1f;
    static constexpr float kMinimum = -3.1f;
    static constexpr float kDefault = 0.0f;
    const std::array<std::uint8_t, kEepromTableSize>* eepromCopy() const { return m_eeprom.get(); }
    /// Text of a key of the tool's table ("Unkonw String" when missing).
    std::string getLocalString(std::string_view key) const;

private:
    bool alert(const char* key);  // an OK alert that ends the tool; always false
    /// An alert of the tool's own (not the confirmation): g_bRunAlertOnce while it is up.
    int runAlert(const lv::plat::AlertRequest& request);
    void exitApp();
    void releaseDevice();
    std::uint32_t readROMInfo();
    std::uint32_t writeROMInfo(std::uint8_t value);
    void attach();
    void detach();
    std::uint32_t openDevice();

    // What the driver reads of the tool: the opened scanner's location (its removal is
    // reported only for that one) and its hardware type (the transfer time-outs).
    class DriverState final : public lv::usb::ControllerState
    {
    public:
        std::uint32_t connectingDeviceLocationID() const override { return location.load(); }
        std::uint8_t hardwareType() const override { return type.load(); }
        std::uint8_t defaultDeviceType() const override { return 30; }
        std::atomic<std::uint32_t> location{0};
        std::atomic<std::uint8_t> type{0};
    };

    MagAdjustPorts m_ports;
    DriverState m_driverState;
    const lv::plat::StringsTable& m_texts;
    bool m_bCurrentUser = true;
    bool m_bRealDeviceConnected = false;
    int m_iAppState = 0;  // 0 idle, 1 reading, 2 writing
    bool m_bIsUSBInit = false;
    bool m_bQuitting = false;
    float m_fAdjust = 0.0f;
    bool m_IsDeviceConnected = false;
    std::uint8_t m_ucHardWareType = 0;
    std::unique_ptr<LvUSBDriver> m_usbDriver;
    // one object per device class; a new attach replaces the object of its class
    std::map<lv::models::DeviceClass, std::unique_ptr<LvDevCtl>> m_devices;
    LvDevCtl* m_DeviceCtl = nullptr;
    std::unique_ptr<std::array<std::uint8_t, kEepromTableSize>> m_eeprom;  // g_pEEPROMInfo
};

/// The controller the driver's callback reaches (null while none runs).
extern LvMagAdjustController* g_pScanController;
/// True while one of the tool's alerts (not the confirmation) is on screen: a session switch
/// reported meanwhile is ignored. Main thread.
extern bool g_bRunAlertOnce;

}  // namespace lv::magadjust
