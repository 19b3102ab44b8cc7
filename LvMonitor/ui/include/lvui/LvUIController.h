// The UI coordinator: the one way into the user interface. It keeps the monitor status,
// decides what the scanner's button means now, opens and closes the windows, draws the
// tray icon with its page-count badge, runs the Zarer Aror and hands the result files
// over. Main thread only; device threads reach it through the monitor notifications.
//
// The windows it owns so far are the error window (with its message sheet) and the menus;
// the others (scan progress, continue-scan, multi-feed, alert, crop report, settings...)
// are absent, and every request to one of them does nothing, except where the job would
// otherwise stay open: the continue-scan situation is shown in the error window, and a
// multi-feed or an alert-window error ends the job keeping the files.
#pragma once

#include "lvapp/UIControllerPort.h"
#include "lvhopdeck/HopdeckHost.h"
#include "lvscanjob/ScanJobWindows.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace lv::plat {
class TrayIcon;
}

namespace lv::scanjob {
class LvScanJob;
}

namespace lv::app {
class LvScanController;
}

namespace lv::ui {

class LvErrorMessageWndController;
class LvMenuController;

/// Pictures of the tray icon, in the main bundle's Pictures folder.
inline constexpr const char* kIconConnected = "LumivaneMonitor.icns";
inline constexpr const char* kIconDisconnected = "DisconnectedLumivaneMonitor.icns";
inline constexpr const char* kIconBusPowerPrefix = "BusPower";

class LvUIController final : public QObject,
                             public lv::app::LvUIControllerPort,
                             public lv::scanjob::ScanJobWindows
{
public:
    explicit LvUIController(lv::plat::TrayIcon& tray);
    ~LvUIController() override;

    /// The scan job and its controller (both outlive this object); before construct().
    void setScanController(lv::app::LvScanController* sc) { m_pScanController = sc; }
    void setScanJob(lv::scanjob::LvScanJob* job) { m_pScanJob = job; }

    LvMenuController* menus() { return m_pMenuController.get(); }
    LvErrorMessageWndController* errorWindow() { return m_pErrMsgWnd.get(); }
    lv::hopdeck::HopdeckHost& hopdeck() { return m_bundleInstance; }
    bool isScanning() const { return m_bIsScanning; }
    /// The Zarer Aror shows its own modal alert or conversion window.
    bool isQMModal() const;
    /// The tray icon's picture as last drawn.
    const QImage& dockImage() const { return m_dockImage; }

    // ---- LvUIControllerPort ----
    std::int32_t construct() override;
    void updateMonitorStatus() override;
    void updateDockMenu() override;
    void updateDockIcon() override;
    void statusEndNotify() override;
    std::uint32_t deviceChange(std::uint8_t deviceType) override;
    void doDeviceChange() override;
    void doScanClick() override;
    void doScanError() override;
    void doUpdateScanStatus(MonitorCommandID id) override;
    void doScanCancel() override;
    void doScanFinishForK6200() override;
    std::int32_t openScanWindow(std::uint32_t scanType) override;
    void closeScanWindow() override;
    void closeContinueScanWindow() override {}
    bool isScanWindowOpenning() override { return false; }
    void setScanWindowScanCancelStatus(bool) override {}
    bool isErrorWindowOpenning() override;
    bool canDoContinueScan() override;
    bool isContinueScanWindowOpenning() override { return false; }
    void openErrorWindow(std::int32_t uiError, std::int32_t unknownCode, bool caution) override;
    void doWithError(std::int32_t uiError, std::uint32_t driverError) override;
    void openErrorWindowWhenSleepOrPowerOff() override;
    void setFrontProcess() override;
    bool isFrontProcess() override;
    void setFrontProcessOf(int pid) override;
    void openMainWindow() override;
    void openClickMenu() override {}
    void closeClickMenu() override {}
    bool isClickMenuOpening() override { return false; }
    void openQMPopWindow() override {}
    void closeQMPopWindow() override {}
    bool isQMPopWindowOpening() override { return false; }
    lv::app::LvSettingsWindowPort* mainWindow() override { return nullptr; }
    lv::app::LvMenuControllerPort& menuController() override;
    void reOpenHopdeck() override;
    void addScanPreviewImage(const lv::plist::Dict& preview) override;
    void closeAllSheetWindow() override;
    bool hasBundleInstance() override { return m_bundleInstance.hasInstance(); }
    bool getBoolShowQM() override { return m_bundleInstance.getBoolShowQM(); }
    std::int32_t getRetCode() override { return m_bundleInstance.getRetCode(); }
    void dealApplicationDidLaunched(int pid, const std::string& location) override;
    void dealApplicationTerminated(int pid) override;

    // Windows of the menus that are not built yet: nothing opens.
    void openManagerSettingWinndow() {}
    void openManipulateWindow() {}
    void openPreferencesWindow() {}
    void openAboutWinndow() {}

    /// First connection of a scanner: "First Connect", the Zarer Aror profile and the
    /// resolutions reset.
    void ResetResolutions();
    /// Opens the viewer while the scan still runs. 0, or 0xf0000001.
    std::int32_t launchAcrobat();

    // ---- ScanJobWindows (the hand-over and the windows of finishing) ----
    void openContinueScanWindow(std::int32_t code, std::int32_t unknownCode) override;
    bool openCropWindow() override { return false; }
    [[nodiscard]] std::int32_t showDoc(const lv::scanjob::HandOver& job) override;
    bool lauchHopdeck(const lv::scanjob::HandOver& job) override;
    void openSearchablePDFWindow(const std::vector<std::filesystem::path>&,
                                 const std::vector<std::filesystem::path>&) override
    {
    }
    void closeSearchablePDFWindow() override {}
    void openWaitMacOCRWindow(int) override {}
    void closeWaitMacOCRWindow() override {}
    [[nodiscard]] std::int16_t convertPDFToImages(
        const std::vector<std::filesystem::path>& pdfs,
        std::vector<std::filesystem::path>* images) override;

private:
    std::int32_t openErrorWindowResult(std::int32_t uiError, std::int32_t unknownCode,
                                       bool caution);
    /// A window that does not exist yet would end the job: the files are kept.
    void endJobKeepingFiles(bool handOver);
    void earlyViewerLaunchCheck();
    std::int32_t launchFailure(std::int32_t code);

    lv::plat::TrayIcon& m_tray;
    lv::app::LvScanController* m_pScanController = nullptr;
    lv::scanjob::LvScanJob* m_pScanJob = nullptr;
    std::unique_ptr<LvMenuController> m_pMenuController;
    std::unique_ptr<LvErrorMessageWndController> m_pErrMsgWnd;
    lv::hopdeck::HopdeckHost m_bundleInstance;
    bool m_bIsScanning = false;
    QImage m_dockImage;
};

/// The coordinator of the process once construct() succeeded (null before and after).
extern LvUIController* g_pUIController;

}  // namespace lv::ui
