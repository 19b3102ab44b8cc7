// STPDeluxe.bundle's entry points: the principal class's factory and the two plain functions
// a host binds by name.
#include "lvdest/DestinationBundleApi.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"
#include "lvprint/BundleEntries.h"
#include "lvstpdeluxe/DeluxePrintEngine.h"

#include <QPrinter>

LV_EXPORT LvDestinationBundleRef STPParcelCreate(const LvDestinationHost* host)
{
    return lv::guardCall("STPParcelCreate", static_cast<LvDestinationBundleRef>(nullptr), [&] {
        return lv::print::makeParcelInstance(host,
                                             std::make_unique<lv::stpdeluxe::DeluxePrintEngine>());
    });
}

/// The manager's way into the settings: the window goes to *window. Always 0.
LV_EXPORT int runSTPConfig(void** window)
{
    return lv::guardCall("runSTPConfig", 0, [&] { return lv::print::runSettingsEntry(window); });
}

LV_EXPORT void setPrintOperation(void* operation)
{
    lv::guardVoid("setPrintOperation",
                  [&] { lv::stpdeluxe::gPrintOperation() = static_cast<QPrinter*>(operation); });
}
