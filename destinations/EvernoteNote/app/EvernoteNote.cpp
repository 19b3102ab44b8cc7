// EvernoteNote: one instance per user (a second start hands its files to the first); the files
// of its command line and of later open-documents events go to its controller; it answers the
// registration request.
#include "lvdestcommon/ZarerArorReport.h"
#include "lvevernote/STEn1AppController.h"
#include "lvlauncher/LauncherMain.h"
#include "lvplat/DBusRequests.h"
#include "lvplat/MainLoop.h"
#include "lvplat/QtMessages.h"
#include "lvplat/SingleInstance.h"
#include "lvplat/WidgetAlertPort.h"

#include <QApplication>

#include <algorithm>

namespace {

namespace fs = std::filesystem;

// Packs four characters into one 32-bit code with the first in the highest byte, so "gurl" becomes
// 0x6775726C. The array reference of size 5 takes a literal of exactly four characters plus its
// terminator; any other length does not compile. The cast through unsigned char keeps a character
// above 0x7F from sign-extending over the other bytes.
constexpr std::uint32_t fourChars(const char (&c)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

// EvernoteNote registers as the launchers do, under its own id; the answer is always 1.
const lv::launcher::LauncherProfile kEvernoteNote = {"EvernoteNote",
                                                     lv::evernote::kEvernoteNoteBundleId,
                                                     lv::launcher::Entry::Note,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     false,
                                                     false,
                                                     false};

}  // namespace

int main(int argc, char** argv)
{
    lv::plat::sendQtMessagesToConsole();
    // Quitting the loop lets run() return, so a termination signal still passes the release of the
    // service name at the end of main.
    lv::plat::handleTerminationSignals([] { lv::plat::MainLoop::quit(0); });
    const bool desktop = lv::launcher::desktopOrOffscreen();
    QApplication application(argc, argv);
    const fs::path app = lv::launcher::ownApplicationFolder();
    // The minimum keeps the start of the range from passing its end when argc is 0; otherwise it
    // skips the program name.
    const std::vector<std::string> items(argv + std::min(argc, 1), argv + argc);
    const std::string service = lv::evernote::kEvernoteNoteBundleId;
    lv::plat::DBusRequestServer events;
    (void)events.registerOnSessionBus();
    // Settled before the controller is built: a start that finds another instance returns here,
    // with 0 once its files are handed over and 1 when that failed, and never starts a run.
    switch (lv::launcher::startAsOneInstance(service, "EvernoteNote", items,
                                             lv::dest::zarerArorWaitsForThisProcess())) {
        case lv::launcher::InstanceStart::First:
            break;
        case lv::launcher::InstanceStart::HandedOver:
            return 0;
        case lv::launcher::InstanceStart::NotHandedOver:
            return 1;
    }
    lv::plat::WidgetAlertPort windowAlerts;
    lv::plat::TextAlertPort textAlerts;
    lv::evernote::EvernoteServices services;
    services.app = app;
    // The cast gives both branches of the conditional the common base type; two different derived
    // pointers would not convert to each other.
    services.alerts = desktop ? static_cast<lv::plat::AlertPort*>(&windowAlerts) : &textAlerts;
    services.terminate = [&service] {
        // a start from now on runs by itself rather than handing its files to this one
        lv::plat::releaseSingleInstance(service);
        lv::plat::MainLoop::quit(0);
    };
    services.handedListDone = [&service](std::uint32_t ticket, std::optional<int> code) {
        lv::launcher::announceHandOverDone(service, ticket, code);
    };
    // Declared after the alert ports and the services, so it is destroyed before them, and its
    // destructor joins the worker while they still exist.
    lv::evernote::STEn1AppController controller(services);

    // Serves both file events. Each event draws its own ticket, which comes back through
    // handedListDone when the controller is done with that list. An event without a parameter
    // becomes an empty list, which the controller reports as done at once.
    const auto open = [&controller](const std::optional<std::vector<std::uint8_t>>& param) {
        const std::uint32_t ticket = lv::launcher::nextHandOverTicket();
        const bool taken = controller.handleLaunchedEvent(
            param ? lv::launcher::splitItems(*param) : std::vector<std::string>{}, ticket);
        if (controller.waitingRuns() > 0) {
            // the program ends with its last run, not when a run's last window closes
            QApplication::setQuitOnLastWindowClosed(false);
        }
        return lv::launcher::handOverAnswer(taken, ticket);
    };
    events.setEventHandler(fourChars("gurl"), fourChars("gurl"), open);
    events.setEventHandler(fourChars("aevt"), fourChars("odoc"), open);
    // The registrar is built for each request, and the answer does not depend on how the
    // registration went.
    events.setEventHandler(fourChars("lvec"), fourChars("lvrg"), [&app](const auto&) {
        lv::launcher::LauncherServices toManager;
        toManager.sendToManager = lv::launcher::sendRecordToManager;
        lv::launcher::LauncherApp registrar(kEvernoteNote, app, toManager);
        (void)registrar.appleEventRegist2Lumivane();
        return std::int32_t{1};
    });
    // Posted rather than called, so the files are handled once the loop runs. They carry no
    // ticket, so no hand-over is announced for them.
    if (!items.empty()) {
        (void)lv::plat::MainLoop::post(
            [&controller, items] { (void)controller.handleLaunchedEvent(items); });
    }
    const int code = lv::plat::MainLoop::run();
    // Needed for the ways out that do not pass through services.terminate, such as a termination
    // signal.
    lv::plat::releaseSingleInstance(service);
    return code;
}
