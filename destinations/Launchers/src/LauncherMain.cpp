// A launcher program: one instance per user, its events on the session bus, the files of
// its command line as the first open-documents event. Alerts are message boxes on the desktop;
// the Help key in any of the program's windows opens the launcher's help page.
#include "lvlauncher/LauncherMain.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestcommon/ZarerArorReport.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/DBusRequests.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Names.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/QtMessages.h"
#include "lvplat/SingleInstance.h"
#include "lvplat/SysLog.h"
#include "lvplat/WidgetAlertPort.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <system_error>

namespace lv::launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t fourChars(const char (&c)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

constexpr std::uint32_t kClassAevt = fourChars("aevt");
constexpr std::uint32_t kIdOdoc = fourChars("odoc");
constexpr std::uint32_t kClassGurl = fourChars("gurl");
constexpr std::uint32_t kClassLvec = fourChars("lvec");
constexpr std::uint32_t kIdLvrg = fourChars("lvrg");
constexpr std::uint32_t kIdLvid = fourChars("lvid");

// How often a second start tries to reach the running one or take its place.
constexpr int kClaimAttempts = 3;

std::string bundleIdOf(const fs::path& app, const char* fallback)
{
    lv::plist::Value info;
    if (lv::plist::readFile(app / "Contents/Info.plist", &info) == 0) {
        if (const lv::plist::Value* id = info.find("CFBundleIdentifier"); id && id->asString()) {
            return *id->asString();
        }
    }
    return fallback;
}

// The Help key that reaches a widget: no shortcut of its window took it.
class HelpKeyFilter final : public QObject
{
public:
    explicit HelpKeyFilter(std::function<void()> showHelp) : m_showHelp(std::move(showHelp)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::HelpContents)) {
            m_showHelp();
            return true;  // once, not again for each parent it would travel to
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_showHelp;
};

// The program's visible windows come to the front, a modal one (an alert, a settings
// sheet) last so that it stays on top.
void raiseOwnWindows()
{
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != modal && w->isVisible() && !w->isMinimized() && w->isWindow() &&
            (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog)) {
            lv::plat::bringToFront(w);
        }
    }
    if (modal != nullptr && modal->isVisible()) {
        lv::plat::bringToFront(modal);
    }
}

}  // namespace

HelpKey::HelpKey(std::function<void()> showHelp) : m_filter(new HelpKeyFilter(std::move(showHelp)))
{
    QCoreApplication::instance()->installEventFilter(m_filter);
}

HelpKey::~HelpKey() { delete m_filter; }

