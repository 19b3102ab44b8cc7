// The shared destination routines: strings with their default, alert messages and the
// Escape rule, free space against an injected volume, temporary folders that are never
// shared, description values and their codes, keychain names, the recognition size rule, the
// main application's help pages.
#include "lvdestcommon/DestRoutines.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Volume.h"
#include "lvtest/FixedVolume.h"
#include "lvtest/HelpBook.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using lv::dest::AlertButtons;

// These tests run the shared destination routines against a throwaway suite folder. The fixture
// points LUMIVANE_ROOT at a temporary home before each test, and the tests write the bundles,
// property lists and files they need below it. Volumes, clocks, alert answers and the opening of
// pages are replaced by test doubles, so results do not depend on the machine. Some replacements
// are process-wide and have to be undone after use.
void writeBytes(const fs::path& file, std::size_t n)
{
    // The unnamed stream is closed at the end of this statement, so the file has its full size
    // when the function returns.
    std::ofstream(file, std::ios::binary) << std::string(n, 'x');
}

class DestRoutines : public ::testing::Test
{
protected:
    DestRoutines()
    {
        // m_home is already constructed here, as members are built before the constructor's body
        // runs.
        setenv("LUMIVANE_ROOT", (m_home.root() / "suite").c_str(), 1);
        // Strings loaded under an earlier test's root must not answer for this one.
        lv::dest::resetLocalStringsForTesting();
    }
    ~DestRoutines() override
    {
        unsetenv("LUMIVANE_ROOT");
        // A test may have injected a volume that lives on its own stack; the pointer to it must
        // not outlast the test.
        lv::plat::setVolumeInfoForTesting(nullptr);
    }
    lv::test::TempHome m_home;
};

TEST_F(DestRoutines, BundleStringsComeFromTheirTableWithTheDefaultForMissingKeys)
{
    const fs::path lproj = m_home.root() /
                           "suite/Bundles/Folderdrop.bundle/Contents/Resources/"
                           "English.lproj";
    fs::create_directories(lproj);
    std::ofstream(lproj / "Localizable.strings") << "\"DIALOG_TITLE\" = \"Save to Folder\";\n";
    EXPECT_EQ("Save to Folder",
              lv::dest::getLocalString("/Bundles/Folderdrop.bundle", "DIALOG_TITLE"));
    // The leading slash of the bundle path makes no difference.
    EXPECT_EQ("Save to Folder",
              lv::dest::getLocalString("Bundles/Folderdrop.bundle", "DIALOG_TITLE"));
    // A missing key and a missing bundle give the same placeholder, which has two blanks between
    // its words.
    EXPECT_EQ("no  value", lv::dest::getLocalString("/Bundles/Folderdrop.bundle", "MISSING"));
    EXPECT_EQ("no  value", lv::dest::getLocalString("/Bundles/None.bundle", "DIALOG_TITLE"));
}

TEST_F(DestRoutines, AlertsShowTheirTextOnceFilledAndEscapeAnswersCancelElseNo)
{
    lv::plat::RecordingAlertPort port;
    // Answers are button positions counted from 1, used up one per alert shown: 2 becomes
    // kAlertAlternate, 3 kAlertOther and 1 kAlertDefault.
    port.answerWith({2, 3, 1});
    const AlertButtons yesNo{"Yes", "No", ""};
    // The first argument itself holds "%d" and "%@". They must come out unchanged, which shows
    // that inserted text is not scanned for placeholders again.
    EXPECT_EQ(lv::dest::kAlertAlternate, lv::dest::runAlert(port, "T", yesNo, "File %@ is 100%% %d",
                                                            {"a%d%@.pdf", "7"}, "No", "Cancel"));
    const AlertButtons three{"Yes", "No", "Cancel"};
    EXPECT_EQ(lv::dest::kAlertOther, lv::dest::runAlert(port, "T", three, "m", {}, "No", "Cancel"));
    EXPECT_EQ(lv::dest::kAlertDefault, lv::dest::runAlert(port, "T", yesNo, "m", {}));
    EXPECT_EQ(0, lv::dest::runAlert(port, "T", yesNo, nullptr, {}));  // nothing shown
    const auto shown = port.requests();
    // Four calls but three requests: the one with a null message never reached the port.
    ASSERT_EQ(3u, shown.size());
    EXPECT_EQ("File a%d%@.pdf is 100% 7", shown[0].message);
    EXPECT_EQ(2, shown[0].escapeButton);  // "No" answers Escape
    EXPECT_EQ(3, shown[1].escapeButton);  // Cancel does when there is one
    // No button titles were passed for No and Cancel, so no button answers Escape.
    EXPECT_EQ(0, shown[2].escapeButton);
    for (const auto& r : shown) {
        EXPECT_EQ(0, r.defaultButton);  // the first button
    }
}

