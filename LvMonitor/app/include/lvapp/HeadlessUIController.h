// The user interface without windows: it keeps the state the windows would keep, records
// every alert, status change and window request as a line of text, and lets a test answer
// the alerts, close the error window and play the Zarer Aror. An error ends the scan job
// at once, as the error window's finish button would (keeping the pages and handing them
// over; the alert window's errors keep the files without a hand-over), so that the next
// scan can start. The continue-scan window stays open, as a user at the scanner sees it:
// the scanner's button (a K6200: a sheet put into its feeder) continues the job, and the
// K6200's button ends it as the window's Finish button would.
#pragma once

#include "lvapp/UIControllerPort.h"
#include "lvhopdeck/HopdeckHost.h"
#include "lvplat/AlertPort.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv::app {

class LvScanController;

class HeadlessUIController final : public LvUIControllerPort,
                                   public LvMenuControllerPort,
                                   public lv::plat::AlertPort
{
public:
    /// `eventsFile` (optional) receives every recorded line as well, for another process.
    explicit HeadlessUIController(std::filesystem::path eventsFile = {});
    ~HeadlessUIController() override;

    void setScanController(LvScanController* sc) { m_sc = sc; }
    /// The scan job asks whether more sheets follow (UI error 39): the window opens and
    /// stays open until a sheet or the scanner's button answers.
    void openContinueScanWindow(std::int32_t uiError, std::int32_t unknownCode);

    // ---- What a test reads and plays ----
    std::vector<std::string> events() const;
    void clearEvents();
    /// Buttons (1-based) that end the next alerts, in order; 1 once they are used up.
    void answerAlertsWith(std::vector<int> buttons);
    /// A window state the test stands for (settings 1, about 4 ...); none: computed.
    void setWindowStatus(std::optional<std::uint32_t> status);
    void closeErrorWindow();
    /// Whether an error ends the job at once (the default); off, the error window stays
    /// "open" until closeErrorWindow.
    void setEndJobOnError(bool end) { m_endJobOnError = end; }
    /// Stands for the Zarer Aror instance from now on: whether one exists, its "show next
    /// time" flag and code. Until then the bundle's own instance answers.
    void setBundleInstance(bool exists, bool showQM, std::int32_t retCode);
    /// The Zarer Aror bundle this user interface runs (the scan job starts it through here).
    lv::hopdeck::HopdeckHost& hopdeck() { return m_hopdeck; }
    /// Whether the application counts as the front one (it does unless told otherwise).
    void setIsFrontProcess(bool front) { m_front = front; }
    /// The application id selected in the settings window's application view.
    void setSelectedApplicationID(long id) { m_settings.m_applicationID = id; }

    // lv::plat::AlertPort
    int run(const lv::plat::AlertRequest& request) override;

    // LvUIControllerPort
    void onMonitorStatusChanged(std::uint32_t status) override;
    std::int32_t construct() override;
    void updateMonitorStatus() override;
    void updateDockMenu() override {}
    void updateDockIcon() override {}
    void statusEndNotify() override;
    std::uint32_t deviceChange(std::uint8_t deviceType) override;
    void doDeviceChange() override;
    void doScanClick() override;
    void doScanError() override;
    void doUpdateScanStatus(MonitorCommandID id) override;
    void doScanCancel() override;
    void doScanFinishForK6200() override;
    std::int32_t openScanWindow(std::uint32_t scanType) override;
    void closeScanWindow() override;
    void closeContinueScanWindow() override;
    bool isScanWindowOpenning() override { return m_scanWindow; }
    void setScanWindowScanCancelStatus(bool cancel) override;
    bool isErrorWindowOpenning() override { return m_errorWindow; }
    bool canDoContinueScan() override { return false; }
    bool isContinueScanWindowOpenning() override { return m_continueWindow; }
    void openErrorWindow(std::int32_t uiError, std::int32_t unknownCode, bool caution) override;
    void doWithError(std::int32_t uiError, std::uint32_t driverError) override;
    void openErrorWindowWhenSleepOrPowerOff() override;
    void setFrontProcess() override;
    bool isFrontProcess() override { return m_front; }
    void setFrontProcessOf(int pid) override;
    void openMainWindow() override;
    void openClickMenu() override;
    void closeClickMenu() override;
    bool isClickMenuOpening() override { return m_clickMenu; }
    void openQMPopWindow() override;
    void closeQMPopWindow() override;
    bool isQMPopWindowOpening() override { return m_popWindow; }
    LvSettingsWindowPort* mainWindow() override;
    LvMenuControllerPort& menuController() override { return *this; }
    void reOpenHopdeck() override;
    void addScanPreviewImage(const lv::plist::Dict& preview) override;
    void closeAllSheetWindow() override;
    bool hasBundleInstance() override;
    bool getBoolShowQM() override;
    std::int32_t getRetCode() override;
    void dealApplicationDidLaunched(int pid, const std::string& location) override;
    void dealApplicationTerminated(int pid) override;

    // LvMenuControllerPort: there are no menus without windows.
    DockMenu* getDockMenu(std::uint8_t deviceType) override;
    void updateFAQMenuItem() override {}

private:
    class SettingsWindow final : public LvSettingsWindowPort
    {
    public:
        explicit SettingsWindow(HeadlessUIController& owner) : m_owner(owner) {}
        long applicationID() override { return m_applicationID; }
        void setEnable(bool enable) override;

        long m_applicationID = 0;

    private:
        HeadlessUIController& m_owner;
    };

    void record(std::string line);
    /// Opens or closes a menu or small window; a close is recorded only when it was open.
    void setShown(bool* shown, bool open, const char* what);
    /// The error (or alert) window closed by its finish button: the job ends.
    void endJobAfterError(std::int32_t uiError);
    /// The continue-scan window goes away (the scan job's flag with it).
    void hideContinueScanWindow();
    /// The continue-scan window's answers: the scanner's button continues the job, Finish
    /// ends it with the sheets scanned so far.
    void continueScanFromWindow();
    void finishFromContinueScanWindow();

    LvScanController* m_sc = nullptr;
    std::filesystem::path m_eventsFile;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;  // guarded by m_mutex
    std::vector<int> m_answers;         // guarded by m_mutex
    std::optional<std::uint32_t> m_windowStatus;
    std::atomic<bool> m_scanWindow{false};
    std::atomic<bool> m_errorWindow{false};
    std::atomic<bool> m_continueWindow{false};
    std::atomic<bool> m_mainWindow{false};
    bool m_clickMenu = false;
    bool m_popWindow = false;
    bool m_front = true;
    bool m_endJobOnError = true;
    SettingsWindow m_settings{*this};
    lv::hopdeck::HopdeckHost m_hopdeck;
    bool m_bundleSet = false;  // a test stands for the instance
    bool m_bundle = false;
    bool m_showQM = true;
    std::int32_t m_retCode = 0;
};

}  // namespace lv::app
