// The manager as its own process against the simulator process, on a private session bus:
// one instance, requests of another process, the scanner's arrival, a duplex scan started
// from the menu through the headless user interface, a K230 given its firmware, the crop
// engine's log switched on by the image-test preferences, the end after the simulator went,
// each fault of a scan (the scanner's, and disks without room) ending the job with its code,
// a scanner that stops answering, text pages fed upside down coming out upright, and the
// windowed manager under its own X server with a tray host.
//
// Contents
//   ManagerProcessTest           the staged manager and the simulator as processes, their waits
//   one instance and menus       requests, the Zarer Aror window, a scan error, the K230's
//                                firmware, the crop log, the carrier sheet
//   pages as they come out       upside-down text pages, auto-sized sheets, searchable PDF
//                                text, Chinese and turned pages, a page left as fed, markers
//   ends and faults              the scanner gone, a silent scanner, each fault's code, the
//                                third sheet's fault, a kill mid-job, SIGTERM during recognition
//   descriptions and folders     broken descriptions, the console log, a profile's application,
//                                damaged descriptions, save folders, unreadable settings files,
//                                umask 0, a settings FIFO, the scanner gone at the end
//   WindowedManagerTest          the windowed manager under its own X server: the hand-fed
//                                K6200, jams and their error window, no tray host

#include "lvapp/ExtAppRequest.h"
#include "lvapptest/TestStaging.h"
#include "lvdesttest/FakeMailClient.h"
#include "lvdesttest/FakeNoteImporter.h"
#include "lvdocs/DocsKeychain.h"
#include "lvdocs/DocsSettings.h"
#include "lvdocstest/DocsTestServer.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/ConfigKeys.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvorienttest/EditDistance.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/DBusRequests.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/PrivateKeyring.h"
#include "lvtest/ReadOnlyFolder.h"
#include "lvtest/StagedInstall.h"
#include "lvtest/TempHome.h"
#include "lvtest/TimeScale.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSizeF>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

namespace fs = std::filesystem;
using lv::orienttest::writePgm;
using namespace lv::app;
using lv::orienttest::askew;
using lv::orienttest::editDistance;
using lv::orienttest::oneSpace;
using lv::orienttest::onGrainyPaper;
using lv::orienttest::withoutSpaces;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;
using lv::test::requestRecord;
using lv::test::stageScannerResources;

// The files in the user's Pictures folder, where the main profile saves its results.
std::vector<fs::path> picturesFolderFiles()
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& e :
         fs::directory_iterator(lv::paths::userDir(lv::paths::UserDir::Pictures))) {
        files.push_back(e.path());
    }
    return files;
}

// How long a step of the manager process may take before the test gives up. A step ends the
// wait as soon as it shows; the limit is generous because a whole scan under the thread
// sanitizer on a busy machine takes tens of seconds.
const std::chrono::milliseconds kLimit = lv::test::scaled(std::chrono::milliseconds{120000});

// The simulated 8830 of a calibrated unit (a neutral lens, both faces starting at the scan
// window's left edge), before its sheets.
constexpr const char* k8830 =
    "model 0x1096\ncycle 100\nwarmup 100\n"
    "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n";

constexpr const char* kUniteDomain = "jp.co.orv.Lumivane.P2IPAIRSET";

// The carrier-sheet plug-in's bundle in the main bundle's PlugIns folder, as installed.
void stageCarrierSheetPlugIn(const fs::path& mainBundle)
{
    const fs::path contents = mainBundle / "Contents/PlugIns/P2IPAIRSET.bundle/Contents";
    fs::create_directories(contents / "MacOS");
    fs::copy_file(LV_P2I_INFO_PLIST, contents / "Info.plist");
    fs::copy_file(LV_P2I_MODULE, contents / "MacOS/P2IPAIRSET");
}

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What Tesseract prints for an image read with `args`; nothing when it did not finish within
// `limit`. It reads on one thread: its OpenMP threads spin while they wait for each other,
// which on a machine busy with other tests stretches a one-second reading to a minute.
std::optional<std::string> tesseract(const QStringList& args, std::chrono::milliseconds limit)
{
    QProcess ocr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    ocr.setProcessEnvironment(env);
    ocr.start("tesseract", args);
    if (!ocr.waitForFinished(static_cast<int>(limit.count()))) {
        ocr.kill();
        ocr.waitForFinished();
        return std::nullopt;
    }
    return ocr.readAllStandardOutput().toStdString();
}

// An event line a job run waits for: the whole line (the count-th time it comes), or the
// first line that begins with `text`.
struct EventWait
{
    std::string text;
    bool begins = false;
    std::size_t count = 1;
    std::chrono::milliseconds limit = kLimit;
};

EventWait line(std::string text, std::size_t count = 1) { return {std::move(text), false, count}; }

EventWait lineBeginning(std::string text, std::chrono::milliseconds limit = kLimit)
{
    return {std::move(text), true, 1, limit};
}

// The tray icon menu's commands that scan one side and both.
constexpr std::uint32_t kOneSide = MonitorFourCharCode("Sisc");
constexpr std::uint32_t kBothSides = MonitorFourCharCode("Dusc");

// One scan job as a user runs it: the settings of the manager's domain, the stack in the
// simulated scanner, the manager's start, the command of the tray icon's menu and the events
// to wait for after it.
struct JobRun
{
    Dict settings{};      // set in the manager's domain; none: the file stays as it is
    std::string stack{};  // the simulator's script
    std::vector<EventWait> ready = {line("deviceChange 0")};  // the scanner is there
    std::uint32_t command = kOneSide;
    std::vector<EventWait> waits{};  // after the command, in order
    fs::path terminal{};  // where the manager's standard output and error go; empty: the test's
};

// A job of one sheet of `file` at 300 dpi, scanned on both sides, until the hand-over that
// waits for the pages' recognition.
JobRun oneSheetAt300Dpi(Dict settings, const std::string& file)
{
    return {.settings = std::move(settings),
            .stack = std::string(k8830) + "dpi 300\nsheet " + file + " -\n",
            .command = kBothSides,
            .waits = {lineBeginning("showDoc", 3 * kLimit), line("status 0")}};
}

// What a job run's tests look at once its last wait is through.
struct JobEnd
{
    std::string events;
    std::vector<fs::path> results;  // in the user's Pictures folder
};

class ManagerProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "lvapp_process_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus) {
            m_bus.start("dbus-daemon", {"--session", "--print-address", "--nofork"});
            ASSERT_TRUE(m_bus.waitForReadyRead(lv::test::scaledMs(10000)));
            const QByteArray address = m_bus.readLine().trimmed();
            ASSERT_FALSE(address.isEmpty());
            setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
        }
        m_service = "jp.co.orv.Lumivane.T" + std::to_string(QCoreApplication::applicationPid());
        const fs::path bundle = lv::paths::mainBundle();
        fs::create_directories(bundle / "Contents");
        fs::create_directories(m_home.root() / "root/Apps/Dest.app/Contents");
        fs::create_directories(lv::paths::preferencesDir());
        ASSERT_EQ(0, lv::plist::writeFile(bundle / "Contents/Info.plist",
                                          Value(Dict{{"CFBundleIdentifier", m_service},
                                                     {"CFBundleSignature", "LMVN"},
                                                     {"LogMode", 1},
                                                     {"DefaultDeviceType", 30},
                                                     {"CFBundleUniteID", kUniteDomain}})));
        stageScannerResources(bundle);
        stageHopdeckBundle();
        for (const lv::paths::UserDir d :
             {lv::paths::UserDir::Desktop, lv::paths::UserDir::Documents,
              lv::paths::UserDir::Pictures}) {
            fs::create_directories(lv::paths::userDir(d));
        }
        // One registered extension application with its description.
        m_app = m_home.root() / "root/Apps/Dest.app";
        ASSERT_EQ(0, lv::plist::writeFile(m_app / "Contents/Info.plist",
                                          Value(Dict{{"CFBundleIdentifier", "com.example.dest"},
                                                     {"CFBundleName", "Dest"}})));
        ASSERT_EQ(0, lv::plist::writeFile(m_app / "Contents/LumivaneInfo.plist",
                                          Value(Dict{{"Label", "Dest"}})));
        // The whole settings store of a home where a scanner was connected before, so the
        // first connection's reset (the Zarer Aror switched on) leaves the tests' settings
        // alone.
        const fs::path settings = lv::paths::preferencesDir() / (m_service + ".plist");
        {
            lv::core::AppState state;
            lv::core::installAppState(&state);
            ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
            (void)NConfigMethods::SetConfig(kCfgFirstConnect, 0x100);
            const std::int32_t saved = NConfigMethods::SaveConfig();
            NConfigMethods::CloseConfig();
            lv::core::installAppState(nullptr);
            ASSERT_EQ(0, saved);
        }
        Value domain;
        ASSERT_EQ(0, lv::plist::readFile(settings, &domain));
        ASSERT_NE(nullptr, domain.asDict());
        (*domain.asDict())["Extension App List"] =
            Array{Dict{{"Application Bundle", "com.example.dest"},
                       {"Application Location", m_app.string()},
                       {"Application Plist Location", "/Contents/LumivaneInfo.plist"},
                       {"Application Command", 200}}};
        ASSERT_EQ(0, lv::plist::writeFile(settings, domain));
        fs::path runtime;
        ASSERT_EQ(0, lv::paths::privateTempDir(&runtime));
        m_socket = runtime / "scanner.sock";
        m_events = m_home.root() / "events.txt";
    }

    // The Zarer Aror bundle as the install step lays it out.
    void stageHopdeckBundle()
    {
        const fs::path contents = lv::paths::bundlesDir() / "Hopdeck.bundle/Contents";
        fs::create_directories(contents / "MacOS");
        fs::copy_file(LV_HOPDECK_MODULE, contents / "MacOS/Hopdeck");
        fs::copy_file(LV_HOPDECK_INFO_PLIST, contents / "Info.plist");
        fs::create_directories(contents / "Resources");
        fs::copy(LV_HOPDECK_STRINGS, contents / "Resources/English.lproj",
                 fs::copy_options::recursive);
        fs::copy(LV_HOPDECK_PICTURES, contents / "Resources/Pictures", fs::copy_options::recursive);
    }

    // The Zarer Aror's window without a display: "esc " presses Esc in it, "btn0" to "btn2"
    // the buttons of its message panel. 0 when the window or button was on show.
    std::int32_t qmWindow(const char (&action)[5])
    {
        const std::uint32_t code = MonitorFourCharCode(action);
        std::vector<std::uint8_t> bytes(4);
        std::memcpy(bytes.data(), &code, 4);
        return send(MonitorFourCharCode("lvhd"), MonitorFourCharCode("qmwd"), bytes);
    }

    // The answers the next alerts get (the 1-based button), without a display.
    std::int32_t answerAlerts(const std::vector<std::int32_t>& answers)
    {
        std::vector<std::uint8_t> bytes(answers.size() * 4);
        std::memcpy(bytes.data(), answers.data(), bytes.size());
        return send(MonitorFourCharCode("lvhd"), MonitorFourCharCode("answ"), bytes);
    }

    void TearDown() override
    {
        for (QProcess* p : {&m_manager, &m_sim}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(lv::test::scaledMs(10000));
            }
        }
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.kill();
            m_bus.waitForFinished(lv::test::scaledMs(5000));
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMIVANE_USB_SIM", QString::fromStdString(m_socket.string()));
        env.insert("LUMIVANE_HEADLESS_EVENTS", QString::fromStdString(m_events.string()));
        env.insert("LUMIVANE_HEADLESS_CONTROL", "1");
        if (m_simTimeoutDivisor > 1) {
            env.insert("LUMIVANE_USB_SIM_TIMEOUT_DIVISOR", QString::number(m_simTimeoutDivisor));
        }
        env.remove("WAYLAND_DISPLAY");
        if (m_display.empty()) {
            env.remove("DISPLAY");
        } else {
            // the windowed manager on the test's own X server
            env.insert("DISPLAY", QString::fromStdString(m_display));
            env.remove("QT_QPA_PLATFORM");
        }
        return env;
    }

    void startManager(QProcess& p)
    {
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(LV_MANAGER_BIN, {});
        ASSERT_TRUE(p.waitForStarted(lv::test::scaledMs(10000)));
    }

    void startSimulator(const std::string& script)
    {
        const fs::path file = m_home.root() / "stack.txt";
        std::ofstream(file) << script;
        m_sim.setProcessChannelMode(QProcess::ForwardedChannels);
        m_sim.start(LV_SIM_BIN, {"--socket", QString::fromStdString(m_socket.string()), "--script",
                                 QString::fromStdString(file.string())});
        ASSERT_TRUE(m_sim.waitForStarted(lv::test::scaledMs(10000)));
        ASSERT_TRUE(lv::plat::MainLoop::runUntil([this] { return fs::exists(m_socket); }, kLimit));
    }

    bool waitForEvent(const std::string& line, std::size_t count = 1)
    {
        return lv::plat::MainLoop::runUntil(
            [&] {
                const std::string text = readAll(m_events);
                std::size_t found = 0;
                for (std::size_t at = text.find(line + "\n"); at != std::string::npos;
                     at = text.find(line + "\n", at + 1)) {
                    if (at == 0 || text[at - 1] == '\n') {
                        ++found;
                    }
                }
                return found >= count;
            },
            kLimit);
    }

    std::int32_t send(std::uint32_t eventClass, std::uint32_t eventId,
                      const std::optional<std::vector<std::uint8_t>>& param)
    {
        std::int32_t result = -1;
        std::string error;
        EXPECT_TRUE(lv::plat::sendDBusEvent(m_service, eventClass, eventId, param, &result, &error))
            << error;
        return result;
    }

    /// A command of the tray icon's menu, as choosing it there gives it ("Sisc" scans one
    /// side, "Dusc" both).
    void sendMenuCommand(std::uint32_t value)
    {
        std::vector<std::uint8_t> command(4);
        std::memcpy(command.data(), &value, 4);
        EXPECT_EQ(0, send(MonitorFourCharCode("lvhd"), MonitorFourCharCode("menu"), command));
    }

    // The settings of `settings` set in the manager's domain.
    void editSettings(const Dict& settings)
    {
        const fs::path file = lv::paths::preferencesDir() / (m_service + ".plist");
        Value domain;
        ASSERT_EQ(0, lv::plist::readFile(file, &domain));
        ASSERT_NE(nullptr, domain.asDict());
        for (const auto& [key, value] : settings) {
            (*domain.asDict())[key] = value;
        }
        ASSERT_EQ(0, lv::plist::writeFile(file, domain));
    }

    // Each of `waits` in turn; a fatal failure with the events so far when one does not come.
    void waitFor(const std::vector<EventWait>& waits)
    {
        for (const EventWait& w : waits) {
            if (w.begins) {
                const std::string begins = "\n" + w.text;
                ASSERT_TRUE(lv::plat::MainLoop::runUntil(
                    [&] { return readAll(m_events).find(begins) != std::string::npos; }, w.limit))
                    << w.text << "\n"
                    << readAll(m_events);
            } else {
                ASSERT_TRUE(waitForEvent(w.text, w.count)) << w.text << "\n" << readAll(m_events);
            }
        }
    }

    // A command of the tray icon's menu and the events it brings.
    void scan(std::uint32_t command, const std::vector<EventWait>& waits)
    {
        sendMenuCommand(command);
        waitFor(waits);
    }

    // The job `run` from its settings to its last wait, with a new events file; a test checks
    // HasFatalFailure() before it goes on.
    JobEnd runJob(const JobRun& run)
    {
        [&] {
            if (!run.settings.empty()) {
                ASSERT_NO_FATAL_FAILURE(editSettings(run.settings));
            }
            ASSERT_NO_FATAL_FAILURE(startSimulator(run.stack));
            fs::remove(m_events);
            if (run.terminal.empty()) {
                ASSERT_NO_FATAL_FAILURE(startManager(m_manager));
            } else {
                m_manager.setProcessEnvironment(environment());
                m_manager.setProcessChannelMode(QProcess::MergedChannels);
                m_manager.setStandardOutputFile(QString::fromStdString(run.terminal.string()));
                m_manager.start(LV_MANAGER_BIN, {});
                ASSERT_TRUE(m_manager.waitForStarted(lv::test::scaledMs(10000)));
            }
            ASSERT_NO_FATAL_FAILURE(waitFor(run.ready));
            ASSERT_NO_FATAL_FAILURE(scan(run.command, run.waits));
        }();
        return {readAll(m_events), picturesFolderFiles()};
    }

    // The manager asked to end, and ended.
    void endManager()
    {
        m_manager.terminate();
        ASSERT_TRUE(m_manager.waitForFinished(lv::test::scaledMs(20000)));
    }

    lv::test::TempHome m_home;
    std::string m_display;  // empty: the manager runs without a display
    // above 1: a transfer to the simulated scanner that moves nothing gives up after that part
    // of its time-out
    unsigned m_simTimeoutDivisor = 1;
    QProcess m_bus;
    QProcess m_manager;
    QProcess m_sim;
    std::string m_service;
    fs::path m_app;
    fs::path m_socket;
    fs::path m_events;
};

// A process test run once per case of a table.
template <typename Case>
class ManagerCaseTest : public ManagerProcessTest, public ::testing::WithParamInterface<Case>
{
};

// Each run of a table's test named by its case.
struct CaseName
{
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& test) const
    {
        return test.param.name;
    }
};

