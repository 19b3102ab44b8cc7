// The scan controller: construction, the device factory, login-session and power handling,
// the state predicates and the device threads' entries.
//
// Contents
//   LvScanController()              the USB driver, then the job's steps with this as host
//   hardWareType() ... status()     what the controller tells of the scanner, the job's
//                                   settings and the application the job serves
//   jobEnded() ...                  what the job tells the application at its end
//   devicePageIndex() ...           what the job asks of the device, without reaching into it
//   construct()                     the stored device type, the driver, power and sessions
//   checkCanDeviceAdd() ...         (Predicates) what the monitor status allows now
//   deviceChange()                  (The factory) a scanner's arrival or removal:
//     deviceArrived()                 its device object made, opened, or the fatal alert
//     deviceRemoved()                 its device object released, the removal shown
//   switchHandler() ...             the login session becomes active or inactive
//   wakeCheck() / SystemPowerCallback()  (Power) sleep refused during a scan, the scanner
//                                   released for sleep and taken up again on waking
//   scanClick() ... addScanPreviewImage()  (Device-thread and window entries) the button,
//                                   errors, faces, the sheet counts, the page counters
//   terminateApp() ...              the end of the application, at once or after a driver
//                                   error
//   DoScanCancelForK6200() ...      the K6200's button: the run cancelled; its end-of-job
//                                   command
//   releaseScanObserver()           shut-down: the device objects, the result PDF completed
#include "lvapp/LvScanController.h"

#include "lvcmdblock/DeviceLog.h"
#include "lvcore/Common.h"
#include "lvcore/OcrLibraryState.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/JobSettings.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Clock.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lv::app {

// Held while deviceArrived() swaps the device object, through a whole power message and while
// releaseScanObserver() destroys the objects, so these three cannot overlap. The mutex is not
// recursive: code running under it must not reach deviceArrived() or releaseScanObserver().
// deviceRemoved() takes no lock, which is why wakeCheck() can call deviceChange(false) while
// SystemPowerCallback() holds this one.
std::mutex g_Lock;
// Borrowed pointer to the object in use; m_devices owns it. It has to be cleared before its slot
// is reset, or readers on other threads would load a dangling pointer. Being set does not mean the
// scanner is open: a released object stays here until it is replaced or the controller shuts down.
std::atomic<LvDevCtl*> g_pobjActiveDeviceCtl{nullptr};
// Null until construct() has read the stored device type, and null again after the destructor.
// Callbacks that carry no controller of their own go through it and do nothing while it is null.
std::atomic<LvScanController*> g_pScanController{nullptr};
std::atomic<std::int32_t> DELETE_FILE_MODE{0};
std::atomic<std::uint8_t> TEST_IMAGE{0};
std::atomic<std::int32_t> LONG_PAPER_CROP{0};
std::atomic<std::int32_t> USB_ERROR_TIMES{20};

namespace {

using lv::core::appState;
using lv::plat::PowerMessage;

constexpr std::uint32_t kIOReturnNoDevice = 0xe00002c0;
constexpr std::uint32_t kIOReturnNotResponding = 0xe00002ed;
constexpr std::uint32_t kIOReturnNoResources = 0xe00002be;
constexpr std::uint32_t kSecondScanner = 0xd0010002;
constexpr std::uint32_t kDeviceBusy = 0xd0010004;
constexpr std::uint32_t kOpenRetryCode = 0x10009;
// The one lock result that is waited out: the loops in wakeCheck() and sentJobEndCommandForK6200()
// ask again every 3 ms while they get it and take any other value as final.
constexpr std::uint32_t kLockBusy = 0xe0020002;
constexpr std::uint32_t kNoSemaphore = 0xe0020001;  // the driver has no device lock
constexpr std::uint32_t kNoDeviceObject = 0xf0000001;

// The driver reports arrivals and removals through this plain function, so the controller is found
// through the global. A report that comes while the global is null is dropped, and the code
// deviceChange() returns is not passed on.
void LvDeviceConnectCallback(bool arrived)
{
    if (LvScanController* sc = g_pScanController.load()) {
        (void)sc->deviceChange(arrived);
    }
}

void powerLog(const char* text)
{
    if (LOG_MODE.load() == 1) {
        LOG_VALUE item;
        item.name = text;
        LvDevCtlCommandLog::WriteToDeviceLog(item, kLogPlainLine);
    }
}

// A key without a translation comes back as itself, so an alert then shows for example the text
// DeviceUsed instead of being empty.
std::string localized(const char* key) { return lv::plat::localizedString(key).value_or(key); }

// Tells a scanner that has left the bus from one that is there but fails. deviceArrived() ends
// quietly for the first and raises a fatal alert for the second, because unplugging during opening
// must not end the application.
bool isGone(std::uint32_t usbError)
{
    return usbError == kIOReturnNoDevice || usbError == kIOReturnNotResponding;
}

}  // namespace

// Builds the controller in a passive state: the global stays null, so device reports are dropped
// until construct() has run. The hardware type starts as the default one and is replaced there by
// the stored type.
LvScanController::LvScanController(LvUIControllerPort& ui, const ScanJobStepsMaker& makeSteps,
                                   lv::plat::UsbBackend& backend, DeviceMaker maker)
    : m_ui(ui),
      m_maker(std::move(maker)),
      m_backend(backend),
      m_terminate(requestTermination),
      m_jobSettings(std::make_shared<const lv::settings::JobSettings>())
{
    LvTraceEnter(__func__);
    g_pobjActiveDeviceCtl = nullptr;
    g_pScanController = nullptr;
    m_usbDriver = std::make_unique<LvUSBDriver>(LvDeviceConnectCallback, m_backend, this);
    // a scanner that stops answering is shown while the read still waits for it
    m_usbDriver->setSilenceObserver(
        [this](bool silent) { runOnMain([this, silent] { m_ui.scannerNotAnswering(silent); }); });
    setHardWareType(appState().DEFAULT_DEVICE_TYPE.load());
    g_pDLLModule = nullptr;
    // the steps keep this controller; they are made once everything they may ask of it is
    m_steps = makeSteps(*this);
    assert(m_steps != nullptr);
    LvTraceExit(__func__);
}

