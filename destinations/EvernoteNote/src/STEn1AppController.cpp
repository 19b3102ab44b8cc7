// EvernoteNote's run.
#include "lvevernote/STEn1AppController.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestcommon/NoteHandOver.h"
#include "lvevernote/EvernoteImages.h"
#include "lvlauncher/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Names.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

namespace lv::evernote {

namespace {

// Doubles as text key and as mark: finish() compares an outcome's key with it to show the alert
// with the Help button.
constexpr const char* kNoImporter = "NO_NOTE_APPLICATION";

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

// A missing key and a value that is not a string both give an empty string, so callers have one
// case to test.
std::string stringIn(const lv::plist::Value& v, const char* key)
{
    const lv::plist::Value* m = v.find(key);
    return m != nullptr && m->asString() != nullptr ? *m->asString() : std::string();
}

// The window goes when its work is over, not on a click of its close box.
class FixedWindow final : public QDialog
{
public:
    // Escape and the close box of a QDialog both end in reject(); with an empty body the window
    // stays until stopProgress() hides it.
    void reject() override {}
};

}  // namespace

// ---- windows ----

S2ENWindowControl::S2ENWindowControl() : LvMonitorWndController()
{
    auto window = std::make_unique<FixedWindow>();
    window->setObjectName("S2ENProgressWindow");
    const std::string title =
        lv::dest::getLocalString("Relaydesk/EvernoteNote.app", "EVERNOTENOTE_TITLE");
    window->setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel(QString::fromStdString(
        lv::dest::getLocalString("Relaydesk/EvernoteNote.app", "EVERNOTENOTE_CONVERTING"))));
    // A plain pointer because the window owns the bar: adding it to the window's layout makes it
    // the window's child, deleted along with it.
    m_progressIndicator = new QProgressBar;
    // A range of 0 to 0 makes Qt show a busy bar without a percentage; no page count reaches this
    // window.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setMinimumWidth(320);
    layout->addWidget(m_progressIndicator);
    m_wndWindow = std::move(window);
}

void S2ENWindowControl::startProgress()
{
    repositionWindow(nullptr);
    m_wndWindow->show();
    makeWindowFront();
    m_bIsWindowOpened = 1;
}

void S2ENWindowControl::stopProgress()
{
    m_wndWindow->hide();
    m_bIsWindowOpened = 0;
}

// ---- settings ----

STEn1PlistInfo::STEn1PlistInfo(fs::path app) : m_app(std::move(app)) {}

// Tries three places in turn: the program's own bundle if its Info.plist carries this identifier,
// the suite's copy under the install root, and the application found by its identifier. An empty
// path means none was found. Both the main thread and the worker call this; it reads m_app, which
// is not changed after construction.
fs::path STEn1PlistInfo::descriptionPath() const
{
    lv::plist::Value info;
    if (lv::plist::readFile(m_app / "Contents/Info.plist", &info) == 0 &&
        lv::plat::sameIgnoringCase(stringIn(info, "CFBundleIdentifier"), kEvernoteNoteBundleId)) {
        return m_app / "Contents/LumivaneInfo.plist";
    }
    const fs::path suite = lv::paths::installRoot() / "Relaydesk/EvernoteNote.app";
    std::error_code ec;
    if (fs::exists(suite, ec)) {
        return suite / "Contents/LumivaneInfo.plist";
    }
    const std::optional<lv::plat::AppInfo> found =
        lv::dest::createGetAppURLWithBundleIDs(kEvernoteNoteBundleId);
    return found ? found->location / "Contents/LumivaneInfo.plist" : fs::path();
}

