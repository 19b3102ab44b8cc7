// The destination's settings file and destination setting file, the history rule, the name
// check, serial names, and the online-disk pair on a private keyring.
#include "FolderFixture.h"

#include "lvfolder/FolderRoutines.h"
#include "lvfolder/FolderSettings.h"
#include "lvplat/Paths.h"
#include "lvtest/PrivateKeyring.h"
#include "lvtest/SettingsRace.h"

namespace {

namespace fs = std::filesystem;
using namespace lv::folder;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

// Adds nothing to FolderFixture; it only gives the tests that touch the settings folders a suite
// name of their own. The trimming test further down needs no folders and is a plain TEST.
class FolderSettings : public lv::foldertest::FolderFixture
{
};

// Two passes over one file: first with no file, where reading fills in the defaults and saving
// writes them out, then with a file holding one known and one unknown key, where the defaults may
// only fill the gaps.
TEST_F(FolderSettings, MissingKeysGetTheirNewValuesAndStoredOnesAreKept)
{
    STFPlistInfo fresh;
    fresh.setPlistPath(settingsPath());
    fresh.readPlistConfig();
    ASSERT_TRUE(fresh.savePlistConfig());
    Value written;
    ASSERT_EQ(0, lv::plist::readFile(settingsPath(), &written));
    // The exact number of defaults a fresh save writes, so adding or dropping a default setting
    // means changing this number too.
    ASSERT_EQ(9u, written.asDict()->size());
    EXPECT_EQ(1, *written.find("STFAddPath")->asInt());
    EXPECT_TRUE(written.find(kFileNameHistoryKey)->asArray()->empty());

    // "Extra" is not among the program's own settings. It shows that reading keeps keys it does
    // not know, while STFPreview, absent here, must come back as its default 1.
    ASSERT_EQ(0, lv::plist::writeFile(settingsPath(),
                                      Value(Dict{{kServerListKey, Value(Array{Value("smb://h")})},
                                                 {"Extra", Value("kept")}})));
    STFPlistInfo info;
    info.setPlistPath(settingsPath());
    info.readPlistConfig();
    EXPECT_EQ(std::vector<std::string>{"smb://h"}, info.listForKey(kServerListKey));
    EXPECT_EQ("kept", *info.getConfigForKey("Extra")->asString());
    EXPECT_EQ(1, *info.getConfigForKey("STFPreview")->asInt());
}

// The destination's own settings and its destination setting file, read and saved over and
// over while another program writes the user's versions in place or by renaming: every read
// sees the user's values, every save keeps them, and a read is never taken for no file.
TEST_F(FolderSettings, SettingsKeepEveryValueBesideAnotherWriter)
{
    using lv::test::RaceFaults;
    // The write below comes before any savePlistConfig, so the test makes the folder itself.
    fs::create_directories(settingsPath().parent_path());
    ASSERT_EQ(0, lv::plist::writeFile(settingsPath(),
                                      Value(Dict{{kServerListKey, Value(Array{Value("smb://h")})},
                                                 {"STFPreview", Value(0)},
                                                 {"Extra", Value("kept")}})));
    // One read and save first completes the file with the defaults. The other writer's text is
    // taken from that result, so it holds the same values as every save in the race, and the file
    // can be checked against one dictionary whoever wrote last.
    STFPlistInfo first;
    first.setPlistPath(settingsPath());
    first.readPlistConfig();
    ASSERT_TRUE(first.savePlistConfig());
    Value own;
    ASSERT_EQ(0, lv::plist::readFile(settingsPath(), &own));
    std::string text;
    ASSERT_EQ(0, lv::plist::toXml(own, &text));
    RaceFaults faults;
    lv::test::raceBesideAnotherWriter(
        settingsPath(), text, lv::test::settingsRaceRounds(100), [&](int round) {
            // A new object each round, so the values can only come from the file and not from an
            // earlier round's memory.
            STFPlistInfo info;
            info.setPlistPath(settingsPath());
            info.readPlistConfig();
            const std::optional<Value> preview = info.getConfigForKey("STFPreview");
            const std::optional<Value> extra = info.getConfigForKey("Extra");
            // STFPreview is stored as 0 because its default is 1: a read that took the file for
            // missing would give 1, with no "Extra", and be counted here.
            if (info.listForKey(kServerListKey) != std::vector<std::string>{"smb://h"} ||
                !preview || !(*preview == Value(0)) || !extra || !(*extra == Value("kept"))) {
                faults.add(round, "the settings read without the user's values");
            }
            if (!info.savePlistConfig()) {
                faults.add(round, "a save failed");
            }
            lv::test::checkSettingsFile(settingsPath(), *own.asDict(), {}, round, &faults);
        });
    EXPECT_EQ(0, faults.count) << faults.first;

    // The setting file is found in two steps: the application's Contents/LumivaneInfo.plist names
    // it under "Application", "SettingFile", and that name is looked up in the preferences folder.
    const fs::path app = suite() / "Relaydesk/FolderRelay.app";
    fs::create_directories(app / "Contents");
    ASSERT_EQ(0, lv::plist::writeFile(
                     app / "Contents/LumivaneInfo.plist",
                     Value(Dict{{"Application", Value(Dict{{"SettingFile", "folder.plist"}})}})));
    const fs::path setting = lv::paths::preferencesDir() / "folder.plist";
    // The launch mode is 2 because a rebuilt file would hold 0, and the two nested dictionaries
    // would be missing from it, so a wrongly reset file cannot pass for this one.
    const Dict handedOver{{"LaunchMode", Value(2)},
                          {"Lumivane Settings", Value(Dict{{"Folder", Value("/data/out")}})},
                          {"Manager Settings", Value(Dict{{"ManagerOCR", Value(1)}})}};
    ASSERT_EQ(0, lv::plist::writeFile(setting, Value(handedOver)));
    ASSERT_EQ(0, lv::plist::toXml(Value(handedOver), &text));
    RaceFaults handOver;
    lv::test::raceBesideAnotherWriter(
        setting, text, lv::test::settingsRaceRounds(100), [&](int round) {
            STFPlistInfo info({kFolderRelayBundleId, app});
            // A result of 1 means the file was read and had a "LaunchMode"; a file without one
            // gives 0, as the next test shows.
            if (info.readSettingPlistConfig() != 1 || info.launchMode() != 2) {
                handOver.add(round, "the launch mode was not read");
            }
            if (!info.saveSettingPlistConfig()) {
                handOver.add(round, "the setting file could not be written back");
            }
            lv::test::checkSettingsFile(setting, handedOver, {}, round, &handOver);
        });
    EXPECT_EQ(0, handOver.count) << handOver.first;
}

TEST_F(FolderSettings, LaunchModeComesFromTheSettingFileNamedByFolderRelay)
{
    const fs::path app = suite() / "Relaydesk/FolderRelay.app";
    fs::create_directories(app / "Contents");
    Dict application{{"SettingFile", Value("folder.setting.plist")}};
    ASSERT_EQ(0, lv::plist::writeFile(app / "Contents/LumivaneInfo.plist",
                                      Value(Dict{{"Application", Value(application)}})));
    fs::create_directories(lv::paths::preferencesDir());
    const fs::path setting = lv::paths::preferencesDir() / "folder.setting.plist";
    ASSERT_EQ(0, lv::plist::writeFile(setting, Value(Dict{{"LaunchMode", Value(2)},
                                                          {"Lumivane Settings", Value(Dict{})}})));
    STFPlistInfo info({kFolderRelayBundleId, app});
    EXPECT_EQ(1, info.readSettingPlistConfig());
    // The file spells the key "LaunchMode"; the value must also be found under this lower-case
    // spelling.
    EXPECT_EQ(2, *info.getConfigForKey("launchmode")->asInt());
    ASSERT_TRUE(info.saveSettingPlistConfig());
    Value back;
    ASSERT_EQ(0, lv::plist::readFile(setting, &back));
    EXPECT_NE(nullptr, back.find("Lumivane Settings"));  // written back as it was read

    // without "LaunchMode" the file is rebuilt with only {"LaunchMode": 0}
    ASSERT_EQ(0, lv::plist::writeFile(setting, Value(Dict{{"Other", Value(1)}})));
    // The order is read, reset, save: the read reports 0, the reset puts the new content in place,
    // and the save brings it to disk, where "Other" is then gone.
    STFPlistInfo second({kFolderRelayBundleId, app});
    EXPECT_EQ(0, second.readSettingPlistConfig());
    EXPECT_EQ(1, second.resetSettingPlistConfig());
    ASSERT_TRUE(second.saveSettingPlistConfig());
    ASSERT_EQ(0, lv::plist::readFile(setting, &back));
    EXPECT_EQ((Dict{{"LaunchMode", Value(0)}}), *back.asDict());

    // a description that names a path outside the preferences folder is not followed
    application["SettingFile"] = Value("../../escape.plist");
    ASSERT_EQ(0, lv::plist::writeFile(app / "Contents/LumivaneInfo.plist",
                                      Value(Dict{{"Application", Value(application)}})));
    STFPlistInfo third({kFolderRelayBundleId, app});
    (void)third.readSettingPlistConfig();
    // The refused name is replaced by the default file name, still inside the preferences folder.
    // The read's result is ignored because only the path matters here.
    EXPECT_EQ(lv::paths::preferencesDir() / kDefaultSettingFile, third.settingPlistPath());
}

TEST_F(FolderSettings, HistoriesKeepTenNewestFirstAndCaseDifferentEntries)
{
    STFPlistInfo info;
    info.setPlistPath(settingsPath());
    info.readPlistConfig();
    // Eleven different names go into a list that holds ten, so n1 is pushed out and n11 down to n2
    // remain.
    for (int i = 1; i <= 11; ++i) {
        info.addObject("n" + std::to_string(i), kFileNameHistoryKey);
    }
    auto list = info.listForKey(kFileNameHistoryKey);
    ASSERT_EQ(10u, list.size());
    EXPECT_EQ("n11", list.front());
    EXPECT_EQ("n2", list.back());  // the oldest went
    // n5 is already listed, so it moves to the front and the length stays ten; the order becomes
    // n5, n11 to n6, n4, n3, n2.
    info.addObject("n5", kFileNameHistoryKey);
    list = info.listForKey(kFileNameHistoryKey);
    EXPECT_EQ(10u, list.size());
    EXPECT_EQ("n5", list.front());
    EXPECT_EQ("n2", list.back());  // moving an entry drops nothing
    // Entries are compared with case, so this is a new entry and not a move, and both spellings
    // stand side by side.
    info.addObject("N5", kFileNameHistoryKey);
    list = info.listForKey(kFileNameHistoryKey);
    EXPECT_EQ("N5", list[0]);
    EXPECT_EQ("n5", list[1]);
}

TEST_F(FolderSettings, NameCheckAndSerialNames)
{
    struct Case
    {
        std::string name;
        int serialLength;
        std::size_t files;
        int result;
    };
    // The limit is 100 characters, with the serial part counted in: 96 + 4 fits and 97 + 4 does
    // not. With 1000 files the part grows to 5, so 95 is the longest name; compare "_001" and
    // "_1000" in the serial names below. A length of 0 adds nothing. A dot is refused at the start
    // but not inside or at the end.
    const Case cases[] = {
        {std::string(96, 'a'), 4, 12, kNameOk},
        {std::string(97, 'a'), 4, 12, kNameTooLong},
        {std::string(95, 'a'), 4, 1000, kNameOk},  // 1000 files count 5
        {std::string(96, 'a'), 4, 1000, kNameTooLong},
        {std::string(100, 'a'), 0, 3, kNameOk},
        {std::string(101, 'a'), 0, 3, kNameTooLong},
        {std::string(100, 'a') + "é", 0, 3, kNameTooLong},
        {std::string(99, 'a') + "é", 0, 3, kNameOk},  // characters, not bytes
        {"", 0, 3, kNameEmpty},
        {".hidden", 0, 3, kNameForbidden},
        {"a/b", 0, 3, kNameForbidden},
        {"a:b", 0, 3, kNameForbidden},
        {"a.b.", 0, 3, kNameOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, checkFileNameIsAvailable(c.name, c.serialLength, c.files));
    }
    // The index counts from 0 and the printed number from 1, so index 0 gives 001. The width is a
    // minimum: index 999 at width 3 gives 1000, uncut. An empty extension leaves out the dot as
    // well.
    EXPECT_EQ("Scan_001.pdf", serialName("Scan", 3, 0, "pdf"));
    EXPECT_EQ("Scan_012", serialName("Scan", 3, 11, ""));
    EXPECT_EQ("S_1000.jpg", serialName("S", 3, 999, "jpg"));
    EXPECT_EQ("S_10.jpg", serialName("S", 1, 9, "jpg"));
}

TEST(FolderRoutines, TrimmingCutsTheSetsCharactersFromTheEndsOnlyIgnoringCase)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> set;
        std::string trimmed;
    };
    // In "xXaxbXx" both cases of x go from each end, while the x between a and b stays. A text
    // made up only of set characters becomes empty, and an empty set changes nothing.
    const Case cases[] = {
        {"__a b__", {"_", " "}, "a b"}, {"____", {"_"}, ""},   {"", {"_"}, ""},
        {"xXaxbXx", {"x"}, "axb"},      {"a_b", {"_"}, "a_b"}, {"-_-", {}, "-_-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        // The text is changed in place, and the result is 0 even when nothing was cut.
        EXPECT_EQ(0, trimSpecialCharacterSet(&text, c.set));
        EXPECT_EQ(c.trimmed, text);
    }
}

