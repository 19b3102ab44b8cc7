// The UI coordinator: monitor status, the scanner's button, scan errors and each window's
// way out of them, the tray icon's state and the menus' commands. The hand-over of the
// result files (the crop report, the Zarer Aror, an application) is in HandOver.cpp.
//
// Contents
//   Start-up             construct, the Zarer Aror's modal state
//   Status               updateMonitorStatus (the status rules in their order),
//                        statusEndNotify, the tray icon and menus, bringing to the front
//   Monitor events       doScanClick (what the button means now), doScanError,
//                        doScanCancel, deviceChange / doDeviceChange, sleep and power-off,
//                        doUpdateScanStatus with the early viewer launch, the K6200's button
//   Windows              scan, continue-scan, error, crop report, searchable-PDF and wait
//                        windows; settings, click menu, pop window; the menu windows opened
//                        only while idle; scan previews; the first connection's reset
//   The Zarer Aror       its instance, reopen, launched and ended applications
//   The windows' port    the published state and its listeners; continue, finish or delete
//                        a stopped job; cancel; windows closed; menu and tray commands
//   Multi-feed review    the review's sheets, its finish / continue / discard, the held page
//   Consumables          the scanner's page counters
//   Job windows          the scan window's facts, the alert window, the crop report's close
#include "lvcoord/LvUIController.h"

#include "lvapp/HopdeckServices.h"
#include "lvapp/LvMainController.h"
#include "lvapp/LvScanController.h"
#include "lvcoord/EventLog.h"
#include "lvcore/ScannerModels.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvports/UIErrors.h"
#include "lvscanjob/LvScanJob.h"

#include <algorithm>

