// Scan job start: the command router, doScan with its checks and three ends, the device
// property list, the carrier-sheet values and the save-folder check.
//
// Contents
//   sendCommondToMonitor()          the menus' scans and the searchable run's ends, routed
//   normalEnd() / errorEnd() /      the three ends of a start that does not scan: nothing
//   startFailure()                  to do, an error shown, a failure after the status
//   extAppInCharge() ...            the extension application in charge and its description
//   findExtensionAppInFront()       the application in front that asked for the job
//   doScan()                        a run of the job, new or continued, its steps in order:
//     resetLaunchFlags()              the viewer's launch notes of the last job
//     resetJobState() / startRun()    what a new job and every run start from
//     passPaperSizesToPlugin()        the carrier-sheet plug-in's page sizes
//     loadOcrEngines()                the engines the job's recognition needs
//     openJobDescription()            the description of the application in charge
//     applyCardModeSettings()         the business-card job's folder and quality
//     runScanType()                   two-sided or one-sided, as asked or as set
//     confirmCustomPageSize()         a custom size the scanner cannot take is asked about
//     writeScannerProperties()        the property list to the device
//     refuseLongPageAt600Dpi()        long pages are not scanned at 600 dpi
//   continueScan() / cancelScan()   the continue-scan window's scan; a run cancelled
//   makePropertyArray()             the job's settings as the device's property list
//   checkSaveFolder()               a file can be made in the save folder
//   read/writeCurrentCarrier...()   the carrier-sheet values of the plug-in's domain
//   changeLocalPaperSizeParam()     the plug-in's page-size record from its settings
#include "ExtAppEntry.h"

#include "lvapp/FileProblems.h"
#include "lvapp/LvScanController.h"
#include "lvcore/OcrLibraryState.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TempFiles.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/CarrierSheetSettings.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace lv::app {

namespace {

using lv::core::appState;

long setting(unsigned long id)
{
    long v = 0;
    (void)NConfigMethods::GetConfig(id, &v);
    return v;
}

bool description(unsigned long id, long* value)
{
    return NExtAppConfigMethods::GetConfig(id, value) == 0;
}

std::string localized(const char* key) { return lv::plat::localizedString(key).value_or(key); }

using P = LV_PROP_BLOCK;

std::uint8_t qualityLevel(long q)
{
    static constexpr std::uint8_t kLevels[] = {0x33, 0x66, 0x99, 0xCC, 0xFF};
    return q >= 1 && q <= 5 ? kLevels[q - 1] : 0;
}

template <typename T>
void addProp(LV_PROP* props, std::uint8_t* count, std::uint16_t id, T value)
{
    LV_PROP& p = props[*count];
    p = LV_PROP{};
    p.id = id;
    std::memcpy(p.value.bytes, &value, sizeof value);
    ++*count;
}

std::string withoutExtension(std::string path)
{
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        path.erase(dot);
    }
    return path;
}

// Two spellings of one application's path, without its extension, compare equal: links and
// "." or ".." in the parts that exist are resolved.
std::filesystem::path comparable(const std::string& path)
{
    const std::string bare = withoutExtension(path);
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(bare, ec);
    return ec ? std::filesystem::path(bare).lexically_normal() : p;
}

// A destination whose list entry or description cannot be used is left out of the scan and
// named in the log with what is wrong; the scan goes on with the others.
void reportBrokenDestination(const std::optional<std::string>& location,
                             const std::optional<std::string>& plist)
{
    std::string text;
    if (!location || location->empty() || !plist || plist->empty()) {
        text =
            "A destination of the extension application list names no application or no "
            "description (" +
            location.value_or("") + "); it is left out of this scan.";
    } else {
        const std::string file = joinPath(*location, *plist);
        text = "The destination " + *location + " is left out of this scan: its description " +
               file + " cannot be used: " + plistProblem(file) + ".";
    }
    lv::plat::console().write(lv::plat::SysLogPriority::Warning, text);
}

std::filesystem::path carrierDomainFile()
{
    return lv::paths::preferencesDir() / (std::string(kCarrierSheetDomain) + ".plist");
}

}  // namespace

// ---- Commands ----

void LvScanController::sendCommondToMonitor(std::uint32_t command)
{
    const auto id = static_cast<MonitorCommandID>(command);
    if (command == kCommandDuplexScan || command == kCommandSimplexScan) {
        if (m_ui.monitorStatus() == kStatusIdle) {
            if (m_DeviceCtl) {
                m_DeviceCtl->clearLongPageRequest();
                m_DeviceCtl->setPageIndex(0);
            }
            m_job.setScanCanceled(false);
            m_job.setScannedPaperCount(0);
            doScan(command == kCommandDuplexScan ? kScanDuplex : kScanSimplex, false);
        }
    } else if (id == MonitorCommandID::CancelDoSearchablePDF) {
        appState().m_bFinishSearchablePDF = false;
        m_steps->DoCancelSearchablePDF();
    } else if (id == MonitorCommandID::SearchablePDFDoFinish) {
        m_steps->DoSearchablePDFFinish();
    } else if (id == MonitorCommandID::SearchablePDFInitError) {
        m_steps->DoSearchablePDFError();
    } else if (id == MonitorCommandID::CreateSearchablePDFThreadError) {
        m_steps->DoCreatThreadError();
    } else if (id == MonitorCommandID::StatusScanning ||
               id == MonitorCommandID::StatusCarrierSheet ||
               id == MonitorCommandID::StatusImageHandling ||
               id == MonitorCommandID::UpdateScanStatus ||
               id == MonitorCommandID::UpdateScanSheetCount) {
        m_ui.doUpdateScanStatus(id);
    }
    m_ui.updateDockMenu();
}

