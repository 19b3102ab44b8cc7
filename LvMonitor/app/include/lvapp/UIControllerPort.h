// What the application core reaches of the user interface: the UI controller's state and
// operations, and the Zarer Aror instance it keeps. The windows implement it in a later
// stage; HeadlessUIController implements it without windows. Main thread only, except the
// fields marked atomic, which device and power threads may read.
#pragma once

#include "lvcore/MonitorNotification.h"
#include "lvplat/PropertyList.h"

#include <atomic>
#include <cstdint>

struct _A3AttachInterfaceStruct;

namespace lv::app {

/// Values of m_MonitorStatus.
enum MonitorStatus : std::uint32_t
{
    kStatusIdle = 0,
    kStatusSettings = 1,
    kStatusSettingsChild = 2,
    kStatusConsumables = 3,
    kStatusAbout = 4,
    kStatusPreferences = 5,
    kStatusScanning = 6,
    kStatusError = 7,
    kStatusCropReport = 8,
    kStatusMultiFeed = 10,
    kStatusProcessing = 11,
};

class LvUIControllerPort
{
public:
    virtual ~LvUIControllerPort() = default;

    // ---- Fields ----
    std::atomic<std::uint32_t> m_MonitorStatus{kStatusIdle};
    bool m_bAppLaunched = false;
    bool m_bAppFrontSet = false;
    bool m_bAcrobatNeednotLaunch = false;
    bool m_bAcrobatCannotLaunch = false;
    bool m_bQMLaunched = false;
    bool m_bHasA3Attach = false;
    _A3AttachInterfaceStruct** m_A3Interface = nullptr;
    void* m_A3AttachRef = nullptr;

    /// Stores a new monitor status; a change is reported to onMonitorStatusChanged.
    void setMonitorStatus(std::uint32_t status)
    {
        if (m_MonitorStatus.exchange(status) != status) {
            onMonitorStatusChanged(status);
        }
    }
    virtual void onMonitorStatusChanged(std::uint32_t) {}

    // ---- Start-up and state ----
    /// Creates the long-lived parts; 0 or an error code that ends the start-up.
    virtual std::int32_t construct() = 0;
    virtual void updateMonitorStatus() = 0;
    virtual void updateDockMenu() = 0;
    virtual void updateDockIcon() = 0;
    virtual void statusEndNotify() = 0;
    /// A scanner came or went; returns 0 or an error code.
    virtual std::uint32_t deviceChange(std::uint8_t deviceType) = 0;

    // ---- Monitor-notification actions ----
    virtual void doDeviceChange() = 0;
    virtual void doScanClick() = 0;
    virtual void doScanError() = 0;
    virtual void doUpdateScanStatus(MonitorCommandID id) = 0;
    virtual void doScanCancel() = 0;
    virtual void doScanFinishForK6200() = 0;

    // ---- Scan-time windows ----
    /// Marks scanning and shows the scan window; 0 or an error.
    virtual std::int32_t openScanWindow(std::uint32_t scanType) = 0;
    virtual void closeScanWindow() = 0;
    virtual void closeContinueScanWindow() = 0;
    virtual bool isScanWindowOpenning() = 0;
    virtual void setScanWindowScanCancelStatus(bool cancel) = 0;
    virtual bool isErrorWindowOpenning() = 0;
    virtual bool canDoContinueScan() = 0;
    virtual bool isContinueScanWindowOpenning() = 0;
    virtual void openErrorWindow(std::int32_t uiError, std::int32_t unknownCode, bool caution) = 0;
    virtual void doWithError(std::int32_t uiError, std::uint32_t driverError) = 0;
    virtual void openErrorWindowWhenSleepOrPowerOff() = 0;
    virtual void setFrontProcess() = 0;
    /// Opens the scan settings window when idle (on the tab of setting "TAB ID").
    virtual void openMainWindow() = 0;
    virtual void closeClickMenu() = 0;
    virtual void closeQMPopWindow() = 0;
    virtual void reOpenHopdeck() = 0;
    virtual void addScanPreviewImage(const lv::plist::Dict& preview) = 0;

    // ---- The Zarer Aror instance kept by the UI controller ----
    virtual bool hasBundleInstance() = 0;
    virtual bool getBoolShowQM() = 0;
    virtual std::int32_t getRetCode() = 0;
};

}  // namespace lv::app
