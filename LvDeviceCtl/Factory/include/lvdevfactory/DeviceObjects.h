// The device objects of the classes of the model table: one maker for the manager and the
// magnification tool, so that both open a scanner through the same classes.
#pragma once

#include "lvcore/ScannerModels.h"

#include <memory>

class LvDevCtl;

namespace lv::devctl {

/// A new object of the class; null for a class this build does not have.
std::unique_ptr<LvDevCtl> makeBuiltInDeviceObject(lv::models::DeviceClass deviceClass);

}  // namespace lv::devctl
