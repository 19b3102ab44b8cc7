// The log tool's windows.
//
// Contents
//   LogWndController     messages and the collection into a chosen folder, archived on a
//                        thread of its own under the progress window
//   AdvLogWndController  the dump list, decoding, dumps on request, the auto-trace thread
//                        and the 0.3 s status check that follows the manager
//
// Notes
//   (1) The auto-trace thread only polls the ring's wrap mark and dumps; the mapping it uses
//       is taken and given back on the main thread, and never given back while the thread
//       runs: every unmap first stops and joins the thread.
//   (2) The thread reports through two atomics that the next status check reads.
//   (3) The collection's thread only archives: the dump and the listing, which use the trace
//       mapping, stay on the main thread. Its result comes back as a queued call, which Qt
//       drops should the window be gone; the window joins the thread before it goes.
#include "lvlogtool/LogWindows.h"

#include "lvlogtool/TraceRing.h"
#include "lvplat/Clock.h"
#include "lvplat/Errors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace lv::logtool {

namespace {

namespace fs = std::filesystem;

// Puts the technical cause of a failure into the console log as a warning; the user's own message
// goes into the window separately.
void windowNote(const char* text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Warning, text);
}

// The pause between two status checks. The auto-trace thread polls every 20 ms, so about 15 polls
// fit into one pause and several dumps may be reported by a single check.
constexpr int kStatusCheckMs = 300;
constexpr auto kAutoTracePoll = std::chrono::milliseconds(20);

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Anchored at both ends: rfind with position 0 matches only at the start of the name.
// "k6400_log_1.bin" passes, "old_k6400_log_1.bin" and "k6400_log_1.txt" do not. All three prefixes
// are accepted here, whereas the collection lists only dumps with the current model's prefix.
bool isDumpName(const std::string& name)
{
    auto startsWith = [&](const char* head) { return name.rfind(head, 0) == 0; };
    return (startsWith("k230m_log_") || startsWith("k6400_log_") || startsWith("k6200_log_")) &&
           name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0;
}

}  // namespace

LogWndController::LogWndController(const LogTexts& texts, LogWindowPorts ports, QWidget* parent)
    : QWidget(parent), m_strLogDirectory(logFolder()), m_texts(texts), m_ports(std::move(ports))
{
    setWindowTitle(qs(texts.text("LVLOG_TITLE")));
    auto* layout = new QVBoxLayout(this);
    m_logMessage = new QTextEdit(this);
    m_logMessage->setReadOnly(true);
    m_logCollection = new QPushButton(qs(texts.text("IDS_SAVE_LOG_DLG_TITLE")), this);
    layout->addWidget(m_logMessage);
    layout->addWidget(m_logCollection);
    connect(m_logCollection, &QPushButton::clicked, this, [this] { doLogCollection(); });
    setMessage(texts.text("IDS_USER_MSG1"));
    resize(520, 360);

    // shown modally while the archive is made: the other windows wait, the events still run
    m_progressWindow = new QDialog(this);
    m_progressWindow->setWindowTitle(qs(texts.text("LVLOG_TITLE")));
    m_progressWindow->setModal(true);
    auto* progressLayout = new QVBoxLayout(m_progressWindow);
    progressLayout->addWidget(new QLabel(qs(texts.text("IDS_COLLECTING_LOGS")), m_progressWindow));
    m_progressIndicator = new QProgressBar(m_progressWindow);
    m_progressIndicator->setRange(0, 1);
    m_progressIndicator->setTextVisible(false);
    progressLayout->addWidget(m_progressIndicator);
}

// The join has to happen in this destructor, while the QObject part still exists, because the
// thread posts its result to this object. Destroying a joinable std::thread would also end the
// program. Closing during a collection therefore waits until the archive is written.
LogWndController::~LogWndController()
{
    if (m_collection.joinable()) {
        m_collection.join();  // the archive ends by itself
    }
}

bool LogWndController::progressShown() const { return m_progressWindow->isVisible(); }

bool LogWndController::progressRunning() const
{
    // a bar without a range is the running indicator
    return m_progressIndicator->minimum() == 0 && m_progressIndicator->maximum() == 0;
}

