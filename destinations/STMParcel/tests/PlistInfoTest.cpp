// The e-mail settings files: merged lookups and stores, the history rule, how the setting
// file is found through MailRelay's description, and setting-file names that are refused.
#include "lvmail/STMPlistInfo.h"
#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace lv::mail;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

// Exercises STMPlistInfo, which merges two files: the program's own settings and the setting file
// that MailRelay's description names. Each has its own read and save call, and a lookup of a mail
// key prefers the setting file once that has been read. resetSettingPlistConfig() fills in what
// the setting file lacks, from the own file if it was read and otherwise from defaults. The
// history test uses the own-file half alone, on a different path. Each test starts with fresh
// copies of the fixture files in a temporary home.
const fs::path kFixtures = LV_MAIL_FIXTURES;
// The fixture's LumivaneInfo.plist has to name this file, as the first test expects it to be found
// through that description.
constexpr const char* kTestSettingFile = "jp.co.orv.Lumivane.MailRelayTest.plist";

// Holds a suite with MailRelay inside it and a preferences folder with both settings files. Tests
// change these files before they create the STMPlistInfo that reads them.
class PlistInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        suite = m_home.root() / "suite";
        mailRelay = suite / "Relaydesk/MailRelay.app";
        fs::create_directories(mailRelay / "Contents");
        fs::copy_file(kFixtures / "LumivaneInfo.plist", mailRelay / "Contents/LumivaneInfo.plist");
        fs::create_directories(lv::paths::preferencesDir());
        fs::copy_file(kFixtures / "MailRelaySetting.plist",
                      lv::paths::preferencesDir() / kTestSettingFile);
        fs::copy_file(kFixtures / "MailRelay.plist", ownSettingsPath(true));
    }

    // The result points to the fixture's registry, so it must not be used after the test.
    HostApplication insideMailRelay() const { return {kMailRelayBundleId, mailRelay, &registry}; }

    // Rewrites MailRelay's description. A null value leaves the SettingFile key out altogether,
    // while any other value is stored as it is, even one of the wrong type.
    void describe(const Value& settingFile)
    {
        Dict application{{"Label", Value("E-mail")}};
        if (!settingFile.isNull()) {
            application.insert_or_assign("SettingFile", settingFile);
        }
        ASSERT_EQ(0, lv::plist::writeFile(mailRelay / "Contents/LumivaneInfo.plist",
                                          Value(Dict{{"Application", Value(application)}})));
    }

    // A missing value or one that is not an integer gives -999, so it cannot pass for a real 0.
    static std::int64_t intOf(const std::optional<Value>& v)
    {
        return v && v->asInt() ? *v->asInt() : -999;
    }

    lv::test::TempHome m_home;
    lv::plat::AppRegistry registry{{}, {}};  // finds nothing unless a test says otherwise
    fs::path suite;
    fs::path mailRelay;
};

TEST_F(PlistInfoTest, MailKeysComeFromTheSettingFileAndTheRestFromTheOwnFile)
{
    STMPlistInfo info(insideMailRelay());
    ASSERT_TRUE(info.setPlistPath(ownSettingsPath(true)));
    ASSERT_TRUE(info.readPlistConfig());
    ASSERT_TRUE(info.readSettingPlistConfig());
    EXPECT_EQ(lv::paths::preferencesDir() / kTestSettingFile, info.settingPlistPath());
    EXPECT_EQ(2, info.launchMode());

    EXPECT_EQ(0, intOf(info.getConfigForKey("STMPreview")));  // the own file says 1
    EXPECT_EQ(1, intOf(info.getConfigForKey("STMDeleteFile")));
    // The setting file says 5 and the own file 3, so this shows which of them answers.
    EXPECT_EQ(5, intOf(info.getConfigForKey("STMMaxFileSize")));
    EXPECT_EQ(2, intOf(info.getConfigForKey("LaunchMode")));
    // a mail key in other letters is a mail key, looked up as spelt: not there
    EXPECT_FALSE(info.getConfigForKey("stmpreview").has_value());
    EXPECT_FALSE(info.getConfigForKey("launchmode").has_value());
    ASSERT_TRUE(info.getConfigForKey(kFileHistoryKey).has_value());
    EXPECT_EQ(10u, info.getConfigForKey(kFileHistoryKey)->asArray()->size());

    // Stores are split differently from lookups: the mail key changes in the setting file, but
    // LaunchMode is written to the own file while lookups still take it from the setting file. It
    // therefore reads 2 after 1 was stored.
    info.setPlistConfig(Value(7), "STMMaxFileSize");
    info.setPlistConfig(Value(1), "LaunchMode");  // goes to the own file
    EXPECT_EQ(7, intOf(info.getConfigForKey("STMMaxFileSize")));
    EXPECT_EQ(2, intOf(info.getConfigForKey("LaunchMode")));
    ASSERT_TRUE(info.savePlistConfig());
    ASSERT_TRUE(info.saveSettingPlistConfig());

    // The own file has the new LaunchMode and keeps its old size of 3; the 7 went to the setting
    // file, inside "Lumivane Settings".
    Value own;
    ASSERT_EQ(0, lv::plist::readFile(ownSettingsPath(true), &own));
    EXPECT_EQ(Value(1), *own.find("LaunchMode"));
    EXPECT_EQ(Value(3), *own.find("STMMaxFileSize"));
    Value setting;
    ASSERT_EQ(0, lv::plist::readFile(info.settingPlistPath(), &setting));
    EXPECT_EQ(Value(7), *setting.find("Lumivane Settings")->find("STMMaxFileSize"));
    EXPECT_EQ(Value(3), *setting.find("Manager Settings")->find("Color Mode"));  // kept
}