namespace lv::coord {

// Boils the scan job, the scanner and the open windows down to one status number, and lets that
// number decide which window may open, what a press of the scanner's button means and how a
// stopped job ends. Scanner and run events arrive through the do... methods, the windows' answers
// through continueJob, finishJob, deletePages and the multi-feed methods; they act on the scan
// controller and the presenter, then refresh menus and icon. Both refreshes end in publishState,
// which calls the listeners when the state differs from the last one published. Menus, icon and
// listeners are served only after construct has run.
LvUIController* g_pUIController = nullptr;

namespace {

using lv::app::LvScanController;
namespace st = lv::app;

/// "First Connect" keeps the device type of the first scanner seen; a type of 0 is kept
/// with this bit beside it, so that an 8830 counts as seen too (readers take the low byte).
constexpr long kFirstConnectSeen = 0x100;

}  // namespace

LvUIController::LvUIController(WindowPresenter& presenter, EventLog* log)
    : m_presenter(presenter), m_log(log), m_bundleInstance(lv::app::managerHopdeckServices())
{
    // True means that no bring-to-front is owed. doUpdateScanStatus raises the application only
    // while this is false, which earlyViewerLaunchCheck sets after starting a viewer.
    m_bAppFrontSet = true;
    m_presenter.attach(*this);
}

LvUIController::~LvUIController()
{
    // The QMCLOSE observer holds this object in its lambda, so it has to go before the object
    // does. The global pointer is cleared only if it still names this controller, which leaves a
    // later one in place.
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (g_pUIController == this) {
        g_pUIController = nullptr;
    }
}

void LvUIController::record(const std::string& line)
{
    if (m_log != nullptr) {
        m_log->record(line);
    }
}

// From here on hasBundleInstance, getBoolShowQM and getRetCode answer with these values. isQMModal
// and the methods that forward launches and ends still go to the real instance.
void LvUIController::setBundleInstanceForTesting(bool exists, bool showQM, std::int32_t retCode)
{
    m_bundleStandIn = true;
    m_standInExists = exists;
    m_standInShowQM = showQM;
    m_standInRetCode = retCode;
}

// A change of status is logged and published, but menus and icon are not rebuilt here. Code that
// needs those brought up to date calls updateDockMenu and updateDockIcon itself.
void LvUIController::onMonitorStatusChanged(std::uint32_t status)
{
    record("status " + std::to_string(status));
    publishState();
}

std::int32_t LvUIController::construct()
{
    record("construct");
    (void)RegistHelpBook();
    g_pUIController = this;
    // the Zarer Aror switch and profile as the user left them (on by default)
    unsigned char on = 1;
    long index = 0;
    (void)NConfigMethods::GetHopdeckMode(&on, &index);
    // The result of the read is ignored: if it leaves both variables alone, the application starts
    // with the switch at 1 and the profile at 0.
    lv::core::appState().m_bHopdeck = on;
    lv::core::appState().m_iHopdeck = static_cast<std::int32_t>(index);
    (void)AddExtAppList();
    // The observer does nothing but write to the log, so it is registered only when there is one.
    if (m_log != nullptr) {
        lv::plat::NotificationCenter::defaultCenter().addObserver(
            this, "QMCLOSE", nullptr, [this](const lv::plat::Notification& n) {
                record("QMCLOSE " + std::to_string(getRetCode()) +
                       (n.userInfo && n.userInfo->count("QMREOPENERROR") ? " reopen error" : ""));
            });
    }
    // Has to be set before the two calls below: updateDockMenu, updateDockIcon and publishState
    // return at once while it is false, and the first menus and icon would not appear.
    m_constructed = true;
    updateDockMenu();
    updateDockIcon();
    return 0;
}

bool LvUIController::isQMModal() const
{
    constexpr std::uint32_t kQMModalStatus = 170;
    // The instance is checked first, so its status is asked for only when there is one.
    return m_bundleInstance.hasInstance() && m_bundleInstance.getQMStatus() == kQMModalStatus;
}

// ---- Status ----

void LvUIController::updateMonitorStatus()
{
    // A status supplied by the presenter overrides every rule below, including an absolute error.
    if (const std::optional<std::uint32_t> standIn = m_presenter.standInStatus()) {
        setMonitorStatus(*standIn);
        return;
    }
    const LvScanController* sc = m_pScanController;
    const WindowPresenter& p = m_presenter;
    // The first rule that matches wins, and idle is what remains when none does. The order
    // matters: with the settings window open during a run the status is settings, not scanning,
    // and an error window outranks the processing that goes on behind it. Moving a rule changes
    // what doScanClick and the windows opened while idle will do.
    std::uint32_t status = st::kStatusIdle;
    if (sc && sc->job().absoluteError()) {
        status = st::kStatusError;
    } else if (p.isOpen(WindowId::Settings) || p.isOpen(WindowId::ClickMenu) ||
               p.isOpen(WindowId::ProfileManager)) {
        lv::app::LvSettingsWindowPort* settings = m_presenter.settingsWindow();
        // The click menu and the profile manager share the settings status. The child-window
        // status needs a settings port that reports an open child; a null port gives the plain
        // one.
        status = settings != nullptr && settings->isChildWindowOpenning() ? st::kStatusSettingsChild
                                                                          : st::kStatusSettings;
    } else if (m_bIsScanning || (sc && sc->job().customSizeAlertOpen())) {
        // The custom-size alert counts as scanning even when m_bIsScanning is false, which is why
        // doDeviceChange asks for that alert separately.
        status = st::kStatusScanning;
    } else if (p.isOpen(WindowId::Consumables)) {
        status = st::kStatusConsumables;
    } else if (p.isOpen(WindowId::About)) {
        status = st::kStatusAbout;
    } else if (p.isOpen(WindowId::Preferences)) {
        status = st::kStatusPreferences;
    } else if (p.isOpen(WindowId::Error) || p.isOpen(WindowId::ContinueScan) ||
               p.isOpen(WindowId::Alert)) {
        status = st::kStatusError;
    } else if (p.isOpen(WindowId::MultiFeed)) {
        status = st::kStatusMultiFeed;
    } else if (p.isOpen(WindowId::CropReport)) {
        status = st::kStatusCropReport;
    } else if (m_bExtAppWaiting || (sc && sc->job().scanOrProcessing()) || m_bQMLaunched) {
        // The weakest rule: work without a window of its own still keeps the status from being
        // idle, so windows that need an idle monitor stay shut until the job's flags are cleared.
        status = st::kStatusProcessing;
    }
    setMonitorStatus(status);
}

// Sets idle outright instead of working it out from the rules. If a job or another window is still
// active, the status is idle until the next updateMonitorStatus, so call this only where the thing
// that held the status has ended.
void LvUIController::statusEndNotify()
{
    setMonitorStatus(st::kStatusIdle);
    updateDockMenu();
}

void LvUIController::updateDockMenu()
{
    if (!m_constructed) {
        return;
    }
    m_presenter.updateMenus();
    publishState();
}

void LvUIController::updateDockIcon()
{
    if (!m_constructed) {
        return;
    }
    LvScanController* sc = m_pScanController;
    if (sc != nullptr) {
        sc->getDevicePower();  // a scanner on bus power shows it
    }
    const bool connected = sc && sc->status().connected;
    const std::uint8_t type = sc ? sc->hardWareType() : 0;
    std::string name = kIconDisconnected;
    if (connected) {
        name = kIconConnected;
        // The bus-power picture is for models that could also run on another supply. A model that
        // knows bus power only keeps the plain connected icon, since the prefix would tell the
        // user nothing new.
        if (lv::models::escModel(type) && !lv::models::modelRow(type).busPowerOnly &&
            sc->status().powerValue == 1) {
            name = std::string(kIconBusPowerPrefix) + name;
        }
    }
    // Zero means the scan window is switched off, and the icon then carries the page count in its
    // place. With no store open the value stays 0, so a run in that state shows the badge too.
    long showScanWindow = 0;
    if (NConfigMethods::IsOpen()) {
        showScanWindow = configValue(kCfgShowScanWindow);
    }
    std::uint32_t badge = 0;
    if (m_bIsScanning && showScanWindow == 0 && sc) {
        badge = sc->job().pageCount();
    }
    m_presenter.showDockIcon(lv::paths::mainBundle() / "Contents/Resources/Pictures" / name, badge);
    publishState();
}

void LvUIController::setFrontProcess()
{
    record("setFrontProcess");
    if (!isFrontProcess()) {
        m_presenter.bringToFront();
        m_bAppFrontSet = true;
    }
}

void LvUIController::comeForward()
{
    record("comeForward");
    m_presenter.comeForward();
}

bool LvUIController::isFrontProcess() { return m_presenter.isFrontProcess(); }

// Window managers do not let one program raise another's windows; the launched program
// comes forward by itself.
void LvUIController::setFrontProcessOf(int pid)
{
    record("setFrontProcessOf " + std::to_string(pid));
}

// ---- Events of the monitor notifications ----

void LvUIController::doScanClick()
{
    record("doScanClick");
    LvScanController* sc = m_pScanController;
    if (!sc || !sc->status().connected) {
        return;
    }
    // Windows may have opened or closed since the status was last worked out, and the meaning of
    // the press rests on it, so it is worked out afresh.
    updateMonitorStatus();
    std::uint32_t status = m_MonitorStatus.load();
    // The button stands for Continue in whichever window is asking. The alert window has the same
    // status but neither branch takes it, so a press while it is open does nothing.
    if (status == st::kStatusError) {
        if (m_presenter.isOpen(WindowId::Error)) {
            m_presenter.continueFromErrorWindow();
        } else if (m_presenter.isOpen(WindowId::ContinueScan)) {
            m_presenter.continueFromContinueScanWindow();
        }
        return;
    }
    if (status == st::kStatusMultiFeed) {
        m_presenter.continueFromMultiFeedWindow();  // the review's Continue
        return;
    }
    if (status != st::kStatusIdle && status != st::kStatusSettings) {
        return;  // busy: the press is ignored
    }
    // Reached with idle or settings only, the two states from which a press starts a new job.
    closeQMPopWindow();
    if (status == st::kStatusSettings) {
        if (lv::app::LvSettingsWindowPort* settings = m_presenter.settingsWindow()) {
            settings->saveAndCloseWindow();  // what it shows is saved, then the scan reads it
        }
        closeClickMenu();
        m_presenter.updateMenus();
        // Settings outrank the multi-feed review in the status rules, so a review can show up in
        // the status only once the settings are gone. It is then closed before the new job begins.
        updateMonitorStatus();
        if (m_MonitorStatus.load() == st::kStatusMultiFeed) {
            m_presenter.close(WindowId::MultiFeed);
        }
    }
    // A new job starts from a clean slate: not cancelled, no sheets counted. Clearing
    // m_bAppLaunched lets earlyViewerLaunchCheck start the viewer once for this job, and
    // m_bAppFrontSet drops a bring-to-front left over from the last one.
    sc->job().setScanCanceled(false);
    sc->job().setScannedPaperCount(0);
    m_bAppLaunched = false;
    m_bAppFrontSet = true;
    sc->doScan(st::kScanAsSet, false);
    updateDockMenu();
    updateDockIcon();
}

void LvUIController::doScanError()
{
    LvScanController* sc = m_pScanController;
    const std::uint32_t code = sc ? sc->job().lastReturn() : 0;
    record("doScanError " + std::to_string(code));
    if (!sc) {
        return;
    }
    updateMonitorStatus();
    // Taken before the status is overwritten and the scan window closed below; the sheet
    // correction further down still needs to know whether a run was on.
    const bool inRun = m_MonitorStatus.load() == st::kStatusScanning;
    // Outside a run only errors of combining, saving or an all-blank job are let through, because
    // those can arise after the last sheet. Any other error that comes late is dropped, so it
    // cannot open a second window for a job that has already ended.
    if (!inRun && !sc->job().combineFileError() && sc->job().saveImageError() == 0 &&
        !sc->job().allWhitePageError()) {
        return;
    }
    sc->job().setScanCanceled(true);
    setMonitorStatus(st::kStatusError);
    const std::int32_t n = st::convertErrcode(code);
    closeScanWindow();
    // A multi-feed gets its own status and the review window instead of the error window. Every
    // other code goes through doWithError, which picks the alert or the error window.
    if (n == st::kUIErrMultiFeed) {
        setMonitorStatus(st::kStatusMultiFeed);
        openMutiFeedWindow(code);
    } else {
        namespace sj = lv::scanjob;
        if (inRun &&
            (n == sj::kSaveFileTooLarge || n == sj::kSaveDiskFull || n == sj::kSaveJobTooLarge)) {
            // the sheet whose page could not be saved was fed: the device counts a sheet only
            // once all its pages are saved, and a window saying "0 sheets (1 page)" is wrong
            sc->job().addScannedPapers(1);
        }
        doWithError(n, code);
    }
    updateDockMenu();
    updateDockIcon();
}

// Shows the review of the fed sheets, or the error window when that cannot be done. The caller
// must have checked m_pScanController, which is used here without a test.
void LvUIController::openMutiFeedWindow(std::uint32_t code)
{
    record("openMutiFeedWindow");
    LvScanController* sc = m_pScanController;
    sc->occourIMFRErr();
    if (m_presenter.exists(WindowId::MultiFeed) && sc->job().sheets().count() > 0) {
        sc->scanJob().cleanSheetArray();
        // The count is asked a second time because cleanSheetArray may have emptied the array. A
        // review that fails to open also falls through to the error window below.
        if (sc->job().sheets().count() > 0 && m_presenter.open(WindowId::MultiFeed) == 0) {
            updateMonitorStatus();
            return;
        }
    }
    // No sheet to review (or no review window): the error window says what happened, so
    // the job never waits on a window that is not there; its ways out keep or delete the
    // pages of the sheets fed before the multi-feed.
    sc->scanJob().discardHeldMultiFeedPage();
    // If this window fails too, nothing is left on screen through which the user could end the
    // job. The processing flag is therefore cleared here; left set, it would bring the processing
    // status back at the next updateMonitorStatus and block the next scan.
    if (openErrorWindowResult(st::kUIErrMultiFeed, static_cast<std::int32_t>(code), false) != 0) {
        statusEndNotify();
        sc->job().setScanOrProcessing(false);
    }
}

void LvUIController::doWithError(std::int32_t uiError, std::uint32_t driverError)
{
    record("doWithError " + std::to_string(uiError) + " " + std::to_string(driverError));
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    sc->flushScanPapeNumber();
    // errors 81-84 belong to the alert window; a presenter without it shows them in the
    // error window with their own texts, and its ways out do what the alert's would
    const std::int32_t r =
        st::isAlertWindowError(uiError) && m_presenter.exists(WindowId::Alert)
            ? openAlertWindow(uiError)
            : openErrorWindowResult(uiError, static_cast<std::int32_t>(driverError),
                                    uiError == st::kUIErrAllBlank);
    // Neither window opened, so no answer will come to end the job. Status and processing flag are
    // released here, as openMutiFeedWindow does in the same case.
    if (r != 0) {
        statusEndNotify();
        sc->job().setScanOrProcessing(false);
    }
}

void LvUIController::doScanCancel()
{
    record("doScanCancel");
    LvScanController* sc = m_pScanController;
    if (!sc) {
        closeContinueScanWindow();
        closeScanWindow();
        return;
    }
    updateMonitorStatus();
    // A cancel counts during a run or while the continue-scan window asks for more sheets; the
    // second case has the error status and needs its own test. Once the error window below has
    // replaced both, a repeated cancel normally stops here and does not open another.
    if (m_MonitorStatus.load() != st::kStatusScanning &&
        !m_presenter.isOpen(WindowId::ContinueScan)) {
        return;
    }
    closeContinueScanWindow();
    sc->job().setScanCanceled(true);
    closeScanWindow();
    setMonitorStatus(st::kStatusError);
    sc->flushScanPapeNumber();
    openErrorWindow(st::kUIErrCancelled, 0, false);
    updateDockMenu();
    updateDockIcon();
}

std::uint32_t LvUIController::deviceChange(std::uint8_t deviceType)
{
    record("deviceChange " + std::to_string(deviceType));
    // An application on its way out with an error takes no device changes: no defaults are written
    // and nothing is queued. The answer is 0 either way.
    if (lv::core::appState().m_bAppExitError.load()) {
        return 0;
    }
    // Comes before the settings window is updated, so that the window can show the defaults a
    // first connection may just have written.
    ResetResolutions();
    if (m_pScanController && m_pScanController->status().connected) {
        m_presenter.setAboutDeviceType(m_pScanController->hardWareType());
        if (lv::app::LvSettingsWindowPort* settings = m_presenter.settingsWindow()) {
            settings->updateForDeviceChange();
        }
    }
    (void)SendNotificationQueueToMonitor(MonitorCommandID::DevChange, 1);
    return 0;
}

void LvUIController::doDeviceChange()
{
    record("doDeviceChange");
    LvScanController* sc = m_pScanController;
    // Only a lost connection needs a window; a scanner that arrives gets no more than fresh menus
    // and a fresh icon.
    if (sc && !sc->status().connected) {
        updateMonitorStatus();
        const std::uint32_t status = m_MonitorStatus.load();
        // The custom-size alert gives the scanning status as well, but a scanner lost while that
        // alert is open does not end a run here.
        if (status == st::kStatusScanning && !sc->job().customSizeAlertOpen()) {
            if (sc->status().asleep) {
                openErrorWindowWhenSleepOrPowerOff();
            } else if (sc->runOutcomePending()) {
                // the run ends by itself (its error, or its last page): that outcome ends
                // the job, once, whichever of the two came first
            } else {
                // Same order as in doScanCancel: the run's window goes, the job is marked
                // cancelled, and then the error window asks what becomes of the pages.
                closeScanWindow();
                sc->job().setScanCanceled(true);
                setMonitorStatus(st::kStatusError);
                sc->flushScanPapeNumber();
                openErrorWindow(st::kUIErrDisconnected, 0, false);
            }
        } else if (status == st::kStatusError && sc->status().continueScanWindowOpen &&
                   lv::models::modelRow(sc->hardWareType()).handFed) {
            // the K6200 went while the continue-scan window waited for its next sheet
            openErrorWindowWhenSleepOrPowerOff();
        }
    }
    updateDockMenu();
    updateDockIcon();
}

void LvUIController::openErrorWindowWhenSleepOrPowerOff()
{
    record("openErrorWindowWhenSleepOrPowerOff");
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    // closeScanWindow clears m_bIsScanning, so the paper number is flushed only when a run was
    // really under way, not when the continue-scan window was waiting.
    if (m_bIsScanning) {
        closeScanWindow();
        sc->flushScanPapeNumber();
    }
    closeContinueScanWindow();
    m_bIsScanning = false;
    sc->job().setScanCanceled(true);
    setMonitorStatus(st::kStatusError);
    // Sleep is asked first, so a scanner that reports both asleep and powered off gets the sleep
    // message.
    if (sc->status().asleep) {
        openErrorWindow(st::kUIErrAsleep, 0, false);
    } else if (sc->status().poweredOff) {
        openErrorWindow(st::kUIErrDisconnected, 0, false);
    }
}

void LvUIController::scannerNotAnswering(bool silent)
{
    record(std::string("scannerNotAnswering ") + (silent ? "1" : "0"));
    // The silence is shown only in an open scan window; with the window switched off it appears in
    // the log alone.
    if (m_bIsScanning && m_presenter.isOpen(WindowId::Scan)) {
        m_presenter.showScannerSilence(silent);
    }
}

void LvUIController::doUpdateScanStatus(MonitorCommandID id)
{
    record("doUpdateScanStatus " + std::to_string(static_cast<std::uint32_t>(id)));
    // The bring-to-front owed since the viewer was launched is paid at the first status event
    // after it, and once only, so the user can later put another window in front without losing it
    // again.
    if (m_bAppLaunched && !m_bAppFrontSet && !isFrontProcess()) {
        setFrontProcess();
        m_bAppFrontSet = true;
    }
    if (m_bIsScanning) {
        const LvScanController* sc = m_pScanController;
        const bool windowOpen = m_presenter.isOpen(WindowId::Scan);
        if (windowOpen) {
            m_presenter.setScanFacts(scanFacts());
        }
        const std::uint32_t pages = sc ? sc->job().pageCount() : 0;
        switch (id) {
            case MonitorCommandID::StatusScanning:
            case MonitorCommandID::StatusCarrierSheet:
            case MonitorCommandID::StatusAppStarting:
            case MonitorCommandID::ScanPaperOver:
                if (windowOpen) {
                    m_presenter.updateScanStatus(static_cast<std::uint32_t>(id));
                }
                break;
            case MonitorCommandID::StatusImageHandling:
                earlyViewerLaunchCheck();
                if (windowOpen) {
                    m_presenter.updateScanStatus(static_cast<std::uint32_t>(id));
                }
                break;
            case MonitorCommandID::UpdateScanSheetCount:
                // Set before sheetsFed is asked two lines down: from here on that method adds the
                // device's count for the current run to the job's count.
                m_bRunSheetsCounted = true;
                if (windowOpen) {
                    m_presenter.updateScanCounts(pages, sheetsFed());
                }
                earlyViewerLaunchCheck();
                // Asked again rather than taken from windowOpen, because the launch check ran in
                // between and the window may have changed.
                if (m_presenter.isOpen(WindowId::Scan)) {
                    m_presenter.updateScanStatus(static_cast<std::uint32_t>(id));
                }
                break;
            case MonitorCommandID::UpdateScanStatus:
                if (windowOpen) {
                    // This event moves the page count alone; the empty second value tells the
                    // window that no new sheet count comes with it.
                    m_presenter.updateScanCounts(pages, std::nullopt);
                }
                break;
            default:
                break;
        }
    }
    // Done for every event, even with no run on, because the icon's badge is the page count of a
    // run without a scan window.
    updateDockIcon();
}

void LvUIController::earlyViewerLaunchCheck()
{
    const LvScanController* sc = m_pScanController;
    // Applies when no outside application asked for the scan and the Zarer Aror is off.
    if (!m_bAppLaunched && sc && !sc->status().extAppScan &&
        lv::core::appState().m_bHopdeck.load() == 0) {
        // a viewer that cannot be opened now will not take the files at the end either:
        // finishing reports it (error 37) instead of handing the files to it
        if (launchAcrobat() != 0) {
            m_bAcrobatCannotLaunch = true;
        }
        // Set whether or not the launch worked, so a viewer that fails is tried once per job and
        // not again at every page. Clearing m_bAppFrontSet makes the next status event bring this
        // application back in front of the viewer.
        m_bAppLaunched = true;
        m_bAppFrontSet = false;
    }
}

// The scanner's button has two meanings here. It cancels while an A3 half is waiting, which for
// hand-fed models includes a finish flag of 1 or 2. Otherwise it finishes the job from the
// continue-scan window, and does nothing if that window is not open.
void LvUIController::doScanFinishForK6200()
{
    record("doScanFinishForK6200");
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    const std::int32_t half = sc->job().scanFinishFlag();
    if ((lv::models::modelRow(sc->hardWareType()).handFed && (half == 1 || half == 2)) ||
        sc->a3HalfPending()) {
        // an A3 half waits for its other half: the button cancels as the scan window's
        // cancel button would
        cancelScan();
        return;
    }
    if (m_presenter.isOpen(WindowId::ContinueScan)) {
        m_presenter.finishFromContinueScanWindow();
    }
}

// ---- Windows ----

std::int32_t LvUIController::openScanWindow(std::uint32_t scanType)
{
    record("openScanWindow " + std::to_string(scanType));
    // Marks the run as on even if no window will be shown, since the status, the badge and the
    // sheet count all follow this flag. closeScanWindow takes it back.
    m_bIsScanning = true;
    m_bRunSheetsCounted = false;  // the device counts this run's sheets from its first one
    LvScanController* sc = m_pScanController;
    if (m_presenter.isOpen(WindowId::ContinueScan)) {
        // the scan window shows the scan again in place of the question
        m_presenter.close(WindowId::ContinueScan);
    }
    if (sc) {
        sc->setContinueScanWindowOpen(false);
    }
    long show = 1;
    if (NConfigMethods::IsOpen()) {
        show = configValue(kCfgShowScanWindow);
    }
    // Stored before scanFacts is called, which copies it into the facts the window opens with.
    m_scanType = scanType;
    // The user may have switched the window off, or the presenter may have none. The run goes on
    // without it and the result is still 0.
    if (show != 0 && m_presenter.exists(WindowId::Scan)) {
        m_presenter.setScanFacts(scanFacts());
        if (const std::int32_t r = m_presenter.openScanWindow(scanType); r != 0) {
            return r;
        }
    }
    setMonitorStatus(st::kStatusScanning);
    updateDockMenu();
    return 0;
}

// Ends the run for this class, not just the window: m_bIsScanning is cleared even when no window
// was shown. Only the log line depends on there being something to close.
void LvUIController::closeScanWindow()
{
    if (m_bIsScanning || m_presenter.isOpen(WindowId::Scan)) {
        record("closeScanWindow");
    }
    m_presenter.close(WindowId::Scan);
    m_bIsScanning = false;
}

void LvUIController::closeContinueScanWindow()
{
    if (m_presenter.isOpen(WindowId::ContinueScan)) {
        m_presenter.close(WindowId::ContinueScan);
    }
    // The controller's flag is cleared even if the window is already gone, because doDeviceChange
    // takes the flag, not the window, as the sign that the job waits for a sheet.
    if (m_pScanController) {
        m_pScanController->setContinueScanWindowOpen(false);
    }
}

bool LvUIController::isScanWindowOpenning() { return m_presenter.isOpen(WindowId::Scan); }

void LvUIController::setScanWindowScanCancelStatus(bool cancel)
{
    record(std::string("setScanWindowScanCancelStatus ") + (cancel ? "1" : "0"));
    m_presenter.setScanCancelStatus(cancel);
}

bool LvUIController::isErrorWindowOpenning() { return m_presenter.isOpen(WindowId::Error); }

bool LvUIController::canDoContinueScan() { return m_presenter.errorWindowCanContinue(); }

bool LvUIController::isContinueScanWindowOpenning()
{
    return m_presenter.isOpen(WindowId::ContinueScan);
}

// Sheets of the whole job, its continued runs included. With 12 sheets from earlier runs and a
// device index of 3 in the current one the answer is 15. Until the first UpdateScanSheetCount of a
// run the device's index is left out, and after the run the job's own count is enough.
std::int32_t LvUIController::sheetsFed() const
{
    if (m_pScanController == nullptr) {
        return 0;
    }
    std::int32_t n = m_pScanController->job().scannedPaperCount();
    // the job counts a run's sheets when the run ends; till then its device holds them
    if (m_bIsScanning && m_bRunSheetsCounted) {
        n += static_cast<std::int32_t>(m_pScanController->devicePageIndex());
    }
    return n;
}

// Gathers what the error and continue-scan windows show. It needs a scan controller, and it is not
// a plain read: for the page-limit error it adds a sheet to the job, so 9 sheets become 10. Call
// it once per window, or that sheet is counted twice.
ErrorWindowContent LvUIController::contentFor(std::int32_t uiError, std::uint32_t code,
                                              bool caution)
{
    LvScanController& sc = *m_pScanController;
    if (uiError == st::kUIErrPageLimit) {
        sc.job().addScannedPapers(1);  // the sheet whose page reached the limit
    }
    ErrorWindowContent c;
    c.uiError = uiError;
    c.pages = sc.job().pageCount();
    c.sheets = sc.job().scannedPaperCount();  // the job's count, over its continued runs
    c.code = code;
    c.thumbnail = sc.job().thumbNailForErrWnd();
    c.caution = caution;
    c.deviceType = sc.hardWareType();
    c.longPageScan = sc.job().longPageSizeScan();
    return c;
}

void LvUIController::openErrorWindow(std::int32_t uiError, std::int32_t unknownCode, bool caution)
{
    (void)openErrorWindowResult(uiError, unknownCode, caution);
}

std::int32_t LvUIController::openErrorWindowResult(std::int32_t uiError, std::int32_t unknownCode,
                                                   bool caution)
{
    record("openErrorWindow " + std::to_string(uiError) + " " + std::to_string(unknownCode) +
           (caution ? " caution" : ""));
    LvScanController* sc = m_pScanController;
    // Callers treat any value other than 0 as "no window is asking" and end the job themselves;
    // openErrorWindow drops the value.
    if (!sc) {
        return kWindowMissing;
    }
    const ErrorWindowContent content =
        contentFor(uiError, static_cast<std::uint32_t>(unknownCode), caution);
    const std::int32_t r = m_presenter.openErrorWindow(content);
    if (r == 0 &&
        lv::models::modelRow(static_cast<std::uint8_t>(content.deviceType)).jobEndCommand) {
        // Sent only when the window did open. Because it goes out here, finishJob and deletePages
        // send it only for an answer from the continue-scan window.
        sc->sentJobEndCommandForK6200();  // the scanner's job ends while the window asks
    }
    // Follows the opening, because the status rules look at which windows are open. If the opening
    // failed, the error status set by the caller gives way to whatever the rules find.
    updateMonitorStatus();
    return r;
}

void LvUIController::openContinueScanWindow(std::int32_t code, std::int32_t unknownCode)
{
    record("continueScanWindow " + std::to_string(code) + " " + std::to_string(unknownCode));
    LvScanController* sc = m_pScanController;
    // Also matters for scanFacts below: with the flag still set, sheetsFed could add the device's
    // count to a job count that already holds the run.
    m_bIsScanning = false;  // the run has ended; the window asks for the next sheets
    if (!sc) {
        return;
    }
    const ErrorWindowContent content =
        contentFor(code, static_cast<std::uint32_t>(unknownCode), false);
    m_presenter.setScanFacts(scanFacts());
    if (m_presenter.openContinueScanWindow(content) == 0) {
        // Tells the controller that the job waits for sheets. doDeviceChange reads this flag to
        // notice a hand-fed scanner that goes away during the wait.
        sc->setContinueScanWindowOpen(true);
    } else {
        // nothing can ask: the job ends with the sheets scanned so far
        finishJob(WindowId::ContinueScan, code);
        return;
    }
    updateMonitorStatus();
    updateDockIcon();
}

// Logs which pages the report names, then shows it. The result is true only if the report is
// really on screen; on false no cropReportClosed will follow from a window, so the caller has to
// carry the job on.
bool LvUIController::openCropWindow(const CropReportContent& report)
{
    std::string line = "cropReport";
    if (!report.leftAsFed.empty()) {
        line += std::string(report.uncut ? " uncut" : "") + " left as fed: " + report.leftAsFed;
    }
    if (!report.textCutShort.empty()) {
        line += " text cut short: " + report.textCutShort;
    }
    if (!report.textUnsure.empty()) {
        line += " text unsure: " + report.textUnsure;
    }
    record(line);
    return m_presenter.exists(WindowId::CropReport) && m_presenter.openCropReport(report) == 0;
}

void LvUIController::openSearchablePDFWindow(const std::vector<std::filesystem::path>& inputs,
                                             const std::vector<std::filesystem::path>& finals)
{
    record("searchablePDFWindow " + std::to_string(inputs.size()) + " " +
           std::to_string(finals.size()));
    if (m_presenter.exists(WindowId::SearchablePDF)) {
        // the run's thread leaves its progress in the scan job's shared values; the window
        // reads them on its own tick
        m_presenter.setSearchableProgressReader([] {
            const lv::scanjob::SearchableProgress::Values p =
                lv::scanjob::searchableProgress().values();
            SearchableProgressValues v;
            v.file = p.file;
            v.page = p.page;
            v.filePages = p.filePages;
            v.step = p.step;
            return v;
        });
        lv::scanjob::searchableProgress().reset();  // the run starts from the first page
        m_presenter.openSearchablePDFWindow(inputs, finals);
    }
}

void LvUIController::closeSearchablePDFWindow()
{
    record("closeSearchablePDFWindow");
    if (m_presenter.isOpen(WindowId::SearchablePDF)) {
        m_presenter.close(WindowId::SearchablePDF);
        lv::scanjob::searchableProgress().reset();
    }
}

void LvUIController::searchablePDFProgress(int file, int page, int pageCount)
{
    // one line per page, so that a watcher sees the run moving
    record("searchablePDFProgress " + std::to_string(file) + " " + std::to_string(page) + " " +
           std::to_string(pageCount));
    m_presenter.searchablePDFProgress(file, page, pageCount);
}

void LvUIController::openWaitMacOCRWindow(int kind)
{
    record("waitWindow " + std::to_string(kind));
    // A second request while the window is open is ignored, and the window keeps the kind it was
    // opened with.
    if (m_presenter.exists(WindowId::Wait) && !m_presenter.isOpen(WindowId::Wait)) {
        m_presenter.openWaitWindow(kind);
    }
}

void LvUIController::closeWaitMacOCRWindow()
{
    record("closeWaitWindow");
    m_presenter.close(WindowId::Wait);
}

void LvUIController::openMainWindow()
{
    // An open click menu holds the settings status, and the window below opens only from idle.
    // Closing the menu first gives that status back.
    closeClickMenu();
    closeQMPopWindow();
    if (!m_presenter.exists(WindowId::Settings)) {
        return;
    }
    if (m_presenter.isOpen(WindowId::Settings)) {
        return;
    }
    updateMonitorStatus();
    if (m_MonitorStatus.load() == st::kStatusIdle) {
        setMonitorStatus(st::kStatusSettings);
        (void)m_presenter.open(WindowId::Settings);
    }
}

void LvUIController::openClickMenu()
{
    if (!m_presenter.exists(WindowId::ClickMenu)) {
        return;
    }
    m_presenter.close(WindowId::ClickMenu);  // a fresh menu each time
    // The menu takes the settings status only if it is still open once the call returns. One that
    // was dismissed meanwhile would otherwise leave the status behind with nothing to end it.
    if (m_presenter.open(WindowId::ClickMenu) == 0 && m_presenter.isOpen(WindowId::ClickMenu)) {
        setMonitorStatus(st::kStatusSettings);
    }
}

void LvUIController::closeClickMenu()
{
    // The test protects other states: without it, closing a menu that is not open would set idle
    // in the middle of a run.
    if (m_presenter.isOpen(WindowId::ClickMenu)) {
        m_presenter.close(WindowId::ClickMenu);
        setMonitorStatus(st::kStatusIdle);
    }
}

bool LvUIController::isClickMenuOpening() { return m_presenter.isOpen(WindowId::ClickMenu); }

void LvUIController::openQMPopWindow()
{
    closeQMPopWindow();
    if (m_presenter.exists(WindowId::QMPop)) {
        (void)m_presenter.open(WindowId::QMPop);
    }
}

void LvUIController::closeQMPopWindow()
{
    if (m_presenter.isOpen(WindowId::QMPop)) {
        m_presenter.close(WindowId::QMPop);
    }
}

bool LvUIController::isQMPopWindowOpening() { return m_presenter.isOpen(WindowId::QMPop); }

lv::app::LvSettingsWindowPort* LvUIController::mainWindow() { return m_presenter.settingsWindow(); }

lv::app::LvMenuControllerPort& LvUIController::menuController() { return m_presenter.menus(); }

// Common path of the profile manager, consumables and preferences windows. A window the presenter
// lacks, or any status but idle, turns the request into nothing. The new status is set before the
// window opens, so an event arriving during the opening finds the monitor busy.
void LvUIController::openWhenIdle(WindowId id, std::uint32_t status)
{
    if (!m_presenter.exists(id)) {
        return;
    }
    updateMonitorStatus();
    if (m_MonitorStatus.load() == st::kStatusIdle) {
        setMonitorStatus(status);
        if (m_presenter.open(id) != 0) {
            statusEndNotify();  // a window that did not open holds no status
        }
    }
}

void LvUIController::openManagerSettingWinndow()
{
    openWhenIdle(WindowId::ProfileManager, st::kStatusSettings);
}

void LvUIController::openManipulateWindow()
{
    openWhenIdle(WindowId::Consumables, st::kStatusConsumables);
}

void LvUIController::openPreferencesWindow()
{
    openWhenIdle(WindowId::Preferences, st::kStatusPreferences);
}

void LvUIController::openAboutWinndow()
{
    if (!m_presenter.exists(WindowId::About)) {
        return;
    }
    updateMonitorStatus();
    if (m_MonitorStatus.load() != st::kStatusIdle) {
        return;
    }
    setMonitorStatus(st::kStatusAbout);
    AboutWindowContent content;
    LvScanController* sc = m_pScanController;
    LvScanController::ScannerFacts facts;
    // The facts are read after the idle check, so that a run is not disturbed by the question. If
    // the read fails, the window opens with the content's default values.
    if (sc != nullptr && sc->readScannerFacts(&facts)) {
        content.firmware = facts.firmware;
        content.usbRelease = facts.usbRelease;
        content.power = facts.power;
        content.totalPages = facts.totalPages;
    }
    content.connected = sc && sc->status().connected;
    content.deviceType = sc ? sc->hardWareType() : 0;
    if (m_presenter.openAboutWindow(content) != 0) {
        statusEndNotify();
    }
}

void LvUIController::addScanPreviewImage(const lv::plist::Dict& preview)
{
    record("addScanPreviewImage");
    if (!m_presenter.isOpen(WindowId::Scan)) {
        return;  // only the open scan window keeps previews
    }
    ScanPreview record;
    const auto data = preview.find("ScanPreviewData");
    // An absent key, a value that is not data and data of length 0 are all treated as a blank
    // page.
    if (data != preview.end() && data->second.asData() != nullptr &&
        !data->second.asData()->empty()) {
        record.jpeg = *data->second.asData();
    } else {
        record.blank = true;  // a blank page brings no data
    }
    m_presenter.addScanPreview(std::move(record));
}

void LvUIController::closeAllSheetWindow()
{
    record("closeAllSheetWindow");
    m_presenter.closeAllSheets();
}

// Writes the defaults for the first scanner ever connected. Once the "First Connect" value is not
// 0 it returns early, so a second scanner or a reconnection leaves the user's choices alone.
void LvUIController::ResetResolutions()
{
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    const std::uint8_t type = sc->hardWareType();
    StoreOpener store(type);
    if (!NConfigMethods::IsOpen() || configValue(kCfgFirstConnect) != 0) {
        return;
    }
    // type 0 would read as "never connected" and reset the user's choices at every
    // connection of such a scanner
    const long seen = type == 0 ? kFirstConnectSeen : static_cast<long>(type);
    (void)NConfigMethods::SetConfig(kCfgFirstConnect, seen);
    (void)NConfigMethods::SaveConfig(kCfgFirstConnect);
    // Profile 2 for models with automatic resolution by default, 3 for the rest. The Zarer Aror is
    // switched on with it, in the running state and in the store alike, so both agree after a
    // restart.
    const std::int32_t index = lv::models::automaticResolutionByDefault(type) ? 2 : 3;
    lv::core::appState().m_iHopdeck = index;
    lv::core::appState().m_bHopdeck = 1;
    (void)NConfigMethods::SetHopdeckMode(1, index);
    (void)NConfigMethods::ResetResolutions(type);
}

// ---- The Zarer Aror ----

bool LvUIController::hasBundleInstance()
{
    return m_bundleStandIn ? m_standInExists : m_bundleInstance.hasInstance();
}

bool LvUIController::getBoolShowQM()
{
    return m_bundleStandIn ? m_standInShowQM : m_bundleInstance.getBoolShowQM();
}

std::int32_t LvUIController::getRetCode()
{
    return m_bundleStandIn ? m_standInRetCode : m_bundleInstance.getRetCode();
}

void LvUIController::reOpenHopdeck()
{
    record("reOpenHopdeck");
    // Without a scan controller there are no result files, and the reopening gets an empty list.
    m_bundleInstance.reOpen(m_pScanController ? m_pScanController->job().resultFiles()
                                              : std::vector<std::filesystem::path>{});
}

void LvUIController::dealApplicationDidLaunched(int pid, const std::string& location)
{
    record("dealApplicationDidLaunched " + std::to_string(pid));
    m_bundleInstance.dealApplicationDidLaunched(pid, location);
}

void LvUIController::dealApplicationTerminated(int pid)
{
    record("dealApplicationTerminated " + std::to_string(pid));
    m_bundleInstance.dealApplicationTerminated(pid);
}

// ---- The windows' commands ----

MonitorState LvUIController::state() const
{
    MonitorState s;
    const LvScanController* sc = m_pScanController;
    const lv::core::AppState& app = lv::core::appState();
    s.status = m_MonitorStatus.load();
    s.connected = sc && sc->status().connected;
    s.deviceType = sc ? sc->hardWareType() : 0;
    s.zarerArorOn = app.m_bHopdeck.load() != 0;
    s.zarerArorModal = isQMModal();
    s.scanning = m_bIsScanning;
    s.pageCount = sc ? sc->job().pageCount() : 0;
    s.sheetCount = sheetsFed();
    s.clickMenuOpen = m_presenter.isOpen(WindowId::ClickMenu);
    s.englishEdition = app.g_bIsEnglishLanguageVersion.load();
    s.carrierSheetPlugin = m_bHasA3Attach;
    return s;
}

// Registering does not call the listener; a caller that needs the present state at once asks
// state(). The number returned is not given out again, so unobserve with an old one cannot remove
// somebody else's listener.
int LvUIController::observe(std::function<void(const MonitorState&)> listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void LvUIController::unobserve(int id) { m_listeners.erase(id); }

void LvUIController::publishState()
{
    if (!m_constructed || m_listeners.empty()) {
        return;
    }
    const MonitorState now = state();
    // Most events change nothing a window shows, so equal states are dropped here.
    if (now == m_published) {
        return;
    }
    // Stored before the listeners run: a listener whose work leads back to publishState then finds
    // an unchanged state and returns, instead of calling the listeners round and round.
    m_published = now;
    // a listener may add or remove listeners
    const std::map<int, std::function<void(const MonitorState&)>> listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        // Skips a listener that an earlier one removed during this round. One that was added
        // during the round is not in the copy and waits for the next change.
        if (m_listeners.count(id) != 0) {
            listener(now);
        }
    }
}

void LvUIController::continueJob(WindowId from, std::int32_t uiError)
{
    record("continueScan");
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    if (from == WindowId::ContinueScan) {
        sc->setContinueScanWindowOpen(false);
    }
    // Both cases ask the same question, once in the continue-scan window and once in the error
    // window, so the sheets are marked the same way before the next run.
    if (from == WindowId::ContinueScan || uiError == st::kUIErrContinueScan) {
        sc->scanJob().setSheetIMGStatusWhenContinueScan();
    }
    // The scanner may have gone while the window was waiting for an answer. The job then gets an
    // error window again instead of a run that could not start.
    if (sc->status().poweredOff || sc->status().asleep) {
        openErrorWindowWhenSleepOrPowerOff();
        return;
    }
    sc->continueScan();
    updateDockIcon();
}

void LvUIController::finishJob(WindowId from, std::int32_t uiError)
{
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    if (from == WindowId::ContinueScan) {
        record("finishScan");
        sc->setContinueScanWindowOpen(false);
        // An error window sends this command when it opens; the continue-scan window does not, as
        // more sheets may follow. So the scanner's job is ended here, once the user has decided to
        // finish.
        if (lv::models::modelRow(sc->hardWareType()).jobEndCommand) {
            sc->sentJobEndCommandForK6200();
        }
        finishStoppedJob({.keepEverySheet = true});
    } else if (uiError == st::kUIErrAllBlank) {
        finishStoppedJob({.handOver = false});  // nothing to hand over
    } else if (st::isAlertWindowError(uiError)) {
        // The alert window's "keep": the files stay where they are. Those that were short of
        // room for the searchable step go to the profile's application once they are in the
        // save folder; after a full disk at the hand-over itself nothing is handed over again.
        const bool handOver =
            static_cast<std::uint32_t>(uiError) == lv::app::kErrSearchableNoSpace ||
            static_cast<std::uint32_t>(uiError) == lv::app::kErrUnsearchableNoSpace;
        finishStoppedJob({.handOver = handOver});
    } else {
        // Every sheet is kept when the question was whether to go on scanning, as from the
        // continue-scan window. Other errors use the default options.
        finishStoppedJob({.keepEverySheet = uiError == st::kUIErrContinueScan});
    }
    updateMonitorStatus();
    updateDockIcon();
}

// Needs a scan controller; the callers in this class have checked it.
void LvUIController::finishStoppedJob(const lv::app::FinishOptions& options)
{
    LvScanController& sc = *m_pScanController;
    sc.scanJob().finishStoppedJob(options);
}

void LvUIController::deletePages(WindowId from, std::int32_t uiError)
{
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    record("deletePages");
    if (from == WindowId::ContinueScan) {
        sc->setContinueScanWindowOpen(false);
        if (lv::models::modelRow(sc->hardWareType()).jobEndCommand) {
            sc->sentJobEndCommandForK6200();
        }
    }
    // An answer from the continue-scan window is not an alert answer, whatever code comes with it.
    // For the alert window's "delete", the pages are discarded and nothing is handed over.
    const bool alert = from != WindowId::ContinueScan && st::isAlertWindowError(uiError);
    finishStoppedJob({.discard = true, .handOver = !alert});
    updateMonitorStatus();
    updateDockIcon();
}

void LvUIController::cancelScan()
{
    // The window changes to its cancelling state first, so the user sees the press taken while the
    // scanner is still being told to stop.
    m_presenter.setScanCancelStatus(true);
    if (m_pScanController) {
        (void)m_pScanController->cancelScan();
    }
}

// Ends the status a window held. The review is a case apart: multiFeedWindowGone ends the status
// and refreshes the icon itself, and also raises a save error that is still pending, hence the
// return.
void LvUIController::windowClosed(WindowId id)
{
    switch (id) {
        case WindowId::Scan:
        case WindowId::SearchablePDF:
        case WindowId::Wait:
            return;  // their end is the job's
        case WindowId::ContinueScan:
            if (m_pScanController) {
                m_pScanController->setContinueScanWindowOpen(false);
            }
            break;
        case WindowId::MultiFeed:
            multiFeedWindowGone();
            return;
        default:
            break;
    }
    statusEndNotify();
    updateDockIcon();
}

bool LvUIController::canOpen(WindowId id) const { return m_presenter.exists(id); }

void LvUIController::openWindow(WindowId id)
{
    bool statesFirst = false;
    switch (id) {
        case WindowId::Settings:
            openMainWindow();
            break;
        case WindowId::ProfileManager:
            openManagerSettingWinndow();
            break;
        case WindowId::ClickMenu:
            // Opening the menu sets the settings status, so it is refused unless the monitor is
            // idle; a run's status would be overwritten otherwise.
            if (m_MonitorStatus.load() == st::kStatusIdle) {
                openClickMenu();
            }
            statesFirst = true;
            break;
        case WindowId::Consumables:
            openManipulateWindow();
            break;
        case WindowId::Preferences:
            openPreferencesWindow();
            break;
        case WindowId::About:
            openAboutWinndow();
            break;
        default:
            break;
    }
    if (statesFirst) {
        updateDockMenu();
    }
    updateDockIcon();
}

void LvUIController::scan(ScanCommand command)
{
    if (m_pScanController) {
        // The menu sends a monitor command for the chosen scan type rather than calling doScan as
        // the scanner's button does.
        m_pScanController->sendCommondToMonitor(
            command == ScanCommand::TwoSided ? st::kCommandDuplexScan : st::kCommandSimplexScan);
    }
    updateDockMenu();
    updateDockIcon();
}

void LvUIController::switchZarerAror()
{
    // The switch is locked while anything is going on, so a job's files cannot change their
    // destination halfway.
    if (m_MonitorStatus.load() == st::kStatusIdle) {
        lv::core::AppState& state = lv::core::appState();
        if (state.m_bHopdeck.load() != 0) {
            state.m_bHopdeck = 0;
        } else {
            state.m_bHopdeck = 1;
            // Profile 0 cannot be used while the switch is on. With profile 0 the first switch-on
            // gives 1, whereas a profile of 3 survives being switched off and on.
            if (state.m_iHopdeck.load() == 0) {
                state.m_iHopdeck = 1;  // the custom Zarer Aror profile
            }
        }
    }
    updateDockMenu();
    updateDockIcon();
}

void LvUIController::menuWillOpen()
{
    updateMonitorStatus();
    updateDockMenu();
    updateDockIcon();
    closeClickMenu();
    closeQMPopWindow();
}

void LvUIController::trayActivated()
{
    record("trayActivated");
    // clicking the application's icon activates it: while the Zarer Aror has a destination
    // or setting application running, that application comes forward first
    m_bundleInstance.applicationWillBecomeActive();
    // the presenter counts the application as the front one while the click is handled, as
    // a click on its Dock icon makes it; the delegate decides what opens
    if (lv::app::LvMainController* mc = lv::app::g_pMainController.load()) {
        (void)mc->applicationShouldHandleReopen(true);
    }
}

void LvUIController::quit() { lv::app::requestTermination(); }

// ---- The multi-feed review ----

MultiFeedReview LvUIController::multiFeedReview() const
{
    MultiFeedReview review;
    const LvScanController* sc = m_pScanController;
    if (!sc) {
        return review;
    }
    review.connected = sc->status().connected;
    review.oneSided = sc->job().nowScanType() == st::kScanSimplex;
    LV_SHEET_IMG sheet;
    // The loop ends at the first index that read refuses, so an empty array gives a review with no
    // sheets. Each sheet is copied into the review, which stays valid when the job's array changes
    // later.
    for (std::size_t i = 0; sc->job().sheets().read(i, &sheet); ++i) {
        MultiFeedSheet shown;
        // the page's preview (every sheet has one, the multi-fed one too, whose page waits),
        // else its page file
        shown.front = sheet.frontPreviewFile.empty() ? sheet.frontPageFile : sheet.frontPreviewFile;
        shown.back = sheet.backPreviewFile.empty() ? sheet.backPageFile : sheet.backPreviewFile;
        shown.status = sheet.status;
        // Set for a carrier sheet whose two pages are not kept separate, so the window can treat
        // front and back as one picture.
        shown.unitImage = sheet.carrierSheet != 0 && sheet.separateCarrierPages == 0;
        shown.frontBlank = sheet.frontSkipped != 0;
        shown.backBlank = sheet.backSkipped != 0;
        shown.rotate = sheet.orientationCode;
        shown.a3Mode = 0;
        shown.a3UniteOrder = sheet.carrierSheetValue;
        if (sheet.status == LV_SHEET_IMG::kMultiFeed) {
            ++review.multiFeedCount;
        } else if (sheet.status == LV_SHEET_IMG::kRepeat) {
            ++review.repeatCount;
        }
        review.sheets.push_back(std::move(shown));
    }
    return review;
}

std::int32_t LvUIController::keepHeldMultiFeedPage()
{
    LvScanController& sc = *m_pScanController;
    sc.runSheetsCounted();
    const std::int32_t r = sc.scanJob().saveHeldMultiFeedPage();
    // Stored on success too, where 0 clears an older error. A value other than 0 is what
    // multiFeedWindowGone later finds and raises.
    sc.job().setSaveImageError(r);
    if (r != 0) {
        return r;
    }
    // The sheet is counted only after its page has been saved; a failed save leaves the job's
    // counts as they were.
    sc.job().addScannedPapers(1);
    sc.job().addLatestScan();
    sc.addScannedPaperCount();
    return 0;
}

// Carries out the review's choices in a fixed order: the multi-fed sheet, the repeats, then the
// page held back. Returns 0 or the code of a failed save, and in either case no held page is left
// waiting.
std::int32_t LvUIController::applyMultiFeedChoices(bool deleteMultiFed, bool deleteRepeats)
{
    LvScanController& sc = *m_pScanController;
    LvSheetArray& sheets = sc.job().sheets();
    std::int32_t multiFeed = 0;
    LV_SHEET_IMG sheet;
    for (std::size_t i = 0; sheets.read(i, &sheet); ++i) {
        // Counted before anything is deleted, because the decision about the held page further
        // down needs to know whether there was a multi-fed sheet at all.
        multiFeed += sheet.status == LV_SHEET_IMG::kMultiFeed ? 1 : 0;
    }
    bool repeats = deleteRepeats;
    if (deleteMultiFed) {
        // the multi-fed sheet is always the last one
        const std::size_t n = sheets.count();
        if (n > 0 && sheets.read(n - 1, &sheet) && sheet.status == LV_SHEET_IMG::kMultiFeed) {
            sc.scanJob().deleteSheetWithFiles(n - 1);
        } else {
            // If the last sheet turns out not to be the multi-fed one, the repeats are left alone
            // as well.
            repeats = false;
        }
    }
    if (repeats) {
        // Goes from the last sheet to the first, because deleting a sheet moves those after it;
        // the ones still to be visited keep their index.
        for (std::size_t i = sheets.count(); i > 0; --i) {
            if (!sheets.read(i - 1, &sheet) || sheet.status != 4) {
                continue;
            }
            sc.scanJob().deleteSheetWithFiles(i - 1);
            sc.job().setLatestScanCount(sc.job().latestScanCount() - 1);
            const auto pages = static_cast<std::uint32_t>(std::max(sheet.savedFiles, 0));
            // Both limits keep the unsigned count from wrapping round. A sheet with 3 saved files
            // in a job of 2 pages leaves 0, and a negative number of saved files takes nothing
            // off.
            sc.job().setPageCount(sc.job().pageCount() - std::min(pages, sc.job().pageCount()));
        }
        // The job's thumbnail may have come from a sheet that was just deleted, so it is chosen
        // again from those left.
        sc.scanJob().chooseThumbNailFromSheets();
    }
    if (multiFeed >= 1 && !deleteMultiFed) {
        if (const std::int32_t r = keepHeldMultiFeedPage(); r != 0) {
            // The page that could not be saved is dropped; the error stays in the job and is
            // raised when the review closes.
            sc.scanJob().discardHeldMultiFeedPage();
            return r;
        }
    } else {
        sc.scanJob().discardHeldMultiFeedPage();
    }
    return 0;
}

void LvUIController::finishMultiFeed(bool deleteMultiFed, bool deleteRepeats)
{
    record(std::string("finishMultiFeed") + (deleteMultiFed ? " deleteMultiFed" : "") +
           (deleteRepeats ? " deleteRepeats" : ""));
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    const std::int32_t r = applyMultiFeedChoices(deleteMultiFed, deleteRepeats);
    // Comes before the job is finished, because closing the review sets the idle status; the other
    // way round it would wipe out a status set by the finishing. After a failed save the job is
    // not finished here but goes on through the error raised by the closing.
    closeMultiFeedWindow();  // a save error is raised again from here
    if (r == 0) {
        finishStoppedJob({});
    }
    updateDockIcon();
}

void LvUIController::continueAfterMultiFeed(bool deleteMultiFed)
{
    record(std::string("continueAfterMultiFeed") + (deleteMultiFed ? " deleteMultiFed" : ""));
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    LvSheetArray& sheets = sc->job().sheets();
    std::int32_t saveError = 0;
    const std::size_t n = sheets.count();
    LV_SHEET_IMG last;
    const bool hasLast = n > 0 && sheets.read(n - 1, &last);
    if (deleteMultiFed) {
        if (hasLast && last.status == LV_SHEET_IMG::kMultiFeed) {
            sc->scanJob().deleteSheetWithFiles(n - 1);
        }
        sc->scanJob().discardHeldMultiFeedPage();
    } else {
        // The kept sheet gives up its multi-feed status, so that a later review of the same job
        // does not take it for a newly multi-fed one.
        if (hasLast) {
            (void)sheets.update(n - 1, [](LV_SHEET_IMG& s) { s.status = 1; });
        }
        saveError = keepHeldMultiFeedPage();
    }
    // With 7 sheets in the array and a latest scan count of 5, the run's start becomes 2. After a
    // failed save the positions stay as they are, since no run will follow.
    if (saveError == 0) {
        // the next run's sheets go after the ones kept
        sc->job().setRunSheetStart(static_cast<std::int32_t>(sheets.count()) -
                                   sc->job().latestScanCount());
        // The deleted sheet did pass through the scanner, so the run's count takes it in although
        // the array no longer holds it.
        if (deleteMultiFed) {
            sc->job().setRunSheetCount(sc->job().runSheetCount() + 1);
        }
    }
    sc->scanJob().discardHeldMultiFeedPage();
    closeMultiFeedWindow();
    // Asked after the review is closed, so that only one window speaks for the job. With the
    // scanner there and a save error, nothing is started: the closing has already raised that
    // error.
    if (sc->status().poweredOff || sc->status().asleep) {
        openErrorWindowWhenSleepOrPowerOff();
    } else if (saveError == 0) {
        sc->continueScan();
        updateDockIcon();
    }
}

void LvUIController::discardMultiFeedJob()
{
    record("discardMultiFeedJob");
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    // Closing the review drops the held page, so the job that is then discarded has no page left
    // outside its sheet array.
    closeMultiFeedWindow();
    finishStoppedJob({.discard = true});
    updateDockIcon();
}

void LvUIController::closeMultiFeedWindow()
{
    // Either way multiFeedWindowGone does the final work: through windowClosed when an open window
    // closes, or directly when there was none. Calling it here after close as well would run it
    // twice.
    if (m_presenter.isOpen(WindowId::MultiFeed)) {
        m_presenter.close(WindowId::MultiFeed);  // its closing ends the status
        return;
    }
    multiFeedWindowGone();
}

void LvUIController::multiFeedWindowGone()
{
    record("closeMultiFeedWindow");
    LvScanController* sc = m_pScanController;
    if (sc) {
        sc->scanJob().discardHeldMultiFeedPage();
    }
    // The idle status comes before the pending error is raised, so that it cannot overwrite the
    // error's own status.
    statusEndNotify();
    updateDockIcon();
    if (!sc) {
        return;
    }
    // No run is on at this point; doScanError lets the error through because saveImageError is
    // still set.
    if (const std::int32_t pending = sc->job().saveImageError(); pending != 0) {
        // the job's own save codes keep their number; any other becomes a failed save
        namespace sj = lv::scanjob;
        const bool kept = pending == sj::kSaveNoTempURL || pending == sj::kSaveFileTooLarge ||
                          pending == sj::kSaveDiskFull || pending == sj::kSavePageLimit ||
                          pending == st::kUIErrMultiFeed || pending == sj::kSaveJobTooLarge;
        (void)sc->occurScanError(static_cast<std::uint32_t>(kept ? pending : sj::kMergeFailure));
    }
}

// ---- The consumables window ----

bool LvUIController::readPageCounter(PageCounter counter, std::uint32_t* value)
{
    *value = 0;
    // The value was set to 0 first, so without a scan controller the caller gets false and 0. With
    // one, true means the scanner's answer was 0, the sign of success.
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return false;
    }
    switch (counter) {
        case PageCounter::Total:
            return sc->getManipulateCount1(value) == 0;
        case PageCounter::PickRoller:
            return sc->getManipulateCount2(value) == 0;
        case PageCounter::PadAssembly:
            return sc->getManipulateCount3(value) == 0;
    }
    return false;
}