// A question that deletes files keeps its buttons in order, but neither Return nor Esc
// presses the deleting one; a port that answers nothing sensible keeps them too.
TEST_F(DestRoutines, DeleteQuestionsKeepTheFilesOnReturnAndEsc)
{
    // defaultButton and escapeButton are positions among the buttons shown, while keeps is the
    // returned answer code. The two differ when the middle title is empty: with "Yes", "" and
    // "No", the No button is shown second but answers kAlertOther.
    struct Case
    {
        const char* name;
        AlertButtons buttons;
        std::string noTitle;
        std::string cancelTitle;
        int defaultButton;
        int escapeButton;
        int keeps;  // the answer of the keeping button
    };
    // keepsByDefault marks the first button as the destructive one, which moves the default and
    // Escape away from it.
    const auto keeping = [](std::string a, std::string b, std::string c) {
        AlertButtons buttons{std::move(a), std::move(b), std::move(c)};
        buttons.keepsByDefault = true;
        return buttons;
    };
    const int alternate = lv::dest::kAlertAlternate;
    const int other = lv::dest::kAlertOther;
    const std::string nv = lv::dest::kNoValue;
    const Case cases[] = {
        {"yes_no_cancel", keeping("Yes", "No", "Cancel"), "No", "Cancel", 2, 3, alternate},
        {"yes_no", keeping("Yes", "No", ""), "No", "Cancel", 2, 2, alternate},
        {"titles_not_found", keeping("Yes", "No", ""), "", "", 2, 2, alternate},
        {"cancel_not_found", keeping("Yes", "No", "Abort"), "No", "Cancel", 2, 2, alternate},
        // "Yes to All" writes over as Yes does: No, the third, keeps
        {"yes_yes_to_all_no", keeping("Yes", "Yes to All", "No"), "No", "Cancel", 3, 3, other},
        // "Clear the list?" with No as its other button
        {"yes_and_no_as_other", keeping("Yes", "", "No"), "No", "Cancel", 2, 2, other},
        {"yes_and_other_titles_not_found", keeping("Yes", "", "No"), "", "", 2, 2, other},
        // strings that could not be read: every title is the same placeholder, and the
        // first button, which deletes, must not count as No or Cancel
        {"unreadable_yes_no_cancel", keeping(nv, nv, nv), nv, nv, 3, 3, other},
        {"unreadable_yes_no", keeping(nv, nv, ""), nv, nv, 2, 2, alternate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::plat::RecordingAlertPort port;
        // The first alert gets its default button pressed; the second gets 7, which is no button
        // at all.
        port.answerWith({c.defaultButton, 7});
        EXPECT_EQ(c.keeps, lv::dest::runAlert(port, "T", c.buttons, "Delete %@?", {"/s"}, c.noTitle,
                                              c.cancelTitle));
        // an answer outside the buttons gives the default's, which keeps
        EXPECT_EQ(c.keeps, lv::dest::runAlert(port, "T", c.buttons, "Delete %@?", {"/s"}, c.noTitle,
                                              c.cancelTitle));
        const auto shown = port.requests();
        ASSERT_EQ(2u, shown.size());
        // Protection must come from the default and Escape positions alone, not from moving the
        // deleting button.
        EXPECT_EQ(c.buttons.defaultButton, shown[0].buttons.front()) << "the order stays";
        EXPECT_EQ(c.defaultButton, shown[0].defaultButton);
        EXPECT_EQ(c.escapeButton, shown[0].escapeButton);
        // An alert that ends without an answer has to count as Escape, and so keep the files.
        EXPECT_EQ(c.escapeButton, lv::plat::unansweredButton(shown[0]));
    }
}

TEST_F(DestRoutines, FreeSpaceRulesUseTheVolumeOfTheTarget)
{
    const fs::path file = m_home.root() / "ten.bin";
    writeBytes(file, 10 * 1000);
    // With 15,000 bytes available, the 10,000-byte file fits once but not twice.
    lv::test::FixedVolume fifteen(15 * 1000);
    lv::plat::setVolumeInfoForTesting(&fifteen);
    // The factor scales the file's size: 2.0 asks for 20,000 bytes and fails, 1.0 asks for 10,000
    // and passes.
    EXPECT_EQ(0, lv::dest::IsEnoughFreeSizeInRootDisk(file, 2.0f, m_home.root()));
    EXPECT_EQ(1, lv::dest::IsEnoughFreeSizeInRootDisk(file, 1.0f, m_home.root()));
    // The unscaled file would fit, so this 0 shows that the rule wants more room than the file's
    // own size.
    EXPECT_EQ(0, lv::dest::IsEnoughFreeSizeWithFile(file, m_home.root() / "out.bin"));
    // A source that does not exist is no reason to report a full disk.
    EXPECT_EQ(1, lv::dest::IsEnoughFreeSizeWithFile(m_home.root() / "none", "/x/y"));
    // A missing file adds nothing and a repeated one counts twice: 10,000 + 0 + 10,000, halved, is
    // 10,000.
    EXPECT_EQ(10000u, lv::dest::GetFileSize({file, m_home.root() / "none", file}) / 2);
    std::vector<fs::path> files{file, m_home.root() / "none"};
    EXPECT_EQ(-43, lv::dest::checkFilesExist(&files));
    EXPECT_EQ(-50, lv::dest::checkFilesExist(nullptr));
    // The search starts at the given index, passes the existing file and returns the path of the
    // missing one; a negative index gives an empty string.
    EXPECT_EQ((m_home.root() / "none").string(), lv::dest::CheckFileLostFromIndex(files, 0));
    EXPECT_EQ("", lv::dest::CheckFileLostFromIndex(files, -1));
}

TEST_F(DestRoutines, TemporaryFoldersAreNewEvenWithinOneSecond)
{
    // The clock is not advanced between the two calls, so the time alone cannot tell the folders
    // apart.
    lv::test::ManualClock clock;
    fs::path a;
    fs::path b;
    ASSERT_EQ(0, lv::dest::GetNoteRelaytmpFolder(&a, clock));
    ASSERT_EQ(0, lv::dest::GetNoteRelaytmpFolder(&b, clock));
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::is_directory(a));
    EXPECT_EQ("Deva2VIoc", a.parent_path().filename());
    fs::path bad;
    // A name that would climb out of the temporary area is refused with its own code.
    EXPECT_EQ(-4960, lv::dest::GetTempFolder(&bad, "../escape"));
}

