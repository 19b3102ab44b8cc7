// The device factory: USB product id of a supported scanner (under the scanners' vendor
// id) -> its row of the model table, and the objects of the classes this build has.
#pragma once

#include "lvcore/ScannerModels.h"
#include "lvdevfactory/DeviceObjects.h"

#include <cstdint>
#include <functional>
#include <memory>

class LvDevCtl;

namespace lv::app {

using lv::models::DeviceClass;
using lv::models::deviceClassName;
using lv::models::kDeviceClassCount;
using DeviceFactoryEntry = lv::models::ScannerModel;

/// The entry of a product id, or null for an id the factory does not know.
const DeviceFactoryEntry* findDeviceFactoryEntry(std::uint16_t productId);
/// The device type of a product id; 0 for an unknown id.
std::uint8_t deviceTypeForProductId(std::uint16_t productId);
/// Whether the class's models take the carrier-sheet plug-in.
bool classTakesCarrierSheet(DeviceClass deviceClass);

/// Result of the factory for a class whose model is not available in this build: the
/// arrival is refused like an unknown product id.
inline constexpr std::uint32_t kModelNotAvailableInThisBuild = 0xf0000001;

/// Makes an object of a class; null when the model is not available in this build.
using DeviceMaker = std::function<std::unique_ptr<LvDevCtl>(DeviceClass)>;
/// The classes of this build (the magnification tool makes its objects with it too).
using lv::devctl::makeBuiltInDeviceObject;

}  // namespace lv::app