// ---- The ends of doScan ----

void LvScanController::normalEnd()
{
    m_ui.closeContinueScanWindow();
    m_job.setScanOrProcessing(false);
    if (checkCanDeviceAdd()) {
        PostAddDeviceByController();
    }
}

void LvScanController::errorEnd(std::int32_t uiError)
{
    m_ui.setMonitorStatus(kStatusError);
    m_ui.doWithError(uiError, 0);
    m_ui.updateDockMenu();
    normalEnd();
}

void LvScanController::startFailure(bool)
{
    m_ui.closeScanWindow();
    m_ui.closeContinueScanWindow();
    NConfigMethods::CloseConfig();
    NExtAppConfigMethods::CloseConfig();
    m_descriptionOpen = false;
    m_ui.closeContinueScanWindow();
    m_ui.setMonitorStatus(kStatusIdle);
    m_ui.updateDockMenu();
    m_job.setScanCanceled(false);
    MsgAlert("Scanning Starting failed!", "General Error Occured!", 0);
    normalEnd();
}

bool LvScanController::extAppInCharge()
{
    if (m_bExtAppScan.load()) {
        return IsExtensionApp(m_siExtAppOrder.load() + 1);
    }
    const long app = setting(kCfgApplicationID);
    return app >= 200 && app <= 299;
}

bool LvScanController::readDescriptionOrSetting(unsigned long descId, unsigned long settingId,
                                                long* value)
{
    if (extAppInCharge() && description(descId, value)) {
        return true;
    }
    *value = setting(settingId);
    return false;
}

bool LvScanController::openExtAppDescription(long entry)
{
    std::optional<std::string> location;
    std::optional<std::string> plist;
    (void)NConfigMethods::GetExtensionAppListConfig(entry, kExtLocation, &location);
    (void)NConfigMethods::GetExtensionAppListConfig(entry, kExtPlistLocation, &plist);
    if (!location || !plist || location->empty() || plist->empty()) {
        reportBrokenDestination(location, plist);
        return false;
    }
    m_descriptionOpen = NExtAppConfigMethods::OpenConfig(joinPath(*location, *plist)) == 0;
    if (!m_descriptionOpen) {
        reportBrokenDestination(location, plist);
    }
    return m_descriptionOpen;
}

// The application in front is another program's application folder or desktop entry (this
// program when one of its own windows is in front). A desktop may have none in front (no
// X display, no window active): then no extension application is in front and the job goes
// on as the profile says, where a missing front process would have failed the start.
void LvScanController::findExtensionAppInFront()
{
    m_bActiveScan = false;
    m_nActiveAppID = 0;
    const std::optional<lv::plat::FrontApplication> front =
        m_frontApplication ? m_frontApplication() : std::nullopt;
    const std::string frontPath = !front              ? std::string()
                                  : front->ownProcess ? lv::paths::mainBundle().string()
                                                      : front->location.string();
    const long count = NConfigMethods::GetExtensionAppListCount();
    for (long i = 1; i <= count; ++i) {
        std::optional<std::string> location;
        std::optional<std::string> plist;
        (void)NConfigMethods::GetExtensionAppListConfig(i, kExtLocation, &location);
        (void)NConfigMethods::GetExtensionAppListConfig(i, kExtPlistLocation, &plist);
        // one destination that cannot be read never stops the scan: it is named and left out
        if (!location || !plist) {
            reportBrokenDestination(location, plist);
            continue;
        }
        if (NExtAppConfigMethods::OpenConfig(joinPath(*location, *plist)) != 0) {
            reportBrokenDestination(location, plist);
            continue;
        }
        long autoConnect = 0;
        (void)NExtAppConfigMethods::GetConfig(kDescAutoConnect, &autoConnect);
        if (m_job.cardSettings().CARD_MODE_VALID == 0) {
            long card = 0;
            if (description(kDescCardMode, &card) && card == 1) {
                long q = 0;
                (void)description(kDescQTbl, &q);
                m_cardQuality = q;
                m_job.setCardModeValid(1);
            }
        }
        NExtAppConfigMethods::CloseConfig();
        // the front path is a path of the file system, never an escaped URL
        if (autoConnect == 1 && !frontPath.empty() &&
            comparable(frontPath) == comparable(*location)) {
            m_nExtAppIndex = static_cast<std::int32_t>(i);
        }
        if (m_nExtAppIndex.load() != 0 && m_job.cardSettings().CARD_MODE_VALID == 1) {
            break;
        }
    }
    if (m_nExtAppIndex.load() != 0) {
        m_bActiveScan = true;
        long command = 0;
        (void)NConfigMethods::GetExtensionAppListConfig(m_nExtAppIndex.load(), kExtCommand,
                                                        &command);
        m_nActiveAppID = static_cast<std::int32_t>(command);
    }
    if (!m_bActiveScan.load() &&
        NConfigMethods::GetAppListPopupButtonIndex(setting(kCfgApplicationID)) == 0) {
        (void)NConfigMethods::SetConfig(kCfgApplicationID, 0L);
        (void)NConfigMethods::SaveApplicationID();
    }
}

