// The Zarer Aror's routines: launching with the files that still exist, PDF pages to
// images, alerts and the busy status, setting-file lookup, free space and texts.
#include "lvhopdeck/Routines.h"

#include "HopdeckFixture.h"

#include "lvcore/SystemVersion.h"
#include "lvhopdeck/RunState.h"
#include "lvplat/HelpPage.h"
#include "lvplat/Launcher.h"
#include "lvplat/Volume.h"
#include "lvtest/FixedVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace lv::test;
using namespace lv::hopdeck;

// The recorded arguments: NUL-separated.
std::vector<std::string> readRecords(const fs::path& file)
{
    // A file that is missing gives an empty list, so a child that never wrote its record shows up
    // as a mismatch and not as a crash.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    std::string item;
    // Splitting at NUL keeps spaces and line breaks inside an argument. The NUL after the last
    // argument ends that item and adds no empty one.
    while (std::getline(in, item, '\0')) {
        out.push_back(item);
    }
    return out;
}

// Waits for a launched child's end as the launcher reports it (no sleeping).
class Ends
{
public:
    Ends()
    {
        // The handler must be in place before the launch, otherwise the end of a short-lived child
        // could be reported with nobody listening. It captures this, so the object has to outlive
        // its registration.
        lv::plat::setProcessEventHandler([this](const lv::plat::ProcessEvent& e) {
            std::lock_guard lock(m_mutex);
            if (e.kind == lv::plat::ProcessEvent::Kind::Terminated) {
                // Every ended pid is kept, because the test learns which pid to wait for only
                // after the launch has returned.
                m_ended.push_back(e.pid);
                m_changed.notify_all();
            }
        });
    }
    // An empty handler replaces the one that points into this object, so later process events do
    // not reach destroyed members.
    ~Ends() { lv::plat::setProcessEventHandler({}); }
    bool waitFor(int pid)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before sleeping, so an end that was recorded earlier returns at
        // once. After 20 seconds without that pid the result is false.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(m_ended.begin(), m_ended.end(), pid) != m_ended.end();
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_ended;  // guarded by m_mutex
};

using RoutinesTest = HopdeckTest;

TEST_F(RoutinesTest, LaunchPassesTheFilesThatStillExistInListOrder)
{
    const fs::path record = m_home.root() / "argv.bin";
    // Set before the launch so that the started program has it in its environment.
    setenv("LV_TEST_ARGV_FILE", record.c_str(), 1);
    const fs::path app = makeApp(root() / "Apps/Dest.app", "com.example.Dest");
    const fs::path a = m_home.root() / "scan one.pdf";
    // The name is full of shell syntax. It has to arrive unchanged, which it would not if the
    // launch went through a shell command line.
    const fs::path c = m_home.root() / "$(id);`id`.pdf";
    writeText(a, "a");
    writeText(c, "c");
    // The middle file is never created. It should be dropped while the other two keep their order.
    const std::vector<fs::path> files{a, m_home.root() / "gone.pdf", c};
    Ends ends;
    int pid = 0;
    ASSERT_EQ(0, LauchApplication(&app, &files, true, &pid));
    ASSERT_TRUE(ends.waitFor(pid));
    EXPECT_EQ((std::vector<std::string>{"Recorder", a.string(), c.string()}), readRecords(record));

    // The record of the successful launch has to go first, or the check at the end could not tell
    // that the refused launches started nothing.
    fs::remove(record);
    // One missing file among others is skipped, but a list with no existing file left is refused
    // with -50.
    const std::vector<fs::path> gone{m_home.root() / "x.pdf"};
    EXPECT_EQ(-50, LauchApplication(&app, &gone, true, &pid));
    // An empty path is not treated as a missing file: the whole call fails with -4960, although
    // the first file exists.
    const std::vector<fs::path> hole{a, fs::path()};
    EXPECT_EQ(-4960, LauchApplication(&app, &hole, true, &pid));
    const fs::path notApp = m_home.root();
    EXPECT_EQ(-10814, LauchApplication(&notApp, &files, true, &pid));
    EXPECT_EQ(-50, LauchApplication(nullptr, &files, true, &pid));
    EXPECT_FALSE(fs::exists(record));  // nothing was started
    unsetenv("LV_TEST_ARGV_FILE");
}

