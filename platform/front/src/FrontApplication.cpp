// The application in front: the window manager's active window on the X display, the process
// and program behind it, the application that program belongs to, and the watch on the front.
//
// Contents
//   applicationOfProcess()  a process (and its window's class) to its application
//   frontApplication()      the same for the active window of the display
//   FrontWatcher            another program taking the front, told on the main thread
//
// Notes
//   (1) The questions go over the Qt application's own X connection: the manager has one
//       whenever it shows windows, and a second connection would be a second way for a
//       display that stops answering to hold the main thread.
//   (2) A window names its process by _NET_WM_PID, which only means something on the machine
//       that runs it: a window whose WM_CLIENT_MACHINE names another machine names no process.
#include "lvplat/FrontApplication.h"

#include "lvplat/Names.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace lv::plat {

namespace fs = std::filesystem;

namespace {

// ---- Processes and programs ----

// The arguments a process was started with; empty when they cannot be read.
std::vector<std::string> commandLineOf(std::uint32_t pid)
{
    constexpr std::streamsize kMaxBytes = 1 << 16;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text(static_cast<std::size_t>(kMaxBytes), '\0');
    in.read(text.data(), kMaxBytes);
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// One spelling for every path to the same file, so that links and "." or ".." compare equal.
fs::path sameFile(const fs::path& p)
{
    if (p.empty()) {
        return p;
    }
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// A program name as the shell would find it: a name with a slash as it stands, else the first
// regular, executable file of that name along PATH.
fs::path programOnPath(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    const std::string dirs =
        path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, colon - start);
        start = colon + 1;
        if (dir.empty()) {
            continue;
        }
        const fs::path candidate = fs::path(dir) / name;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// The `.app` folder whose Contents/MacOS holds the program, or "".
fs::path enclosingApplication(const fs::path& program)
{
    const fs::path macOS = program.parent_path();
    const fs::path contents = macOS.parent_path();
    const fs::path app = contents.parent_path();
    if (macOS.filename() == "MacOS" && contents.filename() == "Contents" &&
        app.extension() == ".app") {
        return app;
    }
    return {};
}

// Whether the process runs what the desktop entry starts: its Exec program is the process's
// program (or its first argument), and every absolute path Exec passes (an interpreter's
// script) is among the process's arguments, so that two scripts of one interpreter differ.
bool runsDesktopEntry(const AppInfo& app, const fs::path& program,
                      const std::vector<std::string>& args)
{
    std::vector<std::vector<std::string>> commands;
    if (expandExec(app, {}, &commands) != 0 || commands.empty() || commands[0].empty()) {
        return false;
    }
    const std::vector<std::string>& exec = commands[0];
    const fs::path execProgram = sameFile(programOnPath(exec[0]));
    if (execProgram.empty()) {
        return false;
    }
    const bool sameProgram = execProgram == program ||
                             (!args.empty() && execProgram == sameFile(programOnPath(args[0])));
    if (!sameProgram) {
        return false;
    }
    return std::all_of(exec.begin() + 1, exec.end(), [&](const std::string& a) {
        return a.empty() || a[0] != '/' ||
               std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(),
                           [&](const std::string& given) {
                               return given == a || sameFile(given) == sameFile(a);
                           });
    });
}

std::string desktopIdOf(const AppInfo& app) { return app.location.stem().string(); }

// ---- The X display ----

// The GUI application, null for none or for a QCoreApplication alone (a program without
// windows).
QGuiApplication* guiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(
        c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// A property's value as bytes with its type and format; none when the window lacks it.
struct Property
{
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

std::optional<Property> readProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name)
{
    if (name == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    std::optional<Property> out;
    if (reply->type != XCB_ATOM_NONE) {
        const int length = xcb_get_property_value_length(reply);
        const auto* value = static_cast<const char*>(xcb_get_property_value(reply));
        out = Property{reply->type, reply->format,
                       std::string(value, static_cast<std::size_t>(std::max(length, 0)))};
    }
    std::free(reply);
    return out;
}

std::vector<std::uint32_t> cardinals(const std::optional<Property>& p)
{
    std::vector<std::uint32_t> values;
    if (!p || p->format != 32) {
        return values;
    }
    values.resize(p->bytes.size() / 4);
    std::memcpy(values.data(), p->bytes.data(), values.size() * 4);
    return values;
}

struct Atoms
{
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t windowType = XCB_ATOM_NONE;
    xcb_atom_t dockType = XCB_ATOM_NONE;
};

Atoms atomsOf(xcb_connection_t* c)
{
    return Atoms{atomNamed(c, "_NET_ACTIVE_WINDOW"), atomNamed(c, "_NET_WM_PID"),
                 atomNamed(c, "_NET_WM_WINDOW_TYPE"), atomNamed(c, "_NET_WM_WINDOW_TYPE_DOCK")};
}

struct Display
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

// The Qt application's X connection and the first screen's root; none off X.
std::optional<Display> qtDisplay()
{
    QGuiApplication* gui = guiApplication();
    auto* x11 =
        gui != nullptr ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen == nullptr) {
        return std::nullopt;
    }
    return Display{c, screen->root};
}

// The active window the window manager names: none when it names none (no such manager), 0
// while no window is active.
std::optional<xcb_window_t> activeWindowOf(const Display& d, const Atoms& atoms)
{
    const std::vector<std::uint32_t> v =
        cardinals(readProperty(d.connection, d.root, atoms.activeWindow));
    if (v.empty()) {
        return std::nullopt;
    }
    return static_cast<xcb_window_t>(v[0]);
}

std::string hostName()
{
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

// The process of a window, 0 when it names none of this machine.
std::uint32_t processOf(const Display& d, const Atoms& atoms, xcb_window_t window)
{
    const std::vector<std::uint32_t> pid =
        cardinals(readProperty(d.connection, window, atoms.wmPid));
    if (pid.empty() || pid[0] == 0) {
        return 0;
    }
    if (const std::optional<Property> machine =
            readProperty(d.connection, window, XCB_ATOM_WM_CLIENT_MACHINE)) {
        const std::string name(machine->bytes.c_str());  // up to the first NUL
        if (!name.empty() && name != hostName()) {
            return 0;
        }
    }
    return pid[0];
}

// The class part of WM_CLASS ("instance\0class\0").
std::string classOf(const Display& d, xcb_window_t window)
{
    const std::optional<Property> p = readProperty(d.connection, window, XCB_ATOM_WM_CLASS);
    if (!p) {
        return {};
    }
    const std::size_t nul = p->bytes.find('\0');
    if (nul == std::string::npos) {
        return {};
    }
    return std::string(p->bytes.c_str() + nul + 1);
}

bool isDock(const Display& d, const Atoms& atoms, xcb_window_t window)
{
    const std::vector<std::uint32_t> types =
        cardinals(readProperty(d.connection, window, atoms.windowType));
    return atoms.dockType != XCB_ATOM_NONE &&
           std::find(types.begin(), types.end(), atoms.dockType) != types.end();
}

bool isOwnWindow(const Display& d, const Atoms& atoms, xcb_window_t window)
{
    const QList<QWindow*> windows = QGuiApplication::allWindows();
    if (std::any_of(windows.begin(), windows.end(), [window](const QWindow* w) {
            return w->handle() != nullptr && static_cast<xcb_window_t>(w->winId()) == window;
        })) {
        return true;
    }
    return processOf(d, atoms, window) == static_cast<std::uint32_t>(::getpid());
}

}  // namespace

FrontApplication applicationOfProcess(std::uint32_t pid, std::string_view wmClass,
                                      const AppRegistry& registry)
{
    FrontApplication out;
    out.pid = pid;
    out.wmClass = std::string(wmClass);
    out.ownProcess = pid != 0 && pid == static_cast<std::uint32_t>(::getpid());
    std::vector<std::string> args;
    if (pid != 0) {
        std::error_code ec;
        out.program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        args = commandLineOf(pid);
    }
    const fs::path program = sameFile(out.program);
    // a program inside an application folder, reached directly or through a link
    for (const fs::path& p : {out.program, args.empty() ? fs::path() : fs::path(args[0])}) {
        if (p.is_absolute()) {
            if (fs::path app = enclosingApplication(p); !app.empty()) {
                out.location = app;
                return out;
            }
        }
    }
    const std::vector<AppInfo> apps =
        program.empty() && wmClass.empty() ? std::vector<AppInfo>() : registry.applications();
    if (!program.empty()) {
        for (const AppInfo& app : apps) {
            const bool runs = app.desktopEntry
                                  ? runsDesktopEntry(app, program, args)
                                  : !app.executable.empty() && sameFile(app.executable) == program;
            if (runs) {
                out.location = app.location;
                return out;
            }
        }
    }
    if (!wmClass.empty()) {
        for (const AppInfo& app : apps) {
            if (app.desktopEntry && (sameIgnoringCase(app.wmClass, wmClass) ||
                                     sameIgnoringCase(desktopIdOf(app), wmClass))) {
                out.location = app.location;
                return out;
            }
        }
    }
    out.location = out.program;
    return out;
}

std::optional<FrontApplication> frontApplication(const AppRegistry& registry)
{
    const std::optional<Display> d = qtDisplay();
    if (!d) {
        return std::nullopt;
    }
    const Atoms atoms = atomsOf(d->connection);
    const std::optional<xcb_window_t> active = activeWindowOf(*d, atoms);
    if (!active || *active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    FrontApplication front =
        applicationOfProcess(processOf(*d, atoms, *active), classOf(*d, *active), registry);
    front.ownProcess = front.ownProcess || isOwnWindow(*d, atoms, *active);
    front.window = *active;
    return front;
}

// ---- FrontWatcher ----

class FrontWatcher::Impl final : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit Impl(Handler handler) : m_handler(std::move(handler))
    {
        QGuiApplication* gui = guiApplication();
        if (gui == nullptr) {
            return;
        }
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { stateChanged(state); });
        if (const std::optional<Display> display = qtDisplay()) {
            watchActiveWindow(*display);
        } else if (QGuiApplication::platformName().startsWith("wayland")) {
            // a desktop that keeps its windows to itself tells the application only
            m_source = Source::ApplicationState;
        }
    }

    ~Impl() override
    {
        if (m_source == Source::ActiveWindow && QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || message == nullptr) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            if (notify->window == m_display.root && notify->atom == m_atoms.activeWindow) {
                // asked after the event is handled: no question to the display from inside
                // Qt's own event handling
                QMetaObject::invokeMethod(
                    this, [this] { activeWindowChanged(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

    Source source() const { return m_source; }

private:
    void watchActiveWindow(const Display& display)
    {
        m_display = display;
        m_atoms = atomsOf(display.connection);
        if (m_atoms.activeWindow == XCB_ATOM_NONE) {
            return;
        }
        // the root's property changes reach this client on top of what Qt asked for already
        const xcb_get_window_attributes_cookie_t cookie =
            xcb_get_window_attributes(display.connection, display.root);
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(display.connection, cookie, nullptr);
        if (attributes == nullptr) {
            return;
        }
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(display.connection, display.root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(display.connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_source = Source::ActiveWindow;
    }

    void activeWindowChanged()
    {
        // Each change is judged by the window active when it is looked at, which may be a
        // later one: a change is never lost that way, and one told twice closes nothing twice.
        const std::optional<xcb_window_t> active = activeWindowOf(m_display, m_atoms);
        if (!active || *active == XCB_WINDOW_NONE) {
            return;  // no window at all is no program taking the front
        }
        if (isOwnWindow(m_display, m_atoms, *active) || isDock(m_display, m_atoms, *active)) {
            return;
        }
        m_handler(Change::ResignActive);
    }

    void stateChanged(Qt::ApplicationState state)
    {
        if (state == Qt::ApplicationHidden) {
            m_handler(Change::Hidden);
        } else if (state == Qt::ApplicationInactive && m_source == Source::ApplicationState) {
            m_handler(Change::ResignActive);
        }
    }

    Handler m_handler;
    Source m_source = Source::None;
    Display m_display;
    Atoms m_atoms;
};

FrontWatcher::FrontWatcher(Handler handler) : m_impl(std::make_unique<Impl>(std::move(handler))) {}

FrontWatcher::~FrontWatcher() = default;

FrontWatcher::Source FrontWatcher::source() const { return m_impl->source(); }

}  // namespace lv::plat