// ---- doScan ----

void LvScanController::doScan(std::uint32_t scanType, bool isContinue)
{
    LvTraceEnter(__func__);
    resetLaunchFlags();
    if (!m_DeviceCtl || m_ui.monitorStatus() != kStatusIdle) {
        normalEnd();  // no scanner, or a scan or an error window is in charge
        return;
    }
    m_ui.setMonitorStatus(kStatusScanning);
    if (m_iScanButtonClickedStatusK6200 == 2) {
        // the scanner's button ended the job with an A3 half pending: the half goes
        m_job.setScanFinishFlag(0);
        m_job.previousFace().release();
    }
    m_iScanButtonClickedStatusK6200 = 0;
    // a job stopped for the continue-scan window goes on; anything else starts a new one
    const bool newJob = !m_job.scanCanceled();
    m_cardQuality = 0;
    if (newJob) {
        resetJobState();
    } else {
        m_job.startNextRun();
    }
    startRun(scanType);
    if (NConfigMethods::OpenConfig(hardWareType()) != 0) {
        MsgAlert("Failed to get configurations!", "General Error!", 0);
        startFailure(false);
        return;
    }
    passPaperSizesToPlugin();
    loadOcrEngines();
    if (newJob) {
        findExtensionAppInFront();
    }
    useAutomaticResolutionForFirstConnect();
    openJobDescription(newJob, isContinue);
    if (!applyCardModeSettings()) {
        normalEnd();
        return;
    }
    if (newJob) {
        m_job.setPageCount(0);
        m_job.setFileNumber(static_cast<std::int32_t>(setting(kCfgFileIndexStart) - 1));
    }
    if (!m_IsDeviceConnected.load()) {
        m_ui.setMonitorStatus(kStatusError);
        m_DeviceCtl->setPageIndex(0);
        m_ui.doWithError(kUiErrNoScanner, 0);
        m_ui.updateDockMenu();
        normalEnd();
        return;
    }
    if (const std::int32_t rc = checkSaveFolder(); rc != 0) {
        if (!isContinue) {
            m_job.setPageCount(0);
            m_job.setScannedPaperCount(0);
        }
        m_DeviceCtl->setPageIndex(0);
        // its own error: a missing or unwritable folder is not a failed merge, and no page
        // was kept anywhere yet
        errorEnd(rc == kSaveFolderFull ? kSaveFolderFull : kUiErrSaveFolderUnusable);
        return;
    }
    const std::uint32_t type = runScanType(scanType);
    m_job.setScanOrProcessing(true);
    LV_PROP props[20];
    std::uint8_t count = 0;
    if (makePropertyArray(props, type, &count) != 0) {
        MsgAlert("Failed to collect properties for scanning!", "General Error!", 0);
        startFailure(true);
        return;
    }
    if (newJob) {
        takeJobSettings();  // the card-mode values are in the store by now
    }
    if (!m_job.supportCustomSize() && !isContinue && !confirmCustomPageSize(props, count)) {
        return;
    }
    if (!writeScannerProperties(props, count)) {
        MsgAlert("Failed to write properties to scanner!", "General Error!", 0);
        startFailure(true);
        return;
    }
    if (m_ui.openScanWindow(type) != 0) {
        startFailure(true);
        return;
    }
    m_job.setNowScanType(type);
    if (refuseLongPageAt600Dpi()) {
        return;
    }
    m_job.setScanCanceled(false);
    m_bRunStarted = true;  // the run reports its outcome from here on
    if (m_DeviceCtl->Start() != 0) {
        m_bRunStarted = false;
        startFailure(true);
        return;
    }
    m_ui.updateDockMenu();
    LvTraceExit(__func__);
}

// ---- The steps of doScan ----

void LvScanController::resetLaunchFlags()
{
    if (!m_job.scanCanceled()) {
        m_job.setPageCount(0);
    }
    // with nothing handed over in this job yet the destination gets a fresh chance
    m_ui.runStarts(m_job.pageCount() != 0);
}

