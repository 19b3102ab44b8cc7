// The print destination's alerts: titled "PrintRelay", texts from the print bundle's own
// strings, shown on the process's alert port. Main thread.
#pragma once

#include "lvprint/STPPlistInfo.h"

#include <string>
#include <vector>

namespace lv::print {

/// Shows `message` as it is (never read as a format) with up to three buttons (default,
/// alternate, other); 1 default, 0 alternate, -1 other. A question whose default button
/// deletes files sets `keepsByDefault`: Return and Esc then answer the alternate ("No").
int printAlert(const std::string& message, const std::vector<std::string>& buttons,
               bool keepsByDefault = false);
/// The message of a result code (STPPlistInfo::getLocalizableString) with an "OK" button.
void codeAlert(int code);

}  // namespace lv::print
