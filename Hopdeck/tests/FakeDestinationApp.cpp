// A scripted destination application for the Zarer Aror's tests. It records its arguments
// (one per line) in $HOME/destination-argv.txt and then does what LV_FAKE_DESTINATION says:
//   report <code> <bundle id>  changes "Lumivane Settings" of the setting file named by
//                              LV_FAKE_DESTINATION_SETTINGS (when set), posts "Application
//                              return code", waits for "Hopdeck return code" and quits
//   stay <code> <bundle id>    reports the same way and never quits
//   wait                       reports nothing and quits on the test's "Fake quit"
//   wait 0 <bundle id>         the same, owning the bundle id on the session bus, where a
//                              request to come forward is a step
//   quiet                      quits at once without a report
//   settings                   changes the setting file as "report" does, then quits
//   crash                      dies of a signal without a report
// Each step it takes is a line of $HOME/destination-steps.txt.
#include "lvplat/DBusRequests.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/MainLoop.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string home()
{
    const char* h = std::getenv("HOME");
    return h != nullptr ? h : ".";
}

void step(const std::string& line)
{
    std::ofstream(home() + "/destination-steps.txt", std::ios::app) << line << "\n";
}

void changeSettings()
{
    const char* file = std::getenv("LV_FAKE_DESTINATION_SETTINGS");
    if (file == nullptr) {
        return;
    }
    lv::plist::Value setting;
    if (lv::plist::readFile(file, &setting) != 0 || !setting.isDict()) {
        step("no setting file");
        return;
    }
    lv::plist::Dict d = *setting.asDict();
    d.insert_or_assign("Lumivane Settings", lv::plist::Dict{{"ChangedBy", "destination"}});
    (void)lv::plist::writeFile(file, lv::plist::Value(d));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Left behind by a failed test, it still goes in the end.
    QTimer::singleShot(60000, [] { std::_Exit(3); });
    {
        std::ofstream out(home() + "/destination-argv.txt", std::ios::trunc);
        for (int i = 1; i < argc; ++i) {
            out << argv[i] << "\n";
        }
    }
    const char* script = std::getenv("LV_FAKE_DESTINATION");
    std::istringstream words(script != nullptr ? script : "quiet");
    std::string mode;
    int code = 0;
    std::string bundleId;
    words >> mode >> code >> bundleId;
    auto& center = lv::plat::DistributedNotificationCenter::defaultCenter();
    if (mode == "crash") {
        step("crash");
        std::abort();
    }
    if (mode == "settings") {
        changeSettings();
    }
    if (mode == "quiet" || mode == "settings") {
        step("quit");
        return 0;
    }
    if (mode == "wait") {
        lv::plat::DBusRequestServer events;
        if (!bundleId.empty()) {
            events.setActivateHandler([] { step("asked to come forward"); });
            if (!events.registerOnSessionBus() ||
                lv::plat::claimSingleInstance(bundleId) != lv::plat::InstanceClaim::First) {
                step("not on the bus");
            }
        }
        (void)center.addObserver(&application, "Fake quit", "", [](const auto&) {
            step("quit");
            lv::plat::MainLoop::quit(0);
        });
        step("waiting");
        return lv::plat::MainLoop::run();
    }
    // report / stay
    (void)center.addObserver(&application, "Hopdeck return code", "", [mode](const auto&) {
        step("answered");
        if (mode == "report") {
            lv::plat::MainLoop::quit(0);
        }
    });
    changeSettings();
    const lv::plist::Dict info{{"Return code", code}, {"bundleID", bundleId}};
    if (!center.post("Application return code", "", &info)) {
        step("not posted");
        return 2;
    }
    step("reported " + std::to_string(code));
    return lv::plat::MainLoop::run();
}
