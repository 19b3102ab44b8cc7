// The manager's autostart entry: older entries removed in any letter case, damaged folders
// left alone, and the alert that tells the outcome.
#include "lvloginitem/LoginItem.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace lv::tools;

// Tests both registration variants on real files in a temporary home. A test writes entries into
// the autostart folder, registers, and then compares the folder, the log of removed programs and
// the recorded starts. The fixture replaces the launcher with a recorder and sets an install root
// whose name needs quoting. The legacy fixture builds on it with an install tree and an
// application registry of its own, so the manager is looked up in temporary folders.
class LoginItemTest : public ::testing::Test
{
protected:
    LoginItemTest()
    {
        // Each special character takes its own path through joinExec: the space calls for quotes,
        // the dollar and the double quotes get a backslash, and the percent sign is doubled. As
        // the root is not /opt/lumivane, the command also takes its longer form with env.
        setenv("LUMIVANE_ROOT", (m_home.root() / "Lumivane $HOME \"x\" 100%").c_str(), 1);
        m_options.startNow = [this](const std::vector<std::string>& argv) {
            m_started.push_back(argv);
        };
        m_options.removedLog = m_log;
    }
    ~LoginItemTest() override { std::fclose(m_log); }

    void writeEntry(const std::string& name, const std::string& text)
    {
        // The folder is made here and not in the constructor, so a test that writes no entry
        // registers into a missing folder.
        fs::create_directories(m_autostart);
        std::ofstream(m_autostart / name) << text;
    }

    std::string read(const fs::path& p)
    {
        std::string text;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(0, lv::plat::readWholeFile(p, 1 << 20, &text));
        return text;
    }

