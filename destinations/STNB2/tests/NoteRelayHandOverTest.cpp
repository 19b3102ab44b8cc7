// NoteRelay as a program on its own X server (Xvfb) and the private session bus, with the
// built STNB2.bundle and the fake importer: files handed to it while it is busy with a run
// (its delete question open) wait for that run and then get a run of their own; the user's
// keys work throughout, and every scan is on disk afterwards.
#include "NoteFixture.h"
#include "ViewerFixture.h"

#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TimeScale.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtDBus/QDBusConnection>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lv::plat::MainLoop;
using lv::plist::Dict;
using lv::plist::Value;
using namespace lv::stnb2test;

const auto kLimit = lv::test::scaled(std::chrono::milliseconds{20000});

class NoteRelayHandOver : public NoteFixture
{
protected:
    void SetUp() override
    {
        lv::viewer::test::ensureApplication();
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
            }
        }
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus";
        }
        m_x.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                           "-noreset"});
        ASSERT_TRUE(m_x.waitForStarted(lv::test::scaledMs(10000)));
        ASSERT_TRUE(MainLoop::runUntil(
            [this] { return m_x.canReadLine() || m_x.state() == QProcess::NotRunning; }, kLimit));
        const QByteArray number = m_x.readLine().trimmed();
        ASSERT_FALSE(number.isEmpty()) << "Xvfb did not start";
        m_display = ":" + number.toStdString();

        // the suite as the install lays it out, NoteRelay under a bus name of this test
        const fs::path suite = lv::paths::installRoot();
        const fs::path bundle = suite / "Bundles/STNB2.bundle/Contents";
        fs::create_directories(bundle / "MacOS");
        fs::copy_file(LV_STNB2_MODULE, bundle / "MacOS/STNB2");
        fs::copy_file(LV_STNB2_RESOURCES "/Info.plist", bundle / "Info.plist");
        m_app = suite / "Relaydesk/NoteRelay.app";
        fs::create_directories(m_app / "Contents/MacOS");
        fs::copy_file(LV_NOTERELAY_BIN, m_app / "Contents/MacOS/NoteRelay");
        ASSERT_EQ(0, lv::plist::writeFile(
                         m_app / "Contents/Info.plist",
                         Value(Dict{{"CFBundleIdentifier",
                                     "jp.co.orv.Lumivane.NoteRelay.t" + std::to_string(::getpid())},
                                    {"CFBundleExecutable", "NoteRelay"}})));
        writeSettings(1, Dict{}, Dict{{"OCR", 0}});
        for (const char* folder : {"first", "second"}) {
            fs::create_directories(scans() / folder);
        }
        fs::create_directories(scans() / "third");
        writeScanPdf(scans() / "first/a.pdf", 1, "Lumivane Manager #K6400");
        writeScanPdf(scans() / "second/b.pdf", 2, "Lumivane Manager #K6400");
        writeScanPdf(scans() / "third/c.pdf", 1, "Lumivane Manager #K6400");
    }

    void TearDown() override
    {
        // an importer that never exits is ended here
        std::ifstream pid(m_importer->runningImporter());
        if (int n = 0; pid >> n && n > 0) {
            ::kill(n, SIGKILL);
        }
        for (QProcess* p : {&m_third, &m_second, &m_relay, &m_x}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(lv::test::scaledMs(5000))) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(m_display));
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.remove(lv::plat::kLauncherPidVariable);  // started by hand
        // Whole allocation stacks let the leak check at NoteRelay's exit tell the D-Bus
        // thread Qt sometimes leaves behind from a leak of ours. The frame that tells it is
        // the third to fifth above the allocation: ten frames keep it, and cost a third of
        // the usual thirty.
        if (env.contains("ASAN_OPTIONS")) {
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") +
                                           ":fast_unwind_on_malloc=0:malloc_context_size=10");
        }
        return env;
    }

    void startRelay(QProcess& p, const fs::path& file)
    {
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QString::fromStdString((m_app / "Contents/MacOS/NoteRelay").string()),
                {QString::fromStdString(file.string())});
        ASSERT_TRUE(p.waitForStarted(lv::test::scaledMs(10000)));
    }

    std::string x(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start("xdotool", args);
        if (!p.waitForFinished(lv::test::scaledMs(10000))) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return p.readAllStandardOutput().trimmed().toStdString();
    }

    // NoteRelay's visible windows, as X window ids.
    std::set<unsigned long> relayWindows() const
    {
        std::set<unsigned long> ids;
        std::istringstream lines(
            x({"search", "--onlyvisible", "--pid", QString::number(m_relay.processId())}));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                ids.insert(std::stoul(line));
            }
        }
        return ids;
    }

    // The one window of NoteRelay's that is up now and is none of `before`; 0 when none came.
    unsigned long nextWindow(const std::set<unsigned long>& before) const
    {
        unsigned long id = 0;
        (void)MainLoop::runUntil(
            [&] {
                const std::set<unsigned long> now = relayWindows();
                id = 0;
                for (unsigned long w : now) {
                    id = before.count(w) == 0 ? w : id;
                }
                return id != 0 && now.size() == 1;
            },
            kLimit);
        return id;
    }

    // The titles of NoteRelay's visible windows and their texts, for a failure's message.
    std::string describeWindows() const
    {
        std::string text;
        for (unsigned long w : relayWindows()) {
            text += "\n  " + x({"getwindowname", QString::number(w)});
        }
        return text.empty() ? std::string(" none") : text;
    }

    // A key in the window, where the user pressed it.
    void press(unsigned long window, const char* key) const
    {
        (void)x({"windowfocus", "--sync", QString::number(window)});
        (void)x({"key", key});
    }

    QProcess m_x;
    QProcess m_relay;
    QProcess m_second;
    QProcess m_third;
    std::string m_display;
    fs::path m_app;
};

