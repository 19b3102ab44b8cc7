// The UI coordinator: monitor status, the scanner's button, scan errors, the tray icon and
// the hand-over of result files.
#include "lvui/LvUIController.h"

#include "lvapp/HopdeckServices.h"
#include "lvapp/LvScanController.h"
#include "lvapp/UIErrors.h"
#include "lvcore/TempFiles.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/TrayIcon.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvscanjob/LvScanJob.h"
#include "lvscanjob/PageImages.h"
#include "lvui/DockBadge.h"
#include "lvui/LvErrorMessageWndController.h"
#include "lvui/LvMenuController.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QWidget>

#include <cstdio>

namespace lv::ui {

// Turns monitor notifications into what the user sees: the status, the tray menu and picture,
// error windows, and the application that receives the finished files. A press, a scan error or a
// cancel first calls updateMonitorStatus(), which derives one status from the scanning flag, the
// job and the open windows; the handler then acts on m_MonitorStatus and refreshes the tray. A
// failed scan ends in the error window or in endJobKeepingFiles(), while showDoc() and
// lauchHopdeck() pass files on. The scan controller must be set before construct(), which builds
// the error window and menu controllers the rest relies on.
LvUIController* g_pUIController = nullptr;

namespace {

namespace fs = std::filesystem;
using lv::app::LvScanController;

// Settings of an extension application's description read here.
constexpr unsigned long kExtCardMode = 10;
constexpr unsigned long kExtWait = 24;
constexpr unsigned long kExtSettingFile = 28;
constexpr unsigned long kExtOCRValidity = 37;
// Fields of the application lists.
constexpr unsigned long kListName = 0;
constexpr unsigned long kListLocation = 1;
constexpr unsigned long kExtListBundle = 0;
constexpr unsigned long kExtListLocation = 2;

constexpr std::uint32_t kQMModalStatus = 170;
// showDoc() takes this launch result as success, just like 0, so the user sees no failure message
// and the configured application stays.
constexpr std::int32_t kLaunchCountsAsDone = -10818;
constexpr std::int32_t kDiskFull = -34;

// A key without a translation gives an empty text here, not the key itself.
std::string localized(const char* key) { return lv::plat::localizedString(key).value_or(""); }

// Reads one number from the settings store. The call's result is dropped, so a read that writes
// nothing yields 0, and callers treat 0 as "not set".
long setting(unsigned long id)
{
    long value = 0;
    (void)NConfigMethods::GetConfig(id, &value);
    return value;
}

/// Opens the settings store for the connected scanner when it is closed, and closes it
/// again when this object goes.
class StoreOpener
{
public:
    explicit StoreOpener(std::uint8_t deviceType)
    {
        // Only a store found closed is opened, and only a successful open (result 0) is
        // remembered. An object created while the store is already open therefore leaves it open
        // for whoever opened it.
        if (!NConfigMethods::IsOpen()) {
            m_opened = NConfigMethods::OpenConfig(deviceType) == 0;
        }
    }
    ~StoreOpener()
    {
        if (m_opened) {
            NConfigMethods::CloseConfig();
        }
    }
    // A copy would carry m_opened along and close the store a second time, so copying is ruled
    // out.
    StoreOpener(const StoreOpener&) = delete;
    StoreOpener& operator=(const StoreOpener&) = delete;

private:
    bool m_opened = false;
};

}  // namespace

LvUIController::LvUIController(lv::plat::TrayIcon& tray)
    : m_tray(tray), m_bundleInstance(lv::app::managerHopdeckServices())
{
    m_bAppFrontSet = true;
}

LvUIController::~LvUIController()
{
    // The global is cleared only while it still points to this object, so a controller that has
    // since taken its place stays reachable.
    if (g_pUIController == this) {
        g_pUIController = nullptr;
    }
    m_tray.setVisible(false);
}

// Needs m_pScanController, since both controllers built here take a reference to it. The global
// pointer is set only after both exist, so code that finds it non-null also finds a menu
// controller.
std::int32_t LvUIController::construct()
{
    (void)RegistHelpBook();
    if (m_pScanController == nullptr) {
        std::fputs("init error message window error\n", stderr);
        return 0;
    }
    m_pErrMsgWnd = std::make_unique<LvErrorMessageWndController>(*this, *m_pScanController);
    m_pMenuController = std::make_unique<LvMenuController>(*this, *m_pScanController);
    g_pUIController = this;
    // These starting values (mode on, index 0) reach the application state when GetHopdeckMode()
    // writes nothing, because its result is not checked.
    unsigned char on = 1;
    long index = 0;
    (void)NConfigMethods::GetHopdeckMode(&on, &index);
    lv::core::appState().m_bHopdeck = on;
    lv::core::appState().m_iHopdeck = static_cast<std::int32_t>(index);
    (void)AddExtAppList();
    m_tray.setMenu(m_pMenuController->getDockMenu(m_pScanController->hardWareType()));
    updateDockIcon();
    m_tray.setVisible(true);
    return 0;
}

// Callable only after construct() has built the menu controller; the pointer is dereferenced
// without a test.
lv::app::LvMenuControllerPort& LvUIController::menuController() { return *m_pMenuController; }

bool LvUIController::isQMModal() const
{
    // hasInstance() comes first, so the status is asked for only when an instance exists.
    return m_bundleInstance.hasInstance() && m_bundleInstance.getQMStatus() == kQMModalStatus;
}

// ---- Status ----

void LvUIController::updateMonitorStatus()
{
    LvScanController* sc = m_pScanController;
    std::uint32_t status = lv::app::kStatusIdle;
    // The order of these tests is the priority. An absolute error beats everything, so a message
    // shown during a hand-over reads as an error even while m_bIsScanning is set. Scanning beats
    // an open error window, and that window beats processing. With no test met the status is idle.
    if (sc && sc->job().absoluteError()) {
        status = lv::app::kStatusError;
    } else if (m_bIsScanning || (sc && sc->job().customSizeAlertOpen())) {
        status = lv::app::kStatusScanning;
    } else if (isErrorWindowOpenning()) {
        // Ranks above processing because a job stopped by an error can still have
        // scanOrProcessing() set while its window waits for an answer.
        status = lv::app::kStatusError;
    } else if (m_bExtAppWaiting || (sc && sc->job().scanOrProcessing()) || m_bQMLaunched) {
        status = lv::app::kStatusProcessing;
    }
    setMonitorStatus(status);
}

void LvUIController::statusEndNotify()
{
    setMonitorStatus(lv::app::kStatusIdle);
    updateDockMenu();
}

void LvUIController::updateDockMenu()
{
    // Calls that arrive before construct() has built the menu controller do nothing. Afterwards
    // the menu is fetched anew each time, because it depends on the hardware type and a different
    // scanner may be connected.
    if (!m_pMenuController || !m_pScanController) {
        return;
    }
    lv::app::DockMenu* menu = m_pMenuController->getDockMenu(m_pScanController->hardWareType());
    m_tray.setMenu(menu);
    m_pMenuController->updateDockMenu();
}

void LvUIController::updateDockIcon()
{
    LvScanController* sc = m_pScanController;
    const bool connected = sc && sc->m_IsDeviceConnected.load();
    const std::uint8_t type = sc ? sc->hardWareType() : 0;
    std::string name = kIconDisconnected;
    if (connected) {
        name = kIconConnected;
        // For these three types a power value of 1 selects the prefixed picture name. Type 21 with
        // value 1 gives the prefix plus kIconConnected, while type 14 with value 1 keeps the plain
        // name.
        if ((type == 20 || type == 21 || type == 22) && sc->m_ucPowerVal.load() == 1) {
            name = std::string(kIconBusPowerPrefix) + name;
        }
    }
    // the pictures are PNG data, whatever their names say
    QFile file(QString::fromStdString(
        (lv::paths::mainBundle() / "Contents/Resources/Pictures" / name).string()));
    QImage picture;
    if (file.open(QIODevice::ReadOnly)) {
        picture = QImage::fromData(file.readAll());
    }
    long showScanWindow = 0;
    // With the store closed the value stays 0, which counts as "no scan window", so the page badge
    // is still drawn.
    if (NConfigMethods::IsOpen()) {
        showScanWindow = setting(kCfgShowScanWindow);
    }
    // The badge needs a loaded picture, a running scan, the scan window switched off and at least
    // one page. Before the first page the icon stays plain rather than showing 0.
    if (!picture.isNull() && m_bIsScanning && showScanWindow == 0 && sc &&
        sc->job().pageCount() != 0) {
        drawPageBadge(&picture, sc->job().pageCount());
    }
    m_dockImage = picture;
    m_tray.setImage(picture);
}

void LvUIController::setFrontProcess()
{
    // With one of the program's own windows already active nothing happens, and m_bAppFrontSet
    // also keeps its value.
    if (!isFrontProcess()) {
        QWidget* w = m_pErrMsgWnd ? m_pErrMsgWnd->window() : nullptr;
        lv::plat::bringToFront(w);
        m_bAppFrontSet = true;
    }
}

// Qt returns an active window only when it belongs to this application, so null means another
// program has the focus or no window is active.
bool LvUIController::isFrontProcess() { return QApplication::activeWindow() != nullptr; }

// Window managers do not let one program raise another's windows; the launched program
// comes forward by itself.
void LvUIController::setFrontProcessOf(int) {}

void LvUIController::openMainWindow() {}

// ---- Events of the monitor notifications ----

void LvUIController::doScanClick()
{
    LvScanController* sc = m_pScanController;
    if (!sc || !sc->m_IsDeviceConnected.load()) {
        return;
    }
    // The status is worked out afresh before it is tested, since a window may have closed or a job
    // ended since the last notification.
    updateMonitorStatus();
    const std::uint32_t status = m_MonitorStatus.load();
    // In the error state the button answers the open error window and starts no new job. When the
    // error comes from the job and no window is open, the press has no effect.
    if (status == lv::app::kStatusError) {
        if (isErrorWindowOpenning()) {
            m_pErrMsgWnd->continueScan();
        }
        return;
    }
    if (status != lv::app::kStatusIdle && status != lv::app::kStatusSettings) {
        return;  // busy: the press is ignored
    }
    closeQMPopWindow();
    if (status == lv::app::kStatusSettings) {
        closeClickMenu();
        if (m_pMenuController) {
            m_pMenuController->updateDockMenu();
        }
    }
    // Marks left by the previous job are cleared before doScan(). A cancel flag or sheet count
    // that survived would be taken for the new scan's own, and m_bAppLaunched must be false for
    // earlyViewerLaunchCheck() to start the viewer again.
    sc->job().setScanCanceled(false);
    sc->job().setScannedPaperCount(0);
    m_bAppLaunched = false;
    m_bAppFrontSet = true;
    sc->doScan(lv::app::kScanAsSet, false);
    updateDockMenu();
    updateDockIcon();
}

void LvUIController::doScanError()
{
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    updateMonitorStatus();
    // Normally an error counts only while scanning. Failures in combining files, in saving an
    // image or from all pages being blank can surface after scanning has ended, so these three
    // pass in any status.
    if (m_MonitorStatus.load() != lv::app::kStatusScanning && !sc->job().combineFileError() &&
        sc->job().saveImageError() == 0 && !sc->job().allWhitePageError()) {
        return;
    }
    sc->job().setScanCanceled(true);
    setMonitorStatus(lv::app::kStatusError);
    // The driver's code is kept next to the converted one: the converted one picks the path, and
    // the original goes along to the error window.
    const std::uint32_t code = sc->job().lastReturn();
    const std::int32_t n = lv::app::convertErrcode(code);
    closeScanWindow();
    if (n == lv::app::kUIErrMultiFeed) {
        // no review window yet: the sheets fed before the multi-feed are kept
        sc->occourIMFRErr();
        endJobKeepingFiles(true);
    } else {
        doWithError(n, code);
    }
    updateDockMenu();
    updateDockIcon();
}

void LvUIController::doWithError(std::int32_t uiError, std::uint32_t driverError)
{
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    // Runs before any window opens, because openErrorWindowResult() takes the page and sheet
    // counts from the job.
    sc->flushScanPapeNumber();
    if (lv::app::isAlertWindowError(uiError)) {
        // no alert window yet: its "keep" (the files stay, nothing is handed over)
        endJobKeepingFiles(false);
        return;
    }
    // An all-blank result opens the caution window; other errors open the error window. A non-zero
    // result means no window is there to end the job, so the status returns to idle and
    // scanOrProcessing is cleared. Left set, that flag would make the next updateMonitorStatus()
    // report processing and the button would ignore presses.
    if (openErrorWindowResult(uiError, static_cast<std::int32_t>(driverError),
                              uiError == lv::app::kUIErrAllBlank) != 0) {
        statusEndNotify();
        sc->job().setScanOrProcessing(false);
    }
}

// Callers must have checked m_pScanController, as it is used here without a test. finishScan()
// receives handOver and its opposite, so exactly one of its last two arguments is true.
void LvUIController::endJobKeepingFiles(bool handOver)
{
    LvScanController* sc = m_pScanController;
    statusEndNotify();
    sc->steps().finishScan(*sc, false, !handOver, handOver);
}

void LvUIController::doScanCancel()
{
    LvScanController* sc = m_pScanController;
    updateMonitorStatus();
    // This test has to come before closeScanWindow(), which clears m_bIsScanning. Afterwards the
    // status would no longer derive as scanning from that flag and the cancel would be dropped.
    if (!sc || m_MonitorStatus.load() != lv::app::kStatusScanning) {
        return;
    }
    sc->job().setScanCanceled(true);
    closeScanWindow();
    setMonitorStatus(lv::app::kStatusError);
    sc->flushScanPapeNumber();
    openErrorWindow(lv::app::kUIErrCancelled, 0, false);
    updateDockMenu();
    updateDockIcon();
}

std::uint32_t LvUIController::deviceChange(std::uint8_t)
{
    // Once lauchHopdeck() has set the exit flag the program is shutting down, so no further
    // notification is queued.
    if (lv::core::appState().m_bAppExitError.load()) {
        return 0;
    }
    // A scanner connected for the first time gets its defaults before the queued DevChange is
    // handled, so code reacting to it reads settled values.
    ResetResolutions();
    (void)SendNotificationQueueToMonitor(MonitorCommandID::DevChange, 1);
    return 0;
}

void LvUIController::doDeviceChange()
{
    LvScanController* sc = m_pScanController;
    if (sc && !sc->m_IsDeviceConnected.load()) {
        updateMonitorStatus();
        // An open custom size alert also derives as scanning, so it is excluded separately and a
        // disconnection does not put an error window on top of it.
        if (m_MonitorStatus.load() == lv::app::kStatusScanning &&
            !sc->job().customSizeAlertOpen()) {
            if (sc->m_bIsDeviceSleep.load()) {
                openErrorWindowWhenSleepOrPowerOff();
            } else if (sc->runOutcomePending()) {
                // the run ends by itself (its error, or its last page): that outcome ends
                // the job, once, whichever of the two came first
            } else {
                closeScanWindow();
                sc->job().setScanCanceled(true);
                setMonitorStatus(lv::app::kStatusError);
                sc->flushScanPapeNumber();
                openErrorWindow(lv::app::kUIErrDisconnected, 0, false);
            }
        }
    }
    updateDockMenu();
    updateDockIcon();
}

void LvUIController::openErrorWindowWhenSleepOrPowerOff()
{
    // Sleep is tested before power-off below, so a scanner with both flags set is reported as
    // asleep.
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    if (m_bIsScanning) {
        closeScanWindow();
        sc->flushScanPapeNumber();
    }
    m_bIsScanning = false;
    sc->job().setScanCanceled(true);
    setMonitorStatus(lv::app::kStatusError);
    if (sc->m_bIsDeviceSleep.load()) {
        openErrorWindow(lv::app::kUIErrAsleep, 0, false);
    } else if (sc->m_bIsDevicePowerOff.load()) {
        openErrorWindow(lv::app::kUIErrDisconnected, 0, false);
    }
}

void LvUIController::doUpdateScanStatus(MonitorCommandID id)
{
    // After an early viewer launch the viewer may cover this program. The first later status
    // update brings it forward once; m_bAppFrontSet then stops further updates from pulling the
    // focus back from the user.
    if (m_bAppLaunched && !m_bAppFrontSet && !isFrontProcess()) {
        setFrontProcess();
        m_bAppFrontSet = true;
    }
    if (m_bIsScanning && (id == MonitorCommandID::StatusImageHandling ||
                          id == MonitorCommandID::UpdateScanSheetCount)) {
        earlyViewerLaunchCheck();
    }
    updateDockIcon();
}

void LvUIController::earlyViewerLaunchCheck()
{
    LvScanController* sc = m_pScanController;
    // Starts the viewer while pages are still arriving, at most once per scan, since doScanClick()
    // resets the flag. Extension application scans and Hopdeck mode take their files another way.
    // The flag is set whatever launchAcrobat() returns, so a failed start is not repeated on each
    // page.
    if (!m_bAppLaunched && sc && !sc->m_bExtAppScan.load() &&
        lv::core::appState().m_bHopdeck.load() == 0) {
        (void)launchAcrobat();
        m_bAppLaunched = true;
        m_bAppFrontSet = false;
    }
}

void LvUIController::doScanFinishForK6200() {}

// ---- Windows ----

std::int32_t LvUIController::openScanWindow(std::uint32_t)
{
    m_bIsScanning = true;
    // without a scan window the tray icon carries the page count
    setMonitorStatus(lv::app::kStatusScanning);
    updateDockMenu();
    return 0;
}

void LvUIController::closeScanWindow() { m_bIsScanning = false; }

bool LvUIController::isErrorWindowOpenning()
{
    return m_pErrMsgWnd && m_pErrMsgWnd->isWindowOpenning();
}

bool LvUIController::canDoContinueScan() { return m_pErrMsgWnd && m_pErrMsgWnd->canContinueScan(); }

void LvUIController::openErrorWindow(std::int32_t uiError, std::int32_t unknownCode, bool caution)
{
    (void)openErrorWindowResult(uiError, unknownCode, caution);
}

std::int32_t LvUIController::openErrorWindowResult(std::int32_t uiError, std::int32_t unknownCode,
                                                   bool caution)
{
    LvScanController* sc = m_pScanController;
    // Reports failure instead of dropping the request, which lets doWithError() end a job that has
    // no window to end it.
    if (!m_pErrMsgWnd || !sc) {
        return kGeneralFailure;
    }
    // The window's content is set before it opens. The driver code crossed the interface as a
    // signed number and is turned back to its unsigned form here. Without a scan job the thumbnail
    // path is empty.
    m_pErrMsgWnd->setErrorWindowMembers(
        uiError, sc->job().pageCount(), sc->job().scannedPaperCount(),
        static_cast<std::uint32_t>(unknownCode),
        m_pScanJob ? m_pScanJob->thumbNailForErrWnd() : std::filesystem::path());
    return caution ? m_pErrMsgWnd->openCautionWindow() : m_pErrMsgWnd->openErrorWindow();
}

void LvUIController::openContinueScanWindow(std::int32_t code, std::int32_t unknownCode)
{
    // the error window offers the same choice until the continue-scan window exists
    openErrorWindow(code, unknownCode, false);
}

void LvUIController::addScanPreviewImage(const lv::plist::Dict&) {}

void LvUIController::closeAllSheetWindow()
{
    // a sheet is a window-modal dialog over its window; ending it answers nothing
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<QDialog*>(w);
        // Only visible window-modal dialogs are ended; application-modal dialogs and ordinary
        // windows stay open.
        if (sheet != nullptr && sheet->isVisible() && sheet->windowModality() == Qt::WindowModal) {
            sheet->reject();
        }
    }
}

