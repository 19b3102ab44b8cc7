// The settings beside another program that rewrites them: the manager's settings and its
// profiles, the carrier sheet's domain and a destination's setting file are opened, read and
// saved over and over while a second process writes the user's file in place (held up now
// and then with the file empty or cut short, as on a busy machine) or by renaming a new file
// over it. Every open sees the user's values and every save keeps them: no key is lost, no
// default is ever written over a user's value, no read is taken for a first start and no
// open fails. Each round starts as a new program would, knowing nothing of the files.
#include "lvtest/SettingsRace.h"

#include "lva3man/UniteConfig.h"
#include "lvmonitortest/SettingsFixture.h"

#include <string>

namespace {

using namespace lv::test;

using SettingsRace = SettingsFixture;

TEST_F(SettingsRace, ManagerSettingsAndProfilesKeepEveryValueBesideAnotherWriter)
{
    // installed destinations give a first start profiles of their own to save
    for (const char* app : {"FolderRelay.app", "MailRelay.app"}) {
        installDestination(app);
    }
    (void)AddExtAppList();
    open(30);
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileNamingMethod, 2L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileIndexDigits, 5L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgQTbl, 5L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, std::string_view("/data/scans")));
    ASSERT_EQ(3, NConfigMethods::GetConfigSettingCount());  // the destinations' profiles
    ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(3, "mine"));
    ASSERT_EQ(0, NConfigMethods::SetConfigAtIndex(3, kCfgResolutions, 3L));
    ASSERT_EQ(0, NConfigMethods::SetConfigAtIndex(3, kCfgFileIndexDigits, 6L));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    const Dict user = domain();
    std::string text;
    ASSERT_EQ(0, lv::plist::toXml(Value(user), &text));

    RaceFaults faults;
    raceBesideAnotherWriter(domainFile(), text, settingsRaceRounds(80), [&](int round) {
        if (NConfigMethods::OpenConfig(30) != 0) {
            faults.add(round, "the settings could not be opened");
            return;
        }
        std::optional<std::string> name;
        long resolution = 0;
        long digits = 0;
        (void)NConfigMethods::GetConfigAtIndex(3, kCfgSettingName, &name);
        (void)NConfigMethods::GetConfigAtIndex(3, kCfgResolutions, &resolution);
        (void)NConfigMethods::GetConfigAtIndex(3, kCfgFileIndexDigits, &digits);
        if (get(kCfgFileNamingMethod) != 2 || get(kCfgFileIndexDigits) != 5 || get(kCfgQTbl) != 5 ||
            NConfigMethods::GetConfigSettingCount() != 4 || name.value_or("") != "mine" ||
            resolution != 3 || digits != 6) {
            faults.add(round, "the store opened without the user's values");
        }
        // a save of the whole store, and of one key, as the settings window makes them
        (void)NConfigMethods::SetConfig(kCfgSettingWindowLeft, static_cast<long>(round));
        (void)NConfigMethods::SetConfig(kCfgTabID, round % 2 == 0 ? 2L : 3L);
        if (NConfigMethods::SaveConfig() != 0 || NConfigMethods::SaveConfig(kCfgTabID) != 0) {
            faults.add(round, "a save failed");
        }
        NConfigMethods::CloseConfig();
        checkSettingsFile(domainFile(), user, {"Setting Window left", "TAB ID"}, round, &faults);
    });
    EXPECT_EQ(0, faults.count) << faults.first;
}