// Follows a chain: description, its "Application" dictionary, the setting file named there,
// "LaunchMode". A link that is missing or of the wrong type returns 0 and leaves the mode at 0, so
// a mode from an earlier run never carries over.
int STEn1PlistInfo::readSettingPlistConfig()
{
    m_nLaunchMode = 0;  // unless the file says otherwise
    lv::plist::Value description;
    if (lv::plist::readFile(descriptionPath(), &description) != 0) {
        return 0;
    }
    const lv::plist::Value* application = description.find("Application");
    if (application == nullptr || !application->isDict()) {
        return 0;
    }
    // a file name, never a path that leads out of the preferences folder
    std::string name = stringIn(*application, "SettingFile");
    if (!lv::plat::isPlainFileName(name)) {
        name = kDefaultSettingFile;
    }
    lv::plist::Value setting;
    if (lv::plist::readFile(lv::paths::preferencesDir() / name, &setting) != 0) {
        return 0;
    }
    const lv::plist::Value* mode = setting.find("LaunchMode");
    std::int32_t value = 0;
    if (mode == nullptr || !mode->toInt32(&value)) {
        return 0;
    }
    // Stored after the conversion has succeeded, so a value that is no 32-bit integer cannot leave
    // a partial result in the member.
    m_nLaunchMode = value;
    return 1;
}

// ---- the run ----

struct STEn1AppController::Outcome
{
    // The result of the step that ended the run; finish() reduces it to the close code.
    std::int32_t code = 0;
    // Null means there is nothing to tell the user. Otherwise it points at a string constant, so
    // copying the outcome to the main thread leaves no dangling pointer.
    const char* messageKey = nullptr;
    std::vector<std::string> args;
};

// m_plistInfo takes the path from m_services, not from the parameter, which has been moved from by
// then; this relies on m_services being declared first. The callbacks tie the parts together: the
// queue starts runs through startRun() and ends the program through services.terminate, while the
// report's answer arrives in terminate().
STEn1AppController::STEn1AppController(EvernoteServices services)
    : m_services(std::move(services)),
      m_plistInfo(m_services.app),
      m_report(kEvernoteNoteBundleId, [this] { terminate(); }),
      m_queue({[this](const std::vector<std::string>& files) { return startRun(files); },
               [this] {
                   if (m_services.terminate) {
                       m_services.terminate();
                   }
               },
               [](const std::string& line) { log("EvernoteNote: " + line); },
               [this](std::uint32_t ticket, std::optional<int> code) {
                   if (m_services.handedListDone) {
                       m_services.handedListDone(ticket, code);
                   }
               }})
{
}

