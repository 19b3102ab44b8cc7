// STPDeluxe.bundle's entry points: the principal class's factory and the two plain functions
// a host binds by name.
#include "lvdest/DestinationBundleApi.h"
#include "lvdestcommon/BundleGlue.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"
#include "lvplat/NotificationCenter.h"
#include "lvprint/STPConfigWindowController.h"
#include "lvprint/STPParcel.h"
#include "lvstpdeluxe/DeluxePrintEngine.h"

#include <memory>
#include <new>
#include <vector>

namespace {

struct ParcelObject
{
    LvDestinationBundleObject base;  // first: the host sees only this
    std::unique_ptr<lv::print::STPParcel> parcel;
};

lv::print::STPParcel* parcelOf(LvDestinationBundleRef self)
{
    return reinterpret_cast<ParcelObject*>(self)->parcel.get();
}

const LvDestinationBundleInterface kInterface = {
    sizeof(LvDestinationBundleInterface),
    [](LvDestinationBundleRef self) {
        lv::guardVoid("STPParcel release", [&] { delete reinterpret_cast<ParcelObject*>(self); });
    },
    [](LvDestinationBundleRef self, const LvPathList* files, std::int32_t opWnd, const char*,
       void** windowRef) -> std::uint32_t {
        return lv::guardCall("initial:opWndFlag:ConfigPath:", static_cast<std::uint32_t>(-12), [&] {
            return static_cast<std::uint32_t>(parcelOf(self)->initial(
                lv::dest::pathsOf(files), opWnd, windowRef != nullptr, windowRef));
        });
    },
    nullptr,
    nullptr,
    [](LvDestinationBundleRef self) -> std::int32_t {
        return lv::guardCall("getRunResult", 0, [&] { return parcelOf(self)->getRunResult(); });
    },
    nullptr,
    [](LvDestinationBundleRef self) {
        lv::guardVoid("releaseWndController", [&] { parcelOf(self)->releaseWndController(); });
    },
};

// The windows runSTPConfig opened; each lives until the process ends, as its opener owns it.
std::vector<std::unique_ptr<lv::print::STPConfigWindowController>>& openedSettings()
{
    static std::vector<std::unique_ptr<lv::print::STPConfigWindowController>> controllers;
    return controllers;
}

}  // namespace

LV_EXPORT LvDestinationBundleRef STPParcelCreate(const LvDestinationHost* host)
{
    return lv::guardCall("STPParcelCreate", static_cast<LvDestinationBundleRef>(nullptr), [&] {
        lv::dest::useWindowAlerts();
        auto* object = new (std::nothrow) ParcelObject;
        if (object == nullptr) {
            return static_cast<LvDestinationBundleRef>(nullptr);
        }
        object->base.isa = &kInterface;
        object->parcel = std::make_unique<lv::print::STPParcel>(
            host, std::make_unique<lv::stpdeluxe::DeluxePrintEngine>());
        return reinterpret_cast<LvDestinationBundleRef>(object);
    });
}

/// The manager's way into the settings: the window goes to *window. Always 0.
LV_EXPORT int runSTPConfig(void** window)
{
    return lv::guardCall("runSTPConfig", 0, [&] {
        lv::dest::useWindowAlerts();
        lv::print::gbLaunchFromLv() = true;
        auto controller = std::make_unique<lv::print::STPConfigWindowController>(
            [](const char* name, const char*) {
                lv::plat::NotificationCenter::defaultCenter().post({name, nullptr, nullptr});
            });
        (void)controller->showWindow();
        if (window != nullptr) {
            *window = controller->window();
        }
        openedSettings().push_back(std::move(controller));
        return 0;
    });
}

LV_EXPORT void setPrintOperation(void* operation)
{
    lv::guardVoid("setPrintOperation",
                  [&] { lv::stpdeluxe::gPrintOperation() = static_cast<QPrinter*>(operation); });
}
