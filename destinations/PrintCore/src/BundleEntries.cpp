// What both print bundles export.
#include "lvprint/BundleEntries.h"

#include "lvdestcommon/BundleGlue.h"
#include "lvplat/Errors.h"
#include "lvplat/NotificationCenter.h"
#include "lvprint/STPConfigWindowController.h"

#include <new>
#include <vector>

namespace lv::print {

namespace {

// Wraps an STPParcel in an object with a C function table for the loading host, and offers a
// second entry that opens the settings window without a parcel. makeParcelInstance allocates the
// object, points it at the shared table and returns its address as an opaque handle. The table's
// functions turn the handle back into the parcel and make the call behind a guard.
// runSettingsEntry creates a window controller itself and keeps it in a process-wide list.
struct ParcelObject
{
    LvDestinationBundleObject base;  // first: the host sees only this
    std::unique_ptr<STPParcel> parcel;
};

// The handle is the address of base, which is also the address of the whole ParcelObject because
// base is its first member. A member placed before it would break this cast.
STPParcel* parcelOf(LvDestinationBundleRef self)
{
    return reinterpret_cast<ParcelObject*>(self)->parcel.get();
}

const LvDestinationBundleInterface kInterface = {
    .size = sizeof(LvDestinationBundleInterface),
    .release =
        [](LvDestinationBundleRef self) {
            lv::guardVoid("STPParcel release",
                          [&] { delete reinterpret_cast<ParcelObject*>(self); });
        },
    .initial = [](LvDestinationBundleRef self, const LvPathList* files, std::int32_t opWnd,
                  const char*, void** windowRef) -> std::uint32_t {
        // The code travels as unsigned bits, so a parcel result of -1 reaches the host as
        // 4294967295. The guard's fallback of -12 has the value of kExceptionErr.
        return lv::guardCall("initial:opWndFlag:ConfigPath:", static_cast<std::uint32_t>(-12), [&] {
            return static_cast<std::uint32_t>(parcelOf(self)->initial(
                lv::dest::pathsOf(files), opWnd, windowRef != nullptr, windowRef));
        });
    },
    .initializeWithFiles = nullptr,
    .runSettingWindow = nullptr,
    .getReturnCode = [](LvDestinationBundleRef self) -> std::int32_t {
        // the code the run reported (getRunResult stays 0 whatever the run did)
        return lv::guardCall("getReturnCode", -1, [&] { return parcelOf(self)->reportedCode(); });
    },
    .setAboutMenuItem = nullptr,
    .releaseWndController =
        [](LvDestinationBundleRef self) {
            lv::guardVoid("releaseWndController", [&] { parcelOf(self)->releaseWndController(); });
        },
};

// The windows runSTPConfig opened; each lives until the process ends, as its opener owns it.
std::vector<std::unique_ptr<STPConfigWindowController>>& openedSettings()
{
    static std::vector<std::unique_ptr<STPConfigWindowController>> controllers;
    return controllers;
}

}  // namespace

LvDestinationBundleRef makeParcelInstance(const LvDestinationHost* host,
                                          std::unique_ptr<PrintEngine> engine)
{
    lv::dest::useWindowAlerts();
    auto* object = new (std::nothrow) ParcelObject;
    if (object == nullptr) {
        return nullptr;
    }
    object->base.isa = &kInterface;
    object->parcel = std::make_unique<STPParcel>(host, std::move(engine));
    return reinterpret_cast<LvDestinationBundleRef>(object);
}

int runSettingsEntry(void** window)
{
    lv::dest::useWindowAlerts();
    // Set before showWindow, which chooses the print settings file by this flag; the notification
    // sent on closing depends on it too.
    gbLaunchFromLv() = true;
    auto controller =
        std::make_unique<STPConfigWindowController>([](const char* name, const char*) {
            lv::plat::NotificationCenter::defaultCenter().post({name, nullptr, nullptr});
        });
    (void)controller->showWindow();
    // Read only after showWindow, which builds the window on first use.
    if (window != nullptr) {
        *window = controller->window();
    }
    openedSettings().push_back(std::move(controller));
    return 0;
}

}  // namespace lv::print
