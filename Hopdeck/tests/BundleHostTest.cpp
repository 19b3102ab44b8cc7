// The bundle as the main application meets it: staged in an install tree, opened with
// dlopen, exporting only its C names, run through the host's side with the result files
// until "QMCLOSE" brings the return code and the "don't show next time" answer; the
// plain-function path with its own event loop.
#include "lvhopdeckhost/HopdeckHost.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"
#include "lvtest/TimeScale.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using lv::hopdeck::HopdeckHost;
using lv::hopdeck::HostServices;
using lv::hopdeck::RunRecord;
using lv::plat::MainLoop;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

const std::chrono::milliseconds kLimit = lv::test::scaled(std::chrono::milliseconds{20000});

void writePlist(const fs::path& file, const Value& value)
{
    fs::create_directories(file.parent_path());
    ASSERT_EQ(0, lv::plist::writeFile(file, value));
}

class BundleHostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The manager's own application object: the bundle's window needs its widgets.
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char arg0[] = "hopdeck_bundle_tests";
            static char* argv[] = {arg0, nullptr};
            new QApplication(argc, argv);
        }
    }

    BundleHostTest()
    {
        // The bundle as the install step lays it out.
        const fs::path bundle = lv::paths::bundlesDir() / "Hopdeck.bundle/Contents";
        fs::create_directories(bundle / "MacOS");
        fs::create_directories(bundle / "Resources/English.lproj");
        fs::copy_file(LV_HOPDECK_MODULE, bundle / "MacOS/Hopdeck");
        fs::copy_file(LV_HOPDECK_INFO_PLIST, bundle / "Info.plist");
        fs::copy_file(fs::path(LV_HOPDECK_RESOURCES) / "English.lproj/Localizable.strings",
                      bundle / "Resources/English.lproj/Localizable.strings");
        fs::copy(LV_HOPDECK_PICTURES, bundle / "Resources/Pictures", fs::copy_options::recursive);
        for (const char* name : {"a.pdf", "b.pdf"}) {
            const fs::path file = m_home.root() / "scans" / name;
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "%PDF-1.4\n";
            m_files.push_back(file);
        }
    }

    // Three fake destinations in the main application's list.
    void listThreeDestinations()
    {
        Array list;
        for (const char* name : {"One", "Two", "Three"}) {
            const fs::path app = lv::paths::installRoot() / "Apps" / (std::string(name) + ".app");
            writePlist(app / "Contents/Info.plist",
                       Value(Dict{{"CFBundleIdentifier", std::string("com.example.") + name}}));
            writePlist(app / "Contents/LumivaneInfo.plist",
                       Value(Dict{{"Label", name}, {"Application", Dict{{"Hopdeck", 1}}}}));
            list.push_back(
                Value(Dict{{"Application Bundle", std::string("com.example.") + name},
                           {"Application Location", app.string()},
                           {"Application Plist Location", "Contents/LumivaneInfo.plist"}}));
        }
        m_preferences.insert_or_assign("Extension App List", Value(list));
    }

    HostServices services()
    {
        HostServices s;
        s.post = [this](const lv::plat::Notification& n) {
            m_closes.push_back(n.name + (n.userInfo ? " info" : ""));
            if (n.userInfo) {
                m_closeInfo = *n.userInfo;
            }
        };
        s.runAlert = [this](const lv::plat::AlertRequest& r) {
            m_alerts.push_back(r.message);
            // the button titled Yes when there is one, else the default
            for (std::size_t i = 0; i < r.buttons.size(); ++i) {
                if (r.buttons[i] == "Yes") {
                    return static_cast<int>(i + 1);
                }
            }
            return 1;
        };
        s.copyPreferences = [this] { return std::optional<Dict>(m_preferences); };
        s.setPreference = [](std::string_view, const Value*) { return true; };
        return s;
    }

    // A shown top-level window of the bundle by name.
    static QWidget* shown(const char* name)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }

    static void pressEsc(QWidget* window)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window, &press);
    }

    bool waitForClose(std::size_t count)
    {
        return MainLoop::runUntil([&] { return m_closes.size() >= count; }, kLimit);
    }

    lv::test::TempHome m_home;
    std::vector<fs::path> m_files;
    Dict m_preferences;
    std::vector<std::string> m_closes;
    Dict m_closeInfo;
    std::vector<std::string> m_alerts;
};