    std::string removedLog()
    {
        std::fflush(m_log);
        std::rewind(m_log);
        std::string text;
        for (int c; (c = std::fgetc(m_log)) != EOF;) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

    lv::test::TempHome m_home;
    // Members are initialized in this order: the path is worked out after m_home has set up the
    // temporary home.
    fs::path m_autostart = lv::paths::autostartDir();
    std::FILE* m_log = std::tmpfile();
    LoginItemOptions m_options;
    std::vector<std::vector<std::string>> m_started;
};

// Only 10.6 starts the manager at once; 10.5 registers it without starting it.
TEST_F(LoginItemTest, OnlyTenSixStartsTheManagerAtOnce)
{
    // The registration looks at the second-lowest hex digit: 0x1058 & 0xF0 is 0x50 and starts
    // nothing, 0x1068 & 0xF0 is 0x60 and starts the manager.
    for (const auto& [system, starts] : {std::pair{0x1058u, false}, std::pair{0x1068u, true}}) {
        m_started.clear();
        lv::core::setEmulatedSystemVersionForTesting(system);
        EXPECT_EQ(0, RegisterLoginItem(m_options));
        EXPECT_EQ(starts ? 1u : 0u, m_started.size()) << std::hex << system;
        EXPECT_FALSE(fs::is_empty(m_autostart));
    }
    // The version is not part of the fixture, so it has to be reset here; later tests count on the
    // manager being started.
    lv::core::setEmulatedSystemVersionForTesting(0);
}

TEST_F(LoginItemTest, NewEntryReplacesOlderOnesInAnyLetterCaseAndKeepsTheRest)
{
    // Matched by its program's file name in capitals, whatever folder that lies in.
    writeEntry("Lumivane Manager.desktop",
               "[Desktop Entry]\nType=Application\nExec=/Applications/old/LUMIVANE-MANAGER\n");
    // The comment line is skipped, then env and its assignment are looked through, which leaves
    // /x/bin/Lumivane-Manager as the program. The argument after it plays no part.
    writeEntry("other-place.desktop",
               "# an earlier install\n[Desktop Entry]\nExec=env LUMIVANE_ROOT=/x "
               "\"/x/bin/Lumivane-Manager\" --x\n");
    // The program here is gedit; the manager's name is a mere argument, so the entry stays.
    writeEntry("editor.desktop", "[Desktop Entry]\nExec=gedit lumivane-manager\n");
    // A desktop entry without Exec is not damaged. It is read as an item with an empty command,
    // which never matches the manager.
    writeEntry("noexec.desktop", "[Desktop Entry]\nName=Nothing to start\n");
    // Without the .desktop extension the file is not read, so its text cannot make the run fail.
    writeEntry("notes.txt", "not an entry");

    ASSERT_EQ(0, RegisterLoginItem(m_options));

    const std::vector<std::string> command = managerCommand();
    ASSERT_EQ(1u, m_started.size());
    EXPECT_EQ(command, m_started[0]);
    const std::string root = (m_home.root() / "Lumivane $HOME \"x\" 100%").string();
    // The three parts are env, the LUMIVANE_ROOT assignment and the program.
    ASSERT_EQ(3u, command.size());
    EXPECT_EQ(root + "/bin/lumivane-manager", command[2]);

    const std::string entry = read(m_autostart / kLoginItemEntryName);
    // Traced through joinExec, 100% becomes 100%% and $HOME becomes \$HOME. The word env has no
    // special character and stays bare, while both other arguments are quoted.
    const std::string execLine = "Exec=env \"LUMIVANE_ROOT=" + m_home.root().string() +
                                 "/Lumivane \\$HOME \\\"x\\\" 100%%\" \"" + m_home.root().string() +
                                 "/Lumivane \\$HOME \\\"x\\\" 100%%/bin/lumivane-manager\"\n";
    EXPECT_NE(std::string::npos, entry.find("[Desktop Entry]\nType=Application\n")) << entry;
    EXPECT_NE(std::string::npos, entry.find(execLine)) << entry;

    EXPECT_FALSE(fs::exists(m_autostart / "Lumivane Manager.desktop"));
    EXPECT_FALSE(fs::exists(m_autostart / "other-place.desktop"));
    EXPECT_TRUE(fs::exists(m_autostart / "editor.desktop"));
    EXPECT_TRUE(fs::exists(m_autostart / "noexec.desktop"));
    EXPECT_TRUE(fs::exists(m_autostart / "notes.txt"));
    // Programs are logged as they were spelled, in the order of their entry files: "Lumivane
    // Manager.desktop" sorts before "other-place.desktop".
    EXPECT_EQ("/Applications/old/LUMIVANE-MANAGER\n/x/bin/Lumivane-Manager\n", removedLog());

    // registering again keeps one entry
    ASSERT_EQ(0, RegisterLoginItem(m_options));
    // The second run finds its own entry among the older ones, but the removal passes over that
    // path, so the file just written survives.
    EXPECT_EQ(entry, read(m_autostart / kLoginItemEntryName));
}

TEST_F(LoginItemTest, ExecQuotingReadsBackExactly)
{
    // The empty argument is written as a pair of quotes. In splitExec the opening quote alone
    // marks an argument as begun, so it is not lost on the way back.
    const std::vector<std::string> argv = {"/a b/c", "-x", "it's", "\"q\"", "$V",
                                           "`c`",    "\\", "50%",  ""};
    std::string exec;
    ASSERT_TRUE(joinExec(argv, &exec));
    std::vector<std::string> back;
    ASSERT_TRUE(splitExec(exec, &back));
    EXPECT_EQ(argv, back);
    // A line break would end the Exec line inside the entry file, so joinExec refuses it.
    EXPECT_FALSE(joinExec({"line\nend"}, &exec));
    EXPECT_FALSE(splitExec("\"unclosed", &back));
    // Inside quotes a backslash may precede only a double quote, a backtick, a dollar or another
    // backslash.
    EXPECT_FALSE(splitExec("\"bad \\x escape\"", &back));
}

TEST_F(LoginItemTest, DamagedEntryOrFolderChangesNothing)
{
    // The first text has no [Desktop Entry] group and fails in readEntry; the second has one, and
    // its Exec value fails later in splitExec.
    const struct
    {
        const char* name;
        std::string file;
        std::string text;
    } cases[] = {
        {"not a desktop entry", "broken.desktop", "just text\n"},
        {"unbalanced quote", "quote.desktop", "[Desktop Entry]\nExec=\"/bin/lumivane-manager\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's broken file, which would otherwise make this run fail as
        // well.
        fs::remove_all(m_autostart);
        // Sorts before either broken file, so it has already been read as the manager's when the
        // damage is met. It survives because removal waits until the whole folder is read.
        writeEntry("Old.desktop", "[Desktop Entry]\nExec=/old/lumivane-manager\n");
        writeEntry(c.file, c.text);
        EXPECT_EQ(kLoginItemFailed, RegisterLoginItem(m_options));
        EXPECT_TRUE(fs::exists(m_autostart / "Old.desktop"));
        EXPECT_FALSE(fs::exists(m_autostart / kLoginItemEntryName));
    }
    // the manager is started whatever comes of the registration
    EXPECT_EQ(2u, m_started.size());

    // A plain file now takes the folder's path. Its parent must exist for the file to be created,
    // and readItems then reports failure because the path is not a directory.
    fs::remove_all(m_autostart);
    fs::create_directories(m_autostart.parent_path());
    std::ofstream(m_autostart) << "a file where the folder belongs";
    EXPECT_EQ(kLoginItemFailed, RegisterLoginItem(m_options));
}

TEST_F(LoginItemTest, UnusableHomeFailsBeforeStartingAnything)
{
    // The two ends of the check: an empty value, and 256 bytes where 255 is the longest accepted.
    for (const std::string& home : {std::string(), std::string(256, 'h')}) {
        setenv("HOME", home.c_str(), 1);
        EXPECT_EQ(kLoginItemFailed, RegisterLoginItem(m_options));
    }
    EXPECT_TRUE(m_started.empty());
    EXPECT_FALSE(fs::exists(m_autostart));
}

TEST_F(LoginItemTest, AlertTellsTheOutcomeAndOnlySuccessClosesItself)
{
    const LoginItemTexts texts = loadLoginItemTexts(LV_LOGIN_ITEM_RESOURCES);
    // A text that is not found stays as its key, so a value that differs from the key shows the
    // strings file was read.
    EXPECT_NE("Info_Title", texts.title);
    EXPECT_NE("Reg_Suc_auto_close", texts.success);
    EXPECT_NE("Reg_Failure", texts.failure);

    lv::plat::RecordingAlertPort alerts;
    EXPECT_EQ(0, RunLvLoginItem(alerts, texts, m_options));
    EXPECT_TRUE(fs::exists(m_autostart / kLoginItemEntryName));
    // A file without a group is damaged, so the second run fails although the first one's entry is
    // in place.
    writeEntry("broken.desktop", "no group\n");
    // The exit status is 0 after a failure too; the alert alone tells the two runs apart.
    EXPECT_EQ(0, RunLvLoginItem(alerts, texts, m_options));

    const std::vector<lv::plat::AlertRequest> shown = alerts.requests();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ(lv::plat::AlertStyle::Caution, shown[0].style);
    EXPECT_EQ(texts.title, shown[0].title);
    EXPECT_EQ(texts.success, shown[0].message);
    EXPECT_EQ(10, shown[0].autoCloseSeconds);
    EXPECT_EQ(std::vector<std::string>{"OK"}, shown[0].buttons);
    EXPECT_EQ(texts.failure, shown[1].message);
    EXPECT_EQ(0, shown[1].autoCloseSeconds);

    // No strings file can be loaded from a missing folder, so the keys themselves remain as texts.
    const LoginItemTexts fallback = loadLoginItemTexts(m_home.root() / "no-resources");
    EXPECT_EQ("Reg_Failure", fallback.failure);
}

// The older variant, installed in a tree of its own with the manager beside it.
class LegacyLoginItemTest : public LoginItemTest
{
protected:
    LegacyLoginItemTest()
    {
        // An empty bundle folder is enough here, because the lookup beside the tool tests only
        // that the path exists.
        fs::create_directories(m_tree / "Lumivane Manager.app/Contents");
        fs::create_directories(m_tree / "LvLoginItemLegacy.app/Contents/MacOS");
        m_legacy.ownBundle = m_tree / "LvLoginItemLegacy.app";
        m_legacy.registry = &m_registry;
        m_legacy.removedLog = m_log;
        m_legacy.startNow = m_options.startNow;  // the launcher both programs are given
    }

    // An application folder with the manager's bundle id, under `root`.
    static void installManager(const fs::path& root)
    {
        // Unlike the manager beside the tool, this one is found by its bundle id, so it needs an
        // Info.plist that carries the id.
        fs::create_directories(root / "Lumivane Manager.app/Contents");
        std::ofstream(root / "Lumivane Manager.app/Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>jp.co.orv.Lumivane.V10L10</string>"
               "<key>CFBundleName</key><string>Lumivane Manager</string></dict></plist>\n";
    }

    fs::path m_tree = m_home.root() / "legacy tree";
    fs::path m_elsewhere = m_home.root() / "apps";
    // Searches folders under the temporary home, so a manager installed on the test machine does
    // not affect the result.
    lv::plat::AppRegistry m_registry{{m_elsewhere}, {m_home.root() / "desktop-entries"}};
    LegacyLoginItemOptions m_legacy;
};

TEST_F(LegacyLoginItemTest, ManagerBesideTheToolIsRegisteredAndNothingIsStarted)
{
    writeEntry("Lumivane Manager.desktop",
               "[Desktop Entry]\nType=Application\nExec=/Applications/old/LUMIVANE-MANAGER\n");
    writeEntry("editor.desktop", "[Desktop Entry]\nExec=gedit lumivane-manager\n");
    writeEntry("noexec.desktop", "[Desktop Entry]\nName=Nothing to start\n");

    ASSERT_EQ(0, RegisterLoginItemLegacy(m_legacy));
    const std::string entry = read(m_autostart / kLoginItemEntryName);
    std::string exec;
    // The expected root is the tool's own tree, not the LUMIVANE_ROOT set by the base fixture.
    ASSERT_TRUE(joinExec(managerCommand(m_tree), &exec));
    // The line breaks on both sides make the whole Exec line match, not just a part of it.
    EXPECT_NE(std::string::npos, entry.find("\nExec=" + exec + "\n")) << entry;
    EXPECT_NE(std::string::npos, exec.find("LUMIVANE_ROOT=" + m_tree.string()));
    EXPECT_FALSE(fs::exists(m_autostart / "Lumivane Manager.desktop"));
    EXPECT_TRUE(fs::exists(m_autostart / "editor.desktop"));
    EXPECT_TRUE(fs::exists(m_autostart / "noexec.desktop"));
    EXPECT_EQ("/Applications/old/LUMIVANE-MANAGER\n", removedLog());
    // the launcher it was given starts the manager at once for the other variant here
    EXPECT_TRUE(m_started.empty());

    // again: the one entry stays as it is
    ASSERT_EQ(0, RegisterLoginItemLegacy(m_legacy));
    // The old item is dropped from the list and added again under the same file name.
    // synchronize() then finds an equal command in the folder and leaves the file untouched.
    EXPECT_EQ(entry, read(m_autostart / kLoginItemEntryName));
    // The manager's entry, editor.desktop and noexec.desktop.
    EXPECT_EQ(3u, static_cast<std::size_t>(std::distance(fs::directory_iterator(m_autostart),
                                                         fs::directory_iterator())));
}

TEST_F(LegacyLoginItemTest, WithoutAManagerBesideItTheBundleIdFindsOneOrTheRunFails)
{
    fs::remove_all(m_tree / "Lumivane Manager.app");
    // The lookup's own error code is passed on, so the test asks for any nonzero result. The
    // lookup comes before the folder is touched, which is why no autostart folder appears.
    EXPECT_NE(0, RegisterLoginItemLegacy(m_legacy));
    EXPECT_FALSE(fs::exists(m_autostart));

    // The install root is the folder that holds the bundle, here apps/Lumivane, and the command is
    // built from it.
    installManager(m_elsewhere / "Lumivane");
    ASSERT_EQ(0, RegisterLoginItemLegacy(m_legacy));
    std::string exec;
    ASSERT_TRUE(joinExec(managerCommand(m_elsewhere / "Lumivane"), &exec));
    EXPECT_NE(std::string::npos,
              read(m_autostart / kLoginItemEntryName).find("\nExec=" + exec + "\n"));
}

TEST_F(LegacyLoginItemTest, DamagedFolderIsNeverWrittenAndTheAlertStaysUntilAnswered)
{
    // This variant has its own strings folder and its own key for the success text.
    const LoginItemTexts texts =
        loadLoginItemTexts(fs::path(LV_LOGIN_ITEM_RESOURCES) / "Legacy", "Reg_Successful");
    EXPECT_NE("Reg_Successful", texts.success);
    lv::plat::RecordingAlertPort alerts;
    // A good run first, so that the manager's entry exists and can be compared after the failed
    // one.
    EXPECT_EQ(0, RunLvLoginItemLegacy(alerts, texts, m_legacy));
    // In a readable folder this entry would be dropped as the manager's. The broken one beside it
    // makes the list's copy() return nothing, and the run ends before set() or synchronize().
    writeEntry("Old.desktop", "[Desktop Entry]\nExec=/old/lumivane-manager\n");
    writeEntry("broken.desktop", "just text\n");
    const std::string before = read(m_autostart / kLoginItemEntryName);
    EXPECT_EQ(0, RunLvLoginItemLegacy(alerts, texts, m_legacy));
    EXPECT_TRUE(fs::exists(m_autostart / "Old.desktop"));
    EXPECT_EQ(before, read(m_autostart / kLoginItemEntryName));

    const std::vector<lv::plat::AlertRequest> shown = alerts.requests();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ(lv::plat::AlertStyle::Caution, shown[0].style);
    EXPECT_EQ(texts.title, shown[0].title);
    EXPECT_EQ(texts.success, shown[0].message);
    // Success waits for an answer as well, where the other variant closes after 10 seconds.
    EXPECT_EQ(0, shown[0].autoCloseSeconds);
    EXPECT_EQ(texts.failure, shown[1].message);
    EXPECT_EQ(0, shown[1].autoCloseSeconds);
}

}  // namespace