void LvScanController::resetJobState()
{
    m_DeviceCtl->setFreshJob(true);
    // an earlier job's that never reached its end
    (void)m_DeviceCtl->takeFacesLeftAsFed();
    (void)m_DeviceCtl->takeFacesUncut();
    m_nExtAppIndex = 0;
    m_job.resetForNewJob();  // the A3 state and the kept half too
    if (lv::models::modelRow(hardWareType()).handFed) {
        LvDevCtl::ResetK6200A3Flag(m_DeviceCtl);
    }
    m_steps->releaseSheetArray(true);
    m_DeviceCtl->resetScannedPaperCount();
    appState().m_bFinishSearchablePDF = true;
    (void)AddExtAppList();
}

void LvScanController::startRun(std::uint32_t scanType)
{
    m_job.startRun(scanType);
    m_steps->cleanSheetArray();
}

// The carrier-sheet plug-in reads the page sizes of its own domain and of the unit settings.
void LvScanController::passPaperSizesToPlugin()
{
    (void)writeCurrentCarrierSheetSettings(0, 0, 0, true);
    A3_PAGESIZE_PROPERTY pageSize{};
    changeLocalPaperSizeParam(&pageSize);
    if (m_A3Interface && (*m_A3Interface)->GetLocalPaperSizeParam) {
        (*m_A3Interface)->GetLocalPaperSizeParam(pageSize);
    }
}

long LvScanController::startLanguage()
{
    if (setting(kCfgDoMarkerOCR) != 0 || setting(kCfgPDFSearchable) != 0) {
        return setting(kCfgPDFLagOcr);  // the job recognises text in the profile's language
    }
    // only the orientation needs an engine: the side that reads the interface's language
    switch (appState().LANG_ID.load()) {
        case kLangEnglish:
        case kLangFrench:
        case kLangGerman:
        case kLangItalian:
        case kLangSpanish:
        case kLangRussian:
            return kOcrEuropeanSide;
        case kLangJapanese:
        case kLangTraditionalChinese:
        case kLangKorean:
            return kOcrJapaneseSide;
        default:
            return appState().g_bIsEnglishLanguageVersion.load() ? kOcrEuropeanSide
                                                                 : kOcrJapaneseSide;
    }
}

void LvScanController::loadOcrEngines()
{
    if (!g_bIsLoadLibrary.load()) {
        return;
    }
    if (!g_pDLLModule.load()) {
        g_pDLLModule = lv::plat::openLibrary(lv::paths::libDir() / "libOCRHub.so",
                                             lv::plat::kOpenNow | lv::plat::kOpenLocal);
    }
    using InitEngineFn = short (*)(int);
    const auto initEngine = lv::plat::findFunction<InitEngineFn>(g_pDLLModule.load(), "InitEngine");
    if (!initEngine) {
        return;
    }
    // each engine is started at most once per process
    const long lang = startLanguage();
    // Chinese and Korean are read by the Japanese-side engine as Japanese is: left unstarted,
    // their pages would stay unturned and their keywords and searchable text be lost
    if (lang >= kOcrJapaneseSide && lang <= 4) {
        if ((appState().g_nEGInUseNumber.load() & kJapaneseEngines) != 0 &&
            !ANALYSIS_exist.load()) {
            ANALYSIS_exist = initEngine(static_cast<int>(kOcrJapaneseSide)) == 0;
        }
    } else {
        if (!ABBYY_exist.load()) {
            ABBYY_exist = initEngine(static_cast<int>(kOcrEuropeanSide)) == 0;
        }
    }
}

// A scanner connected for the first time in an application's own scan starts with the
// automatic resolution.
void LvScanController::useAutomaticResolutionForFirstConnect()
{
    const long firstConnect = setting(kCfgFirstConnect) & 0xFF;
    if (firstConnect <= 29 && firstConnect != 14 && m_bActiveScan.load()) {
        (void)NConfigMethods::SetConfig(kCfgResolutions, 5L);
    }
}

void LvScanController::openJobDescription(bool newJob, bool isContinue)
{
    const bool hopdeck = appState().m_bHopdeck.load() != 0;
    long appIndex = -1;
    if (m_bExtAppScan.load()) {
        appIndex = m_siExtAppOrder.load();
    } else if (!hopdeck || m_nExtAppIndex.load() != 0) {
        long app = setting(kCfgApplicationID);
        if (m_bActiveScan.load()) {
            app = m_nActiveAppID.load();
            (void)NConfigMethods::SetConfig(kCfgApplicationID, app);
        }
        appIndex = NConfigMethods::GetAppListPopupButtonIndex(app);
    }
    const long predefined = NConfigMethods::GetAppListCount(true);
    const bool namesExtApp = appIndex >= 0 && IsExtensionApp(static_cast<int>(appIndex + 1));
    long entry = 0;
    if (namesExtApp && !isContinue && (!hopdeck || m_bExtAppScan.load())) {
        entry = appIndex - predefined;
    } else if (m_nExtAppIndex.load() != 0 && !m_job.scanCanceled()) {
        entry = m_nExtAppIndex.load();
    }
    if (entry == 0) {
        return;  // the profile alone decides
    }
    if (!openExtAppDescription(entry)) {
        // named in the log: the scan goes on with the profile's own settings, and the files
        // still go to the application
        return;
    }
    if (newJob && m_nExtAppIndex.load() == 0) {
        m_nExtAppIndex = static_cast<std::int32_t>(entry);
    }
}