std::string LogWndController::messages() const { return m_logMessage->toPlainText().toStdString(); }

void LogWndController::setMessage(const std::string& text) { m_logMessage->setPlainText(qs(text)); }

// Rebuilds the whole text instead of calling QTextEdit::append(), which may take a string that
// looks like markup for rich text. Paths and names stay literal this way.
void LogWndController::appendMessage(const std::string& text)
{
    m_logMessage->setPlainText(m_logMessage->toPlainText() + "\n" + qs(text));
}

// Asks for the folder, dumps and lists on the calling thread, then leaves the archiving to
// m_collection and returns. The result arrives later in finishCollection(), so a return from here
// doesn't mean that the archive exists.
void LogWndController::doLogCollection()
{
    const std::optional<fs::path> folder =
        m_ports.chooseFolder(m_texts.text("IDS_SAVE_LOG_DLG_TITLE"),
                             m_texts.text("IDS_SAVE_LOG_DLG_OK"), lv::paths::home());
    // A cancelled dialog ends here with nothing changed. A running collection must be turned back
    // too, since assigning to a std::thread that is still joinable terminates the program.
    if (!folder || collecting()) {
        return;
    }
    // Reads from logFolder(), whatever folder the advanced window is showing. A trace mapping that
    // was already there is kept; one taken just for this dump is given back before the call
    // returns.
    const std::vector<fs::path> listed = dumpAndListLogs(m_ports.systemLog);
    // show() returns at once, unlike exec(), so the thread below can be started while the dialog
    // is up.
    m_progressWindow->show();
    m_progressIndicator->setRange(0, 0);
    m_logCollection->setEnabled(false);
    const LogTexts& texts = m_texts;
    // The source, the destination and the listing are captured by value, so the thread reads none
    // of the window's members; it uses "this" only to address the queued call. The texts are
    // captured by reference and must outlive the thread.
    const SystemLogSource systemLog = m_ports.systemLog;
    const fs::path destination = *folder;
    m_collection = std::thread([this, &texts, systemLog, destination, listed] {
        CollectionResult result;
        result.code = kArchiveWrite;  // what an archive that threw leaves
        result.message = texts.text("IDS_USER_MSG11");
        // An exception that left the thread's function would terminate the process. With the
        // guard, the failure preset above stays in place and the window still gets its closing
        // call.
        lv::guardVoid("LogWndController::doLogCollection",
                      [&] { result = archiveLogs(destination, listed, texts, systemLog); });
        // Queued so that finishCollection() runs on the window's thread. Called directly it would
        // touch widgets from the wrong thread and try to join the very thread it runs on.
        QMetaObject::invokeMethod(
            this, [this, result] { finishCollection(result); }, Qt::QueuedConnection);
    });
}

// Undoes what doLogCollection() set up. The join comes before the button is enabled, so
// m_collection is free for the next start; it is short, because posting the result is the thread's
// last act.
void LogWndController::finishCollection(const CollectionResult& result)
{
    if (m_collection.joinable()) {
        m_collection.join();  // it has handed its result over
    }
    m_progressIndicator->setRange(0, 1);
    m_progressWindow->hide();
    m_logCollection->setEnabled(true);
    appendMessage(result.message);
    collectionFinished();
}