TEST_F(ManagerProcessTest, OneInstanceAnswersRequestsAndScansFromTheMenu)
{
    // Without the simulator there is no scanner.
    startManager(m_manager);
    ASSERT_TRUE(waitForEvent("construct"));
    const auto scanRequest = requestRecord(kRequestScan, "com.example.dest", m_app.string(),
                                           "/Contents/LumivaneInfo.plist");
    EXPECT_EQ(0x2000, send(kEventClassLvec, kEventIdLvid, scanRequest));
    EXPECT_EQ(0x1000, send(kEventClassLvec, kEventIdLvid,
                           std::vector<std::uint8_t>(scanRequest.begin(), scanRequest.end() - 1)));
    std::vector<std::uint8_t> unterminated = scanRequest;
    std::fill(unterminated.begin() + 4, unterminated.begin() + 260, 'A');
    EXPECT_EQ(0x1000, send(kEventClassLvec, kEventIdLvid, unterminated));
    EXPECT_EQ(0, send(kEventClassLvec, kEventIdLvid, std::nullopt));

    QProcess second;
    startManager(second);
    ASSERT_TRUE(second.waitForFinished(lv::test::scaledMs(20000)));
    EXPECT_EQ(QProcess::NormalExit, second.exitStatus());
    EXPECT_EQ(0, second.exitCode());
    EXPECT_TRUE(waitForEvent("comeForward"));
    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());

    // With a simulated 8830, connected for the first time: its first connection switches
    // the Zarer Aror on. The result file goes to the loaded bundle. The one extension
    // application takes no part in the Zarer Aror, so there is nothing to list: its message
    // panel asks, and "No" ends the run keeping the file.
    runJob({.settings = {{"First Connect", 0}},
            .stack = std::string(k8830) + "sheet pattern:text:1328x1754 pattern:text:1328x1754\n"
                                          "sheet pattern:bars:1328x1754 -\n",
            .command = kBothSides,
            .waits = {line("openScanWindow 1"), line("hopdeck 0 0 65545")}});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(1, qmWindow("esc "));  // no window, only the panel
    EXPECT_EQ(0, qmWindow("btn1"));
    ASSERT_TRUE(waitForEvent("QMCLOSE 65543")) << readAll(m_events);
    ASSERT_TRUE(waitForEvent("status 0")) << readAll(m_events);  // the job has ended
    // the three faces with content went into one finished PDF in the save folder
    const std::string events = readAll(m_events);
    EXPECT_NE(std::string::npos, events.find("\nlauchHopdeck: "));
    EXPECT_NE(std::string::npos, events.find("\nhopdeck 0 0 65545\n"));
    EXPECT_EQ(std::string::npos, events.find("\nalert ")) << events;
    std::vector<fs::path> results = picturesFolderFiles();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(".pdf", results[0].extension());
    const std::string pdf = readAll(results[0]);
    EXPECT_EQ(0u, pdf.find("%PDF-"));
    EXPECT_NE(std::string::npos, pdf.find("/Count 3"));
    EXPECT_NE(std::string::npos, pdf.find("%%EOF", pdf.size() - 8));
    const std::string log = readAll(lv::paths::logsDir() / "DeviceLog.log");
    EXPECT_NE(std::string::npos, log.find("Set Window"));
    EXPECT_NE(std::string::npos, log.find("Scan"));

    // A request of another process starts a scan while idle.
    EXPECT_EQ(0, send(kEventClassLvec, kEventIdLvid, scanRequest));
    EXPECT_TRUE(waitForEvent("status 6", 2));

    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());
}

// The Zarer Aror with destinations listed (fake destination applications in the test's home
// declaring Zarer Aror support): its window shows after the scan, Esc and Yes end the run
// and the manager deletes the result file; the next scan brings the window back.
TEST_F(ManagerProcessTest, TheZarerArorWindowShowsAfterAScanAndEscYesDeletesTheFiles)
{
    ASSERT_EQ(0, lv::plist::writeFile(
                     m_app / "Contents/LumivaneInfo.plist",
                     Value(Dict{{"Label", "Dest"}, {"Application", Dict{{"Hopdeck", 1}}}})));
    const fs::path second = m_home.root() / "root/Apps/Other.app";
    fs::create_directories(second / "Contents");
    ASSERT_EQ(0, lv::plist::writeFile(second / "Contents/Info.plist",
                                      Value(Dict{{"CFBundleIdentifier", "com.example.other"},
                                                 {"CFBundleName", "Other"}})));
    ASSERT_EQ(0, lv::plist::writeFile(
                     second / "Contents/LumivaneInfo.plist",
                     Value(Dict{{"Label", "Other"}, {"Application", Dict{{"Hopdeck", 1}}}})));
    // The window is up with the two destinations; the result file waits beside it.
    const JobEnd job = runJob(
        {.settings = {{"First Connect", 0},  // the first connection turns the mode on
                      {"Extension App List",
                       Array{Dict{{"Application Bundle", "com.example.dest"},
                                  {"Application Location", m_app.string()},
                                  {"Application Plist Location", "/Contents/LumivaneInfo.plist"},
                                  {"Application Command", 200}},
                             Dict{{"Application Bundle", "com.example.other"},
                                  {"Application Location", second.string()},
                                  {"Application Plist Location", "/Contents/LumivaneInfo.plist"},
                                  {"Application Command", 200}}}}},
         .stack = std::string(k8830) + "sheet pattern:text:1328x1754 -\n"
                                       "stack\n"
                                       "sheet pattern:bars:1328x1754 -\n",
         .waits = {line("hopdeck 0 0 0")}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(1u, job.results.size());
    EXPECT_EQ(0, answerAlerts({2}));  // "Yes" to the cancel question (No is the default)
    EXPECT_EQ(0, qmWindow("esc "));
    ASSERT_TRUE(waitForEvent("QMCLOSE 65544")) << readAll(m_events);
    ASSERT_TRUE(waitForEvent("status 0")) << readAll(m_events);
    EXPECT_TRUE(picturesFolderFiles().empty());  // deleted by the manager
    EXPECT_EQ(1, qmWindow("esc "));              // the window is gone

    // The next scan works and brings the window back; "No" keeps its file. (The second
    // sheet reaches the feeder a second after the first scan emptied it.)
    (void)lv::plat::MainLoop::runUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_NO_FATAL_FAILURE(scan(kOneSide, {line("hopdeck 0 0 0", 2)}));
    EXPECT_EQ(0, answerAlerts({1}));
    EXPECT_EQ(0, qmWindow("esc "));
    ASSERT_TRUE(waitForEvent("QMCLOSE 65543")) << readAll(m_events);
    EXPECT_EQ(1u, picturesFolderFiles().size());

    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());
}

TEST_F(ManagerProcessTest, AScanErrorEndsTheJobAndTheNextScanSucceeds)
{
    // without the Zarer Aror the files go straight to the (absent) profile application; the
    // second sheet jams: the first scan ends with its first page, the second scan feeds the
    // third sheet
    runJob({.settings = {{"Hopdeck Mode", 0}},
            .stack = std::string(k8830) +
                     "sheet pattern:text:1328x1754 -\nsheet pattern:bars:1328x1754 -\n"
                     "fault jam 2\nsheet pattern:text:1328x1754 -\n",
            .waits = {line("openScanWindow 2"), lineBeginning("openErrorWindow "),
                      lineBeginning("showDoc "), line("status 0")}});
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_NO_FATAL_FAILURE(scan(kOneSide, {line("openScanWindow 2", 2), line("status 0", 2)}));
    const std::string events = readAll(m_events);
    const std::size_t second = events.rfind("openScanWindow 2");
    EXPECT_EQ(std::string::npos, events.find("openErrorWindow", second)) << events;
    EXPECT_NE(std::string::npos, events.find("\nshowDoc ", second)) << events;
    // one PDF of one page from each scan
    std::vector<fs::path> results = picturesFolderFiles();
    ASSERT_EQ(2u, results.size()) << events;
    for (const fs::path& pdf : results) {
        EXPECT_NE(std::string::npos, readAll(pdf).find("/Count 1")) << pdf;
    }
    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());
}

TEST_F(ManagerProcessTest, ASimulatedK230FreshFromItsLoaderGetsFirmwareAndIsIdentified)
{
    // The scanner runs its loader until the manager has downloaded and started its firmware
    // over the simulator's socket.
    startSimulator("model 0x117F\nfirmware loader\n");
    startManager(m_manager);
    ASSERT_TRUE(waitForEvent("deviceChange 21")) << readAll(m_events);
    EXPECT_EQ(std::string::npos, readAll(m_events).find("\nalert ")) << readAll(m_events);
    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());
    m_sim.terminate();
    ASSERT_TRUE(m_sim.waitForFinished(lv::test::scaledMs(20000)));
    EXPECT_EQ(0, m_sim.exitCode()) << "the simulator counted protocol violations";
}

TEST_F(ManagerProcessTest, CropLogIsWrittenWhenTheImageTestPreferencesSwitchItOn)
{
    const fs::path folder = m_home.root() / "croplog";
    fs::create_directories(folder);
    ASSERT_EQ(
        0,
        lv::plist::writeFile(
            lv::paths::preferencesDir() / "jp.co.orv.Lumivane.ImageTest.plist",
            Value(Dict{{"COMMON",
                        Dict{{"LogMode", 1}, {"LogMax", 5}, {"OutFilePath", folder.string()}}}})));
    // a K250, whose page chain crops every page on the host; a photograph's edges are the
    // sheet's (the K250's window ends with the sheet: the box the crop finds on a typed page
    // is its print's, a little askew, and the page is kept whole without a cut)
    runJob({.stack = "model 0x10FE\ncycle 100\nwarmup 100\nsheet pattern:photo:1328x1754 -\n",
            .ready = {line("deviceChange 10")},
            .waits = {line("openScanWindow 2"), line("status 0")}});
    ASSERT_FALSE(HasFatalFailure());

    const std::string log = readAll(folder / "IPLog/P2iCrppr.log");
    EXPECT_EQ(0u, log.find("========================== FILE No.1 =="));
    EXPECT_NE(std::string::npos, log.find("[P2iGetDocPos]\n"));
    EXPECT_NE(std::string::npos, log.find("(Out)Crop Point0       : ("));
    EXPECT_NE(std::string::npos, log.find("[P2iCropping]\n"));
    EXPECT_EQ(std::string::npos, log.find("FILE No.2")) << "one page, one document";

    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());
}

TEST_F(ManagerProcessTest, ACarrierSheetInTheStackIsRecognisedAndUnitedByThePlugIn)
{
    stageCarrierSheetPlugIn(lv::paths::mainBundle());
    // the plug-in's log tells what it found
    ASSERT_EQ(0, lv::plist::writeFile(
                     lv::paths::preferencesDir() / (std::string(kUniteDomain) + ".plist"),
                     Value(Dict{{"LOG_MODE", 1}})));
    // the scan settings of the main profile (automatic page size), not the Zarer Aror's
    runJob({.settings = {{"Hopdeck Mode", 0}},
            .stack = std::string(k8830) +
                     "sheet pattern:carrier:1328x2000 pattern:carrier-back:1328x2000\n",
            .command = kBothSides});
    ASSERT_FALSE(HasFatalFailure());
    const fs::path log = lv::paths::logsDir() / "p2iunite.log";
    EXPECT_TRUE(lv::plat::MainLoop::runUntil(
        [&] { return readAll(log).find("[VALUE]iVLinePos : LEFT\n") != std::string::npos; },
        kLimit))
        << readAll(log) << readAll(m_events);
    EXPECT_NE(std::string::npos, readAll(log).find("========== p2iunite_isCarrierSheetNew FINISH"))
        << "the marks passed both steps";
    // the two faces of the folded sheet become one page
    EXPECT_TRUE(lv::plat::MainLoop::runUntil(
        [&] {
            return readAll(log).find("========== p2iunite_getUniteFBImage FINISH") !=
                   std::string::npos;
        },
        kLimit))
        << readAll(log) << readAll(m_events);
    ASSERT_NO_FATAL_FAILURE(endManager());
}

// Ink of the four halves of a binary PGM file: upper, lower, left and right.
struct InkOfSides
{
    double upper = 0;
    double lower = 0;
    double left = 0;
    double right = 0;
};

// A binary 8-bit PGM file as pdftoppm writes it.
struct GrayPgm
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    int at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

bool readGrayPgm(const fs::path& file, GrayPgm* page)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> page->width >> page->height >> maxval;
    in.get();
    if (magic != "P5" || page->width <= 1 || page->height <= 1 || maxval != 255) {
        return false;
    }
    page->pixels.resize(static_cast<std::size_t>(page->width) * page->height);
    in.read(reinterpret_cast<char*>(page->pixels.data()),
            static_cast<std::streamsize>(page->pixels.size()));
    return bool(in);
}

bool inkOfSides(const fs::path& file, InkOfSides* ink)
{
    GrayPgm page;
    if (!readGrayPgm(file, &page)) {
        return false;
    }
    *ink = InkOfSides{};
    // ink is what is darker than the paper (its most common level), so that a page of a few
    // lines is not outweighed by the paper's own shade over the other half
    std::array<long, 256> levels{};
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            ++levels[page.at(x, y)];
        }
    }
    const int paper =
        static_cast<int>(std::max_element(levels.begin(), levels.end()) - levels.begin());
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const double v = std::max(0, paper - page.at(x, y));
            (y < page.height / 2 ? ink->upper : ink->lower) += v;
            (x < page.width / 2 ? ink->left : ink->right) += v;
        }
    }
    return true;
}

// Ink of the upper and the lower half of a binary PGM file.
bool inkOfHalves(const fs::path& file, double* upper, double* lower)
{
    InkOfSides ink;
    if (!inkOfSides(file, &ink)) {
        return false;
    }
    *upper = ink.upper;
    *lower = ink.lower;
    return true;
}

// Upside-down pages come out upright, one of them fed askew as well: it is straightened,
// then its way up judged on the straightened page.
TEST_F(ManagerProcessTest, TextPagesFedUpsideDownComeOutUpright)
{
    // typed pages whose text fills the upper part of the sheet, at the scan's 150 dpi
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.dpi = 150;
    spec.width = 1328;
    spec.height = 1754;
    spec.points = 14;
    static const char* const kText[] = {
        "The quick brown fox jumps over the lazy dog while the patient",
        "keeper of the old lighthouse gathers driftwood along the shore.",
        "Every morning he climbs the spiral stairs to polish the great lamp,",
        "checking the brass fittings and the heavy glass for any sign of frost.",
        "His daughter sends letters from the city, describing bright streets,",
        "busy markets and the quiet gardens where she likes to read in spring.",
    };
    for (int i = 0; i < 12; ++i) {
        spec.lines.push_back(lv::orienttest::utf32(kText[i % 6]));
    }
    const lv::orienttest::GrayPage upright = lv::orienttest::renderTextPage(spec);
    writePgm(m_home.root() / "upright.pgm", upright);
    writePgm(m_home.root() / "upside-down.pgm", lv::orienttest::turnPage(upright, 180));
    writePgm(m_home.root() / "askew.pgm", askew(lv::orienttest::turnPage(upright, 180), 2.0));
    // the main profile, which turns pages upright (the Zarer Aror's presets do not)
    const JobEnd job = runJob({.settings = {{"Hopdeck Mode", 0}},
                               .stack = std::string(k8830) + "sheet upside-down.pgm -\n"
                                                             "sheet upright.pgm -\n"
                                                             "sheet askew.pgm -\n",
                               .command = kBothSides,
                               .waits = {lineBeginning("showDoc"), line("status 0")}});
    ASSERT_FALSE(HasFatalFailure());

    const std::vector<fs::path>& results = job.results;
    ASSERT_EQ(1u, results.size());
    const fs::path prefix = m_home.root() / "page";
    ASSERT_EQ(0, std::system(("pdftoppm -gray -r 20 '" + results[0].string() + "' '" +
                              prefix.string() + "'")
                                 .c_str()));
    for (const char* page : {"page-1.pgm", "page-2.pgm", "page-3.pgm"}) {
        SCOPED_TRACE(page);
        double upper = 0;
        double lower = 0;
        ASSERT_TRUE(inkOfHalves(m_home.root() / page, &upper, &lower));
        EXPECT_GT(upper, 3 * lower) << "the text stands at the top of an upright page";
    }
    ASSERT_NO_FATAL_FAILURE(endManager());
}

// Width and length in millimetres of the first `pages` pages of a PDF file, as pdfinfo tells
// them; none when it did not finish.
std::vector<std::pair<double, double>> pageSizesMm(const fs::path& pdf, int pages)
{
    QProcess info;
    info.start("pdfinfo",
               {"-f", "1", "-l", QString::number(pages), QString::fromStdString(pdf.string())});
    std::vector<std::pair<double, double>> sizes;
    if (!info.waitForFinished(lv::test::scaledMs(60000))) {
        ADD_FAILURE() << "pdfinfo did not finish on " << pdf;
        return sizes;
    }
    std::istringstream lines(info.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
        int number = 0;
        double w = 0;
        double h = 0;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf pts", &number, &w, &h) == 3) {
            sizes.emplace_back(w * 25.4 / 72, h * 25.4 / 72);
        }
    }
    return sizes;
}

// Ink in the outer fifth of the columns at each side of a binary PGM file.
bool inkOfOuterFifths(const fs::path& file, double* left, double* right)
{
    GrayPgm page;
    if (!readGrayPgm(file, &page) || page.width < 5) {
        return false;
    }
    *left = 0;
    *right = 0;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width / 5; ++x) {
            *left += 255 - page.at(x, y);
            *right += 255 - page.at(page.width - 1 - x, y);
        }
    }
    return true;
}

