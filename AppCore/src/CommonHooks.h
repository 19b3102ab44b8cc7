// The application's hooks as the common routines call them (set through lvmonitor/Common.h).
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>

namespace lv::core {

/// Runs the installed terminate handler, if any.
void requestTermination();
/// The display's pixel size; false without a display.
bool screenSize(std::uint16_t* height, std::uint16_t* width);

}  // namespace lv::core
