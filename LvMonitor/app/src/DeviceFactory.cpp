// The device factory table and the device classes of this build.
#include "lvapp/DeviceFactory.h"

#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvesc/LvDevCtlK6200.h"
#include "lvesc/LvDevCtlK6400.h"
#include "lvkmodels/LvK250DevCtl.h"
#include "lvkmodels/LvK270DevCtl.h"

namespace lv::app {

namespace {

constexpr DeviceFactoryEntry kFactory[] = {
    {0x1096, DeviceClass::LvDevCtl8830, 0},   {0x10E6, DeviceClass::LvDevCtl8830, 1},
    {0x10F2, DeviceClass::LvDevCtl8830, 2},   {0x10FE, DeviceClass::LvDevCtlK250, 10},
    {0x1155, DeviceClass::LvDevCtlK250, 11},  {0x1135, DeviceClass::LvDevCtlK250, 12},
    {0x116F, DeviceClass::LvDevCtlK250, 13},  {0x11A2, DeviceClass::LvDevCtlK270, 14},
    {0x1156, DeviceClass::LvDevCtlK230, 20},  {0x117F, DeviceClass::LvDevCtlK230, 21},
    {0x11ED, DeviceClass::LvDevCtlK6400, 22}, {0x1200, DeviceClass::LvDevCtlK6200, 30},
};

}  // namespace

const DeviceFactoryEntry* findDeviceFactoryEntry(std::uint16_t productId)
{
    for (const DeviceFactoryEntry& e : kFactory) {
        if (e.productId == productId) {
            return &e;
        }
    }
    return nullptr;
}

std::uint8_t deviceTypeForProductId(std::uint16_t productId)
{
    const DeviceFactoryEntry* e = findDeviceFactoryEntry(productId);
    return e ? e->deviceType : 0;
}

bool classTakesCarrierSheet(DeviceClass deviceClass)
{
    return deviceClass != DeviceClass::LvDevCtlK230 && deviceClass != DeviceClass::LvDevCtlK6400;
}

const char* deviceClassName(DeviceClass deviceClass)
{
    switch (deviceClass) {
        case DeviceClass::LvDevCtl8830:
            return "LvDevCtl8830";
        case DeviceClass::LvDevCtlK250:
            return "LvDevCtlK250";
        case DeviceClass::LvDevCtlK270:
            return "LvDevCtlK270";
        case DeviceClass::LvDevCtlK230:
            return "LvDevCtlK230";
        case DeviceClass::LvDevCtlK6400:
            return "LvDevCtlK6400";
        case DeviceClass::LvDevCtlK6200:
            return "LvDevCtlK6200";
    }
    return "";
}

std::unique_ptr<LvDevCtl> makeBuiltInDeviceObject(DeviceClass deviceClass)
{
    switch (deviceClass) {
        case DeviceClass::LvDevCtl8830:
            return std::make_unique<LvDevCtl8830>();
        case DeviceClass::LvDevCtlK250:
            return std::make_unique<LvDevCtlK250>();
        case DeviceClass::LvDevCtlK270:
            return std::make_unique<LvDevCtlK270>();
        case DeviceClass::LvDevCtlK230:
            return std::make_unique<LvDevCtlK230>();
        case DeviceClass::LvDevCtlK6400:
            return std::make_unique<LvDevCtlK6400>();
        case DeviceClass::LvDevCtlK6200:
            return std::make_unique<LvDevCtlK6200>();
        default:
            return nullptr;
            return nullptr;
    }
}

}  // namespace lv::app