// The order matters. The session watcher stops first because its callbacks use this object; the
// device objects go next because they were initialized with a pointer to the USB driver; the
// driver goes last.
LvScanController::~LvScanController()
{
    if (m_logind) {
        m_logind->stop();
    }
    releaseScanObserver();
    m_usbDriver.reset();
    // The global and the preview handler are cleared only if this controller is the registered
    // one, so destroying a controller that never got through construct() leaves another one's
    // registration in place.
    if (g_pScanController.load() == this) {
        g_pScanController = nullptr;
        lv::core::setPreviewHandler(nullptr);
    }
}

std::uint8_t LvScanController::hardWareType() const { return appState().m_ucHardWareType.load(); }

void LvScanController::setHardWareType(std::uint8_t type) { appState().m_ucHardWareType = type; }

std::uint8_t LvScanController::defaultDeviceType() const
{
    return appState().DEFAULT_DEVICE_TYPE.load();
}

bool LvScanController::deleteFileMode() const { return DELETE_FILE_MODE.load() != 0; }

std::uint32_t LvScanController::usbErrorTimes() const
{
    return static_cast<std::uint32_t>(USB_ERROR_TIMES.load());
}

std::int32_t LvScanController::langId() const { return appState().LANG_ID.load(); }

bool LvScanController::longPaperCrop() const { return LONG_PAPER_CROP.load() == 1; }

void LvScanController::addBizTempFile(const std::filesystem::path& file)
{
    m_job.addCardFile(file);
}

// Hands out a shared pointer to a constant object, so a caller keeps one consistent set of
// settings for as long as it holds the pointer, even if takeJobSettings() installs a new set
// meanwhile.
std::shared_ptr<const lv::settings::JobSettings> LvScanController::jobSettings() const
{
    std::lock_guard lock(m_jobSettingsMutex);
    return m_jobSettings;
}

void LvScanController::takeJobSettings()
{
    // The settings are read before the mutex is taken, so jobSettings() on another thread waits
    // just for the pointer swap and not for the reading.
    auto settings = std::make_shared<const lv::settings::JobSettings>(
        lv::settings::readJobSettings(extAppInCharge(), m_nExtAppIndex.load() != 0));
    std::lock_guard lock(m_jobSettingsMutex);
    m_jobSettings = std::move(settings);
}

// Copies the flags one by one from separate atomics. Each value is valid by itself, but another
// thread may change one between two loads, so the fields need not all belong to the same moment.
LvScanController::Status LvScanController::status() const
{
    Status s;
    s.connected = m_IsDeviceConnected.load();
    s.asleep = m_bIsDeviceSleep.load();
    s.poweredOff = m_bIsDevicePowerOff.load();
    s.locationId = m_uiConnectingDeviceLocationID.load();
    s.powerValue = m_ucPowerVal.load();
    s.extAppScan = m_bExtAppScan.load();
    s.extAppOrder = m_siExtAppOrder.load();
    s.extAppIndex = m_nExtAppIndex.load();
    s.activeScan = m_bActiveScan.load();
    s.activeAppId = m_nActiveAppID.load();
    s.continueScanWindowOpen = m_iContinueScanWndOpenning.load() == 1;
    s.k6200Button = m_iScanButtonClickedStatusK6200.load();
    s.secondScannerPending = m_bIsNeedDoDeviceChangeByManyScanner.load();
    s.sleepAlertPending = m_bIsNeedShowDeviceSleepingAlert.load();
    return s;
}

// All three conditions must hold: the application flag is 1, no external application started the
// scan, and no external application is selected (index 0).
bool LvScanController::zarerArorReceivesResults() const
{
    return appState().m_bHopdeck.load() == 1 && !m_bExtAppScan.load() && m_nExtAppIndex.load() == 0;
}

// Clears the mark that an external application started the scan, but leaves its index and order as
// they are. From here on checkManagerStatusCanExecUSBError() can be true in the idle state again.
void LvScanController::jobEnded()
{
    m_bExtAppScan = false;
    m_job.setScanOrProcessing(false);
}

void LvScanController::closeJobSettingsStores()
{
    NConfigMethods::CloseConfig();
    NExtAppConfigMethods::CloseConfig();
}

void LvScanController::setResultPageCount(std::int32_t pages) { appState().iPDFPages = pages; }

void LvScanController::searchableFileBegun(std::int32_t file) { appState().iCancelPDFs = file; }

void LvScanController::setEngineMask(std::uint32_t mask) { appState().g_nEGInUseNumber = mask; }

std::uint32_t LvScanController::devicePageIndex() const
{
    return m_DeviceCtl != nullptr ? m_DeviceCtl->pageIndex() : 0;
}

void LvScanController::runSheetsCounted()
{
    if (m_DeviceCtl != nullptr) {
        m_DeviceCtl->setPageIndex(0);
    }
}

bool LvScanController::a3HalfPending() const
{
    return m_DeviceCtl != nullptr && m_DeviceCtl->a3HalfPending();
}