TEST_F(DestRoutines, DescriptionValuesAndTheirCodes)
{
    const fs::path app = m_home.root() / "suite/Relaydesk/DocsRelay.app";
    lv::plist::Value v;
    // This has to run before the description file is written, because its absence is what gives
    // -43.
    EXPECT_EQ(-43, lv::dest::CreateLumivaneInfoValue(&v, "label", nullptr));
    fs::create_directories(app / "Contents");
    lv::plist::Dict application{{"SettingFile", lv::plist::Value("docs.plist")}};
    lv::plist::Dict info{{"Application", lv::plist::Value(application)},
                         {"label", lv::plist::Value("Docs")}};
    ASSERT_EQ(0, lv::plist::writeFile(app / "Contents/LumivaneInfo.plist", lv::plist::Value(info)));
    EXPECT_EQ(-50, lv::dest::CreateLumivaneInfoValue(&v, nullptr, nullptr));
    ASSERT_EQ(0, lv::dest::CreateLumivaneInfoValue(&v, "SettingFile", "Application"));
    EXPECT_EQ("docs.plist", *v.asString());
    // "label" exists but holds a string, not a dictionary, so it cannot serve as a section and
    // gives -19.
    EXPECT_EQ(-19, lv::dest::CreateLumivaneInfoValue(&v, "SettingFile", "label"));
    lv::plist::Value untouched("kept");
    // An absent key counts as success and leaves the output alone, so a caller's preset value
    // survives; the code does not tell whether a value was found.
    EXPECT_EQ(0, lv::dest::CreateLumivaneInfoValue(&untouched, "absent", nullptr));
    EXPECT_EQ("kept", *untouched.asString());
}