// The importer fails, so the run says so and asks whether to delete the scans; while that
// question is open a second hand-over comes, whose importer never exits. The question keeps
// answering its keys (Return keeps the scans); the second files then get a run of their own,
// whose wait can be stopped and whose question keeps them too, and NoteRelay ends.
TEST_F(NoteRelayHandOver, FilesHandedOverDuringAQuestionGetTheirOwnRunAfterIt)
{
    m_importer->exitWith(4);
    startRelay(m_relay, scans() / "first/a.pdf");

    const unsigned long failed = nextWindow({});
    ASSERT_NE(0UL, failed) << "no message that the importer failed";
    press(failed, "Return");
    const unsigned long question = nextWindow({failed});
    ASSERT_NE(0UL, question) << "no question whether to delete the first scans";

    m_importer->neverExit();
    startRelay(m_second, scans() / "second/b.pdf");
    ASSERT_TRUE(m_second.waitForFinished(lv::test::scaledMs(20000)));
    EXPECT_EQ(0, m_second.exitCode()) << "the running NoteRelay took the files";
    EXPECT_EQ(std::set<unsigned long>{question}, relayWindows()) << "the question stays as it was";
    EXPECT_EQ(1u, m_importer->arguments().size()) << "nothing is handed over under the question";

    press(question, "Return");  // No: the first scans stay
    ASSERT_TRUE(MainLoop::runUntil([&] { return m_importer->arguments().size() == 2; }, kLimit))
        << "the second files never reached the importer; windows:" << describeWindows();
    EXPECT_EQ((std::vector<std::string>{(scans() / "first/a.pdf").string(),
                                        (scans() / "second/b.pdf").string()}),
              m_importer->arguments());
    const unsigned long waiting = nextWindow({question});
    ASSERT_NE(0UL, waiting) << "no wait for the importer";
    press(waiting, "Escape");  // stops waiting
    const unsigned long second = nextWindow({question, waiting});
    ASSERT_NE(0UL, second) << "no question whether to delete the second scans";
    press(second, "Return");
    ASSERT_TRUE(m_relay.waitForFinished(lv::test::scaledMs(20000))) << "NoteRelay did not end";
    EXPECT_EQ(QProcess::NormalExit, m_relay.exitStatus());
    EXPECT_EQ(0, m_relay.exitCode());

    EXPECT_TRUE(fs::exists(scans() / "first/a.pdf"));
    EXPECT_TRUE(fs::exists(scans() / "second/b.pdf"));
    EXPECT_TRUE(workingFolders().empty());
}

// The Zarer Aror's last launch left launch mode 2 in the setting file; NoteRelay is then
// started by hand, its importer fails and its message stays open while two more starts by hand
// hand it their files. Nobody waits for its report: the run ends by itself once the message is
// answered, each handed file reaches the importer once, and NoteRelay ends.
TEST_F(NoteRelayHandOver, StartedByHandAfterAZarerArorLaunchItEndsAndRunsEveryHandOver)
{
    writeSettings(2, Dict{}, Dict{{"OCR", 0}});
    int reports = 0;
    auto& center = lv::plat::DistributedNotificationCenter::defaultCenter();
    ASSERT_TRUE(center.addObserver(
        &reports, "Application return code", "", [&](const lv::plat::DistributedNotification& n) {
            reports += n.senderPid != 0 && n.senderPid == m_relay.processId() ? 1 : 0;
        }));
    m_importer->exitWith(4);
    startRelay(m_relay, scans() / "first/a.pdf");
    const unsigned long failed = nextWindow({});
    ASSERT_NE(0UL, failed) << "no message that the importer failed";

    m_importer->exitWith(0);
    for (const auto& [p, file] : {std::pair{&m_second, scans() / "second/b.pdf"},
                                  std::pair{&m_third, scans() / "third/c.pdf"}}) {
        startRelay(*p, file);
        ASSERT_TRUE(p->waitForFinished(lv::test::scaledMs(20000)));
        EXPECT_EQ(0, p->exitCode()) << "the running NoteRelay took the files";
    }
    press(failed, "Return");
    ASSERT_TRUE(m_relay.waitForFinished(lv::test::scaledMs(20000)))
        << "NoteRelay waits for a Zarer Aror that did not start it; windows:" << describeWindows();
    center.removeObserver(&reports);
    EXPECT_EQ(QProcess::NormalExit, m_relay.exitStatus());
    EXPECT_EQ(0, m_relay.exitCode());
    EXPECT_EQ((std::vector<std::string>{(scans() / "first/a.pdf").string(),
                                        (scans() / "second/b.pdf").string(),
                                        (scans() / "third/c.pdf").string()}),
              m_importer->arguments());
    EXPECT_EQ(0, reports) << "nothing was reported to a Zarer Aror";
}

}  // namespace
