// The log tool's two windows: the plain log-collection window and the advanced trace
// window, which also lists, decodes and dumps the manager's trace and dumps it by itself
// whenever the ring wraps or the manager ends.
#pragma once

#include "lvlogtool/DumpDecoder.h"
#include "lvlogtool/LogCollection.h"
#include "lvlogtool/LogTexts.h"

#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QDialog;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

namespace lv::logtool {

/// What the windows ask of the system; tests pass their own.
struct LogWindowPorts
{
    /// A folder panel (title key text, prompt key text, starting folder); nullopt: cancelled.
    std::function<std::optional<std::filesystem::path>(
        const std::string& title, const std::string& prompt, const std::filesystem::path& start)>
        chooseFolder;
    /// True while the manager runs.
    std::function<bool()> managerRuns;
    /// Opens a decoded text with the user's application.
    TextOpener openText;
    /// The system log collected with the dumps.
    SystemLogSource systemLog;
};

/// The plain window: messages and the collection button. Main thread only, but for the
/// collection's thread, which archives the files and touches no widget.
class LogWndController : public QWidget
{
public:
    LogWndController(const LogTexts& texts, LogWindowPorts ports, QWidget* parent = nullptr);
    ~LogWndController() override;

    /// The collection: a folder panel, the ring dumped and the files listed, then the archive
    /// written on a thread of its own while the progress window shows its running indicator;
    /// the window goes on answering meanwhile. The message comes when the archive is done.
    virtual void doLogCollection();
    /// The message area's text.
    std::string messages() const;
    /// A collection is being archived.
    bool collecting() const { return m_collection.joinable(); }
    /// The progress window is up, and its indicator runs.
    bool progressShown() const;
    bool progressRunning() const;

protected:
    void appendMessage(const std::string& text);
    void setMessage(const std::string& text);
    const LogTexts& texts() const { return m_texts; }
    const LogWindowPorts& ports() const { return m_ports; }
    QPushButton* collectButton() const { return m_logCollection; }
    /// The archive is done and its message appended (the advanced window lists the dumps
    /// again).
    virtual void collectionFinished() {}

    std::filesystem::path m_strLogDirectory;

private:
    void finishCollection(const CollectionResult& result);

    const LogTexts& m_texts;
    LogWindowPorts m_ports;
    QTextEdit* m_logMessage = nullptr;
    QPushButton* m_logCollection = nullptr;
    QDialog* m_progressWindow = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    std::thread m_collection;  // started and joined on the main thread
};

/// The advanced window. Main thread only, but for the auto-trace thread it starts, which
/// only dumps the ring while the window keeps it mapped.
class AdvLogWndController final : public LogWndController
{
public:
    AdvLogWndController(const LogTexts& texts, LogWindowPorts ports, QWidget* parent = nullptr);
    ~AdvLogWndController() override;

    void doLogCollection() override;
    void doBrowse();
    void freshLogFileList();
    /// Decodes the dump in the row; -1 or a row past the end does nothing.
    void doDisplayTrace(int row);
    /// Dumps the ring now; `silent` (the status check's own call) appends nothing on failure.
    void doExtractCurrentMem(bool silent = false);
    void doCheckRemainTrace(bool on);
    void doCheckAutoTrace(bool on);
    /// One status check (the timer runs it every 0.3 s).
    void doTimerCheckStatus();

    // What the window shows (tests).
    std::vector<std::filesystem::path> logFileList() const { return m_logFileList; }
    bool extractEnabled() const;
    bool remainTraceEnabled() const;
    bool remainTraceChecked() const;
    bool autoTraceEnabled() const;
    bool autoTraceChecked() const;
    bool autoTraceRunning() const { return m_thdAutoTrace.joinable(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void collectionFinished() override;

private:
    void startTimer(int milliseconds);
    void stopTimer();
    void AutoTraceThread();
    void stopAutoTrace();

    QListWidget* m_logFileListView = nullptr;
    QLabel* m_logFolder = nullptr;
    QPushButton* m_logPathBrowse = nullptr;
    QPushButton* m_freshLogList = nullptr;
    QPushButton* m_displayLog = nullptr;
    QPushButton* m_extractMem = nullptr;
    QCheckBox* m_remainTrace = nullptr;
    QCheckBox* m_autoGenTrace = nullptr;
    QTimer* m_tmStatusCheck = nullptr;
    std::vector<std::filesystem::path> m_logFileList;
    std::thread m_thdAutoTrace;
    std::atomic<bool> m_StopThread{false};
    std::atomic<bool> m_bThreadEnded{true};
    std::atomic<bool> m_bNeedFreshList{false};
    std::atomic<int> m_nErrorInThread{0};
    bool m_bLumivaneLaunching = true;
    std::string m_threadFolder;  // the folder the thread dumps into; set before it starts
};

/// The one window the tool shows, as its Info.plist chooses: "ExecuteMode" 0 (or no such key
/// or file) the plain window, any other number the advanced one.
std::unique_ptr<LogWndController> makeLogWindow(const std::filesystem::path& infoPlist,
                                                const LogTexts& texts, LogWindowPorts ports);

}  // namespace lv::logtool