TEST_F(DestRoutines, KeychainNamesAndTheNamesStillInUse)
{
    lv::test::ManualClock clock;
    const std::string name = lv::dest::getKeychainName(clock);
    // The prefix "Deva2VI_" takes 8 characters and the number behind it 15.
    ASSERT_EQ(8u + 15u, name.size());
    EXPECT_EQ("Deva2VI_", name.substr(0, 8));
    // Searching from position 8 and finding nothing means that the rest is digits only.
    EXPECT_EQ(std::string::npos, name.find_first_not_of("0123456789", 8));

    using lv::plist::Dict;
    using lv::plist::Value;
    auto ext = [](const char* n) {
        return Value(Dict{{"jp.co.orv.Lumivane.ScantoGDoc", Value(Dict{{"KeyChain", Value(n)}})}});
    };
    // Names are kept in three places: at the top level, under the Hopdeck settings and in each
    // entry of the scanning array. The empty last entry must be skipped without adding a name.
    Dict prefs{{"Extension App Settings", ext("top")},
               {"Hopdeck Settings", Value(Dict{{"Extension App Settings", ext("qm")}})},
               {"Scanning Settings",
                Value(lv::plist::Array{Value(Dict{{"Extension App Settings", ext("p1")}}),
                                       Value(Dict{})})}};
    const fs::path file = m_home.root() / "prefs.plist";
    ASSERT_EQ(0, lv::plist::writeFile(file, Value(prefs)));
    const auto names = lv::dest::getKeychainNameArray(file);
    // The order is part of the expectation: top level, Hopdeck, then the scanning entries.
    EXPECT_EQ((std::vector<std::string>{"top", "qm", "p1"}), names);
    EXPECT_EQ(1, lv::dest::isFindNameInArray(names, "qm"));
    // Names are compared with their case.
    EXPECT_EQ(0, lv::dest::isFindNameInArray(names, "QM"));
    EXPECT_TRUE(lv::dest::getKeychainNameArray(m_home.root() / "none").empty());
}

TEST_F(DestRoutines, RecognitionSizeRuleCountsPagesAt100KiB)
{
    // 1000 pages add 102,400,000 bytes, about 97.7 MiB: 990 MiB then passes the 1024 MiB limit,
    // while 900 MiB stays below it at about 997.7 MiB.
    EXPECT_TRUE(lv::dest::exceedsOcrSize(990ull * 1024 * 1024, 1000));
    EXPECT_FALSE(lv::dest::exceedsOcrSize(900ull * 1024 * 1024, 1000));
    EXPECT_TRUE(lv::dest::exceedsOcrSize(1073741824ull - 102400, 1));  // reaching counts
    // A missing file is not reported as too large.
    EXPECT_EQ(0, lv::dest::CheckIfExceedOCRSize({m_home.root() / "missing.pdf"}));
}

}  // namespace

namespace {

// The destinations open the main application's help: through its help book on the systems
// with a help viewer (10.3 and 10.6, where a missing book gives -43) and from the book's own
// folder on the others; a page that is not installed opens nothing.
TEST_F(DestRoutines, HelpPagesOpenFromTheMainApplicationsHelpBook)
{
    const fs::path book = lv::test::stageHelpBook(lv::paths::mainBundle());
    // The Info.plist that names the book is kept in memory, so that each case can restore it after
    // another has written an empty one.
    lv::plist::Value withBook;
    ASSERT_EQ(0, lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &withBook));
    lv::test::RecordingXdgOpen xdg(m_home.root());
    struct Case
    {
        const char* name;
        std::uint32_t system;
        bool bookNamed;
        const char* page;
        std::int32_t code;
    };
    const Case cases[] = {
        {"emulated_system", 0, true, "folderdrop.html", 0},
        {"system_10_4_needs_no_book", 0x1049, false, "serialize.html", 0},
        {"system_10_6_without_a_book", 0x1068, false, "folderdrop.html", -43},
        {"system_10_3_without_a_book", 0x1039, false, "folderdrop.html", -43},
        {"page_not_installed", 0, true, "nowhere.html", -43},
        {"no_page", 0, true, nullptr, -50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for every case, so none depends on what the case before left behind.
        ASSERT_EQ(
            0, lv::plist::writeFile(lv::paths::mainBundle() / "Contents/Info.plist",
                                    c.bookNamed ? withBook : lv::plist::Value(lv::plist::Dict{})));
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        EXPECT_EQ(c.code, lv::dest::LocateHelpPage(c.page, nullptr));
        if (c.code == 0) {
            std::string opened;
            EXPECT_EQ("", lv::test::oneInstalledPageOpened(xdg, book, &opened));
            // The opened page is compared too, since a code of 0 alone would not show that the
            // right one was chosen.
            EXPECT_EQ(c.page, opened);
        } else {
            EXPECT_TRUE(xdg.takeTargets().empty()) << "nothing opens";
        }
    }
    // The fixture's destructor does not reset the emulated version, so it is put back here for
    // later tests.
    lv::core::setEmulatedSystemVersionForTesting(0);
}

}  // namespace