// Sheets that are no standard size, scanned at the automatic paper size of the main profile:
// an A5 sheet fed sideways (210 x 148 mm) and a square one (210 x 210 mm), each with a rule
// 6 mm inside its left and right edges. The standard size nearest a sheet's length is
// narrower than the sheet; the page keeps the sheet's whole width and both rules.
TEST_F(ManagerProcessTest, AutoSizedSheetsWiderThanTheirStandardSizeKeepTheirSides)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.dpi = 150;
    spec.width = 1240;  // 210 mm
    spec.points = 14;
    spec.lines = {lv::orienttest::utf32("The quick brown fox jumps over the lazy dog"),
                  lv::orienttest::utf32("while the keeper gathers driftwood.")};
    struct Sheet
    {
        const char* file;
        int height;
    };
    const Sheet sheets[] = {{"sideways-a5.pgm", 874}, {"square.pgm", 1240}};
    for (const Sheet& sheet : sheets) {
        spec.height = sheet.height;
        lv::orienttest::GrayPage page = lv::orienttest::renderTextPage(spec);
        for (int y = page.height / 10; y < page.height * 9 / 10; ++y) {
            for (int x = 35; x < 53; ++x) {  // 3 mm wide, 6 mm in from the edge
                page.pixels[std::size_t(y) * page.bpl + x] = 0;
                page.pixels[std::size_t(y) * page.bpl + (page.width - 1 - x)] = 0;
            }
        }
        writePgm(m_home.root() / sheet.file, page);
    }
    const JobEnd job =
        runJob({.settings = {{"Hopdeck Mode", 0}},
                .stack = std::string(k8830) + "sheet sideways-a5.pgm -\nsheet square.pgm -\n",
                .command = kBothSides,
                .waits = {lineBeginning("showDoc"), line("status 0")}});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<fs::path>& results = job.results;
    ASSERT_EQ(1u, results.size());

    const std::vector<std::pair<double, double>> sizes = pageSizesMm(results[0], 2);
    ASSERT_EQ(2u, sizes.size());
    const fs::path prefix = m_home.root() / "page";
    ASSERT_EQ(0, std::system(("pdftoppm -gray -r 20 '" + results[0].string() + "' '" +
                              prefix.string() + "'")
                                 .c_str()));
    // the sheet's length less the 1.1 mm the automatic size leaves off its end
    const double lengths[] = {148.0 - 1.1, 210.0 - 1.1};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(sheets[i].file);
        EXPECT_NEAR(210.0, sizes[i].first, 1.0);
        EXPECT_NEAR(lengths[i], sizes[i].second, 1.0);
        double left = 0;
        double right = 0;
        ASSERT_TRUE(inkOfOuterFifths(m_home.root() / ("page-" + std::to_string(i + 1) + ".pgm"),
                                     &left, &right));
        // a rule 3 mm wide over 4/5 of the length: at 20 dpi about 2 x 0.8 x length columns
        const double rule = 2 * 0.8 * lengths[i] / 25.4 * 20 * 255 * 0.5;
        EXPECT_GT(left, rule) << "the left rule is on the page";
        EXPECT_GT(right, rule) << "the right rule is on the page";
    }
    ASSERT_NO_FATAL_FAILURE(endManager());
}

struct SearchableCase
{
    const char* name;
    int language;  // "PDFLagOcr"
    std::string (*font)();
    std::vector<const char*> lines;
    double accuracy;     // characters read right, at least
    int colourMode = 0;  // "Color Mode", 0: the profile's
};

// The OCR libraries in the install's library folder, as installed.
void stageOcrLibraries()
{
    const fs::path lib = lv::paths::libDir();
    fs::create_directories(lib / "Intel");
    fs::create_symlink(LV_OCRHUB_MODULE, lib / "libOCRHub.so");
    fs::create_symlink(LV_FINESHIM_MODULE, lib / "libFineShim.so");
    fs::create_symlink(LV_FRENGINE_MODULE, lib / "Intel/libFREngine.so");
    fs::create_symlink(LV_KANJISHIM_MODULE, lib / "libKanjiShim.so");
    fs::create_symlink(LV_OVOCRWRP_MODULE, lib / "ovocrwrp.so");
    fs::create_symlink(LV_GLYPHMGR_MODULE, lib / "libglyphmgr.so");
    fs::create_symlink(LV_HILITEOCR_MODULE, lib / "libHiliteOCR.so");
    fs::create_symlink(LV_OCR_WORKER_BIN, lib / "lumivane-ocr-worker");
}

const SearchableCase kSearchableCases[] = {
    {"English",
     10,
     lv::orienttest::serifFont,
     {"Invoices, letters and receipts become searchable files with their own names.",
      "The quick brown fox jumps over the lazy dog while the patient keeper",
      "of the old lighthouse gathers driftwood along the shore every morning."},
     0.98},
    {"Japanese",
     1,
     lv::orienttest::japaneseFont,
     {"日本語の文書を読み取ります。", "東京都千代田区の会議室で話し合いました。"},
     0.9},
    {"SimplifiedChinese",
     2,
     lv::orienttest::cjkFont,
     {"我们在北京的会议室里讨论了这份文件。", "请在月底之前寄回签好字的合同。"},
     0.9},
    {"TraditionalChinese",
     3,
     lv::orienttest::cjkFont,
     {"我們在台北的會議室裡討論了這份文件。", "請在月底之前寄回簽好字的合約。"},
     0.9},
    // in gray: the specks along the strokes of a black-and-white scan leave Tesseract's Korean
    // data with nothing it reads; on the gray page it reads the first line (as `tesseract`
    // itself does, on the same page)
    {"Korean",
     4,
     lv::orienttest::cjkFont,
     {"서울의 회의실에서 이 문서를 논의했습니다.", "서명한 계약서를 월말까지 보내 주십시오."},
     0.4,
     4},
};

using ManagerSearchableTest = ManagerCaseTest<SearchableCase>;

// A typed page scanned at 300 dpi with "PDFSearchable" on: the result PDF carries the page's
// words as text, read back with pdftotext.
TEST_P(ManagerSearchableTest, TheResultPdfHoldsThePageWords)
{
    const SearchableCase& c = GetParam();
    stageOcrLibraries();

    lv::orienttest::TextPageSpec spec;
    spec.font = c.font();
    spec.points = 12;
    std::u32string expected;
    for (const char* line : c.lines) {
        spec.lines.push_back(lv::orienttest::utf32(line));
        expected += withoutSpaces(lv::orienttest::utf32(line));
    }
    writePgm(m_home.root() / "typed.pgm", lv::orienttest::renderTextPage(spec));
    Dict settings{{"Hopdeck Mode", 0},
                  {"Resolutions", 3},  // 300 dpi
                  {"PDFSearchable", 1},
                  {"PDFLagOcr", c.language},
                  {"Muki Hosei", 0}};  // the page stays as fed: only the text layer counts
    if (c.colourMode != 0) {
        settings["Color Mode"] = c.colourMode;
    }
    // the scan, then the page's recognition before the hand-over
    runJob(oneSheetAt300Dpi(settings, "typed.pgm"));
    ASSERT_FALSE(HasFatalFailure());
    // the run told its page as it began reading it
    EXPECT_TRUE(waitForEvent("searchablePDFProgress 1 1 1")) << readAll(m_events);

    std::vector<fs::path> results = picturesFolderFiles();
    ASSERT_EQ(1u, results.size());
    const fs::path text = m_home.root() / "text.txt";
    ASSERT_EQ(0, std::system(
                     ("pdftotext -enc UTF-8 '" + results[0].string() + "' '" + text.string() + "'")
                         .c_str()));
    const std::u32string found = withoutSpaces(lv::orienttest::utf32(readAll(text)));
    const std::size_t edits = editDistance(expected, found);
    EXPECT_LE(static_cast<double>(edits), (1.0 - c.accuracy) * static_cast<double>(expected.size()))
        << "pdftotext gave: " << readAll(text) << "\n"
        << readAll(m_events);
    ASSERT_NO_FATAL_FAILURE(endManager());
}

INSTANTIATE_TEST_SUITE_P(Searchable, ManagerSearchableTest, ::testing::ValuesIn(kSearchableCases),
                         CaseName());

// A searchable scan says nothing on the terminal the manager was started from: what the
// manager, its recognition workers and the engines print of themselves (the scanner's
// arrival, the European engine's missing log switch, Tesseract's and Leptonica's notes) is in
// the console log.
TEST_F(ManagerProcessTest, ASearchableScanLeavesTheTerminalEmptyAndItsNotesInTheConsoleLog)
{
    stageOcrLibraries();
    const SearchableCase& english = kSearchableCases[0];
    lv::orienttest::TextPageSpec spec;
    spec.font = english.font();
    spec.points = 12;
    for (const char* l : english.lines) {
        spec.lines.push_back(lv::orienttest::utf32(l));
    }
    writePgm(m_home.root() / "typed.pgm", lv::orienttest::renderTextPage(spec));
    JobRun run = oneSheetAt300Dpi({{"Hopdeck Mode", 0},
                                   {"Resolutions", 3},
                                   {"PDFSearchable", 1},
                                   {"PDFLagOcr", english.language}},
                                  "typed.pgm");
    const fs::path terminal = m_home.root() / "terminal.txt";
    run.terminal = terminal;
    runJob(run);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(1u, picturesFolderFiles().size());
    EXPECT_EQ("", readAll(terminal));
    const std::string log = readAll(lv::paths::logsDir() / "Console.log");
    EXPECT_TRUE(std::regex_search(log, std::regex(": Device 0x[0-9a-f]{8} added\\.\n"))) << log;
    EXPECT_NE(std::string::npos, log.find(": ABBYYLog - get ABBYYKey's Value Failed\n")) << log;
}

// A Chinese page fed upside down with "PDFSearchable" on: the Japanese-side engine, started
// for the job's language, turns the page upright and makes it searchable.
TEST_F(ManagerProcessTest, AChinesePageFedUpsideDownComesOutUprightWithItsText)
{
    stageOcrLibraries();
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::cjkFont();
    spec.points = 14;
    static const char* const kText[] = {"我们在北京的会议室里讨论了这份文件。",
                                        "请在月底之前寄回签好字的合同。",
                                        "每天早上他都会爬上灯塔擦亮那盏大灯。"};
    for (int i = 0; i < 12; ++i) {
        spec.lines.push_back(lv::orienttest::utf32(kText[i % 3]));
    }
    writePgm(m_home.root() / "turned.pgm",
             lv::orienttest::turnPage(lv::orienttest::renderTextPage(spec), 180));
    const JobEnd job = runJob(oneSheetAt300Dpi({{"Hopdeck Mode", 0},
                                                {"Resolutions", 3},  // 300 dpi
                                                {"PDFSearchable", 1},
                                                {"PDFLagOcr", 2},  // simplified Chinese
                                                {"Muki Hosei", 1}},
                                               "turned.pgm"));
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<fs::path>& results = job.results;
    ASSERT_EQ(1u, results.size());
    const fs::path prefix = m_home.root() / "page";
    ASSERT_EQ(0, std::system(("pdftoppm -gray -r 20 '" + results[0].string() + "' '" +
                              prefix.string() + "'")
                                 .c_str()));
    double upper = 0;
    double lower = 0;
    ASSERT_TRUE(inkOfHalves(m_home.root() / "page-1.pgm", &upper, &lower));
    EXPECT_GT(upper, 3 * lower) << "the text stands at the top of an upright page";
    const fs::path text = m_home.root() / "text.txt";
    ASSERT_EQ(0, std::system(
                     ("pdftotext -enc UTF-8 '" + results[0].string() + "' '" + text.string() + "'")
                         .c_str()));
    EXPECT_NE(std::string::npos, readAll(text).find("会议室")) << readAll(text);
    ASSERT_NO_FATAL_FAILURE(endManager());
}

struct TurnedPageCase
{
    const char* name;
    int language;  // "PDFLagOcr"
    std::string (*font)();
    bool vertical;  // set top to bottom in columns from the right
    std::vector<const char*> lines;
    int turn;  // clockwise, as fed
    double points = 14;
    int face = 0;             // of the font collection
    bool searchable = true;   // "PDFSearchable"; off, the page is judged in the menus' language
    double tilt = 0;          // degrees, counter-clockwise, left so (no straightening)
    double tolerance = 0.05;  // of the text's characters read wrong at most
    bool grainy = false;      // on gray paper with a grain, as a recycled sheet scans
};

std::string dotumFont() { return "/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf"; }

// An upright Korean page, scanned with and without "PDFSearchable".
const std::vector<const char*> kKoreanUprightLines = {
    "작은 서점 주인은 손님마다 읽을 만한 책을 한 권씩 추천해 줍니다.",
    "우리 팀은 지난 분기에 목표보다 높은 매출을 기록했습니다.",
    "도서관 이용 시간은 평일 오전 아홉 시부터 오후 여섯 시까지입니다.",
    "새로 지은 다리 덕분에 두 마을 사이의 거리가 크게 줄었습니다.",
    "고객 여러분의 소중한 의견을 바탕으로 서비스를 개선하겠습니다."};

// A Korean page of eight lines, left askew (straightening off).
const std::vector<const char*> kKoreanAskewLines = {
    "우리 동네 작은 빵집은 매일 새벽 다섯 시에 문을 엽니다.",
    "주인 아저씨는 이십 년 동안 같은 자리에서 빵을 구워 오셨습니다.",
    "아침마다 출근하는 사람들이 줄을 서서 갓 구운 식빵을 삽니다.",
    "점심시간이 지나면 진열대에는 단팥빵 몇 개만 남아 있습니다.",
    "지난겨울에는 큰 눈이 내려서 사흘 동안 가게를 닫아야 했습니다.",
    "동네 아이들은 학교가 끝나면 빵집 앞 의자에 앉아 우유를 마십니다.",
    "구청에서는 오래된 가게를 소개하는 책자를 만들기로 했습니다.",
    "책자에는 빵집의 역사와 주인의 인터뷰가 함께 실릴 예정입니다."};

// A page of three short lines, as a note or a receipt.
const std::vector<const char*> kKoreanShortLines = {
    "병원 예약은 전화나 인터넷으로 하실 수 있습니다.", "장마가 끝나자 하늘이 높고 맑아졌습니다.",
    "택배는 경비실에 맡겨 두었으니 찾아가시면 됩니다."};

// Twenty-two columns of body text, set vertically.
const std::vector<const char*> kDenseVerticalLines = {
    "駅前の小さな本屋は、朝七時に店を開けて夜九時まで営業している。店主は毎朝、新聞と雑誌を棚に並べ"
    "る。",
    "店主は毎朝、新聞と雑誌を棚に並べてから、常連客のために珈琲を入れる。近くの高校に通う生徒たちも"
    "いる。",
    "近くの高校に通う生徒たちは、帰り道に参考書を立ち読みしていく。冬になると店の前に雪が積もる。",
    "冬になると、店の前の通りには雪が積もり、店主は早起きして雪かきをする。隣町に大きな書店ができた"
    "。",
    "隣町に大きな書店ができてから、客の数は少しずつ減ってきた。それでも店主は本を入れ替えている。",
    "それでも店主は、手書きの推薦文を添えた本を毎週入れ替えている。ある日、一人の老人が訪ねてきた"
    "。",
    "ある日、遠くの町から一人の老人が訪ねてきて、昔読んだ絵本を探していると言った。題名は覚えていな"
    "い。",
    "題名も作者も覚えていないが、青い鳥が海を渡る話だったという。店主は古い目録を取り出した。",
    "店主は倉庫の奥から古い目録を取り出し、二人で一冊ずつ調べていった。夕方になって本が見つかった"
    "。",
    "夕方になってようやく、棚の一番上からそれらしい本が見つかった。老人は表紙をしばらく眺めていた"
    "。",
    "老人は表紙をしばらく眺めてから、子供のころに母が読んでくれた本だと言った。代金を払おうとした"
    "。",
    "代金を払おうとする老人に、店主は今日は店からの贈り物だと答えた。その話は町の新聞に載った。",
    "その話は町の新聞に小さく載り、翌週から店には見慣れない客が増えた。市役所の職員も訪ねてきた。",
    "市役所の職員は、商店街の活性化のために古本市を開く計画を立てた。会議では多くのことが話し合われ"
    "た。",
    "会議では、開催日や会場の広さ、駐車場の確保について話し合われた。参加する店は二十を超えた。",
    "参加する店は二十を超え、当日は朝から多くの家族連れが訪れた。子供向けの読み聞かせもあった。",
    "子供向けの読み聞かせの時間には、広場に敷いた布の上に五十人ほどが集まった。天気にも恵まれた。",
    "天気予報では午後から雨とされていたが、最後まで青空が広がっていた。片付けは夕方に終わった。",
    "片付けが終わった後、実行委員たちは来年も続けようと約束した。店主は売り上げの一部を寄付した。",
    "店主は売り上げの一部を、地域の図書館に寄付することに決めた。図書館は新しい本棚を買った。",
    "図書館の館長は礼状を書き、新しい本棚に店の名前を記した札を付けた。町の人々はそれを喜んだ。",
    "翌年の春、二回目の古本市が開かれ、前の年よりも多くの人が訪れた。店主は忙しく働いていた。"};

