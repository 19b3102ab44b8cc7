// The application delegate: start-up in order, the Zarer Aror's end, requests of other
// applications, the monitor notifications' scan-controller actions and the shut-down.
#include "lvapp/LvMainController.h"

#include "lvapp/FileProblems.h"
#include "lvcmdblock/DeviceLog.h"
#include "lvcore/OcrLibraryState.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/ResultJournal.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TempFiles.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/FrontApplication.h"
#include "lvplat/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lv::app {

// Runs the manager's life on the main thread's side: construct brings the parts up in a fixed
// order, applicationWillTerminate takes them down, and the handlers between serve outside requests
// and the end of the Zarer Aror. The optional plug-in and the recognition and rotation libraries
// may be absent without stopping the start, whereas the description file, the two controllers and
// the settings store may not. Results of interrupted jobs are recovered before temporary folders
// are cleared, both at the start and at the end. This pointer lets requestTermination find the
// controller; construct sets it and the destructor clears it.
std::atomic<LvMainController*> g_pMainController{nullptr};

namespace {

// QMNotification treats a QMREOPENERROR entry as a failed reopening only if it holds exactly this
// value.
constexpr std::int32_t kQMReopenError = 0x10000001;

// A key without a translation is shown as it is, so the text is never empty for a known key.
std::string localizedText(const char* key) { return lv::plat::localizedString(key).value_or(key); }

std::string uuidText(const CFUUIDBytes& uuid)
{
    const std::uint8_t* b = uuid.bytes;
    // The text takes 36 characters and a terminator: 32 hex digits and four hyphens.
    char text[40];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// A missing key reads as 0. A caller that must tell "absent" from 0 looks the key up first, as is
// done for USBErrorTimes.
std::int32_t intOf(const lv::plist::Dict& dict, const char* key)
{
    const auto it = dict.find(key);
    std::int32_t v = 0;
    if (it != dict.end()) {
        (void)it->second.toInt32(&v);
    }
    return v;
}

std::optional<std::string> currentLocaleId()
{
    // The variables are tried in the order of their POSIX precedence. "de_DE.UTF-8" becomes
    // "de_DE", while "C.UTF-8" becomes "C", which names no language, so the next variable is
    // tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v) {
            std::string id = v;
            id = id.substr(0, id.find_first_of(".@"));
            if (!id.empty() && id != "C" && id != "POSIX") {
                return id;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

void requestTermination()
{
    (void)lv::plat::MainLoop::post([] {
        // The controller is looked up when the posted task runs, not when it is posted, since it
        // may be gone by then. A refusal leaves the loop running; without a controller the loop
        // simply quits.
        LvMainController* mc = g_pMainController.load();
        if (mc && !mc->applicationShouldTerminate()) {
            return;
        }
        if (mc) {
            mc->applicationWillTerminate();
        }
        lv::plat::MainLoop::quit(0);
    });
}

LvMainController::LvMainController(LvUIControllerPort& ui, LvScanController& sc,
                                   lv::core::AppState& state)
    : m_ui(ui), m_sc(sc), m_state(state)
{
    // the device threads' and the job's notifications reach the main thread from now on
    lv::core::installMonitorQueue();
}

// The callbacks that lead back into this object are withdrawn before the libraries go. The
// plug-in's interface is released before its library is closed, because the release function lives
// in that library.
LvMainController::~LvMainController()
{
    m_frontWatcher.reset();
    if (m_requests) {
        m_requests->setEventHandler(kEventClassLvec, kEventIdLvid, {});
    }
    if (m_watchingLaunches) {
        lv::plat::setProcessEventHandler(nullptr);
    }
    if (m_observing) {
        lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    }
    m_observer.reset();
    if (m_A3Interface) {
        (*m_A3Interface)->myRelease(m_A3Interface);
        m_A3Interface = nullptr;
    }
    if (m_A3AttachRef) {
        (void)lv::plat::closeLibrary(m_A3AttachRef);
    }
    // The exchange leaves null behind, so a handle that applicationWillTerminate has already
    // closed is not closed a second time.
    if (void* rotation = g_hRotationLibrary.exchange(nullptr)) {
        (void)lv::plat::closeLibrary(rotation);
    }
    // Another controller may have registered itself since; only this object's own entry is
    // cleared.
    if (g_pMainController.load() == this) {
        g_pMainController = nullptr;
    }
}

// Shows the alert and returns kConstructFailed whatever the code, so the code itself reaches only
// the alert. An empty cause gets the general text.
std::uint32_t LvMainController::fail(std::int32_t code, const std::string& cause)
{
    MsgAlert("Initialization failed!", cause.empty() ? "System Error Occured!" : cause.c_str(),
             static_cast<std::int16_t>(code));
    return kConstructFailed;
}

// False only if version.plist can be read and its InstallType is the string "JP"; a missing file
// or key gives true. construct stores the result in g_bIsEnglishLanguageVersion.
bool LvMainController::checkManagerVersion()
{
    lv::plist::Value version;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/version.plist", &version) != 0) {
        return true;
    }
    const lv::plist::Value* type = version.find("InstallType");
    return !(type && type->isString() && *type->asString() == "JP");
}

// Each early return leaves g_bIsLoadLibrary false, which means recognition is not available. An
// opened module is kept in g_pDLLModule, so a later call can go on from there without opening it
// again.
void LvMainController::loadOcrLibrary()
{
    if (g_bIsLoadLibrary.load()) {
        return;
    }
    if (!g_pDLLModule.load()) {
        g_pDLLModule = lv::plat::openLibrary(lv::paths::libDir() / "libOCRHub.so",
                                             lv::plat::kOpenNow | lv::plat::kOpenLocal);
        if (!g_pDLLModule.load()) {
            return;
        }
    }
    using LoadLibraryFn = short (*)(int);
    using GetEngineFn = short (*)(int*);
    void* module = g_pDLLModule.load();
    const auto load = lv::plat::findFunction<LoadLibraryFn>(module, "LoadLibrary");
    const auto engines = lv::plat::findFunction<GetEngineFn>(module, "getEngineIDInUse");
    if (!load || !engines) {
        return;
    }
    int mask = 0;
    if (engines(&mask) != 0) {
        return;
    }
    m_state.g_nEGInUseNumber = static_cast<std::uint32_t>(mask);
    if (mask == 0) {
        lv::plat::console().write(lv::plat::SysLogPriority::Error, "OCR engine doesn't exist!");
        return;
    }
    // load(1) is needed only if bit 0 or bit 2 of the mask is set: a mask of 4 calls load(1) and
    // then load(10), a mask of 2 only load(10). Zero means success, and the last call decides the
    // flag.
    if ((mask & 0x5) != 0 && load(1) != 0) {
        return;
    }
    g_bIsLoadLibrary = load(10) == 0;
}

bool LvMainController::readInfoPlistSwitches()
{
    lv::plist::Value info;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &info) != 0 ||
        !info.isDict()) {
        return false;
    }
    const lv::plist::Dict& d = *info.asDict();
    LOG_MODE = static_cast<std::uint32_t>(intOf(d, "LogMode"));
    DELETE_FILE_MODE = intOf(d, "DeleteFileMode");
    const auto type = static_cast<std::uint8_t>(intOf(d, "DefaultDeviceType"));
    // The number from the file is not used directly; the model table turns it into the device type
    // to use.
    m_state.DEFAULT_DEVICE_TYPE = lv::models::driverDefaultDeviceType(type);
    TEST_IMAGE = static_cast<std::uint8_t>(intOf(d, "TestImage"));
    LONG_PAPER_CROP = intOf(d, "LongPaperCrop") == 1 ? 1 : 0;
    // Without this key USB_ERROR_TIMES keeps the value it had, where the other switches fall back
    // to 0.
    if (d.find("USBErrorTimes") != d.end()) {
        USB_ERROR_TIMES = intOf(d, "USBErrorTimes");
    }
    g_nBestDepthFunction = static_cast<std::uint8_t>(intOf(d, "DepthFunction"));
    return true;
}

// Returns the library and sets m_A3Interface together, or returns null with the library closed
// again. construct relies on this pairing when it calls through the interface after testing only
// the library handle.
void* LvMainController::LoadA3Attach()
{
    // The plug-in bundle: Contents/Info.plist names its library (CFBundleExecutable, in
    // Contents/MacOS), its factories for each type (CFPlugInTypes) and each factory's
    // exported function (CFPlugInFactories).
    const auto bundle = lv::paths::mainBundle() / "Contents/PlugIns/P2IPAIRSET.bundle";
    lv::plist::Value info;
    if (lv::plist::readFile(bundle / "Contents/Info.plist", &info) != 0) {
        return nullptr;
    }
    const auto exe = lv::plat::bundleExecutable(bundle, info);
    const lv::plist::Value* types = info.find("CFPlugInTypes");
    const lv::plist::Value* factories = info.find("CFPlugInFactories");
    if (!exe || !types || !factories) {
        return nullptr;
    }
    const lv::plist::Value* list = types->find(uuidText(kA3AttachPlugInType));
    if (!list || !list->isArray()) {
        return nullptr;
    }
    void* library = lv::plat::openLibrary(*exe, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    if (!library) {
        return nullptr;
    }
    for (const lv::plist::Value& factory : *list->asArray()) {
        const lv::plist::Value* name =
            factory.isString() ? factories->find(*factory.asString()) : nullptr;
        const auto make = name && name->isString() ? lv::plat::findFunction<A3FactoryFunction>(
                                                         library, name->asString()->c_str())
                                                   : nullptr;
        void* instance = make ? make(nullptr, &kA3AttachPlugInType) : nullptr;
        // A factory that is not exported or makes nothing is passed over, and the next one in the
        // list gets its turn.
        if (!instance) {
            continue;
        }
        // An instance is a pointer to a pointer to its function table, in the manner of CFPlugIn,
        // hence the double indirection.
        auto* table = *static_cast<_A3AttachInterfaceStruct**>(instance);
        void* iface = nullptr;
        (void)table->myQueryInterface(instance, kA3AttachInterface, &iface);
        // The query hands out its own reference, so the factory's one is given back whether or not
        // the interface was found.
        table->myRelease(instance);
        if (iface) {
            m_A3Interface = static_cast<_A3AttachInterfaceStruct**>(iface);
            return library;
        }
    }
    (void)lv::plat::closeLibrary(library);
    return nullptr;
}

void* LvMainController::loadDylib()
{
    std::string path;
    if (GetDylibPath("Lib/libIPPWrap.so", &path) != 0 || path.size() > 1024) {
        return nullptr;
    }
    // Opened with global visibility, unlike the other libraries here, so that libraries loaded
    // later can resolve their symbols against it.
    return lv::plat::openLibrary(path, lv::plat::kOpenNow | lv::plat::kOpenGlobal);
}

// Finishes the result files of interrupted jobs and reports where they are. At the start the user
// is told at once; at the end only the log is written and a notice kept for the next start.
void LvMainController::recoverResults(bool atStart)
{
    namespace fs = std::filesystem;
    const auto tell = [](const char* key, const fs::path& folder, const fs::path& where) {
        (void)MsgNotify(
            localizedText("OrvLvMon"),
            lv::plat::fillFormat(localizedText(key), {folder.string(), where.string()}));
    };
    if (atStart) {
        // what an earlier run could not say as it ended
        for (const lv::core::ResultNotice& n : lv::core::takeNoticesOfEarlierRuns()) {
            // The key depends on two facts: whether the folder is gone and whether the pages were
            // placed elsewhere. A vanished folder with an empty placed path gives
            // "SaveFolderGoneLost", a folder that cannot be written with a placed path
            // "SaveFolderNotWritableKept".
            const char* key = n.folderGone
                                  ? (n.placed.empty() ? "SaveFolderGoneLost" : "SaveFolderGoneKept")
                                  : (n.placed.empty() ? "SaveFolderNotWritableHeld"
                                                      : "SaveFolderNotWritableKept");
            tell(key, n.wanted.parent_path(), n.placed);
        }
    }
    std::vector<lv::core::RecoveredResult> waiting;
    for (const lv::core::RecoveredResult& r : lv::core::recoverInterruptedResults(&waiting)) {
        lv::plat::console().write(
            lv::plat::SysLogPriority::Notice,
            "The result file " + r.file.string() + " of an interrupted job was completed" +
                (r.pages > 0 ? " with " + std::to_string(r.pages) + " pages." : "."));
        // An empty wanted path means the file needs no message beyond the log line.
        if (r.wanted.empty()) {
            continue;
        }
        // its save folder could not take it: the user learns where the pages are
        std::error_code ec;
        const fs::path folder = r.wanted.parent_path();
        // With the error_code overload a folder that cannot be examined also counts as gone.
        const bool gone = !fs::is_directory(folder, ec);
        if (atStart) {
            tell(gone ? "SaveFolderGoneKept" : "SaveFolderNotWritableKept", folder, r.file);
        } else {
            lv::core::keepNoticeForNextStart(lv::core::ResultNotice{r.wanted, r.file, gone});
        }
    }
    for (const lv::core::RecoveredResult& w : waiting) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning,
                                  "The pages of an interrupted job that belong at " +
                                      w.wanted.string() + " wait in " + w.file.string() + ".");
        if (atStart) {
            tell("ResultWaiting", w.wanted.parent_path(), w.file);
        }
    }
}