TEST_F(BundleHostTest, ExportsOnlyItsCNames)
{
    QProcess nm;
    nm.start("nm",
             {"-D", "--defined-only", "--format=posix",
              QString::fromStdString(
                  (lv::paths::bundlesDir() / "Hopdeck.bundle/Contents/MacOS/Hopdeck").string())});
    ASSERT_TRUE(nm.waitForFinished(int(kLimit.count())));
    ASSERT_EQ(0, nm.exitCode());
    std::set<std::string> names;
    std::istringstream lines(nm.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find(' '));
        if (!name.empty() && name.front() != '_') {
            names.insert(name);
        }
    }
    EXPECT_EQ((std::set<std::string>{"QMBundleCreate", "getPlistConfig", "initial",
                                     "releaseQMBundle", "runQMBundle", "setFiles"}),
              names);
}

TEST_F(BundleHostTest, RunWithTheResultFilesEndsWithQMCLOSEAndTheCode)
{
    listThreeDestinations();
    HopdeckHost host(services());
    RunRecord record;
    record.deviceNumber = 30;
    record.resolution = 3;
    ASSERT_TRUE(host.lauch(m_files, record));
    EXPECT_TRUE(host.hasInstance());
    EXPECT_EQ(0u, host.lastRunResults().loadNibFile);
    EXPECT_EQ(0u, host.lastRunResults().sendFileURLs);
    EXPECT_EQ(0u, host.lastRunResults().runQMBundle);
    EXPECT_TRUE(m_closes.empty());  // the run goes on in the event loop
    // The window is up; Esc asks the cancel question, which the host answers with Yes.
    QWidget* window = shown("QMMainMenu");
    ASSERT_NE(nullptr, window);
    pressEsc(window);
    ASSERT_TRUE(waitForClose(1));
    EXPECT_EQ((std::vector<std::string>{"QMCLOSE"}), m_closes);
    EXPECT_EQ(1u, m_alerts.size());
    EXPECT_EQ(0x10008, host.getRetCode());  // closed deleting the files
    EXPECT_TRUE(host.getBoolShowQM());
    EXPECT_EQ(187u, host.getQMStatus());
    EXPECT_EQ(nullptr, shown("QMMainMenu"));

    // Nothing to list: the run says so at once and its message panel ends it.
    m_preferences.erase("Extension App List");
    host.reOpen(m_files);
    EXPECT_EQ(0x10009u, host.lastRunResults().runQMBundle);
    QWidget* panel = shown("m_ErrorMsgWnd");
    ASSERT_NE(nullptr, panel);
    const auto buttons = panel->findChildren<QPushButton*>();
    ASSERT_EQ(3, buttons.size());
    buttons[1]->click();  // "No": the files stay
    ASSERT_TRUE(waitForClose(2));
    EXPECT_EQ(0x10007, host.getRetCode());

    // An empty file list is refused by the bundle.
    host.reOpen({});
    EXPECT_EQ(0x10004u, host.lastRunResults().sendFileURLs);
    panel = shown("m_ErrorMsgWnd");
    ASSERT_NE(nullptr, panel);
    panel->findChildren<QPushButton*>()[1]->click();
    ASSERT_TRUE(waitForClose(3));
}

