// Docsdrop.bundle's entry points: the principal class's factory and the plain function the
// manager binds by name to open the settings window.
#include "lvdest/DestinationBundleApi.h"
#include "lvdestcommon/BundleGlue.h"
#include "lvdocs/STGDBundle.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"
#include "lvplat/SysLog.h"

#include <new>

namespace {

// Puts the destination bundle behind a plain C interface. STGDBundleCreate allocates one object
// that joins the C base to the C++ bundle, points the base at the static function table and
// returns it as an opaque reference. The table entries that do work cast the reference back and
// forward to the bundle inside a guard, and release deletes the object with its bundle.
// runSTGDConfigForCarbon hands out no reference: it keeps its bundle in a file-level pointer, so
// the settings window stays owned after the call returns.
struct DocsBundleObject
{
    LvDestinationBundleObject base;  // first: the host sees only this
    std::unique_ptr<lv::docs::STGDBundle> bundle;
};

// The cast holds only because base is the first member and because self came from STGDBundleCreate
// and has not been released yet.
lv::docs::STGDBundle* bundleOf(LvDestinationBundleRef self)
{
    return reinterpret_cast<DocsBundleObject*>(self)->bundle.get();
}

const LvDestinationBundleInterface kInterface = {
    .size = sizeof(LvDestinationBundleInterface),
    .release =
        [](LvDestinationBundleRef self) {
            lv::guardVoid("STGDBundle release",
                          [&] { delete reinterpret_cast<DocsBundleObject*>(self); });
        },
    .initial = [](LvDestinationBundleRef self, const LvPathList* files, std::int32_t opWnd,
                  const char*, void** windowRef) -> std::uint32_t {
        return lv::guardCall("initial:opWnd:configPath:windowRef:", lv::docs::kInitialFailed, [&] {
            return bundleOf(self)->initial(lv::dest::pathsOf(files), opWnd, windowRef);
        });
    },
    .initializeWithFiles = nullptr,
    .runSettingWindow = nullptr,
    .getReturnCode = [](LvDestinationBundleRef self) -> std::int32_t {
        return lv::guardCall("getReturnCode", 1, [&] { return bundleOf(self)->returnCode(); });
    },
    // the launchers have no menu bar: there is no About item to keep
    .setAboutMenuItem = [](LvDestinationBundleRef, void*) {},
    .releaseWndController = nullptr,
};

std::unique_ptr<lv::docs::STGDBundle> g_settingsBundle;

}  // namespace

LV_EXPORT LvDestinationBundleRef STGDBundleCreate(const LvDestinationHost* host)
{
    return lv::guardCall("STGDBundleCreate", static_cast<LvDestinationBundleRef>(nullptr), [&] {
        lv::dest::useWindowAlerts();
        auto* object = new (std::nothrow) DocsBundleObject;
        if (object == nullptr) {
            return static_cast<LvDestinationBundleRef>(nullptr);
        }
        object->base.isa = &kInterface;
        lv::docs::STGDBundle::Services services;
        // A host that reports a smaller struct lacks some of the fields, and copying it whole
        // would read past its end. Such a host, like a null one, leaves the services at their
        // defaults.
        if (host != nullptr && host->size >= sizeof(LvDestinationHost)) {
            services.host = *host;
        }
        object->bundle = std::make_unique<lv::docs::STGDBundle>(services);
        return reinterpret_cast<LvDestinationBundleRef>(object);
    });
}

/// Opens the settings window for the manager; its window in *out. 0 or -108.
LV_EXPORT int runSTGDConfigForCarbon(void** out)
{
    return lv::guardCall("runSTGDConfigForCarbon", -108, [&] {
        lv::dest::useWindowAlerts();
        // A second call builds the new bundle first and then destroys the former one, along with
        // the settings window controller it owned.
        g_settingsBundle = std::make_unique<lv::docs::STGDBundle>(lv::docs::STGDBundle::Services{});
        const std::uint32_t rc = g_settingsBundle->openSettingsForManager(out);
        if (rc != 0) {
            lv::plat::console().write(
                lv::plat::SysLogPriority::Notice,
                "[runSTGDConfigForCarbon]: configWndController malloc failed");
            return -108;
        }
        return 0;
    });
}