std::uint32_t LvMainController::construct(const Options& options)
{
    LvTraceEnter(__func__);
    // Set before anything can fail, because the task posted by requestTermination finds the
    // controller through this pointer.
    g_pMainController = this;
    m_state.g_bIsEnglishLanguageVersion = checkManagerVersion();
    g_strLocaleID = currentLocaleId();
    loadOcrLibrary();
    if (!readInfoPlistSwitches()) {
        // what is wrong and where, for the user and the log
        const std::filesystem::path info = lv::paths::mainBundle() / "Contents/Info.plist";
        const std::string cause = "The manager's description " + info.string() +
                                  " cannot be used: " + plistProblem(info) + ".";
        lv::plat::console().write(lv::plat::SysLogPriority::Error,
                                  "Can not find LumivaneManager info.plist");
        lv::plat::console().write(lv::plat::SysLogPriority::Error, cause);
        const std::uint32_t failed = fail(0, cause);
        // The description comes with the installation: without it the manager has no
        // settings domain and would sit with no scanner, holding the one-instance claim, so
        // that a start after the repair only brought this one forward. It ends once the
        // user has read the alert.
        m_state.m_bAppExitError = true;
        // The flag set above makes applicationShouldTerminate agree whatever the monitor status
        // is. The alert in fail comes first, since the loop ends once this task has run.
        requestTermination();
        return failed;
    }
    // a job that died with an earlier run may have left result files unfinished or not yet
    // in their folder: they are finished and put in place before its leftovers go
    recoverResults(true);
    // A DeleteFileMode of 0, which is also what a missing key gives, clears the folders; another
    // value keeps them.
    if (DELETE_FILE_MODE.load() == 0) {
        // one manager runs per user: files in the job folders now are leftovers of a job
        // that died with an earlier run
        (void)DeleteJobTempFolders();
    }
    m_A3AttachRef = LoadA3Attach();
    if (m_A3AttachRef) {
        (void)(*m_A3Interface)->Construct(m_A3Interface);
        m_sc.setPlugRef(m_A3AttachRef, m_A3Interface);
        m_ui.setCarrierSheetPlugin(m_A3AttachRef, m_A3Interface);
    } else {
        // Both arguments are null here, so the interface learns explicitly that there is no
        // plug-in.
        m_ui.setCarrierSheetPlugin(nullptr, nullptr);
    }
    // Loaded after the plug-in so that the handle can be passed on to it; the handle is null if
    // the library did not open.
    g_hRotationLibrary = loadDylib();
    if (m_A3Interface) {
        (void)(*m_A3Interface)->SetRotationLibHandle(g_hRotationLibrary.load());
    }
    // The user interface comes up before the scan controller, and a failure of either ends the
    // start at this point. The destructor therefore undoes only the steps that were reached.
    if (const std::int32_t rc = m_ui.construct(); rc != 0) {
        return fail(rc);
    }
    if (const std::int32_t rc = m_sc.construct(options.watchLogind); rc != 0) {
        return fail(rc);
    }
    m_ui.updateDockIcon();
    m_ui.updateDockMenu();
    watchLaunchedApplications();
    auto& center = lv::plat::NotificationCenter::defaultCenter();
    center.addObserver(this, "QMCLOSE", nullptr,
                       [this](const lv::plat::Notification& n) { QMNotification(n); });
    center.addObserver(this, "QMREOPEN", nullptr,
                       [this](const lv::plat::Notification&) { QMReopenNotification(); });
    // Tells the destructor that there are observers to remove; an earlier failure leaves it unset.
    m_observing = true;
    if (options.watchFront) {
        m_frontWatcher =
            std::make_unique<lv::plat::FrontWatcher>([this](lv::plat::FrontWatcher::Change change) {
                if (change == lv::plat::FrontWatcher::Change::Hidden) {
                    applicationDidHide();
                } else {
                    applicationWillResignActive();
                }
            });
    }
    m_observer = std::make_unique<lv::core::MonitorObserver>(*this, this);
    m_ui.menuController().updateFAQMenuItem();
    m_requests = options.requestServer;
    if (m_requests) {
        // Requests are accepted only from here on, when both controllers are constructed. The
        // handler captures this, which is why the destructor replaces it with an empty one.
        m_requests->setEventHandler(kEventClassLvec, kEventIdLvid,
                                    [this](const std::optional<std::vector<std::uint8_t>>& param) {
                                        return staticAEEventHandlerCallback(param);
                                    });
    }
    // Opens the store once to prove that it works for the connected hardware type and closes it
    // again; others open it when they need it. This comes after the scan controller's
    // construction.
    const std::int32_t rc = NConfigMethods::OpenConfig(m_sc.hardWareType());
    if (rc != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Open user config error(errorcode=%ld)",
                      static_cast<long>(rc));
        lv::plat::console().write(lv::plat::SysLogPriority::Error, text);
        return fail(rc);
    }
    NConfigMethods::CloseConfig();
    LvTraceExit(__func__);
    return 0;
}

