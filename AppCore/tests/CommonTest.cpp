/*
 * Runs the monitor's shared helpers against doubles that record what reaches them: alerts go to a
 * recording port, the OCR library is played by two functions exported from this program, process
 * events are gathered under a lock, and a shell script takes the place of xdg-open. Tests that
 * need applications on disk use a fixture that copies the sample applications into the install
 * root of a temporary home. Much of what is set here is process-wide, such as environment
 * variables, the chosen locale, the console and the emulated system version, so a test puts it
 * back once its checks are done.
 */
#include "lvmonitor/Common.h"

#include "lvcore/OcrLibraryState.h"
#include "lvcore/SystemVersion.h"
#include "lvplat/AlertPort.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/HelpPage.h"
#include "lvplat/Launcher.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

// The OCR control library as the engine routines find it: exported by this program.
namespace {
// Log of the calls in order. The engine test empties it before each phase and compares the whole
// sequence, so an extra or swapped call shows.
std::vector<std::string> g_ocrCalls;
// The language selected last. FreeEngine takes no argument and reads this to tell which engine is
// meant, so a selection has to come before each release.
int g_ocrLanguage = 0;
// What FreeEngine returns while language 1 is selected; 0 counts as a successful release.
short g_freeResultJapanese = 0;
// What FreeEngine returns for any other language; a nonzero value such as 8 counts as a failed
// release.
short g_freeResultEuropean = 0;
}  // namespace

// C linkage keeps the name unmangled and default visibility keeps it exported, and a lookup by
// name in the running program needs both. Language 1 returns 1 and any other, such as 10, returns
// 2.
extern "C" __attribute__((visibility("default"))) int SetLangAndEngine(int language)
{
    g_ocrLanguage = language;
    g_ocrCalls.push_back("SetLangAndEngine " + std::to_string(language));
    return language == 1 ? 1 : 2;
}

extern "C" __attribute__((visibility("default"))) short FreeEngine()
{
    g_ocrCalls.push_back("FreeEngine");
    return g_ocrLanguage == 1 ? g_freeResultJapanese : g_freeResultEuropean;
}

namespace {

namespace fs = std::filesystem;

// LV_TESTDATA wins when it is set and not empty; otherwise the folder compiled in as
// LV_TESTDATA_DIR is used.
fs::path fixtureApps()
{
    const char* data = std::getenv("LV_TESTDATA");
    return fs::path(data && *data ? data : LV_TESTDATA_DIR) / "apps";
}

// Parent folders are made first because ofstream does not create them. An existing file is
// replaced, and the temporary stream closes at the end of its statement, so the text is on disk
// when this returns.
void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Reads in binary so that the NUL bytes in the recorded argument vectors survive. A file that
// cannot be opened reads as an empty string.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The entries go in unescaped, so callers pass finished key and value elements.
std::string infoPlist(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
           "</dict></plist>\n";
}

// A test home whose install root holds the fixture applications and a main bundle.
class Common : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::copy(fixtureApps(), root(), fs::copy_options::recursive);
        fs::create_directories(root() / "Lumivane Manager.app/Contents/Resources");
        // Only the test's own desktop entries count.
        setenv("XDG_DATA_DIRS", (m_home.root() / "no-system-apps").c_str(), 1);
        // The lock and the notify let allEnded, waiting on the test's own thread, see an event
        // whichever thread delivers it.
        lv::plat::setProcessEventHandler([this](const lv::plat::ProcessEvent& e) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(e);
            m_cv.notify_all();
        });
    }
    void TearDown() override
    {
        // The handler captures this, so it has to be gone before the fixture object is destroyed.
        lv::plat::setProcessEventHandler(nullptr);
        unsetenv("XDG_DATA_DIRS");
    }

    fs::path root() const { return m_home.root() / "root"; }

    // Hands out a copy made under the lock, so a test can index it while further events may still
    // arrive.
    std::vector<lv::plat::ProcessEvent> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // Waits until every launched process has ended (a guard against a hang, not a timing).
    bool allEnded()
    {
        std::unique_lock lock(m_mutex);
        // The condition is tested before any waiting, so processes that have already ended cost no
        // time. The result is false if the minute runs out first.
        return m_cv.wait_for(lock, std::chrono::minutes(1), [this] {
            std::size_t launched = 0;
            std::size_t ended = 0;
            // Every kind other than Launched counts as an end.
            for (const auto& e : m_events) {
                (e.kind == lv::plat::ProcessEvent::Kind::Launched ? launched : ended)++;
            }
            // With no events at all this is 0 == 0 and holds, so the answer means something only
            // after a launch has succeeded; the tests assert that first.
            return launched == ended;
        });
    }

    // The test framework builds a new fixture object for each test, so files and events do not
    // carry over from one to the next.
    lv::test::TempHome m_home;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<lv::plat::ProcessEvent> m_events;  // guarded by m_mutex
};

