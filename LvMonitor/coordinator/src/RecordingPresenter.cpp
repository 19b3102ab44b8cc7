// The windows without a display: recorded lines and the answers of the user at the scanner.
#include "lvcoord/RecordingPresenter.h"

#include "lvcoord/EventLog.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvports/UIErrors.h"

namespace lv::coord {

namespace {

/// The name a window's open and close lines carry.
const char* lineName(WindowId id)
{
    switch (id) {
        case WindowId::ClickMenu:
            return "ClickMenu";
        case WindowId::QMPop:
            return "QMPopWindow";
        case WindowId::Settings:
            return "MainWindow";
        case WindowId::ProfileManager:
            return "ManagerSettingWindow";
        case WindowId::About:
            return "AboutWindow";
        case WindowId::Consumables:
            return "ManipulateWindow";
        case WindowId::Preferences:
            return "PreferencesWindow";
        default:
            return nullptr;  // the coordinator records these itself
    }
}

}  // namespace

RecordingPresenter::RecordingPresenter(EventLog& log) : m_log(log) {}

// Replaces whatever answers are still queued; run() takes them from the front, one per alert. With
// {2, 1} the first alert returns 2, the second 1, and later ones fall back to the default in
// run().
void RecordingPresenter::answerAlertsWith(std::vector<int> buttons)
{
    std::lock_guard lock(m_answersMutex);
    m_answers = std::move(buttons);
}

int RecordingPresenter::run(const lv::plat::AlertRequest& request)
{
    // The answer given once the queue is empty, so an alert that no answer was queued for still
    // returns at once.
    int button = 1;
    {
        // The lock covers only the queue and is released before the log is written.
        std::lock_guard lock(m_answersMutex);
        if (!m_answers.empty()) {
            button = m_answers.front();
            m_answers.erase(m_answers.begin());
        }
    }
    m_log.record("alert " + request.title + " | " + request.message + " -> " +
                 std::to_string(button));
    return button;
}

bool RecordingPresenter::exists(WindowId id) const
{
    switch (id) {
        case WindowId::CropReport:
            return false;  // nothing of theirs to record yet
        default:
            return true;
    }
}

bool RecordingPresenter::isOpen(WindowId id) const
{
    // find() rather than operator[], which would insert an entry and cannot be used in a const
    // method. An id that was never set counts as closed.
    const auto it = m_open.find(id);
    return it != m_open.end() && it->second;
}

void RecordingPresenter::setOpen(WindowId id, bool open) { m_open[id] = open; }

// Returns kWindowMissing, with nothing recorded or marked, for a window that exists() denies.
// There is no check for a window already open: a second call records its line again.
std::int32_t RecordingPresenter::open(WindowId id)
{
    if (!exists(id)) {
        return kWindowMissing;
    }
    if (id == WindowId::Settings) {
        // the settings window opens on the tab the store names
        const bool opened = !NConfigMethods::IsOpen();
        // Stays 0 when the store cannot be opened, and the line is then recorded with tab 0.
        long tab = 0;
        if (!opened || NConfigMethods::OpenConfig(m_port ? m_port->state().deviceType : 30) == 0) {
            (void)NConfigMethods::GetConfig(kCfgTabID, &tab);
            // Only a store opened by this call is closed again; a session that was already open
            // belongs to someone else and must survive.
            if (opened) {
                NConfigMethods::CloseConfig();
            }
        }
        m_log.record("openMainWindow tab " + std::to_string(tab));
    } else if (const char* name = lineName(id)) {
        m_log.record(std::string("open") + name);
    }
    // Marked before the review starts, because the review can finish the job through the port at
    // once, and calls coming back from there must find the window open.
    setOpen(id, true);
    if (id == WindowId::MultiFeed) {
        openMultiFeedReview();
    }
    return 0;
}

void RecordingPresenter::close(WindowId id)
{
    if (!isOpen(id)) {
        return;
    }
    // Cleared before the port is told, so a nested close() for the same window stops at the check
    // above and windowClosed is sent once.
    setOpen(id, false);
    if (const char* name = lineName(id)) {
        m_log.record(std::string("close") + name);
    }
    if (m_port != nullptr) {
        m_port->windowClosed(id);
    }
}

std::int32_t RecordingPresenter::openErrorWindow(const ErrorWindowContent& content)
{
    // Stored first, since finishErrorWindow() reads the error code from it. With m_endJobOnError
    // set, the window is already closed and the job finished when this returns.
    m_errorContent = content;
    setOpen(WindowId::Error, true);
    if (m_endJobOnError) {
        finishErrorWindow();
    }
    return 0;
}

void RecordingPresenter::finishErrorWindow()
{
    if (!isOpen(WindowId::Error)) {
        return;
    }
    // The order is flag, windowClosed, then finishJob: by the time the job is ended, the port has
    // been told that the window is gone.
    setOpen(WindowId::Error, false);
    if (m_port != nullptr) {
        m_port->windowClosed(WindowId::Error);
        m_port->finishJob(WindowId::Error, m_errorContent.uiError);
    }
}

// Takes the window away without an answer: the port hears windowClosed, but neither finishJob nor
// continueJob.
void RecordingPresenter::closeErrorWindow()
{
    if (isOpen(WindowId::Error)) {
        setOpen(WindowId::Error, false);
        if (m_port != nullptr) {
            m_port->windowClosed(WindowId::Error);
        }
    }
}

bool RecordingPresenter::errorWindowCanContinue() const
{
    // A caution never offers to continue, even when its error code is a continuable one.
    return isOpen(WindowId::Error) && !m_errorContent.caution &&
           lv::app::isContinuable(m_errorContent.uiError);
}

void RecordingPresenter::continueFromErrorWindow()
{
    if (!errorWindowCanContinue()) {
        return;
    }
    setOpen(WindowId::Error, false);
    if (m_port != nullptr) {
        m_port->windowClosed(WindowId::Error);
        m_port->continueJob(WindowId::Error, m_errorContent.uiError);
    }
}

std::int32_t RecordingPresenter::openContinueScanWindow(const ErrorWindowContent& content)
{
    // Shares m_errorContent with the error window, so the later of the two to open decides the
    // code both report. m_endJobOnError is not consulted here; the window waits for one of the two
    // answers below.
    m_errorContent = content;
    setOpen(WindowId::ContinueScan, true);
    return 0;
}

void RecordingPresenter::continueFromContinueScanWindow()
{
    if (!isOpen(WindowId::ContinueScan)) {
        return;
    }
    setOpen(WindowId::ContinueScan, false);
    if (m_port != nullptr) {
        m_port->windowClosed(WindowId::ContinueScan);
        m_port->continueJob(WindowId::ContinueScan, m_errorContent.uiError);
    }
}

void RecordingPresenter::finishFromContinueScanWindow()
{
    if (!isOpen(WindowId::ContinueScan)) {
        return;
    }
    setOpen(WindowId::ContinueScan, false);
    if (m_port != nullptr) {
        m_port->windowClosed(WindowId::ContinueScan);
        m_port->finishJob(WindowId::ContinueScan, m_errorContent.uiError);
    }
}

std::int32_t RecordingPresenter::openScanWindow(std::uint32_t)
{
    setOpen(WindowId::Scan, true);
    return 0;
}

void RecordingPresenter::openSearchablePDFWindow(const std::vector<std::filesystem::path>&,
                                                 const std::vector<std::filesystem::path>&)
{
    setOpen(WindowId::SearchablePDF, true);
}

void RecordingPresenter::openWaitWindow(int) { setOpen(WindowId::Wait, true); }

lv::app::LvSettingsWindowPort* RecordingPresenter::settingsWindow()
{
    // The pointer is to a member of the presenter, so callers must not delete it. It is null while
    // the window is closed.
    return isOpen(WindowId::Settings) ? &m_settings : nullptr;
}

void RecordingPresenter::SettingsWindow::saveAndCloseWindow()
{
    m_log.record("settingsWindow saveAndClose");
    // Goes through the ordinary close path, so the log gets "settingsWindow saveAndClose" followed
    // by "closeMainWindow", and the port is told.
    m_owner.close(WindowId::Settings);
}

void RecordingPresenter::SettingsWindow::updateForDeviceChange()
{
    m_log.record("settingsWindow updateForDeviceChange");
}

void RecordingPresenter::showDockIcon(const std::filesystem::path& picture, std::uint32_t)
{
    // Whole paths are compared but only the file name is recorded, so the same name in two folders
    // gives two equal lines, while repeating one path gives none.
    if (picture != m_dockIcon) {
        m_dockIcon = picture;
        m_log.record("dockIcon " + picture.filename().string());
    }
}

std::int32_t RecordingPresenter::launch(const std::filesystem::path& app,
                                        const std::vector<std::filesystem::path>* files, bool wait)
{
    m_log.record("launch " + app.string());
    if (!m_launches) {
        return 0;  // no display to show an application on
    }
    // A null list and an empty one differ: null opens the application without files, an empty list
    // still goes to LauchApplication.
    if (files == nullptr) {
        return LauchAppSetting(app, nullptr, wait);
    }
    return LauchApplication(app, files, nullptr, wait);
}

std::int32_t RecordingPresenter::openAlertWindow(const AlertWindowContent& content)
{
    // the window names the result folder; without one it does not open
    if (content.saveFolder.empty()) {
        m_log.record("alertWindow " + std::to_string(content.uiError) + " (no result folder)");
        // The job is not finished on this path; the return value is the caller's only notice.
        return kWindowMissing;
    }
    m_log.record("alertWindow " + std::to_string(content.uiError) + " " +
                 content.saveFolder.string() + " " + lv::app::roomText(content.roomNeeded));
    // the user keeps the pages: the files stay where they are, nothing is handed over
    if (m_port != nullptr) {
        // The answer is given within this call, so the alert window is never marked open and no
        // windowClosed is sent for it.
        m_port->finishJob(WindowId::Alert, content.uiError);
    }
    return 0;
}

lv::app::DockMenu* RecordingPresenter::getDockMenu(std::uint8_t deviceType)
{
    m_log.record("getDockMenu " + std::to_string(deviceType));
    return nullptr;
}

// ---- The multi-feed review ----

void RecordingPresenter::openMultiFeedReview()
{
    if (m_port == nullptr) {
        return;
    }
    const MultiFeedReview review = m_port->multiFeedReview();
    m_log.record("multiFeedReview sheets " + std::to_string(review.sheets.size()) + " multiFeed " +
                 std::to_string(review.multiFeedCount) + " repeat " +
                 std::to_string(review.repeatCount));
    // A review with repeatCount 2 passes true as the second argument, one with 0 passes false.
    // Without m_endJobOnError the window stays open for a later answer.
    if (m_endJobOnError) {
        // the user finishes with every page kept (the repeats removed, as the window's box
        // starts checked)
        m_port->finishMultiFeed(false, review.repeatCount > 0);
    }
}

void RecordingPresenter::continueFromMultiFeedWindow()
{
    // Unlike the error window's continue, this leaves the open mark as it is; close() clears it.
    if (isOpen(WindowId::MultiFeed) && m_port != nullptr) {
        m_port->continueAfterMultiFeed(false);  // the scanner's button keeps the sheet
    }
}

}  // namespace lv::coord