TEST_F(PlistInfoTest, WithoutASettingFileTheOwnFileAnswersAndAMissingOwnFileIsCreated)
{
    fs::remove(ownSettingsPath(true));
    // A host with another id, in a place with no MailRelay near it and with an empty registry, so
    // no way of finding the setting file is left.
    STMPlistInfo info(
        {"jp.co.orv.Lumivane.other", m_home.root() / "elsewhere/Other.app", &registry});
    ASSERT_TRUE(info.setPlistPath(ownSettingsPath(true)));
    // Reading succeeds without a file, because the file is first created with the defaults.
    ASSERT_TRUE(info.readPlistConfig());
    Value written;
    ASSERT_EQ(0, lv::plist::readFile(ownSettingsPath(true), &written));
    EXPECT_EQ(
        Value(Dict{
            {"STMPreview", Value(1)}, {"STMDeleteFile", Value(1)}, {"STMMaxFileSize", Value(1)}}),
        written);

    EXPECT_FALSE(info.readSettingPlistConfig());  // MailRelay cannot be found
    EXPECT_EQ(1, intOf(info.getConfigForKey("STMPreview")));
    info.setPlistConfig(Value(0), "STMPreview");  // no setting file: nothing is stored
    EXPECT_EQ(1, intOf(info.getConfigForKey("STMPreview")));

    // completed with the defaults when there is no file at all
    STMPlistInfo bare({"", "", &registry});
    // Neither file has been read by this object, so the defaults alone answer. Completing works in
    // memory and succeeds without a path; only saving needs one.
    EXPECT_TRUE(bare.resetSettingPlistConfig());
    EXPECT_EQ(1, intOf(bare.getConfigForKey("STMPreview")));
    EXPECT_EQ(1, intOf(bare.getConfigForKey("STMMaxFileSize")));
    EXPECT_EQ(0, intOf(bare.getConfigForKey("LaunchMode")));
    EXPECT_FALSE(bare.saveSettingPlistConfig());  // no path
}