// Returns false only when there is no device object. A single property that cannot be read leaves
// its field as the caller set it, so the caller should fill in defaults first; the page total is
// the exception and becomes 0 on a failed read.
bool LvScanController::readScannerFacts(ScannerFacts* facts)
{
    if (m_DeviceCtl == nullptr) {
        return false;
    }
    LV_PROPVALUE value;
    if (m_DeviceCtl->ReadProps(FIRMWARE_REVISION, &value) == 0) {
        const auto* text = reinterpret_cast<const char*>(value.bytes);
        // The revision is at most 5 characters and need not be terminated within them, so the
        // length is bounded here instead of relying on a closing zero byte.
        facts->firmware.assign(text, strnlen(text, 5));
    }
    if (m_DeviceCtl->ReadProps(USB_RELEASE_NUMBER, &value) == 0) {
        std::memcpy(&facts->usbRelease, value.bytes, sizeof facts->usbRelease);
    }
    if (m_DeviceCtl->ReadProps(USBPower, &value) == 0) {
        facts->power = value.bytes[0];
    }
    (void)getManipulateCount1(&facts->totalPages);
    return true;
}

bool LvScanController::carrierSheetFound() const
{
    return m_DeviceCtl != nullptr && m_DeviceCtl->carrierSheetFound();
}

// Tells the device object that one face has been stored. With sheetIndex 2 the front is face 5 and
// the back face 6, while noteFaceSaved() gets the sheet number counted from 1, here 3. Saving the
// face named by faceEndingFreshJob() ends the fresh-job state.
void LvScanController::faceSaved(std::size_t sheetIndex, bool front)
{
    if (m_DeviceCtl == nullptr) {
        return;
    }
    // the device numbers the faces from 1, two to a sheet
    const std::int64_t face = static_cast<std::int64_t>(sheetIndex) * 2 + (front ? 1 : 2);
    if (m_DeviceCtl->faceEndingFreshJob() == face) {
        m_DeviceCtl->setFreshJob(false);
    }
    m_DeviceCtl->noteFaceSaved(static_cast<std::uint32_t>(sheetIndex) + 1, front);
}

// The answer is the reverse of what renewFreshJob() returns, and the call may change the device's
// state, so ask once per report and keep the result. Without a device there is no turn.
bool LvScanController::takeCropReportTurn()
{
    if (m_DeviceCtl == nullptr) {
        return false;
    }
    return !m_DeviceCtl->renewFreshJob();
}

std::vector<LvDevCtl::FaceLeftAsFed> LvScanController::takeFacesLeftAsFed()
{
    if (m_DeviceCtl == nullptr) {
        return {};
    }
    return m_DeviceCtl->takeFacesLeftAsFed();
}

std::vector<LvDevCtl::SheetFace> LvScanController::takeFacesUncut()
{
    if (m_DeviceCtl == nullptr) {
        return {};
    }
    return m_DeviceCtl->takeFacesUncut();
}

// The lock lives inside the device object, so the pointer is good only as long as that object is;
// deviceArrived() and releaseScanObserver() can destroy it. Null when there is no device.
DeviceDataLock* LvScanController::deviceDataLock()
{
    return m_DeviceCtl != nullptr ? &m_DeviceCtl->deviceDataLock() : nullptr;
}

std::uint16_t LvScanController::scanResolution() const
{
    return m_DeviceCtl != nullptr ? m_DeviceCtl->props().SCAN_RES_X : 0;
}

// On false, x and y are left untouched. That happens without a device and when RESO_MODE is 1, so
// the caller must test the result before using the values.
bool LvScanController::fixedScanResolution(std::uint16_t* x, std::uint16_t* y) const
{
    if (m_DeviceCtl == nullptr || m_DeviceCtl->props().RESO_MODE == 1) {
        return false;
    }
    *x = m_DeviceCtl->props().SCAN_RES_X;
    *y = m_DeviceCtl->props().SCAN_RES_Y;
    return true;
}

std::uint32_t LvScanController::engineMask() const { return appState().g_nEGInUseNumber.load(); }

// On the main thread the task has finished when this returns; from any other thread it is merely
// queued. Callers must therefore not count on its effects, and tasks should capture values rather
// than references to locals.
void LvScanController::runOnMain(std::function<void()> task)
{
    if (lv::plat::MainLoop::isMainThread()) {
        task();
    } else {
        (void)lv::plat::MainLoop::post(std::move(task));
    }
}

// Brings the controller into service. A failure to read the device type returns its code before
// anything is registered, so the object stays passive. A driver that cannot start does not fail
// the call: the result is still 0.
std::int32_t LvScanController::construct(bool watchLogind)
{
    LvTraceEnter(__func__);
    unsigned char type = 0;
    const std::int32_t rc = NConfigMethods::GetDeviceType(&type);
    if (rc != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Get Device Type error(error code=%ld)",
                      static_cast<long>(rc));
        ConsoleLogPrint(__LINE__, __FILE__, __func__, rc, text);
        return rc;
    }
    setHardWareType(type);
    // Must come before the driver's Initialize() below, since LvDeviceConnectCallback() drops
    // reports while the global is null and a scanner found during start would go unnoticed.
    g_pScanController = this;
    lv::core::setPreviewHandler([this](const lv::plist::Dict& d) { addScanPreviewImage(d); });
    if (watchLogind) {
        m_logind = std::make_unique<lv::plat::LogindWatcher>();
        // The power handler runs directly on the watcher's thread because its return value is the
        // answer to the sleep request. A session change needs no answer and touches the windows,
        // so it is handed to the main thread.
        const bool watching = m_logind->start(
            [this](PowerMessage m) { return SystemPowerCallback(m); },
            [this](bool active) { runOnMain([this, active] { switchHandler(active); }); });
        if (!watching) {
            m_logind.reset();  // no logind: power and session changes go unnoticed
        }
    }
    if (m_usbDriver->Initialize() == kNoSemaphore && !m_usbDriver->lockProblemPath().empty()) {
        // without the device lock no scanner is ever opened: the user learns what is in
        // its way, and the manager stays up for its settings
        (void)MsgNotify(localized("OrvLvMon"),
                        lv::plat::fillFormat(localized("DeviceLockUnusable"),
                                             {m_usbDriver->lockProblemPath()}));
    }
    LvTraceExit(__func__);
    return 0;
}

