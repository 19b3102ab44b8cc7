// What both print bundles export, over their print engine: the principal class's instance
// for the loading program and the manager's way into the settings window. Main thread.
#pragma once

#include "lvdest/DestinationBundleApi.h"
#include "lvprint/STPParcel.h"

#include <memory>

namespace lv::print {

/// One instance of the principal class printing through `engine`; null when it cannot be
/// made. Alerts appear as message boxes once there is a window system.
LvDestinationBundleRef makeParcelInstance(const LvDestinationHost* host,
                                          std::unique_ptr<PrintEngine> engine);
/// runSTPConfig: the settings window opened, its window in *window. Always 0.
int runSettingsEntry(void** window);

}  // namespace lv::print