TEST_F(RoutinesTest, PdfPagesBecomeImagesThroughTheConversionBundle)
{
    // The stale entry must be gone after the successful conversion, where the list is compared as
    // a whole.
    std::vector<fs::path> images{"stale"};
    const std::vector<fs::path> pdfs{"/s/one.pdf", "/s/two.pdf"};
    EXPECT_EQ(static_cast<std::int32_t>(0xF0000001), ConvertPDFtoImages(&pdfs, &images));

    const fs::path bundle = root() / "Bundles/LvPDF2Image.bundle";
    // The executable name given here has to match the file name copied into Contents/MacOS below.
    writePlist(bundle / "Contents/Info.plist", Value(Dict{{"CFBundleExecutable", "Pdf2Image"}}));
    fs::create_directories(bundle / "Contents/MacOS");
    fs::copy_file(LV_FAKE_PDF2IMAGE, bundle / "Contents/MacOS/Pdf2Image");
    ASSERT_EQ(0, ConvertPDFtoImages(&pdfs, &images));
    EXPECT_EQ((std::vector<fs::path>{"/s/one.pdf.jpg", "/s/two.pdf.jpg"}), images);
    const std::vector<fs::path> full{"/s/one.pdf", "/s/full.pdf"};
    EXPECT_EQ(-34, ConvertPDFtoImages(&full, &images));
    const std::vector<fs::path> bad{"/s/bad.pdf"};
    EXPECT_EQ(static_cast<std::int32_t>(0xF0000001), ConvertPDFtoImages(&bad, &images));
}

TEST_F(RoutinesTest, AlertsShowTextLiterallyAndMarkTheBundleBusy)
{
    FakeStore host;
    host.table().runAlert = [](void* self, const QMAlert* alert) -> std::int32_t {
        auto* store = static_cast<FakeStore*>(self);
        // Absent buttons arrive as null, which cannot be appended to a std::string, so they are
        // recorded as "-". g_nStatus is read here, while the alert is up, because it is idle again
        // once the call returns.
        store->alertTexts.push_back(std::string(alert->message) + "|" +
                                    (alert->defaultButton ? alert->defaultButton : "-") + "|" +
                                    (alert->alternateButton ? alert->alternateButton : "-") + "|" +
                                    (alert->otherButton ? alert->otherButton : "-") + "|esc " +
                                    std::to_string(alert->escapeButton) + "|status " +
                                    std::to_string(g_nStatus));
        return -1;
    };
    setHostServices(&host.table());

    // "%@" takes the argument and "%%" becomes a single "%". The "%d%n" inside the argument is not
    // read as a format again, so it appears as it stands.
    EXPECT_EQ(-1,
              LvRunAlertPanel("T", "Yes", "No", "Cancel",
                              std::string("Delete the files in %@ (100%% full)?"), {"/s/%d%n"}));
    // The empty second title reaches the host as no button at all, and the escape button is then 3
    // instead of 0.
    EXPECT_EQ(-1, RunAlertPanelAccording2BtnLoc("T", "Yes", "", "no", std::string("Sure?")));
    EXPECT_EQ(-1, RunAlertPanelAccording2BtnLoc("T", "Yes", "No", "cancel", std::string("Sure?")));
    // Without a message no alert is shown: the host records only the three earlier texts. The two
    // functions answer this differently, with 0 and -2.
    EXPECT_EQ(0, LvRunAlertPanel("T", "OK", "", "", std::nullopt));
    EXPECT_EQ(-2, RunAlertPanelAccording2BtnLoc("T", "OK", "", "", std::nullopt));
    EXPECT_EQ((std::vector<std::string>{
                  "Delete the files in /s/%d%n (100% full)?|Yes|No|Cancel|esc 0|status 170",
                  "Sure?|Yes|-|no|esc 3|status 170", "Sure?|Yes|No|cancel|esc 0|status 170"}),
              host.alertTexts);
    EXPECT_EQ(kStatusIdle, g_nStatus);
}

TEST_F(RoutinesTest, SettingFileOfABuiltInDestination)
{
    suiteApp("MailRelay.app", "STMParcel.bundle", "jp.co.orv.Lumivane.STMApp",
             Dict{{"Label", "Mail"}, {"Application", Dict{}}});
    suiteApp("FolderRelay.app", "Folderdrop.bundle", "jp.co.orv.Lumivane.FolderRelay",
             Dict{{"Application", Dict{{"SettingFile", "../../.bashrc"}}}});
    makeApp(root() / "Apps/Evernote.app", "jp.co.orv.Lumivane.EvernoteNote", "1.0",
            Dict{{"Application", Dict{}}});
    struct Case
    {
        const char* label;
        bool found;
        fs::path file;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"MailRelay", true, prefs("jp.co.orv.Lumivane.MailRelaySetting.plist"),
         "jp.co.orv.Lumivane.STMApp"},
        {"FolderRelay", false, {}, "jp.co.orv.Lumivane.FolderRelay"},    // no path outside
        {"EvernoteNote", false, {}, "jp.co.orv.Lumivane.EvernoteNote"},  // no default name
        {"iPhoto", false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both results start empty for each case, so nothing left by the previous label can
        // satisfy the comparison. The id may be filled even when the lookup returns false.
        fs::path file;
        std::optional<std::string> id;
        EXPECT_EQ(c.found, getExAppInfo(c.label, &file, &id));
        EXPECT_EQ(c.file, file);
        EXPECT_EQ(c.id, id);
    }
}