std::vector<std::uint8_t> joinItems(const std::vector<std::string>& items)
{
    std::vector<std::uint8_t> bytes;
    for (const std::string& item : items) {
        bytes.insert(bytes.end(), item.begin(), item.end());
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<std::string> splitItems(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::string> items;
    std::string item;
    for (const std::uint8_t b : bytes) {
        if (b == 0) {
            items.push_back(std::move(item));
            item.clear();
        } else {
            item.push_back(static_cast<char>(b));
        }
    }
    if (!item.empty()) {
        items.push_back(std::move(item));
    }
    return items;
}

// The main application is the one whose creator code is 'LMVN'.
bool sendRecordToManager(const std::vector<std::uint8_t>& record, std::int32_t* reply)
{
    lv::plat::AppInfo manager;
    if (lv::plat::AppRegistry().find(lv::plat::creatorCode("LMVN"), "", "", &manager) != 0 ||
        manager.bundleId.empty()) {
        return false;
    }
    std::string error;
    if (!lv::plat::sendDBusEvent(manager.bundleId, kClassLvec, kIdLvid, record, reply, &error)) {
        lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                  "registration not sent: " + error);
        return false;
    }
    return true;
}

bool desktopOrOffscreen()
{
    // Without a desktop (a session started over ssh, a test) nobody could answer a message
    // box: the alerts then go to standard error.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool desktop = (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
    if (!desktop) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    return desktop;
}

fs::path ownApplicationFolder()
{
    // <suite>/Relaydesk/<name>.app/Contents/MacOS/<name>
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path().parent_path();
}

void announceHandOverDone(const std::string& service, std::uint32_t ticket, std::optional<int> code)
{
    lv::plist::Dict info{{"Ticket", lv::plist::Value(std::int64_t{ticket})}};
    if (code) {
        info.emplace("Return code", lv::plist::Value(std::int64_t{*code}));
    }
    (void)lv::plat::DistributedNotificationCenter::defaultCenter().post(kHandOverDone, service,
                                                                        &info);
}

std::int32_t handOverAnswer(bool taken, std::uint32_t ticket)
{
    return taken ? static_cast<std::int32_t>(ticket) : kRefusedWhileEnding;
}

std::uint32_t nextHandOverTicket()
{
    static std::uint32_t last = 0;
    last = last == static_cast<std::uint32_t>(INT32_MAX) ? 1 : last + 1;
    return last;
}

namespace {

// A start the Zarer Aror made, whose files went to the running instance: it answers for
// their run. The Zarer Aror waits for the report and the end of the process it started, and
// answers only that process, while the files run in the running one; so this process waits
// until the running one is done with them, or has gone, and then reports their run's code as
// its own.
class HandOverWatch
{
public:
    explicit HandOverWatch(const std::string& service)
        : m_owner(service, [this] {
              m_over = true;
              lv::plat::MainLoop::quit(0);
          })
    {
        (void)lv::plat::DistributedNotificationCenter::defaultCenter().addObserver(
            this, kHandOverDone, service, [this](const lv::plat::DistributedNotification& n) {
                if (m_owner.owner().empty() || n.sender != m_owner.owner() || !n.userInfo) {
                    return;
                }
                std::int32_t ticket = 0;
                if (const auto it = n.userInfo->find("Ticket");
                    it == n.userInfo->end() || !it->second.toInt32(&ticket) || ticket <= 0) {
                    return;
                }
                std::optional<int> code;
                std::int32_t value = 0;
                if (const auto it = n.userInfo->find("Return code");
                    it != n.userInfo->end() && it->second.toInt32(&value)) {
                    code = value;
                }
                m_done[static_cast<std::uint32_t>(ticket)] = code;
                if (static_cast<std::uint32_t>(ticket) == m_ticket) {
                    lv::plat::MainLoop::quit(0);
                }
            });
    }
    ~HandOverWatch()
    {
        lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    }
    HandOverWatch(const HandOverWatch&) = delete;
    HandOverWatch& operator=(const HandOverWatch&) = delete;

    bool watching() const { return !m_owner.owner().empty(); }

    /// Until the running one is done with the list of `ticket`, or has gone: the code its
    /// run ended with (none when it has gone first, or the list was not run).
    std::optional<int> waitFor(std::uint32_t ticket)
    {
        m_ticket = ticket;
        if (!m_over && m_done.count(ticket) == 0) {
            (void)lv::plat::MainLoop::run();
        }
        const auto it = m_done.find(ticket);
        return it != m_done.end() ? it->second : std::nullopt;
    }

private:
    lv::plat::InstanceOwnerWatch m_owner;
    std::map<std::uint32_t, std::optional<int>> m_done;  // the lists the running one is done with
    std::uint32_t m_ticket = 0;
    bool m_over = false;
};

// The run of the handed files reported as this process's own, to the Zarer Aror that started
// it, and its answer awaited (for as long as the manager is there).
void reportHandedRun(const std::string& service, const std::string& name, int code)
{
    lv::dest::ZarerArorReport report(service, [] { lv::plat::MainLoop::quit(0); });
    if (report.listen() && report.report(code)) {
        lv::plat::console().write(
            lv::plat::SysLogPriority::Notice,
            name + ": the run of the handed files ended with " + std::to_string(code));
        (void)lv::plat::MainLoop::run();
    }
}

}  // namespace

InstanceStart startAsOneInstance(const std::string& service, const std::string& name,
                                 const std::vector<std::string>& items, bool answerForTheRun)
{
    // The running one comes forward; the files go to it as its next open-documents event,
    // which it runs after the run it is busy with. One that is ending refuses them and gives
    // its name up: this process then takes its place.
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        if (lv::plat::claimSingleInstance(service) != lv::plat::InstanceClaim::OtherRunning) {
            return InstanceStart::First;
        }
        if (items.empty()) {
            return InstanceStart::HandedOver;  // nothing to hand over: it only comes forward
        }
        // watched before the files go, so that nothing the running one says about them is missed
        std::optional<HandOverWatch> watch;
        if (answerForTheRun) {
            watch.emplace(service);
        }
        std::int32_t answer = -1;
        std::string error;
        if (lv::plat::sendDBusEvent(service, kClassAevt, kIdOdoc, joinItems(items), &answer,
                                    &error) &&
            answer >= 0) {
            if (watch && watch->watching() && answer > 0) {
                lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                          name +
                                              ": the files went to the running one; this "
                                              "start answers for their run");
                const std::optional<int> code = watch->waitFor(static_cast<std::uint32_t>(answer));
                watch.reset();  // the running one may end now: that ends nothing here
                if (code) {
                    reportHandedRun(service, name, *code);
                }
            }
            return InstanceStart::HandedOver;
        }
        lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                  name + ": the running one did not take the files" +
                                      (error.empty() ? std::string() : ": " + error));
    }
    std::string names;
    for (const std::string& item : items) {
        names += "\n  " + item;
    }
    lv::plat::console().write(
        lv::plat::SysLogPriority::Notice,
        name + ": the files were not handed over and stay where they are:" + names);
    return InstanceStart::NotHandedOver;
}

