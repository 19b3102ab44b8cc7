// The application delegate's reactions to the applications it launched starting and ending
// (extension applications that are waited for, setting programs of the settings window, the
// Zarer Aror's destinations), and to the application being hidden, deactivated, reopened
// from the Dock (tray) icon or asked for its Dock menu.
#include "ExtAppEntry.h"

#include "lvapp/LvMainController.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Launcher.h"
#include "lvplat/MainLoop.h"

#include <filesystem>
#include <system_error>

namespace lv::app {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> entryField(long entry, unsigned long field)
{
    std::optional<std::string> value;
    if (entry > 0) {
        (void)NConfigMethods::GetExtensionAppListConfig(entry, field, &value);
    }
    if (value && value->empty()) {
        value.reset();
    }
    return value;
}

std::optional<std::string> descriptionString(unsigned long id)
{
    std::optional<std::string> value;
    NExtAppConfigMethods::GetConfig(id, &value);
    if (value && value->empty()) {
        value.reset();
    }
    return value;
}

// The extension-application entry of the active profile's application (0 or below: the
// application is none of them).
long configuredExtAppEntry()
{
    long app = 0;
    (void)NConfigMethods::GetConfig(kCfgApplicationID, &app);
    return NConfigMethods::GetAppListPopupButtonIndex(app) - NConfigMethods::GetAppListCount(true);
}

// The entry of the application selected in the settings window.
long selectedExtAppEntry(LvSettingsWindowPort& window)
{
    return window.applicationID() - 1 - NConfigMethods::GetAppListCount(true);
}

// The same path text, whatever "." segments or a trailing separator it carries.
bool samePath(const std::string& a, const std::string& b)
{
    const auto normal = [](const std::string& p) {
        std::string s = fs::path(p).lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') {
            s.pop_back();
        }
        return s;
    };
    return !a.empty() && normal(a) == normal(b);
}

// The same file or folder on disk.
bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

// Opens the settings store unless it is open; true when it was opened here.
bool openStoreHere(std::uint8_t deviceType, bool* usable)
{
    if (NConfigMethods::IsOpen()) {
        *usable = true;
        return false;
    }
    *usable = NConfigMethods::OpenConfig(deviceType) == 0;
    return *usable;
}

}  // namespace

void LvMainController::watchLaunchedApplications()
{
    // The launcher reports from the launching thread and from its watcher threads; the
    // delegate hears of them on the main thread, in the order they happened.
    lv::plat::setProcessEventHandler([](const lv::plat::ProcessEvent& event) {
        (void)lv::plat::MainLoop::post([event] {
            LvMainController* mc = g_pMainController.load();
            if (!mc) {
                return;
            }
            if (event.kind == lv::plat::ProcessEvent::Kind::Launched) {
                mc->noteApplicationDidLaunch(event.pid, event.location);
            } else {
                mc->noteApplicationDidTermainal(event.pid);
            }
        });
    });
    m_watchingLaunches = true;
}

void LvMainController::noteApplicationDidLaunch(int pid, const std::string& path)
{
    if (pid <= 0) {
        return;
    }
    bool storeOpened = false;
    bool descriptionOpened = false;
    bool launchedForJob = m_ui.status().zarerArorRuns;
    bool settingCheck = true;
    if (!launchedForJob) {
        bool usable = false;
        storeOpened = openStoreHere(m_sc.hardWareType(), &usable);
        settingCheck = usable;
        const long entry = usable ? configuredExtAppEntry() : 0;
        const std::optional<std::string> location = entryField(entry, kExtLocation);
        const std::optional<std::string> plist = entryField(entry, kExtPlistLocation);
        if (location && plist && samePath(*location, path)) {
            if (!NExtAppConfigMethods::IsOpen()) {
                descriptionOpened =
                    NExtAppConfigMethods::OpenConfig(joinPath(*location, *plist)) == 0;
                settingCheck = descriptionOpened;
            }
            if (settingCheck) {
                long wait = 0;
                (void)NExtAppConfigMethods::GetConfig(kDescWait, &wait);
                if (wait != 0) {
                    m_ui.waitForApplication(pid);
                }
                launchedForJob = true;
            }
        }
    }
    if (launchedForJob) {
        m_ui.updateMonitorStatus();
        m_ui.updateDockMenu();
        if (m_ui.status().zarerArorRuns && m_ui.hasBundleInstance()) {
            m_ui.dealApplicationDidLaunched(pid, path);
        }
    }
    if (settingCheck) {
        (void)settingProgramLaunched(pid, path);
    }
    if (descriptionOpened) {
        NExtAppConfigMethods::CloseConfig();
    }
    if (storeOpened) {
        NConfigMethods::CloseConfig();
    }
}