const TurnedPageCase kTurnedPageCases[] = {
    {"KoreanUpsideDown",
     4,
     lv::orienttest::cjkFont,
     false,
     {"오늘 아침에는 비가 많이 내려서 길이 미끄러웠습니다.",
      "우리는 다음 주 월요일에 회의를 다시 열기로 했습니다.",
      "이 보고서는 지난달의 판매 실적을 정리한 것입니다.",
      "도서관에서 빌린 책은 이번 주말까지 반납해야 합니다.",
      "새로 온 직원들은 첫날 안내 책자를 받게 됩니다.",
      "창문을 열면 멀리 산과 강이 한눈에 보입니다."},
     180},
    // text of its own, smaller, in the other face
    {"KoreanOtherTextUpsideDown",
     4,
     lv::orienttest::cjkFont,
     false,
     {"봄이 오면 마을 앞 개울가에 노란 꽃이 가득 핍니다.",
      "할머니께서는 매일 아침 시장에 가서 신선한 채소를 사 오십니다.",
      "기차는 예정보다 십 분 늦게 서울역에 도착했습니다.",
      "계약서 사본에 서명하신 후 이달 말까지 보내 주시기 바랍니다.",
      "겨울 바다는 조용하고 차가웠지만 하늘은 맑게 개어 있었습니다."},
     180,
     10.5,
     2},
    // a short page: five lines
    {"ShortKoreanQuarterTurned",
     4,
     lv::orienttest::cjkFont,
     false,
     {"주문하신 상품은 내일 오전 중에 댁으로 배송될 예정입니다.",
      "어머니는 부엌 창가에 작은 화분 세 개를 나란히 놓으셨습니다.",
      "비가 그친 뒤 골목길에는 흙냄새가 은은하게 퍼졌습니다.",
      "시험이 끝나자 학생들은 삼삼오오 모여 운동장으로 나갔습니다.",
      "가을이 깊어지자 산 전체가 붉고 노랗게 물들었습니다."},
     90,
     12},
    // an upright page keeps its way up, and its text layer reads as its text
    {"KoreanUpright", 4, lv::orienttest::cjkFont, false, kKoreanUprightLines, 0, 10.5},
    // judged in the English menus' language: Hangul is no Latin text to turn
    {"KoreanUprightSearchableOff", 4, lv::orienttest::cjkFont, false, kKoreanUprightLines, 0, 10.5,
     0, false},
    {"VerticalJapaneseUpsideDown",
     1,
     lv::orienttest::japaneseFont,
     true,
     {"古い灯台の守り人は毎朝らせん階段を上り、大きなランプを磨いて",
      "真ちゅうの金具と厚いガラスに霜が付いていないかを確かめる。",
      "都会に住む娘からは手紙が届き、にぎやかな通りや市場、",
      "春に本を読むのが好きな静かな庭のことが書かれている。",
      "彼は手紙を一通ずつ航海日誌の横の木箱にしまい、天気と",
      "通り過ぎる船と潮の高さを毎日手で書き留めている。"},
     180},
    // a page set in columns all over is read down its columns, not across them
    {"DenseVerticalJapanese", 1, lv::orienttest::japaneseFont, true, kDenseVerticalLines, 0, 9, 0,
     true, 0, 0.10},
    // eight columns left askew (straightening off), each starting a little lower than the one
    // on its right: the text layer reads them right to left all the same
    {"VerticalJapaneseAskew",
     1,
     lv::orienttest::japaneseFont,
     true,
     {kDenseVerticalLines.begin(), kDenseVerticalLines.begin() + 8},
     0,
     9.5,
     0,
     true,
     -1.2,
     0.10},
    // a page left a degree and a half askew is read as lines, in both faces of the collection
    {"KoreanAskew", 4, lv::orienttest::cjkFont, false, kKoreanAskewLines, 0, 12, 0, true, 1.5},
    {"KoreanAskewOtherFace", 4, lv::orienttest::cjkFont, false, kKoreanAskewLines, 0, 12, 2, true,
     1.5},
    // nine lines in another common face, fed upside down
    {"KoreanNineLinesSecondFaceUpsideDown",
     4,
     lv::orienttest::hangulFont,
     false,
     {"올해 여름은 유난히 더워서 전기 요금이 많이 나왔습니다.",
      "할아버지께서는 마당에 고추와 상추를 심어 키우십니다.",
      "도서관 이층에는 조용히 공부할 수 있는 열람실이 있습니다.",
      "비행기가 예정보다 한 시간 늦게 출발한다는 방송이 나왔습니다.",
      "새 학기가 시작되자 교실마다 아이들의 웃음소리가 가득했습니다.",
      "병원 예약은 전화나 인터넷으로 하실 수 있습니다.",
      "우리는 주말마다 강가를 따라 자전거를 타고 달립니다.",
      "이 제품은 구입하신 날로부터 일 년 동안 무상으로 수리해 드립니다.",
      "다음 달부터는 버스 노선이 바뀌어 정류장이 가게 바로 앞으로 옵니다."},
     180,
     10.5},
    // three short lines give the vote too little to go on: the page's reading settles them
    {"ShortKoreanThreeLinesQuarterTurned", 4, lv::orienttest::hangulFont, false, kKoreanShortLines,
     90, 12},
    {"ShortKoreanThreeLinesUpsideDown", 4, lv::orienttest::hangulFont, false, kKoreanShortLines,
     180, 12},
    // on grainy paper, a little askew, the page's layout keeps a line or the end of one, which
    // it reads more surely on the mean than a reading of all three lines reads them all
    {"ShortKoreanThreeLinesOnGrainyPaper", 4, dotumFont, false, kKoreanShortLines, 0, 12, 0, true,
     -0.3, 0.05, true},
    {"ShortKoreanOtherThreeLinesOnGrainyPaper",
     4,
     dotumFont,
     false,
     {kKoreanUprightLines[2], kKoreanUprightLines[3], kKoreanUprightLines[4]},
     0,
     12,
     0,
     true,
     -0.3,
     0.05,
     true},
};

using ManagerTurnedPageTest = ManagerCaseTest<TurnedPageCase>;

// A gray page of the language fed turned, with "PDFSearchable" and the page turning on, as a
// user scans a Korean letter or a vertically set Japanese page: the result PDF shows it
// upright, and its text layer holds the page's text with the word breaks it has. With
// "PDFSearchable" off the page is judged in the menus' language, and an upright page stays so.
TEST_P(ManagerTurnedPageTest, ComesOutUprightWithItsTextAndWordBreaks)
{
    const TurnedPageCase& c = GetParam();
    stageOcrLibraries();
    lv::orienttest::TextPageSpec spec;
    spec.font = c.font();
    spec.face = c.face;
    spec.points = c.points;
    spec.vertical = c.vertical;
    if (c.turn % 180 != 0) {
        // a page set across the sheet, fed on its side: the turned page is an A4 sheet
        std::swap(spec.width, spec.height);
    }
    std::u32string expected;
    for (const char* line : c.lines) {
        spec.lines.push_back(lv::orienttest::utf32(line));
        expected += lv::orienttest::utf32(line) + U' ';
    }
    expected = oneSpace(expected);
    lv::orienttest::GrayPage page = lv::orienttest::renderTextPage(spec);
    if (c.tilt != 0) {
        page = askew(page, c.tilt);
    }
    if (c.grainy) {
        page = onGrainyPaper(page);
    }
    writePgm(m_home.root() / "turned.pgm", lv::orienttest::turnPage(page, c.turn));
    Dict settings{{"Hopdeck Mode", 0},
                  {"Resolutions", 3},  // 300 dpi
                  {"Color Mode", 4},   // gray
                  {"PDFSearchable", c.searchable ? 1 : 0},
                  {"PDFLagOcr", c.language},
                  {"Muki Hosei", 1},
                  // a few short lines are a page to keep
                  {"Skip Blank Page", 0}};
    if (c.tilt != 0) {
        settings["Katamuki Hosei"] = 0;  // the page stays askew
    }
    const JobEnd job = runJob(oneSheetAt300Dpi(settings, "turned.pgm"));
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<fs::path>& results = job.results;
    ASSERT_EQ(1u, results.size());
    // upright: the lines stand at the top, the columns begin at the right
    const fs::path prefix = m_home.root() / "page";
    ASSERT_EQ(0, std::system(("pdftoppm -gray -r 20 '" + results[0].string() + "' '" +
                              prefix.string() + "'")
                                 .c_str()));
    InkOfSides ink;
    ASSERT_TRUE(inkOfSides(m_home.root() / "page-1.pgm", &ink));
    if (c.vertical) {
        EXPECT_GT(ink.right, 3 * ink.left) << "the columns begin at the right of an upright page";
    } else {
        EXPECT_GT(ink.upper, 3 * ink.lower) << "the text stands at the top of an upright page";
    }
    if (!c.searchable) {
        ASSERT_NO_FATAL_FAILURE(endManager());
        return;
    }
    const fs::path text = m_home.root() / "text.txt";
    ASSERT_EQ(0, std::system(
                     ("pdftotext -enc UTF-8 '" + results[0].string() + "' '" + text.string() + "'")
                         .c_str()));
    const std::u32string found = oneSpace(lv::orienttest::utf32(readAll(text)));
    // a space lost between two words or one put inside a word counts as an error
    EXPECT_LE(static_cast<double>(editDistance(expected, found)),
              c.tolerance * static_cast<double>(expected.size()))
        << "pdftotext gave: " << readAll(text);
    ASSERT_NO_FATAL_FAILURE(endManager());
}

INSTANTIATE_TEST_SUITE_P(TurnedPage, ManagerTurnedPageTest, ::testing::ValuesIn(kTurnedPageCases),
                         CaseName());

