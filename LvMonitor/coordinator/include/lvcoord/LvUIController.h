// The UI coordinator: the one way into the user interface, with or without a display. It
// keeps the monitor status, decides what the scanner's button means now, which window a
// scan error, a cancel or a lost scanner opens and how each of their answers ends the job,
// draws the tray icon's state, runs the Zarer Aror and hands the result files over. The
// windows themselves sit behind a WindowPresenter and answer through the MonitorPort.
// Main thread only; device threads reach it through the monitor notifications.
//
// The widget presenter has every window; the headless one has all but the crop report. A
// request to a window the presenter lacks does nothing, except where the job would otherwise
// stay open (a multi-feed with no sheet to review, 42, and, with a presenter without the
// alert window, its errors 81-84, are shown in the error window with their own texts).
#pragma once

#include "lvapp/ScanJobSteps.h"
#include "lvhopdeckhost/HopdeckHost.h"
#include "lvports/MonitorPort.h"
#include "lvports/UIControllerPort.h"
#include "lvports/WindowPresenter.h"
#include "lvscanjob/ScanJobWindows.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lv::app {
class LvScanController;
}

namespace lv::coord {

class EventLog;

/// Pictures of the tray icon, in the main bundle's Pictures folder.
inline constexpr const char* kIconConnected = "LumivaneMonitor.icns";
inline constexpr const char* kIconDisconnected = "DisconnectedLumivaneMonitor.icns";
inline constexpr const char* kIconBusPowerPrefix = "BusPower";

class LvUIController final : public lv::app::LvUIControllerPort,
                             public lv::scanjob::ScanJobWindows,
                             public MonitorPort
{
public:
    /// `log` (optional) receives a line for every event (see EventLog).
    explicit LvUIController(WindowPresenter& presenter, EventLog* log = nullptr);
    ~LvUIController() override;
    LvUIController(const LvUIController&) = delete;
    LvUIController& operator=(const LvUIController&) = delete;

    /// The scan controller (it outlives this object); before construct().
    void setScanController(lv::app::LvScanController* sc) { m_pScanController = sc; }

    WindowPresenter& presenter() { return m_presenter; }
    lv::hopdeck::HopdeckHost& hopdeck() { return m_bundleInstance; }
    bool isScanning() const { return m_bIsScanning; }
    /// The Zarer Aror shows its own modal alert or conversion window.
    bool isQMModal() const;
    /// Tests: stands for the Zarer Aror instance from now on (whether one exists, its "show
    /// next time" flag and code); until then the bundle's own instance answers.
    void setBundleInstanceForTesting(bool exists, bool showQM, std::int32_t retCode);
    /// Tests: stand for a hand-over that started the Zarer Aror, or an application the job
    /// waits for.
    void setHandOverStateForTesting(bool zarerArorRuns, bool extAppWaiting)
    {
        m_bQMLaunched = zarerArorRuns;
        m_bExtAppWaiting = extAppWaiting;
    }

    // ---- LvUIControllerPort ----
    void onMonitorStatusChanged(std::uint32_t status) override;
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
    void scannerNotAnswering(bool silent) override;
    void doScanCancel() override;
    void doScanFinishForK6200() override;
    std::int32_t openScanWindow(std::uint32_t scanType) override;
    void closeScanWindow() override;
    void closeContinueScanWindow() override;
    bool isScanWindowOpenning() override;
    void setScanWindowScanCancelStatus(bool cancel) override;
    bool isErrorWindowOpenning() override;
    bool canDoContinueScan() override;
    bool isContinueScanWindowOpenning() override;
    void openErrorWindow(std::int32_t uiError, std::int32_t unknownCode, bool caution) override;
    void doWithError(std::int32_t uiError, std::uint32_t driverError) override;
    void openErrorWindowWhenSleepOrPowerOff() override;
    void setFrontProcess() override;
    /// A second start of the manager asked this one to come forward: its windows, or with
    /// none shown its menu at the tray icon.
    void comeForward();
    bool isFrontProcess() override;
    void setFrontProcessOf(int pid) override;
    void openMainWindow() override;
    void openClickMenu() override;
    void closeClickMenu() override;
    bool isClickMenuOpening() override;
    void openQMPopWindow() override;
    void closeQMPopWindow() override;
    bool isQMPopWindowOpening() override;
    lv::app::LvSettingsWindowPort* mainWindow() override;
    lv::app::LvMenuControllerPort& menuController() override;
    void reOpenHopdeck() override;
    void addScanPreviewImage(const lv::plist::Dict& preview) override;
    void closeAllSheetWindow() override;
    bool hasBundleInstance() override;
    bool getBoolShowQM() override;
    std::int32_t getRetCode() override;
    void dealApplicationDidLaunched(int pid, const std::string& location) override;
    void dealApplicationTerminated(int pid) override;

    // ---- Menu windows (each only while idle) ----
    void openManagerSettingWinndow();
    void openManipulateWindow();
    void openPreferencesWindow();
    void openAboutWinndow();

    /// First connection of a scanner: "First Connect", the Zarer Aror profile and the
    /// resolutions reset.
    void ResetResolutions();
    /// Opens the viewer while the scan still runs. 0, or 0xf0000001.
    std::int32_t launchAcrobat();

    // ---- ScanJobWindows (the hand-over and the windows of finishing) ----
    void openContinueScanWindow(std::int32_t code, std::int32_t unknownCode) override;
    /// The one hand-over of a job's result files: it decides between the crop report, the
    /// Zarer Aror and an application, keeps whether the Zarer Aror runs, and answers the job.
    [[nodiscard]] lv::scanjob::HandOverAnswer handOverResults(
        const lv::scanjob::HandOver& job, lv::scanjob::HandOverMoment moment) override;
    /// Opens the profile's (or the extension) application with the files: 0, dskFulErr when
    /// there is no room for the pictures a photo application gets; other failures are
    /// shown here (0xf0000001).
    [[nodiscard]] std::int32_t showDoc(const lv::scanjob::HandOver& job);
    /// Runs the Zarer Aror with the files; true when it runs (it reports its end with
    /// "QMCLOSE").
    bool lauchHopdeck(const lv::scanjob::HandOver& job);
    /// True when the crop report window opened telling `report` (the hand-over opens it once
    /// per job).
    bool openCropWindow(const CropReportContent& report = {});
    void openSearchablePDFWindow(const std::vector<std::filesystem::path>& inputs,
                                 const std::vector<std::filesystem::path>& finals) override;
    void closeSearchablePDFWindow() override;
    void searchablePDFProgress(int file, int page, int pageCount) override;
    void openWaitMacOCRWindow(int kind) override;
    void closeWaitMacOCRWindow() override;
    [[nodiscard]] std::int16_t convertPDFToImages(
        const std::vector<std::filesystem::path>& pdfs,
        std::vector<std::filesystem::path>* images) override;

    // ---- MonitorPort (the windows' commands) ----
    MonitorState state() const override;
    int observe(std::function<void(const MonitorState&)> listener) override;
    void unobserve(int id) override;
    void continueJob(WindowId from, std::int32_t uiError) override;
    void finishJob(WindowId from, std::int32_t uiError) override;
    void deletePages(WindowId from, std::int32_t uiError) override;
    void cancelScan() override;
    void windowClosed(WindowId id) override;
    void refreshDockIcon() override { updateDockIcon(); }
    bool canOpen(WindowId id) const override;
    void openWindow(WindowId id) override;
    void scan(ScanCommand command) override;
    void switchZarerAror() override;
    void menuWillOpen() override;
    void trayActivated() override;
    void quit() override;
    void cropReportClosed(bool stopShowing) override;
    void resetResolutions() override { ResetResolutions(); }

    /// The hand-over after the crop report window closed (the report switched off first
    /// when the user asked for that).
    void cropMsgWindowCloseCallBack();

    // ---- The multi-feed review, the consumables and the about window
    MultiFeedReview multiFeedReview() const override;
    void finishMultiFeed(bool deleteMultiFed, bool deleteRepeats) override;
    void continueAfterMultiFeed(bool deleteMultiFed) override;
    void discardMultiFeedJob() override;
    bool readPageCounter(PageCounter counter, std::uint32_t* value) override;
    bool resetPageCounter(PageCounter counter) override;
    /// Closes the multi-feed review when open and ends its status; a save error of its kept
    /// page is raised again as a scan error.
    void closeMultiFeedWindow();

private:
    void record(const std::string& line);
    std::int32_t openErrorWindowResult(std::int32_t uiError, std::int32_t unknownCode,
                                       bool caution);
    ErrorWindowContent contentFor(std::int32_t uiError, std::uint32_t code, bool caution);
    /// The multi-feed review: the run ended at a multi-feed.
    void openMutiFeedWindow(std::uint32_t code);
    void earlyViewerLaunchCheck();
    std::int32_t launchFailure(std::int32_t code);
    /// Opens a menu window when idle, with the status it stands for.
    void openWhenIdle(WindowId id, std::uint32_t status);
    /// The snapshot changed: the listeners hear it.
    void publishState();
    /// The multi-fed sheet and the repeats as the user chose; the held page kept or
    /// dropped. 0, or the save error of the kept page.
    std::int32_t applyMultiFeedChoices(bool deleteMultiFed, bool deleteRepeats);
    /// Ends the job that stopped at a window through the job's steps (a scan controller is
    /// set).
    void finishStoppedJob(const lv::app::FinishOptions& options);
    /// Saves the held multi-fed page as the last sheet's pages; 0 or the save error.
    std::int32_t keepHeldMultiFeedPage();
    /// The end of the multi-feed review's status (the window has gone).
    void multiFeedWindowGone();
    /// The running job as the scan window and the continue-scan panel show it.
    ScanWindowFacts scanFacts() const;
    /// Sheets fed in the job so far: those of its ended runs and, once the running one has
    /// counted a sheet, the running one's.
    std::int32_t sheetsFed() const;
    /// The alert window for UI errors 81-84: 0, or its failure.
    std::int32_t openAlertWindow(std::int32_t uiError);

    WindowPresenter& m_presenter;
    EventLog* m_log;
    lv::app::LvScanController* m_pScanController = nullptr;
    lv::hopdeck::HopdeckHost m_bundleInstance;
    bool m_bundleStandIn = false;  // a test stands for the instance
    bool m_standInExists = false;
    bool m_standInShowQM = true;
    std::int32_t m_standInRetCode = 0;
    bool m_bIsScanning = false;
    bool m_bRunSheetsCounted = false;  // the running scan's device counted a sheet of its own
    bool m_constructed = false;
    std::map<int, std::function<void(const MonitorState&)>> m_listeners;
    int m_nextListener = 1;
    MonitorState m_published;
    std::uint32_t m_scanType = 0;  // of the scan the scan window shows
    bool m_cropReportOff = false;  // the crop report window's "do not show again"
};

/// The coordinator of the process once construct() succeeded (null before and after).
extern LvUIController* g_pUIController;

}  // namespace lv::coord