bool LvScanController::applyCardModeSettings()
{
    if (m_nExtAppIndex.load() != 0) {
        long card = 0;
        if (description(kDescCardMode, &card) && card == 1) {
            // card files are collected in a temporary folder, numbered by date, without text
            std::string folder;
            if (GetTempFolder(&folder, "CardModeFiles") != 0) {
                return false;
            }
            (void)NConfigMethods::SetConfig(kCfgSaveFolder, folder);
            (void)NConfigMethods::SetConfig(kCfgFileNamingMethod, 1L);
            (void)NConfigMethods::SetConfig(kCfgPDFSearchable, 0L);
            (void)NConfigMethods::SetConfig(kCfgDoMarkerOCR, 0L);
            (void)description(kDescQTbl, &m_cardQuality);
        }
    }
    m_job.setCardCompressLevel(qualityLevel(m_cardQuality));
    return true;
}

std::uint32_t LvScanController::runScanType(std::uint32_t scanType)
{
    std::uint32_t type = scanType;
    if (type == kScanAsSet) {
        type = static_cast<std::uint32_t>(setting(kCfgButtonDefination));
    }
    if (lv::models::oneSided(hardWareType())) {
        type = kScanSimplex;  // these models scan one face per pass
    }
    return type;
}

bool LvScanController::confirmCustomPageSize(const LV_PROP* props, std::uint8_t count)
{
    m_job.setCustomSizeAlertOpen(true);
    const std::string separator = CopyCurrentLocaleNumberSeparator(true).value_or(".");
    const std::vector<std::string> args(4, separator);
    std::uint16_t mixed = 0;
    for (std::uint8_t i = 0; i < count; ++i) {
        if (props[i].id == MIXEDPAPERSIZE_SUPPORT) {
            std::memcpy(&mixed, props[i].value.bytes, sizeof mixed);
        }
    }
    bool goOn = false;
    if (mixed != 0) {
        goOn = MsgNotifyOKOrCancel(
                   localized("OrvLvMon"),
                   lv::plat::fillFormat(localized("UnsupportCustPageSizeMsg"), args)) == 1;
    } else {
        (void)MsgNotify(
            localized("OrvLvMon"),
            lv::plat::fillFormat(localized("UnsupportCustPageSizeMsgCheckLength"), args));
    }
    m_job.setCustomSizeAlertOpen(false);
    if (!goOn) {
        normalEnd();
        return false;
    }
    if (m_bIsDevicePowerOff.load() || m_bIsDeviceSleep.load()) {
        // the scanner went to sleep while the alert was open
        m_ui.openErrorWindowWhenSleepOrPowerOff();
        normalEnd();
        return false;
    }
    return true;
}

bool LvScanController::writeScannerProperties(const LV_PROP* props, std::uint8_t count)
{
    if (m_DeviceCtl->WriteProps(props, count) != 0) {
        return false;
    }
    std::lock_guard lock(m_propsMutex);
    m_lastProps.assign(props, props + count);
    return true;
}

// The scanners cannot feed a long page at 600 dpi: the user is told, and the run ends.
bool LvScanController::refuseLongPageAt600Dpi()
{
    const LV_PROP_BLOCK& block = m_DeviceCtl->props();
    if (block.PAGES_SIZE_CODE != P::kPageLong || block.SCAN_RES_X != 600) {
        return false;
    }
    m_job.setAbsoluteError(true);
    m_ui.closeScanWindow();
    (void)MsgNotify(localized("OrvLvMon"), localized("LongPageMsg"));
    m_job.setAbsoluteError(false);
    if (m_job.pageCount() != 0) {
        m_ui.openErrorWindow(kUiErrPagesSaved, 0, false);
    }
    normalEnd();
    return true;
}

void LvScanController::continueScan()
{
    m_steps->cleanSheetArray();
    if (m_IsDeviceConnected.load() && m_DeviceCtl && m_DeviceCtl->buttonPollingPaused()) {
        (void)SystemPowerCallback(lv::plat::PowerMessage::SystemHasPoweredOn);
    }
    doScan(m_job.lastScanType(), true);
}

std::uint32_t LvScanController::cancelScan()
{
    m_ui.updateMonitorStatus();
    if (m_ui.isContinueScanWindowOpenning()) {
        if (lv::models::modelRow(hardWareType()).handFed) {
            LvDevCtl::ResetK6200A3FlagWhenStopScan(m_DeviceCtl);  // a half-scanned A3 sheet
        }
        (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanCancel, 1);
    } else if (m_ui.monitorStatus() == kStatusScanning && m_DeviceCtl) {
        m_job.setScanCanceled(true);
        return m_DeviceCtl->StopScan();
    }
    return 0;
}