TEST_F(PlistInfoTest, MailRelayIsFoundFromEachKindOfHost)
{
    const fs::path manager = suite / "Lumivane Manager.app";
    // This registry is given the Relaydesk folder to search, unlike the fixture's empty one. Only
    // the third case uses it; the first two must succeed by the host's id or location.
    lv::plat::AppRegistry relaydesk({suite / "Relaydesk"}, {});
    fs::create_directories(mailRelay / "Contents/MacOS");
    // The registry case needs MailRelay to be recognisable by its bundle identifier, so the bundle
    // gets an Info.plist.
    std::ofstream(mailRelay / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>jp.co.orv.Lumivane.STMApp</string><key>CFBundleExecutable</key>"
           "<string>MailRelay</string></dict></plist>";
    const struct
    {
        const char* name;
        HostApplication host;
        bool found;
    } cases[] = {
        {"inside MailRelay, id in other letters",
         {"JP.CO.ORV.LUMIVANE.STMAPP", mailRelay, &registry},
         true},
        {"the manager beside Relaydesk",
         {"jp.co.orv.Lumivane.LvMonitor", manager, &registry},
         true},
        {"another host, found by the registry",
         {"x", m_home.root() / "Other.app", &relaydesk},
         true},
        {"another host, not found", {"x", m_home.root() / "Other.app", &registry}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        STMPlistInfo info(c.host);
        EXPECT_EQ(c.found, info.readSettingPlistConfig());
        // The setting file says 0. When MailRelay is not found the key is missing altogether,
        // since no own file was read here either.
        EXPECT_EQ(c.found ? 0 : -999, intOf(info.getConfigForKey("STMPreview")));
    }
}

TEST_F(PlistInfoTest, SettingFileNamesThatLeaveThePreferencesFolderAreRefused)
{
    fs::create_directories(m_home.root() / "sub");
    std::ofstream(m_home.root() / "escape.plist") << "";
    // One name for each way to be refused: a parent folder, a subfolder, an absolute path, the
    // bare parent, an empty name, and a value that is not a string.
    const Value refused[] = {Value("../escape.plist"),
                             Value("sub/x.plist"),
                             Value("/etc/passwd"),
                             Value(".."),
                             Value(""),
                             Value(3)};
    for (const Value& name : refused) {
        describe(name);
        STMPlistInfo info(insideMailRelay());
        EXPECT_FALSE(info.readSettingPlistConfig());
        EXPECT_TRUE(info.settingPlistPath().empty());
        // Completing still succeeds in memory after the refusal, but the path stays empty and so
        // the save below must fail.
        EXPECT_TRUE(info.resetSettingPlistConfig());
        EXPECT_FALSE(info.saveSettingPlistConfig());  // nothing written anywhere
    }
    // The file was created empty, so a size of 0 shows that the first refused name was not written
    // through.
    EXPECT_EQ(0u, fs::file_size(m_home.root() / "escape.plist"));

    // without the key the default name is used
    describe(Value());
    fs::copy_file(kFixtures / "MailRelaySetting.plist",
                  lv::paths::preferencesDir() / kDefaultSettingFile);
    STMPlistInfo info(insideMailRelay());
    EXPECT_TRUE(info.readSettingPlistConfig());
    EXPECT_EQ(lv::paths::preferencesDir() / kDefaultSettingFile, info.settingPlistPath());
}

TEST_F(PlistInfoTest, IncompleteSettingFileIsCompletedFromTheOwnFile)
{
    // Two of the three mail keys are left out, and "Manager Settings" is there to show that a save
    // keeps it.
    ASSERT_EQ(0, lv::plist::writeFile(
                     lv::paths::preferencesDir() / kTestSettingFile,
                     Value(Dict{{"LaunchMode", Value(1)},
                                {"Lumivane Settings", Value(Dict{{"STMPreview", Value(0)}})},
                                {"Manager Settings", Value(Dict{})}})));
    STMPlistInfo info(insideMailRelay());
    ASSERT_TRUE(info.setPlistPath(ownSettingsPath(true)));
    ASSERT_TRUE(info.readPlistConfig());
    // An incomplete file makes the read return false, yet what it does contain is kept for the
    // reset that follows.
    EXPECT_FALSE(info.readSettingPlistConfig());
    EXPECT_TRUE(info.resetSettingPlistConfig());
    // A value that is present wins over the own file, which says 1 here; only the missing keys are
    // filled in.
    EXPECT_EQ(0, intOf(info.getConfigForKey("STMPreview")));
    EXPECT_EQ(0, intOf(info.getConfigForKey("STMDeleteFile")));  // from the own file
    EXPECT_EQ(3, intOf(info.getConfigForKey("STMMaxFileSize")));
    EXPECT_EQ(1, intOf(info.getConfigForKey("LaunchMode")));
    ASSERT_TRUE(info.saveSettingPlistConfig());
    Value setting;
    ASSERT_EQ(0, lv::plist::readFile(info.settingPlistPath(), &setting));
    EXPECT_NE(nullptr, setting.find("Manager Settings"));
}

TEST_F(PlistInfoTest, HistoryKeepsTenNamesNewestFirstEachOnce)
{
    STMPlistInfo history;
    ASSERT_TRUE(history.setPlistPath(historyPath()));
    ASSERT_TRUE(history.readPlistConfig());  // created with the defaults
    ASSERT_TRUE(fs::exists(historyPath()));

    // Reads the list anew at each call, so every check sees the state after the latest
    // addObject(). A missing history gives an empty list.
    auto names = [&] {
        std::vector<std::string> out;
        if (auto v = history.getConfigForKey(kFileHistoryKey); v && v->asArray()) {
            for (const Value& s : *v->asArray()) {
                out.push_back(*s.asString());
            }
        }
        return out;
    };
    // The names go in from Scan1 to Scan10, each at the front, so the list runs from Scan10 down
    // to Scan1.
    for (int i = 1; i <= 10; ++i) {
        history.addObject("Scan" + std::to_string(i), kFileHistoryKey);
    }
    EXPECT_EQ(10u, names().size());
    EXPECT_EQ("Scan10", names().front());

    // The order becomes Scan4, Scan10 to Scan5, Scan3 to Scan1. Nothing is dropped, because the
    // old entry is taken out.
    history.addObject("Scan4", kFileHistoryKey);  // already there: moves to the front
    EXPECT_EQ(10u, names().size());
    EXPECT_EQ("Scan4", names().front());
    const std::vector<std::string> moved = names();
    EXPECT_EQ(1, std::count(moved.begin(), moved.end(), "Scan4"));
    EXPECT_EQ("Scan1", moved.back());

    // Scan1 was last and falls off, which leaves Scan2 at the end.
    history.addObject("Scan11", kFileHistoryKey);  // a new eleventh: the oldest goes
    EXPECT_EQ(10u, names().size());
    EXPECT_EQ("Scan11", names().front());
    EXPECT_EQ("Scan2", names().back());

    ASSERT_TRUE(history.savePlistConfig());
    // A second object reads the file, so the comparison covers what was saved and not what is in
    // memory.
    STMPlistInfo reread;
    ASSERT_TRUE(reread.setPlistPath(historyPath()));
    ASSERT_TRUE(reread.readPlistConfig());
    EXPECT_EQ(history.getConfigForKey(kFileHistoryKey), reread.getConfigForKey(kFileHistoryKey));
}

}  // namespace