// The ports parameter is moved into the base class, so later code reaches them through ports().
AdvLogWndController::AdvLogWndController(const LogTexts& texts, LogWindowPorts ports,
                                         QWidget* parent)
    : LogWndController(texts, std::move(ports), parent)
{
    m_logFolder = new QLabel(qs(m_strLogDirectory.string()), this);
    m_logPathBrowse = new QPushButton(qs(texts.text("IDS_TRACELOG_DLG_TITLE")), this);
    m_logFileListView = new QListWidget(this);
    m_freshLogList = new QPushButton(QStringLiteral("Refresh"), this);
    m_displayLog = new QPushButton(QStringLiteral("Display"), this);
    m_extractMem = new QPushButton(QStringLiteral("Dump Trace"), this);
    m_remainTrace = new QCheckBox(QStringLiteral("Keep trace mapped"), this);
    m_autoGenTrace = new QCheckBox(QStringLiteral("Dump when the trace wraps"), this);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_logFolder, 1);
    folderRow->addWidget(m_logPathBrowse);
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{m_freshLogList, m_displayLog, m_extractMem,
                                                      m_remainTrace, m_autoGenTrace}) {
        buttons->addWidget(w);
    }
    // The cast relies on the base constructor having installed a QVBoxLayout. The inserts at 0, 1
    // and 2 put the folder row, list and buttons on top and push the message box and collection
    // button to positions 3 and 4.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->insertLayout(0, folderRow);
    layout->insertWidget(1, m_logFileListView, 1);
    layout->insertLayout(2, buttons);

    connect(m_logPathBrowse, &QPushButton::clicked, this, [this] { doBrowse(); });
    connect(m_freshLogList, &QPushButton::clicked, this, [this] { freshLogFileList(); });
    connect(m_displayLog, &QPushButton::clicked, this,
            [this] { doDisplayTrace(m_logFileListView->currentRow()); });
    connect(m_extractMem, &QPushButton::clicked, this, [this] { doExtractCurrentMem(); });
    // The boxes are connected through clicked, not toggled: the handlers call setChecked()
    // themselves, which emits toggled but not clicked, so they don't call themselves again.
    connect(m_remainTrace, &QCheckBox::clicked, this, [this](bool on) { doCheckRemainTrace(on); });
    connect(m_autoGenTrace, &QCheckBox::clicked, this, [this](bool on) { doCheckAutoTrace(on); });

    m_tmStatusCheck = new QTimer(this);
    // Each check arms the next one when it is done, so a slow check delays its successor instead
    // of piling up timeouts.
    m_tmStatusCheck->setSingleShot(true);
    connect(m_tmStatusCheck, &QTimer::timeout, this, [this] { doTimerCheckStatus(); });

    freshLogFileList();
    setMessage(texts.text("IDS_USER_MSG2"));
    // Stays off until doCheckRemainTrace() has been switched on, as the thread needs a lasting
    // mapping.
    m_autoGenTrace->setEnabled(false);
    startTimer(kStatusCheckMs);
}

AdvLogWndController::~AdvLogWndController()
{
    stopTimer();
    stopAutoTrace();
    TerminateLog();
}

bool AdvLogWndController::extractEnabled() const { return m_extractMem->isEnabled(); }
bool AdvLogWndController::remainTraceEnabled() const { return m_remainTrace->isEnabled(); }
bool AdvLogWndController::remainTraceChecked() const { return m_remainTrace->isChecked(); }
bool AdvLogWndController::autoTraceEnabled() const { return m_autoGenTrace->isEnabled(); }
bool AdvLogWndController::autoTraceChecked() const { return m_autoGenTrace->isChecked(); }

void AdvLogWndController::startTimer(int milliseconds) { m_tmStatusCheck->start(milliseconds); }
void AdvLogWndController::stopTimer() { m_tmStatusCheck->stop(); }

// The status check pauses from the folder dialog to the end of the collection. Events still run
// while the archive is made, so a check could otherwise dump or delete the memory file in the
// middle of it.
void AdvLogWndController::doLogCollection()
{
    stopTimer();
    LogWndController::doLogCollection();
    if (!collecting()) {
        startTimer(kStatusCheckMs);  // no folder chosen
    }
}

void AdvLogWndController::collectionFinished()
{
    freshLogFileList();
    startTimer(kStatusCheckMs);
}

void AdvLogWndController::doBrowse()
{
    stopTimer();
    const std::optional<fs::path> folder =
        ports().chooseFolder(texts().text("IDS_TRACELOG_DLG_TITLE"),
                             texts().text("IDS_TRACELOG_DLG_OK"), m_strLogDirectory);
    if (folder) {
        m_strLogDirectory = *folder;
        m_logFolder->setText(qs(folder->string()));
        freshLogFileList();
        appendMessage(texts().text("IDS_USER_MSG3") + folder->string());
    }
    startTimer(kStatusCheckMs);
}

