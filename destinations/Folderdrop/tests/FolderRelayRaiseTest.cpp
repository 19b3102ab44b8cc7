// FolderRelay as a program on its own X server (Xvfb) and the private session bus: with its
// window covered by another program's, a request to come forward over the bus (the Zarer
// Aror's, when the main application is activated) makes it raise its own window above the
// other; a request naming another process is not sent. Its question whether to delete the
// scans keeps them on the keys alone.
#include "FolderFixture.h"
#include "ViewerFixture.h"

#include "lvplat/DBusRequests.h"
#include "lvplat/MainLoop.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TimeScale.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <chrono>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lv::plat::MainLoop;
using lv::plist::Dict;
using lv::plist::Value;

const auto kLimit = lv::test::scaled(std::chrono::milliseconds{20000});

class FolderRelayRaise : public lv::foldertest::FolderFixture
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xlogo"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
            }
        }
        lv::viewer::test::ensureApplication();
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

        // the suite as the install lays it out, the launcher under a bus name of this test
        const fs::path bundle = suite() / "Bundles/Folderdrop.bundle/Contents";
        fs::create_directories(bundle / "MacOS");
        fs::copy_file(LV_FOLDERDROP_MODULE, bundle / "MacOS/Folderdrop");
        fs::copy_file(LV_FOLDERDROP_RESOURCES "/Info.plist", bundle / "Info.plist");
        m_app = suite() / "Relaydesk/FolderRelay.app";
        fs::create_directories(m_app / "Contents/MacOS");
        fs::copy_file(LV_FOLDERRELAY_BIN, m_app / "Contents/MacOS/FolderRelay");
        m_service = "jp.co.orv.Lumivane.FolderRelay.t" + std::to_string(::getpid());
        ASSERT_EQ(0, lv::plist::writeFile(m_app / "Contents/Info.plist",
                                          Value(Dict{{"CFBundleIdentifier", m_service},
                                                     {"CFBundleExecutable", "FolderRelay"}})));
        m_scans = m_home.root() / "scans";
        fs::create_directories(m_scans);
        for (const char* name : {"a.pdf", "b.pdf"}) {
            lv::viewer::test::writePdf(m_scans / name, 1);
        }
    }

    void TearDown() override
    {
        for (QProcess* p : {&m_relay, &m_other, &m_x}) {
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
        return env;
    }

    std::string x(const QString& tool, const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(tool, args);
        if (!p.waitForFinished(lv::test::scaledMs(10000))) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return p.readAllStandardOutput().trimmed().toStdString();
    }

    std::set<unsigned long> windows(const QStringList& search) const
    {
        std::set<unsigned long> ids;
        std::istringstream lines(x("xdotool", QStringList{"search", "--onlyvisible"} + search));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                ids.insert(std::stoul(line));
            }
        }
        return ids;
    }
    // The program's visible windows, as X window ids.
    std::set<unsigned long> relayWindows() const
    {
        return windows({"--pid", QString::number(m_relay.processId())});
    }

    // Where the first of the windows stands in the root's list of children (its stacking
    // order, as xwininfo lists it); -1 when none is listed.
    int stackPosition(const std::set<unsigned long>& ids) const
    {
        std::istringstream lines(x("xwininfo", {"-root", "-children"}));
        int position = 0;
        for (std::string line; std::getline(lines, line);) {
            const std::size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos || line.compare(first, 2, "0x") != 0) {
                continue;
            }
            if (ids.count(std::stoul(line.substr(first), nullptr, 16)) != 0) {
                return position;
            }
            ++position;
        }
        return -1;
    }

    QProcess m_x;
    QProcess m_relay;
    QProcess m_other;
    std::string m_display;
    std::string m_service;
    fs::path m_app;
    fs::path m_scans;
};