// ---- The property list ----

std::uint32_t LvScanController::makePropertyArray(LV_PROP* props, std::uint32_t scanType,
                                                  std::uint8_t* count)
{
    *count = 0;
    const std::uint8_t hw = hardWareType();
    const std::int32_t lang = appState().LANG_ID.load();
    long v = 0;
    const bool cardMode = m_nExtAppIndex.load() != 0 && description(kDescCardMode, &v) && v == 1;
    const bool inCharge = extAppInCharge();
    // Colour.
    long colour = 0;
    long format = 0;
    if (inCharge && description(kDescFileFormat, &format) && format == 2) {
        colour = 2;
    } else {
        (void)readDescriptionOrSetting(kDescColorMode, kCfgColorMode, &colour);
    }
    // Resolution.
    long r = 0;
    (void)readDescriptionOrSetting(kDescResolutions, kCfgResolutions, &r);
    if (cardMode && r == 4) {
        r = 5;
    }
    const long firstConnect = setting(kCfgFirstConnect) & 0xFF;
    if (firstConnect <= 29 && firstConnect != 14 && appState().m_bHopdeck.load() != 0 &&
        m_nExtAppIndex.load() != 0) {
        r = 5;
    }
    static constexpr std::uint16_t kDpi[] = {150, 200, 300, 600, 300};
    const std::uint16_t dpi = r >= 1 && r <= 5 ? kDpi[r - 1] : 300;
    // Black-and-white level.
    const long level = setting(kCfgMMR2);
    const std::uint8_t mono =
        level >= 5 ? 255 : static_cast<std::uint8_t>(23 * (std::max(level, -5L) + 6));
    long gamma = 0;
    long blank = 0;
    long deskew = 0;
    long orient = 0;
    (void)readDescriptionOrSetting(kDescMojiKukkiri, kCfgDocumentMode, &gamma);
    (void)readDescriptionOrSetting(kDescSkipBlank, kCfgSkipBlankPage, &blank);
    (void)readDescriptionOrSetting(kDescKatamuki, kCfgKatamukiHosei, &deskew);
    (void)readDescriptionOrSetting(kDescMuki, kCfgMukiHosei, &orient);
    // Paper.
    long p = 0;
    (void)readDescriptionOrSetting(kDescPageSize, kCfgPageSizeCode, &p);
    std::uint16_t code = 0;  // the property list's width of it
    if (cardMode) {
        code = ((lang == kLangEnglish && p == 10) || (lang != kLangEnglish && p == 8))
                   ? P::kPageBusinessCard
                   : P::kPageAutomatic;
    } else {
        // the profile's paper sizes in the order the interface language lists them
        static constexpr std::uint16_t kEnglish[] = {
            P::kPageAutomatic, P::kPageLetter,       P::kPageLegal, P::kPageA4,
            P::kPageA5,        P::kPageA6,           P::kPageB5,    P::kPageB6,
            P::kPagePostCard,  P::kPageBusinessCard, P::kPageCustom};
        static constexpr std::uint16_t kOther[] = {
            P::kPageAutomatic, P::kPageA4,    P::kPageA5,       P::kPageA6,
            P::kPageB5,        P::kPageB6,    P::kPagePostCard, P::kPageBusinessCard,
            P::kPageLetter,    P::kPageLegal, P::kPageCustom};
        if (p < 1 || p > 11) {
            return kPropertyListFailed;
        }
        code = lang == kLangEnglish ? kEnglish[p - 1] : kOther[p - 1];
    }
    // Long page.
    const bool newJob = !m_job.scanCanceled();
    if (newJob && m_DeviceCtl && m_DeviceCtl->longPageRequested()) {
        m_job.setLongPageSizeScan(true);
    }
    if (m_job.longPageSizeScan()) {
        code = P::kPageLong;
    }
    // Custom size.
    bool custom = false;
    double width = 0;
    double length = 0;
    if (p == 11 && !cardMode) {
        custom = true;
        const long index =
            NConfigMethods::GetCustomPageSizeIndexByID(setting(kCfgCustomPagesizeCode));
        signed char unit = 0;
        std::optional<std::string> name;
        (void)NConfigMethods::GetCustomPageConfig(index, &name, &width, &length, &unit);
        if (unit == 1) {
            width = GetInch(width);
            length = GetInch(length);
        }
        if (hw <= 29 && (width < 2.0 || length < 2.0)) {
            width = std::max(width, 2.0);
            length = std::max(length, 2.0);
            if (code == P::kPageCustom) {
                m_job.setSupportCustomSize(false);
            }
        }
    }
    // Quality.
    long q = 0;
    (void)readDescriptionOrSetting(kDescQTbl, kCfgQTbl, &q);
    if (q < 1 || q > 5) {
        return kPropertyListFailed;
    }
    // Faces.
    std::uint8_t face = 0;
    std::uint32_t faces = scanType;
    if (faces == kScanAsSet) {
        faces = hw > 29 ? 2 : static_cast<std::uint32_t>(setting(kCfgButtonDefination));
    }
    if (faces == kScanDuplex) {
        face = 3;
    } else if (faces == kScanSimplex) {
        face = 1;
    } else {
        return kPropertyListFailed;
    }
    if (cardMode) {
        (void)NConfigMethods::SetConfig(kCfgFileSplit, 1L);
        (void)NConfigMethods::SetConfig(kCfgSplitPageNumber, face == 3 ? 2L : 1L);
    }
    // Mixed sizes.
    long mixedSetting = hw >= 14 && hw <= 19 ? setting(kCfgMixedPaperSizeScanWithMultifeed)
                                             : setting(kCfgMixedPaperSizeScan);
    const std::uint16_t mixed =
        (m_job.longPageSizeScan() || hw > 29 || (mixedSetting == 2 && hw != 14))
            ? 1
            : static_cast<std::uint16_t>(mixedSetting);

    std::uint8_t n = 0;
    addProp(props, &n, COLOR_MODE, static_cast<std::uint8_t>(colour - 1));
    addProp(props, &n, SCAN_RES_X, dpi);
    addProp(props, &n, SCAN_RES_Y, dpi);
    addProp(props, &n, MONO_LEVEL, mono);
    addProp(props, &n, GAMMA_CONV_TYPE, static_cast<std::uint8_t>(gamma));
    addProp(props, &n, BLANK_SKIP, static_cast<std::uint8_t>(blank));
    addProp(props, &n, DIRECTION_ADJUST, static_cast<std::uint8_t>(deskew));
    addProp(props, &n, PAGES_PER_FILE, static_cast<std::uint16_t>(setting(kCfgSplitPageNumber)));
    addProp(props, &n, PAGES_SIZE_CODE, code);
    if (custom) {
        addProp(props, &n, CUST_PAGE_WIDTH, width);
        addProp(props, &n, CUST_PAGE_LENGTH, length);
    }
    addProp(props, &n, COMPRESS_TYPE, std::uint8_t{1});
    addProp(props, &n, COMPRESS_LEVEL, qualityLevel(q));
    addProp(props, &n, BIZCARD_COMPRESS_LEVEL,
            m_job.cardSettings().CARD_MODE_VALID == 1 ? m_job.cardSettings().COMPRESS_LEVEL
                                                      : std::uint8_t{0});
    addProp(props, &n, SCAN_FACE, face);
    addProp(props, &n, INCLINATION_ADJUST, static_cast<std::uint8_t>(orient));
    addProp(props, &n, MIXEDPAPERSIZE_SUPPORT, mixed);
    addProp(props, &n, DOCUMENT_MODE,
            static_cast<std::uint8_t>(cardMode ? 1 : (appState().m_bHopdeck.load() ? 2 : 0)));
    addProp(props, &n, RESO_MODE, static_cast<std::uint8_t>(setting(kCfgResolutions) == 5));
    addProp(props, &n, VENDRICK_APP, static_cast<std::uint8_t>(cardMode ? 1 : 0));
    *count = n;
    return 0;
}