// m_logFileList and the list view are filled in the same order, because doDisplayTrace() uses the
// view's row as an index into the vector. Entries go in at the front, which reverses the
// directory's order. A folder that can't be read gives an empty list.
void AdvLogWndController::freshLogFileList()
{
    m_logFileList.clear();
    std::error_code ec;
    for (fs::directory_iterator it(m_strLogDirectory, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (isDumpName(it->path().filename().string())) {
            m_logFileList.insert(m_logFileList.begin(), m_strLogDirectory / it->path().filename());
        }
    }
    m_logFileListView->clear();
    for (const fs::path& p : m_logFileList) {
        m_logFileListView->addItem(qs(p.filename().string()));
    }
}

void AdvLogWndController::doDisplayTrace(int row)
{
    // Qt reports row -1 when nothing is selected, so Display without a selection does nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= m_logFileList.size()) {
        return;
    }
    const fs::path& dump = m_logFileList[static_cast<std::size_t>(row)];
    fs::path text;
    if (BinFileCnv(dump, texts(), ports().openText, &text) == kDecodeOk) {
        appendMessage(texts().text("IDS_USER_MSG4") + text.string());
    } else {
        appendMessage(lv::plat::fillFormat(texts().text("IDS_USER_MSG12"), {dump.string()}));
    }
}

// With silent set, only the failure message in the window is left out; the console notes and the
// success message still appear. The status check uses it for a dump that nobody asked for.
void AdvLogWndController::doExtractCurrentMem(bool silent)
{
    bool failed = false;
    if (InitLog() != kLogOk) {
        windowNote("Initialize log fail, can't get trace log memory.");
        failed = true;
    } else if (LogTrcOutPut(0, 1, 0, nullptr, m_strLogDirectory.c_str(), nullptr) != kLogOk) {
        windowNote("Dump memory fail.");
        failed = true;
    } else {
        freshLogFileList();
        appendMessage(texts().text("IDS_USER_MSG5"));
    }
    if (failed && !silent) {
        appendMessage(texts().text("IDS_USER_MSG15"));
    }
    // No join is needed before this unmap: the automatic dumps can be switched on only while this
    // box is checked, and clearing it joins their thread.
    if (!m_remainTrace->isChecked()) {
        TerminateLog();
    }
}

void AdvLogWndController::doCheckRemainTrace(bool on)
{
    // Changes nothing after a click, but doTimerCheckStatus() calls this too and the box must then
    // follow.
    m_remainTrace->setChecked(on);
    if (on) {
        // The folder can't be changed while the trace is kept mapped, so the list shows the same
        // folder that the automatic dumps go to.
        m_logPathBrowse->setEnabled(false);
        m_autoGenTrace->setEnabled(true);
        (void)InitLog();  // a failure is not reported; the box stays on
    } else {
        m_logPathBrowse->setEnabled(true);
        m_autoGenTrace->setEnabled(false);
        stopAutoTrace();  // the thread may be inside a dump: the mapping waits for it
        TerminateLog();
    }
}

// Switching off only asks the thread to stop, so the window doesn't wait for a dump in progress.
// The join is left to stopAutoTrace() or to the next start.
void AdvLogWndController::doCheckAutoTrace(bool on)
{
    m_autoGenTrace->setChecked(on);
    if (!on) {
        m_StopThread = true;
        m_remainTrace->setEnabled(true);
        return;
    }
    if (m_thdAutoTrace.joinable() && !m_bThreadEnded) {
        return;  // one thread at a time
    }
    // A thread that has ended stays joinable until it is joined, and the assignment below needs
    // one that isn't.
    if (m_thdAutoTrace.joinable()) {
        m_thdAutoTrace.join();
    }
    // Locked while the thread is in use, so that the user can't give back the mapping under it.
    m_remainTrace->setEnabled(false);
    // Both flags are reset before the thread starts; afterwards, it could see the old stop
    // request, or its own end mark could be overwritten.
    m_StopThread = false;
    m_bThreadEnded = false;
    // The thread gets its own copy of the path and never reads m_strLogDirectory, which belongs to
    // the main thread.
    m_threadFolder = m_strLogDirectory.string();
    m_thdAutoTrace = std::thread([this] { AutoTraceThread(); });
}

// Waits for the thread, at most for a dump in progress and one poll pause. Does no harm when no
// thread was started.
void AdvLogWndController::stopAutoTrace()
{
    m_StopThread = true;
    if (m_thdAutoTrace.joinable()) {
        m_thdAutoTrace.join();
    }
}

