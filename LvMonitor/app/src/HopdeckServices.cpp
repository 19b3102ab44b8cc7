// The manager's services for the Zarer Aror.
#include "lvapp/HopdeckServices.h"

#include "lvmonitor/NConfigMethods.h"
#include "lvplat/AlertPort.h"
#include "lvplat/NotificationCenter.h"

namespace lv::app {

// Connects the callbacks that lv::hopdeck expects to the manager's notification center, alert port
// and settings domain. The lambdas capture nothing and reach their targets when called;
// setPreference turns a zero result code into true, so callers see success as a bool.
lv::hopdeck::HostServices managerHopdeckServices()
{
    lv::hopdeck::HostServices services;
    services.post = [](const lv::plat::Notification& n) {
        lv::plat::NotificationCenter::defaultCenter().post(n);
    };
    services.runAlert = [](const lv::plat::AlertRequest& r) {
        return lv::plat::alertPort().run(r);
    };
    services.copyPreferences = [] { return NConfigMethods::CopyDomainValues(); };
    services.setPreference = [](std::string_view key, const lv::plist::Value* value) {
        return NConfigMethods::SetDomainValue(key, value) == 0;
    };
    return services;
}

}  // namespace lv::app