std::int32_t LvMainController::staticAEEventHandlerCallback(
    const std::optional<std::vector<std::uint8_t>>& param)
{
    // An event without a parameter carries no request and is answered with 0.
    if (!param) {
        return 0;
    }
    const std::optional<ParamsStruct> params = readParamsStruct(*param);
    if (!params) {
        return kExtAppUnreadable;
    }
    switch (params->nID) {
        case kRequestScan:
            return m_sc.doExtAppScan(*params);
        case kRequestSetting:
            return m_sc.doExtAppSetting(*params);
        default:
            return kExtAppUnreadable;
    }
}

void LvMainController::QMNotification(const lv::plat::Notification& notification)
{
    // Stays 0 after a failed reopening, so that none of the branches for special codes below is
    // taken: no file is deleted and the settings do not open.
    std::int32_t retCode = 0;
    const bool reopenError =
        notification.userInfo && intOf(*notification.userInfo, "QMREOPENERROR") == kQMReopenError;
    if (!reopenError) {
        if (m_ui.hasBundleInstance()) {
            if (!m_ui.getBoolShowQM()) {
                m_state.m_bHopdeck = 0;
            }
            retCode = m_ui.getRetCode();
        }
        // only the user's yes to "delete the scanned files?" deletes them: the questions that
        // end the run to change the resolution or the file format (17, 34) say nothing of
        // the files, which stay where they are
        if (retCode == 0x10008) {
            // Each path is copied, as DeleteFile takes a pointer to a path that can be changed,
            // and the job's own list stays as it is.
            for (std::filesystem::path file : m_sc.job().resultFiles()) {
                (void)DeleteFile(&file);
            }
        }
    }
    // The list is emptied only now, because the deletion above reads it.
    m_sc.job().setResultFiles({});
    m_sc.scanJob().releaseSheetArray(true);
    if (DELETE_FILE_MODE.load() == 0) {
        for (std::filesystem::path file : m_sc.job().cardFiles()) {
            (void)DeleteFile(&file);
        }
    }
    m_sc.job().clearCardFiles();
    m_ui.zarerArorClosed();
    m_ui.updateMonitorStatus();
    if (retCode == 17 || retCode == 34) {
        // Remembers whether this call opens the store, so that a store someone else has open is
        // not closed under them.
        const bool openedHere = !NConfigMethods::IsOpen();
        if (!openedHere || NConfigMethods::OpenConfig(m_sc.hardWareType()) == 0) {
            (void)NConfigMethods::SetConfig(kCfgShowContentView, 1L);
            (void)NConfigMethods::SetConfig(kCfgTabID, retCode == 17 ? 3L : 4L);
            (void)NConfigMethods::SaveConfig(kCfgShowContentView);
            (void)NConfigMethods::SaveConfig(kCfgTabID);
            if (openedHere) {
                NConfigMethods::CloseConfig();
            }
        }
        // The tab was written and saved above, 3 for code 17 and 4 for code 34, so it has to be in
        // the store before the window opens and looks for it.
        m_ui.openMainWindow();
    }
    // A device that could not be added while the job was open gets its chance now that the sheets
    // and files are released.
    if (m_sc.checkCanDeviceAdd()) {
        PostAddDeviceByController();
    }
    m_ui.updateDockIcon();
    m_ui.updateDockMenu();
}