TEST_F(FolderSettings, TheOnlineDiskPairRoundTripsAndIsReplacedInPlace)
{
    // The private keyring comes before the store is asked for and lasts until the test ends; if it
    // is not ready, the test stops before saving any credentials.
    lv::test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ready());
    lv::plat::SecretStore& store = lv::plat::systemSecretStore();
    {
        STFUserInfo empty(store);
        EXPECT_EQ("", empty.getUserID());
        empty.setUserID("Jürgen");
        empty.setPassword("pässwörd ✓");
        // saveKeyChain answers with a text, and an empty one means the pair was saved.
        EXPECT_EQ("", empty.saveKeyChain());
    }
    {
        // A second object has to fetch the pair from the store, which also shows that non-ASCII
        // names and passwords survive the trip.
        STFUserInfo read(store);
        EXPECT_EQ("Jürgen", read.getUserID());
        EXPECT_EQ("pässwörd ✓", read.getPassword());
        read.setUserID("Zoë");
        read.setPassword("nouveau");
        EXPECT_EQ("", read.saveKeyChain());  // the items exist: replaced
    }
    STFUserInfo again(store);
    EXPECT_EQ("Zoë", again.getUserID());
    EXPECT_EQ("nouveau", again.getPassword());
    std::string old;
    // The user name is part of what an item is found by, so saving "Zoë" must also remove the item
    // under "Jürgen" and not just add another beside it.
    EXPECT_EQ(lv::plat::kSecretItemNotFound, store.find(kKeychainService, "Jürgen", &old));
}

}  // namespace
