// The windows without a display: every window the coordinator opens is recorded as a line
// of the event log, and answered as the user at the scanner would. An error window ends
// the job at once with its finish button (the pages kept and handed over; the alert
// window's errors keep the files without a hand-over); the continue-scan window stays up
// until the scanner's button (a K6200: a sheet put into its feeder) continues the job or
// the K6200's button finishes it. The multi-feed review finishes at once keeping every page
// (told to wait, it stays until the scanner's button continues the job). Alerts answer with their
// first button unless told otherwise; applications are not launched. Main thread only, except the
// alert port and the searchable run's progress.
#pragma once

#include "lvplat/AlertPort.h"
#include "lvports/UIControllerPort.h"
#include "lvports/WindowPresenter.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv::coord {

class EventLog;

class RecordingPresenter final : public WindowPresenter,
                                 public lv::app::LvMenuControllerPort,
                                 public lv::plat::AlertPort
{
public:
    explicit RecordingPresenter(EventLog& log);

    // ---- What a test plays ----
    /// Buttons (1-based) that end the next alerts, in order; 1 once they are used up.
    void answerAlertsWith(std::vector<int> buttons);
    /// A window state the test stands for (settings 1, about 4 ...); none: the windows'.
    /// The coordinator takes it at its next updateMonitorStatus.
    void setWindowStatus(std::optional<std::uint32_t> status) { m_windowStatus = status; }
    /// Whether an error window (and the multi-feed review) ends the job at once (the
    /// default); off, it stays open until its finish button (finishErrorWindow) or
    /// closeErrorWindow.
    void setEndJobOnError(bool end) { m_endJobOnError = end; }
    void finishErrorWindow();
    /// The error window goes without ending the job.
    void closeErrorWindow();
    /// Whether the application counts as the front one (it does unless told otherwise).
    void setIsFrontProcess(bool front) { m_front = front; }
    /// The application id selected in the settings window's application view.
    void setSelectedApplicationID(long id) { m_settings.selectApplication(id); }
    /// The settings window opened an extension application's settings and waits for its
    /// setting program.
    void openSettingProgram() { m_settings.waitForSettingProgram(); }
    /// Launch applications for real (with a display); off, a launch is only recorded.
    void setLaunches(bool launch) { m_launches = launch; }
    /// What the error window was last opened with.
    const ErrorWindowContent& errorWindowContent() const { return m_errorContent; }

    // ---- lv::plat::AlertPort ----
    int run(const lv::plat::AlertRequest& request) override;

    // ---- WindowPresenter ----
    void attach(MonitorPort& port) override { m_port = &port; }
    bool exists(WindowId id) const override;
    bool isOpen(WindowId id) const override;
    std::int32_t open(WindowId id) override;
    void close(WindowId id) override;
    std::int32_t openErrorWindow(const ErrorWindowContent& content) override;
    bool errorWindowCanContinue() const override;
    void continueFromErrorWindow() override;
    std::int32_t openContinueScanWindow(const ErrorWindowContent& content) override;
    void continueFromContinueScanWindow() override;
    void finishFromContinueScanWindow() override;
    std::int32_t openScanWindow(std::uint32_t scanType) override;
    void setScanCancelStatus(bool) override {}
    void openSearchablePDFWindow(const std::vector<std::filesystem::path>& inputs,
                                 const std::vector<std::filesystem::path>& finals) override;
    void searchablePDFProgress(int, int, int) override {}
    void openWaitWindow(int kind) override;
    /// Records the picture's name whenever it changes ("dockIcon <name>").
    void showDockIcon(const std::filesystem::path& picture, std::uint32_t) override;
    void updateMenus() override {}
    lv::app::LvMenuControllerPort& menus() override { return *this; }
    lv::app::LvSettingsWindowPort* settingsWindow() override;
    bool isFrontProcess() override { return m_front; }
    void bringToFront() override {}
    void closeAllSheets() override {}
    std::int32_t launch(const std::filesystem::path& app,
                        const std::vector<std::filesystem::path>* files, bool wait) override;
    std::optional<std::uint32_t> standInStatus() const override { return m_windowStatus; }
    void continueFromMultiFeedWindow() override;

    // ---- The alert window: recorded, and answered as the user who keeps the pages ----
    std::int32_t openAlertWindow(const AlertWindowContent& content) override;

    // ---- LvMenuControllerPort: there are no menus without windows ----
    lv::app::DockMenu* getDockMenu(std::uint8_t deviceType) override;
    void updateFAQMenuItem() override {}

private:
    class SettingsWindow final : public lv::app::LvSettingsWindowPort
    {
    public:
        SettingsWindow(RecordingPresenter& owner, EventLog& log) : m_owner(owner), m_log(log) {}
        long applicationID() override { return m_applicationID; }
        bool isChildWindowOpenning() override { return m_childOpen; }
        /// Nothing is shown to save: the window closes as after the user's Apply.
        void saveAndCloseWindow() override;
        void updateForDeviceChange() override;

        void selectApplication(long id) { m_applicationID = id; }
        void waitForSettingProgram() { m_bExtAppSettingDlg = true; }

    private:
        long m_applicationID = 0;
        bool m_childOpen = false;  // a test stands for an open child window
        RecordingPresenter& m_owner;
        EventLog& m_log;
    };

    void setOpen(WindowId id, bool open);
    /// Records what the review shows and, unless told to wait, finishes keeping the pages.
    void openMultiFeedReview();

    EventLog& m_log;
    MonitorPort* m_port = nullptr;
    std::map<WindowId, bool> m_open;
    ErrorWindowContent m_errorContent;
    std::mutex m_answersMutex;
    std::vector<int> m_answers;  // guarded by m_answersMutex
    std::optional<std::uint32_t> m_windowStatus;
    bool m_endJobOnError = true;
    bool m_front = true;
    bool m_launches = false;
    std::filesystem::path m_dockIcon;  // the picture shown last
    SettingsWindow m_settings{*this, m_log};
};

}  // namespace lv::coord