// A page whose text cannot tell which way up it is (as many lines set upside down at its foot
// as upright at its head: neither the vote nor the page's reading in its four turns settles
// it) goes on as fed, and the scan's end names it.
TEST_F(ManagerProcessTest, APageWhoseTextCannotTellItsWayUpIsNamedAtTheScansEnd)
{
    stageOcrLibraries();
    lv::orienttest::TextPageSpec head;
    head.font = lv::orienttest::cjkFont();
    head.points = 12;
    lv::orienttest::TextPageSpec foot = head;
    for (const char* line : kKoreanShortLines) {
        head.lines.push_back(lv::orienttest::utf32(line));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        foot.lines.push_back(lv::orienttest::utf32(kKoreanAskewLines[i]));
    }
    lv::orienttest::GrayPage page = lv::orienttest::renderTextPage(head);
    const lv::orienttest::GrayPage turned =
        lv::orienttest::turnPage(lv::orienttest::renderTextPage(foot), 180);
    for (std::size_t i = 0; i < page.pixels.size(); ++i) {
        page.pixels[i] = std::min(page.pixels[i], turned.pixels[i]);
    }
    writePgm(m_home.root() / "both.pgm", page);
    const JobEnd job = runJob(oneSheetAt300Dpi({{"Hopdeck Mode", 0},
                                                {"Resolutions", 3},  // 300 dpi
                                                {"Color Mode", 4},   // gray
                                                {"PDFSearchable", 1},
                                                {"PDFLagOcr", 4},
                                                {"Muki Hosei", 1},
                                                {"Skip Blank Page", 0}},
                                               "both.pgm"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(1u, job.results.size());
    EXPECT_NE(std::string::npos, job.events.find("cropReport left as fed: sheet 1 (front)"))
        << job.events;
    ASSERT_NO_FATAL_FAILURE(endManager());
}

struct MarkerCase
{
    const char* name;
    int language;  // "PDFLagOcr"
    std::string (*font)();
    std::vector<const char*> lines;
    int marked;           // the line under the highlighter
    const char* keyword;  // what the PDF's keywords hold
};

const MarkerCase kMarkerCases[] = {
    {"English",
     10,
     lv::orienttest::serifFont,
     {"The keeper writes every tide in the", "Lighthouse", "logbook by hand each evening."},
     1,
     "Lighthouse"},
    {"Japanese",
     1,
     lv::orienttest::japaneseFont,
     {"古い灯台の守り人は毎朝らせん階段を上る。", "請求書", "契約書の写しを返送してください。"},
     1,
     "請求書"},
};

// A colour page as a binary PPM file: the gray page, with a yellow highlighter stroke over the
// ink of one line (the ink stays dark, the paper under the stroke turns yellow).
void writeHighlightedPpm(const fs::path& file, const lv::orienttest::GrayPage& page, int line)
{
    // the lines' rows: runs of rows that hold ink
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* row = page.pixels.data() + static_cast<std::ptrdiff_t>(y) * page.bpl;
        const bool ink = std::any_of(row, row + page.width, [](std::uint8_t v) { return v < 128; });
        if (ink && (runs.empty() || runs.back().second != y - 1)) {
            runs.emplace_back(y, y);
        } else if (ink) {
            runs.back().second = y;
        }
    }
    ASSERT_LT(static_cast<std::size_t>(line), runs.size());
    const auto [top, bottom] = runs[static_cast<std::size_t>(line)];
    int left = page.width;
    int right = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < page.width; ++x) {
            if (page.pixels[static_cast<std::size_t>(y) * page.bpl + x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    const int pad = (bottom - top) / 3;
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << page.width << " " << page.height << "\n255\n";
    std::vector<char> row(static_cast<std::size_t>(page.width) * 3);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const int g = page.pixels[static_cast<std::size_t>(y) * page.bpl + x];
            const bool marked =
                y >= top - pad && y <= bottom + pad && x >= left - pad && x <= right + pad;
            row[3 * static_cast<std::size_t>(x)] = static_cast<char>(g);
            row[3 * static_cast<std::size_t>(x) + 1] =
                static_cast<char>(marked ? g * 235 / 255 : g);
            row[3 * static_cast<std::size_t>(x) + 2] = static_cast<char>(marked ? g * 60 / 255 : g);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

using ManagerMarkerTest = ManagerCaseTest<MarkerCase>;

// A colour page with one word under a yellow highlighter, scanned with "DoMarkerOCR" on: the
// word becomes the result PDF's keywords, through the product's own recognition libraries.
TEST_P(ManagerMarkerTest, AHighlightedWordBecomesThePdfKeywords)
{
    const MarkerCase& c = GetParam();
    stageOcrLibraries();
    // the page images come from the PDF-to-images bundle, as installed
    const fs::path images = lv::paths::bundlesDir() / "LvPDF2Image.bundle/Contents";
    fs::create_directories(images / "MacOS");
    fs::copy_file(LV_PDF2IMAGE_MODULE, images / "MacOS/LvPDF2Image");
    fs::copy_file(LV_PDF2IMAGE_INFO_PLIST, images / "Info.plist");
    // the attribute writer beside the manager's executable, as installed
    fs::create_directories(lv::paths::mainBundle() / "Contents/MacOS");
    fs::create_symlink(LV_MARKERPDF_BIN,
                       lv::paths::mainBundle() / "Contents/MacOS/LvCreateMarkerPDF");
    lv::orienttest::TextPageSpec spec;
    spec.font = c.font();
    spec.points = 14;
    for (const char* line : c.lines) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    writeHighlightedPpm(m_home.root() / "marked.ppm", lv::orienttest::renderTextPage(spec),
                        c.marked);
    const JobEnd job = runJob(oneSheetAt300Dpi({{"Hopdeck Mode", 0},
                                                {"Resolutions", 3},  // 300 dpi
                                                {"Color Mode", 2},   // colour
                                                {"DoMarkerOCR", 1},
                                                {"MarkerMode", 1},
                                                {"PDFLagOcr", c.language},
                                                {"Muki Hosei", 0}},
                                               "marked.ppm"));
    ASSERT_FALSE(HasFatalFailure());

    const std::vector<fs::path>& results = job.results;
    ASSERT_EQ(1u, results.size());
    const fs::path info = m_home.root() / "info.txt";
    ASSERT_EQ(0, std::system(
                     ("pdfinfo -enc UTF-8 '" + results[0].string() + "' > '" + info.string() + "'")
                         .c_str()));
    const std::string text = readAll(info);
    const auto at = text.find("Keywords:");
    ASSERT_NE(std::string::npos, at) << text << readAll(m_events);
    const std::string keywords = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(std::string::npos, keywords.find(c.keyword)) << keywords;
    ASSERT_NO_FATAL_FAILURE(endManager());
}

INSTANTIATE_TEST_SUITE_P(Marker, ManagerMarkerTest, ::testing::ValuesIn(kMarkerCases), CaseName());

}  // namespace

namespace {

TEST_F(ManagerProcessTest, AManagerWhoseScannerWentAwayStillEndsOnSigterm)
{
    const std::string stack = std::string(k8830) + "sheet pattern:text:1328x1754 -\n";
    struct Case
    {
        const char* name;
        bool scanning;  // the simulator goes while a scan runs
    };
    for (const Case c : {Case{"idle", false}, Case{"scanning", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove(m_socket);  // a killed simulator leaves it behind
        startSimulator(stack);
        fs::remove(m_events);
        startManager(m_manager);
        ASSERT_TRUE(waitForEvent("deviceChange 0")) << readAll(m_events);
        if (c.scanning) {
            sendMenuCommand(MonitorFourCharCode("Sisc"));
            ASSERT_TRUE(waitForEvent("openScanWindow 2")) << readAll(m_events);
            ASSERT_TRUE(lv::plat::MainLoop::runUntil(
                [&] { return readAll(m_events).find("doUpdateScanStatus") != std::string::npos; },
                kLimit));
        }
        m_sim.terminate();
        // it first ends the sheet it makes ahead
        ASSERT_TRUE(m_sim.waitForFinished(lv::test::scaledMs(30000)));
        m_manager.terminate();
        EXPECT_TRUE(m_manager.waitForFinished(lv::test::scaledMs(15000))) << readAll(m_events);
        if (m_manager.state() != QProcess::NotRunning) {
            m_manager.kill();
            m_manager.waitForFinished(lv::test::scaledMs(5000));
        }
        EXPECT_EQ(QProcess::NormalExit, m_manager.exitStatus());
    }
}

TEST_F(ManagerProcessTest, AScannerThatStopsAnsweringEndsTheJobWithItsCodeAndTheManagerStillEnds)
{
    // The scanner takes its first image read in and never answers again: the read fails at
    // its transfer time-out, the clean-up command at its own, and the job ends with the
    // data-in code; afterwards the button thread's polls wait on the silent scanner. The
    // time-outs pass twenty times sooner on the simulated bus (how long each is, the driver's
    // tests tell on a manual clock).
    m_simTimeoutDivisor = 20;
    runJob({.stack = std::string(k8830) + "sheet pattern:text:1328x1754 -\nsilent 0x28\n"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitForEvent("doScanError " + std::to_string(0xd0020004u))) << readAll(m_events);
    // the user saw that the scanner was not answering while the read still waited
    const std::string events = readAll(m_events);
    const std::size_t silent = events.find("\nscannerNotAnswering 1\n");
    EXPECT_NE(std::string::npos, silent) << events;
    EXPECT_LT(silent, events.find("\ndoScanError ")) << events;

    m_manager.terminate();
    EXPECT_TRUE(m_manager.waitForFinished(lv::test::scaledMs(15000))) << readAll(m_events);
    if (m_manager.state() != QProcess::NotRunning) {
        m_manager.kill();
        m_manager.waitForFinished(lv::test::scaledMs(5000));
    }
    EXPECT_EQ(QProcess::NormalExit, m_manager.exitStatus());
    EXPECT_EQ(0, m_manager.exitCode());
    m_sim.terminate();
    // it first ends the sheet it makes ahead
    ASSERT_TRUE(m_sim.waitForFinished(lv::test::scaledMs(30000)));
    EXPECT_EQ(0, m_sim.exitCode()) << "the simulator saw protocol violations";
}

}  // namespace

namespace {

struct FaultCase
{
    const char* name;
    const char* fault;  // of the second sheet, or none
    rlim_t fileLimit;   // above it a write finds no room, as on a full disk; 0 none
    std::uint32_t code;
    int pages;  // of the one result PDF kept, 0 when none is
    // the first sheet is a shaded photograph scanned in black and white: its pages, dithered
    // at twice the scan's resolution, take more room in the PDF than its scanned faces
    bool shaded = false;
};

const FaultCase kFaultCases[] = {
    {"jam", "jam", 0, 0xd0040004, 2},
    {"multi_feed", "multifeed", 0, 0xd0040007, 2},
    {"stall", "stall-in", 0, 0xd0020004, 2},
    {"unplug", "unplug", 0, 0xd0020001, 2},
    // the scanned faces (some 100 KB each) find no room in the temporary folder
    {"temporary_folder_full", nullptr, 200000, 38, 0},
    // the result PDF (some 130 KB a page) finds no room in the save folder for its second page,
    // while the scanned faces (some 80 KB each) fit in the temporary folder: the first page
    // stays, in a complete file
    {"save_folder_full", nullptr, 230000, 38, 1, true},
};

using ManagerFaultTest = ManagerCaseTest<FaultCase>;

TEST_P(ManagerFaultTest, EndsTheJobWithItsCodeKeepingTheFinishedPagesAndNoTemporaryFile)
{
    const FaultCase& c = GetParam();
    const fs::path pictures = lv::paths::userDir(lv::paths::UserDir::Pictures);
    fs::path runtime;
    ASSERT_EQ(0, lv::paths::privateTempDir(&runtime));
    std::string first = "pattern:text:1328x1754";
    std::string quality;
    if (c.shaded) {
        std::ofstream pgm(m_home.root() / "shaded.pgm", std::ios::binary);
        pgm << "P5\n1328 1754\n255\n";
        for (int y = 0; y < 1754; ++y) {
            for (int x = 0; x < 1328; ++x) {
                pgm.put(static_cast<char>(
                    static_cast<std::uint8_t>(128 + 90 * std::sin(x / 23.0) * std::cos(y / 31.0))));
            }
        }
        first = "shaded.pgm";
        quality = "quality 30\n";  // smaller scanned faces
    }
    const rlim_t limit = c.fileLimit;
    m_manager.setChildProcessModifier([limit] {
        if (limit != 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: writes fail with EFBIG
            const rlimit files{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &files);
        }
    });
    // black and white from the main profile's settings on the shaded sheet
    runJob({.settings = c.shaded ? Dict{{"Hopdeck Mode", 0}, {"Color Mode", 3}} : Dict{},
            .stack = "model 0x1096\ncycle 100\nwarmup 100\n" + quality +
                     "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\n"
                     "offsets 0 0 2656 2656\n"
                     "sheet " +
                     first + " " + first +
                     "\n"
                     "sheet pattern:bars:1328x1754 -\n"
                     "sheet pattern:text:1328x1754 -\n" +
                     (c.fault ? std::string("fault ") + c.fault + " 2\n" : ""),
            .command = kBothSides});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitForEvent("doScanError " + std::to_string(c.code))) << readAll(m_events);

    // the error stays on screen; the manager ends with the job still open
    ASSERT_NO_FATAL_FAILURE(endManager());
    m_sim.terminate();
    // it first ends the sheet it makes ahead
    ASSERT_TRUE(m_sim.waitForFinished(lv::test::scaledMs(30000)));
    EXPECT_EQ(0, m_sim.exitCode()) << "the simulator saw protocol violations";
    std::vector<fs::path> results;
    for (const fs::directory_entry& e : fs::directory_iterator(pictures)) {
        results.push_back(e.path());
    }
    if (c.pages == 0) {
        EXPECT_TRUE(results.empty());
    } else {
        ASSERT_EQ(1u, results.size());  // the pages finished before the failure
        const std::string pdf = readAll(results[0]);
        EXPECT_NE(std::string::npos, pdf.find("/Count " + std::to_string(c.pages)));
        EXPECT_NE(std::string::npos, pdf.find("%%EOF", pdf.size() - 8));
    }
    // only the lock files outlive a job: the device's and the trace log's
    for (const fs::directory_entry& e : fs::directory_iterator(runtime)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.rfind("lvusbd.devicelock", 0) == 0 || name.rfind("lvlogbuf.", 0) == 0)
            << e.path() << " stayed in the temporary folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ManagerFaultTest, ::testing::ValuesIn(kFaultCases), CaseName());

}  // namespace

namespace {

// A stack of four one-sided sheets whose third fails: the pages of the first two are whole
// when the failure comes, so they are in the result PDF, on every family of models. (The
// K6200 simulator shows a jam, a double feed or an opened cover as the sheet is taken in; a
// stall or an unplug comes with the sheet's second block.)
struct SheetThreeCase
{
    const char* name;
    const char* model;  // the script's model lines
    const char* sheet;  // a sheet's face
    const char* fault;  // the third sheet's fault
};

constexpr const char* kK230 = "model 0x117F\ncycle 100\nwarmup 100\n";
constexpr const char* kK6200 = "model 0x1200\ncycle 100\nwarmup 100\ntable 9 25\n";
constexpr const char* kA4 = "1328x1754";
constexpr const char* kA4Esc = "1240x1754";

const SheetThreeCase kSheetThreeCases[] = {
    {"cmd_jam", k8830, kA4, "jam"},
    {"cmd_multifeed", k8830, kA4, "multifeed"},
    {"cmd_cover_open_at_feed", k8830, kA4, "cover-open"},
    {"cmd_cover_open_in_page", k8830, kA4, "cover-open-in-page"},
    {"cmd_unplug", k8830, kA4, "unplug"},
    {"esc_jam", kK230, kA4Esc, "jam"},
    {"esc_multifeed", kK230, kA4Esc, "multifeed"},
    {"esc_cover_open_at_feed", kK230, kA4Esc, "cover-open"},
    {"esc_cover_open_in_page", kK230, kA4Esc, "cover-open-in-page"},
    {"esc_unplug", kK230, kA4Esc, "unplug"},
    {"k6200_jam", kK6200, kA4Esc, "jam"},
    {"k6200_multifeed", kK6200, kA4Esc, "multifeed"},
    {"k6200_cover_open_at_feed", kK6200, kA4Esc, "cover-open"},
    {"k6200_cover_open_in_page", kK6200, kA4Esc, "cover-open-in-page"},
    {"k6200_stall", kK6200, kA4Esc, "stall-in"},
    {"k6200_unplug", kK6200, kA4Esc, "unplug"},
};

using SheetThreeFaultTest = ManagerCaseTest<SheetThreeCase>;

TEST_P(SheetThreeFaultTest, PagesOfTheSheetsBeforeTheFailingOneAreInTheResult)
{
    const SheetThreeCase& c = GetParam();
    const std::string size = c.sheet;
    runJob({.settings = {{"Hopdeck Mode", 0}},
            .stack = std::string(c.model) + "sheet pattern:letter:" + size + "\n" +
                     "sheet pattern:text:" + size + "\n" + "sheet pattern:photo:" + size + "\n" +
                     "sheet pattern:letter:" + size + "\n" + "fault " + c.fault + " 3\n",
            .ready = {line("construct"), lineBeginning("deviceChange ")}});
    ASSERT_FALSE(HasFatalFailure());
    // the run ends with the failure (an error, or the multi-feed review)
    ASSERT_TRUE(lv::plat::MainLoop::runUntil(
        [&] {
            const std::string e = readAll(m_events);
            return e.find("\ndoScanError ") != std::string::npos ||
                   e.find("\nopenMutiFeedWindow") != std::string::npos;
        },
        kLimit))
        << readAll(m_events);

    // the manager ends with the job open: what was saved stays
    ASSERT_NO_FATAL_FAILURE(endManager());
    m_sim.terminate();
    m_sim.waitForFinished(lv::test::scaledMs(30000));
    std::vector<fs::path> results = picturesFolderFiles();
    ASSERT_EQ(1u, results.size()) << readAll(m_events);
    EXPECT_EQ(0, std::system(("qpdf --check '" + results[0].string() + "' > /dev/null").c_str()));
    const std::string pdf = readAll(results[0]);
    EXPECT_NE(std::string::npos, pdf.find("/Count 2 ")) << readAll(m_events);
}

INSTANTIATE_TEST_SUITE_P(Models, SheetThreeFaultTest, ::testing::ValuesIn(kSheetThreeCases),
                         CaseName());

}  // namespace

namespace {

// The manager killed (or stopped) at a point of a job, then started again: no file that a
// PDF check refuses is left under a result name, no partial file stays, and once the
// scanner has read every sheet all four pages are kept.
struct KillCase
{
    const char* name;
    const char* event;  // the killing waits for the first event line that begins so
    bool searchable;
    int signal;
    int pages;  // pages the save folder holds afterwards; -1 any number
};

constexpr const char* kSheetCounted = "doUpdateScanStatus 1970500451";
constexpr const char* kImageHandling = "doUpdateScanStatus 1936943464";
constexpr const char* kPaperOver = "doUpdateScanStatus 1936946031";

const KillCase kKillCases[] = {
    {"kill_at_start", "openScanWindow ", false, SIGKILL, -1},
    {"kill_at_first_sheet", kSheetCounted, false, SIGKILL, -1},
    {"kill_while_pages_wait", kImageHandling, false, SIGKILL, -1},
    {"kill_at_paper_over", kPaperOver, false, SIGKILL, -1},
    {"kill_at_finishing", "closeScanWindow", false, SIGKILL, 4},
    {"kill_at_hand_over", "showDoc", false, SIGKILL, 4},
    {"kill_after_the_end", "status 0", false, SIGKILL, 4},
    {"kill_while_searchable_pages_wait", kImageHandling, true, SIGKILL, -1},
    {"kill_before_the_searchable_step", "closeScanWindow", true, SIGKILL, 4},
    {"kill_in_the_searchable_step", "searchablePDFWindow", true, SIGKILL, 4},
    {"term_at_start", "openScanWindow ", false, SIGTERM, -1},
    {"term_at_first_sheet", kSheetCounted, false, SIGTERM, -1},
    {"term_while_pages_wait", kImageHandling, false, SIGTERM, -1},
    {"term_at_paper_over", kPaperOver, false, SIGTERM, -1},
    {"term_at_finishing", "closeScanWindow", false, SIGTERM, 4},
    {"term_at_hand_over", "showDoc", false, SIGTERM, 4},
    {"term_after_the_end", "status 0", false, SIGTERM, 4},
    {"term_while_searchable_pages_wait", kImageHandling, true, SIGTERM, -1},
    {"term_before_the_searchable_step", "closeScanWindow", true, SIGTERM, 4},
    {"term_in_the_searchable_step", "searchablePDFWindow", true, SIGTERM, 4},
};

using ManagerKillTest = ManagerCaseTest<KillCase>;

// Recognition workers started by a manager of this install (ended ones are left out).
std::vector<std::string> recognitionWorkersOfThisInstall()
{
    const std::string root = "LUMIVANE_ROOT=" + lv::paths::libDir().parent_path().string();
    std::error_code ec;
    const fs::path program = fs::canonical(LV_OCR_WORKER_BIN, ec);
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
        const std::string id = e.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos ||
            fs::read_symlink(e.path() / "exe", ec) != program) {
            continue;
        }
        std::string environment = readAll(e.path() / "environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if (("\n" + environment).find("\n" + root + "\n") != std::string::npos) {
            found.push_back(id);
        }
    }
    return found;
}

TEST_P(ManagerKillTest, LeavesOnlyCompleteResultFilesAndKeepsThePagesOfTheReadSheets)
{
    const KillCase& c = GetParam();
    if (c.searchable) {
        stageOcrLibraries();
    }
    runJob({.settings = {{"Hopdeck Mode", 0}, {"PDFSearchable", c.searchable ? 1 : 0}},
            .stack = std::string(k8830) +
                     "sheet pattern:text:1328x1754 -\nsheet pattern:bars:1328x1754 -\n"
                     "sheet pattern:letter:1328x1754 -\nsheet pattern:photo:1328x1754 -\n",
            .waits = {lineBeginning(c.event)}});
    ASSERT_FALSE(HasFatalFailure());
    ::kill(static_cast<pid_t>(m_manager.processId()), c.signal);
    ASSERT_TRUE(m_manager.waitForFinished(lv::test::scaledMs(20000)));
    if (c.signal == SIGTERM) {
        // an asked end is an orderly one, whatever the job was doing
        EXPECT_EQ(QProcess::NormalExit, m_manager.exitStatus()) << readAll(m_events);
        EXPECT_EQ(0, m_manager.exitCode());
    }
    // its recognition workers end with it
    EXPECT_TRUE(
        lv::plat::MainLoop::runUntil([] { return recognitionWorkersOfThisInstall().empty(); },
                                     lv::test::scaled(std::chrono::milliseconds{10000})));
    m_sim.terminate();
    m_sim.waitForFinished(lv::test::scaledMs(30000));

    // the next start finishes what the killed manager left
    fs::remove(m_events);
    startManager(m_manager);
    ASSERT_TRUE(waitForEvent("construct")) << readAll(m_events);
    ASSERT_NO_FATAL_FAILURE(endManager());

    int pages = 0;
    for (const fs::directory_entry& e :
         fs::directory_iterator(lv::paths::userDir(lv::paths::UserDir::Pictures))) {
        const std::string name = e.path().filename().string();
        EXPECT_NE('.', name[0]) << name << " stayed";
        EXPECT_EQ(0, std::system(("qpdf --check '" + e.path().string() + "' > /dev/null").c_str()))
            << name;
        const std::string pdf = readAll(e.path());
        // completed once: a second tail would be an update the file never had
        EXPECT_EQ(pdf.find("%%EOF"), pdf.rfind("%%EOF")) << name;
        const std::size_t tree = pdf.rfind("/Type /Pages");
        const std::size_t count = pdf.find("/Count ", tree);
        if (tree != std::string::npos && count != std::string::npos) {
            pages += std::atoi(pdf.c_str() + count + 7);
        }
    }
    if (c.pages >= 0) {
        EXPECT_EQ(c.pages, pages);
    }
    const fs::path notes = lv::paths::logsDir() / "PendingResults";
    EXPECT_TRUE(!fs::exists(notes) || fs::is_empty(notes));
}

// SIGTERM while the text recognition reads the pages: the run is stopped and waited for
// before its temporary folders and the recognition library go, so the manager ends in order
// and the save folder holds the complete plain result.
TEST_F(ManagerProcessTest, SigtermDuringTheTextRecognitionEndsInOrderKeepingTheResult)
{
    stageOcrLibraries();
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.points = 12;
    for (const char* line :
         {"Invoices, letters and receipts become searchable files with their own names.",
          "The quick brown fox jumps over the lazy dog while the patient keeper"}) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    writePgm(m_home.root() / "typed.pgm", lv::orienttest::renderTextPage(spec));
    runJob({.settings =
                {{"Hopdeck Mode", 0}, {"Resolutions", 3}, {"PDFSearchable", 1}, {"PDFLagOcr", 10}},
            .stack = std::string(k8830) +
                     "dpi 300\nsheet typed.pgm -\nsheet typed.pgm -\nsheet typed.pgm -\n"
                     "sheet typed.pgm -\n",
            .waits = {line("searchablePDFProgress 1 1 4")}});
    ASSERT_FALSE(HasFatalFailure());
    ::kill(static_cast<pid_t>(m_manager.processId()), SIGTERM);
    ASSERT_TRUE(m_manager.waitForFinished(lv::test::scaledMs(60000)));
    EXPECT_EQ(QProcess::NormalExit, m_manager.exitStatus()) << readAll(m_events);
    EXPECT_EQ(0, m_manager.exitCode());
    EXPECT_EQ(std::string::npos, readAll(m_events).find("\nshowDoc")) << "the job did not end";
    m_sim.terminate();
    m_sim.waitForFinished(lv::test::scaledMs(30000));

    // the next start finds nothing left to finish
    fs::remove(m_events);
    startManager(m_manager);
    ASSERT_TRUE(waitForEvent("construct")) << readAll(m_events);
    ASSERT_NO_FATAL_FAILURE(endManager());
    std::vector<fs::path> results = picturesFolderFiles();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0, std::system(("qpdf --check '" + results[0].string() + "' > /dev/null").c_str()));
    const std::string pdf = readAll(results[0]);
    const std::size_t tree = pdf.rfind("/Type /Pages");
    ASSERT_NE(std::string::npos, tree);
    EXPECT_EQ(4, std::atoi(pdf.c_str() + pdf.find("/Count ", tree) + 7));
    const fs::path notes = lv::paths::logsDir() / "PendingResults";
    EXPECT_TRUE(!fs::exists(notes) || fs::is_empty(notes));
}

INSTANTIATE_TEST_SUITE_P(Points, ManagerKillTest, ::testing::ValuesIn(kKillCases), CaseName());

}  // namespace

namespace {

// One file that cannot be read never stops a scan: the registered destination whose
// description is damaged is left out and named, and the scan's result is whole. With the
// damaged destination as the profile's application the files still go to it.
struct BrokenDescriptionCase
{
    const char* name;
    void (*damage)(const fs::path& description);
    bool profilesApplication;
};

const BrokenDescriptionCase kBrokenDescriptionCases[] = {
    {"truncated",
     [](const fs::path& d) {
         const std::string whole = readAll(d);
         std::ofstream(d, std::ios::trunc) << whole.substr(0, whole.size() / 2);
     },
     false},
    {"garbage", [](const fs::path& d) { std::ofstream(d, std::ios::trunc) << "\x01\xff<<no list"; },
     false},
    {"fifo",
     [](const fs::path& d) {
         fs::remove(d);
         ASSERT_EQ(0, ::mkfifo(d.c_str(), 0600));
     },
     false},
    {"huge_of_the_profiles_application",
     [](const fs::path& d) { fs::resize_file(d, std::uintmax_t{80} << 20); }, true},
};

using BrokenDescriptionTest = ManagerCaseTest<BrokenDescriptionCase>;

TEST_P(BrokenDescriptionTest, TheScanRunsWithTheOthersAndNamesTheBrokenOne)
{
    const BrokenDescriptionCase& c = GetParam();
    const fs::path description = m_app / "Contents/LumivaneInfo.plist";
    c.damage(description);
    runJob({.settings = {{"Hopdeck Mode", 0}, {"Application ID", c.profilesApplication ? 200 : 0}},
            .stack = std::string(k8830) + "sheet pattern:text:1328x1754 -\n",
            .waits = {line("closeScanWindow"), line("status 0")}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(endManager());

    const std::string events = readAll(m_events);
    EXPECT_EQ(std::string::npos, events.find("\nalert ")) << events;
    EXPECT_EQ(c.profilesApplication,
              events.find("\nshowDoc " + m_app.string() + ": ") != std::string::npos)
        << events;
    const std::string log = readAll(lv::paths::logsDir() / "Console.log");  // the console log
    EXPECT_NE(std::string::npos,
              log.find("its description " + description.string() + " cannot be used"))
        << log;
    std::vector<fs::path> results = picturesFolderFiles();
    ASSERT_EQ(1u, results.size()) << events;
    EXPECT_EQ(0, std::system(("qpdf --check '" + results[0].string() + "' > /dev/null").c_str()));
    const std::string pdf = readAll(results[0]);
    EXPECT_NE(std::string::npos, pdf.find("/Count 1 ")) << events;
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenDescriptionTest, ::testing::ValuesIn(kBrokenDescriptionCases),
                         CaseName());

// A normal scan's trace lines (the 8830's transport writes one for every status it does not
// take as good, the busy ones of a sheet's wait included) and the scanner's arrival go to the
// console log in the logs folder, never to the terminal the manager was started from, whose
// standard output and error stay empty.
TEST_F(ManagerProcessTest, ANormalScanWritesItsTraceToTheConsoleLogNotToTheTerminal)
{
    const fs::path terminal = m_home.root() / "terminal.txt";
    runJob({.settings = {{"Hopdeck Mode", 0}},
            .stack = std::string(k8830) + "sheet pattern:text:1328x1754 pattern:text:1328x1754\n" +
                     "sheet pattern:bars:1328x1754 -\nsheet pattern:text:1328x1754 -\n",
            .waits = {line("closeScanWindow"), line("status 0")},
            .terminal = terminal});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ("", readAll(terminal));
    const std::string log = readAll(lv::paths::logsDir() / "Console.log");
    EXPECT_NE(std::string::npos, log.find("  LvDevCtl8830  ")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(": Device 0x[0-9a-f]{8} added\\.\n"))) << log;
}

// A profile whose application is an extension application hands it the files, whatever
// "Non Viewer" an older store left in the profile (a store made without a viewer sets it in
// every profile), and the job reads that application's own description wherever it stands
// in the list: its save folder gets the result.
using ProfileApplicationTest = ManagerCaseTest<bool>;

TEST_P(ProfileApplicationTest, ReceivesTheFilesMadeByItsOwnDescription)
{
    const bool second = GetParam();
    const fs::path ownFolder = m_home.root() / "Dest results";
    const fs::path otherFolder = m_home.root() / "Other results";
    fs::create_directories(ownFolder);
    fs::create_directories(otherFolder);
    ASSERT_EQ(
        0, lv::plist::writeFile(
               m_app / "Contents/LumivaneInfo.plist",
               Value(Dict{{"Label", "Dest"},
                          {"Scanning Settings", Array{Dict{{"Save Folder", ownFolder.string()}}}},
                          {"Config Index", 0}})));
    const fs::path other = m_home.root() / "root/Apps/Other.app";
    fs::create_directories(other / "Contents");
    ASSERT_EQ(0, lv::plist::writeFile(other / "Contents/Info.plist",
                                      Value(Dict{{"CFBundleIdentifier", "com.example.other"},
                                                 {"CFBundleName", "Other"}})));
    ASSERT_EQ(
        0, lv::plist::writeFile(
               other / "Contents/LumivaneInfo.plist",
               Value(Dict{{"Label", "Other"},
                          {"Scanning Settings", Array{Dict{{"Save Folder", otherFolder.string()}}}},
                          {"Config Index", 0}})));
    const Dict dest{{"Application Bundle", "com.example.dest"},
                    {"Application Location", m_app.string()},
                    {"Application Plist Location", "/Contents/LumivaneInfo.plist"},
                    {"Application Command", 200}};
    const Dict otherEntry{{"Application Bundle", "com.example.other"},
                          {"Application Location", other.string()},
                          {"Application Plist Location", "/Contents/LumivaneInfo.plist"},
                          {"Application Command", 201}};
    runJob({.settings = {{"Extension App List",
                          second ? Array{otherEntry, dest} : Array{dest, otherEntry}},
                         {"Hopdeck Mode", 0},
                         {"Application ID", 200},
                         {"Non Viewer", 1}},
            .stack = std::string(k8830) + "sheet pattern:text:1328x1754 -\n",
            .waits = {line("closeScanWindow"), line("status 0")}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(endManager());

    const std::string events = readAll(m_events);
    std::vector<fs::path> results;
    for (const fs::directory_entry& e : fs::directory_iterator(ownFolder)) {
        results.push_back(e.path());
    }
    ASSERT_EQ(1u, results.size()) << events;
    EXPECT_TRUE(fs::is_empty(otherFolder));
    EXPECT_TRUE(fs::is_empty(lv::paths::userDir(lv::paths::UserDir::Pictures)));
    EXPECT_EQ(0, std::system(("qpdf --check '" + results[0].string() + "' > /dev/null").c_str()));
    EXPECT_NE(std::string::npos,
              events.find("\nshowDoc " + m_app.string() + ": " + results[0].string() + "\n"))
        << events;
    EXPECT_NE(std::string::npos, events.find("\nlaunch " + m_app.string() + "\n")) << events;
}

INSTANTIATE_TEST_SUITE_P(Entries, ProfileApplicationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "second_of_the_list"
                                                           : "first_of_the_list");
                         });

// A damaged manager description stops the start with an alert that says what is wrong and
// where, and the manager ends once it is answered (it would only sit there, keeping a fixed
// start from running); a damaged Zarer Aror description is told at the hand-over, and the
// result stays.
TEST_F(ManagerProcessTest, ADamagedManagerDescriptionIsNamedInTheStartsAlert)
{
    const fs::path info = lv::paths::mainBundle() / "Contents/Info.plist";
    const std::string whole = readAll(info);
    std::ofstream(info, std::ios::trunc) << whole.substr(0, whole.size() / 2);
    startManager(m_manager);
    ASSERT_TRUE(waitForEvent("alert Initialization failed! | The manager's description " +
                             info.string() +
                             " cannot be used: it is not a readable property list (damaged, "
                             "truncated or too large: " +
                             std::to_string(whole.size() / 2) + " bytes). -> 1"))
        << readAll(m_events);
    ASSERT_TRUE(m_manager.waitForFinished(lv::test::scaledMs(20000))) << "ends by itself";
    EXPECT_EQ(QProcess::NormalExit, m_manager.exitStatus());
}

TEST_F(ManagerProcessTest, ADamagedZarerArorDescriptionIsToldAndTheResultStays)
{
    const fs::path info = lv::paths::bundlesDir() / "Hopdeck.bundle/Contents/Info.plist";
    fs::remove(info);
    ASSERT_EQ(0, ::mkfifo(info.c_str(), 0600));
    runJob({.settings = {{"Hopdeck Mode", 1}},
            .stack = std::string(k8830) + "sheet pattern:text:1328x1754 -\n",
            .waits = {line("status 0")}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(endManager());
    const std::string events = readAll(m_events);
    EXPECT_NE(std::string::npos,
              events.find("The Zarer Aror cannot be started: its description " + info.string() +
                          " cannot be used: it is not a regular file. -> 1"))
        << events;
    std::vector<fs::path> results = picturesFolderFiles();
    ASSERT_EQ(1u, results.size()) << events;
    EXPECT_EQ(0, std::system(("qpdf --check '" + results[0].string() + "' > /dev/null").c_str()));
    EXPECT_NE(std::string::npos, readAll(results[0]).find("/Count 1 ")) << events;
}

// The PDF files of a folder (hidden ones apart) and their pages.
std::vector<std::pair<fs::path, int>> pdfsIn(const fs::path& folder)
{
    std::vector<std::pair<fs::path, int>> pdfs;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.' || e.path().extension() != ".pdf") {
            continue;
        }
        const std::string pdf = readAll(e.path());
        const std::size_t tree = pdf.rfind("/Type /Pages");
        const std::size_t count = pdf.find("/Count ", tree);
        pdfs.emplace_back(e.path(), tree != std::string::npos && count != std::string::npos
                                        ? std::atoi(pdf.c_str() + count + 7)
                                        : -1);
    }
    return pdfs;
}

bool qpdfChecks(const fs::path& pdf)
{
    return std::system(("qpdf --check '" + pdf.string() + "' > /dev/null 2>&1").c_str()) == 0;
}

// A save folder that can no longer take the result once its pages are written: the pages go
// to the user's Pictures folder in a whole file, the user is told which folder failed and
// where the pages are, and nothing is put in place a second time by a later start. The same
// holds when the manager is stopped with the job open (the continue-scan window shown): as
// no one reads an alert while it ends, the next start tells; and when it was killed and the
// folder cannot be written at the next start, that start puts the pages in Pictures and
// tells.
struct SaveFolderCase
{
    const char* name;
    bool removed;       // the folder goes; else it becomes read-only
    int stop;           // 0: the job ends in the manager; else this signal while the
                        // continue-scan window waits
    bool afterStop;     // the folder changes once the manager has ended, before the next start
    const char* alert;  // the words of the alert
};

const SaveFolderCase kSaveFolderCases[] = {
    {"read_only_mid_job", false, 0, false, "cannot be written to"},
    {"removed_mid_job", true, 0, false, "is no longer there"},
    {"read_only_at_shut_down", false, SIGTERM, false, "cannot be written to"},
    {"removed_at_shut_down", true, SIGTERM, false, "is no longer there"},
    {"read_only_after_a_kill", false, SIGKILL, true, "cannot be written to"},
};

using SaveFolderTest = ManagerCaseTest<SaveFolderCase>;

TEST_P(SaveFolderTest, ThePagesReachAFolderOfTheUserOnceAndTheUserIsTold)
{
    const SaveFolderCase& c = GetParam();
    constexpr int kSheets = 4;
    const fs::path pictures = lv::paths::userDir(lv::paths::UserDir::Pictures);
    const fs::path scans = m_home.home() / "Scans";
    fs::create_directories(scans);
    // the alerts' texts, as the install lays them out
    fs::copy(LV_MAIN_STRINGS_DIR, lv::paths::mainBundle() / "Contents/Resources/English.lproj",
             fs::copy_options::recursive);
    std::string script = std::string(k8830);
    for (int i = 0; i < kSheets; ++i) {
        script += std::string("sheet pattern:") + (i % 2 == 0 ? "text" : "letter") + ":1328x1754\n";
    }
    // mid-job: the pages of the later sheets are still to come; at shut-down: every page is
    // in the open file
    runJob({.settings = {{"Hopdeck Mode", 0},
                         {"Save Folder", scans.string()},
                         {"Continue Scan", c.stop != 0 ? 1 : 0}},
            .stack = script,
            .waits = {line(c.stop != 0 ? "continueScanWindow 39 0" : kSheetCounted)}});
    ASSERT_FALSE(HasFatalFailure());
    std::optional<lv::test::ReadOnlyFolder> readOnly;
    const auto change = [&] {
        if (c.removed) {
            fs::remove_all(scans);
        } else {
            readOnly.emplace(scans);
            ASSERT_TRUE(readOnly->active());
        }
    };
    if (!c.afterStop) {
        ASSERT_NO_FATAL_FAILURE(change());
    }
    const std::string told =
        "alert Lumivane Manager | The save folder \"" + scans.string() + "\" " + c.alert;
    if (c.stop != 0) {
        ::kill(static_cast<pid_t>(m_manager.processId()), c.stop);
        ASSERT_TRUE(m_manager.waitForFinished(lv::test::scaledMs(20000)));
        if (c.stop == SIGTERM) {
            EXPECT_EQ(QProcess::NormalExit, m_manager.exitStatus());
        }
    } else {
        ASSERT_TRUE(waitForEvent("status 0")) << readAll(m_events);
        const std::string events = readAll(m_events);
        const std::size_t alert = events.find(told);
        ASSERT_NE(std::string::npos, alert) << events;
        EXPECT_NE(std::string::npos, events.find(pictures.string(), alert)) << events;
        EXPECT_EQ(std::string::npos, events.find("DiskFull")) << events;
        ASSERT_NO_FATAL_FAILURE(endManager());
    }
    m_sim.terminate();
    m_sim.waitForFinished(lv::test::scaledMs(30000));
    if (c.afterStop) {
        ASSERT_NO_FATAL_FAILURE(change());
    }

    // the next start tells what the ending could not, once; a job that ended in the manager
    // was told of then and is not told again
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "next start" : "the start after it");
        if (!first && readOnly) {
            readOnly->restore();  // the folder can take files again
        }
        fs::remove(m_events);
        startManager(m_manager);
        ASSERT_TRUE(waitForEvent("construct")) << readAll(m_events);
        ASSERT_NO_FATAL_FAILURE(endManager());
        const std::string events = readAll(m_events);
        const std::size_t alert = events.find(told);
        if (first && c.stop != 0) {
            ASSERT_NE(std::string::npos, alert) << events;
            EXPECT_NE(std::string::npos, events.find(pictures.string(), alert)) << events;
        } else {
            EXPECT_EQ(std::string::npos, events.find("The save folder")) << events;
        }
        EXPECT_EQ(std::string::npos, events.find("interrupted scan")) << events;  // none waits
        auto pdfs = pdfsIn(pictures);
        ASSERT_EQ(1u, pdfs.size()) << events;
        EXPECT_TRUE(qpdfChecks(pdfs[0].first));
        EXPECT_EQ(kSheets, pdfs[0].second) << "every page of the job";
    }
    // what stayed behind is gone and nothing was put in place a second time
    EXPECT_TRUE(!fs::exists(scans) || fs::is_empty(scans));
    const fs::path notes = lv::paths::logsDir() / "PendingResults";
    EXPECT_TRUE(!fs::exists(notes) || fs::is_empty(notes));
}

INSTANTIATE_TEST_SUITE_P(Changes, SaveFolderTest, ::testing::ValuesIn(kSaveFolderCases),
                         CaseName());

// A settings file the manager cannot read is kept, byte for byte (or as the FIFO or link it
// is), as NAME.bak before anything writes that file: the manager's own settings at the start,
// the carrier-sheet plug-in's domain when a scan starts, and a destination's setting file
// when the files are handed to it.
struct SettingsDomainCase
{
    const char* name;
    const char* file;  // in the preferences folder; "" the manager's own domain
    enum Damage
    {
        Truncated,
        WrongRoot,
        Garbage,
        Fifo,
        DevZero,
    } damage;
};

constexpr const char* kFolderdropSetting = "jp.co.orv.Lumivane.FolderdropSetting.plist";

const SettingsDomainCase kSettingsDomainCases[] = {
    {"main_truncated", "", SettingsDomainCase::Truncated},
    {"main_wrong_root", "", SettingsDomainCase::WrongRoot},
    {"main_garbage", "", SettingsDomainCase::Garbage},
    {"main_fifo", "", SettingsDomainCase::Fifo},
    {"main_dev_zero", "", SettingsDomainCase::DevZero},
    {"carrier_sheet_truncated", "jp.co.orv.Lumivane.P2IPAIRSET.plist",
     SettingsDomainCase::Truncated},
    {"destination_wrong_root", kFolderdropSetting, SettingsDomainCase::WrongRoot},
    {"destination_fifo", kFolderdropSetting, SettingsDomainCase::Fifo},
};

using SettingsDomainTest = ManagerCaseTest<SettingsDomainCase>;

TEST_P(SettingsDomainTest, AnUnreadableFileIsKeptAsBakBeforeItIsWritten)
{
    const SettingsDomainCase& c = GetParam();
    const bool own = std::string(c.file).empty();
    const fs::path settings = lv::paths::preferencesDir() / (m_service + ".plist");
    if (!own) {
        // a scan whose files go to the extension application, which names the setting file
        Value domain;
        ASSERT_EQ(0, lv::plist::readFile(settings, &domain));
        (*domain.asDict())["Hopdeck Mode"] = 0;
        (*domain.asDict())["Non Viewer"] = 0;
        (*domain.asDict())["Application ID"] = 200;
        ASSERT_EQ(0, lv::plist::writeFile(settings, domain));
        ASSERT_EQ(0, lv::plist::writeFile(
                         m_app / "Contents/LumivaneInfo.plist",
                         Value(Dict{{"Label", "Dest"},
                                    {"Application", Dict{{"SettingFile", kFolderdropSetting}}}})));
    }
    const fs::path file = own ? settings : lv::paths::preferencesDir() / c.file;
    std::string before;
    if (own) {
        before = readAll(file);
    } else {
        before =
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Process Mode</key>"
            "<integer>2</integer></dict></plist>";
    }
    fs::remove(file);
    switch (c.damage) {
        case SettingsDomainCase::Truncated:
            before.resize(before.size() / 2);
            break;
        case SettingsDomainCase::WrongRoot:
            before = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>" + before +
                     "</string></array></plist>";
            break;
        case SettingsDomainCase::Garbage:
            before = std::string("\x00\x01\xfe garbage \xff\n", 15);
            break;
        case SettingsDomainCase::Fifo:
            ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600));
            break;
        case SettingsDomainCase::DevZero:
            fs::create_symlink("/dev/zero", file);
            break;
    }
    const bool bytes =
        c.damage != SettingsDomainCase::Fifo && c.damage != SettingsDomainCase::DevZero;
    if (bytes) {
        std::ofstream(file, std::ios::binary) << before;
    }
    if (!own) {
        startSimulator(std::string(k8830) + "sheet pattern:text:1328x1754\n");
    }
    startManager(m_manager);
    ASSERT_TRUE(waitForEvent("construct")) << readAll(m_events);
    if (!own) {
        ASSERT_TRUE(waitForEvent("deviceChange 0")) << readAll(m_events);
        sendMenuCommand(MonitorFourCharCode("Sisc"));
        ASSERT_TRUE(waitForEvent("status 0")) << readAll(m_events);
    }
    // the file in its place is the manager's new one, and reads
    Value now;
    EXPECT_TRUE(lv::plat::MainLoop::runUntil(
        [&] {
            return fs::is_regular_file(fs::symlink_status(file)) &&
                   lv::plist::readFile(file, &now) == 0 && now.isDict();
        },
        kLimit))
        << readAll(m_events);
    ASSERT_NO_FATAL_FAILURE(endManager());
    m_sim.terminate();
    m_sim.waitForFinished(lv::test::scaledMs(30000));

    const fs::path bak = file.string() + ".bak";
    switch (c.damage) {
        case SettingsDomainCase::Fifo:
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(bak))) << bak;
            break;
        case SettingsDomainCase::DevZero:
            ASSERT_TRUE(fs::is_symlink(fs::symlink_status(bak))) << bak;
            EXPECT_EQ(fs::path("/dev/zero"), fs::read_symlink(bak));
            break;
        default:
            EXPECT_TRUE(readAll(bak) == before) << "the kept file differs from the user's\n"
                                                << readAll(m_events);
            break;
    }
    EXPECT_EQ(std::string::npos, readAll(m_events).find("Initialization failed!"));
}

