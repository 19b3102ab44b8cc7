// The device factory: the model table's rows; the objects come from lvdevfactory.
#include "lvapp/DeviceFactory.h"

namespace lv::app {

const DeviceFactoryEntry* findDeviceFactoryEntry(std::uint16_t productId)
{
    return lv::models::modelForProductId(productId);
}

std::uint8_t deviceTypeForProductId(std::uint16_t productId)
{
    const DeviceFactoryEntry* e = findDeviceFactoryEntry(productId);
    return e ? e->deviceType : 0;
}

bool classTakesCarrierSheet(DeviceClass deviceClass)
{
    return lv::models::firstModelOfClass(deviceClass).takesCarrierSheet;
}

}  // namespace lv::app
