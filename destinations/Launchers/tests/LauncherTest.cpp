// The destination launchers: files handed to each launcher's bundle with its entry and
// arguments, the bundle of the running system, nothing loaded for a file that cannot be
// resolved (and what the note launchers log), a missing bundle and PrintRelay's alert in its
// own words, the Help action and the Help key in the bundle's windows, the registration
// record and each launcher's answer; then the programs themselves on the session bus: one
// instance, and the 772 bytes the main application receives.
#include "lvlauncher/Launcher.h"

#include "lvcore/SystemVersion.h"
#include "lvlauncher/LauncherMain.h"
#include "lvplat/DBusRequests.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SingleInstance.h"
#include "lvplat/SysLog.h"
#include "lvtest/HelpBook.h"
#include "lvtest/TempHome.h"
#include "lvtest/TimeScale.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QLineEdit>
#include <QProcess>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lv::launcher::LauncherApp;
using lv::launcher::LauncherProfile;
using lv::launcher::LauncherServices;
using lv::plat::MainLoop;
using lv::plist::Dict;
using lv::plist::Value;

const std::chrono::milliseconds kLimit = lv::test::scaled(std::chrono::milliseconds{20000});

std::vector<std::string> linesOf(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The record as the main application must receive it, built field by field.
std::vector<std::uint8_t> expectedRecord(const std::string& id, const std::string& app)
{
    std::vector<std::uint8_t> bytes(772, 0);
    const std::int32_t kind = 256;
    std::memcpy(bytes.data(), &kind, 4);
    std::memcpy(bytes.data() + 4, id.data(), id.size());
    std::memcpy(bytes.data() + 260, app.data(), std::min<std::size_t>(app.size(), 255));
    const std::string path = "/Contents/LumivaneInfo.plist";
    std::memcpy(bytes.data() + 516, path.data(), path.size());
    return bytes;
}

class LauncherTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char arg0[] = "lvlauncher_tests";
            static char* argv[] = {arg0, nullptr};
            new QApplication(argc, argv);  // the bundles' windows are widgets
        }
    }

    LauncherTest()
    {
        fs::create_directories(m_home.home() / "scans");
        std::ofstream(m_a) << "%PDF-1.4\n";
        std::ofstream(m_b) << "%PDF-1.4\n";
    }
    ~LauncherTest() override { lv::core::setEmulatedSystemVersionForTesting(0); }

    fs::path suite() const { return lv::paths::installRoot(); }
    fs::path appOf(const LauncherProfile& profile) const
    {
        return suite() / "Relaydesk" / (std::string(profile.name) + ".app");
    }

    void stageBundle(const char* name)
    {
        const fs::path contents = suite() / "Bundles" / name / "Contents";
        fs::create_directories(contents / "MacOS");
        fs::copy_file(LV_FAKE_DESTINATION, contents / "MacOS/FakeDestination",
                      fs::copy_options::overwrite_existing);
        ASSERT_EQ(0, lv::plist::writeFile(contents / "Info.plist",
                                          Value(Dict{{"CFBundleExecutable", "FakeDestination"},
                                                     {"NSPrincipalClass", "FakeDestination"}})));
    }

    LauncherServices services()
    {
        LauncherServices s;
        s.terminate = [this] { ++m_terminated; };
        s.sendToManager = [this](const std::vector<std::uint8_t>& record, std::int32_t* reply) {
            m_records.push_back(record);
            *reply = m_reply;
            return m_sent;
        };
        s.alerts = &m_alerts;
        return s;
    }

    std::vector<std::string> takeCalls()
    {
        const fs::path file = m_home.home() / "destination-calls.txt";
        std::vector<std::string> calls = linesOf(file);
        fs::remove(file);
        return calls;
    }

    lv::test::TempHome m_home;
    fs::path m_a = m_home.home() / "scans/a b.pdf";
    fs::path m_b = m_home.home() / "scans/\xC3\xBC.pdf";  // ü
    int m_terminated = 0;
    std::vector<std::vector<std::uint8_t>> m_records;
    std::int32_t m_reply = 4096;
    bool m_sent = true;
    lv::plat::RecordingAlertPort m_alerts;
};