INSTANTIATE_TEST_SUITE_P(Damages, SettingsDomainTest, ::testing::ValuesIn(kSettingsDomainCases),
                         CaseName());

// Under a umask that opens new files and folders to everyone, the manager still makes its
// folders (settings, logs and those above them) the user's alone.
TEST_F(ManagerProcessTest, UnderUmaskZeroTheManagersFoldersStayPrivate)
{
    fs::remove_all(m_home.home() / ".config");
    fs::remove_all(m_home.home() / ".local");
    m_manager.setChildProcessModifier([] { ::umask(0); });
    startManager(m_manager);
    ASSERT_TRUE(waitForEvent("construct")) << readAll(m_events);
    ASSERT_NO_FATAL_FAILURE(endManager());
    for (const fs::path& folder :
         {m_home.home() / ".config", lv::paths::preferencesDir(), m_home.home() / ".local",
          m_home.home() / ".local/state", lv::paths::logsDir()}) {
        struct stat st
        {
        };
        ASSERT_EQ(0, ::stat(folder.c_str(), &st)) << folder;
        EXPECT_EQ(0u, st.st_mode & 022) << folder << " is open to others";
    }
}

}  // namespace

namespace {

TEST_F(ManagerProcessTest, ASettingsFileThatIsAFifoNeitherHangsTheStartNorOutlivesSigterm)
{
    const fs::path settings = lv::paths::preferencesDir() / (m_service + ".plist");
    fs::remove(settings);
    ASSERT_EQ(0, ::mkfifo(settings.c_str(), 0600));
    startManager(m_manager);
    // a plain open of the settings would wait for a writer for ever
    ASSERT_TRUE(waitForEvent("construct")) << readAll(m_events);
    // a wait on the FIFO would hold the end for ever: the manager ends by its own way out
    m_manager.terminate();
    ASSERT_TRUE(m_manager.waitForFinished(static_cast<int>(kLimit.count())));
    EXPECT_EQ(QProcess::NormalExit, m_manager.exitStatus());
    EXPECT_EQ(0, m_manager.exitCode());

    // a manager stopped before its start is through ends all the same (once its signal
    // handling is in place, at the top of main)
    fs::remove(m_events);
    startManager(m_manager);
    const fs::path status = "/proc/" + std::to_string(m_manager.processId()) + "/status";
    ASSERT_TRUE(lv::plat::MainLoop::runUntil(
        [&] {
            // the signal is blocked in its main thread once the handling is in place
            const std::string text = readAll(status);
            const std::size_t at = text.find("SigBlk:\t");
            return at != std::string::npos &&
                   ((std::stoull(text.substr(at + 8, 16), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        },
        kLimit));
    ASSERT_EQ(std::string::npos, readAll(m_events).find("construct"));
    m_manager.terminate();
    ASSERT_TRUE(m_manager.waitForFinished(lv::test::scaledMs(5000)));
    EXPECT_EQ(QProcess::NormalExit, m_manager.exitStatus());
}

// The scanner goes away at a step of a job's end: the job ends once, with the hand-over of
// its pages or with an error, never with both and never with neither.
class ScannerGoneAtTheEndTest : public ManagerProcessTest,
                                public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ScannerGoneAtTheEndTest, TheJobEndsExactlyOnce)
{
    runJob({.settings = {{"Hopdeck Mode", 0}},
            .stack = std::string(k8830) +
                     "sheet pattern:text:1328x1754 -\nsheet pattern:bars:1328x1754 -\n",
            .waits = {lineBeginning(GetParam())}});
    ASSERT_FALSE(HasFatalFailure());
    m_sim.kill();  // the scanner is gone at once
    m_sim.waitForFinished(lv::test::scaledMs(5000));

    const auto count = [&](const std::string& line) {
        const std::string e = readAll(m_events);
        const std::size_t start = e.find("\nopenScanWindow ");
        int n = 0;
        for (std::size_t at = e.find("\n" + line, start); at != std::string::npos;
             at = e.find("\n" + line, at + 1)) {
            ++n;
        }
        return n;
    };
    // the job ends (an error is told, its window answered, then the kept pages handed over)
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return count("status 0") > 0; }, kLimit))
        << readAll(m_events);
    lv::plat::MainLoop::runUntil([] { return false; }, std::chrono::milliseconds(3000));
    EXPECT_EQ(1, count("status 0")) << readAll(m_events);
    EXPECT_GE(1, count("showDoc")) << readAll(m_events);
    EXPECT_GE(1, count("doScanError ")) << readAll(m_events);
    EXPECT_GE(1, count("openErrorWindow ")) << readAll(m_events);
    ASSERT_NO_FATAL_FAILURE(endManager());
}