void LvUIController::ResetResolutions()
{
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return;
    }
    const std::uint8_t type = sc->hardWareType();
    // Must live until the function returns, because all the reads and writes below need the store
    // open.
    StoreOpener store(type);
    // A non-zero value means the defaults were already applied, so a reconnected scanner keeps
    // what the user has chosen since.
    if (setting(kCfgFirstConnect) != 0) {
        return;
    }
    (void)NConfigMethods::SetConfig(kCfgFirstConnect, static_cast<long>(type));
    (void)NConfigMethods::SaveConfig(kCfgFirstConnect);
    // Types 14, 30 and above start with index 2, all others with 3: type 20 gives 3 and type 31
    // gives 2. The application state and the store get the same index, so they agree without a
    // restart.
    const std::int32_t index = (type == 14 || type >= 30) ? 2 : 3;
    lv::core::appState().m_iHopdeck = index;
    lv::core::appState().m_bHopdeck = 1;
    (void)NConfigMethods::SetHopdeckMode(1, index);
    (void)NConfigMethods::ResetResolutions(type);
}

// ---- The Zarer Aror ----

bool LvUIController::lauchHopdeck(const lv::scanjob::HandOver& job)
{
    // Without the preference folder the program cannot go on: it tells the user, sets the exit
    // flag and then asks for termination. The flag comes first so that deviceChange() is already
    // quiet during the shutdown.
    if (!NConfigMethods::IsPreferenceFolderAccessible()) {
        (void)MsgNotifyHasHelp(
            localized("OrvLvMon"),
            lv::plat::fillFormat(localized("FailToGetDataFile"), {lv::app::hexKey(0xc0000003)}),
            localized("AlertFailToGetDataFileURL").c_str());
        lv::core::appState().m_bAppExitError = true;
        LvTerminateAppWithEngine();
        return false;
    }
    // The current manager settings are written to the domain before the launch, so the started
    // program can read them. If they cannot be fetched, the launch goes ahead with what is stored
    // there.
    lv::plist::Dict manager;
    if (NConfigMethods::GetManagerSettings(&manager, true) == 0) {
        const lv::plist::Value value(std::move(manager));
        (void)NConfigMethods::SetDomainValue("Manager Settings", &value);
    }
    lv::hopdeck::RunRecord run;
    run.deviceNumber = job.deviceType;
    run.sizeLargerThanBiz = job.bigPage;
    run.doubleScan = job.doubleScan;
    run.resolution = static_cast<std::int32_t>(setting(kCfgResolutions));
    run.bizTempFiles = job.cardFiles;
    if (!m_bundleInstance.lauch(job.files, run)) {
        return false;  // no bundle: nothing runs
    }
    // Set only after a successful launch. From here updateMonitorStatus() reports processing,
    // which makes the scanner's button inactive.
    m_bQMLaunched = true;
    setMonitorStatus(lv::app::kStatusProcessing);
    return true;
}

