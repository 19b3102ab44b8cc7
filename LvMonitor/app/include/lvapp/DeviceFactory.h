// The device factory: USB product id of a supported scanner (under the scanners' vendor
// id) -> device class and device type, and the objects of the classes this build has.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class LvDevCtl;

namespace lv::app {

enum class DeviceClass
{
    LvDevCtl8830,
    LvDevCtlK250,
    LvDevCtlK270,
    LvDevCtlK230,
    LvDevCtlK6400,
    LvDevCtlK6200,
};
inline constexpr int kDeviceClassCount = 6;

struct DeviceFactoryEntry
{
    std::uint16_t productId;
    DeviceClass deviceClass;
    std::uint8_t deviceType;
};

/// The entry of a product id, or null for an id the factory does not know.
const DeviceFactoryEntry* findDeviceFactoryEntry(std::uint16_t productId);
/// The device type of a product id; 0 for an unknown id.
std::uint8_t deviceTypeForProductId(std::uint16_t productId);
/// Every class but the K230 and K6400 takes the carrier-sheet plug-in.
bool classTakesCarrierSheet(DeviceClass deviceClass);
const char* deviceClassName(DeviceClass deviceClass);

/// Result of the factory for a class whose model is not available in this build: the
/// arrival is refused like an unknown product id.
inline constexpr std::uint32_t kModelNotAvailableInThisBuild = 0xf0000001;

/// Makes an object of a class; null when the model is not available in this build.
using DeviceMaker = std::function<std::unique_ptr<LvDevCtl>(DeviceClass)>;
/// The classes of this build.
std::unique_ptr<LvDevCtl> makeBuiltInDeviceObject(DeviceClass deviceClass);

}  // namespace lv::app