INSTANTIATE_TEST_SUITE_P(Steps, ScannerGoneAtTheEndTest,
                         ::testing::Values("doUpdateScanStatus 1936943464",
                                           "doUpdateScanStatus 1936946031", "closeScanWindow",
                                           "showDoc", "status 0"),
                         [](const ::testing::TestParamInfo<const char*>& test) {
                             return std::to_string(test.index);
                         });

}  // namespace

namespace {

// The windowed manager, as a desktop user runs it: its own X server and a tray host, started
// by the test, the manager's windows, menus and tray icon on them, and screenshots of each
// step kept under the build tree.
class WindowedManagerTest : public ManagerProcessTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
        }
        ManagerProcessTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        for (const char* tool : {"trayer", "xwininfo", "xdotool", "tesseract"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
                << tool << " is not installed (scripts/deps installs it)";
        }
        // the windows' pictures and texts, as the install lays them out
        const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
        fs::create_directories(resources / "Pictures");
        fs::copy(LV_PICTURES_DIR, resources / "Pictures", fs::copy_options::recursive);
        fs::copy(LV_MAIN_STRINGS_DIR, resources / "English.lproj", fs::copy_options::recursive);
        // the server takes the first free display number and writes it when it is ready; it
        // keeps its screen in a file, which the screenshots read
        m_screenDir = m_home.root() / "screen";
        fs::create_directories(m_screenDir);
        // -noreset: without it the server starts over whenever its last client leaves, and a
        // client connecting just then (the tray host, while the test polls the window tree) is
        // dropped
        m_x.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                           "-noreset", "-fbdir", QString::fromStdString(m_screenDir.string())});
        ASSERT_TRUE(m_x.waitForStarted(lv::test::scaledMs(10000)));
        ASSERT_TRUE(lv::plat::MainLoop::runUntil(
            [this] { return m_x.canReadLine() || m_x.state() == QProcess::NotRunning; }, kLimit));
        const QByteArray number = m_x.readLine().trimmed();
        ASSERT_FALSE(number.isEmpty()) << "Xvfb did not start";
        m_display = ":" + number.toStdString();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '-');
        m_artefacts = fs::path(LV_ARTEFACT_DIR) / "windowed" / name;
        fs::remove_all(m_artefacts);
        fs::create_directories(m_artefacts);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(m_display));
        if (m_withWindowManager) {
            ASSERT_NO_FATAL_FAILURE(startWindowManager(env));
        }
        if (!m_withTrayHost) {
            return;
        }
        m_tray.setProcessEnvironment(env);
        m_tray.setProcessChannelMode(QProcess::ForwardedChannels);
        // under a window manager the tray is a panel, as a desktop's is, never a window that
        // takes the front
        m_tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                "--width", "160", "--heighttype", "pixel", "--height", "32",
                                "--SetDockType", m_withWindowManager ? "true" : "false"});
        ASSERT_TRUE(m_tray.waitForStarted(lv::test::scaledMs(10000)));
        // the tray is there once its panel is mapped
        ASSERT_TRUE(runUntilSeen(
            [this] {
                return m_tray.state() == QProcess::NotRunning ||
                       x("xwininfo", {"-root", "-tree"})
                               .find("\"panel\": (\"panel\" \"trayer\")") != std::string::npos;
            },
            kLimit))
            << x("xwininfo", {"-root", "-tree"});
        ASSERT_NE(m_tray.state(), QProcess::NotRunning)
            << "the tray host ended with " << m_tray.exitCode();
    }

    // openbox on the display, reading nothing of the user's, until it names its check window.
    void startWindowManager(QProcessEnvironment env)
    {
        ASSERT_FALSE(QStandardPaths::findExecutable("openbox").isEmpty())
            << "openbox is not installed (scripts/deps installs it)";
        const fs::path wmHome = m_home.root() / "window-manager";
        fs::create_directories(wmHome);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            env.insert(name, QString::fromStdString(wmHome.string()));
        }
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedChannels);
        m_windowManager.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(m_windowManager.waitForStarted(lv::test::scaledMs(10000)));
        ASSERT_TRUE(runUntilSeen(
            [this] {
                return m_windowManager.state() == QProcess::NotRunning ||
                       x("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                           std::string::npos;
            },
            kLimit));
        ASSERT_NE(m_windowManager.state(), QProcess::NotRunning)
            << "openbox ended with " << m_windowManager.exitCode();
    }

    void TearDown() override
    {
        ManagerProcessTest::TearDown();
        for (QProcess* p : {&m_tray, &m_windowManager, &m_x}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(lv::test::scaledMs(10000))) {
                    p->kill();
                    p->waitForFinished(lv::test::scaledMs(5000));
                }
            }
        }
    }

    /// Runs the main loop until `seen` holds, asking it five times a second: each asking
    /// starts X clients, and starting them back to back would take a core from the manager
    /// and the server that are to make it true.
    static bool runUntilSeen(const std::function<bool()>& seen, std::chrono::milliseconds limit)
    {
        std::chrono::steady_clock::time_point next;
        return lv::plat::MainLoop::runUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now < next) {
                    return false;
                }
                next = now + std::chrono::milliseconds{200};
                return seen();
            },
            limit);
    }

    // What an X client prints on the test's display.
    std::string x(const QString& program, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(m_display));
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(lv::test::scaledMs(30000))) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return p.readAllStandardOutput().toStdString();
    }

    // The visible windows of that title.
    std::vector<std::string> windowsTitled(const std::string& title)
    {
        std::vector<std::string> ids;
        std::istringstream lines(x("xdotool", {"search", "--onlyvisible", "--name",
                                               QString::fromStdString("^" + title + "$")}));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                ids.push_back(line);
            }
        }
        return ids;
    }

    // The manager's window inside the tray host's panel, as it is once the host has embedded
    // the manager's tray icon; empty while there is none.
    std::string trayIconWindow()
    {
        std::istringstream lines(x("xwininfo", {"-root", "-tree"}));
        std::size_t panelIndent = std::string::npos;
        for (std::string line; std::getline(lines, line);) {
            const std::size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos) {
                continue;
            }
            if (line.find("\"panel\": (\"panel\" \"trayer\")") != std::string::npos) {
                panelIndent = indent;
            } else if (panelIndent != std::string::npos && indent <= panelIndent &&
                       line.find("0x") == indent) {
                panelIndent = std::string::npos;
            } else if (panelIndent != std::string::npos &&
                       line.find("\"lumivane-manager\"") != std::string::npos) {
                return line.substr(indent, line.find(' ', indent) - indent);
            }
        }
        return {};
    }

    bool trayIconEmbedded() { return !trayIconWindow().empty(); }

    // A right click on the tray icon opens the icon's menu under it; the menu takes the
    // keyboard as an open menu does, and Down `item + 1` times and Return choose the item
    // (0 the first); with a `subItem`, Right opens the item's submenu and Down `subItem`
    // times goes to its item. The open menu is kept as a screenshot.
    // The manager started, its scanner seen (the event names the model) and its icon in the
    // tray host's panel.
    void startManagerWithItsTrayIcon(const std::string& deviceEvent)
    {
        startManager(m_manager);
        ASSERT_TRUE(waitForEvent(deviceEvent)) << readAll(m_events);
        ASSERT_TRUE(runUntilSeen([this] { return trayIconEmbedded(); }, kLimit))
            << x("xwininfo", {"-root", "-tree"});
    }

    void chooseFromTrayMenu(int item, const std::string& screenshotName, int subItem = -1)
    {
        const std::string icon = trayIconWindow();
        ASSERT_FALSE(icon.empty()) << x("xwininfo", {"-root", "-tree"});
        // the menu's windows: the manager's windows without the titles its own windows carry
        // (the scan window opens as the chosen scan starts, the settings and profiles windows
        // as chosen, often before the menu is seen gone)
        const auto managerWindows = [this] {
            std::istringstream lines(
                x("xdotool", {"search", "--onlyvisible", "--classname", "^lumivane-manager$"}));
            std::vector<std::string> titled = windowsTitled("Lumivane Manager");
            for (const char* title : {"Lumivane Manager - Scanning", "Scan Settings", "Profiles"}) {
                for (const std::string& id : windowsTitled(title)) {
                    titled.push_back(id);
                }
            }
            std::vector<std::string> ids;
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty() &&
                    std::find(titled.begin(), titled.end(), line) == titled.end()) {
                    ids.push_back(line);
                }
            }
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        const std::vector<std::string> before = managerWindows();
        // Keys reach the menu once it holds the keyboard, which it takes a moment after it
        // shows; on a loaded machine that moment can come after the keys. A menu still open
        // after them lost them: it is closed and opened again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            (void)x("xdotool", {"mousemove", "--window", QString::fromStdString(icon), "11", "15",
                                "click", "3"});
            // the menu is a new window of the manager
            ASSERT_TRUE(runUntilSeen([&] { return managerWindows() != before; }, kLimit))
                << x("xwininfo", {"-root", "-tree"});
            lv::plat::MainLoop::runUntil([] { return false; },
                                         lv::test::scaled(std::chrono::milliseconds{500}));
            screenshot(screenshotName);
            QStringList keys{"key", "--delay", "100"};
            for (int i = 0; i <= item; ++i) {
                keys << "Down";
            }
            if (subItem >= 0) {
                keys << "Right";
                for (int i = 0; i < subItem; ++i) {
                    keys << "Down";
                }
            }
            keys << "Return";
            (void)x("xdotool", keys);
            if (runUntilSeen([&] { return managerWindows() == before; },
                             lv::test::scaled(std::chrono::milliseconds{5000}))) {
                return;
            }
            (void)x("xdotool", {"key", "Escape"});
            ASSERT_TRUE(runUntilSeen([&] { return managerWindows() == before; }, kLimit))
                << "the tray menu stays open";
        }
        FAIL() << "the tray menu took no keys in three tries";
    }

    // The screen as the server holds it (the file Xvfb keeps it in, in the X dump format).
    // Not an X client's dump of the root window: that one composes the windows itself and
    // leaves a window drawn wholly over another black.
    QImage screen()
    {
        const std::string data = readAll(m_screenDir / "Xvfb_screen0");
        const auto card = [&](std::size_t i) {
            const auto* b = reinterpret_cast<const unsigned char*>(data.data()) + 4 * i;
            return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                   (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
        };
        if (data.size() < 100) {
            ADD_FAILURE() << "no screen file in " << m_screenDir;
            return {};
        }
        const std::uint32_t headerSize = card(0);
        const int width = static_cast<int>(card(4));
        const int height = static_cast<int>(card(5));
        const std::uint32_t byteOrder = card(7);
        const std::uint32_t bytesPerPixel = card(11) / 8;
        const std::uint32_t bytesPerLine = card(12);
        const std::size_t start = std::size_t{headerSize} + std::size_t{card(19)} * 12;
        const bool known =
            card(2) == 2 && width > 0 && height > 0 && (bytesPerPixel == 3 || bytesPerPixel == 4) &&
            bytesPerLine >= bytesPerPixel * width && card(14) == 0xFF0000 && card(15) == 0xFF00 &&
            card(16) == 0xFF && start + std::size_t{bytesPerLine} * height <= data.size();
        if (!known) {
            ADD_FAILURE() << "a screen file in a form this reader does not know";
            return {};
        }
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const unsigned char*>(data.data()) + start +
                              std::size_t{bytesPerLine} * y;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int i = 0; i < width; ++i) {
                const unsigned char* p = row + bytesPerPixel * i;
                // least significant byte first (byte order 0) or most significant first
                out[i] = byteOrder == 0 ? qRgb(p[2], p[1], p[0])
                                        : qRgb(p[bytesPerPixel - 3], p[bytesPerPixel - 2],
                                               p[bytesPerPixel - 1]);
            }
        }
        return image;
    }

    // The whole screen as a PNG among the test's artefacts; returned for reading.
    QImage screenshot(const std::string& name)
    {
        QImage image = screen();
        EXPECT_TRUE(image.save(QString::fromStdString((m_artefacts / (name + ".png")).string())))
            << name;
        return image;
    }

    // The text Tesseract reads in an area of the screen, as one block (the area three times
    // larger, so that a small desktop font has the size the engine reads best). The crop is
    // kept beside the screenshots.
    std::string readOnScreen(const QImage& screen, const QRect& area, const std::string& name)
    {
        const fs::path crop = m_artefacts / (name + ".png");
        const QImage part = screen.copy(area).scaled(area.size() * 3, Qt::IgnoreAspectRatio,
                                                     Qt::SmoothTransformation);
        if (!part.save(QString::fromStdString(crop.string()))) {
            ADD_FAILURE() << "could not keep " << crop;
            return {};
        }
        const std::optional<std::string> text =
            tesseract({QString::fromStdString(crop.string()), "stdout", "--psm", "6", "-l", "eng"},
                      lv::test::scaled(std::chrono::milliseconds{60000}));
        return text ? QString::fromStdString(*text).trimmed().toStdString() : std::string();
    }

    // A window's place on the screen (xdotool's geometry).
    QRect windowGeometry(const std::string& window)
    {
        QRect area;
        std::istringstream lines(
            x("xdotool", {"getwindowgeometry", "--shell", QString::fromStdString(window)}));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") {
                area.moveLeft(value);
            } else if (key == "Y") {
                area.moveTop(value);
            } else if (key == "WIDTH") {
                area.setWidth(value);
            } else if (key == "HEIGHT") {
                area.setHeight(value);
            }
        }
        return area;
    }

    void useTheProfileWithoutTheZarerAror()
    {
        const fs::path settings = lv::paths::preferencesDir() / (m_service + ".plist");
        Value domain;
        ASSERT_EQ(0, lv::plist::readFile(settings, &domain));
        (*domain.asDict())["Hopdeck Mode"] = 0;
        ASSERT_EQ(0, lv::plist::writeFile(settings, domain));
    }

    std::vector<fs::path> results()
    {
        std::vector<fs::path> files;
        for (const fs::directory_entry& e :
             fs::directory_iterator(lv::paths::userDir(lv::paths::UserDir::Pictures))) {
            if (e.path().filename().string().front() != '.') {  // not a file being written
                files.push_back(e.path());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // qpdf's verdict on a PDF and its page count.
    void expectSoundPdf(const fs::path& pdf, int pages)
    {
        QProcess check;
        check.start("qpdf", {"--check", QString::fromStdString(pdf.string())});
        ASSERT_TRUE(check.waitForFinished(lv::test::scaledMs(60000)));
        EXPECT_EQ(0, check.exitCode()) << pdf << "\n" << check.readAll().toStdString();
        QProcess count;
        count.start("qpdf", {"--show-npages", QString::fromStdString(pdf.string())});
        ASSERT_TRUE(count.waitForFinished(lv::test::scaledMs(60000)));
        EXPECT_EQ(std::to_string(pages), count.readAllStandardOutput().trimmed().toStdString())
            << pdf;
    }

    bool m_withTrayHost = true;
    bool m_withWindowManager = false;  // openbox manages the display and names the front
    fs::path m_screenDir;
    QProcess m_x;
    QProcess m_windowManager;
    QProcess m_tray;
    fs::path m_artefacts;
};

TEST_F(WindowedManagerTest,
       TheTrayHostShowsTheIconAndAButtonScanMakesThePicturesFolderAndACheckedPdf)
{
    useTheProfileWithoutTheZarerAror();
    // a home without its Pictures folder, the default save folder: the scan makes it
    fs::remove_all(lv::paths::userDir(lv::paths::UserDir::Pictures));
    // the user presses the scanner's button once the manager has it
    startSimulator(std::string(k8830) +
                   "sheet pattern:text:1328x1754 pattern:text:1328x1754\n"
                   "sheet pattern:bars:1328x1754 pattern:text:1328x1754\n"
                   "button press 3000\n");
    ASSERT_NO_FATAL_FAILURE(startManagerWithItsTrayIcon("deviceChange 0"));
    EXPECT_TRUE(windowsTitled("Lumivane Manager").empty()) << "the icon needs no stand-in";
    screenshot("1-tray");
    ASSERT_TRUE(waitForEvent("status 0")) << readAll(m_events);
    screenshot("2-scanned");
    const std::string events = readAll(m_events);
    EXPECT_EQ(std::string::npos, events.find("\nopenErrorWindow ")) << events;
    // the result is renamed into place once it is whole
    std::vector<fs::path> files;
    ASSERT_TRUE(lv::plat::MainLoop::runUntil(
        [&] {
            files = results();
            return !files.empty();
        },
        kLimit));
    ASSERT_EQ(1u, files.size()) << events;
    EXPECT_EQ(".pdf", files[0].extension());
    expectSoundPdf(files[0], 4);
    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());
}

// The K6200's hand-fed sample stack with windows, as scripts/scan-job scans it without: the
// scan started from the icon's menu, the sheets put in while the continue-scan question
// waits on the screen, the job ended with the scanner's button. The same four pages come
// out: three A4 pages and the business card, in the stack's order.
TEST_F(WindowedManagerTest, TheK6200HandFedStackGivesTheFourPagesItGivesWithoutWindows)
{
    useTheProfileWithoutTheZarerAror();
    startSimulator(readAll(fs::path(LV_SAMPLES_DIR) / "k6200.txt"));
    ASSERT_NO_FATAL_FAILURE(startManagerWithItsTrayIcon("deviceChange 30"));  // the K6200
    // the K6200's menu: "Scan" first
    ASSERT_NO_FATAL_FAILURE(chooseFromTrayMenu(0, "0-tray-menu"));
    // the continue-scan question shows while the scanner waits for the next sheet; on a
    // loaded machine the next sheet can come before the test looks, so it is pictured when
    // seen and the pages decide
    ASSERT_TRUE(runUntilSeen(
        [this] { return !windowsTitled("Lumivane Manager").empty() || !results().empty(); },
        kLimit))
        << readAll(m_events);
    if (results().empty()) {
        lv::plat::MainLoop::runUntil([] { return false; },
                                     lv::test::scaled(std::chrono::milliseconds{300}));
        screenshot("1-continue-scan");
    }
    std::vector<fs::path> files;
    ASSERT_TRUE(lv::plat::MainLoop::runUntil(
        [&] {
            files = results();
            return !files.empty();
        },
        kLimit))
        << readAll(m_events);
    ASSERT_TRUE(waitForEvent("status 0")) << readAll(m_events);
    screenshot("2-ended");
    EXPECT_TRUE(windowsTitled("Lumivane Manager").empty()) << x("xwininfo", {"-root", "-tree"});
    ASSERT_EQ(1u, files.size()) << readAll(m_events);
    expectSoundPdf(files[0], 4);
    const std::vector<std::pair<double, double>> sizes = pageSizesMm(files[0], 4);
    ASSERT_EQ(4u, sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        // A4 (1240 x 1754 at 150 dpi), the card 90 x 55 mm (532 x 325), within 1 mm
        const double w = i < 3 ? 210.0 : 532 * 25.4 / 150;
        const double h = i < 3 ? 297.0 : 325 * 25.4 / 150;
        EXPECT_NEAR(w, sizes[i].first, 1.0);
        EXPECT_NEAR(h, sizes[i].second, 1.0);
    }
    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());
}

