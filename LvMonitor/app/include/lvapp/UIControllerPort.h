// What the application core reaches of the user interface: the UI controller's state and
// operations, and the Zarer Aror instance it keeps. The UI coordinator (lvcoord) implements
// it, with or without a display. Main thread only, except the fields marked atomic, which
// device and power threads may read.
#pragma once

#include "lvmonitor/MonitorNotification.h"
#include "lvplat/PropertyList.h"

#include <atomic>
#include <cstdint>
#include <string>

struct _A3AttachInterfaceStruct;

namespace lv::app {

/// The Dock menu object; the windows define it (the tray icon's menu).
class DockMenu;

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

/// The scan settings window, as far as the application delegate reaches it.
class LvSettingsWindowPort
{
public:
    virtual ~LvSettingsWindowPort() = default;

    /// The window waits for an extension application's setting program.
    bool m_bExtAppSettingDlg = false;
    /// Process id of that setting program once it runs (0: none).
    int m_psnLaunchedAppSetting = 0;

    /// The application id selected in the window's application view (its m_applicationID).
    virtual long applicationID() = 0;
    /// false covers the window's input while a setting program runs; true uncovers it.
    virtual void setEnable(bool enable) = 0;
    /// A child window, a sheet or an extension's settings window is open over it.
    virtual bool isChildWindowOpenning() = 0;
    /// The scanner's button while it is open: the shown settings are saved and it closes.
    virtual void saveAndCloseWindow() = 0;
    /// The connected scanner changed: the views follow its type.
    virtual void updateForDeviceChange() = 0;
};

/// The menu controller: the Dock (tray icon) menus.
class LvMenuControllerPort
{
public:
    virtual ~LvMenuControllerPort() = default;
    /// The Dock menu of a device type's family (below 30, or from 30); the menu controller
    /// keeps it. Null while there are no menus.
    virtual DockMenu* getDockMenu(std::uint8_t deviceType) = 0;
    virtual void updateFAQMenuItem() = 0;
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
    /// Process id of the extension application a scan launched and waits for (0: none).
    int m_psnLaunching = 0;
    /// A launched extension application with "Wait" set runs (monitor status 11).
    bool m_bExtAppWaiting = false;
    /// An extension application's setting program, started from the settings window, runs.
    bool m_bAppSetWndLaunched = false;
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
    /// The scanner has not answered a read for a while and the read waits on (true), or that
    /// read has ended (false); main thread.
    virtual void scannerNotAnswering(bool) {}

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
    /// Whether this application is the front one.
    virtual bool isFrontProcess() = 0;
    /// Brings another process (one this application launched) to the front.
    virtual void setFrontProcessOf(int pid) = 0;
    /// Opens the scan settings window when idle (on the tab of setting "TAB ID").
    virtual void openMainWindow() = 0;
    virtual void openClickMenu() = 0;
    virtual void closeClickMenu() = 0;
    virtual bool isClickMenuOpening() = 0;
    virtual void openQMPopWindow() = 0;
    virtual void closeQMPopWindow() = 0;
    virtual bool isQMPopWindowOpening() = 0;
    /// The settings window (m_MainWindow); null until it exists.
    virtual LvSettingsWindowPort* mainWindow() = 0;
    /// The menu controller the UI controller works with.
    virtual LvMenuControllerPort& menuController() = 0;
    virtual void reOpenHopdeck() = 0;
    virtual void addScanPreviewImage(const lv::plist::Dict& preview) = 0;
    /// Ends the sheet (window-modal panel) attached to every window of the application.
    virtual void closeAllSheetWindow() = 0;

    // ---- The Zarer Aror instance kept by the UI controller ----
    virtual bool hasBundleInstance() = 0;
    virtual bool getBoolShowQM() = 0;
    virtual std::int32_t getRetCode() = 0;
    /// An application was launched (its process id and folder or desktop entry, "" when
    /// unknown) or has ended, passed to the Zarer Aror.
    virtual void dealApplicationDidLaunched(int pid, const std::string& location) = 0;
    virtual void dealApplicationTerminated(int pid) = 0;
};

}  // namespace lv::app