STEn1AppController::~STEn1AppController()
{
    *m_alive = false;
    // a program ending under a run does not wait for an import that may never end: the
    // importer is asked to end, and the scans stay where they are
    m_stopImport->store(true);
    // Joining comes after the stop flag is set, or it could wait for the whole import. It cannot
    // be left out: destroying a joinable std::thread ends the process. Tasks the worker has
    // already posted find m_alive false or gone and do nothing.
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

std::string STEn1AppController::text(const char* key) const
{
    return lv::dest::getLocalString("Relaydesk/EvernoteNote.app", key);
}

// Blocks until the user answers and returns the button chosen. Without a port in the services, the
// process's own port is used.
int STEn1AppController::alert(const char* key, const std::vector<std::string>& args,
                              bool deleteQuestion)
{
    lv::plat::AlertPort& port =
        m_services.alerts != nullptr ? *m_services.alerts : lv::plat::alertPort();
    const std::string message = text(key);
    if (deleteQuestion) {
        lv::dest::AlertButtons buttons{text("YES_BUTTON"), text("NO_BUTTON"), {}};
        buttons.keepsByDefault = true;
        return lv::dest::runAlert(port, text("EVERNOTENOTE_TITLE"), buttons, message.c_str(), args,
                                  buttons.alternateButton, text("CANCEL_BUTTON"));
    }
    return lv::dest::runAlert(port, text("EVERNOTENOTE_TITLE"), {text("OK"), {}, {}},
                              message.c_str(), args);
}

// All items are checked before the queue sees the list, so one bad item among ten good ones drops
// all of them. That case and an empty list still return true: the list counts as dealt with, and
// its ticket is answered without a code.
bool STEn1AppController::handleLaunchedEvent(const std::vector<std::string>& items,
                                             std::uint32_t ticket)
{
    if (m_queue.ending()) {
        log("handleLaunchedEvent: ending; the files are left to the next start");
        return false;
    }
    // Ticket 0 means nobody waits for an answer, as with the files of the program's own command
    // line.
    const auto nothingDone = [this, ticket] {
        if (ticket != 0 && m_services.handedListDone) {
            m_services.handedListDone(ticket, std::nullopt);
        }
    };
    if (items.empty()) {
        nothingDone();
        return true;
    }
    std::vector<std::string> files;
    for (const std::string& item : items) {
        const std::optional<std::string> path = lv::launcher::pathOfItem(item);
        if (!path) {
            log("handleLaunchedEvent: an item names no file; nothing is done");
            nothingDone();
            return true;
        }
        files.push_back(*path);
    }
    // From here the ticket belongs to the queue, which answers it through the callback given to it
    // in the constructor.
    return m_queue.offer(std::move(files), ticket) != lv::dest::HandOverQueue::Taken::Refused;
}

bool STEn1AppController::startRun(const std::vector<std::string>& files)
{
    // Assigning a new std::thread to one that is still joinable would end the process, so the old
    // one is joined before mainFunction() starts the next.
    if (m_worker.joinable()) {
        m_worker.join();  // the run before posted its outcome and has ended
    }
    // each run reads how it was started: the file is written for each hand-over
    if (m_plistInfo.readSettingPlistConfig() == 0) {
        log("[STEn1AppController]:no launch mode; 0 is used");
    }
    // Kept as a member beyond the worker's own copy because delSaveFolderFiles() needs the
    // received files after the run.
    _arrFileArray.assign(files.begin(), files.end());
    // A stop in the run before leaves the flag set, and the new import would be cancelled by it.
    // The close code goes back to -1 so that terminate() cannot pass on an old one.
    m_stopImport->store(false);
    m_closedWith = -1;
    m_progressShown = false;
    mainFunction();
    return true;
}

void STEn1AppController::mainFunction()
{
    m_bIsShouldTerminate = false;
    // Mode 2 is the one in which close() reports and waits for an answer, so listening begins
    // before the work does.
    if (m_plistInfo.launchMode() == 2) {
        (void)m_report.listen();
    }
    // The same test as in mainHandle(), and the two must stay alike, or the progress window would
    // no longer match whether pages are made. The comparison is exact: "scan.PDF" is handed over
    // unsplit.
    const bool split = !_arrFileArray.empty() && _arrFileArray.front().extension() == ".pdf";
    if (split) {
        m_s2evControl = std::make_unique<S2ENWindowControl>();
        m_s2evControl->startProgress();
        m_progressShown = true;
    }
    // Built before the worker starts, since the worker's task for the main thread calls start() on
    // it. It shares the stop flag that the import is given, which is how its stop button reaches
    // the worker.
    m_importWait = std::make_unique<lv::dest::ImportWait>(
        lv::dest::ImportWait::Texts{text("EVERNOTENOTE_TITLE"), text("EVERNOTENOTE_IMPORTING"),
                                    text("EVERNOTENOTE_STOP_WAITING")},
        m_stopImport);
    // The worker gets its own copy of the list and a weak reference to m_alive. The outcome
    // travels back as a posted task, and the check in it skips finish() when the controller has
    // been destroyed in the meantime.
    m_worker = std::thread([this, files = _arrFileArray, alive = std::weak_ptr<bool>(m_alive)] {
        const Outcome outcome = mainHandle(files);
        (void)lv::plat::MainLoop::post([this, alive, outcome] {
            if (auto a = alive.lock(); a && *a) {
                finish(outcome);
            }
        });
    });
}

// Decides everything about the run but shows nothing itself: messages are returned as a key with
// arguments, and finish() displays them on the main thread.
STEn1AppController::Outcome STEn1AppController::mainHandle(const std::vector<fs::path>& files)
{
    Outcome out;
    lv::plist::Value description;
    std::string bundleId;
    if (lv::plist::readFile(m_plistInfo.descriptionPath(), &description) == 0) {
        if (const lv::plist::Value* app = description.find("Application")) {
            bundleId = stringIn(*app, "AppBundleID");
        }
    }
    if (bundleId.empty()) {
        log("getLaunchAppURL: strBundleID = nil.");
    }
    const std::optional<lv::plat::AppInfo> app = lv::dest::createGetAppURLWithBundleIDs(bundleId);
    // Checked before any PDF is split, so without an importer no images are made. The code -41
    // later gives close code 1.
    if (!app) {
        log("mainHandle:getLaunchAppURL:appURL = nil.");
        // said as it is, in the user's words: nothing is set up to take the files
        return {-41, kNoImporter, {}};
    }
    // Starts as the received files and is replaced by the page images, in document and page order,
    // when PDFs are split.
    std::vector<fs::path> handOver = files;
    fs::path folder;
    // the first file decides; its extension exactly as written
    const bool split = files.front().extension() == ".pdf";
    if (split) {
        const lv::Clock& clock = m_services.clock != nullptr ? *m_services.clock : lv::clock();
        ImageRunState state;
        std::vector<fs::path> images;
        const std::int32_t rc = ConvertPDFtoImages(files, &images, &folder, clock, &state);
        // The conversion has already removed its folder, so these returns leave nothing behind. A
        // missing input is named without its folder; the general message shows lastErr rather than
        // rc.
        if (rc != 0) {
            if (rc == kFileMissing) {
                return {rc, "FILE_NOT_EXIST", {fs::path(state.lostFilePath).filename().string()}};
            }
            if (rc == kDiskFull) {
                return {rc, "DISK_VOLUME_TOO_LITTLE", {}};
            }
            return {rc, "PROGRAM_ERR_MSG", {std::to_string(state.lastErr)}};
        }
        handOver = std::move(images);
    }
    std::string missing;
    (void)lv::plat::MainLoop::post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto a = alive.lock(); a && *a && m_importWait) {
            m_importWait->start();
        }
    });
    // Holds this thread until the import ends or the stop flag is set. The plain pointer to the
    // flag stays valid because the destructor joins this thread before the members go.
    const std::int32_t rc = lv::dest::LaunchEvernoteWithAS(
        &handOver, &*app, lv::dest::kImageNoteCodes, &missing, m_stopImport.get());
    // Without splitting there is no folder of the run's own, and handOver names the user's files,
    // which must stay.
    if (split) {
        std::error_code ec;
        fs::remove_all(folder, ec);  // the importer has exited
    }
    if (rc == 0) {
        return out;
    }
    if (rc == lv::dest::kImageNoteCodes.cancelled) {
        return {rc, nullptr, {}};  // the user stopped waiting: nothing more to tell
    }
    if (rc == lv::dest::kImageNoteCodes.missingFile) {
        std::string name = fs::path(missing).filename().string();
        if (split) {
            // scan_0001.jpg came from scan.pdf
            std::string stem = fs::path(missing).stem().string();
            // Takes off the "_0001" that imageFileName() added: "scan_0001" has 9 characters, 4
            // remain, and the first file's extension makes it "scan.pdf". The user thus reads the
            // name of the scan and not of a page image that is already deleted.
            stem.resize(stem.size() >= 5 ? stem.size() - 5 : 0);
            name = stem + files.front().extension().string();
        }
        return {rc, "FILE_NOT_EXIST", {name}};
    }
    return {rc, "LAUNCH_APP_FAIL", {""}};
}

