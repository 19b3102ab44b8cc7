// The device objects of the classes this build has.
#include "lvdevfactory/DeviceObjects.h"

#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvesc/LvDevCtlK6200.h"
#include "lvesc/LvDevCtlK6400.h"
#include "lvkmodels/LvK250DevCtl.h"
#include "lvkmodels/LvK270DevCtl.h"

namespace lv::devctl {

// The switch picks the concrete type, and each call builds a separate object that the returned
// pointer owns as its LvDevCtl base.
std::unique_ptr<LvDevCtl> makeBuiltInDeviceObject(lv::models::DeviceClass deviceClass)
{
    using lv::models::DeviceClass;
    // There is no default label, so compilers that check enum switches can report a class left
    // without a case.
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
    }
    // Reached when no case matches, including a value cast from outside the enumeration, so
    // callers must test the pointer before use.
    return nullptr;
}

}  // namespace lv::devctl