TEST_F(LauncherTest, EachLauncherHandsTheFilesToItsBundleWithItsEntry)
{
    for (const char* bundle : {"STPDeluxe.bundle", "STMParcel.bundle", "Folderdrop.bundle",
                               "STNB2.bundle", "Docsdrop.bundle"}) {
        stageBundle(bundle);
    }
    const std::string files = m_a.string() + "|" + m_b.string();
    const std::string prefs = lv::paths::preferencesDir().string();
    const std::vector<std::string> items = {m_a.string(),
                                            "file://" + m_b.parent_path().string() + "/%C3%BC.pdf"};
    struct Case
    {
        const LauncherProfile* profile;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {&lv::launcher::kPrintRelay,
         {"initial " + files + " opWnd=1 config=" + prefs +
          "/jp.co.orv.Lumivane.PrintRelay.plist"}},
        {&lv::launcher::kMailRelay,
         {"initial " + files + " opWnd=1 config=" + prefs + "/jp.co.orv.Lumivane.MailRelay.plist"}},
        {&lv::launcher::kNoteRelay,
         {"setAboutMenuItem", "initial " + files + " opWnd=1 config=(none)"}},
        {&lv::launcher::kDocsRelay,
         {"setAboutMenuItem", "initial " + files + " opWnd=1 config=(none)"}},
        // the folder destination ends its run with the local "Application return code"
        {&lv::launcher::kFolderRelay,
         {"initializeWithFiles " + files, "runSettingWindow", "getReturnCode", "release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile->name);
        m_terminated = 0;
        {
            LauncherApp launcher(*c.profile, appOf(*c.profile), services());
            launcher.openDocuments(items);
            EXPECT_EQ(1, m_terminated);  // the bundle ended the program
            (void)MainLoop::runUntil([&] { return !launcher.hasBundleInstance(); },
                                     std::chrono::milliseconds(200));
        }
        std::vector<std::string> calls = takeCalls();
        if (c.profile->entry != lv::launcher::Entry::Folder) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ("release", calls.back());  // when the launcher goes
            calls.pop_back();
        }
        EXPECT_EQ(c.calls, calls);
    }
}

// Files that come while a run is going on (its windows or questions open) wait for it: each
// list gets a run of its own, in the order they came, once the one before has ended, and the
// program ends after the last. Files that come once it is ending are refused, untouched.
TEST_F(LauncherTest, FilesThatComeDuringARunGetTheirOwnRunsAfterIt)
{
    std::ofstream(m_home.home() / "destination-holds") << "1\n";
    for (const LauncherProfile* profile :
         {&lv::launcher::kNoteRelay, &lv::launcher::kDocsRelay, &lv::launcher::kMailRelay,
          &lv::launcher::kPrintRelay, &lv::launcher::kFolderRelay}) {
        SCOPED_TRACE(profile->name);
        stageBundle(profile->bundle);
        m_terminated = 0;
        LauncherApp launcher(*profile, appOf(*profile), services());
        void* module = lv::plat::openLibrary(
            suite() / "Bundles" / profile->bundle / "Contents/MacOS/FakeDestination",
            lv::plat::kOpenNow | lv::plat::kOpenLocal);
        ASSERT_NE(nullptr, module);
        const auto endRun = lv::plat::findFunction<void (*)()>(module, "FakeDestinationEndRun");
        ASSERT_NE(nullptr, endRun);
        // the files each run was handed, by the entry of its launcher
        const auto initials = [this] {
            std::vector<std::string> found;
            for (const std::string& call : takeCalls()) {
                for (const std::string_view entry : {"initial ", "initializeWithFiles "}) {
                    if (call.rfind(entry, 0) == 0) {
                        const std::string files = call.substr(entry.size());
                        found.push_back(files.substr(0, files.find(" opWnd")));
                    }
                }
            }
            return found;
        };

        EXPECT_TRUE(launcher.openDocuments({m_a.string()}));
        EXPECT_TRUE(launcher.openDocuments({m_b.string()}));
        EXPECT_TRUE(launcher.openDocuments({m_b.string(), m_a.string()}));
        EXPECT_EQ(std::vector<std::string>{m_a.string()}, initials()) << "one run at a time";
        EXPECT_EQ(2u, launcher.waitingRuns());

        endRun();
        EXPECT_EQ(0, m_terminated);
        ASSERT_TRUE(MainLoop::runUntil([&] { return launcher.waitingRuns() == 1; }, kLimit));
        EXPECT_EQ(std::vector<std::string>{m_b.string()}, initials());
        endRun();
        ASSERT_TRUE(MainLoop::runUntil([&] { return launcher.waitingRuns() == 0; }, kLimit));
        EXPECT_EQ(std::vector<std::string>{m_b.string() + "|" + m_a.string()}, initials());
        EXPECT_EQ(0, m_terminated);
        endRun();
        EXPECT_EQ(1, m_terminated) << "the last run ends the program";
        EXPECT_FALSE(launcher.openDocuments({m_a.string()})) << "refused while ending";
        EXPECT_TRUE(initials().empty());
        EXPECT_TRUE(fs::exists(m_a));
        EXPECT_TRUE(fs::exists(m_b));
    }
}

TEST_F(LauncherTest, PrintRelayLoadsTheOlderBundleOnOlderSystems)
{
    stageBundle("STPParcel.bundle");
    LauncherApp launcher(lv::launcher::kPrintRelay, appOf(lv::launcher::kPrintRelay), services());
    EXPECT_EQ(suite() / "Bundles/STPDeluxe.bundle", launcher.bundlePath());
    for (const std::uint32_t version : {0x1058u, 0x1060u}) {
        lv::core::setEmulatedSystemVersionForTesting(version);
        EXPECT_EQ(suite() / "Bundles/STPDeluxe.bundle", launcher.bundlePath());
    }
    for (const std::uint32_t version : {0x1028u, 0x1039u, 0x104Bu}) {
        lv::core::setEmulatedSystemVersionForTesting(version);
        EXPECT_EQ(suite() / "Bundles/STPParcel.bundle", launcher.bundlePath());
    }
    launcher.openDocuments({m_a.string()});
    EXPECT_EQ(1u, takeCalls().size());
}

TEST_F(LauncherTest, NothingIsLoadedUnlessEveryItemNamesAFile)
{
    stageBundle("STMParcel.bundle");
    LauncherApp launcher(lv::launcher::kMailRelay, appOf(lv::launcher::kMailRelay), services());
    const std::string missing = (m_home.home() / "scans/gone.pdf").string();
    for (const std::vector<std::string>& items : {std::vector<std::string>{},
                                                  {m_a.string(), missing, m_b.string()},
                                                  {"http://example.invalid/a.pdf"},
                                                  {"file://host/a.pdf"},
                                                  {"file:///tmp/%zz"}}) {
        launcher.openDocuments(items);
        EXPECT_FALSE(launcher.hasBundleInstance());
    }
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(0, m_terminated);
}

TEST_F(LauncherTest, MissingBundleAlertsAndQuitsOnlyInPrintRelay)
{
    {
        LauncherApp print(lv::launcher::kPrintRelay, appOf(lv::launcher::kPrintRelay), services());
        print.openDocuments({m_a.string()});
    }
    ASSERT_EQ(1u, m_alerts.requests().size());
    EXPECT_EQ("Can't Find PrintRelay.Bundle", m_alerts.requests()[0].message);
    EXPECT_EQ(1, m_terminated);

    LauncherApp mail(lv::launcher::kMailRelay, appOf(lv::launcher::kMailRelay), services());
    mail.openDocuments({m_a.string()});
    EXPECT_EQ(1u, m_alerts.requests().size());  // it stays idle, saying nothing
    EXPECT_EQ(1, m_terminated);
}

// PrintRelay's alert speaks from PrintRelay's own strings, each text its key when they have
// none; its window bar carries the "PrintRelay - Message" title.
TEST_F(LauncherTest, PrintRelaysAlertIsInItsOwnWords)
{
    const fs::path own = appOf(lv::launcher::kPrintRelay) / "Contents/Resources/English.lproj";
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "with its strings" : "without");
        if (staged) {
            fs::create_directories(own);
            fs::copy_file(LV_LAUNCHER_RESOURCES "/PrintRelay/English.lproj/Localizable.strings",
                          own / "Localizable.strings");
        }
        LauncherApp print(lv::launcher::kPrintRelay, appOf(lv::launcher::kPrintRelay), services());
        print.openDocuments({m_a.string()});
        ASSERT_FALSE(m_alerts.requests().empty());
        const lv::plat::AlertRequest shown = m_alerts.requests().back();
        EXPECT_EQ(staged ? "Print - Message" : "PrintRelay - Message", shown.windowTitle);
        EXPECT_EQ(staged ? "Print" : "PrintRelay", shown.title);
        const std::string message = print.getLocalString(nullptr, "Can't Find PrintRelay.Bundle");
        EXPECT_EQ(staged ? message : "Can't Find PrintRelay.Bundle", shown.message);
        EXPECT_EQ(staged, message != "no  value" && message != shown.title &&
                              message != "Can't Find PrintRelay.Bundle");
        EXPECT_EQ(std::vector<std::string>{"OK"}, shown.buttons);
    }
    EXPECT_EQ(2, m_terminated);
    LauncherApp print(lv::launcher::kPrintRelay, appOf(lv::launcher::kPrintRelay), services());
    EXPECT_EQ("no  value", print.getLocalString(nullptr, "NO_SUCH_KEY"));
    EXPECT_EQ("no  value", print.getLocalString("Bundles/STPDeluxe.bundle", "PrintRelay"));
}