TEST_F(RoutinesTest, FreeSpaceMustHoldTwiceTheFiles)
{
    const fs::path a = m_home.root() / "a";
    const fs::path b = m_home.root() / "b";
    // The sizes add up to 600 + 400 = 1000 bytes, so 2000 free bytes are just enough and 1999 are
    // not. The missing file in the list adds nothing.
    writeText(a, std::string(600, 'a'));
    writeText(b, std::string(400, 'b'));
    for (const auto& [freeBytes, enough] :
         {std::pair{2000u, true}, std::pair{1999u, false}, std::pair{5000u, true}}) {
        lv::test::FixedVolume volume(freeBytes);
        lv::plat::setVolumeInfoForTesting(&volume);
        EXPECT_EQ(enough, isEnoughDisk2TimesFreeSize({a, b, m_home.root() / "gone"}, "/"))
            << freeBytes;
    }
    // The last volume was local to the loop and no longer exists, so the pointer to it must not
    // stay registered.
    lv::plat::setVolumeInfoForTesting(nullptr);
}

TEST_F(RoutinesTest, HelpPagesOpenFromTheHelpBookOrTheHelpFolderBySystem)
{
    // A recording xdg-open that shows every page.
    const fs::path record = m_home.root() / "xdg-open.log";
    writeText(m_home.root() / "bin/xdg-open",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + record.string() + "\"\n");
    fs::permissions(m_home.root() / "bin/xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The test's bin folder comes first, so its xdg-open is found before an installed one.
    setenv("PATH", (m_home.root().string() + "/bin:" + oldPath).c_str(), 1);
    const fs::path lproj = root() / "Lumivane Manager.app/Contents/Resources/English.lproj";
    // The same page exists in both folders, so the logged path tells which of them was used.
    writeText(lproj / "Book/qm.html", "<html/>");
    writeText(lproj / "OrvLvMonHelp/qm.html", "<html/>");

    EXPECT_EQ(-50, LocateHelpPage(nullptr, nullptr));
    EXPECT_EQ(1, isSpecialSystemVersion(0x1060));        // the emulated 10.6.8
    EXPECT_EQ(-43, LocateHelpPage("qm.html", nullptr));  // no help book yet
    writePlist(root() / "Lumivane Manager.app/Contents/Info.plist",
               Value(Dict{{"CFBundleHelpBookName", "Help"}, {"CFBundleHelpBookFolder", "Book"}}));
    EXPECT_EQ(0, LocateHelpPage("qm.html", nullptr));

    // With 10.4.9 emulated the page comes from OrvLvMonHelp, even though the help book is now
    // registered.
    lv::core::setEmulatedSystemVersionForTesting(0x1049);
    EXPECT_TRUE(isCurrentMacOSVersionSatisfied(0x1030));
    EXPECT_FALSE(isCurrentMacOSVersionSatisfied(0x1050));
    EXPECT_EQ(0, isSpecialSystemVersion(0x1030));
    EXPECT_EQ(0, LocateHelpPage("qm.html", nullptr));
    EXPECT_EQ(-43, LocateHelpPage("none.html", nullptr));
    lv::core::setEmulatedSystemVersionForTesting(0);
    // The log is complete only when the openers have finished, so this wait comes before reading
    // it.
    lv::plat::waitForHelpPagesForTesting();
    setenv("PATH", oldPath.c_str(), 1);
    // each page's opener runs on its own, so the two may write in either order
    std::ifstream in(record);
    std::vector<std::string> opened;
    for (std::string line; std::getline(in, line);) {
        opened.push_back(line);
    }
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ((std::vector<std::string>{(lproj / "Book/qm.html").string(),
                                        (lproj / "OrvLvMonHelp/qm.html").string()}),
              opened);
}

TEST_F(RoutinesTest, TextsOfTheBundle)
{
    EXPECT_EQ("en", getLocalString("SYSTEM_LANGUAGE"));
    EXPECT_TRUE(GetAppInfoWithAppName("MailRelay"));
    // The label is matched with its case.
    EXPECT_FALSE(GetAppInfoWithAppName("mailrelay"));
    EXPECT_FALSE(getLocalString("NO_SUCH_KEY"));

    suiteApp("DocsRelay.app", "Docsdrop.bundle", "jp.co.orv.Lumivane.ScantoGDoc",
             Dict{{"OCRValidity", 1}});
    // Here the value is the string "1" and not the number, and it is expected not to count as
    // valid.
    suiteApp("NoteRelay.app", "STNB2.bundle", "jp.co.orv.Lumivane.NoteRelay",
             Dict{{"OCRValidity", "1"}});
    EXPECT_TRUE(CheckOCRValid("Docs Relay"));
    EXPECT_FALSE(CheckOCRValid("NoteRelay (Document)"));
    EXPECT_FALSE(CheckOCRValid("MailRelay"));
}

}  // namespace