void LvUIController::reOpenHopdeck()
{
    m_bundleInstance.reOpen(m_pScanController ? m_pScanController->job().resultFiles()
                                              : std::vector<std::filesystem::path>{});
}

void LvUIController::dealApplicationDidLaunched(int pid, const std::string& location)
{
    m_bundleInstance.dealApplicationDidLaunched(pid, location);
}

void LvUIController::dealApplicationTerminated(int pid)
{
    m_bundleInstance.dealApplicationTerminated(pid);
}

// ---- Hand-over to an application ----

std::int32_t LvUIController::launchFailure(std::int32_t)
{
    // The caller has checked the scan controller. The absolute error is set around the message so
    // that any status update in between shows an error, and cleared before returning. The result
    // is the same for every cause.
    LvScanController* sc = m_pScanController;
    sc->job().setAbsoluteError(true);
    setFrontProcess();
    (void)MsgNotifyHasHelp(localized("OrvLvMon"), localized("LaunchInvalidApp"),
                           localized("AlertLaunchInvalidAppURL").c_str());
    // The stored application is reset to 0, so the next hand-over finds no application and ends
    // quietly instead of failing again. During an active scan the stored choice is left alone.
    if (!sc->m_bActiveScan.load()) {
        (void)NConfigMethods::SetConfig(kCfgApplicationID, 0L);
        (void)NConfigMethods::SaveApplicationID();
    }
    (void)DeleteTempFolder("CardModeFiles");
    sc->job().setAbsoluteError(false);
    return kGeneralFailure;
}

