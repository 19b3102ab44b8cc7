// A destination's setting file before a launch, "Manager Settings" for the destinations
// that make searchable PDFs, and the copy-back through the main application's store.
#include "lvhopdeck/SettingFileWriter.h"

#include "HopdeckFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace lv::test;
using namespace lv::hopdeck;

constexpr const char* kMailId = "jp.co.orv.Lumivane.STMApp";
constexpr const char* kDocsId = "jp.co.orv.Lumivane.ScantoGDoc";

class SettingFileWriterTest : public HopdeckTest
{
protected:
    SettingFileWriterTest()
    {
        suiteApp("MailRelay.app", "STMParcel.bundle", kMailId, Dict{{"Application", Dict{}}});
        m_docs = suiteApp(
            "DocsRelay.app", "Docsdrop.bundle", kDocsId,
            Dict{{"OCRValidity", 1}, {"Application", Dict{{"SettingFile", "docs.plist"}}}});
        m_store.values =
            Dict{{"Manager Settings", Dict{{"ManagerOCR", 1}, {"PDFPages", 3}}},
                 {"Hopdeck Settings",
                  Dict{{"Extension App Settings", Dict{{kDocsId, Dict{{"Upload", 1}}}}},
                       {"Resolutions", 3}}},
                 {"Other", "kept"}};
    }

    fs::path m_docs;
    FakeStore m_store;
};

TEST_F(SettingFileWriterTest, LaunchWritesTheDestinationsSettingsAndLaunchMode)
{
    // No entry for the e-mail destination: empty settings; what the file held is replaced.
    const fs::path mail = prefs("jp.co.orv.Lumivane.MailRelaySetting.plist");
    writePlist(mail, Value(Dict{{"Manager Settings", Dict{}}, {"Old", 1}}));
    ASSERT_TRUE(writeConfigToSettingFile("MailRelay", std::nullopt, std::nullopt));
    EXPECT_EQ((Dict{{"Lumivane Settings", Dict{}}, {"LaunchMode", 2}}), readPlist(mail));

    // A destination that makes searchable PDFs also gets the manager's choices.
    const fs::path docs = prefs("docs.plist");
    ASSERT_TRUE(writeConfigToSettingFile("Docs Relay", std::nullopt, std::nullopt));
    ASSERT_TRUE(writeManagerOCRToSettingFile("Docs Relay", std::nullopt, std::nullopt));
    EXPECT_EQ((Dict{{"Lumivane Settings", Dict{{"Upload", 1}}},
                    {"LaunchMode", 2},
                    {"Manager Settings", Dict{{"ManagerOCR", 1}, {"PDFPages", 3}}}}),
              readPlist(docs));

    // Without "OCRValidity" 1 nothing is added, and the earlier run's copy went with the
    // rewrite.
    writePlist(m_docs / "Contents/LumivaneInfo.plist",
               Value(Dict{{"Application", Dict{{"SettingFile", "docs.plist"}}}}));
    ASSERT_TRUE(writeConfigToSettingFile("Docs Relay", std::nullopt, std::nullopt));
    EXPECT_TRUE(writeManagerOCRToSettingFile("Docs Relay", std::nullopt, std::nullopt));
    EXPECT_EQ((Dict{{"Lumivane Settings", Dict{{"Upload", 1}}}, {"LaunchMode", 2}}),
              readPlist(docs));
}

TEST_F(SettingFileWriterTest, ManagerSettingsStartAMissingSettingFile)
{
    fs::remove(prefs("docs.plist"));
    ASSERT_TRUE(writeManagerOCRToSettingFile("Docs Relay", std::nullopt, std::nullopt));
    EXPECT_EQ(
        (Dict{{"LaunchMode", 2}, {"Manager Settings", Dict{{"ManagerOCR", 1}, {"PDFPages", 3}}}}),
        readPlist(prefs("docs.plist")));
    m_store.readable = false;
    EXPECT_FALSE(writeManagerOCRToSettingFile("Docs Relay", std::nullopt, std::nullopt));
    EXPECT_FALSE(writeManagerOCRToSettingFile(std::nullopt, std::nullopt, std::nullopt));
}

