// The log tool's windows offscreen: which one its Info.plist chooses, the advanced window
// following the manager (the silent last dump, the controls' states, automatic dumps when the
// ring wraps, decoding from the list), and the collection archived beside the window under its
// progress window.
#include "lvlogtool/LogWindows.h"

#include "lvcore/TraceLog.h"
#include "lvlogtool/ScannerWatch.h"
#include "lvlogtool/TraceRing.h"
#include "lvplat/PropertyList.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace lv::logtool;

QApplication& app()
{
    static int argc = 1;
    static char name[] = "lvlogtool_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *a;
}

class AdvWindowTest : public ::testing::Test
{
protected:
    AdvWindowTest()
    {
        app();
        g_Device = 0;
        EXPECT_EQ(0, texts.load(LV_LOGTOOL_RESOURCES));
        clock.setWall(lv::Clock::WallTime(std::chrono::seconds(1233403200)));
    }
    ~AdvWindowTest() override
    {
        ::TerminateLog();
        lv::logtool::TerminateLog();
    }
    LogWindowPorts ports()
    {
        LogWindowPorts p;
        p.managerRuns = [this] { return managerRuns.load(); };
        p.openText = [this](const fs::path& t) { opened = t; };
        p.chooseFolder = [](const std::string&, const std::string&, const fs::path&) {
            return std::optional<fs::path>();
        };
        return p;
    }
    std::size_t dumpCount() const
    {
        std::size_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(logFolder(), ec), end; !ec && it != end; ++it) {
            ++n;
        }
        return n;
    }

    lv::test::TempHome home;
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped{clock};
    LogTexts texts;
    std::atomic<bool> managerRuns{false};
    fs::path opened;
};

// The one window the tool shows follows "ExecuteMode" in its Info.plist: any number but 0 the
// advanced window; 0, no such key or no file the plain one.
TEST_F(AdvWindowTest, ExecuteModeChoosesTheAdvancedWindowElseThePlainOne)
{
    struct Case
    {
        const char* name;
        std::optional<lv::plist::Dict> info;  // none: no file
        bool advanced;
    };
    const Case cases[] = {
        {"no_file", std::nullopt, false},
        {"no_key", lv::plist::Dict{{"CFBundleName", "LvLogTool"}}, false},
        {"zero", lv::plist::Dict{{"ExecuteMode", 0}}, false},
        {"one", lv::plist::Dict{{"ExecuteMode", 1}}, true},
        {"two", lv::plist::Dict{{"ExecuteMode", 2}}, true},
    };
    const fs::path file = home.root() / "LvLogTool.app/Contents/Info.plist";
    fs::create_directories(file.parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.info) {
            ASSERT_EQ(0, lv::plist::writeFile(file, *c.info));
        }
        const std::unique_ptr<LogWndController> window = makeLogWindow(file, texts, ports());
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(c.advanced, dynamic_cast<AdvLogWndController*>(window.get()) != nullptr);
    }
}

TEST_F(AdvWindowTest, ManagerGoneAtStartGivesSilentLastDumpAndRemovesTraceFile)
{
    ::InitLog();  // the trace a manager left behind
    ASSERT_EQ(kTraceStored, WriteTraceLog(0x601, 4, "left", nullptr));
    AdvLogWndController window(texts, ports());
    window.doTimerCheckStatus();
    EXPECT_EQ(1u, dumpCount());
    EXPECT_FALSE(fs::exists(sharedTraceFile()));
    EXPECT_FALSE(window.extractEnabled());
    EXPECT_FALSE(window.remainTraceEnabled());
    EXPECT_FALSE(window.autoTraceEnabled());
    EXPECT_EQ(1u, window.logFileList().size());

    // nothing left: the next checks dump nothing and say nothing
    const std::string before = window.messages();
    window.doTimerCheckStatus();
    EXPECT_EQ(before, window.messages());

    // the manager starts: the dump and the keep-mapped box come back
    managerRuns = true;
    ::InitLog();
    window.doTimerCheckStatus();
    EXPECT_TRUE(window.extractEnabled());
    EXPECT_TRUE(window.remainTraceEnabled());

    // decoding the listed dump writes its text and names it; a broken one names the dump
    window.doDisplayTrace(0);
    EXPECT_FALSE(opened.empty());
    EXPECT_NE(std::string::npos, window.messages().find("Text written: " + opened.string()));
    std::ofstream(window.logFileList()[0], std::ios::trunc) << "not a dump";
    opened.clear();
    window.doDisplayTrace(0);
    EXPECT_TRUE(opened.empty());
    EXPECT_NE(std::string::npos,
              window.messages().find(window.logFileList()[0].string() + " could not be decoded."));
}