void LvScanController::setPlugRef(void* ref, _A3AttachInterfaceStruct** iface)
{
    m_A3AttachRef = ref;
    m_A3Interface = iface;
}

// ---- Predicates ----

bool LvScanController::checkCanDeviceAdd()
{
    if (lv::plat::MainLoop::isMainThread()) {
        m_ui.updateMonitorStatus();
    }
    const std::uint32_t s = m_ui.monitorStatus();
    return s == kStatusIdle || s == kStatusSettings || s == kStatusSettingsChild ||
           s == kStatusAbout || s == kStatusPreferences;
}

// Relies on the numeric order of the status constants: those up to kStatusPreferences let the
// application end. deviceArrived() uses it to choose between showing the second-scanner alert now
// and remembering it for later.
bool LvScanController::checkCanTerminateApp()
{
    if (lv::plat::MainLoop::isMainThread()) {
        m_ui.updateMonitorStatus();
    }
    return m_ui.monitorStatus() <= kStatusPreferences;
}

bool LvScanController::checkErrWindowCanContinueScan()
{
    if (lv::plat::MainLoop::isMainThread()) {
        m_ui.updateMonitorStatus();
    }
    return m_ui.isErrorWindowOpenning() && m_ui.canDoContinueScan();
}

// Sleep is refused during a scan, while the custom-size alert or the continue-scan window is open,
// in the multi-feed state, and while an error window still offers to continue. In these cases
// releasing the scanner would break off a job the user can go on with.
bool LvScanController::checkCanDeviceSleep()
{
    if (lv::plat::MainLoop::isMainThread()) {
        m_ui.updateMonitorStatus();
    }
    LvDevCtl* active = g_pobjActiveDeviceCtl.load();
    if ((active && active->isScanning()) || m_job.customSizeAlertOpen() ||
        m_ui.monitorStatus() == kStatusMultiFeed || m_iContinueScanWndOpenning.load() == 1) {
        return false;
    }
    return !checkErrWindowCanContinueScan();
}

// Also a range test on the order of the status constants. Idle counts only when no scan or
// processing is under way, since the status can be idle while the job still works in the
// background.
bool LvScanController::checkManagerStatusCanExecUSBError()
{
    const std::uint32_t s = m_ui.monitorStatus();
    return (s >= kStatusSettings && s <= kStatusPreferences) ||
           (s == kStatusIdle && !m_job.scanOrProcessing());
}

// ---- The factory ----

void LvScanController::releaseActiveDevice()
{
    if (LvDevCtl* active = g_pobjActiveDeviceCtl.load()) {
        (void)active->ReleaseDevice();
    }
    m_IsDeviceConnected = false;
    m_bIsDevicePowerOff = true;
    m_uiConnectingDeviceLocationID = 0;
    (void)SendNotificationQueueToMonitor(MonitorCommandID::DevChange, 1);
}

// Gate in front of deviceArrived() and deviceRemoved(). It decides from the window status, the
// power flags and the login session whether a report is acted on now, left for
// needAddDeviceByController(), or refused because the application is already ending.
std::uint32_t LvScanController::deviceChange(bool arrived)
{
    LvTraceEnter(__func__);
    const bool canAdd = checkCanDeviceAdd();
    // A scanner that comes back after power-off or sleep while a job window is open is ignored for
    // now. The flags stay set, so needAddDeviceByController() later gets past its early return and
    // asks the driver for it again.
    if (!canAdd && (m_bIsDevicePowerOff.load() || m_bIsDeviceSleep.load()) && arrived) {
        return 0;
    }
    if (canAdd && arrived) {
        m_bIsDevicePowerOff = false;
        m_bIsDeviceSleep = false;
    }
    if (appState().m_bAppExitError.load()) {
        return 0xf0000001;
    }
    // An actual removal withdraws the alert noted when sleep cut off a scan; otherwise the next
    // needAddDeviceByController() would show it and end the application.
    if (m_bIsNeedShowDeviceSleepingAlert.load() && m_usbDriver->isRemoving()) {
        m_bIsNeedShowDeviceSleepingAlert = false;
    }
    const bool scanning = m_ui.monitorStatus() == kStatusScanning;
    // With the login session inactive, a scanner is left alone so that the active user's session
    // can open it. The exception is a running scan, which still gets its arrivals and removals;
    // any other removal just releases the device.
    if (!m_bCurrentUser.load()) {
        if (!arrived) {
            if (scanning) {
                return deviceRemoved();
            }
            if (m_IsDeviceConnected.load()) {
                releaseActiveDevice();
            }
            return 0;
        }
        return scanning ? deviceArrived() : 0;
    }
    return arrived ? deviceArrived() : deviceRemoved();
}