int runLauncherMain(const LauncherProfile& profile, int argc, char** argv)
{
    lv::plat::sendQtMessagesToConsole();
    lv::plat::handleTerminationSignals([] { lv::plat::MainLoop::quit(0); });
    const bool desktop = desktopOrOffscreen();
    QApplication application(argc, argv);
    if (!desktop) {
        // the bundle's alerts go to standard error too, and its run goes on to its end
        application.setProperty(lv::plat::kAlertsAsTextProperty, true);
    }
    const fs::path app = ownApplicationFolder();
    const std::vector<std::string> items(argv + std::min(argc, 1), argv + argc);

    const std::string service = bundleIdOf(app, profile.registrationId);
    lv::plat::DBusRequestServer events;
    (void)events.registerOnSessionBus();
    switch (startAsOneInstance(service, profile.name, items,
                               lv::dest::zarerArorWaitsForThisProcess())) {
        case InstanceStart::First:
            break;
        case InstanceStart::HandedOver:
            return 0;
        case InstanceStart::NotHandedOver:
            return 1;
    }

    lv::plat::WidgetAlertPort windowAlerts;
    lv::plat::TextAlertPort textAlerts;
    lv::plat::AlertPort& alerts =
        desktop ? static_cast<lv::plat::AlertPort&>(windowAlerts) : textAlerts;
    // the process's port too: what the platform code tells the user (a help page that cannot
    // be shown) reaches the same windows
    lv::plat::setAlertPort(&alerts);
    LauncherServices services;
    services.terminate = [&service] {
        // a start from now on runs by itself rather than handing its files to this one
        lv::plat::releaseSingleInstance(service);
        lv::plat::MainLoop::quit(0);
    };
    services.sendToManager = sendRecordToManager;
    services.alerts = &alerts;
    services.handedListDone = [&service](std::uint32_t ticket, std::optional<int> code) {
        announceHandOverDone(service, ticket, code);
    };
    LauncherApp launcher(profile, app, services);

    const auto open = [&launcher](const std::optional<std::vector<std::uint8_t>>& param) {
        if (!param) {
            launcher.openWithoutDirectObject();
            return std::int32_t{0};
        }
        const std::uint32_t ticket = nextHandOverTicket();
        const bool taken = launcher.openDocuments(splitItems(*param), ticket);
        if (launcher.waitingRuns() > 0) {
            // Files wait for the run going on: the program ends with its last run, not when
            // the last window of the run before closes (no window may be up in between).
            QApplication::setQuitOnLastWindowClosed(false);
        }
        return handOverAnswer(taken, ticket);
    };
    // The launcher has no window of its own: its Help is offered in the bundle's windows.
    std::optional<HelpKey> helpKey;
    if (launcher.hasHelp()) {
        helpKey.emplace([&launcher] { (void)launcher.showHelp(); });
    }
    events.setEventHandler(kClassAevt, kIdOdoc, open);
    events.setEventHandler(kClassGurl, kClassGurl, open);
    events.setEventHandler(kClassLvec, kIdLvrg, [&launcher](const auto&) {
        return launcher.appleEventRegist2Lumivane();
    });
    events.setActivateHandler([&profile] {
        lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                  std::string(profile.name) + " asked to come forward");
        raiseOwnWindows();
    });
    if (!items.empty()) {
        (void)lv::plat::MainLoop::post([&launcher, items] { (void)launcher.openDocuments(items); });
    }
    const int code = lv::plat::MainLoop::run();
    lv::plat::releaseSingleInstance(service);
    lv::plat::setAlertPort(nullptr);
    return code;
}

}  // namespace lv::launcher