// The note launchers log why an open-documents event opened nothing; the others log their own
// line.
TEST_F(LauncherTest, TheNoteLaunchersLogWhyNothingWasOpened)
{
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    const std::string missing = (m_home.home() / "scans/gone.pdf").string();
    const struct
    {
        std::optional<std::vector<std::string>> items;  // none: no direct object
        const char* line;
    } cases[] = {
        {std::nullopt, "directObjectDescriptor get failed."},
        {std::vector<std::string>{}, "lCount == 0."},
        {std::vector<std::string>{m_a.string(), missing}, "desc get failed."},
        {std::vector<std::string>{"http://example.invalid/a.pdf"}, "desc get failed."},
        {std::vector<std::string>{"file:///tmp/%zz"}, "urlRef create failed."},
    };
    for (const LauncherProfile* profile :
         {&lv::launcher::kNoteRelay, &lv::launcher::kDocsRelay, &lv::launcher::kMailRelay}) {
        LauncherApp launcher(*profile, appOf(*profile), services());
        for (const auto& c : cases) {
            const std::size_t before = console.entries().size();
            if (c.items) {
                launcher.openDocuments(*c.items);
            } else {
                launcher.openWithoutDirectObject();
            }
            const std::vector<lv::plat::RecordingSysLog::Entry> lines = console.entries();
            ASSERT_EQ(before + 1, lines.size()) << profile->name << " " << c.line;
            const std::string expected =
                std::string("S2EN2AppController: handleLaunchedEvent: ") + c.line;
            if (profile->entry == lv::launcher::Entry::Note) {
                EXPECT_EQ(expected, lines.back().line) << profile->name;
            } else {
                EXPECT_EQ(0u, lines.back().line.rfind("MailRelay: ", 0)) << lines.back().line;
            }
        }
    }
    lv::plat::setConsoleForTesting(nullptr);
    EXPECT_TRUE(takeCalls().empty());
}

// The Help action opens the page the strings of the bundle loaded on the running system name:
// a launcher reading another bundle's strings finds no page.
TEST_F(LauncherTest, TheHelpActionOpensThePageItsBundlesStringsName)
{
    const fs::path book = lv::test::stageHelpBook(lv::paths::mainBundle());
    lv::test::RecordingXdgOpen xdg(m_home.root());
    const struct
    {
        const LauncherProfile* profile;
        std::uint32_t system;
        const char* bundle;  // whose strings are staged
        const char* page;    // null: no Help action
    } cases[] = {
        {&lv::launcher::kPrintRelay, 0, "STPDeluxe", "lvh_sp_03.htm"},
        {&lv::launcher::kPrintRelay, 0x1049, "STPParcel", "lvh_sp_03.htm"},
        {&lv::launcher::kMailRelay, 0, "STMParcel", "email.html"},
        {&lv::launcher::kFolderRelay, 0x1039, "Folderdrop", "folderdrop.html"},
        {&lv::launcher::kNoteRelay, 0, "STNB2", nullptr},
        {&lv::launcher::kDocsRelay, 0, "Docsdrop", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->name) + " " + std::to_string(c.system));
        fs::remove_all(suite() / "Bundles");
        const fs::path lproj =
            suite() / "Bundles" / (std::string(c.bundle) + ".bundle") / "Contents/Resources";
        fs::create_directories(lproj);
        fs::copy(std::string(LV_DESTINATIONS_DIR "/") + c.bundle + "/resources/English.lproj",
                 lproj / "English.lproj", fs::copy_options::recursive);
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        const LauncherApp launcher(*c.profile, appOf(*c.profile), services());
        EXPECT_EQ(c.page != nullptr, launcher.hasHelp());
        const std::int32_t rc = launcher.showHelp();
        if (c.page == nullptr) {
            EXPECT_EQ(-50, rc);
            EXPECT_TRUE(xdg.takeTargets().empty());
            continue;
        }
        EXPECT_EQ(0, rc);
        std::string page;
        EXPECT_EQ("", lv::test::oneInstalledPageOpened(xdg, book, &page));
        EXPECT_EQ(c.page, page);
    }
}

