// The application delegate and the applications it launched: a waited-for extension
// application, a setting program of the settings window, the Zarer Aror's destinations; and
// the Dock (tray) icon's reopen, hide and menu.
#include "AppFixture.h"

#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

namespace lv::test {
namespace {

// Ties together the installed application, its entry in the list and the key under which its
// settings are saved, so savedDestinationFolder() finds what registerDestination() set up.
constexpr const char* kBundle = "com.example.dest";

// Drives the delegate's launch and end notices for one registered destination. A test registers
// the destination, starts the application, sends the notices and reads the result back from the
// settings domain.
class LaunchedApps : public AppFixture
{
protected:
    /// An extension application (id 200) with a description, registered as the only entry
    /// of the list; `profileApp` makes it the active profile's application.
    fs::path registerDestination(long wait, bool profileApp, const std::string& settingExe = "")
    {
        // "SettingFile" must be the name writeDestinationSettings() uses, or the settings would
        // not be found when the application ends. "SettingExe" is left out, not stored empty, when
        // the caller gives none.
        Dict launch{{"Wait", static_cast<std::int32_t>(wait)}, {"SettingFile", "dest.plist"}};
        if (!settingExe.empty()) {
            launch.insert_or_assign("SettingExe", settingExe);
        }
        const Dict description{{"Label", "Dest"}, {"Application", launch}};
        const fs::path app = installApp("Dest.app", kBundle, "1.0", &description);
        patchDomain("Extension App List",
                    Array{Dict{{"Application Bundle", kBundle},
                               {"Application Location", app.string()},
                               {"Application Plist Location", "/Contents/LumivaneInfo.plist"},
                               {"Application Command", 200}}});
        // 200 equals the entry's "Application Command", which is how the profile points at the
        // entry. The empty Value stands for a profile that names no application.
        patchDomain("Application ID", profileApp ? Value(200) : Value());
        return app;
    }

    /// What the destination hands back when it ends.
    void writeDestinationSettings(const std::string& folder)
    {
        writePlist(lv::paths::preferencesDir() / "dest.plist",
                   Dict{{"Lumivane Settings", Dict{{"Folder", folder}}}});
    }

