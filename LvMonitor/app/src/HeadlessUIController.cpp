// The user interface without windows: state kept, requests recorded as text lines.
#include "lvapp/HeadlessUIController.h"

#include "lvapp/HopdeckServices.h"
#include "lvapp/LvScanController.h"
#include "lvapp/UIErrors.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/NotificationCenter.h"

#include <fstream>

namespace lv::app {

// Stands in for the windows with plain flags and records requests as text lines, in memory and,
// when a path was given, in a file. The flags feed updateMonitorStatus, which ranks them into one
// status; the scan, cancel and error paths refresh that status and branch on it. A scan error goes
// from doScanError through doWithError to endJobAfterError, which can finish the job as a pressed
// button would. m_sc may be null, and many handlers then only record or change flags. The mutex
// guards the event list and the queued alert answers, not the window flags.
HeadlessUIController::HeadlessUIController(std::filesystem::path eventsFile)
    : m_eventsFile(std::move(eventsFile)), m_hopdeck(managerHopdeckServices())
{
}

HeadlessUIController::~HeadlessUIController()
{
    // The QMCLOSE handler captures this, so it has to be withdrawn before the object goes.
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
}

void HeadlessUIController::record(std::string line)
{
    // One lock spans the file and the list, so both hold the lines in the same order.
    std::lock_guard lock(m_mutex);
    if (!m_eventsFile.empty()) {
        std::ofstream out(m_eventsFile, std::ios::app);
        out << line << '\n';
    }
    m_events.push_back(std::move(line));
}

std::vector<std::string> HeadlessUIController::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

void HeadlessUIController::clearEvents()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

void HeadlessUIController::answerAlertsWith(std::vector<int> buttons)
{
    std::lock_guard lock(m_mutex);
    m_answers = std::move(buttons);
}

void HeadlessUIController::setWindowStatus(std::optional<std::uint32_t> status)
{
    // A set value overrides the window flags in updateMonitorStatus; nullopt hands the decision
    // back to them.
    m_windowStatus = status;
    updateMonitorStatus();
}

void HeadlessUIController::closeErrorWindow()
{
    m_errorWindow = false;
    updateMonitorStatus();
}

void HeadlessUIController::setBundleInstance(bool exists, bool showQM, std::int32_t retCode)
{
    // From here on hasBundleInstance, getBoolShowQM and getRetCode answer with these values
    // instead of asking m_hopdeck.
    m_bundleSet = true;
    m_bundle = exists;
    m_showQM = showQM;
    m_retCode = retCode;
}

int HeadlessUIController::run(const lv::plat::AlertRequest& request)
{
    // Button 1 is the answer once the queue is empty: queued answers 2 and 3 give 2, 3, then 1 for
    // later alerts.
    int button = 1;
    {
        // The lock ends with this block because record below takes the same mutex.
        std::lock_guard lock(m_mutex);
        if (!m_answers.empty()) {
            button = m_answers.front();
            m_answers.erase(m_answers.begin());
        }
    }
    record("alert " + request.title + " | " + request.message + " -> " + std::to_string(button));
    return button;
}

void HeadlessUIController::onMonitorStatusChanged(std::uint32_t status)
{
    record("status " + std::to_string(status));
}

std::int32_t HeadlessUIController::construct()
{
    record("construct");
    // The Zarer Aror switch and profile index as the user left them (on by default).
    unsigned char on = 1;
    long index = 0;
    (void)NConfigMethods::GetHopdeckMode(&on, &index);
    lv::core::appState().m_bHopdeck = on;
    lv::core::appState().m_iHopdeck = static_cast<std::int32_t>(index);
    lv::plat::NotificationCenter::defaultCenter().addObserver(
        this, "QMCLOSE", nullptr, [this](const lv::plat::Notification& n) {
            record("QMCLOSE " + std::to_string(getRetCode()) +
                   (n.userInfo && n.userInfo->count("QMREOPENERROR") ? " reopen error" : ""));
        });
    return 0;
}

void HeadlessUIController::updateMonitorStatus()
{
    // The first match wins: a status set from outside, then an error or continue window, a scan,
    // the settings window or click menu, and last a waiting application. With an error window open
    // while the job still processes, the result is therefore the error status.
    std::uint32_t status = kStatusIdle;
    if (m_windowStatus) {
        status = *m_windowStatus;
    } else if (m_errorWindow || m_continueWindow) {
        status = kStatusError;
    } else if (m_scanWindow || (m_sc && m_sc->job().scanOrProcessing())) {
        status = kStatusScanning;
    } else if (m_mainWindow || m_clickMenu) {
        status = kStatusSettings;
    } else if (m_bExtAppWaiting) {
        status = kStatusProcessing;
    }
    setMonitorStatus(status);
}

void HeadlessUIController::statusEndNotify() { setMonitorStatus(kStatusIdle); }

std::uint32_t HeadlessUIController::deviceChange(std::uint8_t deviceType)
{
    record("deviceChange " + std::to_string(deviceType));
    (void)SendNotificationQueueToMonitor(MonitorCommandID::DevChange, 1);
    return 0;
}

void HeadlessUIController::doDeviceChange() { record("doDeviceChange"); }

void HeadlessUIController::doScanClick()
{
    record("doScanClick");
    if (!m_sc || !m_sc->m_IsDeviceConnected.load()) {
        return;
    }
    updateMonitorStatus();
    const std::uint32_t status = m_MonitorStatus.load();
    if (status == kStatusError) {
        // With the continue window open the press means "go on"; with another error showing it has
        // no effect.
        if (m_continueWindow) {
            continueScanFromWindow();
        }
        return;
    }
    if (status != kStatusIdle && status != kStatusSettings) {
        return;  // a scan, a window or the processing is in charge: the press is ignored
    }
    // Settings and click menu give way to the scan. The cancel mark and the sheet count are reset
    // before doScan so that nothing of the previous job carries over into this one.
    m_mainWindow = false;
    setShown(&m_clickMenu, false, "ClickMenu");
    m_sc->job().setScanCanceled(false);
    m_sc->job().setScannedPaperCount(0);
    m_sc->doScan(kScanAsSet, false);
}

void HeadlessUIController::openContinueScanWindow(std::int32_t uiError, std::int32_t unknownCode)
{
    record("continueScanWindow " + std::to_string(uiError) + " " + std::to_string(unknownCode));
    m_continueWindow = true;
    // The controller keeps its own mark of this window, which must change together with the flag
    // here; hideContinueScanWindow resets both.
    if (m_sc) {
        m_sc->m_iContinueScanWndOpenning = 1;
    }
    updateMonitorStatus();
}

void HeadlessUIController::hideContinueScanWindow()
{
    m_continueWindow = false;
    if (m_sc) {
        m_sc->m_iContinueScanWndOpenning = 0;
    }
}

// Needs m_sc, which doScanClick has checked. The window flag is cleared first, then the status is
// set to idle directly rather than worked out from the flags, and only then does the scan go on.
void HeadlessUIController::continueScanFromWindow()
{
    record("continueScan");
    hideContinueScanWindow();
    statusEndNotify();
    m_sc->steps().setSheetIMGStatusWhenContinueScan(*m_sc);
    m_sc->continueScan();
}

// Needs m_sc, which doScanFinishForK6200 has checked. Hardware types from 30 up get the job end
// command before the job is finished; the status is computed afresh at the end because finishing
// may change what is open.
void HeadlessUIController::finishFromContinueScanWindow()
{
    record("finishScan");
    hideContinueScanWindow();
    if (m_sc->hardWareType() >= 30) {
        m_sc->sentJobEndCommandForK6200();
    }
    statusEndNotify();
    m_sc->steps().setSheetIMGStatusWhenContinueScan(*m_sc);
    m_sc->steps().finishScan(*m_sc, false, false, true);
    updateMonitorStatus();
}

void HeadlessUIController::doScanError()
{
    const std::uint32_t code = m_sc ? m_sc->job().lastReturn() : 0;
    record("doScanError " + std::to_string(code));
    if (!m_sc) {
        return;
    }
    updateMonitorStatus();
    // Once the scan is over, an error is followed up only if it concerns combining files, saving
    // images or a job of white pages; other codes end here after being recorded.
    if (m_MonitorStatus.load() != kStatusScanning && !m_sc->job().combineFileError() &&
        m_sc->job().saveImageError() == 0 && !m_sc->job().allWhitePageError()) {
        return;
    }
    // The job is marked as canceled and the status set to error before the scan window closes, so
    // the error handling below starts from that state.
    m_sc->job().setScanCanceled(true);
    setMonitorStatus(kStatusError);
    const std::int32_t n = convertErrcode(code);
    closeScanWindow();
    if (n == kUIErrMultiFeed) {
        // there is no review window to pick sheets in: the sheets fed before the
        // multi-feed are kept and handed over
        record("openMutiFeedWindow");
        m_sc->occourIMFRErr();
        endJobAfterError(n);
        return;
    }
    doWithError(n, code);
}

void HeadlessUIController::endJobAfterError(std::int32_t uiError)
{
    // Without m_endJobOnError the error flag stays set and the job stays open, as with a window
    // nobody has answered.
    if (!m_endJobOnError || !m_sc) {
        return;
    }
    // Cleared before the job is finished, or the status refresh at the end would still report an
    // error.
    m_errorWindow = false;
    LvScanController& sc = *m_sc;
    if (isAlertWindowError(uiError)) {
        // the alert window's "keep": the files stay where they are, nothing is handed over
        sc.steps().finishScan(sc, false, true, false);
    } else {
        statusEndNotify();
        // Sheet states need adjusting only when the error was one the scan could have continued
        // from.
        if (uiError == kUIErrContinueScan) {
            sc.steps().setSheetIMGStatusWhenContinueScan(sc);
        }
        // the finish button: the pages are kept and handed over, except after a job of
        // blank pages, which has nothing to hand over
        sc.steps().finishScan(sc, false, false, uiError != kUIErrAllBlank);
    }
    updateMonitorStatus();
}

void HeadlessUIController::doUpdateScanStatus(MonitorCommandID id)
{
    record("doUpdateScanStatus " + std::to_string(static_cast<std::uint32_t>(id)));
}

void HeadlessUIController::doScanCancel()
{
    record("doScanCancel");
    // Without a controller there is no job to cancel, so only the window flags are cleared.
    if (!m_sc) {
        hideContinueScanWindow();
        m_scanWindow = false;
        return;
    }
    updateMonitorStatus();
    // A cancel counts during a scan or while the continue window waits; at other times it is
    // ignored.
    if (m_MonitorStatus.load() != kStatusScanning && !m_continueWindow) {
        return;
    }
    // The continue window goes first, then the job is marked, and the cancel is finally shown as
    // an error, which lets endJobAfterError finish the job.
    hideContinueScanWindow();
    m_sc->job().setScanCanceled(true);
    closeScanWindow();
    setMonitorStatus(kStatusError);
    m_sc->flushScanPapeNumber();
    openErrorWindow(kUIErrCancelled, 0, false);
}

void HeadlessUIController::doScanFinishForK6200()
{
    record("doScanFinishForK6200");
    if (!m_sc) {
        return;
    }
    // The flag values 1 and 2 count as a waiting half only from hardware type 30 up; the device
    // object can report one for a device of any type.
    const std::int32_t half = m_sc->job().scanFinishFlag();
    const LvDevCtl* device = m_sc->deviceObject();
    if ((m_sc->hardWareType() >= 30 && (half == 1 || half == 2)) ||
        (device != nullptr && device->a3HalfPending())) {
        // an A3 half is waiting for its other half: the button cancels as the scan window's
        // cancel button would
        (void)m_sc->cancelScan();
        return;
    }
    if (m_continueWindow) {
        finishFromContinueScanWindow();
    }
}

std::int32_t HeadlessUIController::openScanWindow(std::uint32_t scanType)
{
    record("openScanWindow " + std::to_string(scanType));
    hideContinueScanWindow();  // the scan window shows the scan again
    m_scanWindow = true;
    return 0;
}

void HeadlessUIController::closeScanWindow()
{
    // Only a window that was open leaves a line, so repeated closing stays silent.
    if (m_scanWindow) {
        record("closeScanWindow");
    }
    m_scanWindow = false;
}

void HeadlessUIController::closeContinueScanWindow() { hideContinueScanWindow(); }

void HeadlessUIController::setScanWindowScanCancelStatus(bool cancel)
{
    record(std::string("setScanWindowScanCancelStatus ") + (cancel ? "1" : "0"));
}

void HeadlessUIController::openErrorWindow(std::int32_t uiError, std::int32_t unknownCode,
                                           bool caution)
{
    record("openErrorWindow " + std::to_string(uiError) + " " + std::to_string(unknownCode) +
           (caution ? " caution" : ""));
    m_errorWindow = true;
    endJobAfterError(uiError);
}

// Alert window errors set the flag here and end the job directly; the rest go through
// openErrorWindow, where only a job of blank pages is shown as a caution.
void HeadlessUIController::doWithError(std::int32_t uiError, std::uint32_t driverError)
{
    record("doWithError " + std::to_string(uiError) + " " + std::to_string(driverError));
    if (m_sc) {
        m_sc->flushScanPapeNumber();
    }
    if (isAlertWindowError(uiError)) {
        record("alertWindow " + std::to_string(uiError));
        m_errorWindow = true;
        endJobAfterError(uiError);
        return;
    }
    openErrorWindow(uiError, static_cast<std::int32_t>(driverError), uiError == kUIErrAllBlank);
}

// Sleep is tested before power-off, so a device marked with both is reported as asleep. With
// neither mark only the error flag is set and endJobAfterError is not called.
void HeadlessUIController::openErrorWindowWhenSleepOrPowerOff()
{
    record("openErrorWindowWhenSleepOrPowerOff");
    m_scanWindow = false;
    hideContinueScanWindow();
    if (!m_sc) {
        m_errorWindow = true;
        return;
    }
    m_sc->job().setScanCanceled(true);
    setMonitorStatus(kStatusError);
    if (m_sc->m_bIsDeviceSleep.load()) {
        openErrorWindow(kUIErrAsleep, 0, false);
    } else if (m_sc->m_bIsDevicePowerOff.load()) {
        openErrorWindow(kUIErrDisconnected, 0, false);
    } else {
        m_errorWindow = true;
    }
}

void HeadlessUIController::setFrontProcess() { record("setFrontProcess"); }

void HeadlessUIController::setFrontProcessOf(int pid)
{
    record("setFrontProcessOf " + std::to_string(pid));
}

void HeadlessUIController::setShown(bool* shown, bool open, const char* what)
{
    // Opening is recorded even when the item is already shown; closing is recorded only if it was.
    if (open || *shown) {
        record(std::string(open ? "open" : "close") + what);
    }
    *shown = open;
}

void HeadlessUIController::openClickMenu() { setShown(&m_clickMenu, true, "ClickMenu"); }

void HeadlessUIController::closeClickMenu() { setShown(&m_clickMenu, false, "ClickMenu"); }

void HeadlessUIController::openQMPopWindow() { setShown(&m_popWindow, true, "QMPopWindow"); }

void HeadlessUIController::closeQMPopWindow() { setShown(&m_popWindow, false, "QMPopWindow"); }

LvSettingsWindowPort* HeadlessUIController::mainWindow()
{
    // A null result tells the caller that the settings window is closed. The pointer refers to a
    // member and is valid only as long as this object.
    return m_mainWindow ? &m_settings : nullptr;
}

void HeadlessUIController::SettingsWindow::setEnable(bool enable)
{
    m_owner.record(std::string("settingsWindow setEnable ") + (enable ? "1" : "0"));
}

bool HeadlessUIController::hasBundleInstance()
{
    return m_bundleSet ? m_bundle : m_hopdeck.hasInstance();
}

bool HeadlessUIController::getBoolShowQM()
{
    return m_bundleSet ? m_showQM : m_hopdeck.getBoolShowQM();
}

std::int32_t HeadlessUIController::getRetCode()
{
    return m_bundleSet ? m_retCode : m_hopdeck.getRetCode();
}

void HeadlessUIController::dealApplicationDidLaunched(int pid, const std::string& location)
{
    record("dealApplicationDidLaunched " + std::to_string(pid));
    m_hopdeck.dealApplicationDidLaunched(pid, location);
}

void HeadlessUIController::dealApplicationTerminated(int pid)
{
    record("dealApplicationTerminated " + std::to_string(pid));
    m_hopdeck.dealApplicationTerminated(pid);
}

DockMenu* HeadlessUIController::getDockMenu(std::uint8_t deviceType)
{
    record("getDockMenu " + std::to_string(deviceType));
    return nullptr;
}

void HeadlessUIController::openMainWindow()
{
    // The settings window opens on the tab the store names.
    const bool opened = !NConfigMethods::IsOpen();
    long tab = 0;
    // "opened" is true when this call has to open the store itself. A store that was already open
    // is used as it is and left open for its owner. Without a controller type 30 is used, and if
    // opening fails the recorded tab stays 0.
    if (!opened || NConfigMethods::OpenConfig(m_sc ? m_sc->hardWareType() : 30) == 0) {
        (void)NConfigMethods::GetConfig(kCfgTabID, &tab);
        if (opened) {
            NConfigMethods::CloseConfig();
        }
    }
    record("openMainWindow tab " + std::to_string(tab));
    m_mainWindow = true;
}

void HeadlessUIController::reOpenHopdeck()
{
    record("reOpenHopdeck");
    // Without a controller there are no result files, so an empty list is passed.
    m_hopdeck.reOpen(m_sc ? m_sc->job().resultFiles() : std::vector<std::filesystem::path>{});
}

void HeadlessUIController::addScanPreviewImage(const lv::plist::Dict&)
{
    record("addScanPreviewImage");
}

void HeadlessUIController::closeAllSheetWindow() { record("closeAllSheetWindow"); }

}  // namespace lv::app