// Works in two stages: under g_Lock the object for the model is replaced, and after that, without
// the lock, the scanner is opened and the result turned into a connected state, a quiet return or
// a fatal alert.
std::uint32_t LvScanController::deviceArrived()
{
    const std::uint16_t productId = m_usbDriver->productId();
    std::uint32_t pending = 0;
    {
        std::lock_guard lock(g_Lock);
        const DeviceFactoryEntry* entry = findDeviceFactoryEntry(productId);
        if (!entry) {
            m_IsDeviceConnected = false;
            return 0xf0000001;
        }
        LvDevCtl* active = g_pobjActiveDeviceCtl.load();
        // A scanner is already open, so the new one is a second. The alert waits until the lock is
        // released: on the main thread it runs right in this call, and the power handler and
        // releaseScanObserver() would be held up behind it.
        if (active && active->isDeviceOpen()) {
            pending = kSecondScanner;
        } else {
            // A job can outlive its device object. If the scanner was lost after page index 7, the
            // new object starts at 7 too, so sheets fed after reconnecting continue the numbering
            // instead of starting over.
            const std::uint32_t pageIndex = active ? active->pageIndex() : 0;
            const bool fresh = active ? active->freshJob() : true;
            std::unique_ptr<LvDevCtl>& slot = m_devices[static_cast<int>(entry->deviceClass)];
            // Both borrowed pointers are cleared before the old object of this class is destroyed.
            // If the last scanner was of another class, its closed object stays in its own slot.
            if (slot) {
                if (g_pobjActiveDeviceCtl.load() == slot.get()) {
                    g_pobjActiveDeviceCtl = nullptr;
                }
                if (m_DeviceCtl == slot.get()) {
                    m_DeviceCtl = nullptr;
                }
                slot.reset();
            }
            std::unique_ptr<LvDevCtl> object = m_maker(entry->deviceClass);
            if (!object) {
                char text[96];
                std::snprintf(text, sizeof text, "%s: model not available in this build",
                              deviceClassName(entry->deviceClass));
                ConsoleLogPrint(__LINE__, __FILE__, __func__,
                                static_cast<std::int32_t>(kModelNotAvailableInThisBuild), text);
                m_IsDeviceConnected = false;
                return kModelNotAvailableInThisBuild;
            }
            object->setPageIndex(pageIndex);
            object->setFreshJob(fresh);
            object->SetScanController(this);
            // On failure the new object is destroyed on return and the slot stays empty. It is
            // published in the slot and the global only once initialized, so other threads do not
            // see a half-prepared device.
            const std::uint32_t rc = object->Initialize(m_usbDriver.get());
            if (rc != 0) {
                m_IsDeviceConnected = false;
                return rc;
            }
            if (classTakesCarrierSheet(entry->deviceClass) && m_A3Interface) {
                object->SetA3Attach(static_cast<__CFBundle*>(m_A3AttachRef), m_A3Interface);
            }
            slot = std::move(object);
            g_pobjActiveDeviceCtl = slot.get();
        }
    }
    if (pending == kSecondScanner) {
        if (!checkCanTerminateApp()) {
            // A job is still open, so the second scanner is only noted.
            // needAddDeviceByController() finds the flag later, releases the first scanner and has
            // the driver report again.
            m_bIsNeedDoDeviceChangeByManyScanner = true;
            return 0;
        }
        return showFatalAlert(FatalAlert::MoreThanOneScanner, pending);
    }
    m_DeviceCtl = g_pobjActiveDeviceCtl.load();
    std::uint32_t rc = m_DeviceCtl->CreateDevice();
    const std::uint32_t usbError = m_DeviceCtl->lastUsbError();
    // Opening failed in a way that may pass. With no USB error, or one that says the scanner is
    // gone, the arrival is dropped quietly; a different USB error, such as 0xe00002be, leads to
    // the alert.
    if (rc == kOpenRetryCode) {
        if (usbError != 0 && !isGone(usbError)) {
            return showFatalAlert(FatalAlert::FailToCreateDevice, rc);
        }
        m_IsDeviceConnected = false;
        return 0;
    }
    if (rc == kSecondScanner) {
        return showFatalAlert(FatalAlert::MoreThanOneScanner, rc);
    }
    // Another holder may be about to let go of the scanner, so there is one second try after half
    // a second. If that fails with whatever code, the user is told the device is in use. A scanner
    // that is gone or a lack of USB resources ends without alert.
    if (rc == kDeviceBusy) {
        if (isGone(usbError) || usbError == kIOReturnNoResources) {
            return 0;
        }
        lv::clock().sleepFor(std::chrono::milliseconds(500));
        rc = m_DeviceCtl->CreateDevice();
        if (rc != 0) {
            return showFatalAlert(FatalAlert::DeviceUsed, rc);
        }
    } else if (rc != 0) {
        if (isGone(usbError)) {
            return 0;
        }
        return showFatalAlert(FatalAlert::FailToCreateDevice, rc);
    }
    m_IsDeviceConnected = true;
    // The type follows the scanner actually opened and replaces the stored or default one. It is
    // set before the windows are told, and a copy travels with the queued task so a later change
    // cannot alter this message.
    setHardWareType(deviceTypeForProductId(productId));
    m_uiConnectingDeviceLocationID = m_usbDriver->locationId();
    const std::uint8_t type = hardWareType();
    if (lv::plat::MainLoop::isMainThread()) {
        return m_ui.deviceChange(type);
    }
    runOnMain([this, type] { (void)m_ui.deviceChange(type); });
    return 0;
}

// Shows the removal with the type of the scanner last opened, as that type is not reset. Like
// releaseActiveDevice() it closes the scanner but keeps its object for a later return.
std::uint32_t LvScanController::deviceRemoved()
{
    m_IsDeviceConnected = false;
    if (LvDevCtl* active = g_pobjActiveDeviceCtl.load()) {
        (void)active->ReleaseDevice();
    }
    m_bIsDevicePowerOff = true;
    m_uiConnectingDeviceLocationID = 0;
    const std::uint8_t type = hardWareType();
    if (lv::plat::MainLoop::isMainThread()) {
        return m_ui.deviceChange(type);
    }
    runOnMain([this, type] { (void)m_ui.deviceChange(type); });
    return 0;
}

