// The Zarer Aror window on an X server of its own (Xvfb) under a window manager that reads
// the desktop's hints (openbox): what the manager makes of the window once it is shown, on
// the emulated system and on an older one. It stays out of the taskbar and the pager, has no
// frame, and is at the normal level once shown.
#include "WindowHarness.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/MainLoop.h"
#include "lvtest/TimeScale.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const auto kLimit = lv::test::scaled(std::chrono::milliseconds{20000});

// Xvfb and openbox for the whole suite, started before the test program's QApplication so
// that it connects to them; the application goes before the server does.
struct Desktop
{
    QTemporaryDir home;  // the window manager's own home: nothing of the user's is read
    QProcess server;
    QProcess manager;
    std::string display;
    std::string failure;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display));
        env.remove("WAYLAND_DISPLAY");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            env.insert(name, home.path());
        }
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
        return p.readAllStandardOutput().toStdString();
    }

    void start()
    {
        for (const char* tool : {"Xvfb", "openbox", "xprop"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                failure = std::string(tool) + " is not installed (scripts/deps installs it)";
                return;
            }
        }
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                              "-noreset"});
        // no event loop yet: the application comes once the display is known
        if (!server.waitForStarted(lv::test::scaledMs(10000)) ||
            !server.waitForReadyRead(lv::test::scaledMs(20000))) {
            failure = "Xvfb did not start";
            return;
        }
        display = ":" + server.readLine().trimmed().toStdString();
        manager.setProcessEnvironment(environment());
        manager.start("openbox", {"--sm-disable"});
        if (!manager.waitForStarted(lv::test::scaledMs(10000))) {
            failure = "openbox did not start";
            return;
        }
        // the manager is there once it names its check window on the root
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (x("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") ==
               std::string::npos) {
            if (std::chrono::steady_clock::now() > until ||
                manager.state() == QProcess::NotRunning) {
                failure = "openbox did not take the display";
                return;
            }
        }
    }

    void stop()
    {
        for (QProcess* p : {&manager, &server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(lv::test::scaledMs(5000))) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }
};

Desktop* g_desktop = nullptr;

class QMWindowHints : public lv::test::WindowHarness
{
public:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(nullptr, QCoreApplication::instance()) << "the desktop must come first";
        g_desktop = new Desktop;
        g_desktop->start();
        setenv("DISPLAY", g_desktop->display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    static void TearDownTestSuite()
    {
        delete QCoreApplication::instance();
        g_desktop->stop();
        delete g_desktop;
        g_desktop = nullptr;
    }

protected:
    void SetUp() override
    {
        if (!g_desktop->failure.empty()) {
            GTEST_SKIP() << g_desktop->failure;
        }
        ASSERT_EQ("xcb", QGuiApplication::platformName().toStdString());
    }
    void TearDown() override { lv::core::setEmulatedSystemVersionForTesting(0); }

    // What the window system holds for the widget's window, as xprop prints it (the
    // widget's own id may be one its window no longer has).
    std::string properties(const QWidget* widget) const
    {
        return g_desktop->x(
            "xprop", {"-id", QString::number(widget->windowHandle()->winId()), "_NET_WM_STATE",
                      "_NET_FRAME_EXTENTS", "_NET_WM_WINDOW_TYPE"});
    }
};

TEST_F(QMWindowHints, TheShownWindowIsKeptOutOfTheWindowListsWithoutAFrameOnEverySystem)
{
    for (const std::uint32_t system : {0u, 0x1049u, 0x1028u}) {
        SCOPED_TRACE(testing::Message() << std::hex << system);
        lv::core::setEmulatedSystemVersionForTesting(system);
        listDestinations(3);
        ASSERT_EQ(0u, startRun());
        QWidget* main = window().mainWindow();
        ASSERT_TRUE(main->isVisible());
        // the manager has taken the window in once it has given it its frame extents
        std::string shown;
        ASSERT_TRUE(lv::plat::MainLoop::runUntil(
            [&] {
                shown = properties(main);
                return shown.find("_NET_FRAME_EXTENTS(CARDINAL)") != std::string::npos &&
                       shown.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos;
            },
            kLimit))
            << shown;
        EXPECT_NE(std::string::npos, shown.find("_NET_WM_STATE_SKIP_TASKBAR")) << shown;
        EXPECT_NE(std::string::npos, shown.find("_NET_WM_STATE_SKIP_PAGER")) << shown;
        EXPECT_EQ(std::string::npos, shown.find("_NET_WM_STATE_ABOVE")) << shown;
        EXPECT_NE(std::string::npos, shown.find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"))
            << shown;
        EXPECT_NE(std::string::npos, shown.find("_NET_WM_WINDOW_TYPE_NORMAL")) << shown;
        m_bundle.reset();
    }
}

}  // namespace