// Runs on the main thread as the task the worker posted. Both windows go before a message appears,
// and close() comes last, so the program cannot end while a message is still open.
void STEn1AppController::finish(const Outcome& outcome)
{
    if (m_s2evControl) {
        m_s2evControl->stopProgress();
    }
    if (m_importWait) {
        m_importWait->finish();
    }
    // Compares the characters, since equal string constants need not share one address.
    if (outcome.messageKey != nullptr && std::string_view(outcome.messageKey) == kNoImporter) {
        // Help opens the page on setting up an importer; the message stays until OK
        lv::plat::AlertPort& port =
            m_services.alerts != nullptr ? *m_services.alerts : lv::plat::alertPort();
        const std::string message = text(kNoImporter);
        lv::dest::AlertButtons buttons{text("OK"), text("HELP_BUTTON"), {}};
        buttons.notice = true;  // it tells; Help asks nothing
        // The alternate button is Help: it opens the page and the alert comes up again, so any
        // other answer is the way out.
        while (lv::dest::runAlert(port, text("EVERNOTENOTE_TITLE"), buttons, message.c_str(), {},
                                  buttons.defaultButton) == lv::dest::kAlertAlternate) {
            (void)lv::dest::LocateHelpPage(text("NOTE_IMPORTER_HELP").c_str(), nullptr);
        }
    } else if (outcome.messageKey != nullptr) {
        (void)alert(outcome.messageKey, outcome.args);
    }
    // Close code 1 stands for the codes listed here and for a stop by the user; success and every
    // other code give 0. In launch mode 1 the difference decides whether close() offers to delete
    // the received files.
    const std::int32_t c = outcome.code;
    const bool stopped = c == lv::dest::kImageNoteCodes.cancelled;
    close(c == lv::os::dskFulErr || c == -35 || c == lv::os::ioErr || c == -41 || c == -42 ||
                  stopped
              ? 1
              : 0);
}

