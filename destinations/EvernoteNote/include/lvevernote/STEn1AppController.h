// EvernoteNote's application controller: it takes the files of each open-documents event,
// splits PDF scans into stamped JPEG pages, has the note application import each file and
// ends its run, at once or (when the Zarer Aror started it) after the Zarer Aror has answered
// its report. Files that come while a run goes on wait for it; the program ends after the
// last run. Main thread; the run itself works on a worker thread whose result comes back to
// the main thread as a queued task.
#pragma once

#include "lvdest/HandOverQueue.h"
#include "lvdestcommon/ImportWait.h"
#include "lvdestcommon/ZarerArorReport.h"
#include "lvplat/AlertPort.h"
#include "lvplat/Clock.h"
#include "lvplat/LvMonitorWndController.h"

#include <QProgressBar>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lv::evernote {

namespace fs = std::filesystem;

inline constexpr const char* kEvernoteNoteBundleId = "jp.co.orv.Lumivane.EvernoteNote";
inline constexpr const char* kDefaultSettingFile = "jp.co.orv.Lumivane.EvernoteNoteSetting.plist";

/// The progress window shown while PDF files are split into pages.
class S2ENWindowControl : public lv::plat::LvMonitorWndController
{
public:
    S2ENWindowControl();
    void startProgress();
    void stopProgress();

private:
    QProgressBar* m_progressIndicator = nullptr;
};

/// The launch mode from the setting file the launcher description names.
class STEn1PlistInfo
{
public:
    /// app: the application's own `.app` folder (its description is read from there when it
    /// is EvernoteNote, else from the suite's Relaydesk/EvernoteNote.app).
    explicit STEn1PlistInfo(fs::path app);
    /// 1 when the description, its "Application" dictionary, the setting file and its
    /// "LaunchMode" were found (the mode is kept); else 0.
    int readSettingPlistConfig();
    int launchMode() const { return m_nLaunchMode; }
    /// The launcher description (Contents/LumivaneInfo.plist).
    fs::path descriptionPath() const;

private:
    fs::path m_app;
    int m_nLaunchMode = 0;
};

struct EvernoteServices
{
    fs::path app;                           // the program's own `.app` folder
    lv::plat::AlertPort* alerts = nullptr;  // null: the process's port
    const lv::Clock* clock = nullptr;       // null: the system clock
    std::function<void()> terminate;        // ends the program
    /// The controller is done with the list that came with `ticket` (handleLaunchedEvent): its
    /// run ended with `code`, or none ran (no code).
    std::function<void(std::uint32_t ticket, std::optional<int> code)> handedListDone;
};

class STEn1AppController
{
public:
    explicit STEn1AppController(EvernoteServices services);
    ~STEn1AppController();
    STEn1AppController(const STEn1AppController&) = delete;
    STEn1AppController& operator=(const STEn1AppController&) = delete;

    /// The open-documents event: paths (or file URLs) of the received files; an item that
    /// names no file ends the handler with nothing done. Files that come while a run goes on
    /// (its questions open) wait for it, each list for a run of its own after it. False only
    /// when the program is ending and takes no more files (nothing was done with them). A
    /// `ticket` (not 0) goes to handedListDone once the controller is done with the list, at
    /// once when nothing is done.
    bool handleLaunchedEvent(const std::vector<std::string>& items, std::uint32_t ticket = 0);
    /// NSTerminateNow once the run has ended.
    bool applicationShouldTerminate() const { return m_bIsShouldTerminate; }
    /// The last run's close code (-1 before it closed).
    int closedWith() const { return m_closedWith; }
    bool progressShown() const { return m_progressShown; }
    /// The file lists waiting for the run going on to end.
    std::size_t waitingRuns() const { return m_queue.waiting(); }

private:
    struct Outcome;
    bool startRun(const std::vector<std::string>& files);
    void mainFunction();
    Outcome mainHandle(const std::vector<fs::path>& files);  // worker thread
    void finish(const Outcome& outcome);
    void close(int code);
    void delSaveFolderFiles();
    /// An OK alert, or (deleteQuestion) Yes / No asking to delete files, where Return and
    /// Escape answer No.
    int alert(const char* key, const std::vector<std::string>& args, bool deleteQuestion = false);
    std::string text(const char* key) const;
    void terminate();

    EvernoteServices m_services;
    STEn1PlistInfo m_plistInfo;
    std::vector<fs::path> _arrFileArray;
    std::unique_ptr<S2ENWindowControl> m_s2evControl;
    bool m_bIsShouldTerminate = false;
    lv::dest::ZarerArorReport m_report;
    bool m_progressShown = false;
    int m_closedWith = -1;
    std::thread m_worker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // the wait for the importer, and its stop
    std::shared_ptr<std::atomic<bool>> m_stopImport = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<lv::dest::ImportWait> m_importWait;
    lv::dest::HandOverQueue m_queue;
};

}  // namespace lv::evernote