TEST_F(SettingFileWriterTest, CopyBackGoesThroughTheMainApplicationsStore)
{
    writePlist(prefs("jp.co.orv.Lumivane.MailRelaySetting.plist"),
               Value(Dict{{"LaunchMode", 2},
                          {"Lumivane Settings", Dict{{"A", 1}}},
                          {"Manager Settings", Dict{{"X", 1}}}}));
    ASSERT_TRUE(writeConfigToQMSetting("MailRelay", std::nullopt, std::nullopt));
    EXPECT_EQ(1, m_store.writes);
    EXPECT_EQ((Dict{{"Manager Settings", Dict{{"ManagerOCR", 1}, {"PDFPages", 3}}},
                    {"Hopdeck Settings",
                     Dict{{"Extension App Settings",
                           Dict{{kDocsId, Dict{{"Upload", 1}}}, {kMailId, Dict{{"A", 1}}}}},
                          {"Resolutions", 3}}},
                    {"Other", "kept"}}),
              m_store.values);

    // A path and bundle id given by the caller; the two levels are made when missing.
    m_store.values = Dict{{"Other", "kept"}};
    writePlist(m_home.home() / "own.plist", Value(Dict{{"Lumivane Settings", Dict{{"B", 2}}}}));
    ASSERT_TRUE(writeConfigToQMSetting("Outside", fs::path("~/own.plist"), "com.example.Own"));
    EXPECT_EQ((Dict{{"Other", "kept"},
                    {"Hopdeck Settings",
                     Dict{{"Extension App Settings", Dict{{"com.example.Own", Dict{{"B", 2}}}}}}}}),
              m_store.values);

    // No setting file, or no store to write through: nothing changes.
    EXPECT_FALSE(writeConfigToQMSetting("Outside", fs::path("~/none.plist"), "com.example.Own"));
    m_store.table().setPreference = nullptr;
    setHostServices(&m_store.table());
    EXPECT_FALSE(writeConfigToQMSetting("Outside", fs::path("~/own.plist"), "com.example.Own"));
    EXPECT_EQ(2, m_store.writes);
}

// Main preferences that cannot be read are not empty ones: a launch keeps the setting file
// the last run left, and the copy-back stores no "Hopdeck Settings" made of nothing but
// this destination's entry over the user's Zarer Aror profile.
TEST_F(SettingFileWriterTest, PreferencesThatCannotBeReadAreNeverTakenForEmptyOnes)
{
    const fs::path mail = prefs("jp.co.orv.Lumivane.MailRelaySetting.plist");
    const Dict left{{"Lumivane Settings", Dict{{"A", 1}}}, {"LaunchMode", 2}};
    writePlist(mail, Value(left));
    m_store.readable = false;
    EXPECT_FALSE(writeConfigToSettingFile("MailRelay", std::nullopt, std::nullopt));
    EXPECT_EQ(left, readPlist(mail));
    EXPECT_FALSE(writeConfigToQMSetting("MailRelay", std::nullopt, std::nullopt));
    EXPECT_EQ(0, m_store.writes);
}

// Without a host the Zarer Aror reads the main preference file itself: a file not there yet
// holds no preferences (the destination starts with empty settings), while one that cannot
// be read leaves the setting file as the last run left it.
TEST_F(SettingFileWriterTest, WithoutAHostOnlyAMissingPreferenceFileIsAnEmptyOne)
{
    setHostServices(nullptr);
    writePlist(lv::paths::mainBundle() / "Contents/Info.plist",
               Value(Dict{{"CFBundleIdentifier", "jp.co.orv.Lumivane"}}));
    const fs::path main = prefs("jp.co.orv.Lumivane.plist");
    const fs::path mail = prefs("jp.co.orv.Lumivane.MailRelaySetting.plist");
    writePlist(mail, Value(Dict{{"Lumivane Settings", Dict{{"A", 1}}}, {"LaunchMode", 0}}));
    ASSERT_FALSE(fs::exists(main));
    ASSERT_TRUE(writeConfigToSettingFile("MailRelay", std::nullopt, std::nullopt));
    const Dict fresh{{"Lumivane Settings", Dict{}}, {"LaunchMode", 2}};
    EXPECT_EQ(fresh, readPlist(mail));

    fs::create_directories(main);  // there, and not a file that reads
    writePlist(mail, Value(Dict{{"Lumivane Settings", Dict{{"A", 1}}}, {"LaunchMode", 0}}));
    EXPECT_FALSE(writeConfigToSettingFile("MailRelay", std::nullopt, std::nullopt));
    EXPECT_EQ((Dict{{"Lumivane Settings", Dict{{"A", 1}}}, {"LaunchMode", 0}}), readPlist(mail));
}

TEST_F(SettingFileWriterTest, UnknownDestinationsGetNoFile)
{
    makeApp(root() / "Apps/Evernote.app", "jp.co.orv.Lumivane.EvernoteNote", "1.0",
            Dict{{"Application", Dict{}}});
    EXPECT_FALSE(writeConfigToSettingFile("EvernoteNote", std::nullopt, std::nullopt));
    EXPECT_FALSE(writeConfigToSettingFile("Nobody", std::nullopt, std::nullopt));
    EXPECT_FALSE(writeConfigToQMSetting("Nobody", std::nullopt, std::nullopt));
    EXPECT_EQ(0, m_store.writes);
}

}  // namespace
