// What the application core reaches of the user interface: the UI controller's read-only
// status, the moments that change it, its operations, and the Zarer Aror instance it keeps.
// The UI coordinator (lvcoord) implements it, with or without a display. Main thread only,
// except monitorStatus(), which device and power threads may read.
#pragma once

#include "lvmonitor/MonitorNotification.h"
#include "lvplat/PropertyList.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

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

/// A scan job holds the scanner at this monitor status: it scans, one of its windows (error,
/// continue-scan, alert, crop report, multi-feed review) asks, or it still processes.
constexpr bool jobHoldsScanner(std::uint32_t status)
{
    return status == kStatusScanning || status == kStatusError || status == kStatusCropReport ||
           status == kStatusMultiFeed || status == kStatusProcessing;
}

/// The scan settings window, as far as the application delegate reaches it.
class LvSettingsWindowPort
{
public:
    virtual ~LvSettingsWindowPort() = default;

    /// The window waits for an extension application's settings: from the user's opening of
    /// them to the end of the setting program or of the bundle's settings window.
    bool waitsForSettingProgram() const { return m_bExtAppSettingDlg; }
    /// Process id of the setting program once it runs (0: none).
    int settingProgramPid() const { return m_psnLaunchedAppSetting; }
    /// The application delegate saw the setting program start (its pid) or end (0).
    void setSettingProgramPid(int pid) { m_psnLaunchedAppSetting = pid; }
    /// The application delegate read the ended setting program's settings: the wait is over.
    void endSettingProgramWait() { m_bExtAppSettingDlg = false; }

    /// The application id selected in the window's application view (its m_applicationID).
    virtual long applicationID() = 0;
    /// A child window, a sheet or an extension's settings window is open over it.
    virtual bool isChildWindowOpenning() = 0;
    /// The scanner's button while it is open: the shown settings are saved and it closes.
    virtual void saveAndCloseWindow() = 0;
    /// The connected scanner changed: the views follow its type.
    virtual void updateForDeviceChange() = 0;

protected:
    bool m_bExtAppSettingDlg = false;  // set by the window as it opens the settings
    int m_psnLaunchedAppSetting = 0;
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

/// What the user interface tells the rest of the application about itself. Read-only: each
/// value changes only at the moment its comment names, through the operation named there.
/// Valid on the main thread; device and power threads read monitorStatus() alone.
struct UiStatus
{
    /// As set by the last window or status operation (setMonitorStatus, updateMonitorStatus).
    std::uint32_t monitorStatus = kStatusIdle;
    /// From the Zarer Aror's start with the job's files (the coordinator's hand-over) to its
    /// "QMCLOSE" (zarerArorClosed).
    bool zarerArorRuns = false;
    /// From a hand-over to an extension application with "Wait" set to the end of the
    /// application the job waits for (waitedApplicationEnded).
    bool extAppWaiting = false;
    /// Process id of that application, from its launch (waitForApplication) to its end
    /// (0: none).
    int waitedApplication = 0;
    /// From the launch of an extension application's setting program, started from the
    /// settings window (settingProgramStarted), to its end (settingProgramEnded).
    bool settingProgramRuns = false;
    /// From start-up on (setCarrierSheetPlugin): the carrier-sheet plug-in is loaded.
    bool carrierSheetPlugin = false;
};

/// The UI controller as the rest of the application reaches it; the monitor notifications'
/// actions are MonitorUiActions'.
class LvUIControllerPort : public lv::core::MonitorUiActions
{
public:
    // ---- Status ----
    UiStatus status() const
    {
        UiStatus s;
        s.monitorStatus = m_MonitorStatus.load();
        s.zarerArorRuns = m_bQMLaunched;
        s.extAppWaiting = m_bExtAppWaiting;
        s.waitedApplication = m_psnLaunching;
        s.settingProgramRuns = m_bAppSetWndLaunched;
        s.carrierSheetPlugin = m_bHasA3Attach;
        return s;
    }
    /// The monitor status as last set (any thread).
    std::uint32_t monitorStatus() const { return m_MonitorStatus.load(); }
    /// Stores a new monitor status; a change is reported to onMonitorStatusChanged.
    void setMonitorStatus(std::uint32_t status)
    {
        if (m_MonitorStatus.exchange(status) != status) {
            onMonitorStatusChanged(status);
        }
    }
    virtual void onMonitorStatusChanged(std::uint32_t) {}

    // ---- The moments the status changes at ----
    /// Start-up: the carrier-sheet plug-in's handle and interface (both null: none).
    void setCarrierSheetPlugin(void* ref, _A3AttachInterfaceStruct** iface)
    {
        m_A3AttachRef = ref;
        m_A3Interface = iface;
        m_bHasA3Attach = ref != nullptr;
    }
    /// A run starts: the viewer may be launched early once more; in a job that holds no page
    /// yet, the notes of an earlier viewer launch are forgotten.
    void runStarts(bool jobHoldsPages)
    {
        m_bAppLaunched = false;
        m_bAppFrontSet = true;
        if (!jobHoldsPages) {
            m_bAcrobatNeednotLaunch = false;
            m_bAcrobatCannotLaunch = false;
        }
    }
    /// Finishing asks whether a viewer started during the scan failed to launch; the note is
    /// cleared by asking.
    bool takeViewerLaunchFailure() { return std::exchange(m_bAcrobatCannotLaunch, false); }
    /// "QMCLOSE": the Zarer Aror is done with the job's files.
    void zarerArorClosed() { m_bQMLaunched = false; }
    /// An application the job launched with "Wait" set runs as process pid.
    void waitForApplication(int pid) { m_psnLaunching = pid; }
    /// The application the job waited for has ended.
    void waitedApplicationEnded()
    {
        m_psnLaunching = 0;
        m_bExtAppWaiting = false;
    }
    void settingProgramStarted() { m_bAppSetWndLaunched = true; }
    void settingProgramEnded() { m_bAppSetWndLaunched = false; }

    // ---- Start-up and state ----
    /// Creates the long-lived parts; 0 or an error code that ends the start-up.
    virtual std::int32_t construct() = 0;
    virtual void updateMonitorStatus() = 0;
    virtual void statusEndNotify() = 0;
    /// A scanner came or went; returns 0 or an error code.
    virtual std::uint32_t deviceChange(std::uint8_t deviceType) = 0;

    // ---- Beside the monitor-notification actions ----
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

protected:
    // The coordinator's own notes; the rest of the application reads them through status().
    std::atomic<std::uint32_t> m_MonitorStatus{kStatusIdle};
    bool m_bAppLaunched = false;  // the viewer was launched early in this run
    bool m_bAppFrontSet = false;  // the application took the front back after that launch
    bool m_bAcrobatNeednotLaunch = false;
    bool m_bAcrobatCannotLaunch = false;
    bool m_bQMLaunched = false;
    bool m_bHasA3Attach = false;
    int m_psnLaunching = 0;
    bool m_bExtAppWaiting = false;
    bool m_bAppSetWndLaunched = false;
    _A3AttachInterfaceStruct** m_A3Interface = nullptr;
    void* m_A3AttachRef = nullptr;
};

}  // namespace lv::app