void LvMainController::QMReopenNotification() { m_ui.reOpenHopdeck(); }

bool LvMainController::applicationShouldTerminate()
{
    // The menu is closed and the status refreshed before it is read, since an open click menu
    // could otherwise count as activity and block the end.
    m_ui.closeClickMenu();
    m_ui.updateMonitorStatus();
    return m_ui.monitorStatus() == kStatusIdle || m_state.m_bAppExitError.load();
}

void LvMainController::applicationWillTerminate()
{
    // a text recognition still running ends first: it reads the job's temporary folders
    // and runs in the recognition library, both of which go below
    m_sc.scanJob().stopSearchableRun();
    (void)NConfigMethods::SetDeviceType(m_sc.hardWareType());
    (void)NConfigMethods::SetHopdeckMode(m_state.m_bHopdeck.load(), m_state.m_iHopdeck.load());
    if (void* rotation = g_hRotationLibrary.exchange(nullptr)) {
        (void)lv::plat::closeLibrary(rotation);
    }
    m_sc.releaseScanObserver();
    // a job still open keeps the pages it saved; where its folder could not take them is told
    // at the next start, as no one reads an alert while the program ends
    m_sc.scanJob().keepFolderFailuresForNextStart();
    // Runs before the temporary folders are deleted, because pages of an unfinished result may
    // still be waiting in them.
    recoverResults(false);
    if (DELETE_FILE_MODE.load() == 0) {
        // a job still open here (an error window left standing) ends with the manager
        (void)DeleteJobTempFolders();
    }
    // Only a library that reported a successful start is unloaded. If the module handle is missing
    // it is opened again to reach the export.
    if (g_bIsLoadLibrary.load()) {
        if (!g_pDLLModule.load()) {
            g_pDLLModule = lv::plat::openLibrary(lv::paths::libDir() / "libOCRHub.so",
                                                 lv::plat::kOpenNow | lv::plat::kOpenLocal);
        }
        using UnloadFn = short (*)();  // as the library exports it
        if (const auto unload =
                lv::plat::findFunction<UnloadFn>(g_pDLLModule.load(), "UnLoadLibrary")) {
            // The library's own clean-up runs first, then the flag is cleared, and only then is
            // the module closed, since the function lives in it. Without the export the module and
            // the flag stay as they are.
            unload();
            g_bIsLoadLibrary = false;
            (void)lv::plat::closeLibrary(g_pDLLModule.exchange(nullptr));
        }
    }
}

bool LvMainController::isActiveDeviceScanning()
{
    // The pointer is read once into a local, so the one tested is also the one used even if the
    // active device changes in between.
    LvDevCtl* active = g_pobjActiveDeviceCtl.load();
    return active && active->isScanning();
}

// This and the following methods pass a monitor notification straight on to the scan job, which
// holds the state they act on.
void LvMainController::doScanFinish() { m_sc.scanJob().doScanFinish(); }

void LvMainController::DoCancelSearchablePDF() { m_sc.scanJob().DoCancelSearchablePDF(); }

void LvMainController::DoSearchablePDFFinish() { m_sc.scanJob().DoSearchablePDFFinish(); }

void LvMainController::DoSearchablePDFError() { m_sc.scanJob().DoSearchablePDFError(); }

void LvMainController::DoCreatThreadError() { m_sc.scanJob().DoCreatThreadError(); }

}  // namespace lv::app