// Sets the exit flag first, which makes deviceChange() refuse later reports, then shows the alert
// and ends the application on the main thread. Called from another thread it returns the code
// before the alert has been seen.
std::uint32_t LvScanController::showFatalAlert(FatalAlert alert, std::uint32_t code)
{
    appState().m_bAppExitError = true;
    m_job.setAbsoluteError(true);
    const char* key = "FailToCreateDevice";
    const char* help = "AlertFailToCreateDeviceURL";
    if (alert == FatalAlert::MoreThanOneScanner) {
        key = "MoreThanOneScanner";
        help = "AlertMoreThanOneScannerURL";
    } else if (alert == FatalAlert::DeviceUsed) {
        key = "DeviceUsed";
        help = "AlertDeviceUsedURL";
    }
    std::string message = localized(key);
    // This text alone has a place for the code, written in hexadecimal without prefix: 0xd0010004
    // appears as d0010004.
    if (alert == FatalAlert::FailToCreateDevice) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", code);
        message = lv::plat::fillFormat(message, {hex});
    }
    // Alerts belong to the main thread; the power thread hands this over in order.
    runOnMain([this, message, help] {
        m_ui.setMonitorStatus(kStatusError);
        m_ui.setFrontProcess();
        (void)MsgNotifyHasHelp(localized("OrvLvMon"), message, help);
        terminateApp();
    });
    m_job.setAbsoluteError(false);
    m_IsDeviceConnected = false;
    return code;
}

// Runs on the main thread, where the status refresh belongs. Leaving the session releases the
// scanner unless a job holds it; returning asks for it again, or leaves that to a later
// needAddDeviceByController() if a job is in the way.
void LvScanController::switchHandler(bool becameActive)
{
    m_ui.updateMonitorStatus();
    const std::uint32_t s = m_ui.monitorStatus();
    if (!becameActive) {
        m_bCurrentUser = false;
        if (m_IsDeviceConnected.load() && !jobHoldsScanner(s) && !m_ui.status().zarerArorRuns) {
            releaseActiveDevice();
        }
        return;
    }
    m_bCurrentUser = true;
    // Set even when the scanner is not asked for right now. It keeps needAddDeviceByController()
    // from returning early when neither power-off nor sleep was noted.
    m_bIsNeedDoDeviceChangeBySwitchHandler = true;
    if (s != kStatusConsumables && !jobHoldsScanner(s) && !m_ui.status().zarerArorRuns) {
        PostAddDeviceByController();
    }
}

// Catches up on device changes that had to wait. A noted loss through sleep or a driver error ends
// the application; otherwise, if one of the four flags is set, the scanner is released and the
// driver is asked to report it anew.
void LvScanController::needAddDeviceByController()
{
    // Read and cleared in one step, so the alert is shown once even if this is called again while
    // it is open.
    if (m_bIsNeedShowDeviceSleepingAlert.exchange(false)) {
        appState().m_bAppExitError = true;
        m_job.setAbsoluteError(true);
        m_ui.setMonitorStatus(kStatusError);
        m_ui.setFrontProcess();
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", kDeviceBusy);
        (void)MsgNotifyHasHelp(localized("OrvLvMon"),
                               lv::plat::fillFormat(localized("FailToCreateDevice"), {hex}),
                               "AlertFailToCreateDeviceURL");
        terminateApp();
        return;
    }
    if (!m_bIsDevicePowerOff.load() && !m_bIsDeviceSleep.load() &&
        !m_bIsNeedDoDeviceChangeByManyScanner.load() &&
        !m_bIsNeedDoDeviceChangeBySwitchHandler.load()) {
        return;
    }
    m_bIsDevicePowerOff = false;
    m_bIsDeviceSleep = false;
    m_bIsNeedDoDeviceChangeByManyScanner = false;
    m_bIsNeedDoDeviceChangeBySwitchHandler = false;
    // The scanner must be closed first, or deviceArrived() would find it open and take its own new
    // report for a second scanner. The release sets the power-off flag again; deviceChange()
    // clears it when the arrival is accepted.
    if (m_IsDeviceConnected.load()) {
        releaseActiveDevice();
    }
    LvUSBDriver::AddDeviceForController();
}

// ---- Power ----

void LvScanController::wakeCheck()
{
    LvDevCtl* active = g_pobjActiveDeviceCtl.load();
    if (!m_IsDeviceConnected.load() || !active) {
        return;
    }
    if (active->buttonPollingPaused()) {
        active->setWokeFromSleep();
        std::uint32_t rc = 0;
        while ((rc = m_usbDriver->LockDevice()) == kLockBusy) {
            lv::clock().sleepFor(std::chrono::milliseconds(3));
        }
        const std::uint32_t ready = active->DoCheckScanReady();
        // Unlock only what was locked: the readiness check also runs when the lock failed for a
        // reason other than being busy.
        if (rc == 0) {
            (void)m_usbDriver->UnlockDevice();
        }
        powerLog(ready == 0 ? "The scanner is ready after wake."
                            : "The scanner is gone after wake.");
        if (ready != 0) {
            (void)deviceChange(false);
        }
    }
    // The pointer is still valid after deviceChange(false), because a removal closes the device
    // object without destroying it.
    active->setButtonPollingPaused(false);
}