TEST_F(AdvWindowTest, AutoTraceDumpsWrappedRingAndStopsWhenManagerEnds)
{
    managerRuns = true;
    ::InitLog();
    AdvLogWndController window(texts, ports());
    window.doTimerCheckStatus();
    window.doCheckRemainTrace(true);
    EXPECT_TRUE(window.autoTraceEnabled());
    window.doCheckAutoTrace(true);
    EXPECT_FALSE(window.remainTraceEnabled());
    EXPECT_TRUE(window.autoTraceRunning());

    // the writer goes round the ring once: the thread dumps it by itself
    std::vector<std::uint8_t> data(60000, 7);
    for (int i = 0; i < 18; ++i) {
        ASSERT_EQ(kTraceStored, WriteTraceLog(0x601, 60000, data.data(), nullptr));
    }
    // the next status check after the thread's dump lists it
    for (int i = 0; i < 2000 && window.logFileList().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        window.doTimerCheckStatus();
    }
    ASSERT_EQ(1u, dumpCount());
    EXPECT_EQ(1u, window.logFileList().size());
    EXPECT_NE(std::string::npos, window.messages().find("A trace dump was written."));

    // the manager ends: both boxes off, the thread ended, a last dump, the file removed
    managerRuns = false;
    clock.advance(std::chrono::seconds(1));
    window.doTimerCheckStatus();
    EXPECT_FALSE(window.autoTraceRunning());
    EXPECT_FALSE(window.remainTraceChecked());
    EXPECT_FALSE(window.autoTraceChecked());
    EXPECT_FALSE(window.extractEnabled());
    EXPECT_FALSE(isLogMapped());
    EXPECT_EQ(2u, dumpCount());
    EXPECT_FALSE(fs::exists(sharedTraceFile()));
}

