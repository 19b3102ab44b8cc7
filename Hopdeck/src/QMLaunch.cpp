// The button controller's launch and settings paths: a click on a destination starts it
// with the scanned files and watches it until it ends; a click on a settings button opens
// the destination's settings in this process or starts its setting application.
//
// Contents
//   buttonAction()            the click: files checked, then launch or settings
//   callAppWithAppNumber()    the destination's rules, conversions and the launch
//   createCardModeFile()      one PDF per card, made by the host
//   noteApplicationDidLaunched(), dealNotificationFromApp(), noteApplicationTerminated()
//                             the watch of what was launched; the folder watchdog
//   callRivi2VareWithURL() ... callAppSettingWithApp()
//                             the settings of each kind of destination
//
// Notes
//   (1) A report on the session bus counts only when it comes from the process the launch
//       started (the bus vouches for the sender's process id): another program cannot end
//       the wait or have settings copied back by posting the destination's bundle id.
//   (2) An entry without an application is a launch failure, never a wait for a report
//       that cannot come.
#include "lvdest/DestinationBundleApi.h"
#include "lvhopdeck/DestinationList.h"
#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/QMBundle.h"
#include "lvhopdeck/QMFiles.h"
#include "lvhopdeck/QMWindow.h"
#include "lvhopdeck/Routines.h"
#include "lvhopdeck/RunState.h"
#include "lvhopdeck/SettingFileWriter.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/CPathList.h"
#include "lvplat/DBusRequests.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Errors.h"
#include "lvplat/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/WidgetAlertPort.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <system_error>