// The Help key in a window of the program opens the launcher's Help once; a shortcut of the
// window's own on that key keeps it.
TEST_F(LauncherTest, TheHelpKeyInAnyWindowOpensTheLaunchersHelp)
{
    int shown = 0;
    lv::launcher::HelpKey help([&shown] { ++shown; });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << "shortcuts act in the active window";
    QTest::keyClick(field, Qt::Key_F1);
    EXPECT_EQ(1, shown) << "once, though the key travels to the window";
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(1, shown);
    EXPECT_EQ("a", field->text().toStdString());
    int ownHelp = 0;
    QShortcut own(QKeySequence::HelpContents, &window);
    QObject::connect(&own, &QShortcut::activated, [&ownHelp] { ++ownHelp; });
    QTest::keyClick(field, Qt::Key_F1);
    EXPECT_EQ(1, ownHelp);
    EXPECT_EQ(1, shown);
}

TEST_F(LauncherTest, RegistrationSendsTheRecordAndAnswersByEachLaunchersRule)
{
    struct Case
    {
        const LauncherProfile* profile;
        bool sent;
        std::int32_t reply;
        std::int32_t answer;
    };
    const Case cases[] = {
        {&lv::launcher::kPrintRelay, true, 4096, 0}, {&lv::launcher::kPrintRelay, true, 0, 1},
        {&lv::launcher::kPrintRelay, false, 0, 0},   {&lv::launcher::kFolderRelay, true, 4096, 0},
        {&lv::launcher::kFolderRelay, true, 0, 1},   {&lv::launcher::kMailRelay, true, 4096, 1},
        {&lv::launcher::kMailRelay, false, 0, 1},    {&lv::launcher::kNoteRelay, true, 4096, 1},
        {&lv::launcher::kDocsRelay, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile->name) + " " + std::to_string(c.reply));
        m_sent = c.sent;
        m_reply = c.reply;
        m_records.clear();
        LauncherApp launcher(*c.profile, appOf(*c.profile), services());
        EXPECT_EQ(c.answer, launcher.appleEventRegist2Lumivane());
        ASSERT_EQ(1u, m_records.size());
        EXPECT_EQ(expectedRecord(c.profile->registrationId, appOf(*c.profile).string()),
                  m_records[0]);
    }
    // The id field of NoteRelay holds exactly its 27 characters; a long path with blanks and
    // non-ASCII letters goes in unescaped, cut to 255 bytes, a trailing "/" dropped.
    const std::string deep = "/Vol\xC3\xBCme x/" + std::string(300, 'd');
    const auto params =
        lv::launcher::registrationParams(lv::launcher::kNoteRelay, fs::path(deep + "/"));
    EXPECT_EQ(27u, std::strlen(params.szBundleID));
    EXPECT_EQ(deep.substr(0, 255), std::string(params.szAppPath));
    EXPECT_EQ(
        "/x",
        std::string(
            lv::launcher::registrationParams(lv::launcher::kMailRelay, fs::path("/x/")).szAppPath));
}

// The programs on the private session bus, staged as the install step lays them out.
class LauncherProcessTest : public LauncherTest
{
protected:
    LauncherProcessTest()
    {
        const std::string tag = ".t" + std::to_string(::getpid());
        m_managerId = "jp.co.orv.Lumivane.V10L10" + tag;
        m_printId = "jp.co.orv.Lumivane.STPApp" + tag;
        fs::create_directories(suite() / "Lumivane Manager.app/Contents");
        EXPECT_EQ(0, lv::plist::writeFile(suite() / "Lumivane Manager.app/Contents/Info.plist",
                                          Value(Dict{{"CFBundleIdentifier", m_managerId},
                                                     {"CFBundleSignature", "LMVN"}})));
        const fs::path app = appOf(lv::launcher::kPrintRelay);
        fs::create_directories(app / "Contents/MacOS");
        fs::copy_file(LV_PRINT_RELAY_BIN, app / "Contents/MacOS/PrintRelay");
        EXPECT_EQ(0, lv::plist::writeFile(app / "Contents/Info.plist",
                                          Value(Dict{{"CFBundleIdentifier", m_printId},
                                                     {"CFBundleExecutable", "PrintRelay"},
                                                     {"CFBundleSignature", "LVPT"}})));
    }

    ~LauncherProcessTest() override
    {
        for (QProcess* p : {&m_first, &m_second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(lv::test::scaledMs(5000));
            }
        }
        lv::plat::releaseSingleInstance(m_managerId);
    }

    void start(QProcess& process, const QStringList& files = {})
    {
        startProgram(process, appOf(lv::launcher::kPrintRelay) / "Contents/MacOS/PrintRelay",
                     files);
    }

    // How a program is started: by hand, or by a Zarer Aror (played by this process), whose
    // launch names the launching process.
    enum class By
    {
        Hand,
        ZarerAror,
    };

    void startProgram(QProcess& process, const fs::path& program,
                      const std::vector<fs::path>& files, By by = By::Hand)
    {
        QStringList arguments;
        for (const fs::path& f : files) {
            arguments << QString::fromStdString(f.string());
        }
        startProgram(process, program, arguments, by);
    }