// Returns false only to refuse a request to sleep; for the other messages the result is true. A
// scanner not released here stays open through sleep and is tested by wakeCheck().
bool LvScanController::SystemPowerCallback(lv::plat::PowerMessage message)
{
    // The message types as the system's power messages number them.
    static constexpr unsigned long kMessageTypes[] = {0xe0000270, 0xe0000280, 0xe0000290,
                                                      0xe0000300};
    char received[48];
    // The message value serves as index, so the table must keep the order of the PowerMessage
    // enumerators and have an entry for each.
    std::snprintf(received, sizeof received, "messageType %08lx, arg %08lx",
                  kMessageTypes[static_cast<int>(message)], 0ul);
    lv::plat::console().write(lv::plat::SysLogPriority::Info, received);
    powerLog("===================== SystemPowerCallback begin =====================");
    std::lock_guard lock(g_Lock);
    bool allow = true;
    LvDevCtl* active = g_pobjActiveDeviceCtl.load();
    const bool connected = m_IsDeviceConnected.load() && active;
    const auto releaseForSleep = [this] {
        m_bIsDeviceSleep = true;
        if (LvDevCtl* a = g_pobjActiveDeviceCtl.load()) {
            (void)a->ReleaseDevice();
        }
        m_bIsDevicePowerOff = true;
        m_uiConnectingDeviceLocationID = 0;
        m_IsDeviceConnected = false;
        (void)SendNotificationQueueToMonitor(MonitorCommandID::DevChange, 1);
    };
    switch (message) {
        case PowerMessage::CanSystemSleep:
            if (connected) {
                // Button polling is paused before the decision, so a button press cannot start a
                // scan between the check and the sleep. A refusal has to resume it, or the button
                // would stay dead.
                active->setButtonPollingPaused(true);
                if (!checkCanDeviceSleep()) {
                    allow = false;
                    active->setButtonPollingPaused(false);
                    powerLog("The system may not sleep while the scanner works.");
                } else {
                    // Waits for a button check already under way, so the scanner is not closed in
                    // the middle of an exchange. g_Lock is held meanwhile, so the button check
                    // must not wait for that lock.
                    while (active->isButtonCheckRunning()) {
                        lv::clock().sleepFor(std::chrono::milliseconds(100));
                    }
                    if (!checkCanDeviceAdd()) {
                        releaseForSleep();
                    }
                }
            }
            if (allow) {
                lv::plat::console().write(lv::plat::SysLogPriority::Info, "System can sleep.");
            }
            break;
        // Sleep can no longer be refused here. A scan in progress is lost, which is noted so that
        // needAddDeviceByController() shows the alert and ends the application.
        case PowerMessage::SystemWillSleep:
            if (connected) {
                active->setButtonPollingPaused(true);
                if (!checkCanDeviceAdd()) {
                    if (active->isScanning()) {
                        m_bIsNeedShowDeviceSleepingAlert = true;
                    }
                    releaseForSleep();
                }
            }
            break;
        case PowerMessage::SystemWillNotSleep:
            if (connected) {
                active->setButtonPollingPaused(false);
            }
            break;
        case PowerMessage::SystemHasPoweredOn:
            wakeCheck();
            break;
    }
    powerLog("===================== SystemPowerCallback end =====================");
    return allow;
}

// ---- Device-thread and window entries ----

std::int32_t LvScanController::scanClick()
{
    if (m_IsDeviceConnected.load()) {
        (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanClick, 1);
    }
    return 0;
}

// Records the job's error and notifies the monitor. The first error wins: a later one is dropped
// unless the kept code is 0xd0040050 and an image could not be saved. Outside the scanning state
// an error counts only with such a save error.
std::int32_t LvScanController::occurScanError(std::uint32_t code)
{
    lv::clock().sleepFor(std::chrono::milliseconds(500));
    // The status refresh belongs to the main thread; a device thread reads the last value.
    if (lv::plat::MainLoop::isMainThread()) {
        m_ui.updateMonitorStatus();
    }
    const std::uint32_t kept = m_job.lastReturn();
    const std::int32_t saveError = m_job.saveImageError();
    if (m_ui.monitorStatus() != kStatusScanning && saveError == 0) {
        return 0;
    }
    if (kept != 0 && !(kept == 0xd0040050 && saveError != 0)) {
        return 0;
    }
    std::uint32_t error = code;
    // This code is replaced by the device's own processing error when there is one, as that names
    // the cause more closely. With none recorded, the code is kept as it came.
    if (code == 0xd0040050) {
        if (LvDevCtl* d = m_DeviceCtl; d && d->processingError() != 0) {
            error = d->processingError();
        }
    }
    m_job.setLastReturn(error);
    (void)SendNotificationQueueToMonitor(MonitorCommandID::OcurError, 1);
    return 0;
}

void LvScanController::scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage)
{
    m_steps->scanComplete(page, isLastPage);
}

bool LvScanController::runOutcomePending() const
{
    // A started run always reports its outcome (its last page, or its error) before its
    // thread ends; until the job's end handlers have run, that report ends the job.
    return m_bRunStarted.load();
}

void LvScanController::removeSheetImageWithIndex(std::int32_t index)
{
    m_steps->removeSheetImageWithIndex(index);
}

// Marks the scan cancelled and still counts the sheets fed so far, taken from the device's page
// index.
void LvScanController::occourIMFRErr()
{
    m_job.setScanCanceled(true);
    if (m_DeviceCtl) {
        m_job.addScannedPapers(static_cast<std::int32_t>(m_DeviceCtl->pageIndex()));
    }
}

// Adds the sheets of the run to the job's count, except after an error while combining files.
void LvScanController::flushScanPapeNumber()
{
    if (!m_job.combineFileError() && m_DeviceCtl) {
        m_job.addScannedPapers(static_cast<std::int32_t>(m_DeviceCtl->pageIndex()));
    }
}

std::uint32_t LvScanController::scannedPaperCount()
{
    return m_DeviceCtl ? m_DeviceCtl->scannedPaperCount() : 0;
}

void LvScanController::addScannedPaperCount()
{
    if (m_DeviceCtl) {
        m_DeviceCtl->addScannedPaper();
    }
}

namespace {

// Shared by the three counters. The count is set to 0 on failure, so the return code alone tells a
// true zero from a failed read. The first four bytes are taken in the machine's byte order: 10 27
// 00 00 gives 10000 on a little-endian machine. A null count is allowed.
std::uint32_t readCounter(LvDevCtl* device, LV_PROP_ID id, std::uint32_t* count)
{
    std::uint32_t value = 0;
    std::uint32_t rc = kNoDeviceObject;
    if (device != nullptr) {
        LV_PROPVALUE read;
        rc = device->ReadProps(id, &read);
        if (rc == 0) {
            std::memcpy(&value, read.bytes, sizeof value);
        }
    }
    if (count != nullptr) {
        *count = value;
    }
    return rc;
}

// Only the id is filled in; the value written is the one an LV_PROP is constructed with. There is
// no such function for the first counter, which readScannerFacts() reports as the page total.
std::uint32_t clearCounter(LvDevCtl* device, LV_PROP_ID id)
{
    if (device == nullptr) {
        return kNoDeviceObject;
    }
    LV_PROP zero;
    zero.id = id;
    return device->WriteProps(&zero, 1);
}

}  // namespace