// Code 0 leaves the message as it is; any other code is added on a second line in hexadecimal. As
// 32 bits, -4960 is 0x100000000 - 0x1360 = 0xffffeca0, while 0x1f stays 1f without padding.
TEST(CommonAlerts, MsgAlertAddsTheSignWidenedCode)
{
    lv::plat::RecordingAlertPort port;
    lv::plat::setAlertPort(&port);
    MsgAlert("Title", "Failed to get configurations!", 0);
    MsgAlert("Title", "General Error!", -4960);
    MsgAlert("Title", "%s%n", 0x1f);  // texts are shown, never used as formats
    // Unregistered before the assertions, because a failing ASSERT returns at once and the port is
    // a local object.
    lv::plat::setAlertPort(nullptr);

    const auto shown = port.requests();
    ASSERT_EQ(3u, shown.size());
    EXPECT_EQ("Title", shown[0].title);
    EXPECT_EQ("Failed to get configurations!", shown[0].message);
    EXPECT_EQ((std::vector<std::string>{"OK"}), shown[0].buttons);
    EXPECT_EQ("General Error!\nError Code: ffffeca0", shown[1].message);
    EXPECT_EQ("%s%n\nError Code: 1f", shown[2].message);
}

// Answers are button numbers counted from 1. The first call takes 2, 2, 1: Help twice, then OK, so
// it shows three alerts and returns 1. In the OK and Cancel alert 2 is Cancel, which is returned
// at once. That makes four requests in all.
TEST(CommonAlerts, HelpButtonShowsTheAlertAgainUntilAnotherButton)
{
    lv::test::TempHome home;
    lv::plat::RecordingAlertPort port;
    port.answerWith({2, 2, 1});
    lv::plat::setAlertPort(&port);
    EXPECT_EQ(1, MsgNotifyHasHelp("OrvLvMon", "LaunchInvalidApp", "AlertLaunchInvalidAppURL"));
    port.answerWith({2});
    EXPECT_EQ(2, MsgNotifyOKOrCancel("Error", "Really?"));
    lv::plat::setAlertPort(nullptr);

    const auto shown = port.requests();
    ASSERT_EQ(4u, shown.size());
    EXPECT_EQ((std::vector<std::string>{"OK", "Help"}), shown[0].buttons);
    EXPECT_EQ(lv::plat::AlertStyle::Caution, shown[2].style);
    EXPECT_EQ((std::vector<std::string>{"OK", "Cancel"}), shown[3].buttons);
}

// Language names match in any case, but locale codes match only as written: en_GB gives en while
// EN_gb comes back unchanged. Text that matches nothing, the empty string included, is returned as
// it came; Portuguese is such a text although pt_BR gives pt.
TEST(CommonFacts, ConvertLanguageStringComparesNamesWithoutCaseAndCodesWithIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"english", "en"},
        {"ENGLISH", "en"},
        {"en_GB", "en"},
        {"EN_gb", "EN_gb"},
        {"French", "fr"},
        {"fr_CA", "fr"},
        {"jaPanese", "ja"},
        {"ja", "ja"},
        {"german", "de"},
        {"Spanish", "es"},
        {"Italian", "it"},
        {"pt_BR", "pt"},
        {"Portuguese", "Portuguese"},
        {"", ""},
        {"Dutch", "Dutch"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(out, ConvertLanguageString(in)) << in;
    }
}