// The stop flag is tested after the poll, so a wrap found in the last round is still dumped.
void AdvLogWndController::AutoTraceThread()
{
    for (;;) {
        const RingWrap wrap = pollRingWrapped();
        if (wrap == RingWrap::Wrapped) {
            const int rc = LogTrcOutPut(0, 1, 0, nullptr, m_threadFolder.c_str(), nullptr);
            if (rc != kLogOk) {
                m_nErrorInThread = rc;
                break;
            }
            // Only a flag, since widgets may be touched on the main thread alone. Two dumps
            // between two checks give one refresh and one message.
            m_bNeedFreshList = true;
        } else if (wrap == RingWrap::Failed) {
            break;
        }
        if (m_StopThread) {
            break;
        }
        lv::clock().sleepFor(kAutoTracePoll);
    }
    // Set last: the main thread takes it to mean that no more dumps will come and that a join
    // won't block for long.
    m_bThreadEnded = true;
}

void AdvLogWndController::doTimerCheckStatus()
{
    stopTimer();
    // Reads and clears in one step, so a dump that finishes between the two isn't lost.
    if (m_bNeedFreshList.exchange(false)) {
        freshLogFileList();
        appendMessage(texts().text("IDS_USER_MSG5"));
    }
    if (m_nErrorInThread != 0) {
        appendMessage(texts().text("IDS_USER_MSG13"));
        doCheckAutoTrace(false);
        m_nErrorInThread = 0;
    }
    const bool running = ports().managerRuns();
    if (running) {
        // m_bLumivaneLaunching holds the previous check's answer, so this runs only when the
        // manager has just appeared. Enabling the boxes on every check would undo the lock that
        // doCheckAutoTrace() puts on m_remainTrace.
        if (!m_bLumivaneLaunching) {
            m_extractMem->setEnabled(true);
            m_remainTrace->setEnabled(true);
        }
    } else {
        // Done on every check without a manager, not just the first, so a box ticked meanwhile is
        // cleared again. The thread is asked to stop first; doCheckRemainTrace() then joins it and
        // unmaps.
        const bool threadRuns = m_thdAutoTrace.joinable() && !m_bThreadEnded;
        if (threadRuns) {
            doCheckAutoTrace(false);
        }
        if (m_remainTrace->isChecked()) {
            doCheckRemainTrace(false);
        }
        // Runs once when the manager goes: for answers true, false, false it acts on the second
        // check only. The last dump comes before DeleteMemoryFile(), and as m_remainTrace is
        // already cleared, that dump also ends by giving the mapping back.
        if (m_bLumivaneLaunching) {
            m_autoGenTrace->setEnabled(false);
            m_extractMem->setEnabled(false);
            m_remainTrace->setEnabled(false);
            doExtractCurrentMem(true);
            (void)DeleteMemoryFile();
        }
    }
    m_bLumivaneLaunching = running;
    startTimer(kStatusCheckMs);
}

// A thread that ended by itself doesn't hold the window open; the destructor joins it. After
// switching off, closing is refused until the thread has really ended.
void AdvLogWndController::closeEvent(QCloseEvent* event)
{
    if (m_thdAutoTrace.joinable() && !m_bThreadEnded) {
        event->ignore();  // the automatic dumps must be switched off first
        return;
    }
    event->accept();
}

// An unreadable file or a missing ExecuteMode leaves mode at 0 and gives the plain window; any
// other value, such as 1, gives the advanced one. The caller owns the result.
std::unique_ptr<LogWndController> makeLogWindow(const fs::path& infoPlist, const LogTexts& texts,
                                                LogWindowPorts ports)
{
    std::int32_t mode = 0;
    lv::plist::Value info;
    if (lv::plist::readFile(infoPlist, &info) == 0) {
        if (const lv::plist::Value* v = info.find("ExecuteMode")) {
            (void)v->toInt32(&mode);
        }
    }
    if (mode == 0) {
        return std::make_unique<LogWndController>(texts, std::move(ports));
    }
    return std::make_unique<AdvLogWndController>(texts, std::move(ports));
}

}  // namespace lv::logtool