TEST_F(FolderRelayRaise, AskedOverTheBusTheRunningDestinationRaisesItsOwnWindow)
{
    m_relay.setProcessEnvironment(environment());
    m_relay.setProcessChannelMode(QProcess::ForwardedChannels);
    m_relay.start(QString::fromStdString((m_app / "Contents/MacOS/FolderRelay").string()),
                  {QString::fromStdString((m_scans / "a.pdf").string()),
                   QString::fromStdString((m_scans / "b.pdf").string())});
    ASSERT_TRUE(m_relay.waitForStarted(lv::test::scaledMs(10000)));
    const int pid = static_cast<int>(m_relay.processId());
    ASSERT_TRUE(MainLoop::runUntil(
        [&] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                       QString::fromStdString(m_service)) &&
                   !relayWindows().empty();
        },
        kLimit))
        << "FolderRelay showed no window";

    // another program's window comes up over it (without a window manager the X server
    // keeps the input focus where the last request with a later time put it, so the test
    // looks at the stacking order)
    m_other.setProcessEnvironment(environment());
    m_other.start("xlogo", {});
    ASSERT_TRUE(m_other.waitForStarted(lv::test::scaledMs(10000)));
    std::set<unsigned long> other;
    ASSERT_TRUE(MainLoop::runUntil(
        [&] {
            other = windows({"--classname", "xlogo"});
            return !other.empty();
        },
        kLimit));
    const std::set<unsigned long> relay = relayWindows();
    const bool relayListedFirst = stackPosition(relay) < stackPosition(other);
    ASSERT_NE(-1, stackPosition(relay));
    ASSERT_NE(-1, stackPosition(other));

    EXPECT_FALSE(lv::plat::requestActivate(m_service, pid + 1)) << "another process owns it";
    ASSERT_TRUE(lv::plat::requestActivate(m_service, pid));
    EXPECT_TRUE(MainLoop::runUntil(
        [&] { return (stackPosition(relay) < stackPosition(other)) != relayListedFirst; }, kLimit))
        << "the window stayed under the other program's";
}

// The question Cancel asks deletes the scans on Yes: Esc is its Cancel, which leaves the
// window up, and Return its No, which ends the run keeping the scans.
TEST_F(FolderRelayRaise, TheDeleteQuestionKeepsTheScansOnEscAndReturn)
{
    m_relay.setProcessEnvironment(environment());
    m_relay.setProcessChannelMode(QProcess::ForwardedChannels);
    m_relay.start(QString::fromStdString((m_app / "Contents/MacOS/FolderRelay").string()),
                  {QString::fromStdString((m_scans / "a.pdf").string()),
                   QString::fromStdString((m_scans / "b.pdf").string())});
    ASSERT_TRUE(m_relay.waitForStarted(lv::test::scaledMs(10000)));
    std::set<unsigned long> window;
    ASSERT_TRUE(MainLoop::runUntil(
        [&] {
            window = relayWindows();
            return window.size() == 1;
        },
        kLimit))
        << "FolderRelay showed no window";
    // keys go where the input focus is: on the window named, else on what has it now
    const auto press = [&](const char* key, unsigned long target) {
        if (target != 0) {
            (void)x("xdotool", {"windowfocus", "--sync", QString::number(target)});
        }
        (void)x("xdotool", {"key", key});
    };
    // the question, once it is up beside the window
    const auto question = [&] {
        unsigned long id = 0;
        const bool up = MainLoop::runUntil(
            [&] {
                for (unsigned long w : relayWindows()) {
                    id = window.count(w) == 0 ? w : id;
                }
                return id != 0;
            },
            kLimit);
        return up ? id : 0UL;
    };

    press("Escape", *window.begin());  // Esc in the window asks as Cancel does
    const unsigned long first = question();
    ASSERT_NE(0UL, first) << "no question";
    press("Escape", first);
    EXPECT_TRUE(MainLoop::runUntil([&] { return relayWindows() == window; }, kLimit))
        << "Esc left the question up";
    EXPECT_EQ(QProcess::Running, m_relay.state());

    press("Escape", *window.begin());
    const unsigned long second = question();
    ASSERT_NE(0UL, second) << "no question the second time";
    press("Return", second);
    EXPECT_TRUE(m_relay.waitForFinished(lv::test::scaledMs(20000))) << "the run did not end";
    EXPECT_TRUE(fs::exists(m_scans / "a.pdf"));
    EXPECT_TRUE(fs::exists(m_scans / "b.pdf"));
}

}  // namespace