// Only the counters of the two parts that get replaced can be reset; Total gets false, as does a
// scanner call that fails.
bool LvUIController::resetPageCounter(PageCounter counter)
{
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return false;
    }
    record(std::string("resetPageCounter ") +
           (counter == PageCounter::PickRoller ? "pickRoller" : "padAssembly"));
    switch (counter) {
        case PageCounter::PickRoller:
            return sc->resetManipulateCount2() == 0;
        case PageCounter::PadAssembly:
            return sc->resetManipulateCount3() == 0;
        case PageCounter::Total:
            break;
    }
    return false;
}

// ---- The scan window, the alert window and the crop report ----

ScanWindowFacts LvUIController::scanFacts() const
{
    ScanWindowFacts f;
    f.scanType = m_scanType;
    const lv::core::AppState& app = lv::core::appState();
    f.zarerArorOn = app.m_bHopdeck.load() != 0;
    f.zarerArorProfile = app.m_iHopdeck.load();
    LvScanController* sc = m_pScanController;
    // Without a scan controller the window still learns the scan type and the Zarer Aror's
    // settings, which do not come from the scanner.
    if (sc == nullptr) {
        return f;
    }
    f.deviceType = sc->hardWareType();
    f.longPageScan = sc->job().longPageSizeScan();
    f.a3Half = sc->job().scanFinishFlag();
    f.a3HalfPending = sc->a3HalfPending();
    f.pages = sc->job().pageCount();
    f.sheets = sheetsFed();
    f.cancelled = sc->job().scanCanceled();
    f.extAppScan = sc->status().extAppScan;
    f.extAppIndex = sc->status().extAppIndex;
    f.activeScan = sc->status().activeScan;
    f.thumbnail = sc->job().thumbNail();
    f.thumbnailBlank = sc->job().thumbNailBlank();
    return f;
}

