// The application's hooks as the common routines call them (set through lvcore/Common.h).
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>

namespace lv::core {

/// Runs the installed terminate handler, if any.
void requestTermination();
/// The connected scanner's hardware type, or the default device type.
std::uint8_t connectedHardwareType();
/// The display's pixel size; false without a display.
bool screenSize(std::uint16_t* height, std::uint16_t* width);
/// Hands a preview dictionary to the scan controller, when one listens.
void handPreview(const lv::plist::Dict& preview);

}  // namespace lv::core