// ---- Save folder ----

std::int32_t LvScanController::checkSaveFolder()
{
    std::optional<std::string> folder;
    if (extAppInCharge()) {
        NExtAppConfigMethods::GetConfig(kDescSaveFolder, &folder);
    }
    if (!folder || folder->empty()) {
        (void)NConfigMethods::GetConfig(kCfgSaveFolder, &folder);
    }
    if (!folder || folder->empty()) {
        return lv::os::paramErr;
    }
    const std::filesystem::path dir(*folder);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        const auto bare = [](const std::filesystem::path& p) {
            const std::filesystem::path n = p.lexically_normal();
            return n.has_filename() ? n : n.parent_path();
        };
        const bool isDefault = bare(dir) == bare(lv::paths::userDir(lv::paths::UserDir::Pictures));
        if (isDefault && !std::filesystem::exists(dir, ec)) {
            // the default folder is made as the desktop makes the user's folders (0755
            // whatever the umask); a folder the user chose is theirs to make
            (void)lv::plat::createDirectories(dir, 0755);
        }
        if (!std::filesystem::is_directory(dir, ec)) {
            lv::plat::console().write(
                lv::plat::SysLogPriority::Warning,
                "The save folder " + dir.string() + " does not exist; the scan did not start.");
            return lv::os::fnfErr;
        }
    }
    // Every number of the probe's range is tried once; a folder whose every name is
    // taken counts as full.
    for (std::uint32_t i = 0; i < m_probeRange; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "CheckFolderValid%010u", i & 0xFFFFu);
        std::filesystem::path file = std::filesystem::path(*folder) / name;
        std::filesystem::path made;
        const std::int32_t rc = CreateFile(file, &made);
        if (rc == lv::os::dupFNErr) {
            continue;
        }
        if (rc == 0) {
            (void)DeleteFile(&made);
            return 0;
        }
        if (rc == lv::os::dskFulErr || rc == lv::os::dirFulErr) {
            return kSaveFolderFull;
        }
        return rc;
    }
    return kSaveFolderFull;
}