std::int32_t LvUIController::openAlertWindow(std::int32_t uiError)
{
    record("openAlertWindow " + std::to_string(uiError));
    LvScanController* sc = m_pScanController;
    if (sc == nullptr) {
        return kWindowMissing;
    }
    AlertWindowContent content;
    content.uiError = uiError;
    std::filesystem::path folder;
    if (lv::scanjob::getSaveFolder(*sc->jobSettings(), &folder) == 0) {
        // A path that ends in a separator has an empty file name: "/home/scans/" is shown as
        // "/home/scans". If the folder cannot be found out, the field stays empty and the window
        // opens all the same.
        content.saveFolder = folder.filename().empty() ? folder.parent_path() : folder;
    }
    content.roomNeeded = sc->scanJob().roomNeeded();
    const std::int32_t r = m_presenter.openAlertWindow(content);
    updateMonitorStatus();
    // doWithError reads this result and ends the job when the window did not open.
    return r;
}

void LvUIController::cropReportClosed(bool stopShowing)
{
    record(std::string("cropReportClosed") + (stopShowing ? " stop" : ""));
    // Has to be set before the call below, which is where the user's "stop showing" is written to
    // the store.
    m_cropReportOff = stopShowing;
    updateDockIcon();
    cropMsgWindowCloseCallBack();
}