std::uint32_t LvScanController::getManipulateCount1(std::uint32_t* count)
{
    return readCounter(m_DeviceCtl, CONSUME_COUNT1, count);
}

std::uint32_t LvScanController::getManipulateCount2(std::uint32_t* count)
{
    return readCounter(m_DeviceCtl, CONSUME_COUNT2, count);
}

std::uint32_t LvScanController::getManipulateCount3(std::uint32_t* count)
{
    return readCounter(m_DeviceCtl, CONSUME_COUNT3, count);
}

std::uint32_t LvScanController::resetManipulateCount2()
{
    return clearCounter(m_DeviceCtl, CONSUME_COUNT2);
}

std::uint32_t LvScanController::resetManipulateCount3()
{
    return clearCounter(m_DeviceCtl, CONSUME_COUNT3);
}

// A failed read stores 0, while a missing device leaves the previous value, so status() may still
// show the power of a scanner that has gone.
void LvScanController::getDevicePower()
{
    if (m_DeviceCtl == nullptr) {
        return;
    }
    LV_PROPVALUE value;
    m_ucPowerVal = m_DeviceCtl->ReadProps(USBPower, &value) == 0 ? value.bytes[0] : 0;
}

std::filesystem::path LvScanController::getThumbNailImg() { return m_job.thumbNail(); }

std::filesystem::path LvScanController::getThumbNailImgForErrWnd()
{
    return m_job.thumbNailForErrWnd();
}

void LvScanController::closeAllSheetWindow() { m_ui.closeAllSheetWindow(); }

void LvScanController::addScanPreviewImage(const lv::plist::Dict& preview)
{
    // the previews come from the transfer thread; the windows take them on the main thread
    // (through the global, so a preview still queued when the controller goes is dropped)
    runOnMain([preview] {
        if (LvScanController* sc = g_pScanController.load()) {
            sc->m_ui.addScanPreviewImage(preview);
        }
    });
}

// The sheet windows are closed before the end is requested. The request itself is a replaceable
// function, and an empty one leaves the application running.
void LvScanController::terminateApp()
{
    closeAllSheetWindow();
    if (m_terminate) {
        m_terminate();
    }
}

// Without a connected scanner a driver error is ignored. Otherwise it takes the path of a lost
// sleep, so the alert shows d0010004 whatever the driver's error was.
void LvScanController::terminateAppWhenUSBDriverError()
{
    if (!m_IsDeviceConnected.load()) {
        return;
    }
    m_bIsNeedShowDeviceSleepingAlert = true;  // the same alert and end as after a lost sleep
    needAddDeviceByController();
}

// The button has two meanings, kept in the status value: 2 when the second half of an A3 carrier
// sheet is outstanding and the job is to be finished, 1 when the run is cancelled. With 1 the scan
// window is told only if it is open.
void LvScanController::DoScanCancelForK6200()
{
    if (m_DeviceCtl != nullptr && m_DeviceCtl->a3HalfPending()) {
        // one half of an A3 carrier sheet is scanned: the button ends the job
        m_iScanButtonClickedStatusK6200 = 2;
        m_ui.doScanFinishForK6200();
        return;
    }
    m_iScanButtonClickedStatusK6200 = 1;
    if (m_ui.isScanWindowOpenning()) {
        m_ui.setScanWindowScanCancelStatus(true);
    }
}

// Sent just for models whose table row asks for it. The exchange needs the device lock, and unlike
// wakeCheck() this wait gives up when the scanner is disconnected, so it cannot hang on a scanner
// that has left.
void LvScanController::sentJobEndCommandForK6200()
{
    LvDevCtl* device = m_DeviceCtl;
    if (device == nullptr || !lv::models::modelRow(hardWareType()).jobEndCommand ||
        !m_IsDeviceConnected.load() || !m_usbDriver) {
        return;
    }
    std::uint32_t rc = 0;
    while ((rc = m_usbDriver->LockDevice()) == kLockBusy) {
        if (!m_IsDeviceConnected.load()) {
            return;
        }
        lv::clock().sleepFor(std::chrono::milliseconds(3));
    }
    if (rc != 0) {
        return;  // no exchange with the scanner without its lock
    }
    (void)device->JobEnd();
    (void)m_usbDriver->UnlockDevice();
}

// Clears the borrowed pointers first, so other threads find no device, then closes and destroys
// each object. A second call finds the slots empty and does no more to the devices. It takes
// g_Lock, so the caller must not hold it.
void LvScanController::releaseScanObserver()
{
    std::lock_guard lock(g_Lock);
    g_pobjActiveDeviceCtl = nullptr;
    m_DeviceCtl = nullptr;
    for (std::unique_ptr<LvDevCtl>& d : m_devices) {
        if (d) {
            (void)d->ReleaseDevice();
            d.reset();
        }
    }
    m_IsDeviceConnected = false;
    // the device threads have ended: the result PDF they fed is completed, so a job still
    // open keeps its pages in a whole file
    m_steps->closeResultPdf();
}

// Returns a copy made under the mutex, so the caller can go through the list while a device thread
// writes new properties.
std::vector<LV_PROP> LvScanController::lastWrittenProperties() const
{
    std::lock_guard lock(m_propsMutex);
    return m_lastProps;
}

}  // namespace lv::app
