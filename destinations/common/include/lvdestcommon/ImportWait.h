// The wait while the note application imports the scanned files: a small window, shown once
// the import has taken a moment, whose button stops waiting (an importer that never exits
// would otherwise hold the run with nothing on the screen). Main thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class QDialog;

namespace lv::dest {

/// How long an import runs before the wait shows.
inline constexpr std::chrono::milliseconds kImportWaitShowsAfter{1000};

class ImportWait
{
public:
    struct Texts
    {
        std::string title;    // the window's title
        std::string message;  // what is going on
        std::string stop;     // the button that stops waiting
    };
    /// `cancel` turns true when the user stops waiting; the import watches it.
    ImportWait(const Texts& texts, std::shared_ptr<std::atomic<bool>> cancel);
    ~ImportWait();
    ImportWait(const ImportWait&) = delete;
    ImportWait& operator=(const ImportWait&) = delete;

    /// Shows the window after `after` unless finish() came first.
    void start(std::chrono::milliseconds after = kImportWaitShowsAfter);
    /// The import is over: the window goes (or never shows).
    void finish();
    /// What the window's button does.
    void stopWaiting();
    QDialog* window() const { return m_window.get(); }

private:
    std::unique_ptr<QDialog> m_window;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::shared_ptr<bool> m_finished = std::make_shared<bool>(false);
};

}  // namespace lv::dest