std::int32_t LvUIController::showDoc(const lv::scanjob::HandOver& job)
{
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return 0;
    }
    // One existing file is enough
    bool any = false;
    // The search runs from the last file backwards and stops at the first that exists. With an
    // empty path followed by an existing b.pdf, b.pdf is found and the empty one never looked at;
    // in the reverse order the empty path is met first and the hand-over fails.
    for (auto it = job.files.rbegin(); it != job.files.rend() && !any; ++it) {
        if (it->empty()) {
            return launchFailure(kParamErr);
        }
        std::error_code ec;
        any = fs::exists(*it, ec);
    }
    if (!any) {
        return 0;
    }
    // Which application
    long index = 0;
    long nonViewer = 0;
    // An extension application scan brings its own list position and skips the stored choice,
    // including the "no viewer" setting.
    if (sc->m_bExtAppScan.load()) {
        index = sc->m_siExtAppOrder.load();
    } else {
        const long id = setting(kCfgApplicationID);
        index = NConfigMethods::GetAppListPopupButtonIndex(id);
        // A stored application that has no position in the list is an error, while id 0 simply
        // means none was chosen.
        if (id != 0 && index == 0) {
            return launchFailure(kParamErr);
        }
        nonViewer = sc->m_nExtAppIndex.load() != 0 ? 0 : setting(kCfgNonViewer);
    }
    // The profile hands the files to no viewer
    if (nonViewer == 1) {
        return 0;
    }
    // Its place, and how it takes the files
    const long predefined = NConfigMethods::GetAppListCount(true);
    const long extensions = NConfigMethods::GetExtensionAppListCount();
    const long users = NConfigMethods::GetAppListCount(false);
    std::optional<std::string> path;
    bool photo = false;
    bool wait = false;
    if (index >= 1 && index <= predefined) {
        (void)NConfigMethods::GetAppListConfig(index, kListLocation, &path, true);
        std::optional<std::string> name;
        (void)NConfigMethods::GetAppListConfig(index, kListName, &name, true);
        photo = name && CheckAppIsPreApp(name->c_str(), "com.apple.iPhoto");
    } else if (index > predefined && index <= predefined + extensions) {
        const long e = index - predefined;
        (void)NConfigMethods::GetExtensionAppListConfig(e, kExtListLocation, &path);
        long card = 0;
        (void)NExtAppConfigMethods::GetConfig(kExtCardMode, &card);
        // A page too large for card mode only brings a message; the files are still handed over.
        if (card == 1 && job.bigPage) {
            sc->job().setAbsoluteError(true);
            setFrontProcess();
            (void)MsgNotify(localized("OrvLvMon"), localized("VendrickHasLargeImg"));
            sc->job().setAbsoluteError(false);
        }
        long waitSetting = 0;
        (void)NExtAppConfigMethods::GetConfig(kExtWait, &waitSetting);
        wait = waitSetting != 0;
        std::optional<std::string> settingFile;
        NExtAppConfigMethods::GetConfig(kExtSettingFile, &settingFile);
        std::optional<std::string> bundle;
        (void)NConfigMethods::GetExtensionAppListConfig(e, kExtListBundle, &bundle);
        long ocr = 0;
        (void)NExtAppConfigMethods::GetConfig(kExtOCRValidity, &ocr);
        // The setting is written before the launch, so the application finds it when it starts.
        if (settingFile && bundle) {
            const lv::plist::Dict content{{"OCRValidity", static_cast<std::int64_t>(ocr)}};
            (void)NConfigMethods::WriteExtAppSettingList(settingFile->c_str(), bundle->c_str(),
                                                         &content);
        }
    } else if (index > predefined + extensions && index <= predefined + extensions + users) {
        (void)NConfigMethods::GetAppListConfig(index - predefined - extensions, kListLocation,
                                               &path, false);
    }
    // No application chosen
    if (!path || path->empty()) {
        return 0;
    }
    // The chosen application must still be there
    std::error_code ec;
    const fs::path app(*path);
    if (!fs::exists(app, ec)) {
        return launchFailure(kParamErr);
    }
    // Launch it with the files (page images for a photo application given PDFs)
    std::int32_t rc = 0;
    // Format 1 is converted to page images for the photo application; other formats go to it
    // unchanged.
    if (photo && setting(kCfgFileFormat) == 1) {
        std::vector<fs::path> images;
        const std::int16_t converted = convertPDFToImages(job.files, &images);
        // Returned as it is, without launchFailure(): a full disk says nothing against the
        // application, so the stored choice is kept.
        if (converted == kDiskFull) {
            return kDiskFull;
        }
        if (images.empty()) {
            return launchFailure(kParamErr);
        }
        rc = LauchApplication(app, &images, nullptr, false);
    } else {
        rc = LauchApplication(app, &job.files, nullptr, wait);
    }
    if (rc != 0 && rc != kLaunchCountsAsDone) {
        return launchFailure(rc);
    }
    // Wait for an application that reports back when it is done
    if (wait) {
        // Set only after a successful launch, since updateMonitorStatus() reports processing for
        // as long as it stays true.
        m_bExtAppWaiting = true;
    }
    return 0;
}