TEST_F(SettingsRace, CarrierSheetSettingsKeepEveryValueBesideAnotherWriter)
{
    const fs::path file = lv::paths::preferencesDir() / (std::string(kUniteDomain) + ".plist");
    const auto page = [](const char* name, double width, double height, int id) {
        return Value(Dict{{"Custom Pagesize Name", name},
                          {"Width", width},
                          {"Height", height},
                          {"Custom Pagesize ID", id},
                          {"Unit", 0}});
    };
    Dict user{{"Process Mode", 2},
              {"Position X", 40},
              {"Position Y", 50},
              {"Page Size Code", 18},
              {"Custom Pagesizes",
               Array{page("Receipt", 80.0, 200.0, 100), page("Card", 55.0, 91.0, 101)}},
              {"Custom Pagesize Code", 101}};
    // the older carrier-sheet routine's tuning, each a step off its default
    for (int i = 0; i < lv::a3man::kUniteParamCount; ++i) {
        user.emplace(lv::a3man::UniteConfigMethods::GetKeyString(i),
                     Value(lv::a3man::kUniteDefaults[i] + 1));
    }
    writePlist(file, Value(user));
    std::string text;
    ASSERT_EQ(0, lv::plist::toXml(Value(user), &text));

    RaceFaults faults;
    raceBesideAnotherWriter(file, text, settingsRaceRounds(100), [&](int round) {
        // the carrier-sheet window: open, change a position, save everything
        if (UnitConfig::OpenConfig() != 0) {
            faults.add(round, "the carrier-sheet settings could not be opened");
            return;
        }
        long mode = 0;
        long size = 0;
        long custom = 0;
        UnitConfig::GetConfig(kUniteProcessMode, &mode);
        UnitConfig::GetConfig(kUnitePageSizeCode, &size);
        UnitConfig::GetConfig(kUniteCustomPagesizeCode, &custom);
        if (mode != 2 || size != 18 || custom != 101 || UnitConfig::GetCustomPagesCount() != 2) {
            faults.add(round, "the carrier-sheet store opened without the user's values");
        }
        UnitConfig::SetConfig(kUnitePositionX, round);
        if (UnitConfig::SaveConfig() != 0) {
            faults.add(round, "a carrier-sheet save failed");
        }
        UnitConfig::CloseConfig();
        // the older routine reads its tuning and writes it back as it closes
        lv::a3man::GetParaInfo();
        for (int i = 0; i < lv::a3man::kUniteParamCount; ++i) {
            if (lv::a3man::g_uniteParams[i] != lv::a3man::kUniteDefaults[i] + 1) {
                faults.add(round, "the routine read a default for " +
                                      lv::a3man::UniteConfigMethods::GetKeyString(i));
                break;
            }
        }
        checkSettingsFile(file, user, {"Position X"}, round, &faults);
    });
    EXPECT_EQ(0, faults.count) << faults.first;
}

TEST_F(SettingsRace, DestinationSettingFileKeepsEveryValueBesideAnotherWriter)
{
    constexpr const char* kBundle = "jp.co.orv.Lumivane.TestRelay";
    constexpr const char* kFile = "jp.co.orv.Lumivane.TestRelay.plist";
    const fs::path file = lv::paths::preferencesDir() / kFile;
    const Dict own{{"Format", 2}, {"Folder", "/data/relay"}, {"Split", 1}};
    open(30);
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    patchDomain("Extension App Settings", Dict{{kBundle, own}});
    // the destination's own keys beside the ones the manager writes
    writePlist(file, Value(Dict{{"History", Array{Value("/data/a"), Value("/data/b")}},
                                {"Close After Run", 1}}));
    const Dict description{{"OCRValidity", 1}};
    open(30);
    ASSERT_EQ(0, NConfigMethods::WriteExtAppSettingList(kFile, kBundle, &description));
    NConfigMethods::CloseConfig();
    Value whole;
    ASSERT_EQ(0, lv::plist::readFile(file, &whole));
    const Dict user = *whole.asDict();
    std::string text;
    ASSERT_EQ(0, lv::plist::toXml(whole, &text));

    RaceFaults faults;
    raceBesideAnotherWriter(file, text, settingsRaceRounds(100), [&](int round) {
        // the hand-over writes the file, the destination's end reads it back
        if (NConfigMethods::OpenConfig(30) != 0) {
            faults.add(round, "the settings could not be opened");
            return;
        }
        if (NConfigMethods::WriteExtAppSettingList(kFile, kBundle, &description) != 0) {
            faults.add(round, "the setting file could not be written");
        }
        checkSettingsFile(file, user, {}, round, &faults);
        if (NConfigMethods::ReadExtAppSettingList(kFile, kBundle) != 0) {
            faults.add(round, "the setting file could not be read back");
        }
        (void)NConfigMethods::WriteGPropertyListToFile(m_home.root() / "store.plist");
        const Value back = readPlist(m_home.root() / "store.plist");
        const Value* ext = back.find("Extension App Settings");
        const Value* mine = ext != nullptr ? ext->find(kBundle) : nullptr;
        if (mine == nullptr || !(*mine == Value(own))) {
            faults.add(round, "the destination's settings read back are not the user's");
        }
        NConfigMethods::CloseConfig();
    });
    EXPECT_EQ(0, faults.count) << faults.first;
}

}  // namespace
