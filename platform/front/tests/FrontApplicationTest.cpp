// The application in front: processes to their applications, the active window of an X
// server of the test's own with openbox managing it, and the watch on the front.
#include "lvplat/FrontApplication.h"

#include "lvplat/MainLoop.h"
#include "lvtest/OwnDisplay.h"
#include "lvtest/TempHome.h"
#include "lvtest/TimeScale.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

namespace fs = std::filesystem;
using lv::plat::FrontApplication;
using lv::plat::FrontWatcher;

constexpr std::chrono::milliseconds kLimit{20000};

void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// The front-window program copied to `program` (inside an application folder or not).
fs::path installProgram(const fs::path& program)
{
    fs::create_directories(program.parent_path());
    fs::copy_file(LV_FRONT_WINDOW, program, fs::copy_options::overwrite_existing);
    return program;
}

// A program of its own, started and running until the test ends.
class Running
{
public:
    explicit Running(const fs::path& program, const QStringList& args = {})
    {
        m_process.start(QString::fromStdString(program.string()), args);
        EXPECT_TRUE(m_process.waitForStarted(lv::test::scaledMs(10000))) << program;
    }
    ~Running()
    {
        m_process.closeWriteChannel();  // its cue to end
        if (!m_process.waitForFinished(lv::test::scaledMs(10000))) {
            m_process.kill();
            m_process.waitForFinished(lv::test::scaledMs(5000));
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    std::uint32_t pid() const { return static_cast<std::uint32_t>(m_process.processId()); }

private:
    QProcess m_process;
};

void ensureApplication(const char* platform)
{
    if (QGuiApplication::instance() == nullptr) {
        if (platform != nullptr) {
            setenv("QT_QPA_PLATFORM", platform, 1);
        }
        static int argc = 1;
        static char name[] = "lvplat_front_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);  // kept for the whole test program
    }
}

TEST(FrontApplication, AProcessIsTheApplicationItsProgramBelongsTo)
{
    lv::test::TempHome home;
    ensureApplication("offscreen");
    const fs::path root = home.root() / "apps";
    const fs::path desktop = home.root() / "share/applications";
    const lv::plat::AppRegistry registry({root}, {desktop});
    const fs::path inBundle = installProgram(root / "Dest.app/Contents/MacOS/Dest");
    const fs::path plain = installProgram(home.root() / "bin/viewer");
    const fs::path scripted = installProgram(home.root() / "bin/interpreter");
    writeFile(root / "Dest.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>com.example.dest</string><key>CFBundleExecutable</key><string>Dest</string>"
              "</dict></plist>");
    writeFile(desktop / "org.example.Viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + plain.string() +
                  " %F\nStartupWMClass=ViewerWindow\n");
    // two programs of one interpreter: the script passed tells them apart
    writeFile(desktop / "first.desktop", "[Desktop Entry]\nType=Application\nName=First\nExec=" +
                                             scripted.string() + " /opt/first.script %U\n");
    writeFile(desktop / "second.desktop",
              "[Desktop Entry]\nType=Application\nName=Second\nExec=interpreter "
              "/opt/second.script\n");
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (home.root().string() + "/bin:" + oldPath).c_str(), 1);
    const fs::path other = installProgram(home.root() / "other/program");

    struct Case
    {
        const char* name;
        fs::path program;
        QStringList args;
        fs::path location;
    };
    const Case cases[] = {
        {"inside an application folder", inBundle, {}, root / "Dest.app"},
        {"the program a desktop entry starts",
         plain,
         {"/tmp/a.pdf"},
         desktop / "org.example.Viewer.desktop"},
        {"an interpreter's script, by path",
         scripted,
         {"/opt/first.script"},
         desktop / "first.desktop"},
        {"an interpreter's script, found on PATH",
         scripted,
         {"/opt/second.script"},
         desktop / "second.desktop"},
        {"a program of no application", other, {}, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running running(c.program, c.args);
        const FrontApplication app = lv::plat::applicationOfProcess(running.pid(), "", registry);
        EXPECT_EQ(running.pid(), app.pid);
        EXPECT_EQ(fs::weakly_canonical(c.program), fs::weakly_canonical(app.program));
        EXPECT_EQ(c.location, app.location);
        EXPECT_FALSE(app.ownProcess);
    }
    // a window that names no process is known by its class, case ignored
    EXPECT_EQ(desktop / "org.example.Viewer.desktop",
              lv::plat::applicationOfProcess(0, "viewerwindow", registry).location);
    EXPECT_EQ(desktop / "first.desktop",
              lv::plat::applicationOfProcess(0, "First", registry).location);
    EXPECT_EQ(fs::path(), lv::plat::applicationOfProcess(0, "Unknown", registry).location);
    EXPECT_TRUE(lv::plat::applicationOfProcess(static_cast<std::uint32_t>(::getpid()), "", registry)
                    .ownProcess);
    setenv("PATH", oldPath.c_str(), 1);
}

// Without an X display there is no front application (never this one), and nothing to watch.
TEST(FrontApplication, OffXThereIsNoFrontApplication)
{
    ensureApplication("offscreen");
    if (QGuiApplication::platformName() != "offscreen") {
        GTEST_SKIP() << "runs in a process of its own, as ctest runs it";
    }
    EXPECT_FALSE(lv::plat::frontApplication().has_value());
    FrontWatcher watcher([](FrontWatcher::Change) {});
    EXPECT_EQ(FrontWatcher::Source::None, watcher.source());
}

// Asks the window manager to make a window the active one, as a pager does.
void activate(xcb_window_t window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    ASSERT_NE(nullptr, atom);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom->atom;
    event.data.data32[0] = 2;  // a pager's request
    event.data.data32[1] = XCB_CURRENT_TIME;
    std::free(atom);
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

std::optional<FrontApplication> waitForFront(const std::function<bool(const FrontApplication&)>& is,
                                             xcb_window_t activating = XCB_WINDOW_NONE)
{
    std::optional<FrontApplication> front;
    // the request is made again now and then: a window manager drops one for a window that
    // it has not mapped yet
    auto next = std::chrono::steady_clock::now();
    lv::plat::MainLoop::runUntil(
        [&] {
            if (activating != XCB_WINDOW_NONE && std::chrono::steady_clock::now() >= next) {
                activate(activating);
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds{500};
            }
            front = lv::plat::frontApplication();
            return front && is(*front);
        },
        lv::test::scaled(kLimit));
    return front;
}

// Another program's window in front is that program's application; this program's own window
// is this program. The watch tells each time another program takes the front, and nothing
// when the front comes back to a window of this program.
TEST(FrontApplication, TheActiveWindowOfAnotherProgramIsItsApplicationAndTakingTheFrontIsTold)
{
    if (const std::string why = lv::test::ownDisplay(1024, 768, 1.0, true); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ensureApplication(nullptr);
    lv::test::TempHome home;
    const fs::path app = home.root() / "apps/Dest.app";
    QWindow own;
    own.setTitle("Own Window");
    own.resize(200, 100);
    own.show();
    const auto ownWindow = static_cast<xcb_window_t>(own.winId());
    ASSERT_TRUE(waitForFront([](const FrontApplication& f) { return f.ownProcess; }, ownWindow))
        << "this program's window never came in front";

    std::vector<std::uint32_t> told;  // the program in front each time the watch told
    FrontWatcher watcher([&](FrontWatcher::Change change) {
        EXPECT_EQ(FrontWatcher::Change::ResignActive, change);
        const std::optional<FrontApplication> front = lv::plat::frontApplication();
        told.push_back(front ? front->pid : 0);
    });
    ASSERT_EQ(FrontWatcher::Source::ActiveWindow, watcher.source());

    Running other(installProgram(app / "Contents/MacOS/Dest"));
    std::optional<FrontApplication> front =
        waitForFront([&](const FrontApplication& f) { return f.pid == other.pid(); });
    ASSERT_TRUE(front && front->pid == other.pid())
        << "the other program's window never came in front";
    EXPECT_EQ(app, front->location);
    EXPECT_EQ("FrontWindow", front->wmClass);
    EXPECT_FALSE(front->ownProcess);
    ASSERT_TRUE(
        lv::plat::MainLoop::runUntil([&] { return !told.empty(); }, lv::test::scaled(kLimit)));

    // back to this program's window, then to the other program's again: told again, and
    // only ever while the other program is in front
    const std::uint32_t otherWindow = front->window;
    ASSERT_NE(0u, otherWindow);
    ASSERT_TRUE(waitForFront([](const FrontApplication& f) { return f.ownProcess; }, ownWindow));
    const std::size_t before = told.size();
    ASSERT_TRUE(
        waitForFront([&](const FrontApplication& f) { return f.pid == other.pid(); }, otherWindow));
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return told.size() > before; },
                                             lv::test::scaled(kLimit)));
    EXPECT_EQ(std::vector<std::uint32_t>(told.size(), other.pid()), told);
}

}  // namespace