// The user's own requests: a chosen log folder is listed and named, a cancelled choice changes
// nothing; a dump asked for that fails is told (the status check's own attempt stays silent);
// the window will not close while the automatic dumps run.
TEST_F(AdvWindowTest, BrowseFailedDumpAndCloseWhileAutoTraceRuns)
{
    const fs::path chosen = home.root() / "other logs";
    fs::create_directories(chosen);
    for (const char* name :
         {"k6400_log_20090201_120000_000.bin", "k230m_log_1.bin", "notes.txt", "k6200_log_2.txt"}) {
        std::ofstream(chosen / name) << "x";
    }
    std::optional<fs::path> answer;
    std::string title;
    fs::path shownFolder;
    LogWindowPorts p = ports();
    p.chooseFolder = [&](const std::string& t, const std::string&, const fs::path& start) {
        title = t;
        shownFolder = start;
        return answer;
    };
    managerRuns = true;
    ::InitLog();
    AdvLogWndController window(texts, p);
    window.doBrowse();  // cancelled
    EXPECT_EQ("Choose Log Folder", title);
    const fs::path start = shownFolder;
    EXPECT_EQ(logFolder(), start);
    window.doBrowse();
    EXPECT_EQ(start, shownFolder) << "a cancelled choice changes nothing";
    EXPECT_EQ(std::string::npos, window.messages().find("Log folder: "));
    answer = chosen;
    window.doBrowse();
    answer.reset();
    window.doBrowse();
    EXPECT_EQ(chosen, shownFolder);
    std::vector<std::string> listed;
    for (const fs::path& f : window.logFileList()) {
        EXPECT_EQ(chosen, f.parent_path());
        listed.push_back(f.filename().string());
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ((std::vector<std::string>{"k230m_log_1.bin", "k6400_log_20090201_120000_000.bin"}),
              listed);
    EXPECT_NE(std::string::npos, window.messages().find("Log folder: " + chosen.string()));

    answer = chosen / "notes.txt";  // a file: no dump can go there
    window.doBrowse();
    std::string before = window.messages();
    window.doExtractCurrentMem(true);
    EXPECT_EQ(before, window.messages()) << "the status check's attempt says nothing";
    window.doExtractCurrentMem();
    EXPECT_NE(std::string::npos,
              window.messages().find("The trace could not be dumped.", before.size()));

    answer = chosen;
    window.doBrowse();
    window.show();
    window.doCheckRemainTrace(true);
    window.doCheckAutoTrace(true);
    ASSERT_TRUE(window.autoTraceRunning());
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    window.doCheckAutoTrace(false);
    window.doCheckRemainTrace(false);
    EXPECT_FALSE(window.autoTraceRunning());
    EXPECT_TRUE(window.close());
}

// journalctl as a fake whose run waits until the test lets it go: the slow step of a
// collection, held while the test looks at the window.
class HeldJournal final : public lv::plat::CommandRunner
{
public:
    std::string findProgram(std::string_view name) override
    {
        return name == "journalctl" ? "/fake/journalctl" : std::string();
    }
    std::int32_t run(const std::vector<std::string>&, const lv::plat::OutputSink& out,
                     int* exitStatus) override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        // bounded, so a broken window fails the test instead of hanging it
        m_changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_released; });
        if (out) {
            out("Jan 31 the journal\n");
        }
        *exitStatus = 0;
        return 0;
    }
    std::int32_t runInheriting(const std::vector<std::string>&, int* exitStatus) override
    {
        *exitStatus = -1;
        return -43;
    }
    bool waitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_entered; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;   // guarded by m_mutex
    bool m_released = false;  // guarded by m_mutex
};

// The archive is made on a thread of its own: meanwhile the progress window is up with its
// indicator running, the collection button waits and the event loop goes on turning; at the
// end the window says where the archive went.
TEST_F(AdvWindowTest, CollectionRunsBesideTheWindowUnderItsProgressWindow)
{
    const fs::path destination = home.root() / "collected";
    fs::create_directories(destination);
    HeldJournal journal;
    LogWindowPorts p = ports();
    p.chooseFolder = [&](const std::string&, const std::string&, const fs::path&) {
        return std::optional<fs::path>(destination);
    };
    p.systemLog = {home.root() / "no-syslog", &journal};
    LogWndController window(texts, p);
    window.show();
    window.doLogCollection();
    ASSERT_TRUE(journal.waitEntered());
    EXPECT_TRUE(window.collecting());
    EXPECT_TRUE(window.progressShown());
    EXPECT_TRUE(window.progressRunning());
    bool turned = false;
    QTimer::singleShot(0, &window, [&turned] { turned = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(turned) << "the event loop waits for the archive";
    EXPECT_TRUE(window.collecting());
    window.doLogCollection();  // a second collection is not started meanwhile

    journal.release();
    for (int i = 0; i < 100000 && window.collecting(); ++i) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_FALSE(window.collecting());
    EXPECT_FALSE(window.progressShown());
    EXPECT_FALSE(window.progressRunning());
    const std::string archive = archiveName();
    EXPECT_TRUE(fs::exists(destination / archive));
    EXPECT_NE(std::string::npos, window.messages().find("The logs were saved as " + archive +
                                                        " in " + destination.string() + "."));
}

}  // namespace