// ---- Carrier-sheet values ----

std::int32_t LvScanController::readCurrentCarrierSheetSettings(std::int32_t* processMode,
                                                               std::int32_t* pageSize,
                                                               std::int32_t* customPage)
{
    lv::plist::Dict domain;
    if (lv::plist::readSettingsFile(carrierDomainFile(), &domain) != 0) {
        return 0;  // nothing stored: the values stay as they were
    }
    const auto read = [&domain](const char* key, std::int32_t* out) {
        if (const auto it = domain.find(key); it != domain.end() && out) {
            (void)it->second.toInt32(out);
        }
    };
    read("Process Mode", processMode);
    read("Page Size Code", pageSize);
    read("Custom Pagesize Code", customPage);
    return 0;
}

std::int32_t LvScanController::writeCurrentCarrierSheetSettings(std::int32_t processMode,
                                                                std::int32_t pageSize,
                                                                std::int32_t customPage,
                                                                bool readConfig)
{
    if (readConfig) {
        processMode = static_cast<std::int32_t>(setting(kCfgCSProcessMode));
        pageSize = static_cast<std::int32_t>(setting(kCfgCSPageSizeCode));
        customPage = static_cast<std::int32_t>(setting(kCfgCSCustomPagesizeCode));
    }
    // the plug-in's other settings stay as the domain holds them now
    return lv::plist::updateSettingsFile(carrierDomainFile(),
                                         [&](lv::plist::Dict& d) {
                                             d["Process Mode"] = processMode;
                                             d["Page Size Code"] = pageSize;
                                             d["Custom Pagesize Code"] = customPage;
                                             return true;
                                         }) == 0
               ? 0
               : 1;
}

void LvScanController::changeLocalPaperSizeParam(A3_PAGESIZE_PROPERTY* property)
{
    const std::int32_t rc = UnitConfig::OpenConfig();
    if (rc == lv::os::paramErr) {
        char code[16];
        std::snprintf(code, sizeof code, "%d", lv::os::paramErr);
        (void)MsgNotifyHasHelp(localized("OrvLvMon"),
                               lv::plat::fillFormat(localized("FailToGetDataFile"), {code}),
                               "AlertFailToGetDataFileURL");
        appState().m_bAppExitError = true;
        terminateApp();
        MsgAlert("Open configuration failed!", "General Error Occured!", 0);
    } else if (rc != 0) {
        MsgAlert("Open configuration failed!", "General Error Occured!", 0);
    }
    long m = 1;
    long s = 0;
    if (UnitConfig::IsOpen()) {
        UnitConfig::GetConfig(kUniteProcessMode, &m);
        UnitConfig::GetConfig(kUnitePageSizeCode, &s);
    }
    property->processMode = static_cast<std::uint32_t>(m);
    const std::int32_t lang = appState().LANG_ID.load();
    if (m == 1) {
        property->pageSizeCode = s == 2 ? 3 : s == 3 ? 6 : s == 4 ? 8 : 99;
    } else if (m == 2) {
        long customId = 0;
        UnitConfig::GetConfig(kUniteCustomPagesizeCode, &customId);
        long k = UnitConfig::GetCustomPageSizeIndexByID(customId);
        if (k > UnitConfig::GetCustomPagesCount()) {
            k = 0;
        }
        if (k >= 1 && k <= 5) {
            property->pageSizeCode = static_cast<std::uint32_t>(19 + k);
        } else if (k > 5) {
            property->pageSizeCode = 99;
        } else {
            if (lang != kLangJapanese && s >= 10 && s <= 15) {
                s -= 6;
            }
            static constexpr std::uint32_t kEnglish[] = {99, 99, 100, 7,  2,  1,  0,  11, 5,
                                                         4,  14, 15,  16, 17, 18, 19, 12, 13};
            static constexpr std::uint32_t kOther[] = {99, 99, 100, 2,  1,  0,  11, 5,  4,
                                                       7,  14, 15,  16, 17, 18, 19, 12, 13};
            property->pageSizeCode =
                s < 0 || s > 17 ? 99 : (lang == kLangEnglish ? kEnglish[s] : kOther[s]);
        }
    }
    for (long i = 1; i <= 5; ++i) {
        std::optional<std::string> name;
        double w = 0;
        double h = 0;
        signed char unit = 0;
        if (UnitConfig::IsOpen() && i <= UnitConfig::GetCustomPagesCount()) {
            UnitConfig::GetCustomPageConfig(i, &name, &w, &h, &unit);
            if (unit == 1) {
                w *= 25.4;
                h *= 25.4;
            }
        }
        property->customSizes[i - 1].width = w;
        property->customSizes[i - 1].height = h;
    }
    UnitConfig::CloseConfig();
}

}  // namespace lv::app