namespace lv::hopdeck {

namespace fs = std::filesystem;
using lv::plat::Notification;
using lv::plat::NotificationCenter;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

// Name of the answer posted on the session bus once dealNotificationFromApp has accepted a
// destination's report.
constexpr const char* kHopdeckReturnCode = "Hopdeck return code";

// Period of the repeating check that a launched FolderRelay still runs. It is not constant, so
// that setWatchdogPeriodsForTesting() can replace it.
std::chrono::milliseconds g_watchFirst{1000};
// Grace period after the first check that finds the process gone; its timer fires once.
std::chrono::milliseconds g_watchSecond{60000};
// Called in place of MainLoop::quit() when the watchdog gives up; left empty, the main loop is
// quit.
std::function<void()> g_terminateHost;

// The suite's own destinations: launched ones are watched until they end.
constexpr const char* kBuiltInLabels[] = {"MailRelay",  "PrintRelay",   "FolderRelay",
                                          "Ware Relay", "EvernoteNote", "NoteRelay (Document)",
                                          "Docs Relay"};

// Compares the label exactly, case included. The answer decides at the end of
// callAppWithAppNumber() whether the window hides and waits or closes at once.
bool isBuiltIn(const std::string& label)
{
    for (const char* l : kBuiltInLabels) {
        if (label == l) {
            return true;
        }
    }
    return false;
}

// Destinations whose settings are copied back after they ended, by bundle id (any case).
struct WriteBack
{
    const char* bundleId;
    const char* label;
};
constexpr WriteBack kWriteBack[] = {
    {"jp.co.orv.Lumivane.STMApp", "MailRelay"},
    {"jp.co.orv.Lumivane.STPApp", "PrintRelay"},
    {"jp.co.orv.Lumivane.FolderRelay", "FolderRelay"},
    {"jp.co.orv.Lumivane.WareRelay", "Ware Relay"},
    {"jp.co.orv.Lumivane.EvernoteNote", "EvernoteNote"},
    {"jp.co.orv.Lumivane.NoteRelay", "NoteRelay (Document)"},
    {"jp.co.orv.Lumivane.ScantoGDoc", "Docs Relay"},
};

// Gives the label under which writeConfigToQMSetting() stores the settings. nullptr means the
// application is not in the table and nothing is copied back.
const char* writeBackLabel(const std::string& bundleId)
{
    for (const WriteBack& w : kWriteBack) {
        if (sameIgnoringCase(bundleId, w.bundleId)) {
            return w.label;
        }
    }
    return nullptr;
}

// Gives the extension without its dot and with its case kept, so "scan.jpg" gives "jpg". The empty
// case is returned first because substr(1) on an empty string throws.
std::string extensionOf(const fs::path& file)
{
    const std::string e = file.extension().string();
    return e.empty() ? e : e.substr(1);
}

// An empty path, an unreadable application and an application without an identifier all give
// nullopt, so callers need a single test.
std::optional<std::string> bundleIdAt(const std::string& path)
{
    lv::plat::AppInfo app;
    if (path.empty() || lv::plat::readApplication(path, &app) != 0 || app.bundleId.empty()) {
        return std::nullopt;
    }
    return app.bundleId;
}

// Reads one half of a process serial number. A missing or non-integer value gives nullopt rather
// than 0, so that it cannot pass for a real half that is zero.
std::optional<std::uint32_t> psnWord(const Notification& n, const char* key)
{
    if (!n.userInfo) {
        return std::nullopt;
    }
    const auto it = n.userInfo->find(key);
    if (it == n.userInfo->end() || it->second.asInt() == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*it->second.asInt());
}

std::string joinedTexts(std::initializer_list<const char*> keys)
{
    std::string text;
    for (const char* key : keys) {
        text += (text.empty() ? "" : "\n") + localText(key);
    }
    return text;
}

// Turns the keys into localized titles; a null key becomes an empty title. The array must have
// three entries, as all three are read.
int alert(const char* buttons3[3], const std::string& message)
{
    return LvRunAlertPanel(localText("LUMIVANE_MANAGER"),
                           buttons3[0] ? localText(buttons3[0]) : std::string(),
                           buttons3[1] ? localText(buttons3[1]) : std::string(),
                           buttons3[2] ? localText(buttons3[2]) : std::string(), message);
}

int okAlert(const std::string& message)
{
    const char* ok[3] = {"OK_BUTTON", nullptr, nullptr};
    return alert(ok, message);
}

// The callers go on with the launch on 1, close the window with a refusal code on 0, and leave the
// window as it is on any other answer, which is Cancel's.
int yesNoCancelAlert(const char* key)
{
    const char* b[3] = {"YES_BUTTON", "NO_BUTTON", "CANCEL_BUTTON"};
    return alert(b, localText(key));
}

// "YES_BUTTON" 1, "NO_BUTTON" (the other button, Esc) -1.
int yesNoQuestion(const char* key)
{
    return RunAlertPanelAccording2BtnLoc(localText("LUMIVANE_MANAGER"), localText("YES_BUTTON"), "",
                                         localText("NO_BUTTON"), localText(key));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// A destination bundle loaded into this process for its settings

struct QMButtonController::DestinationObject
{
    void* library = nullptr;  // stays loaded for the rest of the process, as a bundle does
    // Made by the library's own create function, so it must be given back through its own release
    // entry and never with delete.
    LvDestinationBundleRef object = nullptr;
    // The create function receives the address of this member. As part of the same struct it is
    // still intact when the destructor releases the object.
    LvDestinationHost host{};
    ~DestinationObject()
    {
        // isa needs no test of its own: loadDestination() sets object back to null when the table
        // is missing or too short.
        if (object != nullptr && object->isa->release != nullptr) {
            object->isa->release(object);
        }
    }
};

namespace {

// The bundle's notifications reach this process's centre, its end of program is ignored:
// the settings run inside the main application.
void postFromDestination(void*, const char* name, const char* userInfo, std::size_t length)
{
    lv::guardVoid("destination postNotification", [&] {
        if (name == nullptr) {
            return;
        }
        // The notification is posted without a sender object. A bundle that has to name its
        // destination puts the label in the user info under "object", where
        // noteSettingTerminated() looks for it.
        Notification n{name, nullptr, nullptr};
        if (userInfo != nullptr) {
            Value info;
            // User info that does not parse to a dictionary drops the whole notification, so
            // observers never get one whose details were lost on the way.
            if (lv::plist::parseXml(std::string_view(userInfo, length), &info) != 0 ||
                !info.isDict()) {
                return;
            }
            n.userInfo = std::make_shared<const Dict>(std::move(*info.asDict()));
        }
        NotificationCenter::defaultCenter().post(n);
    });
}

// Paths of a list, kept alive while the bundle reads it; a missing list is an empty one.
struct PathList : lv::plat::CPathList<LvPathList>
{
    explicit PathList(const std::vector<fs::path>* files)
        : CPathList(files != nullptr ? *files : std::vector<fs::path>{})
    {
    }
};

}  // namespace

// Reads the bundle's property list, opens its library and calls the factory function named after
// the class. A failure is logged and gives nullptr without an alert; the callers tell the user and
// enable the buttons again. The returned pointer owns the object, while the library stays loaded.
std::shared_ptr<QMButtonController::DestinationObject> QMButtonController::loadDestination(
    const std::string& bundlePath, const char* className)
{
    Value info;
    if (lv::plist::readFile(fs::path(bundlePath) / "Contents/Info.plist", &info) != 0 ||
        !info.isDict()) {
        qmLog("the bundle at " + bundlePath + " cannot be loaded");
        return nullptr;
    }
    const Value* principal = info.find("NSPrincipalClass");
    const std::optional<fs::path> executable = lv::plat::bundleExecutable(bundlePath, info);
    if (!executable) {
        qmLog("the bundle at " + bundlePath + " names no library");
        return nullptr;
    }
    // The class of the table, or the bundle's principal class when the table names none.
    const std::string cls = className != nullptr                 ? className
                            : principal && principal->asString() ? *principal->asString()
                                                                 : "";
    auto made = std::make_shared<DestinationObject>();
    made->library = lv::plat::openLibrary(*executable, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    if (made->library == nullptr) {
        qmLog(lv::plat::lastLoaderError());
        return nullptr;
    }
    // The factory's name is the class name with "Create" appended, for instance STMParcelCreate.
    // An empty class name would look up a plain "Create", which is why the test below refuses it
    // even if such a function exists.
    const auto create = lv::plat::findFunction<LvDestinationBundleCreateFn>(
        made->library, (cls + "Create").c_str());
    if (cls.empty() || create == nullptr) {
        qmLog("the bundle at " + bundlePath + " has no class " + cls);
        return nullptr;
    }
    // The host table is filled in before create() is called, since the object gets its address
    // there. size tells the bundle how long this table is, as isa->size does in the other
    // direction.
    made->host.size = sizeof made->host;
    made->host.context = this;
    made->host.postNotification = &postFromDestination;
    made->object = create(&made->host);
    // A table shorter than the interface known here lacks its last entries, and testing those for
    // null later would read past its end.
    if (made->object == nullptr || made->object->isa == nullptr ||
        made->object->isa->size < sizeof(LvDestinationBundleInterface)) {
        // Cleared before made goes out of scope; otherwise the destructor would call release
        // through the table that was just refused.
        made->object = nullptr;
        qmLog("no object of " + cls + " could be made");
        return nullptr;
    }
    return made;
}

// ---------------------------------------------------------------------------------------
// The click

void QMButtonController::buttonAction(QAbstractButton* sender)
{
    // The class of the sender decides between launch and settings, and its index finds the entry.
    // The scanned files are checked in both cases, because without them the run has nothing to
    // hand over and ends.
    lv::guardVoid("buttonAction", [&] {
        int index = -1;
        bool launch = false;
        if (auto* b = dynamic_cast<QMButton*>(sender)) {
            index = b->getButtonIndex();
            launch = true;
        } else if (auto* s = dynamic_cast<QMButtonSetting*>(sender)) {
            index = s->getButtonIndex();
        } else {
            qmLog("buttonAction:sender:unknown class name");
            return;
        }
        const auto it = m_dictButtonsInfo.find(index);
        if (it == m_dictButtonsInfo.end()) {
            return;
        }
        const ButtonInfo& entry = it->second;
        const std::string label = entry.appName.value_or("");
        // Without a file object the result is -2, which returns below. That is what makes the
        // plain use of m_qmFiles after the check valid.
        const int exist = m_qmFiles ? m_qmFiles->checkFilesExist() : -2;
        if (exist == -1 || exist == -2) {
            // The tracking rectangles are switched off while the alert is up and on again
            // afterwards. The two calls belong together, also around the other questions and
            // alerts of this click.
            updateTrackingRectOfButtons(false);
            (void)okAlert(localText("DISKFULL"));
            updateTrackingRectOfButtons(true);
            closeWithCode(0);
            return;
        }
        const std::vector<fs::path> paths =
            m_qmFiles->createGetFilePaths().value_or(std::vector<fs::path>{});
        if (launch) {
            // Too little disk space does not end the run: the window stays, so the user can make
            // room and click again.
            if (!isEnoughDisk2TimesFreeSize(paths, "/")) {
                updateTrackingRectOfButtons(false);
                (void)okAlert(joinedTexts({"DISK_VOLUME_TOO_LITTLE", "ENSURE_VOLUME"}));
                updateTrackingRectOfButtons(true);
                return;
            }
            // The buttons are off while the settings are written and the destination is started,
            // so a second click cannot start another launch. They come back on below, even if
            // callAppWithAppNumber() gave up early.
            setEnable(false);
            // The settings have to be in the destination's file before it is launched. NoteRelay
            // (Document) and Docs Relay get the OCR settings as well; a label not named here goes
            // through the setting file given in its entry.
            if (label == "MailRelay" || label == "PrintRelay" || label == "FolderRelay" ||
                label == "Ware Relay" || label == "EvernoteNote") {
                (void)writeConfigToSettingFile(label, std::nullopt, std::nullopt);
            } else if (label == "NoteRelay (Document)" || label == "Docs Relay") {
                (void)writeConfigToSettingFile(label, std::nullopt, std::nullopt);
                (void)writeManagerOCRToSettingFile(label, std::nullopt, std::nullopt);
            } else {
                (void)settingAppNeedWriteConfigToSettingFile(&entry);
            }
            callAppWithAppNumber(index);
            setEnable(true);
            return;
        }
        // The settings button.
        const auto prepare = [&] {
            (void)writeConfigToSettingFile(label, std::nullopt, std::nullopt);
        };
        // The buttons switched off here stay off while the settings window is open.
        // noteSettingTerminated() enables them when it ends, and settingsUnavailable() does so
        // when it never opened.
        if (label == "MailRelay") {
            setEnable(false);
            prepare();
            callRivi2VareWithURL(entry.bundleURL, 0, &paths);
        } else if (label == "PrintRelay") {
            setEnable(false);
            prepare();
            callDuve2ZizerWithURL(entry.bundleURL, 0, &paths);
        } else if (label == "FolderRelay") {
            prepare();
            // Without the scanned files the folder window opens on its settings alone: the
            // files stay with this run and are handed over only by a destination's click.
            const std::vector<fs::path> none;
            // An empty list, not a null pointer: callFolderdropWithURL() takes null as an error
            // and closes the window.
            callFolderdropWithURL(entry.bundleURL, 0, &none);
        } else if (label == "Ware Relay") {
            setEnable(false);
            prepare();
            callZiri2RUSettingWithURL(entry.bundleURL);
        } else if (label == "NoteRelay (Document)") {
            setEnable(false);
            prepare();
            callNoteRelaySettingWithURL(entry.bundleURL);
        } else if (label == "Docs Relay") {
            setEnable(false);
            prepare();
            callDeva2VIocSettingWithURL(entry.bundleURL);
        } else {
            // Set before the call, because the launch and termination notifications, and the
            // clean-up after a failed launch, find the entry through this index.
            m_iCurrentSettingButtonIndex = index;
            callAppSetting(&entry);
        }
    });
}

// Does not close anything itself: it posts the request with the code under kReturnCodeKey, so
// callers still have to return on their own.
void QMButtonController::closeWithCode(int code)
{
    NotificationCenter::defaultCenter().post(Notification{
        kNotifyCloseWindow, nullptr, std::make_shared<const Dict>(Dict{{kReturnCodeKey, code}})});
}

// The line goes to the log, while the user sees the same general message each time. What happens
// to the window is left to the caller: a failed launch hides it, failed settings keep it.
void QMButtonController::launchFailure(const char* line)
{
    qmLog(line);
    (void)okAlert(localText("LAUNCH_APP_FAIL"));
}

void QMButtonController::settingsUnavailable(const char* line)
{
    // Only the settings failed: the run keeps its window and files, so the user can still
    // pick a destination (ending it here would lose the hand-over).
    updateTrackingRectOfButtons(false);
    launchFailure(line);
    // Undoes the setEnable(false) of the click, which otherwise nothing would undo, as no settings
    // window exists to report its end.
    setEnable(true);
    if (QWidget* w = m_main->mainWindow(); w != nullptr && w->isVisible()) {
        lv::plat::bringToFront(w);
    }
    updateTrackingRectOfButtons(true);
}

// Resolution 4 passes even without card images, because callAppWithAppNumber() puts a question of
// its own for it and returns before a card is made.
bool QMButtonController::checkTempFile()
{
    if (g_nResolution == 4 || !g_arrBizTempFile.empty()) {
        return true;
    }
    updateTrackingRectOfButtons(false);
    (void)okAlert(localText("VENDRICKNOIMG"));
    updateTrackingRectOfButtons(true);
    return false;
}

// Returns 0 with the card PDFs in out, 0xff for a missing card image, 0xee for too little disk
// space or 0xfe for a failed conversion. On failure out is empty and the scanned files are
// untouched. The list must not be empty, since the scanned files would then be deleted with no
// card in their place; the caller sees to that with checkTempFile().
int QMButtonController::createCardModeFile(std::vector<fs::path>* out,
                                           const std::vector<fs::path>& files)
{
    out->clear();
    std::vector<fs::path> made;
    // Removes the PDFs made so far, so a failure at the third card leaves none of the first two
    // behind.
    const auto fail = [&](int code) {
        DeleteFiles(&made);
        return code;
    };
    // The cards are checked before anything is deleted: a card file that is missing or
    // cannot be converted leaves the scanned files where they are.
    const std::size_t n = g_arrBizTempFile.size();
    const auto exists = [](const fs::path& p) {
        std::error_code ec;
        return !p.empty() && fs::exists(p, ec);
    };
    // Double-sided scans are taken in pairs: four images give (0, 1) and (2, 3). With three, the
    // last front has no back, and the whole call fails with 0xff.
    for (std::size_t i = 0; i < n; i += g_bDoubleScan ? 2 : 1) {
        const fs::path& front = g_arrBizTempFile[i];
        const fs::path back = g_bDoubleScan && i + 1 < n ? g_arrBizTempFile[i + 1] : fs::path();
        if (!exists(front) || (g_bDoubleScan && !exists(back))) {
            return fail(0xff);
        }
        std::vector<fs::path> pair{front};
        if (!back.empty()) {
            pair.push_back(back);
        }
        // Asked again for each card, since the PDFs already made have used up some of the space.
        if (!isEnoughDisk2TimesFreeSize(pair, "/")) {
            return fail(0xee);
        }
        fs::path card;
        if (convertCardOnHost(front, back, &card) != 0) {
            return fail(0xfe);
        }
        // Recorded at once, so that fail() can remove it if a later card goes wrong.
        made.push_back(card);
    }
    // Every card PDF exists: the card destination never receives the scanned files.
    DeleteFiles(&files);
    *out = std::move(made);
    return 0;
}

// Hides the window instead of closing it, because return code 1 brings it back for another
// destination. The index kept here is how the launch, report and termination handlers find the
// entry being watched.
void QMButtonController::orderOutAndWait(int index)
{
    m_main->mainWindow()->hide();
    removeTipViewAndSettingView();
    updateTrackingRectOfButtons(true);
    m_iCurrentAppIndex = index;
}

void QMButtonController::callAppWithAppNumber(int index)
{
    std::vector<fs::path> images;  // made from PDF pages, removed when the launch is over
    lv::guardVoid("callAppWithAppNumber", [&] {
        // Cleared first, so that a report accepted for an earlier destination cannot count for
        // this launch.
        m_bIsAppNotifyReceived = false;
        const auto it = m_dictButtonsInfo.find(index);
        if (it == m_dictButtonsInfo.end()) {
            return;
        }
        const ButtonInfo& entry = it->second;
        const std::string label = entry.appName.value_or("");
        // An entry without the number counts as 0, which means no card mode here and no demand on
        // the file type for the format below.
        const int cardMode =
            numberOf(entry.appCardMode ? &*entry.appCardMode : nullptr).value_or(0);
        const int format =
            numberOf(entry.appFileFormat ? &*entry.appFileFormat : nullptr).value_or(0);
        // The files are checked again, as they may have gone since the click. No list or an empty
        // one ends the run too, which also makes files.front() valid below.
        const int exist = m_qmFiles ? m_qmFiles->checkFilesExist() : -2;
        std::optional<std::vector<fs::path>> listed =
            m_qmFiles ? m_qmFiles->createGetFileURLs() : std::nullopt;
        if (exist == -1 || exist == -2 || !listed || listed->empty()) {
            updateTrackingRectOfButtons(false);
            (void)okAlert(localText("DISKFULL"));
            updateTrackingRectOfButtons(true);
            closeWithCode(0);
            return;
        }
        const std::vector<fs::path> files = std::move(*listed);
        // The first file stands for the whole list; the others are not looked at.
        const std::string first = extensionOf(files.front());
        if (label != "Vendrick") {
            // Format 1 takes PDF files. With a first file "a.jpg" the user is asked: Yes closes
            // the window with kQMRetFormatRefused, No keeps it open. Neither answer launches
            // anything.
            if (format == 1 && first != "pdf") {
                updateTrackingRectOfButtons(false);
                const int answer = yesNoQuestion("OPENPDFONLY");
                updateTrackingRectOfButtons(true);
                if (answer == 1) {
                    closeWithCode(kQMRetFormatRefused);
                }
                return;
            }
            // Format 2 takes JPEG files. There is no question here, just a message, and the window
            // stays for another choice.
            if (format == 2 && first != "jpg") {
                updateTrackingRectOfButtons(false);
                (void)okAlert(localText("OPENJPEGONLY"));
                updateTrackingRectOfButtons(true);
                return;
            }
        }
        const std::optional<fs::path> app =
            entry.appURL ? std::optional<fs::path>(*entry.appURL) : std::nullopt;
        std::int16_t launched = 0;
        // Hides the window before the alert. The result is not 0 at that point, so the end of the
        // function closes the run instead of waiting.
        const auto failed = [&](const char* line) {
            m_main->mainWindow()->hide();
            removeTipViewAndSettingView();
            launchFailure(line);
        };
        if (!app) {
            // Nothing can be started: a failure, not a wait for a report that never comes.
            qmLog("currentAppURL == NULL");
            launched = -50;
            failed("failed to launch app");
        } else if (label == "iPhoto") {
            // A PDF is turned into images first, and those are handed over in place of the scanned
            // files; JPEG files go as they are.
            if (first == "pdf") {
                updateTrackingRectOfButtons(false);
                const std::int32_t rc =
                    withModalStatus([&] { return ConvertPDFtoImages(&files, &images); });
                updateTrackingRectOfButtons(true);
                // The 32-bit status is narrowed to the 16 bits of the classic error codes before
                // it is compared with disk full.
                if (static_cast<std::int16_t>(rc) == lv::os::dskFulErr) {
                    // The question deletes the scanned files: keeping them is the default
                    // answer (Return) and Esc's, so that no key alone throws a scan away.
                    const int answer = RunAlertPanelAccording2BtnLoc(
                        localText("LUMIVANE_MANAGER"), localText("NO_BUTTON"),
                        localText("YES_BUTTON"), "",
                        joinedTexts({"DISK_VOLUME_TOO_LITTLE", "ENSURE_VOLUME", "DELETEFILES"}));
                    // The images made before the disk filled up go whatever the answer was; the
                    // answer decides about the scanned files alone.
                    DeleteFiles(&images);
                    images.clear();
                    m_main->sendDeleteFileMsg(answer == 0);  // Yes, the alternate button
                    return;
                }
                if (rc != 0) {
                    qmLog("error occurs during converting PDF to images");
                }
                launched = LauchApplication(&*app, &images, true, &m_launchedPid);
            } else if (first == "jpg") {
                launched = LauchApplication(&*app, &files, true, &m_launchedPid);
            }
            if (launched != 0) {
                failed("failed to launch iPhoto");
            }
        } else if (cardMode == 1) {
            if (!checkTempFile()) {
                return;
            }
            // At resolutions 1 and 2 the user may go on all the same: Yes continues with the
            // cards, No closes with kQMRetResolutionRefused, Cancel returns to the window.
            if (g_nResolution == 1 || g_nResolution == 2) {
                updateTrackingRectOfButtons(false);
                const int answer = yesNoCancelAlert("VENDRICKUNSUPPORTDPI");
                updateTrackingRectOfButtons(true);
                if (answer == 0) {
                    closeWithCode(kQMRetResolutionRefused);
                    return;
                }
                if (answer != 1) {
                    return;
                }
            } else if (g_nResolution == 4) {
                // At resolution 4 no card is ever made. Yes closes with kQMRetResolutionRefused,
                // No goes back to the window.
                updateTrackingRectOfButtons(false);
                const int answer = yesNoQuestion("VENDRICKDPIEXCELENT");
                updateTrackingRectOfButtons(true);
                if (answer == 1) {
                    closeWithCode(kQMRetResolutionRefused);
                }
                return;
            }
            // Merely a notice: the launch goes on whatever the user clicks.
            if (g_bSizeLagerThanBiz == 1) {
                (void)okAlert(localText("VENDRICKHASLARGEIMG"));
            }
            std::vector<fs::path> cards;
            // After a success the scanned files are deleted and the card PDFs are what is left of
            // the scan, so the launch below has to use cards and not files.
            const int rc = createCardModeFile(&cards, files);
            if (rc != 0) {
                // Just the missing card has a message of its own; 0xee and 0xfe share the one
                // about disk space.
                if (rc == 0xff) {
                    qmLog("cardmode file is not exist");
                    (void)okAlert(localText("DISKFULL"));
                } else {
                    qmLog("cardmode file process not enough free disk");
                    (void)okAlert(joinedTexts({"DISK_VOLUME_TOO_LITTLE", "ENSURE_VOLUME"}));
                }
                closeWithCode(0);
                return;
            }
            launched = LauchApplication(&*app, &cards, true, &m_launchedPid);
            if (launched != 0) {
                failed("failed to launch app");
            }
        } else {
            // Starts as Yes, so that destinations without a question about the resolution are
            // launched straight away.
            int answer = 1;
            // Sheet Relay and Text Relay object to resolution 1, Cardiris to 1 and 2. The answers
            // then mean the same as for the cards above.
            if ((label == "Sheet Relay" || label == "Text Relay") && g_nResolution == 1) {
                updateTrackingRectOfButtons(false);
                answer = yesNoCancelAlert("APPUNSUPPORTDPI");
                updateTrackingRectOfButtons(true);
            } else if (label == "Cardiris" && (g_nResolution == 1 || g_nResolution == 2)) {
                updateTrackingRectOfButtons(false);
                answer = yesNoCancelAlert("VENDRICKUNSUPPORTDPI");
                updateTrackingRectOfButtons(true);
            }
            if (answer == 0) {
                closeWithCode(kQMRetResolutionRefused);
                return;
            }
            if (answer != 1) {
                return;
            }
            launched = LauchApplication(&*app, &files, true, &m_launchedPid);
            if (launched != 0) {
                failed("failed to launch app");
            }
        }
        // The window waits just for the suite's own destinations, and only if they started. Other
        // applications are not watched, and after a failed launch no report would come, so the
        // window closes with 0.
        if (isBuiltIn(label) && launched == 0) {
            orderOutAndWait(index);
        } else {
            closeWithCode(0);
        }
    });
    // The launch ends with no report accepted; one arrives later through
    // dealNotificationFromApp(), which sets the flag.
    m_bIsAppNotifyReceived = false;
}

// ---------------------------------------------------------------------------------------
// The watch

void QMButtonController::noteApplicationDidLaunched(const Notification& n)
{
    // Recognizes the application by the bundle identifier found at its path. A match stores its
    // serial number and path, on which the termination handler and the watchdog rely; a
    // notification about an unrelated application changes nothing.
    if (!n.userInfo) {
        return;
    }
    const auto pathIt = n.userInfo->find("NSApplicationPath");
    if (pathIt == n.userInfo->end() || pathIt->second.asString() == nullptr) {
        return;
    }
    const std::string path = *pathIt->second.asString();
    const std::optional<std::string> launchedId = bundleIdAt(path);
    if (!launchedId) {
        return;
    }
    const std::optional<std::uint32_t> high = psnWord(n, "NSApplicationProcessSerialNumberHigh");
    const std::optional<std::uint32_t> low = psnWord(n, "NSApplicationProcessSerialNumberLow");
    // The setting application is tried before the destination, and a match returns, so its start
    // is not also taken for the destination's.
    if (const auto s = m_dictButtonsInfo.find(m_iCurrentSettingButtonIndex);
        s != m_dictButtonsInfo.end() && s->second.appSettingAppPath) {
        const std::optional<std::string> settingId = bundleIdAt(*s->second.appSettingAppPath);
        if (settingId && sameIgnoringCase(*settingId, *launchedId)) {
            // Without both halves noteApplicationTerminated() could never recognize the end, and
            // the buttons switched off for the setting application would stay off.
            if (!high || !low) {
                return;
            }
            m_currentExAppPsn = {*high, *low};
            m_currentExAppPath = path;
            dealWithSettingAppLaunch();
            return;
        }
    }
    const auto d = m_dictButtonsInfo.find(m_iCurrentAppIndex);
    if (d == m_dictButtonsInfo.end() || !d->second.bundleID ||
        !sameIgnoringCase(*d->second.bundleID, *launchedId) || !high || !low) {
        return;
    }
    m_currentExAppPsn = {*high, *low};
    m_currentExAppPath = path;
    // FolderRelay alone gets the repeating check; for the others the termination notification ends
    // the wait. An entry without a name compares unequal and starts no timer.
    if (d->second.appName == std::optional<std::string>("FolderRelay")) {
        m_timerFirst = std::make_unique<QTimer>();
        QObject::connect(m_timerFirst.get(), &QTimer::timeout,
                         [this] { myTimerFireMethodFirst(); });
        m_timerFirst->start(g_watchFirst);
    }
}

// Takes a destination's report. It counts if the sender is the launched or watched process and the
// bundle identifier is that of the current entry. The code is merely stored here: what happens to
// the window is decided in noteApplicationTerminated(), once the process has ended.
void QMButtonController::dealNotificationFromApp(const lv::plat::DistributedNotification& n)
{
    lv::plat::bringToFront(m_main->mainWindow());
    std::string bundleId;
    std::int32_t code = 0;
    if (n.userInfo) {
        if (const auto it = n.userInfo->find("bundleID");
            it != n.userInfo->end() && it->second.asString()) {
            bundleId = *it->second.asString();
        }
        if (const auto it = n.userInfo->find("Return code"); it != n.userInfo->end()) {
            // A report without a usable return code counts as 0, which later closes the window.
            code = numberOf(&it->second).value_or(0);
        }
    }
    const auto d = m_dictButtonsInfo.find(m_iCurrentAppIndex);
    if (d == m_dictButtonsInfo.end()) {
        qmLog("get member dictionary failed");
        m_bIsAppNotifyReceived = false;
        return;
    }
    // The low half of the serial number serves as the process id, as it does in
    // makeCurrentExAppFront().
    const int watched = static_cast<int>(m_currentExAppPsn.lowLongOfPSN);
    // 0 has to be excluded: before a launch the stored ids can be 0 themselves, and a sender whose
    // id is unknown would match them.
    const bool fromChild =
        n.senderPid != 0 && (n.senderPid == m_launchedPid || n.senderPid == watched);
    if (fromChild && d->second.bundleID && sameIgnoringCase(*d->second.bundleID, bundleId)) {
        m_nReturnCode = code;
        m_bIsAppNotifyReceived = true;
        (void)lv::plat::DistributedNotificationCenter::defaultCenter().post(kHopdeckReturnCode, "",
                                                                            nullptr);
    } else {
        if (!fromChild) {
            qmLog("a report from a process that was not launched here is ignored");
        }
        m_bIsAppNotifyReceived = false;
    }
}

// Acts on the watched process alone, told by both halves of its serial number. A setting
// application gives control back to the window. For a destination, accepted codes 0 and 1 copy the
// settings back, then 0 closes and 1 shows the window again; any other outcome closes without
// copying.
void QMButtonController::noteApplicationTerminated(const Notification& n)
{
    const std::optional<std::uint32_t> low = psnWord(n, "NSApplicationProcessSerialNumberLow");
    const std::optional<std::uint32_t> high = psnWord(n, "NSApplicationProcessSerialNumberHigh");
    if (!low || !high || *low != m_currentExAppPsn.lowLongOfPSN ||
        *high != m_currentExAppPsn.highLongOfPSN) {
        return;
    }
    // Comes before the destination's part because the end of a setting application must not close
    // the window: its settings are taken over and the buttons come back on.
    if (m_bIsLaunchSettingApp) {
        const auto s = m_dictButtonsInfo.find(m_iCurrentSettingButtonIndex);
        settingAppNeedWriteConfigToQMSetting(s != m_dictButtonsInfo.end() ? &s->second : nullptr);
        dealWithSettingAppTerminate();
        return;
    }
    // The process has ended in the regular way, so the watchdog must not fire any more and report
    // it as lost.
    m_timerFirst.reset();
    if (m_timerSecond) {
        qmLog("m_timerSecond finished!");
        m_timerSecond.reset();
    }
    // Read from the stored path, as the notification carries no identifier. If the application can
    // no longer be read, its settings cannot be assigned to a label and the run just closes.
    const std::optional<std::string> id = bundleIdAt(m_currentExAppPath);
    if (!id) {
        closeWithCode(0);
        return;
    }
    if (m_bIsAppNotifyReceived && (m_nReturnCode == 0 || m_nReturnCode == 1)) {
        if (const char* label = writeBackLabel(*id)) {
            (void)writeConfigToQMSetting(std::string(label), std::nullopt, std::nullopt);
        }
        if (m_nReturnCode == 0) {
            closeWithCode(0);
            return;
        }
        // Back for another destination, centred on the screen.
        const geo::Rect frame = m_main->windowFrame();
        // Without a primary screen a size of 1024 by 768 is assumed, so the window still gets a
        // usable place.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect g = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
        m_main->setWindowFrame(
            geo::centreWindow({frame.w, frame.h},
                              geo::Rect{double(g.x()), 0, double(g.width()), double(g.height())}));
        m_main->showQMWindow();
        updateTrackingRectOfButtons(true);
        return;
    }
    // These tests just write to the log why no report was accepted; the window closes with 0 in
    // any case.
    if (!m_bIsAppNotifyReceived) {
        const auto d = m_dictButtonsInfo.find(m_iCurrentAppIndex);
        if (d == m_dictButtonsInfo.end()) {
            qmLog("get member dictionary failed");
        } else if (!d->second.bundleID) {
            qmLog("strCurBundleID == nil");
        } else if (!sameIgnoringCase(*d->second.bundleID, *id)) {
            qmLog("caseInsensitiveCompare failed");
        }
    }
    closeWithCode(0);
}

void QMButtonController::makeCurrentExAppFront()
{
    // nothing watched (the window shown or not): nothing to bring forward
    if (m_currentExAppPsn.lowLongOfPSN == 0 && m_currentExAppPsn.highLongOfPSN == 0) {
        return;
    }
    // A destination or setting application answers on the session bus under its bundle
    // identifier; the request goes only to the watched process.
    const std::optional<std::string> id = bundleIdAt(m_currentExAppPath);
    if (!id || !lv::plat::requestActivate(*id, static_cast<int>(m_currentExAppPsn.lowLongOfPSN))) {
        qmLog("the watched application could not be asked to come forward");
    }
}

// Asks the timers whether they run, not merely whether they exist: the second one fires once and
// can still be held after that.
bool QMButtonController::watchdogRunning() const
{
    return (m_timerFirst && m_timerFirst->isActive()) ||
           (m_timerSecond && m_timerSecond->isActive());
}

// Runs on each tick. While the application is found nothing changes; the first time it is not, the
// grace timer takes over and this one stops, so there is a single handover from the first timer to
// the second.
void QMButtonController::myTimerFireMethodFirst()
{
    if (lv::plat::launchedApplicationRunning(m_currentExAppPath)) {
        return;
    }
    qmLog("Folderdrop process is not found First.");
    // A grace timer that already exists is left alone; starting it again would push the deadline
    // back.
    if (!m_timerSecond) {
        qmLog("Create m_timerSecond");
        m_timerSecond = std::make_unique<QTimer>();
        m_timerSecond->setSingleShot(true);
        QObject::connect(m_timerSecond.get(), &QTimer::timeout,
                         [this] { myTimerFireMethodSecond(); });
        m_timerSecond->start(g_watchSecond);
    }
    if (m_timerFirst) {
        qmLog("m_timerFirst finished!");
        // Not deleted inside its own signal: stopped now, let go on the next turn.
        m_timerFirst->stop();
        m_timerFirst.release()->deleteLater();
    }
}

void QMButtonController::myTimerFireMethodSecond()
{
    // Found again within the grace period, the application is left in peace. No new check is
    // started, so from here its termination notification is what ends the wait.
    if (lv::plat::launchedApplicationRunning(m_currentExAppPath)) {
        return;
    }
    qmLog("Folderdrop process is not found Second and close QM and Manager.");
    (void)okAlert(localText("LAUNCHEDAPPNOTFOUND"));
    // Cleared before the notification below goes out, so that its end is handled as one without a
    // report and no settings are copied back.
    m_bIsAppNotifyReceived = false;
    if (m_timerSecond) {
        m_timerSecond->stop();
        m_timerSecond.release()->deleteLater();
    }
    // The notification carries the serial number of the watched process under the keys
    // noteApplicationTerminated() reads, and so matches like a real end. It goes out before the
    // program is told to quit.
    const QMProcessSerialNumber psn = m_currentExAppPsn;
    NotificationCenter::defaultCenter().post(Notification{
        kNotifyAppTerminal, this,
        std::make_shared<const Dict>(Dict{
            {"NSApplicationProcessSerialNumberLow", static_cast<long long>(psn.lowLongOfPSN)},
            {"NSApplicationProcessSerialNumberHigh", static_cast<long long>(psn.highLongOfPSN)}})});
    if (g_terminateHost) {
        g_terminateHost();
    } else {
        lv::plat::MainLoop::quit(0);
    }
}

// Takes effect when a timer is next started; one that is already running keeps its period.
void QMButtonController::setWatchdogPeriodsForTesting(std::chrono::milliseconds first,
                                                      std::chrono::milliseconds second)
{
    g_watchFirst = first;
    g_watchSecond = second;
}

void QMButtonController::setTerminateHostForTesting(std::function<void()> terminate)
{
    g_terminateHost = std::move(terminate);
}

// ---------------------------------------------------------------------------------------
// Settings

void QMButtonController::releaseSettingWindow() { m_settingWnd = nullptr; }

namespace {

// With the error code, a path that cannot be examined counts as not existing instead of throwing.
bool bundleFileExists(const std::optional<std::string>& url)
{
    std::error_code ec;
    return url && !url->empty() && fs::exists(*url, ec);
}

}  // namespace

// Opens the settings of MailRelay and PrintRelay. opWnd 1 needs a file list, and without one the
// window closes; otherwise null is passed on as an empty list. A missing or unloadable bundle
// keeps the window open through settingsUnavailable().
void QMButtonController::runBundleWithFiles(std::shared_ptr<DestinationObject>& slot,
                                            const std::optional<std::string>& bundleURL,
                                            const char* className, const char* label, int opWnd,
                                            const std::vector<fs::path>* files, const char* config)
{
    if (opWnd == 1 && files == nullptr) {
        qmLog(std::string("call") + label + "WithURL:fileArray == nil");
        closeWithCode(0);
        return;
    }
    if (!bundleFileExists(bundleURL)) {
        settingsUnavailable((std::string(label) + " bundle file doesn't exist").c_str());
        return;
    }
    // Gives up this slot's reference to the earlier object before a new one is made; assigning
    // straight away would have both exist for a moment.
    slot.reset();
    slot = loadDestination(*bundleURL, className);
    if (!slot) {
        settingsUnavailable((std::string(label) + " bundle cannot be loaded").c_str());
        return;
    }
    releaseSettingWindow();
    PathList list(files);
    void* window = nullptr;
    // The entry is optional. Without it window stays null, and isSettingWndOpened() then reports
    // no window.
    if (slot->object->isa->initial != nullptr) {
        (void)slot->object->isa->initial(slot->object, &list.list, opWnd, config, &window);
    }
    // The bundle has to store exactly a QWidget pointer: a cast from void* adjusts nothing, so the
    // address of another base class would be misread.
    m_settingWnd = static_cast<QWidget*>(window);
}

void QMButtonController::callRivi2VareWithURL(const std::optional<std::string>& bundleURL,
                                              int opWnd, const std::vector<fs::path>* files)
{
    // Kept in a named string because its c_str() is handed down and must stay valid until the
    // bundle has returned.
    const std::string config =
        (lv::paths::preferencesDir() / "jp.co.orv.Lumivane.MailRelay.plist").string();
    runBundleWithFiles(m_BundleClassEmail, bundleURL, "STMParcel", "MailRelay", opWnd, files,
                       config.c_str());
}

void QMButtonController::callDuve2ZizerWithURL(const std::optional<std::string>& bundleURL,
                                               int opWnd, const std::vector<fs::path>* files)
{
    runBundleWithFiles(m_BundleClassPrint, bundleURL, "STPParcel", "PrintRelay", opWnd, files,
                       nullptr);
}

// FolderRelay gets its files and its settings window through two separate entries, files first. No
// window pointer comes back, so m_settingWnd is not changed here and isSettingWndOpened() does not
// know of this window.
void QMButtonController::callFolderdropWithURL(const std::optional<std::string>& bundleURL, int,
                                               const std::vector<fs::path>* files)
{
    if (!bundleFileExists(bundleURL)) {
        settingsUnavailable("Folderdrop bundle file doesn't exist");
        return;
    }
    if (files == nullptr) {
        qmLog("callFolderdropWithURL:fileArray == nil");
        closeWithCode(0);
        return;
    }
    m_BundleClassFolder.reset();
    // No class name is given, so the bundle's own principal class is used.
    m_BundleClassFolder = loadDestination(*bundleURL, nullptr);
    if (!m_BundleClassFolder) {
        settingsUnavailable("Folderdrop bundle cannot be loaded");
        return;
    }
    const LvDestinationBundleInterface* isa = m_BundleClassFolder->object->isa;
    PathList list(files);
    if (isa->initializeWithFiles != nullptr) {
        (void)isa->initializeWithFiles(m_BundleClassFolder->object, &list.list);
    }
    if (isa->runSettingWindow != nullptr) {
        (void)isa->runSettingWindow(m_BundleClassFolder->object);
    }
}

// Opens settings that need no scanned files, for Ware Relay, NoteRelay (Document) and Docs Relay.
// Whatever goes wrong ends in one place, with the caller's failure line in the log.
void QMButtonController::openBundleSettings(std::shared_ptr<DestinationObject>& slot,
                                            const std::optional<std::string>& bundleURL,
                                            const char* className, const char* menuName,
                                            const char* failure)
{
    slot.reset();
    if (bundleFileExists(bundleURL)) {
        slot = loadDestination(*bundleURL, className);
    }
    // Starts as a failure, so that a missing file, a bundle that does not load and an absent entry
    // are reported in the same way as an error from the bundle.
    std::uint32_t rc = 1;
    if (slot && slot->object->isa->initial != nullptr) {
        releaseSettingWindow();
        void* window = nullptr;
        // The fourth argument carries the name of the settings nib here, where
        // runBundleWithFiles() passes the path of a configuration file. The bundle's class decides
        // how it is read.
        rc = slot->object->isa->initial(slot->object, nullptr, 0, menuName, &window);
        m_settingWnd = static_cast<QWidget*>(window);
    }
    if (rc != 0) {
        settingsUnavailable(failure);
    }
}

void QMButtonController::callZiri2RUSettingWithURL(const std::optional<std::string>& bundleURL)
{
    // One entry serves both forms; the older form names its settings nib.
    openBundleSettings(m_BundleClassGWForSetting, bundleURL, "STGParcel", "STGConfigMenu",
                       "Ziri2RU launch setting error!");
}

void QMButtonController::callNoteRelaySettingWithURL(const std::optional<std::string>& bundleURL)
{
    openBundleSettings(m_BundleClassEvernote2ForSetting, bundleURL, "STNB2Bundle", nullptr,
                       "NoteRelay launch setting error!");
}

void QMButtonController::callDeva2VIocSettingWithURL(const std::optional<std::string>& bundleURL)
{
    openBundleSettings(m_BundleClassGoogleDocForSetting, bundleURL, "STGDBundle", nullptr,
                       "Voza2Zer launch setting error!");
}

void QMButtonController::callAppSetting(const ButtonInfo* entry)
{
    if (entry == nullptr) {
        settingsUnavailable("button's info dictionary is not exist");
        return;
    }
    const bool app = entry->appSettingAppPath && !entry->appSettingAppPath->empty();
    const bool file = entry->appSettingPlistPath && !entry->appSettingPlistPath->empty();
    const bool bundle = entry->bundleURL && !entry->bundleURL->empty();
    const bool method = entry->appSettingMethod && !entry->appSettingMethod->empty();
    // Just one combination opens a window: a setting application and its file, with neither a
    // bundle nor a method. An entry that has an application and a file but also names a bundle
    // falls through to the failure below.
    if (app && file && !bundle && !method) {
        // The setting file is prepared only when a settings window will open.
        (void)settingAppNeedWriteConfigToSettingFile(entry);
        callAppSettingWithApp(*entry->appSettingAppPath);
        return;
    }
    // A settings function of the bundle has no window to open from here: the same
    // failure as a destination without settings, and nothing is written.
    settingsUnavailable("setting window doesn't exist");
}

// Starts the setting application without files. Success is not the end of it:
// noteApplicationDidLaunched() locks the window once the application is up, and
// noteApplicationTerminated() takes over the settings.
void QMButtonController::callAppSettingWithApp(const fs::path& app)
{
    // While the setting application is still running, no second one is started.
    if (m_bIsLaunchSettingApp && lv::plat::launchedApplicationRunning(app.string())) {
        const auto s = m_dictButtonsInfo.find(m_iCurrentSettingButtonIndex);
        settingAppNeedWriteConfigToQMSetting(s != m_dictButtonsInfo.end() ? &s->second : nullptr);
        return;
    }
    if (LauchApplication(&app, nullptr, false, &m_launchedPid) != 0) {
        // What was backed up for the window goes back.
        const auto s = m_dictButtonsInfo.find(m_iCurrentSettingButtonIndex);
        settingAppNeedWriteConfigToQMSetting(s != m_dictButtonsInfo.end() ? &s->second : nullptr);
        settingsUnavailable("failed to launch app");
    }
}

namespace {

// The destination application's setting file and bundle id; none when the entry lacks
// them (every caller then stops silently).
bool settingFileOf(const ButtonInfo* e, fs::path* file, std::string* bundleId)
{
    // The application's path is needed as well as the setting file, because the bundle identifier
    // is read from it.
    if (e == nullptr || !e->appURL || !e->appSettingPlistPath || e->appSettingPlistPath->empty()) {
        return false;
    }
    const std::optional<std::string> id = bundleIdAt(*e->appURL);
    if (!id) {
        return false;
    }
    // Only a file of the preferences folder, whatever the description says.
    const fs::path name = fs::path(*e->appSettingPlistPath).filename();
    // A path such as "x/y.plist" has been cut down to "y.plist". A path ending in a slash leaves
    // an empty name, and "." or ".." would lead to a folder, so these are refused.
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    *file = lv::paths::preferencesDir() / name;
    *bundleId = *id;
    return true;
}

}  // namespace

// Puts the current settings into the application's own file and keeps the previous content as a
// backup, until settingAppNeedWriteConfigToQMSetting() reverses it. False means the entry has no
// usable setting file; a failed rename or copy is just logged.
bool QMButtonController::settingAppNeedWriteConfigToSettingFile(const ButtonInfo* entry)
{
    fs::path file;
    std::string id;
    if (!settingFileOf(entry, &file, &id)) {
        return false;
    }
    std::error_code ec;
    // += appends to the name itself, giving "y.plist.bak" in the same folder, where /= would add a
    // path component.
    fs::path backup = file;
    backup += ".bak";
    if (fs::exists(backup, ec)) {
        // A backup that an earlier run never put back holds the destination's own file: it
        // is restored, never deleted, so it is what is kept again now.
        fs::rename(backup, file, ec);
        if (ec) {
            qmLog("change temp config file's name failed");
        }
    }
    // If the application has no file yet there is nothing to back up, and the way back then just
    // removes the one written here.
    if (fs::exists(file, ec)) {
        fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            qmLog("copy temp config file failed");
        }
    }
    (void)writeConfigToSettingFile(entry->appName, file, id);
    return true;
}

// The way back, whose order matters: the settings are read out of the file first, then the file is
// deleted, then the backup takes its name. Deleting first would lose what the user changed.
void QMButtonController::settingAppNeedWriteConfigToQMSetting(const ButtonInfo* entry)
{
    fs::path file;
    std::string id;
    if (!settingFileOf(entry, &file, &id)) {
        return;
    }
    (void)writeConfigToQMSetting(entry->appName, file, id);
    std::error_code ec;
    if (fs::exists(file, ec) && !fs::remove(file, ec)) {
        qmLog("delete temp config file failed");
    }
    fs::path backup = file;
    backup += ".bak";
    if (fs::exists(backup, ec)) {
        // Renaming also uses up the backup, so the next preparation does not take it for one left
        // over from an unfinished run.
        fs::rename(backup, file, ec);
        if (ec) {
            qmLog("change temp config file's name failed");
        }
    }
}

// Ends what the settings click began in this process: the settings are copied back, the buttons
// come on again and the window pointer is dropped.
void QMButtonController::noteSettingTerminated(const Notification& n)
{
    // The destination's label: the notification's object, which crosses the bundle's C
    // interface in the user info.
    std::optional<std::string> label;
    if (n.userInfo) {
        if (const auto it = n.userInfo->find("object");
            it != n.userInfo->end() && it->second.asString()) {
            label = *it->second.asString();
        }
    }
    (void)writeConfigToQMSetting(label, std::nullopt, std::nullopt);
    setEnable(true);
    // A slot that is filled holds an object with a complete table, since loadDestination() returns
    // nothing else; only the entry itself may be null.
    if (m_BundleClassPrint && m_BundleClassPrint->object->isa->releaseWndController != nullptr) {
        m_BundleClassPrint->object->isa->releaseWndController(m_BundleClassPrint->object);
    }
    // Comes after the bundle has been told to release its window controller, so that no pointer to
    // that window is kept here.
    releaseSettingWindow();
    if (QWidget* w = m_main->mainWindow(); w != nullptr && w->isVisible()) {
        lv::plat::bringToFront(w);
        updateTrackingRectOfButtons(true);
    }
}

// Locks keyboard and buttons while the setting application runs. The flag also sends
// noteApplicationTerminated() down the settings path, so it must be set before that application
// ends.
void QMButtonController::dealWithSettingAppLaunch()
{
    m_bIsLaunchSettingApp = true;
    m_main->mainWindow()->setKeyDownEnable(false);
    setEnable(false);
}

// Undoes dealWithSettingAppLaunch() step by step; with the flag cleared, the next watched end
// counts as a destination's again.
void QMButtonController::dealWithSettingAppTerminate()
{
    m_bIsLaunchSettingApp = false;
    m_main->mainWindow()->setKeyDownEnable(true);
    setEnable(true);
}

// A window that is still held but hidden counts as not open.
bool QMButtonController::isSettingWndOpened() const
{
    return m_settingWnd && m_settingWnd->isVisible();
}

void QMButtonController::makeSettingWndFront()
{
    if (m_settingWnd) {
        lv::plat::bringToFront(m_settingWnd.data());
    }
}

}  // namespace lv::hopdeck