    static QProcessEnvironment programEnvironment(By by)
    {
        // Under the address sanitizer the launcher records whole allocation stacks, so that
        // the leak check can tell Qt's own D-Bus thread, which a program ending right after
        // its first bus calls sometimes leaves behind, from a leak of ours. The frame that
        // tells it is the third to fifth above the allocation: ten frames keep it, and cost a
        // third of the usual thirty.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (environment.contains("ASAN_OPTIONS")) {
            environment.insert("ASAN_OPTIONS",
                               environment.value("ASAN_OPTIONS") +
                                   ":fast_unwind_on_malloc=0:malloc_context_size=10");
        }
        environment.remove(lv::plat::kLauncherPidVariable);
        if (by == By::ZarerAror) {
            environment.insert(lv::plat::kLauncherPidVariable, QString::number(::getpid()));
        }
        return environment;
    }

    void startProgram(QProcess& process, const fs::path& program, const QStringList& files,
                      By by = By::Hand)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setProcessEnvironment(programEnvironment(by));
        process.start(QString::fromStdString(program.string()), files);
    }

    // A launcher staged with its description naming its destination setting file; its
    // bundle id.
    std::string stageProgram(const LauncherProfile& profile, const char* binary)
    {
        const std::string name = profile.name;
        const std::string id = "jp.co.orv.Lumivane." + name + ".t" + std::to_string(::getpid());
        const fs::path app = appOf(profile);
        fs::create_directories(app / "Contents/MacOS");
        fs::copy_file(binary, app / "Contents/MacOS" / name, fs::copy_options::overwrite_existing);
        EXPECT_EQ(0, lv::plist::writeFile(
                         app / "Contents/Info.plist",
                         Value(Dict{{"CFBundleIdentifier", id}, {"CFBundleExecutable", name}})));
        EXPECT_EQ(0,
                  lv::plist::writeFile(
                      app / "Contents/LumivaneInfo.plist",
                      Value(Dict{{"Application", Dict{{"SettingFile", settingFile(profile)}}}})));
        stageBundle(profile.bundle);
        fs::create_directories(lv::paths::preferencesDir());
        return id;
    }
    static std::string settingFile(const LauncherProfile& profile)
    {
        return std::string(profile.name) + "TestSetting.plist";
    }
    // What the manager (1) or the Zarer Aror (2) writes before it starts the destination.
    static void launchMode(const LauncherProfile& profile, int mode)
    {
        EXPECT_EQ(0, lv::plist::writeFile(lv::paths::preferencesDir() / settingFile(profile),
                                          Value(Dict{{"LaunchMode", mode}})));
    }
    // A second start has handed its files over and stays to answer for their run.
    static bool answersForItsFiles(const std::string& name)
    {
        for (const std::string& line : linesOf(lv::paths::logsDir() / "Console.log")) {
            if (line.find(name + ": the files went to the running one") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool onBus(const std::string& name)
    {
        return MainLoop::runUntil(
            [&] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QString::fromStdString(name));
            },
            kLimit);
    }

    // 'lvec'/'lvrg' to the launcher, answered while this process keeps serving the bus.
    std::optional<std::int32_t> requestRegistration()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromStdString(m_printId), lv::plat::kManagerObjectPath,
            lv::plat::kManagerInterface, "HandleEvent");
        call.setArguments({QVariant::fromValue(0x6c766563u), QVariant::fromValue(0x6c767267u)});
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 20000);
        if (!MainLoop::runUntil([&] { return pending.isFinished(); }, kLimit) ||
            pending.isError()) {
            return std::nullopt;
        }
        return QDBusPendingReply<int>(pending).value();
    }

    std::string m_managerId;
    std::string m_printId;
    QProcess m_first;
    QProcess m_second;
};