std::int16_t LvUIController::convertPDFToImages(const std::vector<std::filesystem::path>& pdfs,
                                                std::vector<std::filesystem::path>* images)
{
    return lv::scanjob::convertPDFToImagesWithBundle(pdfs, images);
}

std::int32_t LvUIController::launchAcrobat()
{
    // Starts the chosen viewer without files, ahead of the hand-over. The result 0 also covers
    // every case where nothing is to be started; kGeneralFailure means the application is missing
    // or did not start.
    if (setting(kCfgNonViewer) == 1) {
        return 0;
    }
    const long index = NConfigMethods::GetAppListPopupButtonIndex(setting(kCfgApplicationID));
    // Only predefined applications are started early. Index 0 (none) and the extension and user
    // entries behind the predefined ones are left to showDoc().
    if (index < 1 || index > NConfigMethods::GetAppListCount(true)) {
        return 0;
    }
    std::optional<std::string> name;
    (void)NConfigMethods::GetAppListConfig(index, kListName, &name, true);
    if (name && (CheckAppIsPreApp(name->c_str(), "com.apple.iPhoto") ||
                 CheckAppIsPreApp(name->c_str(), "com.apple.Preview"))) {
        return 0;
    }
    std::optional<std::string> path;
    (void)NConfigMethods::GetAppListConfig(index, kListLocation, &path, true);
    if (!path || path->empty()) {
        return 0;
    }
    std::error_code ec;
    if (!fs::exists(*path, ec)) {
        return kGeneralFailure;
    }
    if (setting(kCfgFileFormat) != 1) {
        return 0;
    }
    return LauchAppSetting(*path, nullptr, false) == 0 ? 0 : kGeneralFailure;
}

}  // namespace lv::ui
