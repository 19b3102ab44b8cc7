// The application delegate: the ordered start-up of the whole system, the Zarer Aror's
// close and reopen, requests of other applications, the monitor notifications' actions,
// and the shut-down.
#pragma once

#include "lvapp/LvScanController.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvplat/DBusRequests.h"
#include "lvports/UIControllerPort.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::app {

/// construct's failure code.
inline constexpr std::uint32_t kConstructFailed = 0xf0000001;

class LvMainController final : public lv::core::MonitorActions
{
public:
    struct Options
    {
        bool watchLogind = true;  // false: tests inject power and session messages
        /// Another program taking the front (or the application hidden) closes the click
        /// menu and the pop window (false: tests call the two handlers themselves).
        bool watchFront = true;
        /// Where requests of other applications arrive (null: none registered).
        lv::plat::DBusRequestServer* requestServer = nullptr;
    };

    LvMainController(LvUIControllerPort& ui, LvScanController& sc, lv::core::AppState& state);
    ~LvMainController() override;
    LvMainController(const LvMainController&) = delete;
    LvMainController& operator=(const LvMainController&) = delete;

    /// The start-up steps in order; 0, or kConstructFailed after the alert.
    std::uint32_t construct(const Options& options);
    /// YES for the English edition (version.plist "InstallType" other than "JP").
    static bool checkManagerVersion();
    /// The carrier-sheet plug-in's library handle and interface, or null.
    void* LoadA3Attach();
    /// The rotation library's handle, or null.
    static void* loadDylib();

    /// Applications this process launched: started (its process id and its folder or
    /// desktop entry) and ended. Main thread; the launcher's reports are posted here.
    void noteApplicationDidLaunch(int pid, const std::string& path);
    void noteApplicationDidTermainal(int pid);

    void QMNotification(const lv::plat::Notification& notification);
    void QMReopenNotification();
    /// The 'lvec'/'lvid' event: its 'aapk' parameter (none: result 0) to its result.
    std::int32_t staticAEEventHandlerCallback(
        const std::optional<std::vector<std::uint8_t>>& param);

    void applicationDidHide();
    void applicationWillResignActive();
    /// A click on the Dock (tray) icon; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldTerminate();
    void applicationWillTerminate();
    DockMenu* applicationDockMenu();

    // lv::core::MonitorActions
    bool isActiveDeviceScanning() override;
    void doDeviceChange() override { m_ui.doDeviceChange(); }
    void doScanClick() override { m_ui.doScanClick(); }
    void doScanError() override { m_ui.doScanError(); }
    void doUpdateScanStatus(MonitorCommandID id) override { m_ui.doUpdateScanStatus(id); }
    void doScanCancel() override { m_ui.doScanCancel(); }
    void doScanFinishForK6200() override { m_ui.doScanFinishForK6200(); }
    void updateDockMenu() override { m_ui.updateDockMenu(); }
    void updateDockIcon() override { m_ui.updateDockIcon(); }
    void doScanFinish() override;
    void DoScanCancelForK6200() override { m_sc.DoScanCancelForK6200(); }
    void clearFinishSearchablePDF() override
    {
        lv::core::appState().m_bFinishSearchablePDF = false;
    }
    void DoCancelSearchablePDF() override;
    void DoSearchablePDFFinish() override;
    void DoSearchablePDFError() override;
    void DoCreatThreadError() override;
    void terminateAppWhenUSBDriverError() override { m_sc.terminateAppWhenUSBDriverError(); }
    void needAddDeviceByController() override { m_sc.needAddDeviceByController(); }

private:
    /// The start-up's alert ("Initialization failed!", with the cause when one is known).
    std::uint32_t fail(std::int32_t code, const std::string& cause = {});
    void loadOcrLibrary();
    /// Completes and puts in place the result files an interrupted job left (logged). At the
    /// start the user is told where pages went that their folder could not take, also those
    /// of the last run's end, and which still wait and where; while ending (when no alert is
    /// seen) that is kept for the next start.
    static void recoverResults(bool atStart);
    bool readInfoPlistSwitches();
    bool settingProgramLaunched(int pid, const std::string& path);
    void watchLaunchedApplications();

    LvUIControllerPort& m_ui;
    LvScanController& m_sc;
    lv::core::AppState& m_state;
    _A3AttachInterfaceStruct** m_A3Interface = nullptr;
    void* m_A3AttachRef = nullptr;  // the plug-in library's handle
    std::unique_ptr<lv::core::MonitorObserver> m_observer;
    lv::plat::DBusRequestServer* m_requests = nullptr;
    bool m_observing = false;
    bool m_watchingLaunches = false;
    std::unique_ptr<lv::plat::FrontWatcher> m_frontWatcher;
};

/// The application delegate of the process (set by construct).
extern std::atomic<LvMainController*> g_pMainController;

}  // namespace lv::app
