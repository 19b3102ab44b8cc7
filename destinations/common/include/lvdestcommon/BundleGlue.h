// What every destination bundle's entry points do with their arguments and their host: the
// path list as strings, and alerts as message boxes once the loading program has windows.
#pragma once

#include "lvdest/DestinationBundleApi.h"

#include <string>
#include <vector>

namespace lv::dest {

/// The list's paths in order; null entries are skipped, a null list is empty.
std::vector<std::string> pathsOf(const LvPathList* files);

/// Sends this bundle's alerts to message boxes when the program runs a widget application on
/// a desktop, and to standard error when the program has none (kAlertsAsTextProperty).
void useWindowAlerts();

}  // namespace lv::dest