// A jam in a two-sided scan started from the tray icon's menu: the error window shows the
// job's counts as the user reads them (2 sheets, 4 pages, read off the screen), and what the
// user does on it decides what becomes of the job. Return presses the focused Continue; a
// click on Finish opens the sheet that asks whether to delete the pages, and its No keeps
// them. The buttons sit where their forms fix them.
struct JamCase
{
    const char* name;
    const char* onWindow;  // "key ..." or "click x y"
    const char* onSheet;   // on the sheet that opens, if one does
    int pages;             // of the one PDF in the save folder
};

class WindowedJamTest : public WindowedManagerTest, public ::testing::WithParamInterface<JamCase>
{
};

TEST_P(WindowedJamTest, TheErrorWindowShowsAndItsButtonDecides)
{
    useTheProfileWithoutTheZarerAror();
    // the third sheet jams; the fourth is still in the feeder
    startSimulator(std::string(k8830) +
                   "sheet pattern:text:1328x1754 pattern:text:1328x1754\n"
                   "sheet pattern:bars:1328x1754 pattern:text:1328x1754\n"
                   "sheet pattern:text:1328x1754 pattern:bars:1328x1754\nfault jam 3\n"
                   "sheet pattern:bars:1328x1754 pattern:text:1328x1754\n");
    ASSERT_NO_FATAL_FAILURE(startManagerWithItsTrayIcon("deviceChange 0"));
    // the menu's second item: "Scan Both Sides"
    ASSERT_NO_FATAL_FAILURE(chooseFromTrayMenu(1, "0-tray-menu"));
    std::vector<std::string> windows;
    ASSERT_TRUE(runUntilSeen(
        [&] {
            windows = windowsTitled("Lumivane Manager");
            return !windows.empty() &&
                   readAll(m_events).find("\nopenErrorWindow ") != std::string::npos;
        },
        kLimit))
        << readAll(m_events) << x("xwininfo", {"-root", "-tree"});
    ASSERT_EQ(1u, windows.size()) << x("xwininfo", {"-root", "-tree"});
    lv::plat::MainLoop::runUntil([] { return false; },
                                 lv::test::scaled(std::chrono::milliseconds{300}));
    const QImage shown = screenshot("1-error-window");
    // the count line right under the advice, whose height follows its text: "Scanned: 2
    // sheets (4 pages)"
    const QRect errorArea = windowGeometry(windows[0]);
    ASSERT_TRUE(errorArea.isValid()) << windows[0];
    const std::string counts = readOnScreen(
        shown, QRect(errorArea.topLeft() + QPoint(150, 100), QSize(390, 30)), "1-count-line");
    const std::regex countLine(R"((\d+)\s*sheets?\s*\(?\s*(\d+)\s*pages?)");
    std::smatch read;
    ASSERT_TRUE(std::regex_search(counts, read, countLine)) << "read: " << counts;
    EXPECT_EQ("2", read[1].str()) << "sheets, read: " << counts;
    EXPECT_EQ("4", read[2].str()) << "pages, read: " << counts;
    const auto act = [this](const std::string& window, const char* action) {
        QStringList words = QString(action).split(' ', Qt::SkipEmptyParts);
        const QString id = QString::fromStdString(window);
        if (words.takeFirst() == "key") {
            (void)x("xdotool", {"windowfocus", "--sync", id});
            (void)x("xdotool", QStringList{"key", "--delay", "200"} + words);
        } else {
            (void)x("xdotool",
                    QStringList{"mousemove", "--window", id} + words + QStringList{"click", "1"});
        }
    };
    act(windows[0], GetParam().onWindow);
    if (GetParam().onSheet != nullptr) {
        std::vector<std::string> sheet;
        ASSERT_TRUE(runUntilSeen(
            [&] {
                sheet = windowsTitled("Lumivane Manager");
                std::erase(sheet, windows[0]);
                return !sheet.empty();
            },
            kLimit))
            << readAll(m_events) << x("xwininfo", {"-root", "-tree"});
        lv::plat::MainLoop::runUntil([] { return false; },
                                     lv::test::scaled(std::chrono::milliseconds{500}));
        const QImage asked = screenshot("2-sheet");
        const QRect sheetArea = windowGeometry(sheet[0]);
        // the sheet is drawn: its question is on the screen
        EXPECT_NE(std::string::npos,
                  readOnScreen(asked, QRect(sheetArea.topLeft() + QPoint(80, 14), QSize(330, 44)),
                               "2-sheet-question")
                      .find("delete"));
        act(sheet[0], GetParam().onSheet);
    }
    ASSERT_TRUE(waitForEvent("status 0")) << readAll(m_events);
    screenshot("3-ended");
    EXPECT_TRUE(windowsTitled("Lumivane Manager").empty()) << x("xwininfo", {"-root", "-tree"});
    // the result is renamed into place once it is whole
    std::vector<fs::path> files;
    ASSERT_TRUE(lv::plat::MainLoop::runUntil(
        [&] {
            files = results();
            return !files.empty();
        },
        kLimit));
    ASSERT_EQ(1u, files.size()) << readAll(m_events);
    expectSoundPdf(files[0], GetParam().pages);
    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, WindowedJamTest,
    ::testing::Values(JamCase{"Finish", "click 488 241", "click 352 120", 4},
                      JamCase{"Continue", "key Return", nullptr, 6},
                      // the delete question's Return keeps the pages
                      JamCase{"FinishThenReturn", "click 488 241", "key Return", 4},
                      // Esc is the close box, which asks the same
                      JamCase{"EscThenReturn", "key Escape", "key Return", 4}),
    [](const ::testing::TestParamInfo<JamCase>& test) { return std::string(test.param.name); });

// A desktop without a tray host (a stock desktop of some kinds has none): the small status
// window stands in for the icon, so the menu stays reachable.
class WindowedNoTrayTest : public WindowedManagerTest
{
protected:
    WindowedNoTrayTest() { m_withTrayHost = false; }
};

TEST_F(WindowedNoTrayTest, TheStatusWindowStandsInForTheIcon)
{
    startManager(m_manager);
    ASSERT_TRUE(waitForEvent("construct")) << readAll(m_events);
    std::vector<std::string> windows;
    ASSERT_TRUE(runUntilSeen(
        [&] {
            windows = windowsTitled("Lumivane Manager");
            return !windows.empty();
        },
        kLimit))
        << x("xwininfo", {"-root", "-tree"});
    EXPECT_EQ(1u, windows.size()) << x("xwininfo", {"-root", "-tree"});
    lv::plat::MainLoop::runUntil([] { return false; },
                                 lv::test::scaled(std::chrono::milliseconds{500}));
    screenshot("1-status-window");
    ASSERT_NO_FATAL_FAILURE(endManager());
    EXPECT_EQ(0, m_manager.exitCode());
}

}  // namespace

// The windowed review tests of the multi-feed, the consumables and the about windows.
#include "WindowedReviewTests.inc"
// The windowed scan window and continue-scan panel tests.
#include "WindowedScanTests.inc"
// The windowed scan-settings window.
#include "WindowedSettingsTests.inc"
// A destination started from the Zarer Aror after a scan.
#include "ZarerArorLaunchTests.inc"
// The windowed profile click menu.
#include "WindowedProfileTests.inc"
// The windowed manager handing its result to FolderRelay.
#include "WindowedFolderRelayTests.inc"
// The windowed manager handing its result to MailRelay.
#include "WindowedMailRelayTests.inc"
// The windowed manager handing its result to NoteRelay.
#include "WindowedNoteRelayTests.inc"
// The windowed manager handing its result to PrintRelay.
#include "WindowedPrintRelayTests.inc"
// The windowed manager handing its result to DocsRelay, which uploads it.
#include "WindowedDocsRelayTests.inc"
#include "WindowedUserTests.inc"
// The windowed manager beside another program's window that has the front.
#include "WindowedFrontTests.inc"
// The installed manager handing scans to every installed destination.
#include "InstalledDestinationsTests.inc"
// PrintRelay and a print queue deleted while its dialog is open.
#include "PrintQueueTests.inc"
// Pages on grey, grainy paper made black and white and searchable.
#include "GrainyPaperTests.inc"
// Short notes fed turned: upright, or named at the scan's end.
#include "UnsureTurnTests.inc"
// Text layers of a photograph and of turned pages.
#include "NoiseLayerTests.inc"
// Short notes of the Japanese side's languages in several faces, fed turned.
#include "TurnedNotesTests.inc"