    /// The destination's settings saved in the active profile, "" when none.
    std::string savedDestinationFolder() const
    {
        // The local copy has to outlive the lookups, as the iterator and the pointers below refer
        // into it. A missing section, a missing bundle key and a folder that is not a string all
        // come back as "".
        const Dict d = domain();
        const auto ext = d.find("Extension App Settings");
        const Value* own = ext != d.end() ? ext->second.find(kBundle) : nullptr;
        const Value* folder = own ? own->find("Folder") : nullptr;
        return folder && folder->isString() ? *folder->asString() : "";
    }
};

// A launch is waited for when the profile names the application, its description asks for "Wait"
// and the path leads to its folder. Each case but the first two breaks one condition or lets the
// Zarer Aror do the launch, and then the waited process id stays 0.
TEST_F(LaunchedApps, LaunchOfTheProfilesExtensionApplicationIsWaitedForWhenItAsks)
{
    struct Case
    {
        const char* name;
        long wait;
        bool profileApp;
        bool zararArorLaunched;
        const char* launched;  // relative to the application folder
        int waitedFor;
    };
    const Case cases[] = {
        {"wait", 1, true, false, "", 4242},
        {"same_folder_spelt_otherwise", 1, true, false, "./", 4242},
        {"no_wait", 0, true, false, "", 0},
        {"other_application", 1, true, false, "../Other.app", 0},
        {"profile_names_none", 1, false, false, "", 0},
        {"launched_by_the_zarer_aror", 1, true, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registered again before every start(), so that each case begins with its own "Wait"
        // value and profile entry.
        const fs::path app = registerDestination(c.wait, c.profileApp);
        start();
        ASSERT_EQ(0u, constructResult);
        ui->setHandOverStateForTesting(c.zararArorLaunched, false);
        ui->setBundleInstanceForTesting(true, true, 0);

        // Joining changes the spelling: an empty tail leaves a closing slash, "./" gives
        // "Dest.app/./", and "../Other.app" leads to a neighbour of Dest.app. The match therefore
        // has to compare folders, not strings.
        mc->noteApplicationDidLaunch(4242, (app / c.launched).string());
        EXPECT_EQ(c.waitedFor, ui->status().waitedApplication);
        // A launch by the Zarer Aror is passed on to its own handler and starts no wait, even
        // though this case has "Wait" set to 1 and the right application.
        EXPECT_EQ(c.zararArorLaunched, recorded("dealApplicationDidLaunched 4242"));
        EXPECT_FALSE(NConfigMethods::IsOpen());  // what the handler opened it closed
        EXPECT_FALSE(NExtAppConfigMethods::IsOpen());

        mc->noteApplicationDidTermainal(4242);
        EXPECT_EQ(c.zararArorLaunched, recorded("dealApplicationTerminated 4242"));
        stop();
    }
}

// The end of a process counts only when its id is the waited one. That end brings the settings
// into the profile, clears both wait marks and returns the status from processing to idle.
TEST_F(LaunchedApps, EndOfTheWaitedApplicationTakesItsSettingsBackAndEndsTheWait)
{
    registerDestination(1, true);
    start();
    ASSERT_EQ(0u, constructResult);
    const fs::path app = root() / "Apps/Dest.app";
    // The second argument sets extAppWaiting, the mark of a hand-over in progress. The launch
    // notice then adds the process id to it.
    ui->setHandOverStateForTesting(false, true);  // the hand-over launched it with "Wait"
    mc->noteApplicationDidLaunch(4242, app.string());
    ASSERT_EQ(4242, ui->status().waitedApplication);
    EXPECT_EQ(kStatusProcessing, ui->monitorStatus());

    // Written before the unrelated end is sent, so a handler that ignored the process id would
    // already pick up "/srv/out" and fail the check for "".
    writeDestinationSettings("/srv/out");
    mc->noteApplicationDidTermainal(4243);  // another child: still waiting
    EXPECT_EQ(4242, ui->status().waitedApplication);
    EXPECT_TRUE(ui->status().extAppWaiting);
    EXPECT_EQ("", savedDestinationFolder());

    mc->noteApplicationDidTermainal(4242);
    EXPECT_EQ(0, ui->status().waitedApplication);
    EXPECT_FALSE(ui->status().extAppWaiting);
    EXPECT_EQ(kStatusIdle, ui->monitorStatus());
    EXPECT_EQ("/srv/out", savedDestinationFolder());
    EXPECT_FALSE(NConfigMethods::IsOpen());
    EXPECT_FALSE(NExtAppConfigMethods::IsOpen());
}

// The crop report's close hands the result files to the extension application in charge
// with its own description, which the job's clean-up had closed by then: its "Wait" and its
// setting file with the manager's recognition choices ("OCRValidity") count as at a hand-over
// without the report. An entry that names no application is a launch failure that keeps
// the files.
TEST_F(LaunchedApps, TheCropReportsCloseHandsOverWithTheDescriptionOfTheApplicationInCharge)
{
    const fs::path app = registerDestination(1, true);
    // Replaces the description that registerDestination() installed, because that one has no
    // "OCRValidity". The launch entries are repeated since the whole file is rewritten.
    writePlist(app / "Contents/LumivaneInfo.plist",
               Dict{{"Label", "Dest"},
                    {"OCRValidity", 1},
                    {"Application", Dict{{"Wait", 1}, {"SettingFile", "dest.plist"}}}});
    start();
    ASSERT_EQ(0u, constructResult);
    const fs::path file = root() / "Scan001.pdf";
    writeText(file, "%PDF-1.4\n");
    sc->job().setResultFiles({file});
    // Index 1 puts the single registered entry in charge.
    sc->setExtAppIndexForTesting(1);
    ASSERT_FALSE(NExtAppConfigMethods::IsOpen());  // the job's clean-up closed it
    ui->cropReportClosed(false);

    EXPECT_TRUE(recorded("showDoc " + app.string() + ": " + file.string()));
    EXPECT_TRUE(recorded("launch " + app.string()));
    EXPECT_TRUE(ui->status().extAppWaiting);
    // The test never writes dest.plist here, so a readable file with "Manager Settings" has to
    // come from the hand-over. The destination's answer would sit under "Lumivane Settings"
    // instead.
    Value setting;
    ASSERT_EQ(0, lv::plist::readFile(lv::paths::preferencesDir() / "dest.plist", &setting));
    EXPECT_NE(nullptr, setting.find("Manager Settings"));
    EXPECT_FALSE(NExtAppConfigMethods::IsOpen());  // opened for the hand-over only
    EXPECT_TRUE(sc->job().resultFiles().empty());  // handed over
}

TEST_F(LaunchedApps, AfterTheCropReportAnApplicationInChargeThatCannotBeFoundKeepsTheFiles)
{
    registerDestination(1, true);
    // Overwrites the registered list with an entry that has neither a location nor a description
    // path, while the command 200 still matches the profile.
    patchDomain("Extension App List",
                Array{Dict{{"Application Bundle", kBundle}, {"Application Command", 200}}});
    start();
    ASSERT_EQ(0u, constructResult);
    const fs::path file = root() / "Scan001.pdf";
    writeText(file, "%PDF-1.4\n");
    sc->job().setResultFiles({file});
    sc->setExtAppIndexForTesting(1);
    ui->cropReportClosed(false);

    EXPECT_TRUE(recordedStartingWith("alert "));  // "LaunchInvalidApp"
    EXPECT_FALSE(recordedStartingWith("launch "));
    EXPECT_EQ(std::vector<fs::path>{file}, sc->job().resultFiles());  // the files stay
}

// While the window waits for a setting program, both the registered program and the selected
// application itself count as that program. A program the description does not name is ignored,
// and the window goes on waiting.
TEST_F(LaunchedApps, SettingProgramOfTheSettingsWindowIsFollowedUntilItEnds)
{
    struct Case
    {
        const char* name;
        bool withSettingExe;
        bool launchSettingExe;  // else the application itself
        bool matches;
    };
    const Case cases[] = {
        {"setting_program", true, true, true},
        {"application_selected_in_the_window", true, false, true},
        {"application_without_setting_program", false, false, true},
        {"unrelated_program", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path setting = installApp("DestSetting.app", "com.example.dest.setting");
        // No "Wait" and no profile application, so what the launch changes comes from the settings
        // window. The setting program is installed in every case but named in the description only
        // when the case says so.
        const fs::path app =
            registerDestination(0, false, c.withSettingExe ? setting.string() : "");
        start();
        ASSERT_EQ(0u, constructResult);
        // The settings window holds the store and the selected application's description.
        ui->openMainWindow();
        ASSERT_EQ(0, NConfigMethods::OpenConfig(30));
        ASSERT_EQ(0, NExtAppConfigMethods::OpenConfig(app / "Contents/LumivaneInfo.plist"));
        LvSettingsWindowPort* window = ui->mainWindow();
        ASSERT_NE(nullptr, window);
        presenter->openSettingProgram();
        presenter->setSelectedApplicationID(NConfigMethods::GetAppListCount(true) + 2);  // entry 1
        // Drops the lines recorded while the window was set up, so that "setFrontProcessOf 77" can
        // only come from the launch below.
        log->clear();

        mc->noteApplicationDidLaunch(77, (c.launchSettingExe ? setting : app).string());
        EXPECT_EQ(c.matches, ui->status().settingProgramRuns);
        EXPECT_EQ(c.matches ? 77 : 0, window->settingProgramPid());
        EXPECT_EQ(c.matches, recorded("setFrontProcessOf 77"));

        // Written for the unrelated program too: its expected "" then shows that the file was left
        // unread, not that it was absent.
        writeDestinationSettings("/srv/set");
        mc->noteApplicationDidTermainal(77);
        EXPECT_FALSE(ui->status().settingProgramRuns);
        // The two values must differ: a followed program's end stops the wait (true, false), and
        // an unrelated one leaves it running (false, true).
        EXPECT_NE(c.matches, window->waitsForSettingProgram());
        EXPECT_EQ(0, window->settingProgramPid());
        // The window's store and description stay open; its settings took the program's.
        EXPECT_TRUE(NConfigMethods::IsOpen());
        EXPECT_TRUE(NExtAppConfigMethods::IsOpen());
        // savedDestinationFolder() reads the saved domain, so the window's open store has to be
        // written out first.
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        EXPECT_EQ(c.matches ? "/srv/set" : "", savedDestinationFolder());

        NExtAppConfigMethods::CloseConfig();
        NConfigMethods::CloseConfig();
        stop();
        // Clears what the case left behind. Without it the "/srv/set" saved by a matching case
        // would still be there when "unrelated_program" expects "".
        fs::remove_all(root() / "Apps");
        fs::remove(lv::paths::preferencesDir() / "dest.plist");
        patchDomain("Extension App Settings", Value());
    }
}

// Runs a real process instead of calling the notices by hand, so launch and end have to arrive
// through the event loop that turnUntil() turns.
TEST_F(LaunchedApps, LaunchAndEndOfARealChildReachTheMainThread)
{
    const fs::path app = registerDestination(1, true);
    writePlist(app / "Contents/Info.plist",
               Dict{{"CFBundleIdentifier", kBundle}, {"CFBundleExecutable", "dest"}});
    writeText(app / "Contents/MacOS/dest", "#!/bin/sh\nexit 0\n");
    // The script needs the execute permission to be started. It exits at once and writes nothing,
    // which is why its settings file is prepared beforehand.
    fs::permissions(app / "Contents/MacOS/dest", fs::perms::owner_all);
    writeDestinationSettings("/srv/child");
    start();
    ASSERT_EQ(0u, constructResult);

    ui->setHandOverStateForTesting(false, true);
    ASSERT_EQ(0, LauchAppSetting(app, nullptr, true));
    ASSERT_TRUE(turnUntil([this] { return !ui->status().extAppWaiting; }));
    EXPECT_EQ(0, ui->status().waitedApplication);
    EXPECT_EQ("/srv/child", savedDestinationFolder());
}

TEST_F(LaunchedApps, DockIconClickOpensTheClickMenuOrTheZararArorPopWindow)
{
    start();
    ASSERT_EQ(0u, constructResult);
    struct Case
    {
        const char* name;
        bool front;
        // 0 selects the click menu and 1 the Zarer Aror's pop window. A set `window` status makes
        // the manager busy, and then neither opens.
        std::uint8_t hopdeck;
        bool clickMenuOpen;
        bool popWindowOpen;
        std::optional<std::uint32_t> window;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"not_in_front", false, 0, false, false, std::nullopt, {}},
        {"idle", true, 0, false, false, std::nullopt, {"openClickMenu"}},
        {"menu_open", true, 0, true, false, std::nullopt, {"closeClickMenu", "openClickMenu"}},
        {"busy", true, 0, false, false, kStatusScanning, {}},
        {"zarer_aror_idle", true, 1, false, false, std::nullopt, {"openQMPopWindow"}},
        {"zarer_aror_open",
         true,
         1,
         false,
         true,
         std::nullopt,
         {"closeQMPopWindow", "openQMPopWindow"}},
        {"zarer_aror_busy", true, 1, false, false, kStatusAbout, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes what the previous case opened, then brings up this case's own start state. The
        // log is cleared after that, so these calls do not count as events of the click.
        ui->closeClickMenu();
        ui->closeQMPopWindow();
        if (c.clickMenuOpen) {
            ui->openClickMenu();
        }
        if (c.popWindowOpen) {
            ui->openQMPopWindow();
        }
        setWindowStatus(c.window);
        presenter->setIsFrontProcess(c.front);
        m_state.m_bHopdeck = c.hopdeck;
        log->clear();
        EXPECT_TRUE(mc->applicationShouldHandleReopen(false));
        std::vector<std::string> menus;
        // Keeps the menu and pop window lines in their recorded order, so an open one must be
        // closed before it is opened again. Other lines do not matter here.
        for (const std::string& e : log->lines()) {
            if (e.find("Menu") != std::string::npos || e.find("PopWindow") != std::string::npos) {
                menus.push_back(e);
            }
        }
        EXPECT_EQ(c.events, menus);
    }

    // Hiding or leaving the front closes both.
    setWindowStatus(std::nullopt);
    ui->openClickMenu();
    ui->openQMPopWindow();
    mc->applicationDidHide();
    EXPECT_FALSE(ui->isClickMenuOpening());
    EXPECT_FALSE(ui->isQMPopWindowOpening());
    // Hiding has just closed the menu, so it is opened again to test leaving the front by itself.
    ui->openClickMenu();
    mc->applicationWillResignActive();
    EXPECT_FALSE(ui->isClickMenuOpening());

    sc->setHardWareType(14);
    EXPECT_EQ(nullptr, mc->applicationDockMenu());  // no menus without windows
    EXPECT_TRUE(recorded("getDockMenu 14"));
}

}  // namespace
}  // namespace lv::test