void LvUIController::cropMsgWindowCloseCallBack()
{
    LvScanController* sc = m_pScanController;
    if (sc == nullptr) {
        return;
    }
    // Opens the settings of the connected scanner's type until the method returns, so the switch
    // below is written for that type.
    StoreOpener store(sc->hardWareType());
    if (m_cropReportOff) {
        (void)NConfigMethods::SetCropReport(0);
        m_cropReportOff = false;
    }
    // The files were held back while the report was open; they are handed over now, and the answer
    // decides what becomes of the job's lists.
    const lv::scanjob::HandOverAnswer answer =
        handOverResults(lv::scanjob::handOverOf(sc->job(), sc->hardWareType(), false),
                        lv::scanjob::HandOverMoment::CropReportClosed);
    const bool handOverFailed = answer == lv::scanjob::HandOverAnswer::NoRoom ||
                                answer == lv::scanjob::HandOverAnswer::NotLaunched;
    // doScanError takes its code from the last return and, outside a run, listens only if an error
    // flag such as this one is set. Both are therefore stored before the event is queued.
    if (answer == lv::scanjob::HandOverAnswer::NoRoom) {
        // no room to hand the files over: the alert window asks what becomes of them
        sc->job().setLastReturn(st::kErrHandOverDiskFull);
        sc->job().setCombineFileError(true);
        (void)SendNotificationQueueToMonitor(MonitorCommandID::OcurError, 1);
    }
    // After a failed hand-over the alert window still needs the files to keep or delete them, and
    // a launched Zarer Aror still works with them. Clearing the lists in those cases would lose
    // track of files on disk.
    if (!handOverFailed && !m_bQMLaunched) {
        sc->job().clearFiles();
        sc->job().clearCardFiles();
        sc->scanJob().releaseSheetArray(true);
    }
    statusEndNotify();
    updateDockIcon();
    // Asked last, when the job has let go of its files and the status is idle: a scanner that had
    // to wait for the end of the job can be added now.
    if (sc->checkCanDeviceAdd()) {
        PostAddDeviceByController();
    }
}

}  // namespace lv::coord
