// The advanced trace window following the manager, offscreen: the silent last dump, the
// controls' states, automatic dumps when the ring wraps, and decoding from the list.
#include "lvlogtool/LogWindows.h"

#include "lvcore/TraceLog.h"
#include "lvlogtool/ScannerWatch.h"
#include "lvlogtool/TraceRing.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

}  // namespace