TEST(CommonFacts, VersionAndScreen)
{
    // The version is packed with one hexadecimal digit for each later part, so 10.6.8 reads
    // 0x1068.
    EXPECT_EQ(0x1068u, GetMacOSVersion());
    // Both start at 1 so that the zeros expected below prove the failing call wrote to them.
    std::uint16_t h = 1;
    std::uint16_t w = 1;
    EXPECT_FALSE(GetScreenSize(&h, &w));
    EXPECT_EQ(0, h + w);
    // A provider gets the height first and the width second, the same order as GetScreenSize.
    lv::core::setScreenSizeProvider([](std::uint16_t* ph, std::uint16_t* pw) {
        *ph = 1080;
        *pw = 1920;
        return true;
    });
    EXPECT_TRUE(GetScreenSize(&h, &w));
    EXPECT_EQ(1080, h);
    EXPECT_EQ(1920, w);
    lv::core::setScreenSizeProvider(nullptr);
}

TEST(CommonFacts, NumbersInTheChosenLocale)
{
    // Fixing the locale makes the results independent of the machine's settings. The C locale has
    // a decimal point and no grouping separator, hence the empty string for false.
    g_strLocaleID = "C";
    EXPECT_EQ(".", CopyCurrentLocaleNumberSeparator(true));
    EXPECT_EQ("", CopyCurrentLocaleNumberSeparator(false));
    EXPECT_EQ("3.14", CreateStringWithDouble(3.14159, 2));
    EXPECT_EQ("-1234567.500", CreateStringWithDouble(-1234567.5, 3));
    // 1.5 gives 2 whether halves round up or to even, so this case does not settle which of the
    // two applies.
    EXPECT_EQ("2", CreateStringWithDouble(1.5, 0));
    // The whole text has to be a number: anything left over, as in 1.5x, 1.2.3 or 1,5, makes the
    // result 0 instead of the part that could be read.
    const std::pair<const char*, double> parsed[] = {
        {"1.5", 1.5}, {"-0.25", -0.25}, {"+3", 3}, {"12", 12},  {"1,5", 0},
        {"1.2.3", 0}, {"abc", 0},       {"", 0},   {"1.5x", 0}, {"-", 0},
    };
    for (const auto& [text, value] : parsed) {
        EXPECT_EQ(value, GetDoubleWithString(text, 2)) << text;
    }
    EXPECT_EQ(0, GetDoubleWithString(nullptr, 2));
    g_strLocaleID.reset();
    EXPECT_DOUBLE_EQ(25.4, GetMM(1));
    EXPECT_DOUBLE_EQ(2, GetInch(50.8));
}