bool LvMainController::settingProgramLaunched(int pid, const std::string& path)
{
    LvSettingsWindowPort* window = m_ui.mainWindow();
    if (!window || !window->waitsForSettingProgram()) {
        return false;
    }
    const std::optional<std::string> exe = descriptionString(kDescSettingExe);
    bool match = exe && sameFile(path, *exe);
    if (!match) {
        const std::optional<std::string> location =
            entryField(selectedExtAppEntry(*window), kExtLocation);
        match = location && sameFile(path, *location);
    }
    if (!match) {
        return false;
    }
    // The settings window stays usable beside the program: a program that shows nothing, or
    // keeps running, must not hold it.
    m_ui.settingProgramStarted();
    window->setSettingProgramPid(pid);
    m_ui.setFrontProcessOf(pid);
    return true;
}

void LvMainController::noteApplicationDidTermainal(int pid)
{
    if (pid <= 0) {
        return;
    }
    if (m_ui.status().zarerArorRuns && m_ui.hasBundleInstance()) {
        m_ui.dealApplicationTerminated(pid);
    }
    LvSettingsWindowPort* window = m_ui.mainWindow();
    if (pid == m_ui.status().waitedApplication || (window && pid == window->settingProgramPid())) {
        if (window) {
            window->setSettingProgramPid(0);
        }
        m_ui.waitedApplicationEnded();
        const bool fromWindow = m_ui.status().settingProgramRuns;
        bool storeOpened = false;
        std::optional<std::string> bundle;
        if (fromWindow) {
            if (window) {
                bundle = entryField(selectedExtAppEntry(*window), kExtBundle);
            }
        } else {
            // The store stays as it is when someone else holds it open.
            bool usable = false;
            storeOpened = openStoreHere(m_sc.hardWareType(), &usable);
            const long entry = usable ? configuredExtAppEntry() : 0;
            const std::optional<std::string> location = entryField(entry, kExtLocation);
            const std::optional<std::string> plist = entryField(entry, kExtPlistLocation);
            if (!location || !plist ||
                NExtAppConfigMethods::OpenConfig(joinPath(*location, *plist)) != 0) {
                if (storeOpened) {
                    NConfigMethods::CloseConfig();
                }
                return;
            }
            bundle = entryField(entry, kExtBundle);
        }
        const std::optional<std::string> settingFile = descriptionString(kDescSettingFile);
        (void)NConfigMethods::ReadExtAppSettingList(settingFile ? settingFile->c_str() : nullptr,
                                                    bundle ? bundle->c_str() : nullptr);
        if (fromWindow) {
            m_ui.settingProgramEnded();
            if (window) {
                window->endSettingProgramWait();
            }
        } else {
            NExtAppConfigMethods::CloseConfig();
            (void)NConfigMethods::SaveConfig();
            if (storeOpened) {
                NConfigMethods::CloseConfig();
            }
        }
        if (m_sc.checkCanDeviceAdd()) {
            PostAddDeviceByController();
        }
    }
    m_ui.updateMonitorStatus();
    m_ui.updateDockMenu();
}

void LvMainController::applicationDidHide()
{
    m_ui.closeClickMenu();
    m_ui.closeQMPopWindow();
}

void LvMainController::applicationWillResignActive() { applicationDidHide(); }

bool LvMainController::applicationShouldHandleReopen(bool /*hasVisibleWindows*/)
{
    if (!m_ui.isFrontProcess()) {
        return true;
    }
    m_ui.updateMonitorStatus();
    const bool idle = m_ui.monitorStatus() == kStatusIdle;
    if (m_state.m_bHopdeck.load() != 0) {
        if (m_ui.isQMPopWindowOpening()) {
            m_ui.closeQMPopWindow();
            m_ui.openQMPopWindow();
        } else if (idle) {
            m_ui.openQMPopWindow();
        }
    } else {
        if (m_ui.isClickMenuOpening()) {
            m_ui.closeClickMenu();
            m_ui.openClickMenu();
        } else if (idle) {
            m_ui.openClickMenu();
        }
    }
    m_ui.updateDockMenu();
    m_ui.updateDockIcon();
    return true;
}

DockMenu* LvMainController::applicationDockMenu()
{
    return m_ui.menuController().getDockMenu(m_sc.hardWareType());
}

}  // namespace lv::app