TEST_F(LauncherProcessTest, OneInstanceAndTheRegistrationRecordOnTheBus)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    lv::plat::DBusRequestServer manager;
    ASSERT_TRUE(manager.registerOnSessionBus());
    ASSERT_EQ(lv::plat::InstanceClaim::First, lv::plat::claimSingleInstance(m_managerId));
    std::vector<std::vector<std::uint8_t>> received;
    manager.setEventHandler(0x6c766563u, 0x6c766964u,  // 'lvec' 'lvid'
                            [&](const std::optional<std::vector<std::uint8_t>>& param) {
                                received.push_back(param.value_or(std::vector<std::uint8_t>{}));
                                return std::int32_t{4096};  // kind 256 is never accepted
                            });

    start(m_first);
    ASSERT_TRUE(onBus(m_printId));
    EXPECT_EQ(std::optional<std::int32_t>(0), requestRegistration());  // refused: answers 0
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(
        expectedRecord("jp.co.orv.Lumivane.PrintRelay", appOf(lv::launcher::kPrintRelay).string()),
        received[0]);

    // A second start brings the first forward and ends with 0; the first goes on.
    start(m_second);
    ASSERT_TRUE(
        MainLoop::runUntil([&] { return m_second.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(QProcess::NormalExit, m_second.exitStatus());
    EXPECT_EQ(0, m_second.exitCode());
    EXPECT_EQ(QProcess::Running, m_first.state());
    EXPECT_EQ(std::optional<std::int32_t>(0), requestRegistration());

    m_first.terminate();
    ASSERT_TRUE(
        MainLoop::runUntil([&] { return m_first.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(0, m_first.exitCode());
}

TEST_F(LauncherProcessTest, StartedWithTwoFilesItRunsItsBundleWhichEndsIt)
{
    stageBundle("STPDeluxe.bundle");
    start(m_first, {QString::fromStdString(m_a.string()), QString::fromStdString(m_b.string())});
    ASSERT_TRUE(
        MainLoop::runUntil([&] { return m_first.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(QProcess::NormalExit, m_first.exitStatus());
    EXPECT_EQ(0, m_first.exitCode());
    EXPECT_EQ(
        (std::vector<std::string>{
            "initial " + m_a.string() + "|" + m_b.string() + " opWnd=1 config=" +
                (lv::paths::preferencesDir() / "jp.co.orv.Lumivane.PrintRelay.plist").string(),
            "release"}),
        takeCalls());
}

// A second start while the first PrintRelay is busy with a run (its print panel open) hands
// its files to the first and ends with 0; they get a run of their own once the first run has
// ended, and PrintRelay ends after it.
TEST_F(LauncherProcessTest, ASecondStartDuringARunHandsItsFilesToTheFirst)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    stageBundle("STPDeluxe.bundle");
    const fs::path hold = m_home.home() / "destination-holds";
    std::ofstream(hold) << "1\n";
    const fs::path calls = m_home.home() / "destination-calls.txt";
    const auto handed = [&](const fs::path& file) {
        return MainLoop::runUntil(
            [&] {
                for (const std::string& call : linesOf(calls)) {
                    if (call.rfind("initial " + file.string() + " ", 0) == 0) {
                        return true;
                    }
                }
                return false;
            },
            kLimit);
    };
    start(m_first, {QString::fromStdString(m_a.string())});
    ASSERT_TRUE(handed(m_a));

    start(m_second, {QString::fromStdString(m_b.string())});
    ASSERT_TRUE(
        MainLoop::runUntil([&] { return m_second.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(QProcess::NormalExit, m_second.exitStatus());
    EXPECT_EQ(0, m_second.exitCode());
    EXPECT_EQ(QProcess::Running, m_first.state()) << "the first run goes on";

    fs::remove(hold);  // the first run ends
    ASSERT_TRUE(handed(m_b)) << "the second start's files were handed over after it";
    ASSERT_TRUE(
        MainLoop::runUntil([&] { return m_first.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(0, m_first.exitCode());
    const std::string config =
        (lv::paths::preferencesDir() / "jp.co.orv.Lumivane.PrintRelay.plist").string();
    // the run of the handed files is asked for its code, for a start that answers for it
    EXPECT_EQ(
        (std::vector<std::string>{
            "initial " + m_a.string() + " opWnd=1 config=" + config, "release",
            "initial " + m_b.string() + " opWnd=1 config=" + config, "getReturnCode", "release"}),
        takeCalls());
}

// The five programs, as the install lays them out.
struct RelayProgram
{
    const LauncherProfile& profile;
    const char* binary;
};
const RelayProgram kRelayPrograms[] = {
    {lv::launcher::kPrintRelay, LV_PRINT_RELAY_BIN},
    {lv::launcher::kMailRelay, LV_MAIL_RELAY_BIN},
    {lv::launcher::kFolderRelay, LV_FOLDER_RELAY_BIN},
    {lv::launcher::kNoteRelay, LV_NOTE_RELAY_BIN},
    {lv::launcher::kDocsRelay, LV_DOCS_RELAY_BIN},
};

// The runs the program's bundle was handed, file by file, from the calls it recorded.
std::map<std::string, int> runsOf(const std::vector<std::string>& calls)
{
    std::map<std::string, int> runs;
    for (const std::string& call : calls) {
        for (const std::string_view entry : {"initial ", "initializeWithFiles "}) {
            if (call.rfind(entry, 0) == 0) {
                const std::string files = call.substr(entry.size());
                ++runs[files.substr(0, files.find(" opWnd"))];
            }
        }
    }
    return runs;
}

// The Zarer Aror wrote launch mode 2 into the setting file for an earlier launch; the program
// is then started by hand, and handed more files by hand while its first run is busy. Nobody
// waits for its reports: each run ends by itself, every list is run once, and the program
// ends.
TEST_F(LauncherProcessTest, AStartByHandAfterAZarerArorLaunchEndsAndRunsEveryListOnce)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    const fs::path hold = m_home.home() / "destination-holds";
    const fs::path calls = m_home.home() / "destination-calls.txt";
    const fs::path c = m_home.home() / "scans/c.pdf";
    std::ofstream(c) << "%PDF-1.4\n";
    for (const RelayProgram& program : kRelayPrograms) {
        const std::string name = program.profile.name;
        SCOPED_TRACE(name);
        const std::string id = stageProgram(program.profile, program.binary);
        const fs::path binary = appOf(program.profile) / "Contents/MacOS" / name;
        launchMode(program.profile, 2);
        std::ofstream(m_home.home() / "destination-reports") << id << "\n";
        std::ofstream(hold) << "1\n";
        int reports = 0;
        auto& center = lv::plat::DistributedNotificationCenter::defaultCenter();
        QProcess first;
        QProcess second;
        QProcess third;
        ASSERT_TRUE(center.addObserver(&reports, "Application return code", "",
                                       [&](const lv::plat::DistributedNotification& n) {
                                           if (n.senderPid != 0 &&
                                               n.senderPid == first.processId()) {
                                               ++reports;
                                           }
                                       }));
        startProgram(first, binary, {m_a});
        ASSERT_TRUE(
            MainLoop::runUntil([&] { return runsOf(linesOf(calls)).count(m_a.string()); }, kLimit));
        startProgram(second, binary, {m_b});
        startProgram(third, binary, {c});
        for (QProcess* p : {&second, &third}) {
            ASSERT_TRUE(
                MainLoop::runUntil([&] { return p->state() == QProcess::NotRunning; }, kLimit));
            EXPECT_EQ(0, p->exitCode()) << "handed its files over";
        }

        fs::remove(hold);  // the first run ends; the lists after it do not hold
        ASSERT_TRUE(
            MainLoop::runUntil([&] { return first.state() == QProcess::NotRunning; }, kLimit))
            << "the program waits for a Zarer Aror that did not start it";
        center.removeObserver(&reports);
        EXPECT_EQ(QProcess::NormalExit, first.exitStatus());
        EXPECT_EQ(0, first.exitCode());
        EXPECT_EQ(
            (std::map<std::string, int>{{m_a.string(), 1}, {m_b.string(), 1}, {c.string(), 1}}),
            runsOf(linesOf(calls)));
        EXPECT_EQ(0, reports) << "nobody waits for a report";
        for (QProcess* p : {&first, &second, &third}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(lv::test::scaledMs(5000));
            }
        }
        fs::remove(calls);
    }
}

// A start the Zarer Aror made (it names the Zarer Aror's process, played here) while the
// program, started by hand, is busy hands its files to the running one and stays until their
// run is over: the Zarer Aror answers only the process it started, and waits for its report
// and its end. The running one reports nothing (nobody waits for it); the start reports the
// code the run of its files ended with as its own, once, and ends when it is answered.
TEST_F(LauncherProcessTest, AStartFromTheZarerArorAnswersForTheFilesItHandedOver)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    // the Zarer Aror answers from the manager's bus name
    ASSERT_EQ(lv::plat::InstanceClaim::First, lv::plat::claimSingleInstance(m_managerId));
    const fs::path hold = m_home.home() / "destination-holds";
    const fs::path reports = m_home.home() / "destination-reports";
    const fs::path calls = m_home.home() / "destination-calls.txt";
    std::ofstream(m_home.home() / "destination-code") << "1\n";  // the user backed out
    for (const RelayProgram& program : kRelayPrograms) {
        const std::string name = program.profile.name;
        SCOPED_TRACE(name);
        const std::string id = stageProgram(program.profile, program.binary);
        const fs::path binary = appOf(program.profile) / "Contents/MacOS" / name;
        launchMode(program.profile, 1);  // the manager started the first
        std::ofstream(hold) << "1\n";
        QProcess first;
        QProcess second;
        startProgram(first, binary, {m_a});
        ASSERT_TRUE(
            MainLoop::runUntil([&] { return runsOf(linesOf(calls)).count(m_a.string()); }, kLimit));

        // The Zarer Aror writes the setting file, starts the destination and waits for it.
        launchMode(program.profile, 2);
        std::ofstream(reports) << id << "\n";
        struct Report
        {
            std::optional<std::int32_t> code;
            std::string bundleId;
        };
        std::vector<Report> answered;
        int others = 0;
        auto& center = lv::plat::DistributedNotificationCenter::defaultCenter();
        ASSERT_TRUE(center.addObserver(
            &answered, "Application return code", "",
            [&](const lv::plat::DistributedNotification& n) {
                // other tests' programs may post on the same session bus
                if (n.senderPid != 0 && n.senderPid == first.processId()) {
                    ++others;  // not from the process it started: not answered
                    return;
                }
                if (n.senderPid == 0 || n.senderPid != second.processId()) {
                    return;
                }
                Report report;
                std::int32_t code = -1;
                if (const auto it = n.userInfo ? n.userInfo->find("Return code")
                                               : lv::plist::Dict::const_iterator();
                    n.userInfo && it != n.userInfo->end() && it->second.toInt32(&code)) {
                    report.code = code;
                }
                if (const auto it = n.userInfo ? n.userInfo->find("bundleID")
                                               : lv::plist::Dict::const_iterator();
                    n.userInfo && it != n.userInfo->end() && it->second.asString()) {
                    report.bundleId = *it->second.asString();
                }
                answered.push_back(report);
                (void)center.post("Hopdeck return code", "", nullptr);
            }));
        startProgram(second, binary, {m_b}, By::ZarerAror);
        ASSERT_TRUE(MainLoop::runUntil(
            [&] { return answersForItsFiles(name) || second.state() == QProcess::NotRunning; },
            kLimit));
        EXPECT_EQ(QProcess::Running, second.state())
            << "the start the Zarer Aror watches stays while its files wait";

        fs::remove(hold);  // the first run ends
        ASSERT_TRUE(
            MainLoop::runUntil([&] { return second.state() == QProcess::NotRunning; }, kLimit));
        center.removeObserver(&answered);
        EXPECT_EQ(1, runsOf(linesOf(calls))[m_b.string()])
            << "it ended only after its files were run, once";
        EXPECT_EQ(0, second.exitCode());
        EXPECT_EQ(0, others) << "the running one was not started by the Zarer Aror";
        ASSERT_EQ(1u, answered.size()) << "one report, from the process it started";
        EXPECT_EQ(std::optional<std::int32_t>(1), answered[0].code) << "the code of the run";
        EXPECT_EQ(id, answered[0].bundleId);
        ASSERT_TRUE(
            MainLoop::runUntil([&] { return first.state() == QProcess::NotRunning; }, kLimit));
        EXPECT_EQ(0, first.exitCode());
        for (QProcess* p : {&first, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(lv::test::scaledMs(5000));
            }
        }
        fs::remove(reports);
        fs::remove(calls);
    }
}

// The Zarer Aror's launch names its process, but that process has ended by the time the run
// ends (played by a shell that starts the program and ends): nobody can answer, so the run
// ends by itself and the program with it.
TEST_F(LauncherProcessTest, AStartWhoseZarerArorHasGoneEndsItsRunByItself)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    const std::string id = stageProgram(lv::launcher::kPrintRelay, LV_PRINT_RELAY_BIN);
    const fs::path binary = appOf(lv::launcher::kPrintRelay) / "Contents/MacOS/PrintRelay";
    launchMode(lv::launcher::kPrintRelay, 2);
    std::ofstream(m_home.home() / "destination-reports") << id << "\n";
    const fs::path hold = m_home.home() / "destination-holds";
    std::ofstream(hold) << "1\n";
    const fs::path calls = m_home.home() / "destination-calls.txt";
    QProcess launcher;
    QProcessEnvironment environment = programEnvironment(By::Hand);
    environment.insert("RELAY", QString::fromStdString(binary.string()));
    environment.insert("SCAN", QString::fromStdString(m_a.string()));
    launcher.setProcessEnvironment(environment);
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start("/bin/sh", {"-c", QString("%1=$$ \"$RELAY\" \"$SCAN\" >/dev/null & echo $!")
                                         .arg(lv::plat::kLauncherPidVariable)});
    ASSERT_TRUE(launcher.waitForFinished(lv::test::scaledMs(10000)));
    const int relay = launcher.readAllStandardOutput().trimmed().toInt();
    ASSERT_GT(relay, 0);
    ASSERT_TRUE(
        MainLoop::runUntil([&] { return runsOf(linesOf(calls)).count(m_a.string()); }, kLimit));

    fs::remove(hold);  // the run ends after its launcher has gone
    const bool ended = MainLoop::runUntil(
        [&] {
            const std::vector<std::string> lines = linesOf(calls);
            return std::find(lines.begin(), lines.end(), "release") != lines.end();
        },
        kLimit);
    if (!ended) {
        ::kill(relay, SIGKILL);
    }
    ASSERT_TRUE(ended) << "the program waits for a Zarer Aror that has gone";
    const std::vector<std::string> lines = linesOf(calls);
    EXPECT_EQ(0, std::count(lines.begin(), lines.end(), "report"));
}

// The running one ends before it ran the handed files (killed here): the start that answers
// for them ends too, so the Zarer Aror that watches it is not left waiting.
TEST_F(LauncherProcessTest, AStartAnsweringForHandedFilesEndsWhenTheRunningOneHasGone)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    (void)stageProgram(lv::launcher::kPrintRelay, LV_PRINT_RELAY_BIN);
    const fs::path binary = appOf(lv::launcher::kPrintRelay) / "Contents/MacOS/PrintRelay";
    std::ofstream(m_home.home() / "destination-holds") << "1\n";
    launchMode(lv::launcher::kPrintRelay, 1);
    startProgram(m_first, binary, {m_a});
    ASSERT_TRUE(MainLoop::runUntil(
        [&] { return !linesOf(m_home.home() / "destination-calls.txt").empty(); }, kLimit));
    launchMode(lv::launcher::kPrintRelay, 2);
    startProgram(m_second, binary, {m_b}, By::ZarerAror);
    ASSERT_TRUE(MainLoop::runUntil(
        [&] {
            return answersForItsFiles("PrintRelay") || m_second.state() == QProcess::NotRunning;
        },
        kLimit));
    ASSERT_EQ(QProcess::Running, m_second.state());

    m_first.kill();
    ASSERT_TRUE(
        MainLoop::runUntil([&] { return m_second.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(QProcess::NormalExit, m_second.exitStatus());
    EXPECT_TRUE(fs::exists(m_b)) << "its files stay where they are";
}

}  // namespace

namespace {

class LauncherDescriptionTest : public LauncherTest
{
};

TEST_F(LauncherDescriptionTest, SavePlistInfoWritesEachLaunchersDescriptionInItsPlace)
{
    struct Case
    {
        const LauncherProfile* profile;
        const char* file;    // written under the launcher's bundle; null: nothing written
        const char* bundle;  // "Application" / "Bundle"; null: absent
        const char* function;
        bool scanning;
    };
    const Case cases[] = {
        {&lv::launcher::kPrintRelay, "/Contents/LumivaneInfo.plist", "STPParcel.bundle",
         "runSTPConfig", true},
        {&lv::launcher::kMailRelay, "/Contents/LumivaneInfo.plist", "STMParcel.bundle",
         "runSTMConfigForCarbon", false},
        {&lv::launcher::kFolderRelay, "/Contents/infotest.plist", nullptr, nullptr, false},
        {&lv::launcher::kNoteRelay, nullptr, nullptr, nullptr, false},
        {&lv::launcher::kDocsRelay, nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile->name);
        const fs::path app = appOf(*c.profile);
        fs::create_directories(app / "Contents");
        std::string holder = "unchanged";
        // a trailing "/" of the bundle path is not part of the derived bundle path
        EXPECT_EQ(0, lv::launcher::savePlistInfo(*c.profile, app.string() + "/", &holder));
        if (c.file == nullptr) {
            EXPECT_EQ("unchanged", holder);
            EXPECT_FALSE(fs::exists(app / "Contents/LumivaneInfo.plist"));
            continue;
        }
        EXPECT_EQ(c.file, holder);
        Value read;
        ASSERT_EQ(0, lv::plist::readFile(app.string() + c.file, &read));
        const std::string name = c.profile->name;
        EXPECT_EQ(name + ".app", *read.find("Description")->asString());
        EXPECT_EQ(name, *read.find("Label")->asString());
        std::int32_t n = -1;
        ASSERT_TRUE(read.find("Config Index")->toInt32(&n));
        EXPECT_EQ(0, n);
        const Value* application = read.find("Application");
        ASSERT_NE(nullptr, application);
        ASSERT_TRUE(application->find("Wait")->toInt32(&n));
        EXPECT_EQ(1, n);
        EXPECT_EQ(c.scanning, read.find("Scanning Settings") != nullptr);
        if (c.bundle == nullptr) {
            EXPECT_EQ(1u, application->asDict()->size());
            continue;
        }
        EXPECT_EQ((suite() / "Bundles" / c.bundle).string(),
                  *application->find("Bundle")->asString());
        EXPECT_EQ(c.function, *application->find("BundleSetting")->asString());
        ASSERT_TRUE(application->find("AppSetting")->toInt32(&n));
        EXPECT_EQ(1, n);
    }
    // PrintRelay's destination takes PDF files only
    Value print;
    ASSERT_EQ(0, lv::plist::readFile(
                     appOf(lv::launcher::kPrintRelay) / "Contents/LumivaneInfo.plist", &print));
    std::int32_t format = 0;
    ASSERT_TRUE(
        print.find("Scanning Settings")->asArray()->front().find("File Format")->toInt32(&format));
    EXPECT_EQ(1, format);
}

}  // namespace