// The source keeps its shape, fills the frame in one direction and is centred in the other. QDRect
// holds top, left, bottom, right; ViewRect holds x, y, width, height.
TEST(CommonFacts, ScaleRectLetterboxesTheFrame)
{
    struct Case
    {
        const char* name;
        QDRect source;
        QDRect frame;
        QDRect expected;
    };
    // wide_source is 50 high and 100 wide, so in a 200 by 200 frame it becomes 100 high with (200
    // - 100) / 2 = 50 above it. In truncated the ideal height is 33.3, and the expected margins
    // are 33 at both top and bottom. A side of zero length gives an all-zero rectangle, since no
    // scale can be worked out.
    const Case cases[] = {
        {"wide_source", {0, 0, 50, 100}, {0, 0, 200, 200}, {50, 0, 150, 200}},
        {"tall_source", {0, 0, 100, 50}, {10, 20, 210, 220}, {10, 70, 210, 170}},
        {"same_shape", {0, 0, 30, 30}, {0, 0, 90, 90}, {0, 0, 90, 90}},
        {"truncated", {0, 0, 100, 300}, {0, 0, 100, 100}, {33, 0, 67, 100}},
        {"zero_source_width", {0, 5, 50, 5}, {0, 0, 200, 200}, {0, 0, 0, 0}},
        {"zero_frame_height", {0, 0, 50, 100}, {7, 0, 7, 200}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts nonzero so that the all-zero results have to be written by the call.
        QDRect out{1, 1, 1, 1};
        ScaleRect(&out, &c.source, &c.frame);
        EXPECT_EQ(c.expected, out);
    }

    ViewRect view;
    // The picture size is given as height, then width. 600 by 400 into a height of 300 halves it
    // to a width of 200, and x is 10 + (400 - 200) / 2 = 110.
    CalculateViewFrame(&view, 10, 20, 400, 300, 600, 400);  // tall picture: full height
    EXPECT_EQ((ViewRect{110, 20, 200, 300}), view);
    CalculateViewFrame(&view, 10, 20, 400, 300, 100, 400);  // wide picture: full width
    EXPECT_EQ((ViewRect{10, 120, 400, 100}), view);

    // A Pascal string keeps its length in one byte, so 300 characters are cut to 255 and index 255
    // is the last one. The caller owns the buffer and releases it with free.
    const std::string longText(300, 'a');
    unsigned char* p = ConvertCToPascalString(longText.c_str());
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(255, p[0]);
    EXPECT_EQ('a', p[255]);
    std::free(p);
    p = ConvertCToPascalString("Lumivane");
    EXPECT_EQ(0, std::memcmp(p, "\x08Lumivane", 9));
    std::free(p);
}

// Files that do not exist are left out of the launch. If none remains, or the list is null, the
// result is -50 and no process starts.
TEST_F(Common, LauchApplicationOpensOnlyTheFilesThatExist)
{
    const fs::path record = m_home.root() / "argv.bin";
    // The launched application writes its argument vector to the file named here.
    setenv("LV_TEST_ARGV_FILE", record.c_str(), 1);
    const fs::path app = root() / "FolderRelay.app";
    const fs::path a = m_home.root() / "scan 1.pdf";
    // The space, semicolon and dollar sign would split or expand in a shell; the path has to
    // arrive as one unchanged argument.
    const fs::path b = m_home.root() / "scan;2 $(id).pdf";
    writeFile(a, "a");
    writeFile(b, "b");

    const std::vector<fs::path> missing{m_home.root() / "gone1.pdf", m_home.root() / "gone2.pdf"};
    EXPECT_EQ(-50, LauchApplication(app, &missing, nullptr, false));
    EXPECT_EQ(-50, LauchApplication(app, nullptr, nullptr, false));
    EXPECT_TRUE(events().empty());

    const std::vector<fs::path> files{a, missing[0], b};
    ASSERT_EQ(0, LauchApplication(app, &files, nullptr, true));
    ASSERT_TRUE(allEnded());
    // Each argument ends with a NUL byte. The first one is built with a count because a plain "\0"
    // literal would convert to an empty string.
    EXPECT_EQ("FolderRelay" + std::string(1, '\0') + a.string() + '\0' + b.string() + '\0',
              readAll(record));
    // One launch and one end. The second event carries the manager bundle as its reference.
    ASSERT_EQ(2u, events().size());
    EXPECT_EQ((root() / "Lumivane Manager.app").string(), events()[1].reference);

    // Removed so that the next check cannot pass on the record of the earlier launch.
    fs::remove(record);
    ASSERT_EQ(0, LauchAppSetting(app, nullptr, false));
    ASSERT_TRUE(allEnded());
    EXPECT_EQ("FolderRelay" + std::string(1, '\0'), readAll(record));
    EXPECT_EQ(-10814, LauchAppSetting(root() / "NoSuch.app", nullptr, false));
    unsetenv("LV_TEST_ARGV_FILE");
}

// An application can be looked up by bundle identifier or by creator code, and either output may
// be null. A failed lookup empties the URL, so no earlier result is left in it.
TEST_F(Common, FindingApplications)
{
    fs::path ref;
    fs::path url;
    ASSERT_EQ(0, LvFindApplicationForInfo(0, "jp.co.orv.Lumivane.MailRelay", nullptr, &ref, &url));
    EXPECT_EQ(root() / "MailRelay.app", url);
    EXPECT_EQ(url, ref);
    EXPECT_EQ(0, LvFindApplicationForInfo(lv::plat::creatorCode("LvPR"), nullptr, nullptr, nullptr,
                                          &url));
    EXPECT_EQ(root() / "PrintRelay.app", url);
    EXPECT_EQ(-10814, LvFindApplicationForInfo(0, "com.example.none", nullptr, &ref, &url));
    EXPECT_TRUE(url.empty());

    // The name is compared with case, and the identifier must be right as well.
    EXPECT_TRUE(CheckAppIsPreApp("MailRelay", "jp.co.orv.Lumivane.MailRelay"));
    EXPECT_FALSE(CheckAppIsPreApp("mailrelay", "jp.co.orv.Lumivane.MailRelay"));
    EXPECT_FALSE(CheckAppIsPreApp("MailRelay", "com.example.none"));

    lv::plist::Value info;
    ASSERT_EQ(0, LvGetInfoPlistFromAppURL(&info, root() / "MailRelay.app"));
    EXPECT_EQ("2.0.1", *info.find("CFBundleVersion")->asString());
    EXPECT_EQ(-4960, LvGetInfoPlistFromAppURL(&info, root() / "NoSuch.app"));
    EXPECT_EQ(-50, LvGetInfoPlistFromAppURL(nullptr, root() / "MailRelay.app"));

    // A copy elsewhere is compared with the registered MailRelay 2.0.1 as plain strings.
    const fs::path copy = m_home.root() / "elsewhere/MailRelay.app";
    struct Case
    {
        const char* version;
        bool found;
    };
    // A copy counts as found when its version is not lower than the registered 2.0.1. As strings,
    // 10.0 is lower because '1' sorts before '2', and 3 is higher although it has a single part.
    const Case cases[] = {{"2.0.0", false}, {"2.0.1", true}, {"10.0", false}, {"3", true}};
    for (const Case& c : cases) {
        writeFile(
            copy / "Contents/Info.plist",
            infoPlist(std::string("<key>CFBundleVersion</key><string>") + c.version + "</string>"));
        EXPECT_EQ(c.found, IsFindExtAppByPath(copy.c_str(), "jp.co.orv.Lumivane.MailRelay"))
            << c.version;
    }
    // With no registered application to compare with the answer is true, and the same holds for a
    // path that does not exist.
    EXPECT_TRUE(IsFindExtAppByPath(copy.c_str(), "com.example.not.registered"));
    EXPECT_TRUE(IsFindExtAppByPath((m_home.root() / "nothing.app").c_str(),
                                   "jp.co.orv.Lumivane.MailRelay"));

    std::string icon;
    writeFile(root() / "MailRelay.app/Contents/Resources/MailRelay.icns", "icon");
    EXPECT_TRUE(GetApplicationIconRef((root() / "MailRelay.app").c_str(), &icon));
    EXPECT_EQ(root() / "MailRelay.app/Contents/Resources/MailRelay.icns", fs::path(icon));
    // An application without an icon file is still a success, with the earlier path replaced by an
    // empty string. Only a missing application gives false.
    EXPECT_TRUE(GetApplicationIconRef((root() / "FolderRelay.app").c_str(), &icon));
    EXPECT_EQ("", icon);
    EXPECT_FALSE(GetApplicationIconRef((root() / "NoSuch.app").c_str(), &icon));
}

TEST(CommonApps, ApplicationsInTheTrashAreNotFound)
{
    lv::test::TempHome home;
    // The desktop trash lies below the home's data folder; here the whole install root has been
    // moved into it.
    const fs::path trashed = home.home() / ".local/share/Trash/files/old-root";
    fs::create_directories(trashed);
    fs::copy(fixtureApps(), trashed, fs::copy_options::recursive);
    setenv("LUMIVANE_ROOT", trashed.c_str(), 1);  // TempHome restores it
    fs::path url = "stale";
    EXPECT_EQ(-10814,
              LvFindApplicationForInfo(0, "jp.co.orv.Lumivane.MailRelay", nullptr, nullptr, &url));
    EXPECT_TRUE(url.empty());
}

// Releasing an engine means selecting its language and then calling FreeEngine, for each engine
// whose flag is set. A result of 0 clears the flag and any other keeps it, and the terminate
// handler runs even though one release failed.
TEST(CommonEngines, FreeEngineFreesEachStartedEngineOnce)
{
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    int terminated = 0;
    lv::core::setTerminateHandler([&terminated] { ++terminated; });

    g_bIsLoadLibrary = true;
    // An empty path opens the running program itself, which is how the two functions exported at
    // the top come to be found.
    g_pDLLModule = lv::plat::openLibrary({}, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, g_pDLLModule.load());
    ANALYSIS_exist = true;
    ABBYY_exist = true;
    g_freeResultJapanese = 0;
    g_freeResultEuropean = 8;  // the European engine's release fails
    g_ocrCalls.clear();
    LvTerminateAppWithEngine();
    EXPECT_EQ((std::vector<std::string>{"SetLangAndEngine 1", "FreeEngine", "SetLangAndEngine 10",
                                        "FreeEngine"}),
              g_ocrCalls);
    EXPECT_FALSE(ANALYSIS_exist);
    EXPECT_TRUE(ABBYY_exist);
    EXPECT_EQ(1, terminated);

    // Without the library's functions nothing changes.
    lv::plat::closeLibrary(g_pDLLModule.exchange(nullptr));
    // Emptied so that an empty log below proves the second phase made no call.
    g_ocrCalls.clear();
    ANALYSIS_exist = true;
    LvFreeEngine();
    EXPECT_TRUE(g_ocrCalls.empty());
    EXPECT_TRUE(ANALYSIS_exist);
    // The console has been recording since the start, so a single entry also shows that the failed
    // European release wrote nothing.
    ASSERT_EQ(1u, console.entries().size());
    EXPECT_EQ("Free Engine Failed!", console.entries()[0].line);

    g_bIsLoadLibrary = false;
    ANALYSIS_exist = false;
    ABBYY_exist = false;
    lv::core::setTerminateHandler(nullptr);
    lv::plat::setConsoleForTesting(nullptr);
}

TEST_F(Common, HelpPagesOpenThroughTheDesktopWithAnArgumentVector)
{
    // A recording xdg-open that refuses pages with an anchor, as a desktop without a
    // browser for file URLs would.
    const fs::path bin = m_home.root() / "bin";
    const fs::path record = m_home.root() / "xdg-open.log";
    // Writes each argument on a line of its own, so one argument with spaces stays one line, and
    // appends so that a retry shows as a further line.
    writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + record.string() +
                                    "\"\ncase \"$1\" in *'#'*) exit 1;; esac\nexit 0\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Put in front of the old path so that the script is found before any real xdg-open.
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    const fs::path bundle = root() / "Lumivane Manager.app";
    const fs::path page = bundle / "Contents/Resources/English.lproj/Help Book/alert page.html";
    writeFile(page, "<html/>");
    EXPECT_EQ(-43, LocateHelpPage("alert page.html", nullptr));  // no help book name yet
    writeFile(bundle / "Contents/Info.plist",
              infoPlist("<key>CFBundleHelpBookName</key><string>Lumivane Help</string>"
                        "<key>CFBundleHelpBookFolder</key><string>Help Book</string>"));
    ASSERT_EQ(0, RegistHelpBook());
    // Succeeds although the script will refuse the anchor: the result does not wait for the
    // opener, so the log is read only after the wait below.
    EXPECT_EQ(0, LocateHelpPage("alert page.html", "a b"));
    lv::plat::waitForHelpPagesForTesting();  // the refusal and the retry without the anchor
    // The first attempt is a file URL with spaces escaped as %20 in path and anchor; the retry
    // passes the plain path.
    EXPECT_EQ("file://" + root().string() +
                  "/Lumivane%20Manager.app/Contents/Resources/English.lproj/Help%20Book/"
                  "alert%20page.html#a%20b\n" +
                  page.string() + "\n",
              readAll(record));
    EXPECT_EQ(-43, LocateHelpPage("missing.html", nullptr));
    EXPECT_EQ(-50, LocateHelpPage(nullptr, nullptr));

    // Systems other than 10.3 and 10.6 find the folder through the localized strings.
    lv::core::setEmulatedSystemVersionForTesting(0x1049);
    // The strings loaded earlier are kept, so they are dropped after the version change and again
    // once the strings file exists.
    lv::plat::resetLocalizedStringsForTesting();
    EXPECT_EQ(-50, LocateHelpPage("alert page.html", nullptr));
    writeFile(bundle / "Contents/Resources/English.lproj/Localizable.strings",
              "\"HelpFolderName\" = \"Help Book\";\n");
    lv::plat::resetLocalizedStringsForTesting();
    fs::remove(record);
    EXPECT_EQ(0, LocateHelpPage("alert page.html", nullptr));
    lv::plat::waitForHelpPagesForTesting();
    // Without an anchor there is one attempt, made with the plain path.
    EXPECT_EQ(page.string() + "\n", readAll(record));
    lv::core::setEmulatedSystemVersionForTesting(0);
    lv::plat::resetLocalizedStringsForTesting();
    setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