void STEn1AppController::close(int code)
{
    // Set first, because terminate() passes this value on to the queue.
    m_closedWith = code;
    // The question comes before m_bIsShouldTerminate is set, so applicationShouldTerminate() stays
    // false while it is open.
    if (code == 1 && m_plistInfo.launchMode() == 1) {
        delSaveFolderFiles();
    }
    m_bIsShouldTerminate = true;
    // When report() returns false no answer will be waited for, and the run ends right here, as it
    // does in the other modes.
    if (m_plistInfo.launchMode() == 2 && m_report.report(code)) {
        return;  // the Zarer Aror's answer ends the program
    }
    terminate();
}

// Concerns the files received for the run, not the page images made from them. The question names
// the folder of the first file, yet the files of the list are what is deleted; the folder itself
// stays.
void STEn1AppController::delSaveFolderFiles()
{
    const std::string folder =
        _arrFileArray.empty() ? std::string() : _arrFileArray.front().parent_path().string();
    const int answer = alert("DELETE_FILE_MSG", {folder}, true);
    // Looked at after the answer, so files that went while the question was open are noticed too.
    // One alert covers any number of missing files, and it appears after a No as well.
    for (const fs::path& f : _arrFileArray) {
        std::error_code ec;
        if (!fs::exists(f, ec)) {
            (void)alert("CHECK_FILES_ERROR", {});
            break;
        }
    }
    // Only an explicit Yes deletes. Missing files and anything that is not a regular file are
    // passed over, and a file that cannot be removed does not stop the rest.
    if (answer == lv::dest::kAlertDefault) {
        for (const fs::path& f : _arrFileArray) {
            std::error_code ec;
            if (fs::is_regular_file(f, ec)) {
                fs::remove(f, ec);
            }
        }
    }
}

// Ends the run, not directly the program: the queue goes on to a waiting list or calls
// services.terminate. It is reached from close() or, in mode 2, from the report's callback. A
// close code of 0 or 1 is passed on; -1 becomes no code, meaning that no run was closed.
void STEn1AppController::terminate()
{
    m_queue.runEnded(m_closedWith >= 0 ? std::optional<int>(m_closedWith) : std::nullopt);
}

}  // namespace lv::evernote
