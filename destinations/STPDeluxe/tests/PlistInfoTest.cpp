// The print settings files: which file by host, the seven defaults, the setting file found
// through PrintRelay's description (or its bundle id when PrintRelay was moved), keys looked
// up ignoring case, the completion of an incomplete setting file, the message table, and the
// help pages of the manager's help.
#include "PrintFixture.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvprint/PrintHelp.h"
#include "lvprint/STPConfigWindowController.h"
#include "lvprint/STPPlistInfo.h"

#include <QAbstractButton>
#include <QPushButton>

#include <optional>

namespace {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;
using lv::print::STPPlistInfo;

class PrintSettings : public lv::printtest::PrintFixture
{
};

// Each row starts without a preferences folder, so the file compared at the end must have been
// written by readPlistConfig() itself. The path is given to setPlistPath() first, as the read
// needs to know which file to open or create.
TEST_F(PrintSettings, FirstReadWritesTheSevenDefaultsIntoTheHostsFile)
{
    // The third row shows that the flag outranks the host: the host is the manager as in the
    // second row, yet launchedFromManager selects PrintRelay's file.
    const struct
    {
        const char* name;
        bool manager;
        bool launchedFromManager;
        const char* file;
    } cases[] = {
        {"printrelay", false, false, "jp.co.orv.Lumivane.PrintRelay.plist"},
        {"zarer_aror_in_the_manager", true, false, "jp.co.orv.Lumivane.QMPrintRelay.plist"},
        {"settings_opened_by_the_manager", true, true, "jp.co.orv.Lumivane.PrintRelay.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first and third rows use the same file name. Without this the third would find the
        // file left by the first and prove nothing about writing defaults.
        fs::remove_all(lv::paths::preferencesDir());
        const lv::print::PrintHost host = c.manager ? managerHost() : printRelayHost();
        EXPECT_EQ(lv::paths::preferencesDir() / c.file,
                  lv::print::printSettingsPath(host, c.launchedFromManager));
        STPPlistInfo info(host);
        ASSERT_EQ(0, info.setPlistPath(lv::print::printSettingsPath(host, c.launchedFromManager)));
        ASSERT_EQ(0, info.readPlistConfig());
        Value file;
        ASSERT_EQ(0, lv::plist::readFile(lv::paths::preferencesDir() / c.file, &file));
        // The whole dictionary is compared, so an extra key, a missing key or a changed default
        // fails as much as a wrong value.
        EXPECT_EQ(Value(Dict{{"STPOutputerName", ""},
                             {"STPCopies", 1},
                             {"STPMagnification", 0},
                             {"STPAutoRotate", 1},
                             {"STPCentering", 1},
                             {"STPSaveFile", 1},
                             {"STPPreView", 0}}),
                  file);
    }
}

TEST_F(PrintSettings, SettingFileComesFromTheDescriptionAndKeysIgnoreCase)
{
    // The name given here goes into PrintRelay's description and must match the file written next.
    // The default setting file is not created, so the values below cannot come from it.
    const lv::print::PrintHost host = printRelayHost("jp.co.orv.Lumivane.OwnSetting.plist");
    writeSetting(1, 0, "jp.co.orv.Lumivane.OwnSetting.plist");
    STPPlistInfo info(host);
    (void)info.setPlistPath(lv::print::printSettingsPath(host, false));
    ASSERT_EQ(0, info.readPlistConfig());
    ASSERT_TRUE(info.readSettingPlistConfig());
    EXPECT_EQ(1, info.launchMode());
    // The print settings hold the default 1 for this key and the setting file holds 0, so the
    // answer 0 shows that the setting file wins.
    EXPECT_EQ(0, info.intForKey("stpsavefile"));  // from the setting file, any case
    EXPECT_EQ(1, info.intForKey("launchmode"));
    // The setting file has no such key, so this 1 comes from the defaults that readPlistConfig()
    // wrote.
    EXPECT_EQ(1, info.intForKey("stpautorotate"));
    // Both keys are set in a spelling that neither file uses. One belongs to the setting file and
    // the other to the print settings, so the two saves show that each value goes back to where
    // its key lives.
    info.setPlistConfig(Value(1), "StpSaveFile");
    info.setPlistConfig(Value(1), "stpmagnification");
    ASSERT_EQ(0, info.savePlistConfig());
    ASSERT_TRUE(info.saveSettingPlistConfig());
    Value setting;
    ASSERT_EQ(
        0, lv::plist::readFile(lv::paths::preferencesDir() / "jp.co.orv.Lumivane.OwnSetting.plist",
                               &setting));
    // The nested value went from 0 to 1 under its original spelling, and the key outside the
    // dictionary survived the save.
    EXPECT_EQ(1, *setting.find("Lumivane Settings")->find("STPSaveFile")->asInt());
    EXPECT_EQ("kept", *setting.find("Other Key")->asString());
    Value own;
    ASSERT_EQ(0, lv::plist::readFile(info.plistPath(), &own));
    EXPECT_EQ(1, *own.find("STPMagnification")->asInt());
    // A store that compared case would have added a second key beside STPMagnification and left
    // the old one at 0.
    EXPECT_EQ(nullptr, own.find("stpmagnification"));
}

TEST_F(PrintSettings, IncompleteSettingFileIsCompletedFromThePrintSettings)
{
    const lv::print::PrintHost host = printRelayHost();
    fs::create_directories(lv::paths::preferencesDir());
    // The value 0 differs from the default 1, so the 0 expected in the completed file has to be
    // copied from here.
    ASSERT_EQ(0, lv::plist::writeFile(lv::print::printSettingsPath(host, false),
                                      Value(Dict{{"STPSaveFile", 0}})));
    // This file exists but has neither LaunchMode nor the "Lumivane Settings" dictionary, which
    // makes the read below return false.
    ASSERT_EQ(0, lv::plist::writeFile(lv::paths::preferencesDir() / lv::print::kDefaultSettingFile,
                                      Value(Dict{{"Other Key", "kept"}})));
    STPPlistInfo info(host);
    (void)info.setPlistPath(lv::print::printSettingsPath(host, false));
    ASSERT_EQ(0, info.readPlistConfig());
    // The order matters: the read reports the gap, the reset fills it in memory, and the save
    // writes it. LaunchMode can already be asked for between the reset and the save.
    EXPECT_FALSE(info.readSettingPlistConfig());
    EXPECT_TRUE(info.resetSettingPlistConfig());
    EXPECT_EQ(0, info.intForKey("LaunchMode"));
    ASSERT_TRUE(info.saveSettingPlistConfig());
    Value setting;
    ASSERT_EQ(0, lv::plist::readFile(info.settingPlistPath(), &setting));
    // Completion adds to the file and does not replace it: the unrelated key stays, LaunchMode
    // becomes 0, and the nested dictionary receives STPSaveFile alone.
    EXPECT_EQ(Value(Dict{{"Other Key", "kept"},
                         {"LaunchMode", 0},
                         {"Lumivane Settings", Dict{{"STPSaveFile", 0}}}}),
              setting);
}

TEST_F(PrintSettings, SettingFileNamesThatLeaveThePreferencesAreRefused)
{
    // The default file has launch mode 2 and the files under the refused names have 1, so
    // launchMode() tells which one was read.
    writeSetting(2, 0);  // the default file
    // writeSetting() creates the preferences folder but no folder below it, so the one for
    // "sub/inner.plist" has to exist beforehand.
    fs::create_directories(lv::paths::preferencesDir() / "sub");
    for (const char* name : {"../outside.plist", "sub/inner.plist", ".."}) {
        SCOPED_TRACE(name);
        // ".." names a folder, so no file can be written under it. That row checks the name alone.
        if (std::string(name) != "..") {
            writeSetting(1, 1, name);  // a file is there, and still not used
        }
        STPPlistInfo info(printRelayHost(name));
        // A refused name is no failure: the read succeeds with the default file in its place.
        ASSERT_TRUE(info.readSettingPlistConfig());
        EXPECT_EQ(lv::paths::preferencesDir() / lv::print::kDefaultSettingFile,
                  info.settingPlistPath());
        EXPECT_EQ(2, info.launchMode());
    }
}

TEST_F(PrintSettings, MovedPrintRelayIsFoundByItsBundleIdentifier)
{
    // PrintRelay installed elsewhere under the suite, not in Relaydesk
    const fs::path moved = suite() / "Moved/PrintRelay.app";
    fs::create_directories(moved / "Contents/MacOS");
    // The bundle identifier is what the search goes by, while the setting file's name is in the
    // separate LumivaneInfo.plist written next. Both are needed to get from the manager to the
    // setting file.
    ASSERT_EQ(0,
              lv::plist::writeFile(moved / "Contents/Info.plist",
                                   Value(Dict{{"CFBundleIdentifier", "jp.co.orv.Lumivane.STPApp"},
                                              {"CFBundleExecutable", "PrintRelay"},
                                              {"CFBundleName", "PrintRelay"}})));
    ASSERT_EQ(0, lv::plist::writeFile(
                     moved / "Contents/LumivaneInfo.plist",
                     Value(Dict{{"Application", Dict{{"SettingFile", "moved.setting.plist"}}}})));
    writeSetting(2, 1, "moved.setting.plist");
    // The manager is staged by hand because managerHost() would also put a PrintRelay in
    // Relaydesk, and the moved one would no longer be the sole candidate.
    const fs::path app = suite() / "Lumivane Manager.app";
    fs::create_directories(app);
    STPPlistInfo info({"Lumivane Manager", "jp.co.orv.Lumivane.V10L10", app});
    ASSERT_TRUE(info.readSettingPlistConfig());
    EXPECT_EQ(lv::paths::preferencesDir() / "moved.setting.plist", info.settingPlistPath());
    EXPECT_EQ(2, info.launchMode());
}

TEST_F(PrintSettings, OnlyTheTablesCodesHaveMessages)
{
    // A code without a message gives nullopt and not an empty string, so a caller can tell that
    // there is nothing to show.
    EXPECT_EQ(std::nullopt, STPPlistInfo::getLocalizableString(-3));
    EXPECT_EQ(std::nullopt, STPPlistInfo::getLocalizableString(0));
    EXPECT_EQ("The scanned files cannot be found.", STPPlistInfo::getLocalizableString(-9));
    EXPECT_EQ("Cancel", STPPlistInfo::getLocalizableString(5));
}

}  // namespace

namespace {

class PrintHelpTest : public lv::printtest::PrintFixture
{
protected:
    // The opener and the emulated version are process-wide, and the openers set by the tests
    // capture local variables by reference. Clearing them in the destructor also covers a test
    // that an ASSERT ended early.
    ~PrintHelpTest() override
    {
        lv::print::setHelpOpenerForTesting({});
        lv::core::setEmulatedSystemVersionForTesting(0);
    }
};

TEST_F(PrintHelpTest, PagesOfTheManagersHelpAreRetriedWithoutTheirAnchor)
{
    lv::core::setEmulatedSystemVersionForTesting(0x1049);  // the page addressed in its folder
    std::vector<std::pair<fs::path, std::string>> asked;
    std::vector<std::int32_t> answers;
    // The opener records each request and answers from the front of the queue, or 0 once the queue
    // is empty. A null anchor is recorded as an empty string so that it can be compared.
    lv::print::setHelpOpenerForTesting([&](const fs::path& page, const char* anchor) {
        asked.emplace_back(page, anchor != nullptr ? anchor : "");
        const std::int32_t answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) {
            answers.erase(answers.begin());
        }
        return answer;
    });
    // The first three calls follow the staging step by step: no page name, then no manager in the
    // suite, then a manager without a localized folder. managerHost() must not be called before
    // the second one, since it creates the manager.
    EXPECT_EQ(-50, lv::print::LocateHelpPage(nullptr, nullptr));
    EXPECT_EQ(-43, lv::print::LocateHelpPage("lvh_sp_01.htm", nullptr)) << "no manager";
    const fs::path resources = managerHost().bundlePath / "Contents/Resources";
    EXPECT_EQ(-50, lv::print::LocateHelpPage("lvh_sp_01.htm", nullptr)) << "no localization";
    fs::create_directories(resources / "English.lproj");
    // Two failures are queued, one for the request with the anchor and one for the retry without
    // it. The second failure then becomes the result.
    answers = {-4960, -4960};
    EXPECT_EQ(-4960, lv::print::LocateHelpPage("lvh_sp_03.htm", "print"));
    const fs::path page = resources / "English.lproj/OrvLvMonHelp/lvh_sp_03.htm";
    ASSERT_EQ(2u, asked.size());
    EXPECT_EQ(std::make_pair(page, std::string("print")), asked[0]);
    EXPECT_EQ(std::make_pair(page, std::string()), asked[1]);
    // the settings window's help button
    asked.clear();
    lv::print::STPConfigWindowController settings([](const char*, const char*) {}, managerHost());
    ASSERT_EQ(0, settings.showWindow());
    settings.helpButton()->click();
    // The queue is used up by now, so the opener answers 0 and one request is enough.
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(resources / "English.lproj/OrvLvMonHelp/lvh_sp_01.htm", asked[0].first);
    // 10.2's window keeps its plain help button instead, which opens the same page
    lv::core::setEmulatedSystemVersionForTesting(0x1028);
    asked.clear();
    // A new window is made after the version changes, so that it is built with the older system's
    // button.
    lv::print::STPConfigWindowController older([](const char*, const char*) {}, managerHost());
    ASSERT_EQ(0, older.showWindow());
    EXPECT_EQ("_btnSetWndHelpFor102", older.helpButton()->objectName().toStdString());
    EXPECT_EQ(nullptr, older.window()->findChild<QAbstractButton*>("_btnSetWndHelp"));
    older.helpButton()->click();
    lv::core::setEmulatedSystemVersionForTesting(0x1049);
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(resources / "English.lproj/OrvLvMonHelp/lvh_sp_01.htm", asked[0].first);
}

// On 10.3 and 10.6 the page is asked of the help book the manager's Info.plist names (its
// folder, else its name); the other systems take the standard folder whatever it names.
TEST_F(PrintHelpTest, OnTenThreeAndTenSixThePageIsInTheManagersNamedBook)
{
    std::vector<fs::path> asked;
    lv::print::setHelpOpenerForTesting([&](const fs::path& page, const char*) {
        asked.push_back(page);
        return 0;
    });
    const fs::path bundle = managerHost().bundlePath;
    const fs::path lproj = bundle / "Contents/Resources/English.lproj";
    fs::create_directories(lproj);
    const Dict named{{"CFBundleHelpBookName", "Manager Help"}};
    const Dict withFolder{{"CFBundleHelpBookName", "Manager Help"},
                          {"CFBundleHelpBookFolder", "Book"}};
    const struct
    {
        std::uint32_t system;
        std::optional<Dict> info;  // none: no Info.plist
        std::int32_t result;
        // A null folder means that the opener must not be asked at all, because the lookup fails
        // before there is a page to open.
        const char* folder;
    } cases[] = {
        {0x1039, std::nullopt, -43, nullptr},    {0x1068, Dict{}, -43, nullptr},
        {0x1030, named, 0, "Manager Help"},      {0x1068, withFolder, 0, "Book"},
        {0x1049, withFolder, 0, "OrvLvMonHelp"}, {0x1058, std::nullopt, 0, "OrvLvMonHelp"},
    };
    for (const auto& c : cases) {
        // The previous row's Info.plist has to go, or a row that wants none would still find the
        // old book name.
        fs::remove(bundle / "Contents/Info.plist");
        if (c.info) {
            ASSERT_EQ(0, lv::plist::writeFile(bundle / "Contents/Info.plist", Value(*c.info)));
        }
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        asked.clear();
        EXPECT_EQ(c.result, lv::print::LocateHelpPage("lvh_sp_02.htm", nullptr)) << c.system;
        if (c.folder == nullptr) {
            EXPECT_TRUE(asked.empty()) << c.system;
        } else {
            // Comparing the whole list also checks that the page was asked for exactly once. With
            // "Manager Help" and "Book" both named, the 0x1068 row expects the folder "Book".
            EXPECT_EQ(std::vector<fs::path>{lproj / c.folder / "lvh_sp_02.htm"}, asked) << c.system;
        }
    }
}

}  // namespace