// The window's "don't show next time" box as the user answers it: ticked, it shows its notice
// and the host hears NO when the run ends; ticked and cleared again in the next run, YES.
TEST_F(BundleHostTest, TheDontShowNextTimeBoxTickedInTheWindowAnswersNo)
{
    listThreeDestinations();
    HopdeckHost host(services());
    ASSERT_TRUE(host.lauch(m_files, RunRecord{}));
    struct Case
    {
        const char* name;
        int clicks;
        bool showNextTime;
    };
    const Case cases[] = {{"ticked", 1, false}, {"ticked_and_cleared", 2, true}};
    std::size_t closes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (closes > 0) {
            host.reOpen(m_files);
        }
        QWidget* window = shown("QMMainMenu");
        ASSERT_NE(nullptr, window);
        const auto boxes = window->findChildren<QCheckBox*>();
        ASSERT_EQ(1, boxes.size());
        QCheckBox* box = boxes.front();
        ASSERT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isChecked()) << "every run starts asking to show the window again";
        m_alerts.clear();
        for (int i = 0; i < c.clicks; ++i) {
            box->click();
        }
        EXPECT_EQ(1u, m_alerts.size()) << "the notice, when the box is ticked";
        pressEsc(window);  // the cancel question, answered Yes
        ASSERT_TRUE(waitForClose(++closes));
        EXPECT_EQ(0x10008, host.getRetCode());
        EXPECT_EQ(c.showNextTime, host.getBoolShowQM());
    }
}

TEST_F(BundleHostTest, NothingRunsWithoutTheBundleAndAReopenSaysSo)
{
    fs::remove_all(lv::paths::bundlesDir());
    HopdeckHost host(services());
    EXPECT_FALSE(host.lauch(m_files, RunRecord{}));
    EXPECT_FALSE(host.hasInstance());
    host.reOpen(m_files);
    EXPECT_EQ((std::vector<std::string>{"QMCLOSE info"}), m_closes);
    EXPECT_EQ((Dict{{"QMREOPENERROR", 0x10000001}}), m_closeInfo);
}

// The plain-function path: the bundle runs the event loop until the host's callback, which
// the run's end reaches through LvQuit, stops it.
TEST_F(BundleHostTest, PlainFunctionsRunTheirOwnEventLoop)
{
    void* library =
        lv::plat::openLibrary(lv::paths::bundlesDir() / "Hopdeck.bundle/Contents/MacOS/Hopdeck",
                              lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, library) << lv::plat::lastLoaderError();
    const auto initial = lv::plat::findFunction<QMInitialFn>(library, "initial");
    const auto setFiles = lv::plat::findFunction<QMSetFilesFn>(library, "setFiles");
    const auto run = lv::plat::findFunction<QMRunQMBundleFn>(library, "runQMBundle");
    const auto release = lv::plat::findFunction<QMReleaseQMBundleFn>(library, "releaseQMBundle");
    ASSERT_TRUE(initial && setFiles && run && release);

    static std::vector<std::string> quits;
    quits.clear();
    ASSERT_EQ(0, initial([](void*, const char* selector, void*) {
                  quits.emplace_back(selector);
                  MainLoop::quit(0);
              }));
    const std::string a = m_files[0].string();
    const char* paths[] = {a.c_str()};
    const QMFileList files{paths, 1};
    EXPECT_EQ(0u, setFiles(&files));
    QMParam param{};
    param.bShowNextTime = 1;
    // Once the window is up, Esc; the bundle's own alert answers the question with its
    // default, which keeps the files.
    QTimer::singleShot(0, [] {
        if (QWidget* window = shown("QMMainMenu")) {
            pressEsc(window);
        }
    });
    EXPECT_EQ(0, run(&param));  // returns once the loop was stopped
    EXPECT_EQ((std::vector<std::string>{"LvQuit:"}), quits);
    EXPECT_EQ(1, param.bShowNextTime);
    EXPECT_EQ(0, param.bDeleteFiles);  // 0x10007 keeps the files
    EXPECT_EQ(0, release());
}

}  // namespace
