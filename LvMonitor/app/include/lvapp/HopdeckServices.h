// What the manager offers the Zarer Aror it runs: its local notification centre, its alert
// port and its settings store for the main preferences.
#pragma once

#include "lvhopdeckhost/HopdeckHost.h"

namespace lv::app {

/// Notifications on the default centre, alerts on the installed alert port, preferences
/// through NConfigMethods (so that what the Zarer Aror writes is what the store saves next).
lv::hopdeck::HostServices managerHopdeckServices();

}  // namespace lv::app
